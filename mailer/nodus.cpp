// nodus: start-up, dispatch on the switch, session preparation, shut-down.
#include <array>
#include <cstdlib>
#include <utility>

#include "mailer/binkp_call.h"
#include "mailer/calls.h"
#include "mailer/mailer.h"
#include "mailer/session.h"
#include "mailer/start_tosser.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/program.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {

namespace {
constexpr int kDailyReportFile = 1;
}  // namespace

// The order of the array decides, not the order on the command line: "/HOST /POLL" gives kPoll.
Job ChooseJob(std::string_view commandLine) {
  static constexpr std::array<std::pair<std::string_view, Job>, 5> kSwitches{{
      {"/DIAL", Job::kDial},
      {"/POLL", Job::kPoll},
      {"/HOST", Job::kHost},
      {"/TSYNCH", Job::kTsynch},
      {"/BINKP", Job::kBinkp},
  }};
  for (const auto& [word, job] : kSwitches)
    if (suite::InStrNoCase(commandLine, word) > 0) return job;
  return Job::kNone;
}

// The address has to follow the switch directly: "/DIAL1:2/3 /X" gives "1:2/3". Upper-casing first
// lets "/dial" match here as it does in ChooseJob.
std::string DialAddress(std::string_view commandLine) {
  return suite::TextBetween(suite::Upper(commandLine), "/DIAL", " ");
}

void StartUp(Mailer& mailer) {
  suite::Runtime& rt = mailer.rt;
  suite::ProgramStartUp(rt, "Mailer");
  suite::OpenFile(rt, suite::DailyReportName(rt), "APPEND", "WRITE", kDailyReportFile, 0);
  suite::ProgramHeader(rt, kDailyReportFile);
  rt.files.Close(kDailyReportFile);
  // Without a job the configuration stays unloaded; Dispatch then does nothing, and the run goes
  // straight on to ShutDown.
  if (ChooseJob(rt.commandLine) != Job::kNone) fido::LoadFidoConfiguration(rt, mailer.fido);
}

void SessionPreparation(Mailer& mailer) {
  suite::Runtime& rt = mailer.rt;
  suite::MailerLineSetUp(rt, mailer.lineSetUp);
  const char* dszlog = std::getenv("DSZLOG");
  // getenv gives a null pointer for an unset variable, from which no std::string may be built.
  // Turning it into an empty text lets one test below catch both an unset and an empty variable.
  mailer.DszLogPath = dszlog != nullptr ? dszlog : "";
  if (mailer.DszLogPath.empty()) suite::FatalStop(rt, "*** Fatal Error - DSZLOG environment variable not set ***");
  // The transfer log read after the session holds this session's transfers only.
  if (suite::Status s = suite::DeleteIfExists(rt, mailer.DszLogPath); !s) suite::StopWorkLeft(rt, s.message());
}

void Dispatch(Mailer& mailer) {
  const Job job = ChooseJob(mailer.rt.commandLine);
  switch (job) {
    case Job::kDial:
      SessionPreparation(mailer);
      CallAddress(mailer, DialAddress(mailer.rt.commandLine));
      break;
    case Job::kPoll:
      // No preparation here, because Poll runs SessionPreparation itself before each call it
      // makes.
      Poll(mailer);
      break;
    case Job::kHost:
    case Job::kTsynch:
      SessionPreparation(mailer);
      (void)AnsweringSession(mailer, job);
      break;
    case Job::kBinkp:
      SessionPreparation(mailer);
      AnsweringBinkpSession(mailer);
      break;
    case Job::kNone:
      break;
  }
}

// The exit code reflects the start of the tosser alone: 1 when it failed, 0 otherwise. The result
// word of an answered session was already dropped in Dispatch.
int ShutDown(Mailer& mailer) {
  suite::Runtime& rt = mailer.rt;
  suite::CloseTraceFile(rt);
  if (suite::Status s = StartTosser(rt); !s) {
    rt.console.Line("*** Error - NOTOS could not be started: " + s.message() + " ***");
    rt.console.Flush();
    suite::NetworkLog2(rt, "NOTOS could not be started: " + s.message());
    return 1;
  }
  rt.console.Flush();
  return 0;
}

int RunNodus(const std::string& commandLine) {
  suite::Runtime rt;
  rt.commandLine = commandLine;
  // Runs before the console is started and outside the try block below, so a stop raised here
  // reaches main without the hang-up.
  if (ChooseJob(commandLine) == Job::kBinkp) TakeBinkpConnection();
  suite::StartConsole(rt);
  Mailer mailer{rt, {}, {}, {}};
  try {
    // A stop thrown by StartUp or Dispatch skips ShutDown, so such a run ends with the stop's own
    // exit code.
    StartUp(mailer);
    Dispatch(mailer);
    return ShutDown(mailer);
  } catch (const suite::ProgramStop& stop) {
    // A line left open by a run that broke off is put back on hook.
    suite::HangUp(rt);
    rt.console.Flush();
    return stop.exitCode;
  }
}

}  // namespace mailer
