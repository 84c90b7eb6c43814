// mkboard DESCRIPTION.toml BOARD_DIR
//
// Makes a board directory from a TOML description: the core files (core.cpp),
// the user files (users.cpp) and the EchoMail gateway files (fido.cpp), then
// the description's literal files, which may replace or add to any of them
// (for boards with odd or broken input):
//
//   [[file]]
//   path = "data/networks.lst"   # inside the board directory
//   lines = ["2,4"]              # each written with CR LF
//   text = ""                    # or the bytes as they stand ("" makes an empty file)
//   append = true                # add to the file instead of replacing it
//   delete = true                # remove the file instead
//
// Exit code 0 when the board was made (or --help or --version shown); 2 with
// a message on a bad description.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "suite/files.h"
#include "suite/version.h"
#include "tools/mkboard/mkboard.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "usage: mkboard DESCRIPTION.toml BOARD_DIR\n";
constexpr const char* kHelp =
    "  Makes the board directory BOARD_DIR (created when missing) from the TOML\n"
    "  description: the board's configuration files, networks, EchoMail areas,\n"
    "  users, the modem bridge's bridge.toml, and mail waiting to be tossed or\n"
    "  packed. See mkboard(1) for the tables of the description.\n"
    "  --help       shows this text\n"
    "  --version    shows the version\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  throw suite::ProgramStop{2};
}

void WriteLiteralFiles(const mkboard::Board& board) {
  const toml::array* files = board.desc["file"].as_array();
  if (files == nullptr) return;
  for (const auto& node : *files) {
    const toml::table* t = node.as_table();
    if (t == nullptr) Fail("[[file]] entries must be tables");
    const auto rel = (*t)["path"].value<std::string>();
    if (!rel || rel->empty() || fs::path(*rel).is_absolute() ||
        fs::path(*rel).lexically_normal().string().starts_with(".."))
      Fail("[[file]] path must name a file inside the board directory");
    const fs::path path = board.dir / *rel;
    if ((*t)["delete"].value_or(false)) {
      std::error_code ec;
      fs::remove(path, ec);
      continue;
    }
    std::string bytes;
    if (const toml::array* lines = (*t)["lines"].as_array()) {
      for (const auto& l : *lines) {
        const auto s = l.value<std::string>();
        if (!s) Fail("[[file]] " + *rel + ": lines must be texts");
        bytes += *s + "\r\n";
      }
    } else if (const auto text = (*t)["text"].value<std::string>()) {
      bytes = *text;
    } else {
      Fail("[[file]] " + *rel + ": give lines, text or delete");
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const bool append = (*t)["append"].value_or(false);
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail(path.string() + ": cannot write");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::fputs(suite::VersionLine("mkboard").c_str(), stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  toml::table desc;
  try {
    desc = toml::parse_file(argv[1]);
  } catch (const toml::parse_error& e) {
    std::fprintf(stderr, "mkboard: %s: %s (line %u)\n", argv[1], std::string(e.description()).c_str(),
                 static_cast<unsigned>(e.source().begin.line));
    return 2;
  }
  std::error_code ec;
  fs::create_directories(argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "mkboard: %s: %s\n", argv[2], ec.message().c_str());
    return 2;
  }
  const mkboard::Board board{fs::absolute(argv[2]).lexically_normal(), desc};
  try {
    mkboard::WriteCore(board);
    mkboard::WriteUsers(board);
    mkboard::WriteFido(board);
    mkboard::WriteBridge(board);
    WriteLiteralFiles(board);
    mkboard::WriteMail(board);
  } catch (const suite::ProgramStop& stop) {
    return stop.exitCode;
  }
  return 0;
}
