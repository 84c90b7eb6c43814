/*
 * Implements a file system in memory, with write errors and crashes that can be planned ahead.
 * nodes_ maps each normalised absolute path to a shared node, so an open file keeps its bytes
 * after its name is renamed or deleted. Operations that alter the disk pass through Change, which
 * counts them and refuses them from the chosen crash point until Revive. Byte writes meet in
 * RawWrite, where planned errors, short writes and the capacity act. Load and Save copy trees from
 * and to the real disk; Load puts its files into the map without counting them.
 */
#include "suite/memory_disk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>

namespace suite {

// A directory is a node too, but does not list its contents: they are found by their key prefix in
// nodes_. Inode numbers are not reused, so a file deleted and made again under its old name can be
// told from the first.
struct MemoryDisk::Node {
  FileKind kind = FileKind::Regular;
  Bytes data;
  std::int64_t modified = 0;
  std::uint64_t inode = 0;
  // The first modification stamp of a file, which later writes leave alone; directories keep 0.
  std::uint64_t born = 0;
};

namespace {
constexpr std::uint64_t kDevice = 0x4d454d;  // one device for the whole disk
}  // namespace

// ----------------------------------------------------------------- files

class MemoryFile final : public DiskFile {
 public:
  MemoryFile(MemoryDisk& disk, std::shared_ptr<MemoryDisk::Node> node, std::string key, std::string name,
             const OpenOptions& how)
      : disk_(disk), node_(std::move(node)), key_(std::move(key)), name_(std::move(name)), how_(how) {}

  Result<std::size_t> ReadAt(std::int64_t at, ByteSpan out) override {
    if (!how_.read) return Status::FromErrno(name_, EBADF);
    const auto size = static_cast<std::int64_t>(node_->data.size());
    // Reading at or past the end gives 0 bytes and no error, which is what LineReader::Fill takes
    // for the end of the file.
    if (at >= size) return std::size_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, static_cast<std::int64_t>(out.size())));
    std::copy_n(node_->data.begin() + at, n, out.begin());
    return n;
  }

  Status WriteAt(std::int64_t at, ByteView bytes) override {
    if (!how_.write) return Status::FromErrno(name_, EBADF);
    std::size_t done = 0;
    // RawWrite stores at least one byte or reports an error, so the loop ends. On an error the
    // bytes of earlier rounds stay in the file.
    while (done < bytes.size()) {
      std::size_t n = 0;
      const int error = disk_.RawWrite(*node_, key_, at + static_cast<std::int64_t>(done), bytes.subspan(done), n);
      if (error != 0) return Status::FromErrno(name_, error);
      done += n;
    }
    return Status::Ok();
  }

  Status Write(ByteView bytes, std::int64_t* start, std::int64_t* end) override {
    if (!how_.write) return Status::FromErrno(name_, EBADF);
    // Appending goes to the end as it is now, not where this handle last stopped, since another
    // handle on the same node may have added to it.
    if (how_.append) pos_ = static_cast<std::int64_t>(node_->data.size());
    const std::int64_t first = pos_;
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
      if (how_.append) pos_ = static_cast<std::int64_t>(node_->data.size());
      std::size_t n = 0;
      error = disk_.RawWrite(*node_, key_, pos_, bytes.subspan(done), n);
      if (error != 0) break;
      done += n;
      pos_ += static_cast<std::int64_t>(n);
    }
    // Set on failure too, before anything is taken back, so they give the range that the partial
    // write covered.
    if (start != nullptr) *start = pos_ - static_cast<std::int64_t>(done);
    if (end != nullptr) *end = pos_;
    if (error == 0) return Status::Ok();
    if (done > 0) {
      // Takes a partly appended text off again. After a crash this is refused as well, and the
      // torn text stays: if the first raw write stored 5 of 10 bytes and the crash falls on the
      // second, those 5 bytes remain.
      TakeBack(first, pos_);
      pos_ = first;
    }
    return Status::FromErrno(name_, error);
  }

  void TakeBack(std::int64_t start, std::int64_t end) override {
    // Only the tail can be withdrawn. If the file no longer ends at `end`, something else changed
    // its size, and shortening it could drop another writer's bytes.
    if (static_cast<std::int64_t>(node_->data.size()) != end) return;
    // Taking back is a change of its own, so it moves the crash count on by one.
    if (!disk_.Change("take back").ok()) return;
    node_->data.resize(static_cast<std::size_t>(start));
  }

  Result<FileInfo> Info() override { return InfoOf(*node_); }
  std::int64_t Size() override { return static_cast<std::int64_t>(node_->data.size()); }

  Status Truncate(std::int64_t length) override {
    if (!how_.write) return Status::FromErrno(name_, EBADF);
    if (Status s = disk_.Change("truncate"); !s) return s.WithMessage(name_ + ": " + s.message());
    node_->data.resize(static_cast<std::size_t>(length));
    node_->modified = disk_.Now();
    return Status::Ok();
  }

  // Writes land in the node at once, so nothing is held back that a sync would have to flush.
  Status Sync() override { return Status::Ok(); }

  Result<ByteView> Map(std::size_t size) override {
    if (size > node_->data.size()) return Status::FromErrno(name_, EINVAL);
    // The view looks straight into the node's data, so a write that grows the file may move the
    // bytes away from under it.
    return ByteView(node_->data.data(), size);
  }
  void Unmap() override {}

  static FileInfo InfoOf(const MemoryDisk::Node& node) {
    FileInfo info;
    info.kind = node.kind;
    info.size = static_cast<std::int64_t>(node.data.size());
    info.modified = node.modified;
    info.device = kDevice;
    info.inode = node.inode;
    info.born = node.born;
    return info;
  }

 private:
  MemoryDisk& disk_;
  std::shared_ptr<MemoryDisk::Node> node_;
  // The key at the time of opening. It serves to match planned write errors and does not follow a
  // later rename.
  std::string key_;
  std::string name_;
  OpenOptions how_;
  // Used by Write alone; ReadAt and WriteAt are given their offsets.
  std::int64_t pos_ = 0;
};

