// Fuzz target: any bytes as the NET file of a Fido network, compiled into the
// tables and read by the configuration load.
//
// The board is the small one of fuzz_board.h; each input becomes its NET.2.
// The table compiler runs on it; it may end the program only with its fatal
// message for a zone wildcard with a net or node, for a line that has one.
// After a compile every table file holds whole records, no work file is left,
// every record decodes and encodes back to the bytes that were read, and a
// second compile writes the same tables. Then the configuration load runs
// twice; it may end the program only with the fatal messages of the front end
// and the archive method (and of a missing NET file, for an empty one, which
// counts as none), and both loads must give the same settings and
// tables: an archiver command that belongs to the archive method, a front end
// with one of the two words, an origin text without NUL bytes.
//
// A zones line whose range is wide writes one zone record per zone, and
// every "*:*/*" route line one route record per zone: the tables grow with
// the product, as the SysOp asked for. Inputs whose tables would pass 20000
// records that way are left out, to keep one input below a second.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fido/config.h"
#include "fido/tables.h"
#include "fuzz_board.h"
#include "suite/bytes.h"
#include "suite/text.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "NET file reading";

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, orinfuzz::kFuzzBoard, "0 NETWORKID=2 /T") {
    for (const auto& e : fs::directory_iterator(board / "DATA"))
      if (suite::Upper(e.path().filename().string()) == "NET.2") netFile = e.path();
    if (netFile.empty()) Broken(kWho, "the board has no NET.2");
  }
  fs::path netFile;
};

// The lines as the programs read them: a carriage return, a line feed or
// both end one.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(at, end - at));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

// An upper bound of the records the zones and "*:*/*" route lines make.
bool TablesSmall(std::string_view text) {
  long long widest = 1, records = 0;
  for (const std::string& line : Lines(text)) {
    const std::string upper = suite::Upper(line);
    if (upper.find("ZONES=") != std::string::npos) {
      const std::string value = suite::TextAfter(upper, "=");
      const long long lo = suite::Int16Value(value.find('-') == std::string::npos ? value : suite::TextBefore(value, "-"));
      const long long hi = value.find('-') == std::string::npos ? lo : suite::Int16Value(suite::TextAfter(value, "-"));
      const long long width = hi >= lo ? hi - lo + 1 : 0;
      widest = std::max(widest, width);
      records += width;
    } else if (upper.find("ROUTE=") != std::string::npos && upper.find("*:*/*") != std::string::npos) {
      records += widest;
    }
    if (records > 20000) return false;
  }
  return true;
}

const std::pair<std::string_view, std::size_t> kTableFiles[] = {
    {fido::kZoneFile, fido::ZoneRecord::kLength},   {fido::kAliasFile, fido::AliasRecord::kLength},
    {fido::kRouteFile, fido::RouteRecord::kLength}, {fido::kDialFile, fido::DialRecord::kLength},
    {fido::kEchoAreaFile, fido::EchoAreaRecord::kLength},
};

template <typename Record>
suite::Bytes ReEncode(suite::ByteView r) {
  return Record::Encode(Record::Decode(r));
}

// The table files as they lie, checked record by record.
std::vector<std::string> CheckTables(World& w) {
  std::vector<std::string> tables;
  for (const auto& e : fs::directory_iterator(w.board / "DATA"))
    if (e.path().filename().string().back() == '$') Broken(kWho, "a work file is left: " + e.path().string());
  for (const auto& [name, length] : kTableFiles) {
    const fs::path path = w.board / "DATA" / std::string(name);
    const std::string bytes = fs::exists(path) ? orinfuzz::ReadFile(path) : std::string();
    if (bytes.size() % length != 0)
      Broken(kWho, std::string(name) + " holds a partial record (" + std::to_string(bytes.size()) + " bytes)");
    for (std::size_t at = 0; at < bytes.size(); at += length) {
      const suite::Bytes record = suite::ToBytes(bytes.substr(at, length));
      suite::Bytes again;
      if (name == fido::kZoneFile) again = ReEncode<fido::ZoneRecord>(record);
      if (name == fido::kAliasFile) again = ReEncode<fido::AliasRecord>(record);
      if (name == fido::kRouteFile) again = ReEncode<fido::RouteRecord>(record);
      if (name == fido::kDialFile) again = ReEncode<fido::DialRecord>(record);
      if (name == fido::kEchoAreaFile) again = ReEncode<fido::EchoAreaRecord>(record);
      if (again != record)
        Broken(kWho, std::string(name) + ": the record at " + std::to_string(at) + " does not decode to what was read");
    }
    tables.push_back(bytes);
  }
  return tables;
}

