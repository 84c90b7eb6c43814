// Board maker: the board's EchoMail gateway files from the description's
// [[area]] and [[group]] tables, written after the core files (the
// directories are taken from syspaths.cfg, the network types from
// networks.lst):
//
//   [[area]]
//   name = "FIDOTEST"              # board area, up to 8 characters
//   network = 2                    # network that carries it; absent: the board only
//   tag = "FIDO.TEST"              # FidoNet area tag (default: the name)
//   links = ["2:250/1", "2:250/2"] # systems linked to it in that network
//   validation = 0                 # 1: messages gated on are held for validation
//   passthrough = false            # the board does not keep the area
//   directory = ""                 # a file area's directory
//   access = 0                     # AreaFix/AllFix access flags
//   list = ""                      # area list text (default: the tag)
//
//   [[group]]
//   type = "M"                     # M EchoMail, F files
//   title = "Fido EchoMail"
//   marker = 0                     # 255 for the gateway's own group
//   values = [1, 0, 1, 0]
//
// An area carried by several networks is written once more for each further
// network (same name, another network); its DATABASE.CFG record comes from
// the first. Each carrying network gets a record in DBNETCFG.<network> (data
// directory; 16 bytes for networks of type 1 and 2, 92 bytes otherwise) and,
// for Fido networks, a line "<network>=<tag> <links>" in the subscriber file
// <area>.NET of the message directory.

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fido/gateway.h"
#include "suite/config.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  throw suite::ProgramStop{2};
}

// The directories of syspaths.cfg as board names: a relative one is taken
// from the board directory; a drive letter goes through drives.cfg when the
// files are opened.
struct Directories {
  std::string main, data, message;
};

Directories ReadDirectories(const Board& board, suite::Runtime& rt) {
  auto bytes = suite::ReadWholeFile(rt, (board.dir / "syspaths.cfg").string());
  if (!bytes || bytes->empty()) Fail("syspaths.cfg is missing: the core files must be written first");
  const suite::SystemPaths paths = suite::SystemPaths::Decode(*bytes);
  const auto dir = [&](const std::string& d) -> std::string {
    const bool drive = d.size() >= 2 && d[1] == ':';
    if (d.empty()) return board.dir.string();
    if (drive || d.front() == '/' || d.front() == '\\') return d;
    return board.dir.string() + "/" + d;
  };
  return {dir(paths.Main()), dir(paths.Data()), dir(paths.Message())};
}

// Network number -> type, from networks.lst (network 1 is the board's own).
std::map<int, int> ReadNetworkTypes(suite::Runtime& rt, const std::string& dataDir) {
  std::map<int, int> types{{1, suite::kNativeNetwork}};
  auto text = suite::ReadWholeText(rt, dataDir + "\\networks.lst");
  if (!text) return types;
  std::string line;
  for (std::size_t at = 0; at <= text->size(); ++at) {
    if (at < text->size() && (*text)[at] != '\r' && (*text)[at] != '\n') {
      line += (*text)[at];
      continue;
    }
    std::int16_t n = 0, type = 0;
    std::string name;
    if (suite::ParseNetworkLine(line, n, type, name) && n > 1) types[n] = type;
    line.clear();
  }
  return types;
}

void WriteBytes(suite::Runtime& rt, const std::string& name, const suite::Bytes& bytes) {
  suite::OpenedFile& f = suite::OpenFile(rt, name, "OUTPUT", "", 1, 0);
  if (suite::Status s = f.Write(suite::ByteView(bytes)); !s) Fail(s.message());
  rt.files.Close(1);
}

void Append(suite::Bytes& to, const suite::Bytes& record) { to.insert(to.end(), record.begin(), record.end()); }

std::string Text(const toml::table& t, const char* key, const std::string& where, std::size_t width,
                 const std::string& fallback = {}) {
  const toml::node* node = t.get(key);
  if (node == nullptr) return fallback;
  const auto value = node->value<std::string>();
  if (!value) Fail(where + ": " + key + " must be a text");
  if (value->size() > width)
    Fail(where + ": " + key + " \"" + *value + "\" is longer than " + std::to_string(width) + " characters");
  return *value;
}

std::int64_t Number(const toml::table& t, const char* key, const std::string& where, std::int64_t fallback = 0) {
  const toml::node* node = t.get(key);
  if (node == nullptr) return fallback;
  const auto value = node->value<std::int64_t>();
  if (!value) Fail(where + ": " + key + " must be a number");
  return *value;
}

// A number that must fit the record field it goes into.
template <typename T>
T FieldNumber(const toml::table& t, const char* key, const std::string& where, std::int64_t fallback = 0) {
  const std::int64_t n = Number(t, key, where, fallback);
  if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
    Fail(where + ": " + key + " " + std::to_string(n) + " does not fit its field (" +
         std::to_string(std::numeric_limits<T>::min()) + " to " + std::to_string(std::numeric_limits<T>::max()) + ")");
  return static_cast<T>(n);
}

struct Carried {
  int network = 0;
  std::string tag;
  std::string links;  // blank-separated
};

