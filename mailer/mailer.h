// The mailer's run: its program-wide values beside the shared ones, its
// start-up, the choice of its one job, the preparation of every call or
// answered session, and its shut-down, which hands the line to the tosser.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "fido/config.h"
#include "suite/config.h"
#include "suite/runner.h"
#include "suite/runtime.h"

namespace mailer {

struct Mailer {
  explicit Mailer(suite::Runtime& runtime, fido::FidoNet fidoNet = {}, std::string dszLogPath = {},
                  suite::MailerLine line = {})
      : rt(runtime), fido(std::move(fidoNet)), DszLogPath(std::move(dszLogPath)), lineSetUp(std::move(line)) {}

  suite::Runtime& rt;
  fido::FidoNet fido;
  // The text of DSZLOG, read by the session preparation.
  std::string DszLogPath;
  // The line set-up values, read by the session preparation.
  suite::MailerLine lineSetUp;
  // Runs a transfer program's command line and waits for it; empty: the
  // runner (suite::RunCommand). Tests put a transfer program of their own here.
  std::function<void(const suite::Command&)> runTransfer;
};

// Runs nodus with the given command line (the words after the program name);
// the exit code. A stop of the program (suite::ProgramStop) ends up here.
int RunNodus(const std::string& commandLine);

// The one job a command line asks for: the first of "/DIAL", "/POLL",
// "/HOST", "/TSYNCH", "/BINKP" found anywhere in it (case ignored).
enum class Job { kDial, kPoll, kHost, kTsynch, kBinkp, kNone };
Job ChooseJob(std::string_view commandLine);

// The address of /DIAL: the text after the first "/DIAL" up to the next
// blank, from the upper-cased command line ("/DIAL 1:2/3" gives "").
std::string DialAddress(std::string_view commandLine);

// Program names, trace file, header, system start-up, the header in the
// daily report, and the Fido configuration when a job is asked for.
void StartUp(Mailer& mailer);
// Runs the job.
void Dispatch(Mailer& mailer);
// Before each call or answered session: the line set-up, then DSZLOG (its
// absence ends the program; a transfer log left from an earlier run is
// deleted).
void SessionPreparation(Mailer& mailer);
// Closes the trace file and starts the tosser with our arguments, upper-cased,
// without waiting for it; the exit code of the run.
int ShutDown(Mailer& mailer);

}  // namespace mailer
