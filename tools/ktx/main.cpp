// The transfer program: "ktx <channel> /N -ZS @<list file>" sends, and
// "ktx <channel> /N -ZR <directory>" (a trailing backslash allowed) receives.
// Run in the board's main directory, with DSZLOG naming the transfer log.
// Exit code 0 when every file went (or came) whole, 1 when some did not,
// 2 when nothing could be done (command line, line, list, lrzsz missing).
#include <string>
#include <vector>

#include "suite/files.h"
#include "tools/ktx/ktx.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return ktx::RunKtx(args);
  } catch (const suite::ProgramStop& stop) {
    return stop.exitCode;
  }
}
