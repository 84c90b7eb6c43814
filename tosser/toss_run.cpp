// The toss run: what every mail switch (/T, /U and the mailer's own) runs.
// The line is busied out while the tosser works on it; only the console
// (channel 0) and line 1 process mail.
#include "suite/config.h"
#include "suite/files.h"
#include "suite/serial.h"
#include "suite/text.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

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

}  // namespace

void TossRun(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;

  rt.ChannelNumber = suite::ChannelFromCommandLine(rt.commandLine);
  rt.paths.dirs[suite::SystemPaths::kMain] = rt.paths.Main();
  suite::OpenFile(rt, MainDirFile(rt, "nodus" + suite::IntStr(rt.ChannelNumber) + ".tos"), "OUTPUT", "WRITE",
                  suite::kTossLogFile, 0);
  if (BusiesLine(rt)) BusyOut(rt);

  if (ProcessesMail(rt)) {
    CheckArchivedPackets(tosser);
    ConvertMessagesToPackets(tosser);
    CheckUnarchivedPackets(tosser);
    CheckTickFiles(tosser);
  }

  rt.ChannelNumber = suite::ChannelFromCommandLine(rt.commandLine);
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
