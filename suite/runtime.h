// The program-wide values of a run of either program: who we are, which line
// and network we serve, the board's configuration read at start-up, and the
// shared services (clock, host layer, open files, console, random numbers).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "suite/clock.h"
#include "suite/config.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/host.h"
#include "suite/serial.h"
#include "suite/version.h"

namespace suite {

inline constexpr const char* kProgramDate = "6th November 1994";

struct Runtime {
  // The command line after the program name, words joined by one blank.
  std::string commandLine;

  std::string ProgramTitle;
  std::string ProgramWord = "NODUS";
  std::string ProgramVersion = kProgramVersion;
  std::string ProgramDate = kProgramDate;

  std::int16_t ChannelNumber = 0;
  std::int16_t NetworkNumber = 1;
  std::int16_t networkCount = 1;

  SystemPaths paths;
  MainConfig mainConfig;
  // Index 0 unused; entries 1..networkCount.
  std::vector<NetworkEntry> networks = std::vector<NetworkEntry>(2);

  std::string traceName;  // the trace file's name while it is open

  // Set by a pass that set work aside for the SysOp (a bundle kept as
  // NAME.BAD, a bundle no archiver here can open): the run goes on, and the
  // program ends with kExitWorkLeft.
  bool workLeft = false;

  SerialLine line;  // the modem line, while a port is open

  // Every reading of the time and every pause of the program (suite/clock.h).
  Clock* clock = &TheSystemClock();
  Host host;  // with the disk in use (host.disk()): the real one unless a test gives another
  FileTable files;
  Console console;
  std::mt19937 random{12345};

  // The network entry n, or an empty one outside 1..networkCount.
  const NetworkEntry& Network(int n) const;
  NetworkEntry& Network(int n);
  // The selected network's entry.
  const NetworkEntry& Selected() const { return Network(NetworkNumber); }
  // A random number from 0 to below 1.
  double Random();
  // A random message id from 0 to 999,999,999.
  std::int32_t RandomMessageId();
};

// Builds the command line text from main()'s arguments.
std::string JoinArguments(int argc, char** argv);

}  // namespace suite
