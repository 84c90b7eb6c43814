// The transfer program: "ktx <channel> /N -ZS @<list file>" sends, and
// "ktx <channel> /N -ZR <directory>" (a trailing backslash allowed) receives.
// Run in the board's main directory, with DSZLOG naming the transfer log.
// Exit code 0 when every file went (or came) whole, 1 when some did not,
// 2 when nothing could be done (command line, line, list, lrzsz missing).
// "--help" and "--version" show the usage and the version (exit code 0).
#include <cstdio>
#include <string>
#include <vector>

#include "suite/files.h"
#include "suite/version.h"
#include "tools/ktx/command_line.h"
#include "tools/ktx/ktx.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(ktx::kUsage, stdout);
    std::fputs(
        "  Sends the files a list names (-ZS), or receives into a directory (-ZR),\n"
        "  by ZModem through lrzsz on the board line of the channel; run in the\n"
        "  board's main directory, with DSZLOG naming the transfer log.\n"
        "  --help       shows this text\n"
        "  --version    shows the version\n",
        stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs(suite::VersionLine("ktx").c_str(), stdout);
    return 0;
  }
  try {
    return ktx::RunKtx(args);
  } catch (const suite::ProgramStop& stop) {
    return stop.exitCode;
  }
}
