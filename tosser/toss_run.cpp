// The toss run: what every mail switch (/T, /U and the mailer's own) runs.
// The line is busied out while the tosser works on it; only the console
// (channel 0) and line 1 process mail.
#include "suite/board_paths.h"
#include "suite/config.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/run_lock.h"
#include "suite/serial.h"
#include "suite/text.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// How long a run waits for another run of its network; a busy board's run
// with much mail takes minutes, and every line may start one.
constexpr int kLockWaitSeconds = 30 * 60;
// The exit code of a run that did nothing because the network stayed busy.
constexpr int kExitNotDone = 3;

bool ProcessesMail(const suite::Runtime& rt) { return rt.ChannelNumber == 0 || rt.ChannelNumber == 1; }

// The busy-out concerns the board's own lines only (1 to 64): a higher
// number names no line of its own, and the port open would fall back to
// line 1's modem, which may be in a call.
bool BusiesLine(const suite::Runtime& rt) {
  return rt.ChannelNumber >= 1 && rt.ChannelNumber <= 64 && rt.mainConfig.OffHookMethod() > 0;
}

void BusyOut(suite::Runtime& rt) {
  suite::OpenModemPort(rt);
  suite::SetDtr(rt, true);
  suite::SleepSeconds(rt, 1);
  suite::SendText(rt, rt.mainConfig.OffHookMethod() == 1 ? "ATM0H1\r" : "ATM0X1D;\r");
  suite::SleepSeconds(rt, 1);
}

void TakeLock(suite::Runtime& rt, suite::RunLock& lock, const std::string& name, const std::string& holder) {
  if (suite::Status s = lock.Take(rt, name, "another run of " + holder, kLockWaitSeconds); !s) {
    suite::ShowAndLog(rt, "    *** " + s.message() + ": nothing done ***", suite::kTossLogFile);
    suite::NetworkLog(rt, "Toss run gave up: " + s.message());
    throw suite::ProgramStop{kExitNotDone};
  }
}

}  // namespace

void TossRun(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;

  rt.ChannelNumber = suite::TossRunChannel(rt.commandLine);
  rt.paths.dirs[suite::SystemPaths::kMain] = rt.paths.Main();
  // Runs take turns: one at a time on a line (they share its working files
  // and its toss log), one at a time on a network around the mail passes.
  suite::RunLock lineLock;
  TakeLock(rt, lineLock, suite::ChannelLockName(rt), "line " + suite::IntStr(rt.ChannelNumber));
  suite::OpenFile(rt, suite::MainFile(rt, "nodus" + suite::IntStr(rt.ChannelNumber) + ".tos"), "OUTPUT", "WRITE",
                  suite::kTossLogFile, 0);
  if (BusiesLine(rt)) BusyOut(rt);

  suite::RunLock networkLock;
  if (ProcessesMail(rt))
    TakeLock(rt, networkLock, suite::NetworkLockName(rt), "network " + suite::IntStr(rt.NetworkNumber));

  if (ProcessesMail(rt)) {
    CheckArchivedPackets(tosser);
    ConvertMessagesToPackets(tosser);
    CheckUnarchivedPackets(tosser);
    CheckTickFiles(tosser);
  }

  rt.ChannelNumber = suite::TossRunChannel(rt.commandLine);
  if (ProcessesMail(rt)) {
    OutboundRun(tosser);
    if (tosser.fido.config.FrontEnd == "FrontDoor") ConvertPacketsToMessages(tosser);
  }
  if (BusiesLine(rt)) {
    suite::ChangeDir(rt, rt.paths.Main());
    suite::HangUp(rt);
  }
  rt.files.Close(suite::kTossLogFile);
}

}  // namespace tosser
