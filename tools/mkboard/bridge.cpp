// Board maker: a modem bridge for the board's lines. The [bridge] table is
// the bridge's own configuration (see the README), written to bridge.toml in
// the board directory, with two additions: a line may name the board channel
// it serves, which gets the line's link as its port in ports.cfg, and
// relative paths (the log, the links) lie inside the board directory.
//
//   [bridge]
//   log = "bridge.log"
//   [[bridge.line]]
//   name = "line1"
//   channel = 1                  # ports.cfg: COM<the channel's port> = the link
//   link = "lines/line1"         # the default: "lines/" + name
//   [[bridge.line]]
//   name = "hub"                 # a line for another board to use
//   auto_answer = 1
//   [bridge.phonebook]
//   "1-503-555-0101" = "hub"
//
// Start the bridge with: modembridge BOARD_DIR/bridge.toml

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "suite/files.h"
#include "suite/text.h"
#include "tools/mkboard/mkboard.h"

namespace fs = std::filesystem;

namespace mkboard {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  throw suite::ProgramStop{2};
}

// The port number of a channel of the description (its "port", else its number); 0 when none.
std::int64_t ChannelPort(const Board& board, std::int64_t channel) {
  if (const toml::array* channels = board.desc["channel"].as_array()) {
    for (const auto& node : *channels) {
      const toml::table* t = node.as_table();
      if (t == nullptr || (*t)["number"].value_or(std::int64_t{0}) != channel) continue;
      return (*t)["port"].value_or(std::int64_t{channel});
    }
  }
  return 0;
}

fs::path InsideBoard(const Board& board, const std::string& path) {
  const fs::path p(path);
  if (p.is_absolute()) return p;
  if (p.lexically_normal().string().starts_with("..")) Fail("[bridge] \"" + path + "\" leaves the board directory");
  return board.dir / p;
}

}  // namespace

void WriteBridge(const Board& board) {
  const toml::table* given = board.desc["bridge"].as_table();
  if (given == nullptr) return;
  toml::table bridge = *given;
  if (const auto log = bridge["log"].value<std::string>()) bridge.insert_or_assign("log", InsideBoard(board, *log).string());

  std::map<std::string, std::string> ports;  // "COMn" -> link
  toml::array* lines = bridge["line"].as_array();
  if (lines == nullptr) Fail("[bridge] needs [[bridge.line]] entries");
  for (auto& node : *lines) {
    toml::table* line = node.as_table();
    const auto name = line ? (*line)["name"].value<std::string>() : std::nullopt;
    if (!name || name->empty()) Fail("[[bridge.line]] needs a name");
    const fs::path link = InsideBoard(board, (*line)["link"].value_or("lines/" + *name));
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    line->insert_or_assign("link", link.string());
    if (const toml::node* channel = line->get("channel")) {
      const auto number = channel->value<std::int64_t>();
      const std::int64_t port = number ? ChannelPort(board, *number) : 0;
      if (port < 1) Fail("[[bridge.line]] " + *name + ": channel must be a [[channel]] with a port");
      ports["COM" + std::to_string(port)] = link.string();
      line->erase("channel");
    }
  }

  std::ofstream out(board.dir / "bridge.toml", std::ios::trunc);
  out << "# The modem bridge for this board's lines: modembridge " << (board.dir / "bridge.toml").string() << "\n"
      << bridge << "\n";
  if (!out) Fail((board.dir / "bridge.toml").string() + ": cannot write");

  if (ports.empty()) return;
  // ports.cfg keeps its own lines; the bridge's lines are added for the other ports.
  std::vector<std::string> kept;
  {
    std::ifstream in(board.dir / "ports.cfg", std::ios::binary);
    std::string l;
    while (std::getline(in, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.empty()) continue;
      const std::string com = suite::Upper(l.substr(0, l.find(' ')));
      ports.erase(com);
      kept.push_back(l);
    }
  }
  for (const auto& [com, link] : ports) kept.push_back(com + " " + link);
  std::ofstream cfg(board.dir / "ports.cfg", std::ios::binary | std::ios::trunc);
  for (const auto& l : kept) cfg << l << "\r\n";
  if (!cfg) Fail((board.dir / "ports.cfg").string() + ": cannot write");
}

}  // namespace mkboard
