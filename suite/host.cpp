/*
 * Turns the names the programs build into host paths and answers wildcard listings with DOS
 * stamps. Resolve swaps separators, applies the drive map, then walks the components against the
 * disk ignoring case, keeping fully found directories of absolute names in a Memory. disk() hands
 * out a watcher that forgets such directories before it passes on a change of names, so changes
 * made elsewhere need ForgetDirectories. List resolves the directory part of a pattern, then
 * filters and stamps the entries found there.
 */
#include "suite/host.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "suite/text.h"


namespace suite {

// The host's memory of resolved directories, and the disk it watches: every
// change of names made through it drops what it may make untrue.
struct Host::Memory {
  // Passes each call on to the inner disk. Directories are dropped before the result is known, so
  // a failed call costs no more than a new walk.
  class Watch final : public Disk {
   public:
    explicit Watch(Memory& memory) : m_(memory) {}
    Result<std::unique_ptr<DiskFile>> Open(const HostPath& path, const OpenOptions& how) override {
      return m_.inner->Open(path, how);
    }
    Result<Bytes> ReadWhole(const HostPath& path) override { return m_.inner->ReadWhole(path); }
    Result<FileInfo> Stat(const HostPath& path, bool followLinks, bool withBirth) override {
      return m_.inner->Stat(path, followLinks, withBirth);
    }
    Result<std::vector<std::string>> List(const HostPath& directory) override { return m_.inner->List(directory); }
    Status MakeDirectory(const HostPath& path) override {
      // A new directory may be a better match for a name than the one found before.
      m_.directories.clear();
      return m_.inner->MakeDirectory(path);
    }
    Status Rename(const HostPath& from, const HostPath& to) override {
      m_.Forget(from);
      m_.Forget(to);
      return m_.inner->Rename(from, to);
    }
    Status RenameNoReplace(const HostPath& from, const HostPath& to) override {
      m_.Forget(from);
      m_.Forget(to);
      return m_.inner->RenameNoReplace(from, to);
    }
    Status Unlink(const HostPath& path) override {
      m_.Forget(path);
      return m_.inner->Unlink(path);
    }
    Status SyncFile(const HostPath& path) override { return m_.inner->SyncFile(path); }
    Status SyncDirectory(const HostPath& directory) override { return m_.inner->SyncDirectory(directory); }
    Status SyncFileSystem(const HostPath& directory) override { return m_.inner->SyncFileSystem(directory); }
    Status CheckWritable(const HostPath& directory) override { return m_.inner->CheckWritable(directory); }
    HostPath CurrentDirectory() override { return m_.inner->CurrentDirectory(); }
    Status ChangeDirectory(const HostPath& path) override { return m_.inner->ChangeDirectory(path); }
    Result<std::unique_ptr<DiskLock>> TryLock(const HostPath& path) override { return m_.inner->TryLock(path); }
    WorkOutcome RunToTheEnd(const std::function<WorkOutcome()>& work) override { return m_.inner->RunToTheEnd(work); }
    std::unique_ptr<WorkUnderWay> StartToTheEnd(std::function<WorkOutcome()> work) override {
      return m_.inner->StartToTheEnd(std::move(work));
    }

   private:
    Memory& m_;
  };

  explicit Memory(Disk& disk) : inner(&disk), watch(*this) {}

  // Drops every directory that is `path` or lies below it.
  void Forget(const HostPath& path) {
    if (directories.empty()) return;
    // Stored directories are absolute, so a relative path cannot be compared with them by prefix;
    // all are dropped instead.
    if (path.is_relative()) {
      directories.clear();
      return;
    }
    const std::string& p = path.native();
    for (auto it = directories.begin(); it != directories.end();) {
      const std::string& d = it->second.native();
      // The character after the prefix must end a component: "/a/b" drops "/a/b" and "/a/b/c" but
      // keeps "/a/bc". A path already ending in "/" needs no further check.
      const bool below = d.size() >= p.size() && d.compare(0, p.size(), p) == 0 &&
                         (d.size() == p.size() || d[p.size()] == '/' || (!p.empty() && p.back() == '/'));
      it = below ? directories.erase(it) : std::next(it);
    }
  }

