/*
 * Gathers message text and queue entries in buffers that begin in memory and move to a work file
 * when they outgrow their room, then hands them to the append functions as whole views. A single
 * entry goes through Begin, Add and AppendTo; a batch goes through Add and then Flush or
 * StartFlush. The batch alternates between two sets of buffers, so new entries can gather while
 * the writer still reads the old ones. A failure sticks to its buffer until Clear, and adding to
 * it meanwhile does nothing, so the status has to be checked before a view is used.
 */
#include "tosser/queue_entry.h"

#include <algorithm>
#include <cerrno>

#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace tosser {

namespace {

// A work file name of its own for every buffer of the run.
std::string WorkName(suite::Runtime& rt) {
  // The count runs on for the whole process and is shared by texts, single entries and batches, so
  // no two buffers get the same name.
  static int count = 0;
  return rt.paths.Temp() + "\\nodus" + suite::IntStr(rt.ChannelNumber) + ".w" + std::to_string(++count);
}

suite::ByteView AsBytes(std::string_view s) { return {reinterpret_cast<const std::byte*>(s.data()), s.size()}; }

}  // namespace

// ---------------------------------------------------------------- SpillBuffer

SpillBuffer::~SpillBuffer() {
  Finish();
  ReleaseMemory();
}

void SpillBuffer::Unmap() {
  if (!mapped_) return;
  file_->Unmap();
  mapped_ = false;
}

// The bytes are no use once a write failed: the work file gives its room
// back at once, so that a full disk still takes the lines that say why.
void SpillBuffer::Fail(suite::Status failure) {
  if (!failure_.ok()) return;
  failure_ = std::move(failure);
  // The mapping has to go before the truncation, or its pages would reach past the end of the
  // file.
  Unmap();
  if (file_ != nullptr) file_->Truncate(0).IgnoreError("the failure that made the bytes useless is reported");
}

// With a share, only growth beyond touched_ is charged. Say the limit is 4194304 and 4000000 are
// held, 100000 of them by this buffer: a size of 250000 makes 4150000 and fits, while 300000 makes
// 4200000 and the caller has to spill.
bool SpillBuffer::Room(std::size_t size) {
  if (share_ == nullptr) return size <= kMemoryLimit;
  if (size <= touched_) return true;
  // The whole share is reserved at once: an address range only, so growing
  // never copies, and the pages count once written. The share counts the
  // bytes each buffer has written so far, which stay with it.
  if (share_->held - touched_ + size > share_->limit) return false;
  if (memory_.capacity() < share_->limit) memory_.reserve(share_->limit);
  share_->held = share_->held - touched_ + size;
  touched_ = size;
  return true;
}

void SpillBuffer::ReleaseMemory() {
  // clear() would keep the capacity; swapping with an empty vector frees it.
  std::vector<char>().swap(memory_);
  if (share_ != nullptr) share_->held -= touched_;
  touched_ = 0;
}

// The work file stays open with its old bytes, which the next Spill truncates. With a share,
// memory_ keeps its capacity and touched_ its charge for the next batch.
void SpillBuffer::Clear() {
  Unmap();
  failure_ = suite::Status::Ok();
  memory_.clear();
  if (share_ == nullptr && memory_.capacity() > kMemoryLimit) std::vector<char>().swap(memory_);
  pending_.clear();
  size_ = 0;
  inFile_ = false;
}

void SpillBuffer::Add(std::string_view bytes) { Add(AsBytes(bytes)); }

void SpillBuffer::Add(suite::ByteView bytes) {
  if (bytes.empty() || !failure_.ok()) return;
  Unmap();
  // The buffer is either all in memory or all in the work file plus pending_; once spilled, it
  // stays so until Clear, however few bytes follow.
  if (!inFile_ && !Room(memory_.size() + bytes.size())) Spill();
  if (!failure_.ok()) return;
  if (!inFile_) {
    const auto* from = reinterpret_cast<const char*>(bytes.data());
    memory_.insert(memory_.end(), from, from + bytes.size());
    size_ += static_cast<std::int64_t>(bytes.size());
  } else if (pending_.size() + bytes.size() <= kWriteBehind) {
    pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_ += static_cast<std::int64_t>(bytes.size());
  } else {
    // pending_ goes first, at size_ less its own length, so size_ may grow only afterwards. With
    // size_ 300000 and 60000 pending, adding 10000 exceeds 65536: the pending bytes go to offset
    // 240000, the new ones to 300000, and size_ becomes 310000.
    WritePending();
    WriteFile(bytes, size_);
    size_ += static_cast<std::int64_t>(bytes.size());
  }
}