void WriteAreas(const Board& board, suite::Runtime& rt, const Directories& dirs) {
  const toml::array* areas = board.desc["area"].as_array();
  if (areas == nullptr || areas->empty()) return;
  const std::map<int, int> types = ReadNetworkTypes(rt, dirs.data);

  suite::Bytes database;
  std::map<int, suite::Bytes> gatewayFiles;
  std::vector<std::string> names;  // in the order of their first [[area]]
  std::map<std::string, std::vector<Carried>> subscribers;
  int number = 0;
  for (const toml::node& node : *areas) {
    ++number;
    const toml::table* area = node.as_table();
    const std::string where = "area " + std::to_string(number);
    if (area == nullptr) Fail(where + ": [[area]] entries must be tables");
    const std::string name = suite::Upper(Text(*area, "name", where, fido::AreaRecord::kNameWidth));
    if (name.empty()) Fail(where + ": name is missing");
    const std::string tag = Text(*area, "tag", where, fido::EchoAreaRecord::kAreaTagWidth, name);
    std::string links;
    if (const toml::node* l = area->get("links")) {
      const toml::array* list = l->as_array();
      if (list == nullptr) Fail(where + ": links must be a list of addresses");
      for (const toml::node& a : *list) {
        const auto address = a.value<std::string>();
        if (!address) Fail(where + ": links must be a list of addresses");
        links += (links.empty() ? "" : " ") + *address;
      }
    }

    bool known = false;
    for (const std::string& n : names) known = known || n == name;
    if (!known) {
      names.push_back(name);
      fido::AreaRecord r;
      r.name = name;
      r.directory = Text(*area, "directory", where, fido::AreaRecord::kDirectoryWidth);
      r.listText = Text(*area, "list", where, fido::AreaRecord::kListTextWidth, tag.substr(0, 32));
      r.passThrough = (*area)["passthrough"].value_or(false) ? 1 : 0;
      r.accessFlags = FieldNumber<std::int32_t>(*area, "access", where);
      Append(database, r.Encode());
    }

    const int network = FieldNumber<std::int16_t>(*area, "network", where);
    if (network == 0) continue;
    const auto type = types.find(network);
    if (type == types.end()) Fail(where + ": network " + std::to_string(network) + " is not in networks.lst");
    if (type->second == 1 || type->second == 2) {
      fido::NativeGatewayRecord g;
      g.name = name;
      Append(gatewayFiles[network], g.Encode());
      continue;
    }
    fido::GatewayRecord g;
    g.name = name;
    g.linkText = links.empty() ? tag : tag + " " + links;
    if (g.linkText.size() > fido::GatewayRecord::kLinkTextWidth)
      Fail(where + ": tag and links take more than 80 characters");
    g.validation = FieldNumber<std::int32_t>(*area, "validation", where);
    Append(gatewayFiles[network], g.Encode());
    subscribers[name].push_back({network, tag, links});
  }

  WriteBytes(rt, dirs.main + "\\" + std::string(fido::kAreaDatabaseFile), database);
  for (const auto& [network, bytes] : gatewayFiles)
    WriteBytes(rt, dirs.data + "\\DBNETCFG." + std::to_string(network), bytes);
  for (const auto& [name, lines] : subscribers) {
    std::string text;
    for (const Carried& c : lines)
      text += std::to_string(c.network) + "=" + c.tag + (c.links.empty() ? "" : " " + c.links) + "\r\n";
    WriteBytes(rt, dirs.message + "\\" + name + ".NET", suite::ToBytes(text));
  }
}

void WriteGroups(const Board& board, suite::Runtime& rt, const Directories& dirs) {
  const toml::array* groups = board.desc["group"].as_array();
  if (groups == nullptr || groups->empty()) return;
  suite::Bytes out;
  int number = 0;
  for (const toml::node& node : *groups) {
    ++number;
    const toml::table* group = node.as_table();
    const std::string where = "group " + std::to_string(number);
    if (group == nullptr) Fail(where + ": [[group]] entries must be tables");
    fido::AreaGroupRecord r;
    const std::string type = Text(*group, "type", where, 1, "M");
    r.type = type.empty() ? 'M' : type[0];
    r.title = Text(*group, "title", where, fido::AreaGroupRecord::kTitleWidth);
    r.marker = FieldNumber<std::uint8_t>(*group, "marker", where);
    if (const toml::node* v = group->get("values")) {
      const toml::array* list = v->as_array();
      if (list == nullptr || list->size() > 4) Fail(where + ": values must be a list of up to four numbers");
      for (std::size_t i = 0; i < list->size(); ++i) {
        const auto value = (*list)[i].value<std::int64_t>();
        if (!value || *value < std::numeric_limits<std::int16_t>::min() ||
            *value > std::numeric_limits<std::int16_t>::max())
          Fail(where + ": values must be a list of up to four numbers from -32768 to 32767");
        r.values[i] = static_cast<std::int16_t>(*value);
      }
    }
    Append(out, r.Encode());
  }
  WriteBytes(rt, dirs.main + "\\" + std::string(fido::kAreaGroupFile), out);
}

}  // namespace

void WriteFido(const Board& board) {
  if (board.desc["area"].as_array() == nullptr && board.desc["group"].as_array() == nullptr) return;
  suite::Runtime rt;
  rt.host.LoadDrives(board.dir);
  const Directories dirs = ReadDirectories(board, rt);
  WriteAreas(board, rt, dirs);
  WriteGroups(board, rt, dirs);
}

}  // namespace mkboard
