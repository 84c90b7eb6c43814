// The tosser's run: its program-wide values and the entry points of its passes.
#pragma once

#include <string>

#include "fido/config.h"
#include "suite/runtime.h"

namespace tosser {

struct Tosser {
  suite::Runtime& rt;
  fido::FidoNet fido;
  bool ReconfigureRequested = false;
};

// Runs notos with the given command line (the words after the program name);
// the exit code.
int RunNotos(const std::string& commandLine);

}  // namespace tosser
