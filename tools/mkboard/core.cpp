// Board maker: the board's core files, in the board directory (which becomes
// the board's main directory) unless a path says otherwise:
//
//   [board]
//   drive = "C"                  # the board directory's drive letter (drives.cfg)
//
//   [system]                     # main.cfg
//   name = "ORIN Demo Board"     # system name, up to 40 characters
//   sysop = "Sam Sysop"          # up to 40 characters
//   off_hook = 1                 # 0 leave the line alone, 1 "ATM0H1", 2 "ATM0X1D;"
//   lines = 4                    # number of board lines
//   window = ["02:00", "04:00"]  # mail window start and end
//   dial_value = 0
//   dial_text = ""
//
//   [paths]                      # syspaths.cfg; defaults shown
//   data = "data"
//   network = "netmail"
//   mailtag = "data"
//   temp = "temp"
//   message = "msgs"
//   # second, sixth, ninth: kept for the board, default empty
//   # The main directory is always the board directory (the programs run
//   # there and keep their trace files there).
//
// A relative path lies inside the board directory and is written as a path
// on the board's drive ("data" becomes "C:\data"), with the line
// "C: <board directory>" in drives.cfg; the directory is created. A path with
// a drive letter or an absolute Linux path is written as it stands. Every
// path must fit the record's 40 characters.
//
//   [drives]                     # further drives.cfg lines
//   D = "/srv/files"             # relative: inside the board directory
//
//   [[channel]]                  # channels.cfg, record = number
//   number = 1
//   init = "ATZ{"                # modem initialisation string
//   speed = 38400                # locked port speed
//   port = 1                     # serial port number (COM1)
//   state = "on"                 # "off", "on", "slow" or a number
//
//   [ports]                      # ports.cfg: COMn -> device
//   COM1 = "/dev/ttyUSB0"
//
//   [[network]]                  # networks.lst line "number,type,name"
//   number = 2
//   type = 4                     # 1 the native network, 4 Fido
//   name = "FidoNet"
//   # The NET file "NET.<number>" in the data directory, written when any of
//   # these keys is present, in this order (systemid first):
//   systemid = "1:105/42"
//   server = "1:105/1"
//   netdir = "netmail"           # relative: inside the board directory, as above
//   archive = "ZIP"
//   frontend = "Standalone"
//   netdir2 = "echomail"
//   nodelist = "NODELIST"
//   origin = "ORIN Demo Board, somewhere"
//   zones = "1-6"
//   dial = ["1:105/1 555-1234 H E"]  # "1:105/2 hub.example.org:24554 H B pass": binkp over TCP
//   route = ["1:105/1 1:*/*"]
//   alias = ["1:105/43"]
//   extra = ["odd line"]         # written as they stand after the keys
//   # or the whole file line by line, as it stands:
//   net_lines = ["nothing but this"]
//
// Lines of the board's text files end with CR LF.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "suite/config.h"
#include "suite/files.h"
#include "suite/host.h"
#include "suite/text.h"
#include "tools/mkboard/mkboard.h"

namespace fs = std::filesystem;

namespace mkboard {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  throw suite::ProgramStop{2};
}

void WriteBytes(const fs::path& path, const suite::Bytes& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail(path.string() + ": cannot write");
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  WriteBytes(path, suite::ToBytes(text));
}

std::string Text(const toml::node_view<const toml::node>& node, const std::string& fallback = {}) {
  if (!node) return fallback;
  const auto s = node.value<std::string>();
  if (!s) Fail("a text was expected at line " + std::to_string(node.node()->source().begin.line));
  return *s;
}

std::int64_t Number(const toml::node_view<const toml::node>& node, std::int64_t fallback = 0) {
  if (!node) return fallback;
  const auto n = node.value<std::int64_t>();
  if (!n) Fail("a number was expected at line " + std::to_string(node.node()->source().begin.line));
  return *n;
}

// A number that must fit the record field it goes into.
template <typename T>
T FieldNumber(const toml::node_view<const toml::node>& node, std::int64_t fallback = 0) {
  const std::int64_t n = Number(node, fallback);
  if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
    Fail("the number " + std::to_string(n) + " at line " + std::to_string(node.node()->source().begin.line) +
         " does not fit its field (" + std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max()) + ")");
  return static_cast<T>(n);
}

std::vector<std::string> TextList(const toml::node_view<const toml::node>& node) {
  std::vector<std::string> out;
  if (!node) return out;
  const toml::array* a = node.as_array();
  if (a == nullptr) Fail("a list of texts was expected at line " + std::to_string(node.node()->source().begin.line));
  for (const auto& e : *a) {
    const auto s = e.value<std::string>();
    if (!s) Fail("a list of texts was expected at line " + std::to_string(e.source().begin.line));
    out.push_back(*s);
  }
  return out;
}

bool HasDrive(const std::string& p) { return p.size() >= 2 && p[1] == ':'; }
bool IsAbsolute(const std::string& p) { return !p.empty() && (p.front() == '/' || p.front() == '\\'); }

