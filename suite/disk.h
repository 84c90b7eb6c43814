// The one door to the operating system's files. Everything the programs do
// to files and directories goes through a Disk: the real one (RealDisk, over
// the POSIX calls) in the programs, or an in-memory one (MemoryDisk) in tests
// that can make the disk fill up, fail, or stop dead at a chosen operation.
//
// Paths here are host paths, already resolved by the host layer (Host::Resolve);
// a relative path is taken from the disk's current directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "suite/bytes.h"
#include "suite/status.h"

namespace suite {

using HostPath = std::filesystem::path;

enum class FileKind { None, Regular, Directory, Other };

// What a name stands for.
struct FileInfo {
  FileKind kind = FileKind::None;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // last write, nanoseconds since 1970 (UTC)
  // Which file it is: device and inode numbers, and its birth time in
  // nanoseconds (0 where the file system does not tell).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t born = 0;
  std::time_t ModifiedSeconds() const { return static_cast<std::time_t>(modified / 1000000000LL); }
};

// How a file is opened.
struct OpenOptions {
  bool read = false;
  bool write = false;
  bool create = false;    // made empty when absent
  bool truncate = false;  // emptied
  bool append = false;    // every Write goes to the end
  bool keepOnExec = false;  // the descriptor is inherited by child programs
};

// An open file. Reads and writes at an offset do not move the stream
// position; Write continues at the stream position (at the end for a file
// opened to append).
class DiskFile {
 public:
  virtual ~DiskFile() = default;
  // Reads up to out.size() bytes at `at`, fewer only at the end of the file.
  virtual Result<std::size_t> ReadAt(std::int64_t at, ByteSpan out) = 0;
  // Writes all the bytes at `at`.
  virtual Status WriteAt(std::int64_t at, ByteView bytes) = 0;
  // Writes all the bytes at the stream position in one go, or none of them:
  // when the disk refuses part of them, what was written is cut off again,
  // as long as the file still ends with it (nobody appended after it). On a
  // file opened to append, [*start, *end) is where the bytes went.
  virtual Status Write(ByteView bytes, std::int64_t* start = nullptr, std::int64_t* end = nullptr) = 0;
  // Cuts the file back to `start` when it still ends at `end`: an append that
  // must be taken back, unless someone appended after it.
  virtual void TakeBack(std::int64_t start, std::int64_t end) = 0;
  virtual Result<FileInfo> Info() = 0;
  virtual std::int64_t Size() = 0;  // 0 when it cannot be told
  virtual Status Truncate(std::int64_t length) = 0;
  virtual Status Sync() = 0;
  // Starts writing the file's data to the disk without waiting for it (a
  // later Sync then waits less).
  virtual void StartWriteBack() {}
  // The first `size` bytes as one read-only view, valid until Unmap, the
  // next Map or the file's end; from the page cache on the real disk.
  virtual Result<ByteView> Map(std::size_t size) = 0;
  virtual void Unmap() = 0;
};

// A lock held on a file until the object goes.
class DiskLock {
 public:
  virtual ~DiskLock() = default;
};

// How a piece of work carried out by RunToTheEnd ended: the system's error
// number (0 when it succeeded) and a number the work chooses to tell more.
struct WorkOutcome {
  int error = 0;
  std::uint64_t detail = 0;
};

// Work started by Disk::StartToTheEnd. Dropping it waits for its end.
class WorkUnderWay {
 public:
  virtual ~WorkUnderWay() = default;
  // Waits for the work's end (at once when it ended): how it ended. Once.
  virtual WorkOutcome Wait() = 0;
};

class Disk {
 public:
  virtual ~Disk() = default;

  virtual Result<std::unique_ptr<DiskFile>> Open(const HostPath& path, const OpenOptions& how) = 0;
  // The whole file.
  virtual Result<Bytes> ReadWhole(const HostPath& path);
  // What the name stands for; kind None (and an ok result) when nothing has
  // that name. A symbolic link is followed unless `followLinks` is false.
  // The birth time is asked for only `withBirth` (it costs the real disk a
  // slower call).
  virtual Result<FileInfo> Stat(const HostPath& path, bool followLinks = true, bool withBirth = false) = 0;
  // The names in a directory (not "." and ".."), in the directory's order.
  virtual Result<std::vector<std::string>> List(const HostPath& directory) = 0;
  virtual Status MakeDirectory(const HostPath& path) = 0;
  // Renames, replacing the target in one step.
  virtual Status Rename(const HostPath& from, const HostPath& to) = 0;
  // Renames without ever replacing a file: kind Exists when the name is taken.
  virtual Status RenameNoReplace(const HostPath& from, const HostPath& to) = 0;
  virtual Status Unlink(const HostPath& path) = 0;
  // Syncs the file of a name (nothing to do when it is gone).
  virtual Status SyncFile(const HostPath& path);
  // Syncs a directory, so that names made, renamed or deleted in it last.
  virtual Status SyncDirectory(const HostPath& directory) = 0;
  // Flushes the whole file system that holds a directory.
  virtual Status SyncFileSystem(const HostPath& directory) = 0;
  // Ok when files may be made and deleted in the directory; kind NotFound
  // when it is no directory.
  virtual Status CheckWritable(const HostPath& directory) = 0;
  virtual HostPath CurrentDirectory() = 0;
  virtual Status ChangeDirectory(const HostPath& path) = 0;
  // Takes an exclusive lock on the file (made when absent) without waiting:
  // kind Busy when another holder has it. The lock is inherited by child
  // programs started while it is held.
  virtual Result<std::unique_ptr<DiskLock>> TryLock(const HostPath& path) = 0;
  // Carries out work that must reach its end even when the caller is killed
  // meanwhile. The real disk runs it in a process of its own that shares the
  // caller's memory (a forked copy under the sanitizers), out of the
  // caller's process group, and waits for it: Linux lets a fatal signal
  // cut a write short, and a torn entry in a shared file would spoil every
  // entry after it. The work must use only this disk.
  virtual WorkOutcome RunToTheEnd(const std::function<WorkOutcome()>& work) = 0;
  // The same work, started and not waited for: the caller goes on while it
  // runs, and learns how it ended from Wait. The real disk runs it in a
  // forked copy of the caller, so the work sees the caller's memory as it
  // was at the start; files it reads (mappings included) must stay as they
  // are until Wait. A disk without that runs the work at once (RunToTheEnd).
  virtual std::unique_ptr<WorkUnderWay> StartToTheEnd(std::function<WorkOutcome()> work);
  // True when the disk may be used from several threads at once.
  virtual bool Concurrent() const { return false; }
};

// The real disk of the process.
Disk& RealDisk();

}  // namespace suite