  Disk* inner;
  Watch watch;
  // The root and the directory part of an absolute name, as the program
  // spelled them (separated by a NUL), and the host directory they stand for.
  std::unordered_map<std::string, HostPath> directories;
};

Host::Host() : memory_(std::make_shared<Memory>(RealDisk())) {}
// A copy shares the inner disk but starts with an empty memory of its own. Memory itself must not
// be copied, as its Watch holds a reference to the Memory it was built in.
Host::Host(const Host& other) : drives_(other.drives_), memory_(std::make_shared<Memory>(*other.memory_->inner)) {}
Host& Host::operator=(const Host& other) {
  if (this != &other) {
    drives_ = other.drives_;
    memory_ = std::make_shared<Memory>(*other.memory_->inner);
  }
  return *this;
}
Host::~Host() = default;

Disk& Host::disk() const { return memory_->watch; }
Disk& Host::UnwatchedDisk() const { return *memory_->inner; }

void Host::UseDisk(Disk& disk) {
  // Watch reads inner at each call, so references from disk() reach the new disk. Only a pointer
  // is kept: the disk must outlive its use here.
  memory_->inner = &disk;
  ForgetDirectories();
}

void Host::ForgetDirectories() const { memory_->directories.clear(); }

void Host::LoadDrives(const HostPath& mainDir) {
  drives_.clear();
  ForgetDirectories();
  Result<Bytes> bytes = memory_->inner->ReadWhole(mainDir / "drives.cfg");
  if (!bytes) {
    // the name may be spelled in another case
    const Result<std::vector<std::string>> names = memory_->inner->List(mainDir);
    if (!names) return;
    for (const std::string& name : *names) {
      if (EqualNoCase(name, "drives.cfg")) {
        bytes = memory_->inner->ReadWhole(mainDir / name);
        break;
      }
    }
    if (!bytes) return;
  }
  const std::string text = ToText(*bytes);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    // A line "C: /srv/orin" maps 'C' to "/srv/orin". The '#' test matters for lines starting "#:",
    // as others fail the colon test. A repeated letter keeps the last root.
    if (t.size() < 2 || t[1] != ':' || t[0] == '#') continue;
    const std::string root = Trim(t.substr(2));
    if (!root.empty()) drives_[UpperChar(t[0])] = HostPath(root);
  }
}

void Host::SetDrive(char letter, HostPath root) {
  drives_[UpperChar(letter)] = std::move(root);
  ForgetDirectories();
}

namespace {
// Walks the components of `rest` from `out`, matching each existing one
// without regard to case; `matching` turns false at the first that does not
// exist, and from there on every component is kept as spelled.
void WalkComponents(Disk& disk, HostPath& out, std::string_view rest, bool& matching) {
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t slash = rest.find('/', pos);
    if (slash == std::string::npos) slash = rest.size();
    const std::string part(rest.substr(pos, slash - pos));
    pos = slash + 1;
    if (part.empty()) {
      if (slash == rest.size()) break;
      continue;
    }
    if (part == "." || part == ".." || !matching) {
      out /= part;
      continue;
    }
    const HostPath dir = out.empty() ? HostPath(".") : out;
    // The exact spelling is tried first: it spares a listing and wins over entries that differ in
    // case.
    if (const Result<FileInfo> info = disk.Stat(dir / part); info && info->kind != FileKind::None) {
      out /= part;
      continue;
    }
    // With several spellings the smallest in byte order wins, whatever order the disk lists them
    // in: "IN" is taken before "In" and "in".
    std::string found;
    if (const Result<std::vector<std::string>> names = disk.List(dir))
      for (const std::string& entry : *names)
        if (EqualNoCase(entry, part) && (found.empty() || entry < found)) found = entry;
    if (found.empty()) {
      matching = false;
      out /= part;
    } else {
      out /= found;
    }
  }
}
}  // namespace

HostPath Host::Resolve(std::string_view dosName) const {
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '\\', '/');
  HostPath base;
  std::string rest = name;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    // With C mapped to /srv/orin, "C:\IN\A.PKT" gives base "/srv/orin" and rest "IN/A.PKT". An
    // unmapped letter is dropped, so "C:\IN" then means "/IN".
    const auto it = drives_.find(UpperChar(rest[0]));
    rest = rest.substr(2);
    if (it != drives_.end()) {
      base = it->second;
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    } else if (rest.empty() || rest.front() != '/') {
      // "C:NAME" with no mapping: relative to the current directory
    }
  }
  if (base.empty()) {
    if (!rest.empty() && rest.front() == '/') {
      base = "/";
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    }
  }
  Disk& disk = *memory_->inner;
  // The last component is split off because files come and go: it is looked up on each call, while
  // its directory may come from memory.
  const std::size_t lastSlash = rest.rfind('/');
  const std::string_view directory =
      lastSlash == std::string::npos ? std::string_view() : std::string_view(rest).substr(0, lastSlash);
  const std::string_view leaf =
      lastSlash == std::string::npos ? std::string_view(rest) : std::string_view(rest).substr(lastSlash + 1);
  HostPath out = base;
  bool matching = true;
  if (!directory.empty() && base.is_absolute()) {
    // Only absolute names: a relative one depends on the current directory.
    std::string key = base.native();
    // A NUL cannot occur in a host path, so it keeps base "/a" with "b/c" apart from base "/a/b"
    // with "c".
    key += '\0';
    key += directory;
    auto& known = memory_->directories;
    if (const auto it = known.find(key); it != known.end()) {
      out = it->second;
    } else {
      WalkComponents(disk, out, directory, matching);
      // A partly missing directory is left out, so the next call looks again and can find it once
      // it has been made.
      if (matching) known.emplace(std::move(key), out);
    }
  } else {
    WalkComponents(disk, out, directory, matching);
  }
  WalkComponents(disk, out, leaf, matching);
  if (out.empty()) out = ".";
  return out;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