// How the description's paths become the board's paths and host directories.
class PathMapper {
 public:
  PathMapper(const Board& board) : dir_(fs::absolute(board.dir).lexically_normal()) {
    const std::string d = Text(board.desc["board"]["drive"], "C");
    if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0]))) Fail("[board] drive must be one letter");
    drive_ = suite::UpperChar(d[0]);
    drives_[drive_] = dir_;
    host_.SetDrive(drive_, dir_);
    if (const toml::table* t = board.desc["drives"].as_table()) {
      for (const auto& [key, value] : *t) {
        const std::string letter(key.str());
        const auto target = value.value<std::string>();
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])) || !target)
          Fail("[drives]: lines are LETTER = \"directory\"");
        const fs::path root = IsAbsolute(*target) ? fs::path(*target) : (dir_ / *target);
        drives_[suite::UpperChar(letter[0])] = root;
        host_.SetDrive(letter[0], root);
      }
    }
  }

  // The board's name for a description path.
  std::string BoardName(const std::string& p) const {
    if (p.empty() || HasDrive(p) || IsAbsolute(p)) return p;
    std::string rel = p;
    for (char& c : rel)
      if (c == '/') c = '\\';
    if (fs::path(p).lexically_normal().string().starts_with("..")) Fail("\"" + p + "\" leaves the board directory");
    if (rel == "." || rel == ".\\") return std::string(1, drive_) + ":\\";
    while (rel.starts_with(".\\")) rel.erase(0, 2);
    return std::string(1, drive_) + ":\\" + rel;
  }

  // The host directory for a description path (empty when it names none);
  // existing directories are matched ignoring case, as the programs do.
  fs::path HostDir(const std::string& p) const {
    if (p.empty()) return {};
    if (!HasDrive(p) && !IsAbsolute(p)) return host_.Resolve((dir_ / p).string());
    if (HasDrive(p) && drives_.count(suite::UpperChar(p[0])) == 0)
      Fail("\"" + p + "\": drive " + p.substr(0, 2) + " has no [drives] line");
    return host_.Resolve(p);
  }

  void Create(const std::string& p) const {
    const fs::path host = HostDir(p);
    if (host.empty()) return;
    std::error_code ec;
    fs::create_directories(host, ec);
    if (ec) Fail(host.string() + ": " + ec.message());
  }

  std::vector<std::string> DrivesLines() const {
    std::vector<std::string> lines;
    for (const auto& [letter, root] : drives_) lines.push_back(std::string(1, letter) + ": " + root.string());
    return lines;
  }

 private:
  fs::path dir_;
  char drive_ = 'C';
  std::map<char, fs::path> drives_;
  suite::Host host_;
};

void WriteSystemPaths(const Board& board, const PathMapper& map) {
  struct Key {
    const char* key;
    suite::SystemPaths::Index index;
    const char* fallback;
  };
  static constexpr Key kKeys[] = {
      {nullptr, suite::SystemPaths::kMain, "."},      {"second", suite::SystemPaths::kSecond, ""},
      {"data", suite::SystemPaths::kData, "data"},    {"network", suite::SystemPaths::kNetwork, "netmail"},
      {"mailtag", suite::SystemPaths::kMailTag, "data"}, {"sixth", suite::SystemPaths::kSixth, ""},
      {"temp", suite::SystemPaths::kTemp, "temp"},    {"message", suite::SystemPaths::kMessage, "msgs"},
      {"ninth", suite::SystemPaths::kNinth, ""},
  };
  suite::SystemPaths paths;
  for (const Key& k : kKeys) {
    const std::string given = k.key == nullptr ? k.fallback : Text(board.desc["paths"][k.key], k.fallback);
    const std::string name = map.BoardName(given);
    if (name.size() > suite::SystemPaths::kFieldWidth)
      Fail("[paths] " + std::string(k.key ? k.key : "main") + " \"" + name + "\" is longer than 40 characters");
    paths.dirs[k.index] = name;
    map.Create(given);
  }
  WriteBytes(board.dir / "syspaths.cfg", paths.Encode());
}

void WriteMainConfig(const Board& board) {
  const auto sys = board.desc["system"];
  suite::MainConfig c;
  c.SetSystemName(Text(sys["name"], "ORIN"));
  c.SetSysopName(Text(sys["sysop"], "SysOp"));
  c.SetOffHookMethod(FieldNumber<std::int16_t>(sys["off_hook"], 0));
  c.SetBoardLines(FieldNumber<std::int16_t>(sys["lines"], 4));
  const std::vector<std::string> window = TextList(sys["window"]);
  if (!window.empty() && window.size() != 2) Fail("[system] window is [\"hh:mm\", \"hh:mm\"]");
  c.SetWindow(window.empty() ? "00:00" : window[0], window.empty() ? "00:00" : window[1]);
  c.SetDialValue(FieldNumber<std::int16_t>(sys["dial_value"], 0));
  c.SetDialText(Text(sys["dial_text"]));
  WriteBytes(board.dir / "main.cfg", c.Encode());
}

