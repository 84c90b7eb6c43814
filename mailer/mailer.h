// The mailer's run: its program-wide values beside the shared ones, its
// start-up, the choice of its one job and its shut-down.
#pragma once

#include <string>

#include "fido/config.h"
#include "suite/runtime.h"

namespace mailer {

struct Mailer {
  suite::Runtime& rt;
  fido::FidoNet fido;
  // The text of DSZLOG, read by the session preparation.
  std::string DszLogPath;
};

// Runs nodus with the given command line (the words after the program name);
// the exit code. A stop of the program (suite::ProgramStop) ends up here.
int RunNodus(const std::string& commandLine);

}  // namespace mailer
