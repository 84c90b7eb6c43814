// Appends that must reach several shared files together, or not at all.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/disk.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

// One append of a batch: the bytes go to the end of the named queue file in
// one write.
struct Append {
  std::string name;  // board file name
  ByteView bytes;
};

// Appends a batch: each file's bytes in one write, in order, each file
// synced with its directory. The writes are work that runs to its end
// whatever ends the caller meanwhile (Disk::RunToTheEnd: on the real disk a
// process of its own, detached from the caller's process group):
// Linux lets a fatal signal cut a write short (a writer throttled by the page
// cache sleeps where SIGKILL ends it), and a torn entry would spoil every
// entry after it. When
// all are on disk the writer adds `mark` to the journal whose host path is
// given (when one is): a mark in the journal means the whole batch is there.
// On a failure (a full disk) the batch is taken back: each file is cut back
// to its length before the append, as long as it still ends with what was
// written, and no mark is added. The error names the file and the cause.
Status AppendBatch(Runtime& rt, const std::vector<Append>& appends, const std::string& journalPath = {},
                   std::string_view mark = {});

// An AppendBatch started and not waited for (StartAppendBatch).
class AppendUnderWay {
 public:
  AppendUnderWay() = default;
  AppendUnderWay(std::unique_ptr<WorkUnderWay> work, std::vector<std::string> names, std::string journalPath)
      : work_(std::move(work)), names_(std::move(names)), journalPath_(std::move(journalPath)) {}
  bool Pending() const { return work_ != nullptr; }
  // Waits for the writer: how the batch ended, as AppendBatch says; Ok when
  // nothing is under way.
  [[nodiscard]] Status Wait();

 private:
  std::unique_ptr<WorkUnderWay> work_;
  std::vector<std::string> names_;
  std::string journalPath_;
};

// AppendBatch, started: the caller goes on while the writer works (on the
// real disk a thread of the caller waits for the writer's process). The
// appended bytes must stay as they are until Wait (a mapping's file
// unchanged, its memory not unmapped). The writer first adds `journalLines`
// (when there are any) to the journal, which exists, and syncs them: what
// the batch is made of is on disk before any of it is appended.
AppendUnderWay StartAppendBatch(Runtime& rt, const std::vector<Append>& appends, const std::string& journalPath,
                                std::vector<std::string> journalLines, std::string_view mark);

// One append on its own (AppendBatch of one).
Status AppendWhole(Runtime& rt, std::string_view name, ByteView bytes);

}  // namespace suite
