// How tossed messages reach the board's queue files whole.
//
// A message's header is final only after its text has been converted (text
// length, addresses), so the text is collected first (EntryText). The
// entries of a batch of packets are then kept per queue file (QueueBatch)
// and, when the batch is done, appended to each queue file in one write on a
// descriptor opened for it: the board's import never sees a torn or
// interleaved entry, and nothing goes into a queue file it has already
// removed. Then the queue files are synced and only then may the packets go.
//
// Both keep a bounded number of bytes in memory (the text kMemoryLimit, the
// batch kMemoryPerSet for all its queue files) and move to a work file in
// the temporary directory beyond that ("nodus" + channel + ".w1", ".w2" ...,
// one per buffer); a long message is appended from a read-only mapping of its
// work file, so it is held once, by the page cache.
//
// A work file that cannot be written (a full disk) does not stop the run
// from in here: the buffer keeps the first failure, takes nothing more, and
// whoever appends it learns of it (QueueBatch::Flush, AppendTo) and ends the
// pass with the packets left for the next run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/disk.h"
#include "suite/msgbase.h"
#include "suite/append_batch.h"
#include "suite/status.h"

namespace suite {
struct Runtime;
}

namespace tosser {

// Memory that several buffers take from (the queues of one batch): each
// keeps its bytes in memory while the share has room for them. What a buffer
// has held stays with it from one batch to the next, so its pages are not
// given back and faulted in again for every batch.
struct MemoryShare {
  std::size_t limit = 0;
  std::size_t held = 0;  // the most each buffer has held, added up
};

// Bytes in memory up to a limit (kMemoryLimit, or what a share has room
// for), in a work file beyond it.
class SpillBuffer {
 public:
  static constexpr std::size_t kMemoryLimit = 256 * 1024;
  // Bytes for the work file are gathered up to this many before they are written.
  static constexpr std::size_t kWriteBehind = 64 * 1024;

  SpillBuffer(suite::Runtime& rt, std::string workName, MemoryShare* share = nullptr)
      : rt_(rt), workName_(std::move(workName)), share_(share) {}
  ~SpillBuffer();
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  void Clear();
  void Add(suite::ByteView bytes);
  // Replaces bytes already added, from `at` on.
  void Overwrite(std::int64_t at, suite::ByteView bytes);
  void Add(std::string_view bytes);
  std::int64_t Size() const { return size_; }
  bool InWorkFile() const { return file_ != nullptr && inFile_; }
  // The first failure of the work file since the last Clear; the bytes are
  // then incomplete and must not be used.
  const suite::Status& status() const { return failure_; }
  // All bytes, valid until the next change; from a read-only mapping when
  // they are in the work file.
  suite::ByteView View();
  // The first bytes, at most `limit`.
  std::string Head(std::size_t limit) const;
  // Closes and deletes the work file.
  void Finish();

 private:
  // Whether `size` bytes may be kept in memory; with a share, the room is
  // taken from it.
  bool Room(std::size_t size);
  // Gives up the memory (to the share, when there is one).
  void ReleaseMemory();
  void Spill();
  // Writes the gathered bytes to the work file.
  void WritePending();
  void WriteFile(suite::ByteView bytes, std::int64_t at);
  void Unmap();
  void Fail(suite::Status failure);

  suite::Runtime& rt_;
  std::string workName_;
  MemoryShare* share_;
  std::vector<char> memory_;
  std::size_t touched_ = 0;  // with a share: the most memory_ has held
  std::string pending_;  // in the work file: bytes that follow what is written
  std::int64_t size_ = 0;
  bool inFile_ = false;
  std::unique_ptr<suite::DiskFile> file_;  // held here alone: no file number of the board's table
  bool mapped_ = false;
  suite::ByteView view_;
  suite::Status failure_;
};

// The converted text of the message being tossed.
class EntryText {
 public:
  explicit EntryText(suite::Runtime& rt);
  void Begin() { text_.Clear(); }
  void Add(std::string_view bytes) { text_.Add(bytes); }
  std::int64_t Length() const { return text_.Size(); }
  bool InWorkFile() const { return text_.InWorkFile(); }
  std::string Head(std::size_t limit) const { return text_.Head(limit); }
  suite::ByteView View() { return text_.View(); }
  const suite::Status& status() const { return text_.status(); }
  void Finish() { text_.Finish(); }

