// Mounts for tests of full disks and read-only directories: a small tmpfs,
// a read-only bind mount, a file that cannot be deleted. Root ignores permission bits, so
// these are the ways to make the system refuse a write. Each answers false
// when the system refuses (no privilege); the caller then skips. Everything
// is undone when the guard goes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orintest {

class MountGuard {
 public:
  MountGuard() = default;
  ~MountGuard() { UndoAll(); }
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;

  // A tmpfs of `size` ("200k", "20m") on `dir`, holding a copy of what the
  // directory held (the files under it stay where they were, hidden).
  bool Tmpfs(const std::filesystem::path& dir, const std::string& size) {
    namespace fs = std::filesystem;
    const fs::path aside = dir.string() + ".under";
    std::error_code ec;
    fs::create_directories(aside, ec);
    fs::copy(dir, aside, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    const std::string options = "size=" + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts_.push_back(dir);
    fs::copy(aside, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    fs::remove_all(aside, ec);
    return !ec;
  }
  // A new size for a tmpfs mounted here.
  static bool Resize(const std::filesystem::path& dir, const std::string& size) {
    const std::string options = "size=" + size;
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
  }
  // Bytes still free on the file system of `dir`.
  static std::int64_t FreeBytes(const std::filesystem::path& dir) {
    struct statvfs s {};
    if (::statvfs(dir.c_str(), &s) != 0) return -1;
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
  }
  // The directory, read-only from now on (a read-only bind mount on itself).
  bool ReadOnly(const std::filesystem::path& dir) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(dir);
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  // The file stays open for reading and writing but cannot be deleted (a
  // mount point is busy).
  bool Pinned(const std::filesystem::path& file) {
    if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(file);
    return true;
  }
  // The file can be neither changed nor deleted, even by root.
  bool Immutable(const std::filesystem::path& file) {
    if (!SetImmutable(file, true)) return false;
    immutable_.push_back(file);
    return true;
  }
  void UndoAll() {
    for (auto it = immutable_.rbegin(); it != immutable_.rend(); ++it) SetImmutable(*it, false);
    immutable_.clear();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
      if (::umount2(it->c_str(), 0) != 0) ::umount2(it->c_str(), MNT_DETACH);
    mounts_.clear();
  }

 private:
  static bool SetImmutable(const std::filesystem::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::vector<std::filesystem::path> mounts_;
  std::vector<std::filesystem::path> immutable_;
};

}  // namespace orintest
