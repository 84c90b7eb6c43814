/*
 * Holds the Fido configuration tables from end to end: it compiles the networks' NET files into
 * five files of fixed-length records, loads those into memory and answers lookups on them. The
 * codecs at the top are shared by both sides, so Encode and Decode of a record must change
 * together. Lookups walk a table from the front and take the first match, which makes the order of
 * records, and so the order of lines in the NET files, matter. A compile runs under a lock, writes
 * to work files and renames them into place at the end; the loaders replace the in-memory tables
 * and take no lock themselves.
 */
#include "fido/tables.h"

#include <cerrno>

#include "fido/config.h"
#include "fido/gateway.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/journal.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

using suite::Bytes;
using suite::ByteView;

// ------------------------------------------------------------------ codecs

namespace {

// An address field: zone, net, node and point, 16 bits each.
template <suite::RecordField F>
void StoreAddress(suite::ByteSpan b, const FidoAddress& a) {
  // The four words sit at offsets 0, 2, 4 and 6 of the field. The check stops a narrower field at
  // compile time, before its address could run into the next one.
  static_assert(F.width == 8, "an address needs a field of 8 bytes");
  suite::StoreI16(b, F.offset, a.zone);
  suite::StoreI16(b, F.offset + 2, a.net);
  suite::StoreI16(b, F.offset + 4, a.node);
  suite::StoreI16(b, F.offset + 6, a.point);
}

// Reads the words in the order StoreAddress writes them. They are signed, so the -1 that marks a
// wildcard in a route comes back as -1.
template <suite::RecordField F>
FidoAddress LoadAddress(ByteView b) {
  static_assert(F.width == 8, "an address needs a field of 8 bytes");
  return {suite::LoadI16(b, F.offset), suite::LoadI16(b, F.offset + 2), suite::LoadI16(b, F.offset + 4),
          suite::LoadI16(b, F.offset + 6)};
}

// A one-character flag ("Y"/"N", "H", "E"...).
template <suite::RecordField F>
char LoadFlag(ByteView b) {
  return static_cast<char>(suite::LoadU8<F>(b));
}
template <suite::RecordField F>
void StoreFlag(suite::ByteSpan b, char c) {
  suite::StoreU8<F>(b, static_cast<std::uint8_t>(c));
}
// An area flag: the byte itself (AreaFlag).
template <suite::RecordField F>
AreaFlag LoadAreaFlag(ByteView b) {
  // The byte is not checked against the named flags, so an unknown value is kept and written back
  // unchanged.
  return static_cast<AreaFlag>(LoadFlag<F>(b));
}
template <suite::RecordField F>
void StoreAreaFlag(suite::ByteSpan b, AreaFlag flag) {
  StoreFlag<F>(b, static_cast<char>(flag));
}

// A text field, right-trimmed.
template <suite::RecordField F>
std::string Field(ByteView b) {
  // Removes the padding of the fixed-width field, so entries can be compared and shown without it.
  return suite::RTrim(suite::LoadText<F>(b));
}

}  // namespace

ZoneEntry ZoneRecord::Decode(ByteView r) { return {suite::LoadI16<kZone>(r), suite::LoadI16<kNetwork>(r)}; }

Bytes ZoneRecord::Encode(const ZoneEntry& e) {
  Bytes r(kLength);
  suite::StoreI16<kZone>(r, e.zone);
  suite::StoreI16<kNetwork>(r, e.network);
  return r;
}

AliasEntry AliasRecord::Decode(ByteView r) {
  return {suite::LoadI16<kZone>(r), suite::LoadI16<kNet>(r), suite::LoadI16<kNode>(r), suite::LoadI16<kPoint>(r)};
}

Bytes AliasRecord::Encode(const AliasEntry& e) {
  Bytes r(kLength);
  suite::StoreI16<kZone>(r, e.zone);
  suite::StoreI16<kNet>(r, e.net);
  suite::StoreI16<kNode>(r, e.node);
  suite::StoreI16<kPoint>(r, e.point);
  return r;
}

// The third member is not read from the record and starts out empty.
RouteEntry RouteRecord::Decode(ByteView r) { return {LoadAddress<kVia>(r), LoadAddress<kPattern>(r), {}}; }

