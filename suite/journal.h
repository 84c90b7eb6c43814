// Work that spans several files (append a batch to several queue files, then
// delete the packets it came from; pack a queue file into packets, then
// delete it) is recorded first in a small journal, so that a run that breaks
// off at any moment is finished by the next run of the network instead of
// being done a second time.
//
// A journal is a text file of lines ending in LF, each added in one write and
// synced before the work it announces starts. A last line without its LF was
// cut off while it was written and does not count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "suite/disk.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

class Journal {
 public:
  // `name` is a board file name (data directory + "\" + name).
  Journal(Runtime& rt, std::string name) : rt_(rt), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  bool Exists() const;
  // The complete lines; none when the journal does not exist.
  Result<std::vector<std::string>> Lines() const;
  // Starts the journal anew with these lines: written under a temporary name,
  // synced and renamed into place, so that it is whole or absent.
  [[nodiscard]] Status Begin(const std::vector<std::string>& lines);
  // Adds one line in one write and syncs it.
  [[nodiscard]] Status Add(std::string_view line);
  // Adds lines to a journal that exists, in one write, and syncs them. A
  // write cut off leaves a last line without its LF, which does not count.
  [[nodiscard]] Status AddLines(const std::vector<std::string>& lines);
  // Deletes the journal (the work it recorded is done); the directory is synced.
  [[nodiscard]] Status Remove();

 private:
  Runtime& rt_;
  std::string name_;
};

// Adds a line to a journal file by its host path, in one write, synced. For
// work that finishes after its caller is gone (Disk::RunToTheEnd).
Status AddJournalLine(Disk& disk, const HostPath& path, std::string_view line);
// Adds lines to a journal file that exists, in one write, synced.
Status AddJournalLines(Disk& disk, const HostPath& path, const std::vector<std::string>& lines);

// Syncs a directory, so that names created, renamed or deleted in it last;
// as well as the system can (a failure here loses no data that is written).
void SyncDirectory(Runtime& rt, std::string_view dosDirectory);

}  // namespace suite