class MemoryLock final : public DiskLock {
 public:
  MemoryLock(MemoryDisk& disk, std::string key) : disk_(disk), key_(std::move(key)) {}
  // Frees the key and leaves the lock file in place. The disk must outlive the lock, as this
  // reaches into it.
  ~MemoryLock() override { disk_.locked_.erase(key_); }

 private:
  MemoryDisk& disk_;
  std::string key_;
};

// ------------------------------------------------------------------ disk

MemoryDisk::MemoryDisk() {
  // The root must exist from the start, because making a name looks up the node of its parent, and
  // Parent leads up to "/".
  auto root = std::make_shared<Node>();
  root->kind = FileKind::Directory;
  root->inode = nextInode_++;
  nodes_["/"] = root;
}

MemoryDisk::~MemoryDisk() = default;

std::int64_t MemoryDisk::Now() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Stamps rise strictly even when the clock stands still or is set back, so two changes in a row
  // never share one.
  lastStamp_ = std::max(now, lastStamp_ + 1);
  return lastStamp_;
}

std::string MemoryDisk::Key(const HostPath& path) const {
  HostPath full = path.is_absolute() ? path : HostPath(cwd_) / path;
  // Works on the text alone, so the path need not exist. With cwd_ "/bbs", "data/../x/" becomes
  // "/bbs/x/" and then loses its last slash; otherwise one directory could have two keys.
  std::string key = full.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key.empty() ? "/" : key;
}

std::string MemoryDisk::Parent(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  // "/a/b" gives "/a". "/a" has its only slash at 0 and gives "/", which is also its own parent.
  return slash == 0 || slash == std::string::npos ? "/" : key.substr(0, slash);
}

