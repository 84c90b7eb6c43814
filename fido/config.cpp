/*
 * Prepares everything a run needs to know about its Fido network: the settings of the NET file and
 * the compiled zone, area, alias, route and dial tables. LoadFidoConfiguration drives the rest: it
 * settles which network is selected, makes sure that network has a NET file, recompiles the tables
 * if their sources are newer, and then fills fido.config and fido.tables. The selected network is
 * shared state in rt.NetworkNumber, which may change on the way and decides which NET file is
 * read. The table lock must be taken before the tables are checked, and the dial table loaded
 * before today's callers are applied to it.
 */
#include "fido/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

// The separator is added here, so `name` comes without a leading backslash: C:\ORIN\NETMAIL and
// A.PKT give C:\ORIN\NETMAIL\A.PKT.
std::string FidoNetConfig::NetworkDirFile(std::string_view name) const {
  return suite::PathNoSlash(OutboundDir) + "\\" + std::string(name);
}

std::string FidoNetConfig::EchoMailDirFile(std::string_view name) const {
  return suite::PathNoSlash(EchoMailDir) + "\\" + std::string(name);
}

// Network 3 gives NET.3; the number is narrowed to 16 bits on the way.
std::string NetFileName(suite::Runtime& rt, int network) {
  return DataFile(rt, "NET." + suite::IntStr(static_cast<std::int16_t>(network)));
}

namespace {

// Looks for the word anywhere in the command line, in any case, so "/C" is also found in "/CE".
// Callers that must tell the two apart test for both.
bool CommandHas(suite::Runtime& rt, std::string_view word) { return suite::InStrNoCase(rt.commandLine, word) > 0; }

// The first Fido network with a NET file; 0 when none.
int FirstFidoNetwork(suite::Runtime& rt) {
  // Networks are numbered from 1, which leaves 0 free to mean none; the lowest number that
  // qualifies wins.
  for (int n = 1; n <= rt.networkCount; ++n)
    if (rt.Network(n).NetType == suite::kFidoNetwork && suite::FileExists(rt, NetFileName(rt, n))) return n;
  return 0;
}

// The NET file the editor starts from when a network has none.
constexpr std::string_view kDefaultNetFile[] = {
    "systemid=9999:9999/9999",      "server=9999:9999/9999", "netdir=C:\\ORIN\\NETMAIL",
    "archive=ZIP",                  "frontend=Standalone",   "netdir2=C:\\ORIN\\ECHOMAIL",
    "nodelist=FILENAME",            "dial=9999:9999/9999 123-123-1234 H E",
    "route=9999:9999/9999 *:*/*.*",
};

// The id is set in memory as well as in the file, because TablesOutOfDate passes over networks
// with an empty SystemId and would otherwise not look at the new file during this same load.
void WriteDefaultNetFile(suite::Runtime& rt) {
  rt.Network(rt.NetworkNumber).SystemId = "9999:9999/9999";
  const std::string name = NetFileName(rt, rt.NetworkNumber);
  // Whole or not at all: a part of it would be read as the network's settings.
  std::string text;
  for (std::string_view line : kDefaultNetFile) text += std::string(line) + "\r\n";
  if (suite::Status s = suite::ReplaceFile(rt, name, text); !s) suite::FileErrorStop(rt, name, s);
}

// The simple settings: the key before the first "=" compared exactly (lower
// case, at the start of the line, no blank before the "="), the value is
// everything after it.
struct Setting {
  // `field` points to the member of FidoNetConfig that takes the value, so a new text setting
  // needs only a new row; `upper` stores the value in upper case.
  std::string_view key;
  std::string FidoNetConfig::*field;
  bool upper;
};
// Keys are compared whole, so "netdir" does not catch a "netdir2" line. Keys without a row, such
// as "dial" and "route", are passed over by ReadSettings.
constexpr Setting kSettings[] = {
    {"systemid", &FidoNetConfig::SystemIdText, false}, {"server", &FidoNetConfig::ServerAddress, false},
    {"netdir", &FidoNetConfig::OutboundDir, false},    {"archive", &FidoNetConfig::ArchiveMethod, true},
    {"unarchive", &FidoNetConfig::UnarchiveText, true}, {"frontend", &FidoNetConfig::FrontEnd, false},
    {"netdir2", &FidoNetConfig::EchoMailDir, false},   {"nodelist", &FidoNetConfig::NodelistName, false},
    {"origin", &FidoNetConfig::OriginText, false},
};

// The archiver command of each archive method (the bundler appends the bundle
// and packet names).
struct Archiver {
  std::string_view method;
  std::string_view command;
};
// Methods are in upper case because the lookup raises its argument first. The blank that ends each
// command separates it from the names appended later.
constexpr Archiver kArchivers[] = {
    {"ZIP", "PKZIP -M "}, {"PAK", "PAK M "},     {"ARJ", "ARJ M "}, {"LHA", "LHA M /M "},
    {"ARC", "ARC M "},    {"PKPAK", "PKPAK -M "}, {"ZOO", "ZOO aM "},
};

// Starts from a fresh config so that nothing survives from an earlier load. The system name serves
// as the origin text until an "origin" line replaces it, and if a key occurs twice the later line
// wins.
void ReadSettings(suite::Runtime& rt, FidoNetConfig& config) {
  config = FidoNetConfig{};
  // The zero bytes of a short main.cfg count as blanks.
  std::string systemName = rt.mainConfig.SystemName();
  // Done before RTrim so that padding goes too: a name followed by two zero bytes becomes the name
  // with two blanks, and then the name alone.
  std::replace(systemName.begin(), systemName.end(), '\0', ' ');
  config.OriginText = suite::RTrim(systemName);
  const int ch = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, NetFileName(rt, rt.NetworkNumber), "INPUT", "READ", ch, 0);
  std::string line;
  while (in.ReadLine(line)) {
    // Only the first "=" splits the line, so "origin=a=b" gives the value "a=b". A line without
    // one is skipped, while "origin=" sets an empty text.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, eq);
    const std::string value = line.substr(eq + 1);
    for (const Setting& s : kSettings)
      if (key == s.key) config.*s.field = s.upper ? suite::Upper(value) : value;
  }
  suite::CloseFile(rt, ch);
  // The origin text goes into packed messages, whose texts end at a NUL byte.
  std::replace(config.OriginText.begin(), config.OriginText.end(), '\0', ' ');
}

}  // namespace

