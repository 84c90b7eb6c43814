// The hand-over to the tosser at the end of every run: `notos` with our own
// arguments upper-cased, started in a session of its own and not waited for.
#pragma once

#include <string>

#include "suite/runtime.h"
#include "suite/status.h"

namespace mailer {

// The tosser's program file: "notos" beside the running program's file, else
// in the board's main directory (its name in any case), else on PATH. Empty
// when there is none.
std::string FindTosser(suite::Runtime& rt);

// Starts the tosser on the command line, upper-cased; its standard output
// and error are ours, its standard input is empty. The error when it could
// not be started.
suite::Status StartTosser(suite::Runtime& rt);

}  // namespace mailer