std::int64_t MemoryDisk::BytesUsed() const {
  std::int64_t n = 0;
  for (const auto& [key, node] : nodes_) n += static_cast<std::int64_t>(node->data.size());
  return n;
}

void MemoryDisk::FailWrite(int n, int error, const HostPath& file) {
  // n counts the raw writes from now on to this file, or to any file when none is named; 1 means
  // the next one.
  writeFaults_.push_back({file.empty() ? std::string() : Key(file), n, error});
}
// writes_ runs across all files, so this cuts the nth raw write from now, whichever file it goes
// to.
void MemoryDisk::ShortWrite(int n) { shortWrites_.insert(writes_ + n); }

void MemoryDisk::SetReadOnly(const HostPath& directory, bool readOnly) {
  if (readOnly) readOnly_.insert(Key(directory));
  else readOnly_.erase(Key(directory));
}

// The nth change from now is the first to be refused: with changes_ at 7, CrashAt(1) stops change
// 8.
void MemoryDisk::CrashAt(std::int64_t n) { crashAt_ = changes_ + n; }

void MemoryDisk::Revive() {
  // The nodes stay as the crash left them, as a disk does across a restart. The count is never
  // negative, so -1 plans no crash.
  crashed_ = false;
  crashPending_ = false;
  crashAt_ = -1;
}

void MemoryDisk::ClearFaults() {
  capacity_ = -1;
  writeFaults_.clear();
  shortWrites_.clear();
  readOnly_.clear();
  Revive();
}

Status MemoryDisk::Change(const std::string& what) {
  ++changes_;
  if (!crashed_ && changes_ == crashAt_) {
    // Inside RunToTheEnd the crash is only noted; this change and the following ones succeed until
    // the outermost call is over.
    if (unkillable_ > 0) {
      crashPending_ = true;
    } else {
      crashed_ = true;
    }
  }
  if (crashed_) return Status::FromErrno(what + " after the crash point", EIO);
  return Status::Ok();
}

Status MemoryDisk::CheckNameChange(const std::string& key) {
  // Read-only stops names directly in the directory from being made, renamed or deleted. The bytes
  // of files already there can still be written.
  if (readOnly_.count(Parent(key)) != 0) return Status::FromErrno(key, EACCES);
  return Status::Ok();
}

int MemoryDisk::RawWrite(Node& node, const std::string& key, std::int64_t at, ByteView bytes, std::size_t& written) {
  written = 0;
  const int number = ++writes_;
  for (auto it = writeFaults_.begin(); it != writeFaults_.end(); ++it) {
    if (!it->key.empty() && it->key != key) continue;
    // A planned error fires once, when its count reaches 0, and is then erased. The erase ends the
    // use of the iterator, hence the return. A write failed this way does not count as a change.
    if (--it->left > 0) continue;
    const int error = it->error;
    writeFaults_.erase(it);
    return error;
  }
  if (!Change("write").ok()) return EIO;
  std::size_t count = bytes.size();
  // A single byte is not halved, so a short write still makes progress and the loops that call
  // this come to an end.
  if (shortWrites_.count(number) != 0 && count > 1) count /= 2;
  const auto size = static_cast<std::int64_t>(node.data.size());
  if (capacity_ >= 0) {
    // Only growth needs room, including a gap before `at`. If this file's 100 bytes are all that
    // is stored and the capacity is 110, appending 20 gives grows 20, room 10 and fits 10; the
    // caller's next round finds no room and gets ENOSPC.
    const std::int64_t grows = std::max<std::int64_t>(0, at + static_cast<std::int64_t>(count) - size);
    const std::int64_t room = capacity_ - BytesUsed();
    if (grows > room) {
      // room is negative when the capacity was set below what is already stored. Taken as 0, it
      // still lets bytes within the present size be overwritten.
      const std::int64_t fits = std::max<std::int64_t>(0, size + std::max<std::int64_t>(room, 0) - at);
      count = static_cast<std::size_t>(std::min<std::int64_t>(fits, static_cast<std::int64_t>(count)));
      if (count == 0) return ENOSPC;
    }
  }
  if (at + static_cast<std::int64_t>(count) > size) node.data.resize(static_cast<std::size_t>(at) + count);
  std::copy_n(bytes.begin(), count, node.data.begin() + at);
  node.modified = Now();
  written = count;
  return 0;
}