namespace {
// "*" matches any run of characters; "?" matches one character, or none where
// the name has reached its end or its dot ("A?.TXT" matches "A.TXT", "*.MO?"
// matches "X.MO"), as DOS matches. Case is ignored.
bool MatchFrom(std::string_view p, std::string_view n) {
  // can[j]: the pattern read so far matches the first j characters of the name.
  std::vector<char> can(n.size() + 1, 0), next(n.size() + 1, 0);
  // Before any pattern character, only the empty start of the name is matched. For "A?.TXT" on
  // "A.TXT", 'A' reaches 1, '?' reaches 1 and 2, '.' moves 1 to 2, and the rest ends at 5, the
  // name's length.
  can[0] = 1;
  for (const char pc : p) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= n.size(); ++j) {
      if (!can[j]) continue;
      if (pc == '*') {
        // j is the smallest reachable position, so marking all from there on covers whatever later
        // positions could add.
        for (std::size_t k = j; k <= n.size(); ++k) next[k] = 1;
        break;
      }
      if (pc == '?') {
        if (j < n.size()) next[j + 1] = 1;
        if (j == n.size() || n[j] == '.') next[j] = 1;
      } else if (j < n.size() && UpperChar(pc) == UpperChar(n[j])) {
        next[j + 1] = 1;
      }
    }
    can.swap(next);
  }
  return can[n.size()] != 0;
}
}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchFrom(pattern, name)) return true;
  if (name.find('.') != std::string_view::npos) return false;
  // A name without a dot has an empty extension: "NAME.*" and "NAME." match it.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.size() >= 2 && pattern.back() == '.' && pattern[pattern.size() - 2] != '.')
    return MatchFrom(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

std::int32_t DosStamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900 - 1980;
  // The format cannot hold years before 1980, which give 0, or after 2107, where the year is
  // pinned while month, day and time are kept.
  if (year < 0) return 0;
  if (year > 127) year = 127;
  const std::uint32_t date = (static_cast<std::uint32_t>(year) << 9) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(tm.tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                             (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(tm.tm_sec / 2);
  // 15 March 2024, 13:45:30 gives date 44*512 + 3*32 + 15 = 22639 and time 13*2048 + 45*32 + 15 =
  // 28079. From 2044 on the top bit is set, so the stamp is negative.
  return static_cast<std::int32_t>((date << 16) | time);
}

std::time_t FromDosStamp(std::int32_t stamp) {
  const auto s = static_cast<std::uint32_t>(stamp);
  std::tm tm{};
  tm.tm_year = static_cast<int>((s >> 25) & 0x7F) + 80;
  // tm counts months from 0. A stamp of 0 therefore asks for month -1 and day 0 of 1980, which
  // mktime normalises to 30 November 1979, not to time zero.
  tm.tm_mon = static_cast<int>((s >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((s >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((s >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((s >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((s & 0x1F) * 2);
  // Leaves it to mktime whether summer time applied on that date; a fixed 0 would shift summer
  // stamps by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string DosDirectoryPart(std::string_view dosName) {
  const std::size_t at = dosName.find_last_of("\\/");
  // The separator stays with the directory, so that DosNamePart can cut by length and the two
  // parts joined give the name again. Without a separator, "C:A.TXT" splits into "C:" and "A.TXT".
  if (at != std::string_view::npos) return std::string(dosName.substr(0, at + 1));
  if (dosName.size() >= 2 && dosName[1] == ':') return std::string(dosName.substr(0, 2));
  return {};
}

std::string DosNamePart(std::string_view dosName) {
  return std::string(dosName.substr(DosDirectoryPart(dosName).size()));
}

std::vector<DirEntry> Host::List(std::string_view dosPattern) const {
  std::vector<DirEntry> out;
  const std::string dir = DosDirectoryPart(dosPattern);
  const std::string pattern = DosNamePart(dosPattern);
  const HostPath hostDir = dir.empty() ? HostPath(".") : Resolve(dir);
  const Result<std::vector<std::string>> names = memory_->inner->List(hostDir);
  if (!names) return out;
  for (const std::string& name : *names) {
    if (!WildcardMatch(pattern, name)) continue;
    const HostPath path = hostDir / name;
    const Result<FileInfo> info = memory_->inner->Stat(path);
    // An entry deleted since the listing is skipped here, along with directories.
    if (!info || info->kind != FileKind::Regular) continue;
    out.push_back({name, path, info->size, DosStamp(info->ModifiedSeconds())});
  }
  // Byte order of the spelling on disk: "B.PKT" comes before "a.pkt".
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace suite