Bytes RouteRecord::Encode(const RouteEntry& e) {
  Bytes r(kLength);  // kUnused stays zero
  StoreAddress<kVia>(r, e.via);
  StoreAddress<kPattern>(r, e.pattern);
  return r;
}

// The method and session letters are cast as they stand, without a check that they are known.
DialEntry DialRecord::Decode(ByteView r) {
  DialEntry e;
  e.address = LoadAddress<kAddress>(r);
  e.Phone = Field<kPhone>(r);
  e.Method = static_cast<CallMethod>(LoadFlag<kCallMethod>(r));
  e.Session = static_cast<SessionType>(LoadFlag<kSessionType>(r));
  e.SessionPassword = Field<kSessionPassword>(r);
  e.AreaFixPassword = Field<kAreaFixPassword>(r);
  e.AllFixPassword = Field<kAllFixPassword>(r);
  e.AccessFlags = suite::LoadI32<kAccessFlags>(r);
  return e;
}

Bytes DialRecord::Encode(const DialEntry& e) {
  Bytes r(kLength);
  StoreAddress<kAddress>(r, e.address);
  suite::StoreText<kPhone>(r, e.Phone);
  StoreFlag<kCallMethod>(r, static_cast<char>(e.Method));
  StoreFlag<kSessionType>(r, static_cast<char>(e.Session));
  suite::StoreText<kSessionPassword>(r, e.SessionPassword);
  suite::StoreText<kAreaFixPassword>(r, e.AreaFixPassword);
  suite::StoreText<kAllFixPassword>(r, e.AllFixPassword);
  suite::StoreI32<kAccessFlags>(r, e.AccessFlags);
  return r;
}

EchoAreaEntry EchoAreaRecord::Decode(ByteView r) {
  EchoAreaEntry e;
  e.AreaName = Field<kAreaName>(r);
  e.AreaTag = Field<kAreaTag>(r);
  e.ModeFlag = LoadAreaFlag<kModeFlag>(r);
  e.AreaNetwork = suite::LoadI16<kAreaNetwork>(r);
  e.GatewayFlag = LoadAreaFlag<kGatewayFlag>(r);
  e.ForwardFlag = LoadAreaFlag<kForwardFlag>(r);
  e.PassThroughFlag = LoadAreaFlag<kPassThroughFlag>(r);
  return e;
}

Bytes EchoAreaRecord::Encode(const EchoAreaEntry& e) {
  Bytes r(kLength);
  suite::StoreText<kAreaName>(r, e.AreaName);
  suite::StoreText<kAreaTag>(r, e.AreaTag);
  StoreAreaFlag<kModeFlag>(r, e.ModeFlag);
  suite::StoreI16<kAreaNetwork>(r, e.AreaNetwork);
  StoreAreaFlag<kGatewayFlag>(r, e.GatewayFlag);
  StoreAreaFlag<kForwardFlag>(r, e.ForwardFlag);
  StoreAreaFlag<kPassThroughFlag>(r, e.PassThroughFlag);
  return r;
}

// Gives the records in file order. A missing file and a length of 0 both give an empty list; the
// test for 0 also protects the division below.
std::vector<Bytes> ReadRecords(suite::Runtime& rt, std::string_view name, std::size_t length) {
  std::vector<Bytes> out;
  if (length == 0 || !suite::FileExists(rt, name)) return out;
  const int ch = rt.files.NextFree();
  suite::OpenedFile& f = suite::OpenFile(rt, name, "RANDOM", "READ", ch, static_cast<std::int32_t>(length));
  // Taken now because the check for a partial record runs after the channel is closed.
  const std::int64_t size = f.Length();
  const std::int32_t count = f.RecordCount();
  out.reserve(static_cast<std::size_t>(count));
  for (std::int32_t n = 1; n <= count; ++n) {
    Bytes r(length);
    // The records read so far are kept and returned.
    if (!f.ReadRecord(n, r)) break;  // the file shrank while we read it
    out.push_back(std::move(r));
  }
  suite::CloseFile(rt, ch);
  // With 16-byte records, a file of 50 bytes leaves a rest of 2, which is reported; the full
  // records before it are still returned.
  if (const std::int64_t rest = size % static_cast<std::int64_t>(length); rest != 0)
    suite::ShowAndLog(rt,
                      "    *** " + suite::DosNamePart(name) + " ends in a partial record of " +
                          std::to_string(rest) + " bytes - ignored ***",
                      0);
  return out;
}

