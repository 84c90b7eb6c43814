// A disk held in memory, for tests: the programs' passes run on it in the
// test's own process, and the test decides when the disk is full, fails, or
// stops dead as if the process had been killed there.
//
// What it cannot serve: child programs (the archivers) see only the real
// disk, so the runner (suite/runner), its capture files and the members an
// archiver leaves work on the real disk whatever disk the run uses; on this
// disk an unpacking finds nothing unpacked and a bundling archives nothing
// (the packets stay for the next run). It keeps no page cache, so a crash
// loses nothing written before it (a killed process, not a lost machine);
// its locks keep out only takers in this process; and it knows regular files
// and directories only (no links, no modes but a directory made read-only).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "suite/disk.h"

namespace suite {

class MemoryDisk final : public Disk {
 public:
  MemoryDisk();
  ~MemoryDisk() override;

  // ---- faults
  // The disk holds at most this many bytes of file data; a write beyond
  // that writes what fits and then fails with ENOSPC. Negative: no limit.
  void SetCapacity(std::int64_t bytes) { capacity_ = bytes; }
  std::int64_t BytesUsed() const;
  // The write that is the `n`th from now (1 the next one) fails with the
  // error (EIO, ENOSPC), writing nothing; with a file given, the `n`th write
  // to that file.
  void FailWrite(int n, int error, const HostPath& file = {});
  // The `n`th write from now writes only part of its bytes (as a write to a
  // pipe or a signal can); the next goes on.
  void ShortWrite(int n);
  // Names may not be made, renamed or removed in the directory (EACCES);
  // its existing files may still be written.
  void SetReadOnly(const HostPath& directory, bool readOnly = true);
  // The process "dies" at the `n`th operation from now that changes the disk
  // (1 the next one): that change and every one after it do not reach the
  // disk (they fail with EIO) until Revive, so that what is left is what a
  // run killed there leaves. Work of RunToTheEnd under way at that moment
  // still reaches its end, as the real disk's detached writer does.
  void CrashAt(std::int64_t n);
  void Revive();
  bool crashed() const { return crashed_; }
  // Operations that changed the disk so far.
  std::int64_t Changes() const { return changes_; }
  // Clears every fault.
  void ClearFaults();

  // ---- contents
  // Copies a directory tree of the real disk into this one, at `here`.
  Status Load(const HostPath& real, const HostPath& here);
  // Makes a directory of the real disk hold what `here` holds: files
  // written anew, files absent here removed there.
  Status Save(const HostPath& here, const HostPath& real);
  // Makes a directory and its parents.
  Status MakeDirectories(const HostPath& path);

  // ---- Disk
  Result<std::unique_ptr<DiskFile>> Open(const HostPath& path, const OpenOptions& how) override;
  Result<FileInfo> Stat(const HostPath& path, bool followLinks = true, bool withBirth = false) override;
  Result<std::vector<std::string>> List(const HostPath& directory) override;
  Status MakeDirectory(const HostPath& path) override;
  Status Rename(const HostPath& from, const HostPath& to) override;
  Status RenameNoReplace(const HostPath& from, const HostPath& to) override;
  Status Unlink(const HostPath& path) override;
  Status SyncDirectory(const HostPath& directory) override;
  Status SyncFileSystem(const HostPath& directory) override;
  Status CheckWritable(const HostPath& directory) override;
  HostPath CurrentDirectory() override { return cwd_; }
  Status ChangeDirectory(const HostPath& path) override;
  Result<std::unique_ptr<DiskLock>> TryLock(const HostPath& path) override;
  WorkOutcome RunToTheEnd(const std::function<WorkOutcome()>& work) override;

  struct Node;

 private:
  friend class MemoryFile;
  friend class MemoryLock;
  std::string Key(const HostPath& path) const;
  static std::string Parent(const std::string& key);
  // Counts a change; refused from the crash point on.
  Status Change(const std::string& what);
  Status CheckNameChange(const std::string& key);
  // One write as the system call does it: some bytes or an error.
  int RawWrite(Node& node, const std::string& key, std::int64_t at, ByteView bytes, std::size_t& written);
  std::int64_t Now();

  std::map<std::string, std::shared_ptr<Node>> nodes_;  // by absolute path
  std::string cwd_ = "/";
  std::set<std::string> readOnly_;
  std::set<std::string> locked_;
  std::int64_t capacity_ = -1;
  struct WriteFault {
    std::string key;  // the file's; empty for any
    int left = 0;     // writes until the failing one
    int error = 0;
  };
  std::vector<WriteFault> writeFaults_;
  std::set<int> shortWrites_;
  int writes_ = 0;
  std::int64_t crashAt_ = -1;
  std::int64_t changes_ = 0;
  bool crashed_ = false;
  int unkillable_ = 0;
  bool crashPending_ = false;
  std::uint64_t nextInode_ = 1;
  std::int64_t lastStamp_ = 0;
};

}  // namespace suite
