/*
 * Runs the program from command line to exit code. RunNotos builds the Runtime and the Tosser that
 * every step shares, then calls StartUp, Dispatch and ShutDown in that order, since the actions
 * work with the configuration StartUp loads and ShutDown acts on a flag they may set. The command
 * line is kept in the Runtime, where Dispatch reads it to choose one action. A ProgramStop thrown
 * by any step skips the rest and supplies the exit code.
 */
#include "tosser/tosser.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <utility>

#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/program.h"
#include "suite/serial.h"
#include "suite/text.h"
#include "tosser/config_editor.h"
#include "tosser/passes.h"

namespace tosser {

Action ChooseAction(std::string_view commandLine) {
  // The order matters: a switch that contains another comes first.
  static constexpr std::array<std::pair<std::string_view, Action>, 12> kSwitches{{
      {"/ADD", Action::AddDeadmailAreas},
      {"/A", Action::AnalyseNodelist},
      {"/CE", Action::ConfigurationEditor},
      {"/E", Action::ConfigurationEditor},
      {"/C", Action::CompileTables},
      {"/DIAL", Action::TossRun},
      {"/POLL", Action::TossRun},
      {"/HOST", Action::TossRun},
      {"/TSYNCH", Action::TossRun},
      {"/BINKP", Action::TossRun},
      {"/T", Action::TossRun},
      {"/U", Action::TossRun},
  }};
  // Table order decides, not the position in the command line: "/T /A" analyses the nodelist,
  // because "/A" is tried first. As a switch matches anywhere in the text, "/ADD" would also be
  // found as "/A" if that entry came earlier.
  for (const auto& [word, action] : kSwitches)
    if (suite::InStrNoCase(commandLine, word) > 0) return action;
  return Action::Usage;
}

void StartUp(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::ProgramStartUp(rt, "Tosser");
  suite::ProgramHeader(rt, 0);
  tosser.ReconfigureRequested = false;
  // Fills tosser.fido, which is empty until now, so no action may run before this.
  fido::LoadFidoConfiguration(rt, tosser.fido);
}

void ShowUsage(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::SectionTitle(rt, "NODUS Command Syntax");
  static constexpr std::array<std::string_view, 14> kLines{
      "",
      "    NODUS {Channel Number} NETWORKID=# /switch",
      "",
      "Valid switches:",
      "",
      "    /A    Analyse Fido nodelist",
      "    /ADD  Add EchoMail areas from DEADMAIL",
      "    /C    Compile Fido configuration",
      "    /E    Edit Fido configuration",
      "    /DIAL Dial Fido address",
      "    /HOST Answer incoming Fido call",
      "    /POLL Poll all pending Crash Mail addressees",
      "    /T    Toss mail from Fido to ORIN",
      "    /U    Toss mail from ORIN to Fido",
  };
  for (const auto line : kLines) rt.console.Line(line);
  rt.console.FullScreenView();
}

void Dispatch(Tosser& tosser) {
  // This is the same text RunNotos tested for the editor's terminal, so both reach the same
  // choice.
  switch (ChooseAction(tosser.rt.commandLine)) {
    case Action::AddDeadmailAreas: AddDeadmailAreas(tosser); break;
    case Action::AnalyseNodelist: AnalyseNodelist(tosser); break;
    case Action::ConfigurationEditor: EditFidoConfiguration(tosser); break;
    case Action::CompileTables: fido::CompileTables(tosser.rt); break;
    case Action::TossRun: TossRun(tosser); break;
    case Action::Usage: ShowUsage(tosser); break;
  }
}

void ShutDown(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  // Reached only when the action returns normally; a ProgramStop passes this by. Appending keeps
  // the lines already waiting in the file.
  if (tosser.ReconfigureRequested) {
    constexpr int kPollFile = 1;
    suite::OpenedFile& poll = suite::OpenFile(rt, suite::MainFile(rt, "POLL1.NET"), "APPEND", "", kPollFile, 0);
    if (suite::Status s = poll.WriteLine("TUNEUP /CNI"); !s) {
      rt.files.Close(kPollFile);
      suite::FileErrorStop(rt, suite::MainFile(rt, "POLL1.NET"), s);
    }
    rt.files.Close(kPollFile);
  }
  suite::CloseTraceFile(rt);
}

int RunNotos(const std::string& commandLine) { return RunNotos(commandLine, suite::RealDisk()); }

int RunNotos(const std::string& commandLine, suite::Disk& disk) {
  return RunNotos(commandLine, disk, suite::TheSystemClock());
}

// The Runtime keeps a pointer to the clock and works on the given disk, so both must outlive the
// call. The shorter overloads fill in the real disk and the system clock.
int RunNotos(const std::string& commandLine, suite::Disk& disk, suite::Clock& clock) {
  // The editor draws full screens and reads keys: without a terminal for
  // both it refuses to start, before anything is drawn or written.
  if (ChooseAction(commandLine) == Action::ConfigurationEditor) {
    if (const std::string problem = suite::FullScreenTerminalProblem(suite::Console::kColumns, suite::Console::kRows);
        !problem.empty()) {
      // Written straight to stderr because no console has been set up yet.
      std::fprintf(stderr, "notos: the configuration editor needs a terminal: %s\n", problem.c_str());
      return 1;
    }
  }
  suite::Runtime rt;
  rt.clock = &clock;
  rt.host.UseDisk(disk);
  rt.commandLine = commandLine;
  // "/MONO" is not in the switch table, so it can accompany any action and chooses none by itself.
  rt.console.Setup(::isatty(STDOUT_FILENO) != 0, suite::InStrNoCase(commandLine, "/MONO") > 0);
  // The Tosser holds the Runtime by reference, so rt has to be declared first and is destroyed
  // last.
  Tosser tosser{rt, {}};
  try {
    StartUp(tosser);
    Dispatch(tosser);
    ShutDown(tosser);
  } catch (const suite::ProgramStop& stop) {
    // A line busied out for the toss run is not left off-hook.
    suite::HangUp(rt);
    rt.console.Flush();
    // The stop's own code wins over workLeft; a toss run that gave up waiting for its lock, for
    // example, ends with 3.
    return stop.exitCode;
  }
  rt.console.Flush();
  return rt.workLeft ? suite::kExitWorkLeft : 0;
}

}  // namespace tosser