// "zip" gives "PKZIP -M "; an unknown method gives an empty string, which LoadFidoConfiguration
// treats as fatal.
std::string ArchiverCommandFor(std::string_view method) {
  const std::string upper = suite::Upper(method);
  for (const Archiver& a : kArchivers)
    if (upper == a.method) return std::string(a.command);
  return {};
}

// Compares the oldest table with the newest source. With tables stamped 100 and 120 and sources 90
// and 110, 110 is newer than 100 and the answer is true; equal stamps count as up to date. Without
// any table the oldest stays 0, so a source with a positive stamp asks for a compile.
bool TablesOutOfDate(suite::Runtime& rt) {
  // A compile that broke off left tables of two generations, or some missing.
  for (std::string_view name : {kAliasFile, kRouteFile, kZoneFile, kDialFile, kEchoAreaFile})
    if (suite::FileExists(rt, TableWorkFile(rt, name))) return true;
  std::int32_t oldestTable = 0;
  bool anyTable = false;
  for (std::string_view name : {kAliasFile, kRouteFile, kZoneFile, kDialFile, kEchoAreaFile}) {
    const std::string file = DataFile(rt, name);
    if (!suite::FileExists(rt, file)) continue;
    const std::int32_t stamp = suite::FileStamp(rt, file);
    // The first stamp is taken as it is, since a minimum against the initial 0 would stay at 0.
    oldestTable = anyTable ? std::min(oldestTable, stamp) : stamp;
    anyTable = true;
  }
  std::int32_t newestSource = 0;
  bool anySource = false;
  for (int n = 1; n <= rt.networkCount; ++n) {
    if (rt.Network(n).NetType != suite::kFidoNetwork || rt.Network(n).SystemId.empty()) continue;
    const auto network = static_cast<std::int16_t>(n);
    // A network's gateway file is a source just like its NET file, so a change to either one is
    // enough.
    for (const std::string& file : {NetFileName(rt, n), GatewayFileName(rt, network)}) {
      if (!suite::FileExists(rt, file)) continue;
      const std::int32_t stamp = suite::FileStamp(rt, file);
      newestSource = anySource ? std::max(newestSource, stamp) : stamp;
      anySource = true;
    }
  }
  return newestSource > oldestTable;
}

// Turns Daily entries into Hold for systems already listed among the callers. Only the loaded
// tables change, not the file, so this has to be repeated after each LoadDialTable.
void LowerTodaysCallers(suite::Runtime& rt, Tables& tables) {
  const std::string name = DataFile(rt, "callers.lst");
  if (!suite::FileExists(rt, name)) return;
  const int ch = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, name, "INPUT", "READ", ch, 0);
  std::string line;
  while (in.ReadLine(line)) {
    if (suite::InStrNoCase(line, "@Fido") == 0) continue;
    // The address is the text after " @" up to the next blank.
    const std::string address = suite::TextBefore(suite::TextAfter(line, " @"), " ");
    // An address without a dial entry gives null and is ignored. Other call methods stay as they
    // are, and a second line for the same address finds Hold and changes nothing.
    if (DialEntry* d = FindDialEntry(tables, address); d != nullptr && d->Method == CallMethod::Daily) d->Method = CallMethod::Hold;
  }
  suite::CloseFile(rt, ch);
}