void WriteChannels(const Board& board) {
  const toml::array* channels = board.desc["channel"].as_array();
  if (channels == nullptr) return;
  std::map<int, suite::ChannelRecord> records;
  for (const auto& node : *channels) {
    const toml::table* t = node.as_table();
    if (t == nullptr) Fail("[[channel]] entries must be tables");
    const toml::node_view<const toml::node> ch{t};
    const std::int64_t wanted = Number(ch["number"], 0);
    if (wanted < 1 || wanted > 256) Fail("[[channel]] number must be 1 to 256");
    const auto number = static_cast<int>(wanted);
    suite::ChannelRecord r;
    r.SetInitString(Text(ch["init"], "ATZ{"));
    r.SetLockedSpeed(FieldNumber<std::int32_t>(ch["speed"], 38400));
    r.SetPortNumber(FieldNumber<std::int16_t>(ch["port"], number));
    std::int16_t state = 1;
    if (const auto s = ch["state"].value<std::string>()) {
      static const std::map<std::string, std::int16_t> kStates{{"off", 0}, {"on", 1}, {"slow", 2}};
      const auto it = kStates.find(suite::Lower(*s));
      if (it == kStates.end()) Fail("[[channel]] state is \"off\", \"on\", \"slow\" or a number");
      state = it->second;
    } else {
      state = FieldNumber<std::int16_t>(ch["state"], 1);
    }
    r.SetLineState(state);
    r.SetSecondSerialValue(FieldNumber<std::int16_t>(ch["second_serial"], 0));
    records[number] = r;
  }
  suite::Bytes file;
  const int last = records.empty() ? 0 : records.rbegin()->first;
  for (int n = 1; n <= last; ++n) {
    const suite::Bytes r = records.count(n) ? records[n].Encode() : suite::ChannelRecord{}.Encode();
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteBytes(board.dir / "channels.cfg", file);
}

void WritePorts(const Board& board) {
  const toml::table* ports = board.desc["ports"].as_table();
  if (ports == nullptr) return;
  std::vector<std::string> lines;
  for (const auto& [key, value] : *ports) {
    const auto device = value.value<std::string>();
    if (!device || !suite::Upper(key.str()).starts_with("COM")) Fail("[ports]: lines are COMn = \"/dev/...\"");
    lines.push_back(suite::Upper(key.str()) + " " + *device);
  }
  WriteLines(board.dir / "ports.cfg", lines);
}

// networks.lst and the NET files.
void WriteNetworks(const Board& board, const PathMapper& map) {
  const toml::array* networks = board.desc["network"].as_array();
  std::vector<std::string> list;
  const fs::path dataDir = map.HostDir(Text(board.desc["paths"]["data"], "data"));
  if (networks != nullptr) {
    for (const auto& node : *networks) {
      const toml::table* t = node.as_table();
      if (t == nullptr) Fail("[[network]] entries must be tables");
      const toml::node_view<const toml::node> net{t};
      const auto number = Number(net["number"], 0);
      if (number < 1 || number > 32767) Fail("[[network]] number must be 1 to 32767");
      list.push_back(std::to_string(number) + "," + std::to_string(FieldNumber<std::int16_t>(net["type"], suite::kFidoNetwork)) + "," +
                     Text(net["name"]));

      const fs::path netFile = dataDir / ("NET." + std::to_string(number));
      if (net["net_lines"]) {
        WriteLines(netFile, TextList(net["net_lines"]));
        continue;
      }
      static constexpr const char* kSimple[] = {"systemid", "server", "netdir", "archive", "frontend",
                                                "netdir2",  "nodelist", "origin", "zones"};
      static constexpr const char* kLists[] = {"dial", "route", "alias"};
      std::vector<std::string> lines;
      for (const char* key : kSimple) {
        if (!net[key]) continue;
        std::string value = Text(net[key]);
        if (std::string_view(key).starts_with("netdir")) {
          map.Create(value);
          value = map.BoardName(value);
        }
        lines.push_back(std::string(key) + "=" + value);
      }
      for (const char* key : kLists)
        for (const auto& v : TextList(net[key])) lines.push_back(std::string(key) + "=" + v);
      for (const auto& v : TextList(net["extra"])) lines.push_back(v);
      if (!lines.empty()) WriteLines(netFile, lines);
    }
  }
  WriteLines(dataDir / "networks.lst", list);
}

}  // namespace

void WriteCore(const Board& board) {
  const PathMapper map(board);
  WriteLines(board.dir / "drives.cfg", map.DrivesLines());
  WriteSystemPaths(board, map);
  WriteMainConfig(board);
  WriteChannels(board);
  WritePorts(board);
  WriteNetworks(board, map);
}

}  // namespace mkboard