 private:
  SpillBuffer text_;
};

// One queue entry appended on its own: the text first, then header and text
// in one write (AppendWhole).
class QueueEntryBuilder {
 public:
  explicit QueueEntryBuilder(suite::Runtime& rt);

  // Starts a new entry with an empty text.
  void Begin();
  void Add(std::string_view bytes) { entry_.Add(bytes); }
  std::int64_t TextLength() const;
  bool InWorkFile() const { return entry_.InWorkFile(); }
  // Appends the header (its text position 0 and text length set here) and
  // the text to the queue file in one write.
  suite::Status AppendTo(std::string_view queueName, suite::MessageHeader header);
  // The first bytes of the text, at most `limit`.
  std::string Head(std::size_t limit) const;
  // Closes and deletes the work file.
  void Finish() { entry_.Finish(); }

 private:
  suite::Runtime& rt_;
  SpillBuffer entry_;  // room for the header, then the text
};

// The entries of the packets being tossed, per queue file, until they are
// appended and synced. Each of the two sets of buffers (the one gathering,
// the one the writer works from) keeps up to kMemoryPerSet bytes in memory
// and the rest in work files.
class QueueBatch {
 public:
  static constexpr std::size_t kMemoryPerSet = 4 * 1024 * 1024;

  explicit QueueBatch(suite::Runtime& rt) : rt_(rt) {}

  // One entry: the header record (its text length already set) and the text.
  // A text or a queue's buffer that failed makes the next Flush fail.
  void Add(const std::string& queueName, suite::ByteView header, EntryText& text);
  // Bytes made whole beforehand (an entry, lines of a text file).
  void Add(const std::string& queueName, std::string_view bytes);
  // The bytes of all entries waiting.
  std::int64_t Size() const { return size_; }
  // Appends each queue file's entries in one write and syncs the files, all
  // or none (AppendBatch, with its journal mark); the batch is empty after.
  // When a buffer failed on the way, nothing is appended and that failure is
  // the result.
  [[nodiscard]] suite::Status Flush(const std::string& journalPath = {}, std::string_view mark = {});
  // Flush, started: the entries go to the writer (StartAppendBatch) and the
  // batch takes new ones at once, in work files of its own, while the writer
  // works from the old ones. A buffer's failure is the result at once, with
  // nothing started. WaitFlush waits for the writer: how the batch ended.
  // Only one flush is under way at a time: StartFlush waits for the last.
  // `journalLines` go to the journal first (StartAppendBatch).
  [[nodiscard]] suite::Status StartFlush(const std::string& journalPath, std::vector<std::string> journalLines,
                                         std::string_view mark);
  [[nodiscard]] suite::Status WaitFlush();
  // Closes and deletes the work files (after the writer's end).
  void Finish();

 private:
  using Queues = std::map<std::string, std::unique_ptr<SpillBuffer>>;
  struct Set {
    MemoryShare share{kMemoryPerSet};
    Queues queues;  // after the share: gone before it
  };
  // The buffer of the queue file in the set being gathered.
  SpillBuffer& Gathering(const std::string& queueName);
  // The entries of each queue file, and the bytes to append for them.
  std::vector<suite::Append> Appends();
  void Clear(Queues& queues);
  Queues& Current() { return sets_[gathering_].queues; }
  Queues& Writing() { return sets_[1 - gathering_].queues; }

  suite::Runtime& rt_;
  Set sets_[2];       // the entries being gathered, and those the writer works from
  int gathering_ = 0;
  suite::AppendUnderWay underWay_;
  std::int64_t size_ = 0;
  suite::Status failure_;
};

// The batch writer lives in the host layer; the tosser's passes use it by these names.
using suite::Append;
using suite::AppendBatch;
using suite::AppendUnderWay;
using suite::AppendWhole;

}  // namespace tosser
