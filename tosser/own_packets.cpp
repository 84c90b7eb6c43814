/*
 * Remembers which packet files this system registered as its own, in one text file per network
 * with a line of bare name, device and inode for each. Registering looks at the packet on disk, so
 * it must exist by then. The later test compares all three values, so that a different file under
 * the same name is not taken for it. Tidying rewrites the record without the entries whose file is
 * gone from the network directory or was replaced.
 */
#include "tosser/own_packets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fido/tables.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace tosser {

namespace {

struct Entry {
  std::string name;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

std::string BareName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::vector<Entry> ReadEntries(suite::Runtime& rt) {
  std::vector<Entry> entries;
  // A record that cannot be read counts as empty: no packet is recognized then, and tidying finds
  // nothing to drop and leaves the file alone.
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
    // For "a.pkt 2049 131" the blanks are at 5 and 10, so the device starts at 6 and the inode at
    // 11. The name itself must hold no blank.
    const std::size_t blank1 = line.find(' ');
    const std::size_t blank2 = blank1 == std::string::npos ? blank1 : line.find(' ', blank1 + 1);
    if (blank2 == std::string::npos) continue;  // a line cut short by a crash
    Entry e;
    e.name = line.substr(0, blank1);
    char* stop = nullptr;
    e.device = std::strtoull(line.c_str() + blank1 + 1, &stop, 10);
    // The digits must end exactly at the second blank; a device of "20x9" drops the line.
    if (stop != line.c_str() + blank2) continue;
    e.inode = std::strtoull(line.c_str() + blank2 + 1, &stop, 10);
    if (*stop != '\0') continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string EntryLine(const std::string& name, const struct stat& st) {
  return name + " " + std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + "\r\n";
}

// The file the board path names, not followed when it is a link.
bool StatFile(suite::Runtime& rt, std::string_view path, struct stat& st) {
  return ::lstat(rt.host.Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string OwnPacketsFile(suite::Runtime& rt) { return fido::DataFile(rt, "outpkt." + suite::IntStr(rt.NetworkNumber)); }

void RegisterOwnPacket(suite::Runtime& rt, std::string_view packetPath) {
  struct stat st {};
  // errno may be 0 when the path exists but is no regular file, hence the fallback to ENOENT.
  if (!StatFile(rt, packetPath, st)) suite::FileErrorStop(rt, packetPath, errno != 0 ? errno : ENOENT);
  const std::string file = OwnPacketsFile(rt);
  const std::string line = EntryLine(BareName(packetPath), st);
  if (const suite::Status s = suite::AppendEntry(rt, file, suite::ToBytes(line), true); !s)
    suite::FileErrorStop(rt, file, errno != 0 ? errno : EIO);
}

bool IsOwnPacket(suite::Runtime& rt, const fido::Tables& tables, std::string_view packetPath,
                 const fido::PacketHeader& header) {
  if (!fido::IsOwnAddress(tables, header.Origin().Text())) return false;
  struct stat st {};
  if (!StatFile(rt, packetPath, st)) return false;
  const std::string name = BareName(packetPath);
  for (const Entry& e : ReadEntries(rt))
    if (suite::EqualNoCase(e.name, name) && e.device == static_cast<unsigned long long>(st.st_dev) &&
        e.inode == static_cast<unsigned long long>(st.st_ino))
      return true;
  return false;
}

void TidyOwnPackets(suite::Runtime& rt, std::string_view networkDir) {
  const std::string file = OwnPacketsFile(rt);
  const std::vector<Entry> entries = ReadEntries(rt);
  std::string kept;
  std::size_t dropped = 0;
  for (const Entry& e : entries) {
    struct stat st {};
    if (StatFile(rt, suite::PathNoSlash(networkDir) + "\\" + e.name, st) &&
        static_cast<unsigned long long>(st.st_dev) == e.device && static_cast<unsigned long long>(st.st_ino) == e.inode)
      kept += EntryLine(e.name, st);
    else
      ++dropped;
  }
  if (dropped == 0) return;
  // Written whole under a temporary name and renamed into place, so that the
  // record is never seen half written.
  const suite::HostPath target = rt.host.Resolve(file);
  // Beside the target, so that the rename stays within one file system and replaces the record in
  // one step.
  const suite::HostPath temporary = target.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) suite::FileErrorStop(rt, file, errno);
  std::size_t done = 0;
  int error = 0;
  while (done < kept.size()) {
    const ssize_t n = ::write(fd, kept.data() + done, kept.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take fewer bytes than asked; the loop goes on behind them. A return of 0 sets no
    // errno and is reported as a full disk, which also keeps the loop from spinning.
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the record's name on an
  // incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    suite::FileErrorStop(rt, file, error);
  }
}

}  // namespace tosser