// ---------------------------------------------------------------- loading

namespace {
// The table is cleared first, so loading again replaces it, and a missing file leaves it empty and
// not stale. Pointers into the old entries, such as those from FindDialEntry, do not survive this.
template <typename Codec, typename Entry>
void LoadTable(suite::Runtime& rt, std::string_view file, std::vector<Entry>& table) {
  table.clear();
  for (const Bytes& r : ReadRecords(rt, DataFile(rt, file), Codec::kLength)) table.push_back(Codec::Decode(r));
}
}  // namespace

void LoadZoneTable(suite::Runtime& rt, Tables& t) { LoadTable<ZoneRecord>(rt, kZoneFile, t.ZoneTable); }
void LoadEchoAreaTable(suite::Runtime& rt, Tables& t) {
  LoadTable<EchoAreaRecord>(rt, kEchoAreaFile, t.EchoAreaTable);
}
void LoadAliasTable(suite::Runtime& rt, Tables& t) { LoadTable<AliasRecord>(rt, kAliasFile, t.AliasTable); }
void LoadRouteTable(suite::Runtime& rt, Tables& t) { LoadTable<RouteRecord>(rt, kRouteFile, t.RouteTable); }
void LoadDialTable(suite::Runtime& rt, Tables& t) { LoadTable<DialRecord>(rt, kDialFile, t.DialTable); }

void LoadTables(suite::Runtime& rt, Tables& t) {
  LoadZoneTable(rt, t);
  LoadEchoAreaTable(rt, t);
  LoadAliasTable(rt, t);
  LoadRouteTable(rt, t);
  LoadDialTable(rt, t);
}

// ---------------------------------------------------------------- queries

std::int16_t NetworkForZone(suite::Runtime& rt, const Tables& t, std::int16_t zone) {
  // A zone of 0 or below is not searched for. It gives the current network of the runtime, just as
  // a zone missing from the table does; a caller that must tell the two cases from a real match
  // needs ZoneKnown. If two networks claim a zone, the first record wins.
  if (zone > 0)
    for (const ZoneEntry& z : t.ZoneTable)
      if (z.zone == zone) return z.network;
  return rt.NetworkNumber;
}

bool ZoneKnown(const Tables& t, std::int16_t zone) {
  for (const ZoneEntry& z : t.ZoneTable)
    if (z.zone == zone) return true;
  return false;
}

// Compares the written form, so the address must be spelled exactly as FormatAddress spells it.
// Trailing blanks are ignored, leading ones are not. The point counts: a point address under one
// of the board's nodes is not the board's own unless it is listed itself.
bool IsOwnAddress(const Tables& t, std::string_view address) {
  const std::string text = suite::RTrim(address);
  for (const AliasEntry& a : t.AliasTable)
    if (FormatAddress(a.zone, a.net, a.node, a.point) == text) return true;
  return false;
}