Result<std::unique_ptr<DiskFile>> MemoryDisk::Open(const HostPath& path, const OpenOptions& how) {
  const std::string key = Key(path);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    const auto parent = nodes_.find(Parent(key));
    if (parent == nodes_.end()) return Status::FromErrno(path.string(), ENOENT);
    if (parent->second->kind != FileKind::Directory) return Status::FromErrno(path.string(), ENOTDIR);
    if (!how.create) return Status::FromErrno(path.string(), ENOENT);
    if (Status s = CheckNameChange(key); !s) return Status::FromErrno(path.string(), EACCES);
    if (Status s = Change("create"); !s) return Status::FromErrno(path.string(), EIO);
    auto node = std::make_shared<Node>();
    node->inode = nextInode_++;
    node->modified = Now();
    node->born = static_cast<std::uint64_t>(node->modified);
    it = nodes_.emplace(key, std::move(node)).first;
  } else if (it->second->kind == FileKind::Directory && how.write) {
    return Status::FromErrno(path.string(), EISDIR);
  } else if (how.truncate && how.write && !it->second->data.empty()) {
    // Reached only when there is data to drop, so truncating an empty file uses up no step of the
    // crash count.
    if (Status s = Change("truncate"); !s) return Status::FromErrno(path.string(), EIO);
    it->second->data.clear();
    it->second->modified = Now();
  }
  return std::unique_ptr<DiskFile>(std::make_unique<MemoryFile>(*this, it->second, key, path.string(), how));
}

Result<FileInfo> MemoryDisk::Stat(const HostPath& path, bool /*followLinks*/, bool /*withBirth*/) {
  const auto it = nodes_.find(Key(path));
  // A missing name is no error here: the caller gets a default FileInfo and must look at its kind,
  // as Journal::Exists does.
  if (it == nodes_.end()) return FileInfo{};
  return MemoryFile::InfoOf(*it->second);
}

