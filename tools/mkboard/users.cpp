// Board maker: the user files, userfile.idx and USERFILE.DAT in the data
// directory, from the description's [[user]] tables (record n is user n):
//
//   [[user]]
//   name = "Dan Carver"      # up to 40 characters
//   alias = "Hammer"         # second name, optional
//
// The data directory is [paths] data: a relative path is taken from the board
// directory, a name with a drive letter goes through drives.cfg.

#include <cstdio>
#include <string>
#include <vector>

#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  throw suite::ProgramStop{2};
}

std::filesystem::path DataDirectory(const Board& board, suite::Runtime& rt) {
  const std::string data = board.desc["paths"]["data"].value_or(std::string("data"));
  const bool drive = data.size() >= 2 && data[1] == ':';
  if (!drive && !data.empty() && data.front() != '/' && data.front() != '\\') {
    std::string rel = data;
    for (char& c : rel)
      if (c == '\\') c = '/';
    return board.dir / rel;
  }
  rt.host.LoadDrives(board.dir);
  return rt.host.Resolve(data);
}

void WriteFileBytes(suite::Runtime& rt, const std::filesystem::path& path, const suite::Bytes& bytes) {
  suite::OpenedFile& f = suite::OpenFile(rt, path.string(), "OUTPUT", "", 1, 0);
  if (suite::Status s = f.Write(suite::ByteView(bytes)); !s) Fail(s.message());
  rt.files.Close(1);
}

}  // namespace

void WriteUsers(const Board& board) {
  const toml::array* users = board.desc["user"].as_array();
  if (users == nullptr || users->empty()) return;

  suite::Bytes index;
  suite::Bytes records;
  int number = 0;
  for (const toml::node& node : *users) {
    ++number;
    const toml::table* user = node.as_table();
    const std::string where = "user " + std::to_string(number);
    if (user == nullptr) Fail(where + ": [[user]] entries must be tables");
    const auto name = (*user)["name"].value<std::string>();
    if (!name || name->empty()) Fail(where + ": name is missing");
    const std::string alias = (*user)["alias"].value_or(std::string());
    if (name->size() > 40) Fail(where + ": name \"" + *name + "\" is longer than 40 characters");
    if (alias.size() > 40) Fail(where + ": alias \"" + alias + "\" is longer than 40 characters");

    suite::UserIndexRecord entry;
    entry.name = *name;
    entry.secondName = alias;
    const suite::Bytes e = entry.Encode();
    index.insert(index.end(), e.begin(), e.end());

    suite::UserRecord record;
    record.SetName(*name);
    const suite::Bytes r = record.Encode();
    records.insert(records.end(), r.begin(), r.end());
  }

  suite::Runtime rt;
  const std::filesystem::path dir = DataDirectory(board, rt);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) Fail(dir.string() + ": " + ec.message());
  WriteFileBytes(rt, dir / "userfile.idx", index);
  WriteFileBytes(rt, dir / "USERFILE.DAT", records);
}

}  // namespace mkboard
