// A file written anew, whole or not at all, of any size: the bytes go to a
// temporary name beside it ("<name>.new") through a buffer, and only Commit
// syncs them and renames the file into place (then syncs the directory). A
// reader, or a run killed meanwhile, sees the old file or the new one, never
// a part; a NewFile dropped without Commit takes its temporary name away.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "suite/disk.h"
#include "suite/host.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Starts the file (a board name); the error names it.
  [[nodiscard]] Status Open(Runtime& rt, std::string_view name);
  // Adds bytes; the first failure is kept and told by Commit (and failed()).
  void Add(std::string_view bytes);
  bool failed() const { return !status_.ok(); }
  // Puts the file in place; the old file of the name is replaced.
  [[nodiscard]] Status Commit();
  // Drops what was written.
  void Abandon();
  const std::string& name() const { return name_; }

 private:
  void Flush();
  Disk* disk_ = nullptr;
  std::unique_ptr<DiskFile> file_;
  std::string name_;
  HostPath path_, temp_;
  std::string buffer_;
  Status status_;
};

}  // namespace suite