Result<std::vector<std::string>> MemoryDisk::List(const HostPath& directory) {
  const std::string key = Key(directory);
  const auto it = nodes_.find(key);
  if (it == nodes_.end()) return Status::FromErrno(directory.string(), ENOENT);
  if (it->second->kind != FileKind::Directory) return Status::FromErrno(directory.string(), ENOTDIR);
  const std::string prefix = key == "/" ? "/" : key + "/";
  std::vector<std::string> names;
  // The keys are sorted, so everything below the directory stands in one run. For "/a" the prefix
  // "/a/" finds "/a/x" and "/a/x/y"; the second has a slash left in its rest and is passed over.
  for (auto at = nodes_.upper_bound(prefix); at != nodes_.end() && at->first.starts_with(prefix); ++at) {
    const std::string rest = at->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return names;
}

Status MemoryDisk::MakeDirectory(const HostPath& path) {
  const std::string key = Key(path);
  if (nodes_.count(key) != 0) return Status::FromErrno(path.string(), EEXIST);
  const auto parent = nodes_.find(Parent(key));
  if (parent == nodes_.end() || parent->second->kind != FileKind::Directory)
    return Status::FromErrno(path.string(), ENOENT);
  if (Status s = CheckNameChange(key); !s) return s;
  if (Status s = Change("mkdir"); !s) return s;
  auto node = std::make_shared<Node>();
  node->kind = FileKind::Directory;
  node->inode = nextInode_++;
  node->modified = Now();
  nodes_[key] = std::move(node);
  return Status::Ok();
}

Status MemoryDisk::MakeDirectories(const HostPath& path) {
  const std::string key = Key(path);
  if (key == "/" || nodes_.count(key) != 0) return Status::Ok();
  // Climbs until it meets an existing name or the root and makes the directories on the way back.
  // Each is a change of its own, so a crash may leave only the upper ones.
  if (Status s = MakeDirectories(Parent(key)); !s) return s;
  return MakeDirectory(key);
}

Status MemoryDisk::Rename(const HostPath& from, const HostPath& to) {
  const std::string a = Key(from), b = Key(to);
  const auto it = nodes_.find(a);
  if (it == nodes_.end()) return Status::FromErrno(from.string(), ENOENT);
  const auto parent = nodes_.find(Parent(b));
  if (parent == nodes_.end() || parent->second->kind != FileKind::Directory)
    return Status::FromErrno(from.string(), ENOENT);
  if (const auto target = nodes_.find(b); target != nodes_.end() && target->second->kind == FileKind::Directory)
    return Status::FromErrno(from.string(), EISDIR);
  if (Status s = CheckNameChange(a); !s) return s;
  if (Status s = CheckNameChange(b); !s) return s;
  if (a == b) return Status::Ok();
  if (Status s = Change("rename"); !s) return s;
  // Keys hold whole paths, so renaming "/q" to "/r" must also turn "/q/1" into "/r/1". The nodes
  // themselves are kept, with their inodes and open handles. The single Change above covers the
  // whole move, so a crash leaves either all the old names or all the new ones.
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
  const std::string prefix = a + "/";
  for (auto at = nodes_.begin(); at != nodes_.end();) {
    if (at->first == a || at->first.starts_with(prefix)) {
      moved.emplace_back(b + at->first.substr(a.size()), at->second);
      at = nodes_.erase(at);
    } else {
      ++at;
    }
  }
  for (auto& [key, node] : moved) nodes_[key] = std::move(node);
  return Status::Ok();
}

Status MemoryDisk::RenameNoReplace(const HostPath& from, const HostPath& to) {
  // Must be checked first, since Rename replaces a file that has the target name.
  if (nodes_.count(Key(to)) != 0) return Status::FromErrno(to.string(), EEXIST);
  return Rename(from, to);
}

Status MemoryDisk::Unlink(const HostPath& path) {
  const std::string key = Key(path);
  const auto it = nodes_.find(key);
  if (it == nodes_.end()) return Status::FromErrno(path.string(), ENOENT);
  if (it->second->kind == FileKind::Directory) return Status::FromErrno(path.string(), EISDIR);
  if (Status s = CheckNameChange(key); !s) return s;
  if (Status s = Change("unlink"); !s) return s;
  // Drops the name only; a handle still open shares the node and goes on reading and writing it.
  nodes_.erase(it);
  return Status::Ok();
}

Status MemoryDisk::SyncDirectory(const HostPath& directory) {
  const auto it = nodes_.find(Key(directory));
  if (it == nodes_.end()) return Status::FromErrno(directory.string(), ENOENT);
  return Status::Ok();
}

Status MemoryDisk::SyncFileSystem(const HostPath& directory) { return SyncDirectory(directory); }

Status MemoryDisk::CheckWritable(const HostPath& directory) {
  const std::string key = Key(directory);
  const auto it = nodes_.find(key);
  if (it == nodes_.end() || it->second->kind != FileKind::Directory)
    return Status::FromErrno(directory.string(), ENOTDIR);
  if (readOnly_.count(key) != 0) return Status::FromErrno(directory.string(), EACCES);
  return Status::Ok();
}

Status MemoryDisk::ChangeDirectory(const HostPath& path) {
  const std::string key = Key(path);
  const auto it = nodes_.find(key);
  if (it == nodes_.end()) return Status::FromErrno(path.string(), ENOENT);
  if (it->second->kind != FileKind::Directory) return Status::FromErrno(path.string(), ENOTDIR);
  // Stored as a normalised absolute key, so that Key can put it before relative paths.
  cwd_ = key;
  return Status::Ok();
}

Result<std::unique_ptr<DiskLock>> MemoryDisk::TryLock(const HostPath& path) {
  {
    // Makes the lock file if it is absent; the handle is closed again at the end of this block.
    // What holds the lock is the key in locked_, not the open file.
    auto file = Open(path, {.read = true, .write = true, .create = true});
    if (!file) return file.status();
  }
  const std::string key = Key(path);
  // insert tells whether the key was new. A second try gets EWOULDBLOCK until the MemoryLock is
  // destroyed.
  if (!locked_.insert(key).second) return Status::FromErrno(path.string(), EWOULDBLOCK);
  return std::unique_ptr<DiskLock>(std::make_unique<MemoryLock>(*this, key));
}

WorkOutcome MemoryDisk::RunToTheEnd(const std::function<WorkOutcome()>& work) {
  ++unkillable_;
  const WorkOutcome outcome = work();
  // Calls may be nested, so only the outermost lets a noted crash take effect. The work's outcome
  // is returned as it was, and the next change is the first to fail.
  if (--unkillable_ == 0 && crashPending_) {
    crashPending_ = false;
    crashed_ = true;
  }
  return outcome;
}

// ------------------------------------------------------- real-disk copies

Status MemoryDisk::Load(const HostPath& real, const HostPath& here) {
  if (Status s = MakeDirectories(here); !s) return s;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(real, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The path below `real` is hung below `here`: real/q/1 becomes here/q/1. The walk meets a
    // directory before its contents, so the parent node exists by then.
    const HostPath target = here / std::filesystem::relative(it->path(), real);
    if (it->is_directory()) {
      if (Status s = MakeDirectories(target); !s) return s;
      continue;
    }
    if (!it->is_regular_file()) continue;
    Result<Bytes> bytes = RealDisk().ReadWhole(it->path());
    if (!bytes) return bytes.status();
    auto node = std::make_shared<Node>();
    node->data = std::move(*bytes);
    node->inode = nextInode_++;
    const Result<FileInfo> info = RealDisk().Stat(it->path());
    // The real modification time is kept, so files loaded together still compare by age as they
    // did on the real disk.
    node->modified = info ? info->modified : Now();
    node->born = static_cast<std::uint64_t>(node->modified);
    nodes_[Key(target)] = std::move(node);
  }
  if (ec) return Status::FromErrno(real.string(), ec.value());
  return Status::Ok();
}

Status MemoryDisk::Save(const HostPath& here, const HostPath& real) {
  const std::string root = Key(here);
  std::set<std::string> kept;
  std::error_code ec;
  for (const auto& [key, node] : nodes_) {
    // The added slash keeps siblings out: for "/bbs", the key "/bbs2/x" does not match.
    if (key != root && !key.starts_with(root + "/")) continue;
    const std::string relative = key.substr(root.size());
    // `relative` starts with a slash, and joining an absolute path would discard `real`;
    // relative_path() takes the slash off.
    const HostPath target = real / HostPath(relative).relative_path();
    kept.insert(target.lexically_normal().string());
    if (node->kind == FileKind::Directory) {
      // Sorted keys put "/a" before "/a/x", so a directory is made before the files in it are
      // written.
      std::filesystem::create_directories(target, ec);
      continue;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(node->data.data()), static_cast<std::streamsize>(node->data.size()));
    if (!out) return Status::FromErrno(target.string(), EIO);
  }
  // What stands below `real` without a counterpart here is deleted, so `real` must hold nothing
  // else worth keeping. The paths are gathered first, because deleting during the walk would pull
  // directories out from under the iterator.
  std::vector<HostPath> gone;
  for (auto it = std::filesystem::recursive_directory_iterator(real, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (kept.count(it->path().lexically_normal().string()) == 0) gone.push_back(it->path());
  for (const HostPath& path : gone) std::filesystem::remove_all(path, ec);
  return Status::Ok();
}

}  // namespace suite