// The range must lie within the bytes already added: size_ does not change and nothing is checked
// here. Pending bytes are written first because the range may touch them.
void SpillBuffer::Overwrite(std::int64_t at, suite::ByteView bytes) {
  if (!failure_.ok()) return;
  Unmap();
  if (inFile_) {
    WritePending();
    WriteFile(bytes, at);
  } else {
    std::copy_n(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                memory_.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

void SpillBuffer::Spill() {
  if (file_ == nullptr) {
    suite::TraceLine(rt_, workName_ + ",BINARY,,0,0");
    auto file = rt_.host.disk().Open(rt_.host.Resolve(workName_), {.read = true, .write = true, .create = true});
    if (!file) return Fail(file.status());
    file_ = std::move(*file);
  }
  if (suite::Status s = file_->Truncate(0); !s) return Fail(s);
  WriteFile(AsBytes(std::string_view(memory_.data(), memory_.size())), 0);
  if (!failure_.ok()) return;
  ReleaseMemory();
  // Set only after the copy succeeded, since from here on memory_ is empty and the file is the
  // only source.
  inFile_ = true;
}

void SpillBuffer::WritePending() {
  if (pending_.empty()) return;
  WriteFile(AsBytes(pending_), size_ - static_cast<std::int64_t>(pending_.size()));
  pending_.clear();
}

void SpillBuffer::WriteFile(suite::ByteView bytes, std::int64_t at) {
  if (suite::Status s = file_->WriteAt(at, bytes); !s) Fail(s);
}

suite::ByteView SpillBuffer::View() {
  if (!failure_.ok()) return {};
  if (!inFile_) return AsBytes(std::string_view(memory_.data(), memory_.size()));
  if (size_ == 0) return {};
  WritePending();
  // Writing the pending bytes can fail too, and Fail has then emptied the file, so it must not be
  // mapped.
  if (!failure_.ok()) return {};
  if (!mapped_) {
    const suite::Result<suite::ByteView> map = file_->Map(static_cast<std::size_t>(size_));
    if (!map) {
      Fail(map.status());
      return {};
    }
    mapped_ = true;
    view_ = *map;
  }
  return view_;
}

std::string SpillBuffer::Head(std::size_t limit) const {
  if (!inFile_) return std::string(memory_.data(), std::min(limit, memory_.size()));
  // Being const, this cannot write pending_ out, so it joins both parts. With 300 bytes written,
  // 50 pending and a limit of 320, it takes 300 from the file and 20 from pending_; after a short
  // read pending_ is left off, as it would not follow on.
  const auto written = static_cast<std::size_t>(size_) - pending_.size();
  std::string text(std::min(limit, written), '\0');
  const suite::Result<std::size_t> read =
      file_->ReadAt(0, suite::ByteSpan(reinterpret_cast<std::byte*>(text.data()), text.size()));
  const std::size_t done = read ? *read : 0;
  text.resize(done);
  if (done == written && text.size() < limit) text += pending_.substr(0, limit - text.size());
  return text;
}

void SpillBuffer::Finish() {
  // Clear unmaps while file_ still exists; the file is then closed before it is deleted. A later
  // Spill would open it anew.
  Clear();
  if (file_ == nullptr) return;
  file_.reset();
  rt_.host.disk()
      .Unlink(rt_.host.Resolve(workName_))
      .IgnoreError("a work file left behind is emptied and used again by the next run of the line");
}

// ------------------------------------------------------------------ entries

EntryText::EntryText(suite::Runtime& rt) : text_(rt, WorkName(rt)) {}

QueueEntryBuilder::QueueEntryBuilder(suite::Runtime& rt) : rt_(rt), entry_(rt, WorkName(rt)) {}

void QueueEntryBuilder::Begin() {
  entry_.Clear();
  // Zeros hold the header's place, so header and text lie in one piece. Begin must come before the
  // first Add, or AppendTo would write the header over the start of the text.
  entry_.Add(std::string(suite::MessageHeader::kSize, '\0'));
}

std::int64_t QueueEntryBuilder::TextLength() const {
  // Before Begin the size is 0, which would give a negative length.
  return std::max<std::int64_t>(0, entry_.Size() - static_cast<std::int64_t>(suite::MessageHeader::kSize));
}

suite::Status QueueEntryBuilder::AppendTo(std::string_view queueName, suite::MessageHeader header) {
  if (entry_.Size() == 0) Begin();
  header.textPosition = 0;
  header.textLength = static_cast<std::int32_t>(TextLength());
  entry_.Overwrite(0, header.Encode());
  const suite::ByteView whole = entry_.View();
  // A failed buffer gives an empty view, so this check has to come before the append.
  if (!entry_.status().ok()) return entry_.status();
  return AppendWhole(rt_, queueName, whole);
}

std::string QueueEntryBuilder::Head(std::size_t limit) const {
  const std::string head = entry_.Head(limit + suite::MessageHeader::kSize);
  return head.size() > suite::MessageHeader::kSize ? head.substr(suite::MessageHeader::kSize) : std::string();
}

SpillBuffer& QueueBatch::Gathering(const std::string& queueName) {
  auto& queue = Current()[queueName];
  // The share must belong to the same set as the map. Buffers stay in the map after a batch,
  // empty, and are used again.
  if (!queue) queue = std::make_unique<SpillBuffer>(rt_, WorkName(rt_), &sets_[gathering_].share);
  return *queue;
}

void QueueBatch::Add(const std::string& queueName, suite::ByteView header, EntryText& text) {
  SpillBuffer& queue = Gathering(queueName);
  const suite::ByteView bytes = text.View();
  // The queue may now hold a header without its full text; the recorded failure keeps the whole
  // batch from being appended.
  if (failure_.ok() && !text.status().ok()) failure_ = text.status();
  queue.Add(header);
  queue.Add(bytes);
  if (failure_.ok() && !queue.status().ok()) failure_ = queue.status();
  size_ += static_cast<std::int64_t>(header.size()) + text.Length();
}

void QueueBatch::Add(const std::string& queueName, std::string_view bytes) {
  SpillBuffer& queue = Gathering(queueName);
  queue.Add(bytes);
  if (failure_.ok() && !queue.status().ok()) failure_ = queue.status();
  size_ += static_cast<std::int64_t>(bytes.size());
}

std::vector<Append> QueueBatch::Appends() {
  std::vector<Append> appends;
  for (auto& [name, queue] : Current()) {
    if (queue->Size() == 0) continue;
    const suite::ByteView bytes = queue->View();
    // View itself can fail, as it writes pending bytes and maps the file, so the status is read
    // after it.
    if (failure_.ok() && !queue->status().ok()) failure_ = queue->status();
    appends.push_back({name, bytes});
  }
  return appends;
}

void QueueBatch::Clear(Queues& queues) {
  for (auto& [name, queue] : queues) queue->Clear();
  // WaitFlush clears the other set, and must not reset the size and failure of entries gathered
  // since.
  if (&queues == &Current()) {
    size_ = 0;
    failure_ = suite::Status::Ok();
  }
}

suite::Status QueueBatch::Flush(const std::string& journalPath, std::string_view mark) {
  // If the earlier batch failed, its status is returned and the current entries stay gathered.
  if (suite::Status s = WaitFlush(); !s) return s;
  const std::vector<Append> appends = Appends();
  // The result is taken before Clear, which resets failure_ and ends the views in appends.
  suite::Status result = failure_.ok() ? AppendBatch(rt_, appends, journalPath, mark) : failure_;
  Clear(Current());
  return result;
}

suite::Status QueueBatch::StartFlush(const std::string& journalPath, std::vector<std::string> journalLines,
                                     std::string_view mark) {
  if (suite::Status s = WaitFlush(); !s) return s;
  const std::vector<Append> appends = Appends();
  if (!failure_.ok()) {
    const suite::Status result = failure_;
    Clear(Current());
    return result;
  }
  underWay_ = suite::StartAppendBatch(rt_, appends, journalPath, std::move(journalLines), mark);
  // The writer's buffers stay as they are until it ends; the next entries go
  // into the other set (emptied when its own writer ended).
  gathering_ = 1 - gathering_;
  size_ = 0;
  failure_ = suite::Status::Ok();
  return suite::Status::Ok();
}

suite::Status QueueBatch::WaitFlush() {
  if (!underWay_.Pending()) return suite::Status::Ok();
  const suite::Status result = underWay_.Wait();
  // Only after Wait, because the writer reads straight from these buffers.
  Clear(Writing());
  return result;
}

void QueueBatch::Finish() {
  WaitFlush().IgnoreError("a batch's failure is told by the WaitFlush of its pass; Finish only tidies up");
  for (Set& set : sets_) {
    for (auto& [name, queue] : set.queues) queue->Finish();
    // Destroying the buffers gives their memory back to the share.
    set.queues.clear();
  }
  size_ = 0;
}

}  // namespace tosser
