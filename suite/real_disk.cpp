// The real disk: the only file of the programs that calls open, read, write,
// rename and their kin on files (the line and the console have their own
// devices, the runner its children).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "suite/disk.h"

namespace suite {

namespace {

const char* C(const HostPath& path) { return path.empty() ? "." : path.c_str(); }

Status Failed(const HostPath& path, int error) { return Status::FromErrno(path.string(), error); }

// The one write loop: all of `bytes`, at `at` (pwrite) or at the
// descriptor's offset (write) when `at` is negative. The count written
// before a failure, and the error (ENOSPC for a write that wrote nothing).
struct Written {
  std::size_t count = 0;
  int error = 0;
};

Written WriteAll(int fd, ByteView bytes, std::int64_t at) {
  Written w;
  while (w.count < bytes.size()) {
    const std::byte* from = bytes.data() + w.count;
    const std::size_t left = bytes.size() - w.count;
    const ssize_t n = at < 0 ? ::write(fd, from, left)
                             : ::pwrite(fd, from, left, static_cast<off_t>(at + static_cast<std::int64_t>(w.count)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      w.error = n == 0 ? ENOSPC : errno;
      return w;
    }
    w.count += static_cast<std::size_t>(n);
  }
  return w;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
  info.size = static_cast<std::int64_t>(st.st_size);
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

class RealFile final : public DiskFile {
 public:
  RealFile(int fd, HostPath path) : fd_(fd), path_(std::move(path)) {}
  ~RealFile() override {
    Unmap();
    ::close(fd_);
  }

  Result<std::size_t> ReadAt(std::int64_t at, ByteSpan out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(at + static_cast<std::int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed(path_, errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  Status WriteAt(std::int64_t at, ByteView bytes) override {
    const Written w = WriteAll(fd_, bytes, at < 0 ? 0 : at);
    return w.error == 0 ? Status::Ok() : Failed(path_, w.error);
  }

  Status Write(ByteView bytes, std::int64_t* start, std::int64_t* end) override {
    const Written w = WriteAll(fd_, bytes, -1);
    if (w.error == 0 && start == nullptr && end == nullptr) return Status::Ok();
    // The offset is the end of what this descriptor wrote (with O_APPEND,
    // wherever the end of the file was).
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    const std::int64_t first = at - static_cast<off_t>(w.count);
    if (start != nullptr) *start = first;
    if (end != nullptr) *end = at;
    if (w.error == 0) return Status::Ok();
    if (w.count > 0 && at >= 0) {
      TakeBack(first, at);
      (void)::lseek(fd_, static_cast<off_t>(first), SEEK_SET);
    }
    return Failed(path_, w.error);
  }

  void TakeBack(std::int64_t start, std::int64_t end) override {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size == end) {
      (void)::ftruncate(fd_, static_cast<off_t>(start));
      (void)::fsync(fd_);
    }
  }

  Result<FileInfo> Info() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Failed(path_, errno);
    return InfoOf(st);
  }

  std::int64_t Size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  }

  Status Truncate(std::int64_t length) override {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return Failed(path_, errno);
    return Status::Ok();
  }

  Status Sync() override {
    if (::fsync(fd_) != 0) return Failed(path_, errno);
    return Status::Ok();
  }

  void StartWriteBack() override { (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

  Result<ByteView> Map(std::size_t size) override {
    Unmap();
    if (size == 0) return ByteView();
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) return Failed(path_, errno);
    map_ = map;
    mapSize_ = size;
    return ByteView(static_cast<const std::byte*>(map_), mapSize_);
  }

  void Unmap() override {
    if (map_ == nullptr) return;
    ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
  }

 private:
  int fd_;
  HostPath path_;
  void* map_ = nullptr;
  std::size_t mapSize_ = 0;
};

class RealLock final : public DiskLock {
 public:
  explicit RealLock(int fd) : fd_(fd) {}
  ~RealLock() override { ::close(fd_); }

 private:
  int fd_;
};

// Work run to its end by a disk on a thread of its own (StartToTheEnd).
class ThreadedWork final : public WorkUnderWay {
 public:
  ThreadedWork(Disk& disk, std::function<WorkOutcome()> work)
      : work_(std::move(work)), thread_([this, &disk] { outcome_ = disk.RunToTheEnd(work_); }) {}
  ~ThreadedWork() override {
    if (thread_.joinable()) thread_.join();
  }
  WorkOutcome Wait() override {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  std::function<WorkOutcome()> work_;
  WorkOutcome outcome_;
  std::thread thread_;  // last: started once the rest is there
};

class PosixDisk final : public Disk {
 public:
  Result<std::unique_ptr<DiskFile>> Open(const HostPath& path, const OpenOptions& how) override {
    int flags = how.read && how.write ? O_RDWR : how.write ? O_WRONLY : O_RDONLY;
    if (how.create) flags |= O_CREAT;
    if (how.truncate) flags |= O_TRUNC;
    if (how.append) flags |= O_APPEND;
    if (!how.keepOnExec) flags |= O_CLOEXEC;
    const int fd = ::open(C(path), flags, 0644);  // NOLINT(android-cloexec-open)
    if (fd < 0) return Failed(path, errno);
    return std::unique_ptr<DiskFile>(std::make_unique<RealFile>(fd, path));
  }

  Result<FileInfo> Stat(const HostPath& path, bool followLinks, bool withBirth) override {
    if (!withBirth) {
      struct stat st {};
      if ((followLinks ? ::stat(C(path), &st) : ::lstat(C(path), &st)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileInfo{};
        return Failed(path, errno);
      }
      return InfoOf(st);
    }
    struct statx sx {};
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, C(path), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return FileInfo{};
      return Failed(path, errno);
    }
    FileInfo info;
    info.kind = S_ISREG(sx.stx_mode) ? FileKind::Regular : S_ISDIR(sx.stx_mode) ? FileKind::Directory : FileKind::Other;
    info.size = static_cast<std::int64_t>(sx.stx_size);
    info.modified = static_cast<std::int64_t>(sx.stx_mtime.tv_sec) * 1000000000LL + sx.stx_mtime.tv_nsec;
    info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    info.inode = sx.stx_ino;
    info.born = (sx.stx_mask & STATX_BTIME) != 0
                    ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000ULL + sx.stx_btime.tv_nsec
                    : 0;
    return info;
  }

  Result<std::vector<std::string>> List(const HostPath& directory) override {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(C(directory), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      names.push_back(it->path().filename().string());
    if (ec) return Status::FromErrno(directory.string(), ec.value());
    return names;
  }

  Status MakeDirectory(const HostPath& path) override {
    if (::mkdir(C(path), 0755) != 0) return Failed(path, errno);
    return Status::Ok();
  }

  Status Rename(const HostPath& from, const HostPath& to) override {
    if (::rename(C(from), C(to)) != 0) return Failed(from, errno);
    return Status::Ok();
  }

  Status RenameNoReplace(const HostPath& from, const HostPath& to) override {
    if (::renameat2(AT_FDCWD, C(from), AT_FDCWD, C(to), RENAME_NOREPLACE) == 0) return Status::Ok();
    if (errno != EINVAL && errno != ENOSYS) return Failed(errno == EEXIST ? to : from, errno);
    // Where the file system cannot rename so: link() refuses a taken name too.
    if (::link(C(from), C(to)) != 0) return Failed(errno == EEXIST ? to : from, errno);
    if (::unlink(C(from)) != 0) {
      const int error = errno;
      ::unlink(C(to));
      return Failed(from, error);
    }
    return Status::Ok();
  }

  bool Concurrent() const override { return true; }

  Status Unlink(const HostPath& path) override {
    if (::unlink(C(path)) != 0) return Failed(path, errno);
    return Status::Ok();
  }

  Status SyncDirectory(const HostPath& directory) override {
    const int fd = ::open(C(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(directory, errno);
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == 0 ? Status::Ok() : Failed(directory, error);
  }

  Status SyncFileSystem(const HostPath& directory) override {
    const int fd = ::open(C(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(directory, errno);
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == 0 ? Status::Ok() : Failed(directory, error);
  }

  Status CheckWritable(const HostPath& directory) override {
    struct stat st {};
    if (::stat(C(directory), &st) != 0 || !S_ISDIR(st.st_mode)) return Failed(directory, ENOTDIR);
    if (::access(C(directory), W_OK) != 0) return Failed(directory, errno);
    return Status::Ok();
  }

  HostPath CurrentDirectory() override {
    std::error_code ec;
    HostPath here = std::filesystem::current_path(ec);
    return ec ? HostPath(".") : here;
  }

  Status ChangeDirectory(const HostPath& path) override {
    if (::chdir(C(path)) != 0) return Failed(path, errno);
    return Status::Ok();
  }

  Result<std::unique_ptr<DiskLock>> TryLock(const HostPath& path) override {
    // No O_CLOEXEC: the children of the run hold the lock with it.
    const int fd = ::open(C(path), O_RDWR | O_CREAT, 0644);  // NOLINT(android-cloexec-open)
    if (fd < 0) return Failed(path, errno);
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<DiskLock>(std::make_unique<RealLock>(fd));
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Failed(path, error);
    }
  }

  // A thread of this process starts the work as RunToTheEnd does and waits
  // for it there: the process of its own runs on that thread's behalf (the
  // thread stands still, as the caller of RunToTheEnd does), while the
  // caller goes on. Under the sanitizers, whose allocators a fork with
  // other threads running may leave locked, the work runs at once.
  std::unique_ptr<WorkUnderWay> StartToTheEnd(std::function<WorkOutcome()> work) override {
#if defined(__SANITIZE_ADDRESS__)
    return Disk::StartToTheEnd(std::move(work));
#else
    return std::make_unique<ThreadedWork>(*this, std::move(work));
#endif
  }

  WorkOutcome RunToTheEnd(const std::function<WorkOutcome()>& work) override {
#if !defined(__SANITIZE_ADDRESS__)
    if (const std::optional<WorkOutcome> outcome = RunInSharedWorker(work)) return *outcome;
#endif
    return RunInForkedCopy(work);
  }

 private:
  // The work runs in a process of its own that shares this one's memory
  // (clone with CLONE_VM), out of the caller's session and process group,
  // while this one waits (CLONE_VFORK): a SIGKILL of the caller leaves the
  // worker to finish, and the worker keeps the memory it works on alive. No
  // page tables are copied, so it costs a small part of a fork. The worker
  // runs on a stack of its own, kept for the whole run; the caller stands
  // still meanwhile, so the worker may use the heap as the caller would.
  // Nothing when no such process can be had.
  static std::optional<WorkOutcome> RunInSharedWorker(const std::function<WorkOutcome()>& work) {
    constexpr std::size_t kStackSize = 1024 * 1024;
    static void* const stack = [] {
      void* at = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      return at == MAP_FAILED ? nullptr : at;
    }();
    if (stack == nullptr) return std::nullopt;
    // One worker at a time on the one stack (work may be started from
    // several threads: StartToTheEnd).
    static std::mutex stackInUse;
    const std::lock_guard hold(stackInUse);
    struct Job {
      const std::function<WorkOutcome()>* work;
      WorkOutcome outcome;
      bool done;
    };
    Job job{&work, {}, false};
    const auto entry = [](void* arg) -> int {
      ::setsid();
      auto* j = static_cast<Job*>(arg);
      try {
        j->outcome = (*j->work)();
      } catch (...) {
        j->outcome = {EIO, ~std::uint64_t{0}};
      }
      j->done = true;
      ::_exit(0);
    };
    const pid_t worker =
        ::clone(+entry, static_cast<char*>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &job);
    if (worker < 0) return std::nullopt;
    int status = 0;
    while (::waitpid(worker, &status, 0) < 0) {
      if (errno != EINTR) return WorkOutcome{errno, ~std::uint64_t{0}};
    }
    if (!job.done) return WorkOutcome{EIO, ~std::uint64_t{0}};
    return job.outcome;
  }

  // The work runs in a forked copy of this process, out of the caller's
  // session and process group, which reports how it ended through a pipe.
  static WorkOutcome RunInForkedCopy(const std::function<WorkOutcome()>& work) {
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
    const auto closeReport = [&] {
      for (int& fd : report)
        if (fd >= 0) ::close(fd), fd = -1;
    };
    const pid_t worker = ::fork();
    if (worker < 0) {
      // No copy to be had: the work is done here, as well as it can be.
      closeReport();
      return work();
    }
    if (worker == 0) {
      ::setsid();
      const WorkOutcome outcome = work();
      if (report[1] >= 0) {
        const std::uint64_t words[2] = {static_cast<std::uint64_t>(outcome.error), outcome.detail};
        (void)!::write(report[1], words, sizeof words);
      }
      const int error = outcome.error;
      ::_exit(error > 0 && error < 256 ? error : (error == 0 ? 0 : EIO));
    }
    if (report[1] >= 0) ::close(report[1]), report[1] = -1;
    int status = 0;
    while (::waitpid(worker, &status, 0) < 0) {
      if (errno != EINTR) {
        const int error = errno;
        closeReport();
        return {error, ~std::uint64_t{0}};
      }
    }
    WorkOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : EIO, ~std::uint64_t{0}};
    std::uint64_t words[2] = {0, 0};
    if (report[0] >= 0 && ::read(report[0], words, sizeof words) == static_cast<ssize_t>(sizeof words))
      outcome = {static_cast<int>(words[0]), words[1]};
    closeReport();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {0, outcome.detail};
    if (outcome.error == 0) outcome.error = EIO;
    return outcome;
  }
};

}  // namespace

namespace {
// Work that ended before its start returned.
class EndedWork final : public WorkUnderWay {
 public:
  explicit EndedWork(WorkOutcome outcome) : outcome_(outcome) {}
  WorkOutcome Wait() override { return outcome_; }

 private:
  WorkOutcome outcome_;
};
}  // namespace

std::unique_ptr<WorkUnderWay> Disk::StartToTheEnd(std::function<WorkOutcome()> work) {
  return std::make_unique<EndedWork>(RunToTheEnd(work));
}

Result<Bytes> Disk::ReadWhole(const HostPath& path) {
  auto file = Open(path, {.read = true});
  if (!file) return file.status();
  Bytes out;
  std::byte block[65536];
  for (std::int64_t at = 0;;) {
    const Result<std::size_t> n = (*file)->ReadAt(at, block);
    if (!n) return n.status();
    if (*n == 0) break;
    out.insert(out.end(), block, block + *n);
    at += static_cast<std::int64_t>(*n);
  }
  return out;
}

Status Disk::SyncFile(const HostPath& path) {
  auto file = Open(path, {.read = true});
  if (!file) return file.status().NotFound() ? Status::Ok() : file.status();
  return (*file)->Sync();
}

Disk& RealDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace suite
