#include "fido/own_packets.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

namespace {

// Which file a name stands for: device and inode numbers, and the time the
// file was born (nanoseconds; 0 where the file system does not tell), so that
// a file that took the inode of a deleted packet of ours is not taken for it.
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned long long born = 0;

  bool Same(const FileId& other) const {
    return device == other.device && inode == other.inode && (born == 0 || other.born == 0 || born == other.born);
  }
};

struct Entry {
  std::string name;
  FileId id;
};

std::string BareName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::vector<Entry> ReadEntries(suite::Runtime& rt) {
  std::vector<Entry> entries;
  const suite::Result<std::string> text = suite::ReadWholeText(rt, OwnPacketsFile(rt));
  if (!text) return entries;
  std::size_t pos = 0;
  const std::string& all = *text;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string_view raw = std::string_view(all).substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = suite::Trim(raw);
    pos = end + 1;
    // name, device, inode and (where known) birth time, separated by blanks;
    // a line cut short by a crash is no entry
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) continue;
    Entry e;
    e.name = line.substr(0, blank);
    const char* at = line.c_str() + blank + 1;
    char* stop = nullptr;
    e.id.device = std::strtoull(at, &stop, 10);
    if (stop == at || *stop != ' ') continue;
    at = stop + 1;
    e.id.inode = std::strtoull(at, &stop, 10);
    if (stop == at || (*stop != '\0' && *stop != ' ')) continue;
    if (*stop == ' ') {
      at = stop + 1;
      e.id.born = std::strtoull(at, &stop, 10);
      if (stop == at || *stop != '\0') continue;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string EntryLine(const std::string& name, const FileId& id) {
  return name + " " + std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.born) +
         "\r\n";
}

// The plain file the board path names (a link is not followed).
bool IdOf(suite::Runtime& rt, std::string_view path, FileId& id) {
  const suite::FileInfo info = suite::InfoOf(rt, path);
  if (info.kind != suite::FileKind::Regular) return false;
  id.device = info.device;
  id.inode = info.inode;
  id.born = info.born;
  return true;
}

}  // namespace

std::string OwnPacketsFile(suite::Runtime& rt) {
  return suite::DataFile(rt, "outpkt." + suite::IntStr(rt.NetworkNumber));
}

void RegisterOwnPacket(suite::Runtime& rt, std::string_view packetPath) {
  FileId id;
  if (!IdOf(rt, packetPath, id)) suite::FileErrorStop(rt, packetPath, ENOENT);
  const std::string file = OwnPacketsFile(rt);
  const std::string line = EntryLine(BareName(packetPath), id);
  if (const suite::Status s = suite::AppendEntry(rt, file, suite::ToBytes(line), true); !s)
    suite::FileErrorStop(rt, file, s);
}

bool IsOwnPacket(suite::Runtime& rt, const Tables& tables, std::string_view packetPath, const PacketHeader& header) {
  if (!IsOwnAddress(tables, header.Origin().Text())) return false;
  FileId id;
  if (!IdOf(rt, packetPath, id)) return false;
  const std::string name = BareName(packetPath);
  for (const Entry& e : ReadEntries(rt))
    if (suite::EqualNoCase(e.name, name) && e.id.Same(id)) return true;
  return false;
}

void TidyOwnPackets(suite::Runtime& rt, std::string_view networkDir) {
  const std::string file = OwnPacketsFile(rt);
  const std::vector<Entry> entries = ReadEntries(rt);
  std::string kept;
  std::size_t dropped = 0;
  for (const Entry& e : entries) {
    FileId id;
    if (IdOf(rt, suite::PathNoSlash(networkDir) + "\\" + e.name, id) && e.id.Same(id))
      kept += EntryLine(e.name, e.id);
    else
      ++dropped;
  }
  if (dropped == 0) return;
  // Written whole, so that the record is never seen half written.
  if (suite::Status s = suite::ReplaceFile(rt, file, kept); !s) suite::FileErrorStop(rt, file, s);
}

}  // namespace fido
