// sz and rz of lrzsz on the line: the line is their standard input and
// output, their report (standard error) is kept for reading.
#pragma once

#include <string>
#include <vector>

#include "suite/runner.h"
#include "tools/ktx/session.h"

namespace ktx {

struct LrzszRun {
  suite::CommandEnd end;
  std::string report;  // what it wrote on standard error
};

// Runs the program (found on PATH, "sz" or "rz"; "lsz" or "lrz" where only
// those are installed) with the arguments, in `directory` (empty: ours),
// under the Landlock ruleset `sandbox` (-1: none), and waits for it.
LrzszRun RunOnLine(Session& s, const std::string& program, const std::vector<std::string>& args,
                   const std::string& directory = {}, int sandbox = -1);

}  // namespace ktx