// Gives the place in the table counted from 1, so 0 can mean "no route"; subtract 1 before
// indexing RouteTable. The first fitting record wins, however broad it is: with zone 2 and -1 for
// net, node and point in front, 2:5020/1 stops there even if a record for exactly that node
// follows.
int FindRoute(const Tables& t, std::string_view address) {
  const std::int16_t zone = AddressPart(address, "ZONE");
  const std::int16_t net = AddressPart(address, "NET");
  const std::int16_t node = AddressPart(address, "NODE");
  const std::int16_t point = AddressPart(address, "POINT");
  const auto fits = [](std::int16_t pattern, std::int16_t value) { return pattern == -1 || pattern == value; };
  for (std::size_t i = 0; i < t.RouteTable.size(); ++i) {
    const FidoAddress& p = t.RouteTable[i].pattern;
    if (fits(p.point, point) && fits(p.node, node) && fits(p.net, net) && fits(p.zone, zone))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// Placed in front so that FindRoute meets it before any wildcard and returns 1 for this address.
// The numbers of all other routes move up by one, so a number fetched earlier is no longer right.
// Only the table in memory changes, and loading it again drops the entry.
void InsertDirectRoute(Tables& t, std::string_view address) {
  const FidoAddress a{AddressPart(address, "ZONE"), AddressPart(address, "NET"), AddressPart(address, "NODE"),
                      AddressPart(address, "POINT")};
  t.RouteTable.insert(t.RouteTable.begin(), RouteEntry{a, a, std::string(12, ' ')});
}

// The network must match as well as the tag, as two networks may carry the same tag. An unknown
// tag gives "DEADMAIL", so the result is never a sign of failure by being empty.
std::string BoardAreaForTag(const Tables& t, std::string_view tag, std::int16_t network) {
  for (const EchoAreaEntry& e : t.EchoAreaTable)
    if (e.AreaNetwork == network && suite::EqualNoCase(suite::RTrim(e.AreaTag), tag)) return suite::RTrim(e.AreaName);
  return "DEADMAIL";
}

// The reverse of BoardAreaForTag, but the network is the runtime's current one, which must be set
// to the area's network before the call.
std::string FidoTagForArea(suite::Runtime& rt, const Tables& t, std::string_view area) {
  for (const EchoAreaEntry& e : t.EchoAreaTable)
    if (e.AreaNetwork == rt.NetworkNumber && suite::EqualNoCase(suite::RTrim(e.AreaName), area))
      return suite::RTrim(e.AreaTag);
  return "DEADMAIL";
}

// On a miss `flags` is left as it was, so the caller must look at the result first. Unlike the tag
// lookups above, the comparison minds upper and lower case.
bool LookUpAreaFlags(const Tables& t, std::string_view area, AreaFlags& flags) {
  // Names compare as the 8-byte fields of the records.
  const std::string key = suite::PadRight(area, static_cast<int>(EchoAreaRecord::kAreaNameWidth));
  for (const EchoAreaEntry& e : t.EchoAreaTable) {
    if (suite::PadRight(e.AreaName, static_cast<int>(EchoAreaRecord::kAreaNameWidth)) != key) continue;
    flags = {e.ModeFlag, e.GatewayFlag, e.ForwardFlag, e.PassThroughFlag};
    return true;
  }
  return false;
}

// The address must match exactly, with no trimming. The pointer leads into DialTable and is good
// only until that table is loaded again or resized.
DialEntry* FindDialEntry(Tables& t, std::string_view address) {
  for (DialEntry& d : t.DialTable)
    if (d.address.Text() == address) return &d;
  return nullptr;
}

// The cast is sound because the other overload only reads the table, and the result is const again
// here.
const DialEntry* FindDialEntry(const Tables& t, std::string_view address) {
  return FindDialEntry(const_cast<Tables&>(t), address);
}

// ---------------------------------------------------------------- compiler

namespace {

// The five table files, open while the compile runs.
struct TableFiles {
  // Channel numbers in the runtime's file list, not file handles; 0 until the file is opened.
  int zone = 0, alias = 0, route = 0, dial = 0, echo = 0;
};

// Turns the lines of the NET files into table records. One object serves all networks in turn,
// because the zone range and the primary address carry over. CompileNetwork picks a handler for
// each line, and the handler appends its records through Put, so the records stand in the order of
// the lines.
class Compiler {
 public:
  Compiler(suite::Runtime& rt, const TableFiles& files) : rt_(rt), files_(files) {}

  void CompileNetwork(std::int16_t network);

 private:
  void Zones(const std::string& line);
  void Route(const std::string& line);
  void SystemId(const std::string& line);
  void Alias(const std::string& line);
  void Dial(const std::string& line);

  void Put(int file, const Bytes& record);
  void Show(const std::string& text) { suite::ShowAndLog(rt_, text, 0); }

  // The keys of the list lines, in their order of precedence: the first one
  // found anywhere in the upper-cased line handles it.
  struct Key {
    std::string_view key;
    void (Compiler::*handle)(const std::string&);
  };
  static constexpr Key kKeys[] = {
      {"ZONES=", &Compiler::Zones},   {"ROUTE=", &Compiler::Route}, {"SYSTEMID=", &Compiler::SystemId},
      {"ALIAS=", &Compiler::Alias},   {"DIAL=", &Compiler::Dial},
  };

  suite::Runtime& rt_;
  TableFiles files_;
  std::int16_t network_ = 0;
  // Carried from line to line and from one network to the next.
  std::int16_t zoneLow_ = 0, zoneHigh_ = 0;
  // Alias takes its zone from here, so a network's SYSTEMID= line must stand before its ALIAS=
  // lines; otherwise they are measured against the address of an earlier network or an empty one.
  std::string primary_;
};

// Adds at the end of the file and never overwrites, which keeps the line order that the lookups
// rely on.
void Compiler::Put(int file, const Bytes& record) {
  suite::OpenedFile& f = rt_.files[file];
  if (suite::Status s = f.Append(record); !s) suite::FileErrorStop(rt_, f.name(), s);
}

void Compiler::CompileNetwork(std::int16_t network) {
  network_ = network;
  const int ch = rt_.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt_, DataFile(rt_, "NET." + suite::IntStr(network)), "INPUT", "READ", ch, 0);
  std::string line;
  while (in.ReadLine(line)) {
    // The handlers receive this upper-cased form, so every value, including phone texts and
    // passwords, is stored in upper case.
    const std::string upper = suite::Upper(line);
    for (const Key& k : kKeys) {
      if (upper.find(k.key) == std::string::npos) continue;
      (this->*k.handle)(upper);
      // One line goes to one handler. A DIAL= line that also contains "ALIAS=" is therefore taken
      // as an alias, as that key is tested earlier. Lines without a key are passed over.
      break;
    }
  }
  suite::CloseFile(rt_, ch);
}

void Compiler::Zones(const std::string& line) {
  const std::string value = suite::TextAfter(line, "=");
  if (value.find('-') == std::string::npos) {
    zoneLow_ = zoneHigh_ = suite::Int16Value(value);
  } else {
    zoneLow_ = suite::Int16Value(suite::TextBefore(value, "-"));
    zoneHigh_ = suite::Int16Value(suite::TextAfter(value, "-"));
  }
  Show("    Domain Zones " + suite::IntStr(zoneLow_) + "-" + suite::IntStr(zoneHigh_));
  // Counts in int because a 16-bit counter could never pass an upper end of 32767, and the loop
  // would not stop.
  for (int z = zoneLow_; z <= zoneHigh_; ++z)
    Put(files_.zone, ZoneRecord::Encode({static_cast<std::int16_t>(z), network_}));
}

void Compiler::Route(const std::string& line) {
  const std::string via = suite::TextBetween(line, "=", " ");
  const std::string pattern = suite::TextAfter(line, " ");
  Show("    Routing " + pattern + " --> " + via);
  const FidoAddress viaAddress = FidoAddress::Parse(via);
  // The wildcard tests look at the whole line.
  const auto has = [&](std::string_view s) { return line.find(s) != std::string::npos; };
  // The zone is not stored as a wildcard. With zones 1-6 this writes six records, one for each
  // zone, so the route stays within the range last set by a ZONES= line and does not catch another
  // domain's mail.
  if (has("*:*/*")) {
    for (int z = zoneLow_; z <= zoneHigh_; ++z)
      Put(files_.route, RouteRecord::Encode({viaAddress, {static_cast<std::int16_t>(z), -1, -1, -1}, {}}));
    return;
  }
  if (has("*:")) suite::FatalStop(rt_, "*** Fatal Error - Routing has Zone wildcard with Net/Node specified ***");
  FidoAddress p;
  p.zone = AddressPart(pattern, "ZONE");
  p.net = has("*/") ? std::int16_t{-1} : AddressPart(pattern, "NET");
  p.node = has("/*") ? std::int16_t{-1} : AddressPart(pattern, "NODE");
  p.point = has(".*") ? std::int16_t{-1} : AddressPart(pattern, "POINT");
  Put(files_.route, RouteRecord::Encode({viaAddress, p, {}}));
}

// The primary address goes into the alias table like any alias, which is how IsOwnAddress comes to
// know it.
void Compiler::SystemId(const std::string& line) {
  primary_ = suite::TextAfter(line, "=");
  Put(files_.alias, AliasRecord::Encode(FidoAddress::Parse(primary_)));
  Show("    Primary Address " + primary_);
}

// An alias keeps its net and node but must share the primary address's zone. With primary 1:105/2,
// the alias 2:5020/7 is stored as 1:5020/7, and the change is shown.
void Compiler::Alias(const std::string& line) {
  std::string alias = suite::TextAfter(line, "=");
  if (AddressPart(alias, "ZONE") != AddressPart(primary_, "ZONE")) {
    const std::string changed = suite::TextBefore(primary_, ":") + ":" + suite::TextAfter(alias, ":");
    Show("    Alias " + alias + " *** changed to " + changed + " as Zone is different ***");
    alias = changed;
  } else {
    Show("    Alias " + alias);
  }
  Put(files_.alias, AliasRecord::Encode(FidoAddress::Parse(alias)));
}

// The order on the line is address, phone, method, session and then the passwords with the access
// flags, parted by blanks. Only the first character of the method and session counts, and an empty
// one is stored as a blank.
void Compiler::Dial(const std::string& line) {
  // Fields are cut with TextBefore/TextAfter, which give the whole text when
  // the blank is missing: a short line repeats its last field.
  const auto first = [](const std::string& s) { return s.empty() ? ' ' : s[0]; };
  DialEntry e;
  e.address = FidoAddress::Parse(suite::TextBetween(line, "=", " "));
  std::string rest = suite::TextAfter(line, " ");
  e.Phone = suite::TextBefore(rest, " ");
  rest = suite::TextAfter(rest, " ");
  e.Method = static_cast<CallMethod>(first(suite::TextBefore(rest, " ")));
  rest = suite::TextAfter(rest, " ");
  // A blank here means that something follows the session word. Without one the rest is the
  // session alone, and the passwords and access flags keep their defaults.
  if (rest.find(' ') != std::string::npos) {
    e.Session = static_cast<SessionType>(first(suite::TextBefore(rest, " ")));
    rest = suite::TextAfter(rest, " ");
    std::string* const passwords[] = {&e.SessionPassword, &e.AreaFixPassword, &e.AllFixPassword};
    std::size_t taken = 0;
    // "A/B/C/12" fills all three passwords and leaves "12" for the access flags. "A/B" takes one,
    // and the rest "B" becomes the second, the AreaFix password. A password therefore cannot
    // contain "/". The limit of 3 keeps the index inside the array.
    while (taken < 3 && rest.find('/') != std::string::npos) {
      *passwords[taken++] = suite::TextBefore(rest, "/");
      rest = suite::TextAfter(rest, "/");
    }
    if (taken == 3)
      e.AccessFlags = suite::Int32Value(rest);
    else
      *passwords[taken] = rest;
  } else {
    e.Session = static_cast<SessionType>(first(rest));
  }
  Put(files_.dial, DialRecord::Encode(e));
}

}  // namespace

// Kept beside the real table in the data directory, so putting it into place is a rename and not a
// copy.
std::string TableWorkFile(suite::Runtime& rt, std::string_view table) { return DataFile(rt, std::string(table) + "$"); }

std::string TablesLockName(suite::Runtime& rt) { return DataFile(rt, kTablesLockFile); }

// Waits up to 300 seconds for another compile to finish. The caller owns the lock object and must
// keep it for as long as the tables are being built.
suite::Status LockTables(suite::Runtime& rt, suite::RunLock& lock) {
  constexpr int kWaitSeconds = 5 * 60;
  return lock.Take(rt, TablesLockName(rt), "another program compiling the Fido configuration", kWaitSeconds);
}

// The caller must already hold the lock from LockTables: the work names are fixed, so two compiles
// at once would write into the same files. The steps are to clear old work files, open new ones,
// compile the networks, add the gateway's areas, sync and close, and then rename.
void CompileTablesLocked(suite::Runtime& rt) {
  suite::SectionTitle(rt, "Building Fido Configuration");
  TableFiles files;
  // Ties each table's name and record length to its channel slot. All the loops below walk this
  // list, so a new table needs a row here to be opened, synced and put into place.
  const struct {
    std::string_view name;
    std::size_t length;
    int TableFiles::*slot;
  } kFiles[] = {
      {kAliasFile, AliasRecord::kLength, &TableFiles::alias}, {kRouteFile, RouteRecord::kLength, &TableFiles::route},
      {kZoneFile, ZoneRecord::kLength, &TableFiles::zone},    {kDialFile, DialRecord::kLength, &TableFiles::dial},
      {kEchoAreaFile, EchoAreaRecord::kLength, &TableFiles::echo},
  };
  // The tables are written under work names and renamed into place when
  // whole: a run that reads them meanwhile, or a compile that breaks off,
  // never leaves a table cut short.
  const auto work = [&](std::string_view name) { return TableWorkFile(rt, name); };
  // A compile that broke off may have left work files behind. Records are appended, so old ones
  // would otherwise stay in front of the new.
  for (const auto& f : kFiles)
    if (suite::Status s = suite::DeleteIfExists(rt, work(f.name)); !s) suite::FileErrorStop(rt, work(f.name), s);
  for (const auto& f : kFiles) {
    // Each file is opened before the next free channel is asked for, so that no channel is given
    // out twice.
    files.*f.slot = rt.files.NextFree();
    suite::OpenFile(rt, work(f.name), "RANDOM", "", files.*f.slot, static_cast<std::int32_t>(f.length));
  }

  Compiler compiler(rt, files);
  // Networks count from 1 and are compiled in rising order. Where two of them claim the same zone
  // or route, the lower one's record comes first and wins the lookup.
  for (int n = 1; n <= rt.networkCount; ++n) {
    const auto network = static_cast<std::int16_t>(n);
    if (rt.Network(n).NetType != suite::kFidoNetwork) continue;
    if (!suite::FileExists(rt, DataFile(rt, "NET." + suite::IntStr(network)))) continue;
    suite::ShowAndLog(rt, "  " + suite::RTrim(rt.Network(n).NetName), 0);
    compiler.CompileNetwork(network);
    // Uses the echo channel directly and not the compiler object; a network without a gateway file
    // skips this step.
    if (suite::FileExists(rt, GatewayFileName(rt, network))) BuildAreaEntries(rt, network, rt.files[files.echo]);
  }
  // Runs once, after all networks, and needs the echo file still open, so it must stay ahead of
  // the closing loop.
  BuildGatewayConfiguration(rt, rt.files[files.echo]);

  // The contents are forced out before any rename; otherwise a crash could leave a table under its
  // real name with data that never reached the disk.
  for (const auto& f : kFiles) {
    if (suite::Status s = rt.files[files.*f.slot].Sync(); !s) suite::FileErrorStop(rt, work(f.name), s);
    suite::CloseFile(rt, files.*f.slot);
  }
  // Starts only when all five files are synced and closed, so an error up to this point leaves the
  // tables in use untouched.
  for (const auto& f : kFiles) {
    // An empty table is no table (FileExists takes it away).
    if (!suite::FileExists(rt, work(f.name))) {
      // The old table must go as well, or its entries would live on after the last line for them
      // was removed. The loaders read a missing file as an empty table.
      if (suite::Status s = suite::DeleteIfExists(rt, DataFile(rt, f.name)); !s)
        suite::FileErrorStop(rt, DataFile(rt, f.name), s);
      continue;
    }
    if (suite::Status s = suite::RenameFile(rt, work(f.name), DataFile(rt, f.name)); !s)
      suite::FileErrorStop(rt, work(f.name), s);
  }
  // Syncing the directory makes the renames and deletions themselves last, which syncing the files
  // does not do.
  suite::SyncDirectory(rt, rt.paths.Data());
  rt.console.SetScrollRegion(1, 25);
}

// For callers that do not hold the lock; one that already does calls CompileTablesLocked. The
// local lock object lives until the build has returned, and if the lock cannot be had, nothing is
// built.
void CompileTables(suite::Runtime& rt) {
  suite::RunLock lock;
  if (suite::Status s = LockTables(rt, lock); !s) suite::FatalStop(rt, "*** Fatal Error - " + s.message() + " ***");
  CompileTablesLocked(rt);
}

}  // namespace fido
