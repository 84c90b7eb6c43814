// The Fido configuration of the selected network: the NET file's settings,
// the configuration load run at every start, and the compiled tables.
#pragma once

#include <string>
#include <string_view>

#include "fido/gateway.h"
#include "fido/tables.h"
#include "suite/run_lock.h"

namespace suite {
struct Runtime;
}

namespace fido {

struct FidoNetConfig {
  std::string SystemIdText;
  std::string ServerAddress;
  std::string OutboundDir;      // the network directory
  std::string ArchiveMethod;
  std::string UnarchiveText;
  std::string FrontEnd;
  std::string EchoMailDir;
  std::string NodelistName;
  std::string OriginText;
  std::string ArchiverCommand;

  // A file of the network directory, and of the EchoMail directory: the
  // directory without its trailing backslash + "\" + name.
  std::string NetworkDirFile(std::string_view name) const;
  std::string EchoMailDirFile(std::string_view name) const;
};

// Everything Fido of a run: the selected network's settings and the tables.
struct FidoNet {
  FidoNetConfig config;
  Tables tables;
  AreaLinksMemory areaLinks;  // cleared at the start of each packet pass
};

// The NET file of a network: data directory + "\NET." + number.
std::string NetFileName(suite::Runtime& rt, int network);

// The Fido configuration load: checks the network, writes a default NET file
// for the editor, recompiles the tables when their sources changed, reads the
// settings and loads the tables. Ends the run with a fatal message when the
// network is no valid Fido network.
void LoadFidoConfiguration(suite::Runtime& rt, FidoNet& fido);

// Rebuilds the five table files from the NET files and the gateway files,
// each written whole under a work name and renamed into place, under the
// tables' lock.
void CompileTables(suite::Runtime& rt);
// The same for a caller that holds the tables' lock.
void CompileTablesLocked(suite::Runtime& rt);
// Takes the tables' lock (data directory + "\NODUS.LCK"), waiting a while
// for a compile of another program.
[[nodiscard]] suite::Status LockTables(suite::Runtime& rt, suite::RunLock& lock);

// Parts of the load, for the editor and the tests.

// The archiver command of an archive method (any case; "ZIP" gives
// "PKZIP -M "); empty for a method that has none.
std::string ArchiverCommandFor(std::string_view method);
// The change check: whether a NET or DBNETCFG file of a Fido network is newer
// (as signed 32-bit DOS stamps) than the oldest existing table file.
bool TablesOutOfDate(suite::Runtime& rt);
// Systems that have called today (callers.lst): a daily ("L") dialling entry
// becomes "H" in memory.
void LowerTodaysCallers(suite::Runtime& rt, Tables& tables);

}  // namespace fido
