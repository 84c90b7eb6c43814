// The host layer: every file name the programs build passes through here
// before the operating system sees it. Names are built the board's way, with
// "\" between directory and name and sometimes a drive letter; the board's
// file system ignores case. On Linux "\" becomes "/", a drive is looked up in
// drives.cfg of the main directory, and each path component is matched
// without regard to ASCII case.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "suite/disk.h"

namespace suite {

// One match of a directory search.
struct DirEntry {
  std::string name;        // bare name as the directory spells it
  HostPath path;           // full host path
  std::int64_t size = 0;
  std::int32_t stamp = -1; // DOS date and time of the last write
};

class Host {
 public:
  Host();
  Host(const Host& other);
  Host& operator=(const Host& other);
  ~Host();

  // The disk every name is resolved on and every file is opened on: the
  // real one unless a test gives another. What the programs make, rename
  // and delete through it keeps the memory of resolved directories true.
  Disk& disk() const;
  // The disk itself, without the memory of resolved directories: only for
  // work on plain files that makes, renames and removes no directory, which
  // may then run on a thread of its own (the memory is the caller's).
  Disk& UnwatchedDisk() const;
  void UseDisk(Disk& disk);

  // Reads drives.cfg ("C: /srv/orin" lines) from the given directory, if present.
  void LoadDrives(const HostPath& mainDir);
  void SetDrive(char letter, HostPath root);

  // The host path a board name stands for. Each existing component is matched
  // ignoring case; the first component that does not exist, and everything
  // after it, is kept as spelled. The directories of absolute names are
  // remembered once every part of them was found; the memory is dropped
  // where the program itself makes, renames or deletes a directory (through
  // disk()) and when the drives change.
  HostPath Resolve(std::string_view dosName) const;
  // Drops the remembered directories (after changes made outside disk()).
  void ForgetDirectories() const;

  // Files (not directories) matching a name or DOS wildcard pattern, in a fixed
  // order (by name), each with size and stamp.
  std::vector<DirEntry> List(std::string_view dosPattern) const;

 private:
  struct Memory;
  std::map<char, HostPath> drives_;
  std::shared_ptr<Memory> memory_;
};

// DOS wildcard match ignoring case: "*" any run, "?" one character or none at
// the end of the name or before its dot ("*.MO?" matches "X.MO"), and a
// pattern ending in ".*" or "." also matches names without a dot ("*.*"
// matches all).
bool WildcardMatch(std::string_view pattern, std::string_view name);
bool HasWildcard(std::string_view name);

// DOS-format stamp: date (bits 15-9 year-1980, 8-5 month, 4-0 day) high,
// time (bits 15-11 hour, 10-5 minute, 4-0 second/2) low; local time.
std::int32_t DosStamp(std::time_t t);
std::time_t FromDosStamp(std::int32_t stamp);

// Directory and name parts of a board name ("C:\IN\*.PKT" -> "C:\IN\", "*.PKT").
std::string DosDirectoryPart(std::string_view dosName);
std::string DosNamePart(std::string_view dosName);

}  // namespace suite
