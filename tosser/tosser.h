// The tosser's run: its program-wide values, its start-up, the choice of its
// one action and its shut-down.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fido/config.h"
#include "suite/program.h"
#include "suite/runtime.h"

namespace tosser {

struct Tosser {
  suite::Runtime& rt;
  fido::FidoNet fido;
  // Set by the passes that add board areas; the board is then asked to
  // rebuild its area tables at the end of the run.
  bool ReconfigureRequested = false;
  // The time of the last packet name given in this run (tosser/bundler.h).
  std::optional<std::tm> lastPacketName = std::nullopt;
};

// Runs notos with the given command line (the words after the program name);
// the exit code. A stop of the program (suite::ProgramStop) ends up here.
int RunNotos(const std::string& commandLine);
// The same on another disk than the real one (a test's in-memory disk).
int RunNotos(const std::string& commandLine, suite::Disk& disk);
// The same with the test's own clock.
int RunNotos(const std::string& commandLine, suite::Disk& disk, suite::Clock& clock);

// The one action a command line asks for.
enum class Action { AddDeadmailAreas, AnalyseNodelist, ConfigurationEditor, CompileTables, TossRun, Usage };

// The switch is found anywhere in the command line, ignoring case; the
// switches are tried in a fixed order and the first one found wins, so
// "/ADD" comes before "/A", "/CE" before "/C" and "/TSYNCH" before "/T".
Action ChooseAction(std::string_view commandLine);

// Program names, trace file, header, system start-up and the Fido
// configuration load.
void StartUp(Tosser& tosser);
// Runs the action the command line asks for.
void Dispatch(Tosser& tosser);
// The usage text.
void ShowUsage(Tosser& tosser);
// The toss run: busy-out, inbound passes, outbound passes, release.
void TossRun(Tosser& tosser);
// Queues "TUNEUP /CNI" for the board when areas were added, then closes and
// deletes the trace file.
void ShutDown(Tosser& tosser);

}  // namespace tosser
