#include "suite/append_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "suite/disk.h"
#include "suite/files.h"
#include "suite/journal.h"
#include "suite/runtime.h"

namespace suite {

namespace {

// Where one append of a batch went: [start, end) of the file.
struct Written {
  HostPath path;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The writer's work: 0, or the error number and the append that failed
// (appends.size() for the journal).
WorkOutcome WriteBatch(Disk& disk, const std::vector<HostPath>& paths, const std::vector<Append>& appends,
                       const HostPath& journalPath, const std::vector<std::string>& journalLines,
                       std::string_view mark) {
  if (!journalLines.empty())
    if (Status s = AddJournalLines(disk, journalPath, journalLines); !s) return {s.ErrorOrIo(), appends.size()};
  // Every file is written first and then each synced: the syncs that follow
  // the first find their data on its way to the disk already, and the file
  // system commits its journal once rather than once per file.
  std::vector<Written> done;
  std::vector<std::unique_ptr<DiskFile>> files;
  const auto undo = [&](const Status& failure, std::size_t failed) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      Result<std::unique_ptr<DiskFile>> file = disk.Open(it->path, {.write = true});
      if (file) (*file)->TakeBack(it->start, it->end);
    }
    return WorkOutcome{failure.ErrorOrIo(), failed};
  };
  std::vector<std::size_t> which;  // the append each written file holds
  for (std::size_t i = 0; i < appends.size(); ++i) {
    if (appends[i].bytes.empty()) continue;
    Result<std::unique_ptr<DiskFile>> file = disk.Open(paths[i], {.write = true, .create = true, .append = true});
    if (!file) return undo(file.status(), i);
    std::int64_t start = 0, end = 0;
    if (Status s = (*file)->Write(appends[i].bytes, &start, &end); !s) return undo(s, i);  // taken back by Write
    done.push_back({paths[i], start, end});
    files.push_back(std::move(*file));
    which.push_back(i);
  }
  for (std::size_t k = 0; k < files.size(); ++k)
    if (Status s = files[k]->Sync(); !s) return undo(s, which[k]);
  files.clear();
  std::vector<HostPath> synced;  // each directory once
  for (const Written& w : done) {
    const HostPath directory = w.path.parent_path();
    if (std::find(synced.begin(), synced.end(), directory) != synced.end()) continue;
    synced.push_back(directory);
    disk.SyncDirectory(directory)
        .IgnoreError("the entries themselves are synced; this only hastens the names of new files");
  }
  if (!journalPath.empty())
    if (Status s = AddJournalLine(disk, journalPath, mark); !s) return undo(s, appends.size());
  return {};
}

}  // namespace

namespace {

std::vector<HostPath> PathsOf(Runtime& rt, const std::vector<Append>& appends) {
  std::vector<HostPath> paths;
  for (const Append& a : appends) {
    TraceLine(rt, a.name + ",APPEND,,0,0");
    paths.push_back(rt.host.Resolve(a.name));
  }
  return paths;
}

// The writer's outcome as the caller reports it: the error names the file
// that failed; all of them when the writer could not say.
Status Reported(const WorkOutcome& outcome, const std::vector<std::string>& names, const std::string& journalPath) {
  if (outcome.error == 0) return Status::Ok();
  std::string named;
  if (outcome.detail < names.size()) {
    named = names[outcome.detail];
  } else if (outcome.detail == names.size() && !journalPath.empty()) {
    named = journalPath;
  } else {
    for (const std::string& n : names) named += (named.empty() ? "" : ", ") + n;
  }
  return Status::FromErrno(named, outcome.error);
}

std::vector<std::string> NamesOf(const std::vector<Append>& appends) {
  std::vector<std::string> names;
  for (const Append& a : appends) names.push_back(a.name);
  return names;
}

}  // namespace

Status AppendBatch(Runtime& rt, const std::vector<Append>& appends, const std::string& journalPath,
                   std::string_view mark) {
  const std::vector<HostPath> paths = PathsOf(rt, appends);
  Disk& disk = rt.host.disk();
  const WorkOutcome outcome =
      disk.RunToTheEnd([&] { return WriteBatch(disk, paths, appends, HostPath(journalPath), {}, mark); });
  return Reported(outcome, NamesOf(appends), journalPath);
}

AppendUnderWay StartAppendBatch(Runtime& rt, const std::vector<Append>& appends, const std::string& journalPath,
                                std::vector<std::string> journalLines, std::string_view mark) {
  Disk& disk = rt.host.disk();
  std::unique_ptr<WorkUnderWay> work = disk.StartToTheEnd(
      [&disk, paths = PathsOf(rt, appends), appends, journal = HostPath(journalPath), lines = std::move(journalLines),
       mark = std::string(mark)] { return WriteBatch(disk, paths, appends, journal, lines, mark); });
  return AppendUnderWay(std::move(work), NamesOf(appends), journalPath);
}

Status AppendUnderWay::Wait() {
  if (work_ == nullptr) return Status::Ok();
  const WorkOutcome outcome = work_->Wait();
  work_.reset();
  return Reported(outcome, names_, journalPath_);
}

Status AppendWhole(Runtime& rt, std::string_view name, ByteView bytes) {
  return AppendBatch(rt, {Append{std::string(name), bytes}});
}

}  // namespace suite