// false when the program was ended; the message must be one of those allowed.
bool Compile(World& w, bool wildcardLine) {
  bool done = false;
  w.InBoard([&] {
    try {
      fido::CompileTables(w.rt);
      done = true;
    } catch (const suite::ProgramStop&) {
      const std::string shown = w.Console();
      if (!wildcardLine || shown.find("Routing has Zone wildcard with Net/Node specified") == std::string::npos)
        Broken(kWho, "the compile ended the program: " + shown);
    }
  });
  return done;
}

bool Load(World& w, fido::FidoNet& fido, bool empty) {
  bool done = false;
  w.InBoard([&] {
    try {
      fido::LoadFidoConfiguration(w.rt, fido);
      done = true;
    } catch (const suite::ProgramStop&) {
      const std::string shown = w.Console();
      if (shown.find("Front End must be Standalone or FrontDoor") == std::string::npos &&
          shown.find("Archive method is not ZIP PAK ARJ LHA ARC PKPAK ZOO") == std::string::npos &&
          shown.find("Routing has Zone wildcard with Net/Node specified") == std::string::npos &&
          !(empty && shown.find("*** Fatal Error - NET.2 missing ***") != std::string::npos))
        Broken(kWho, "the configuration load ended the program: " + shown);
    }
  });
  return done;
}

bool SameConfig(const fido::FidoNetConfig& a, const fido::FidoNetConfig& b) {
  return a.SystemIdText == b.SystemIdText && a.ServerAddress == b.ServerAddress && a.OutboundDir == b.OutboundDir &&
         a.ArchiveMethod == b.ArchiveMethod && a.UnarchiveText == b.UnarchiveText && a.FrontEnd == b.FrontEnd &&
         a.EchoMailDir == b.EchoMailDir && a.NodelistName == b.NodelistName && a.OriginText == b.OriginText &&
         a.ArchiverCommand == b.ArchiverCommand;
}

std::vector<suite::Bytes> Encoded(const fido::Tables& t) {
  std::vector<suite::Bytes> out;
  for (const auto& e : t.ZoneTable) out.push_back(fido::ZoneRecord::Encode(e));
  for (const auto& e : t.AliasTable) out.push_back(fido::AliasRecord::Encode(e));
  for (const auto& e : t.RouteTable) out.push_back(fido::RouteRecord::Encode(e));
  for (const auto& e : t.DialTable) out.push_back(fido::DialRecord::Encode(e));
  for (const auto& e : t.EchoAreaTable) out.push_back(fido::EchoAreaRecord::Encode(e));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!TablesSmall(text)) return -1;
  World& w = orinfuzz::Once<World>();
  orinfuzz::WriteFile(w.netFile, text);

  bool wildcardLine = false;
  for (const std::string& line : Lines(text)) {
    const std::string upper = suite::Upper(line);
    if (upper.find("ROUTE=") != std::string::npos && upper.find("ZONES=") == std::string::npos &&
        upper.find("*:") != std::string::npos && upper.find("*:*/*") == std::string::npos)
      wildcardLine = true;
  }

  if (Compile(w, wildcardLine)) {
    const std::vector<std::string> first = CheckTables(w);
    if (!Compile(w, wildcardLine)) Broken(kWho, "a second compile ended the program");
    if (CheckTables(w) != first) Broken(kWho, "a second compile wrote other tables");

    fido::FidoNet one, two;
    if (Load(w, one, size == 0)) {
      if (!Load(w, two, false)) Broken(kWho, "a second load ended the program");
      if (!SameConfig(one.config, two.config)) Broken(kWho, "a second load read other settings");
      if (Encoded(one.tables) != Encoded(two.tables)) Broken(kWho, "a second load gave other tables");
      const fido::FidoNetConfig& c = one.config;
      if (c.ArchiverCommand.empty() || c.ArchiverCommand != fido::ArchiverCommandFor(c.ArchiveMethod))
        Broken(kWho, "archiver command '" + c.ArchiverCommand + "' for archive '" + c.ArchiveMethod + "'");
      if (suite::InStrNoCase(c.FrontEnd, "STANDALONE") == 0 && suite::InStrNoCase(c.FrontEnd, "FRONTDOOR") == 0)
        Broken(kWho, "front end '" + c.FrontEnd + "' accepted");
      if (c.OriginText.find('\0') != std::string::npos) Broken(kWho, "a NUL byte in the origin text");
      if (w.rt.NetworkNumber != 2) Broken(kWho, "the load chose another network");
    }
  }
  w.Reset();
  return 0;
}