// May move rt.NetworkNumber to another network, so callers must not rely on a number they read
// before the call.
void LoadFidoConfiguration(suite::Runtime& rt, FidoNet& fido) {
  suite::SectionTitle(rt, "Loading Fido Configuration");

  // Checked first, before Selected() is used with the number.
  if (rt.NetworkNumber > rt.networkCount)
    suite::FatalStop(rt, "Fatal Error - NETWORKID does not specify a valid network");
  if (rt.Selected().NetType != suite::kFidoNetwork) {
    if (const int n = FirstFidoNetwork(rt); n > 0) rt.NetworkNumber = static_cast<std::int16_t>(n);
    // Tested again because FirstFidoNetwork may have found none and left the selection unchanged.
    if (rt.Selected().NetType != suite::kFidoNetwork)
      suite::FatalStop(rt, "Fatal Error - NETWORKID does not specify a Fido network");
  }
  // Comes before WriteDefaultNetFile, which replaces this id if network 1 is the selected one and
  // gets its file now.
  if (!suite::FileExists(rt, DataFile(rt, "net.1"))) rt.Network(1).SystemId = "0";

  // With these switches a missing NET file is no reason to stop as long as another Fido network
  // has one; that network is used instead.
  if ((CommandHas(rt, "/HOST") || CommandHas(rt, "/TSYNCH") || CommandHas(rt, "/POLL")) &&
      !suite::FileExists(rt, NetFileName(rt, rt.NetworkNumber))) {
    if (const int n = FirstFidoNetwork(rt); n > 0) rt.NetworkNumber = static_cast<std::int16_t>(n);
  }
  // Must precede the check below, which would otherwise stop the editor before it could create the
  // first NET file.
  if (!suite::FileExists(rt, NetFileName(rt, rt.NetworkNumber)) && (CommandHas(rt, "/CE") || CommandHas(rt, "/E")))
    WriteDefaultNetFile(rt);
  if (!suite::FileExists(rt, NetFileName(rt, rt.NetworkNumber)))
    suite::FatalStop(rt, "*** Fatal Error - NET." + suite::IntStr(rt.NetworkNumber) + " missing ***");

  // The tables are checked, compiled and loaded by one program at a time.
  suite::RunLock tablesLock;
  if (suite::Status s = LockTables(rt, tablesLock); !s)
    suite::FatalStop(rt, "*** Fatal Error - " + s.message() + " ***");

  // The plain compile switch compiles anyway.
  if (!CommandHas(rt, "/C") || CommandHas(rt, "/CE")) {
    suite::ShowAndLog(rt, "  Checking for Changes in Fido Configuration", 0);
    if (TablesOutOfDate(rt)) {
      CompileTablesLocked(rt);
      suite::SectionTitle(rt, "Loading Fido Configuration");
    }
  }

  suite::ShowAndLog(rt, "  Loading Fido Network Configuration", 0);
  FidoNetConfig& config = fido.config;
  ReadSettings(rt, config);

  // The value need only contain one of the two words, in any case.
  if (suite::InStrNoCase(config.FrontEnd, "STANDALONE") == 0 && suite::InStrNoCase(config.FrontEnd, "FRONTDOOR") == 0)
    suite::FatalStop(rt, "*** Fatal Error - Front End must be Standalone or FrontDoor ***");
  config.ArchiverCommand = ArchiverCommandFor(config.ArchiveMethod);
  if (config.ArchiverCommand.empty())
    suite::FatalStop(rt, "*** Fatal Error - Archive method is not ZIP PAK ARJ LHA ARC PKPAK ZOO ***");

  Tables& t = fido.tables;
  suite::ShowAndLog(rt, "  Building Valid Zone List", 0);
  LoadZoneTable(rt, t);
  suite::ShowAndLog(rt, "  Building Valid EchoMail Area Name List", 0);
  LoadEchoAreaTable(rt, t);
  suite::ShowAndLog(rt, "  Loading Alias Information", 0);
  LoadAliasTable(rt, t);
  suite::ShowAndLog(rt, "  Loading Routing Information", 0);
  LoadRouteTable(rt, t);
  suite::ShowAndLog(rt, "  Loading Dialing List", 0);
  LoadDialTable(rt, t);

  suite::ShowAndLog(rt, "  Loading Today's Callers", 0);
  // Has to follow LoadDialTable, whose entries it changes.
  LowerTodaysCallers(rt, t);

  rt.console.SetScrollRegion(1, 25);
}

}  // namespace fido
