/*
 * Takes one transfer from the command line to the exit code. It parses the arguments, sets up the
 * runtime with the board's paths, opens the channel's line and hands a Session to the function for
 * the protocol and direction. Whatever stops it before that hand-over is told with Say and gives
 * kCannotRun.
 */
#include "tools/ktx/ktx.h"

#include <cstdlib>
#include <filesystem>

#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tools/ktx/batch.h"
#include "tools/ktx/command_line.h"
#include "tools/ktx/receive.h"
#include "tools/ktx/send.h"
#include "tools/ktx/session.h"

namespace ktx {

int RunKtx(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<CommandLine> cl = ParseCommandLine(args, error);
  if (!cl) {
    Say("ktx: " + error);
    Say(kUsage);
    return kCannotRun;
  }

  suite::Runtime rt;
  rt.ProgramWord = "KTX";
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  rt.commandLine = joined;
  rt.ChannelNumber = static_cast<std::int16_t>(cl->channel);
  rt.host.LoadDrives(rt.host.disk().CurrentDirectory());
  if (!suite::FileExists(rt, "syspaths.cfg")) {
    Say("ktx: not being run from the board's main directory (no syspaths.cfg)");
    return kCannotRun;
  }
  if (auto paths = suite::ReadWholeFile(rt, "syspaths.cfg")) rt.paths = suite::SystemPaths::Decode(*paths);

  // lrzsz's reports are read by their words: no translations.
  ::setenv("LC_ALL", "C", 1);
  ::unsetenv("LANGUAGE");

  std::int32_t speed = 0;
  auto line = OpenChannelLine(rt, speed, error);
  if (!line) {
    Say("ktx: " + error);
    return kCannotRun;
  }
  Session session{rt, *line, speed, {}};
  // An empty DSZLOG counts as unset; the transfer goes on all the same, with no log path in the
  // session.
  if (const char* log = std::getenv("DSZLOG"); log != nullptr && *log != '\0') {
    session.transferLog = log;
  } else {
    Say("ktx: DSZLOG is not set: no transfer log is written");
  }
  switch (cl->protocol) {
    case 'X':
      return cl->send ? SendOneFile(session, cl->operand) : ReceiveOneFile(session, cl->operand);
    case '7':
      return cl->send ? SendBatch(session, cl->operand) : ReceiveBatch(session, cl->operand);
    // The parser yields only 'X', '7' and 'Z', so this is ZModem.
    default:
      return cl->send ? SendList(session, cl->operand) : ReceiveInto(session, cl->operand);
  }
}

}  // namespace ktx
