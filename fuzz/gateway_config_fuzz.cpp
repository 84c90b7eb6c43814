// Fuzz target: any bytes as the board's EchoMail gateway configuration
// (DATABASE.CFG, DBNETCFG.2 and DBGROUP.CFG), compiled into the EchoMail area
// list as the tosser does at start-up.
//
// Input: two bytes give the length of DATABASE.CFG, two more that of
// DBNETCFG.2 (each taken modulo what is left); DBGROUP.CFG gets the rest.
// The files replace those of the small board of fuzz_board.h, and the table
// compiler runs. It must not end the program. Then NODUS.ECO holds whole
// records, first one per whole DBNETCFG.2 record in order, each with the
// area name, the tag (the first word of the link text), the network, the
// validation and forwarding flags of its record, pass-through "Y" exactly
// when some DATABASE.CFG record of that name (case and trailing blanks
// ignored) has pass-through 1, and gateway "Y" exactly when two or more records
// of the DBNETCFG files carry the name. The area directory lookup
// answers with the first DATABASE.CFG record of a name. Every record of the
// three files decodes and encodes to a record that decodes the same.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fido/gateway.h"
#include "fido/tables.h"
#include "fuzz_board.h"
#include "suite/bytes.h"
#include "suite/text.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "gateway configuration reading";

fs::path FindFile(const fs::path& dir, std::string_view name) {
  for (const auto& e : fs::directory_iterator(dir))
    if (suite::Upper(e.path().filename().string()) == name) return e.path();
  return dir / std::string(name);
}

bool SameArea(std::string_view a, std::string_view b) { return suite::EqualNoCase(suite::RTrim(a), suite::RTrim(b)); }

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, orinfuzz::kFuzzBoard, "0 NETWORKID=2 /T") {
    database = FindFile(board, "DATABASE.CFG");
    groups = FindFile(board, "DBGROUP.CFG");
    gateway = FindFile(board / "DATA", "DBNETCFG.2");
    // The area names of the other networks' DBNETCFG files.
    for (const auto& e : fs::directory_iterator(board / "DATA")) {
      const std::string name = suite::Upper(e.path().filename().string());
      if (name.rfind("DBNETCFG.", 0) != 0 || name == "DBNETCFG.2") continue;
      const int network = static_cast<int>(suite::NumericValue(suite::TextAfter(name, ".")));
      std::vector<std::string> names;
      const std::size_t length = fido::GatewayRecordLength(rt.Network(network).NetType);
      const std::string bytes = orinfuzz::ReadFile(e.path());
      for (std::size_t at = 0; at + length <= bytes.size(); at += length)
        names.push_back(suite::RTrim(bytes.substr(at, fido::GatewayRecord::kNameWidth)));
      others.push_back(names);
    }
  }
  fs::path database, groups, gateway;
  std::vector<std::vector<std::string>> others;
};

std::vector<suite::Bytes> Records(std::string_view bytes, std::size_t length) {
  std::vector<suite::Bytes> out;
  for (std::size_t at = 0; at + length <= bytes.size(); at += length) out.push_back(suite::ToBytes(bytes.substr(at, length)));
  return out;
}

template <typename Record>
void RoundTrip(const suite::Bytes& r, const char* file) {
  const suite::Bytes once = Record::Decode(r).Encode();
  if (Record::Decode(once).Encode() != once) Broken(kWho, std::string(file) + ": a record does not decode the same twice");
}

std::size_t Take(const std::uint8_t*& data, std::size_t& size) {
  if (size < 2) return 0;
  const std::size_t n = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
  data += 2;
  size -= 2;
  return n % (size + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t databaseSize = Take(data, size);
  std::size_t gatewaySize = 0;
  const char* text = reinterpret_cast<const char*>(data);
  const std::string database(text, databaseSize);
  text += databaseSize;
  size -= databaseSize;
  const std::uint8_t* rest = reinterpret_cast<const std::uint8_t*>(text);
  gatewaySize = Take(rest, size);
  text = reinterpret_cast<const char*>(rest);
  const std::string gateway(text, gatewaySize);
  const std::string groups(text + gatewaySize, size - gatewaySize);

  World& w = orinfuzz::Once<World>();
  orinfuzz::WriteFile(w.database, database);
  orinfuzz::WriteFile(w.gateway, gateway);
  orinfuzz::WriteFile(w.groups, groups);

  const std::vector<suite::Bytes> areas = Records(database, fido::AreaRecord::kLength);
  const std::vector<suite::Bytes> links = Records(gateway, fido::GatewayRecord::kLength);
  for (const suite::Bytes& r : areas) RoundTrip<fido::AreaRecord>(r, "DATABASE.CFG");
  for (const suite::Bytes& r : links) RoundTrip<fido::GatewayRecord>(r, "DBNETCFG.2");
  for (const suite::Bytes& r : Records(groups, fido::AreaGroupRecord::kLength))
    RoundTrip<fido::AreaGroupRecord>(r, "DBGROUP.CFG");

  std::vector<std::string> directories;
  w.InBoard([&] {
    try {
      fido::CompileTables(w.rt);
      for (const suite::Bytes& r : areas) directories.push_back(fido::AreaDirectory(w.rt, fido::AreaRecord::Decode(r).name));
    } catch (const suite::ProgramStop&) {
      Broken(kWho, "the compile ended the program: " + w.Console());
    }
  });

  const std::string list = orinfuzz::ReadFile(FindFile(w.board / "DATA", "NODUS.ECO"));
  if (list.size() % fido::EchoAreaRecord::kLength != 0) Broken(kWho, "NODUS.ECO holds a partial record");
  const std::vector<suite::Bytes> entries = Records(list, fido::EchoAreaRecord::kLength);
  if (entries.size() < links.size()) Broken(kWho, "fewer area entries than DBNETCFG.2 records");
  for (std::size_t i = 0; i < links.size(); ++i) {
    const fido::GatewayRecord g = fido::GatewayRecord::Decode(links[i]);
    const fido::EchoAreaEntry e = fido::EchoAreaRecord::Decode(entries[i]);
    const std::string where = "area entry " + std::to_string(i + 1) + " (" + e.AreaName + ")";
    const std::vector<std::string> words = [&] {
      std::vector<std::string> out;
      for (std::size_t at = 0; at < g.linkText.size();) {
        const std::size_t end = std::min(g.linkText.find(' ', at), g.linkText.size());
        if (end > at) out.push_back(g.linkText.substr(at, end - at));
        at = end + 1;
      }
      return out;
    }();
    if (e.AreaName != suite::RTrim(g.name)) Broken(kWho, where + ": wrong area name");
    if (e.AreaNetwork != 2) Broken(kWho, where + ": wrong network");
    const std::string tag = g.linkText.rfind(' ', 0) == 0 ? std::string() : (words.empty() ? "" : words[0]);
    if (e.AreaTag != suite::RTrim(tag.substr(0, fido::EchoAreaRecord::kAreaTagWidth)))
      Broken(kWho, where + ": tag '" + e.AreaTag + "', not '" + tag + "'");
    const auto flag = [](bool yes) { return yes ? fido::AreaFlag::Yes : fido::AreaFlag::No; };
    if (e.ModeFlag != flag(g.validation == 1)) Broken(kWho, where + ": wrong validation flag");
    if (e.ForwardFlag != flag(words.size() >= 3)) Broken(kWho, where + ": wrong forwarding flag");
    bool passThrough = false;
    for (const suite::Bytes& r : areas) {
      const fido::AreaRecord a = fido::AreaRecord::Decode(r);
      if (a.passThrough == 1 && SameArea(a.name, e.AreaName)) passThrough = true;
    }
    if (e.PassThroughFlag != flag(passThrough)) Broken(kWho, where + ": wrong pass-through flag");
    // Records are counted, not networks: a name twice in one file counts twice.
    int seen = 0;
    for (const suite::Bytes& r : links) seen += SameArea(fido::GatewayRecord::Decode(r).name, e.AreaName) ? 1 : 0;
    for (const auto& names : w.others)
      for (const std::string& n : names) seen += SameArea(n, e.AreaName) ? 1 : 0;
    if (e.GatewayFlag != flag(seen >= 2)) Broken(kWho, where + ": wrong gateway flag");
  }
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const fido::AreaRecord a = fido::AreaRecord::Decode(areas[i]);
    for (std::size_t j = 0; j <= i; ++j) {
      const fido::AreaRecord first = fido::AreaRecord::Decode(areas[j]);
      if (!SameArea(first.name, a.name)) continue;
      if (directories[i] != first.directory) Broken(kWho, "the area directory of " + a.name + " is not its first record's");
      break;
    }
  }
  w.Reset();
  return 0;
}
