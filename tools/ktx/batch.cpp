/*
 * Moves single files or whole batches over a session's line in either direction, and turns each
 * outcome into spoken messages, log entries and a result code. When sending, a file is read whole
 * into memory and handed to a SealinkSender. When receiving, a SealinkReceiver writes through a
 * DiskSink, whose Finish must succeed before the file counts; Discard cleans up otherwise.
 * Received bytes first land under a working name or in a private inbox, and reach the target
 * directory only once complete, so a broken transfer leaves no partial file under the real name.
 */
#include "tools/ktx/batch.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "fido/side_files.h"
#include "suite/disk.h"
#include "suite/files.h"
#include "suite/foreign_name.h"
#include "suite/host.h"
#include "suite/private_inbox.h"
#include "suite/runner.h"
#include "suite/text.h"
#include "tools/ktx/line_reader.h"
#include "tools/ktx/receive.h"
#include "tools/ktx/sealink_receiver.h"
#include "tools/ktx/sealink_sender.h"
#include "tools/ktx/send.h"

namespace ktx {

namespace {

constexpr const char* kProgramName = "ktx";
constexpr const char* kUnsafeName = "NONAME.BAD";
constexpr int kWriteTimeoutHundredths = 6000;  // a line that takes nothing for a minute

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Changes the session's line itself: the read timeout stays as it was and only the write timeout
// is replaced.
LineReader Reader(Session& s) {
  s.line.SetTimeouts(s.line.ReadTimeout(), kWriteTimeoutHundredths);
  return LineReader(s.line, SteadyMilliseconds);
}

std::int64_t PerSecond(std::int64_t bytes, std::int64_t startMs) {
  // At least 1 ms is counted, so a transfer within one clock tick cannot divide by zero. 3000
  // bytes in 2000 ms give 1500 per second.
  const std::int64_t ms = std::max<std::int64_t>(SteadyMilliseconds() - startMs, 1);
  return bytes * 1000 / ms;
}

// Writes a received file into a new file on disk.
class DiskSink final : public FileSink {
 public:
  // pathFor: where a file with this header (null: none) goes; empty: refused.
  DiskSink(suite::Runtime& rt, std::function<suite::HostPath(const FileHeader*)> pathFor)
      : rt_(rt), pathFor_(std::move(pathFor)) {}

  bool Begin(const FileHeader* header) override {
    // One sink serves a whole batch, so the previous file's handle and unwritten bytes are dropped
    // first. An empty path refuses the file without setting an error text.
    file_.reset();
    pending_.clear();
    path_ = pathFor_(header);
    if (path_.empty()) return false;
    suite::OpenOptions how;
    how.write = how.create = how.truncate = true;
    auto opened = rt_.host.disk().Open(path_, how);
    if (!opened) {
      error_ = opened.message();
      return false;
    }
    file_ = std::move(*opened);
    return true;
  }
  bool Write(suite::ByteView bytes) override {
    if (!file_) return false;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Below 65536 buffered bytes this succeeds without touching the disk, so a full disk may only
    // show up in a later Write or in Finish. 65000 pending bytes plus 1024 make 66024, and all of
    // them are written at once.
    return pending_.size() < kFlushAt || Flush();
  }
  // Closes the file, synced; false when it could not be.
  bool Finish() {
    // Writes the buffered rest before syncing. If that fails the file stays open, and Discard
    // closes it. path_ is kept after success, so Discard can still remove the finished file when a
    // later step fails.
    if (!file_ || !Flush()) return false;
    const suite::Status st = file_->Sync();
    file_.reset();
    if (!st) error_ = st.message();
    return st.ok();
  }
  void Discard() {
    file_.reset();
    pending_.clear();
    if (!path_.empty()) rt_.host.disk().Unlink(path_).IgnoreError("a part file left goes with its directory");
  }
  const suite::HostPath& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  suite::Runtime& rt_;
  std::function<suite::HostPath(const FileHeader*)> pathFor_;
  bool Flush() {
    if (pending_.empty()) return true;
    const suite::Status st = file_->Write(pending_);
    // Cleared even when the write failed: the block is not tried again, so a false result has to
    // end this file.
    pending_.clear();
    if (!st) error_ = st.message();
    return st.ok();
  }
  static constexpr std::size_t kFlushAt = 65536;
  std::unique_ptr<suite::DiskFile> file_;
  suite::Bytes pending_;
  suite::HostPath path_;
  std::string error_;
};

// The file's header: its bare name (the part after the last "\") and its time.
FileHeader HeaderFor(std::string_view logName, const suite::FileInfo& info) {
  FileHeader h;
  h.name = suite::DosNamePart(logName);
  // The name may also hold forward slashes: "UP/GAME.ZIP" becomes "GAME.ZIP".
  const std::size_t slash = h.name.find_last_of('/');
  if (slash != std::string::npos) h.name.erase(0, slash + 1);
  h.stamp = static_cast<std::uint32_t>(info.ModifiedSeconds());
  h.program = kProgramName;
  return h;
}

// Sends one file of a list; false when it did not go (and why, said).
bool SendListed(Session& s, SealinkSender& sender, const ListedFile& f, bool& lineGone) {
  const suite::Result<suite::FileInfo> info = s.rt.host.disk().Stat(f.path);
  auto data = s.rt.host.disk().ReadWhole(f.path);
  // An unreadable file leaves lineGone alone, because nothing was sent and the next file can still
  // go.
  if (!info.ok() || !data) {
    Say("Not sent (cannot be read): " + f.logName);
    return false;
  }
  const std::int64_t start = SteadyMilliseconds();
  const Sent sent = sender.Send(*data, HeaderFor(f.logName, *info));
  if (!sent.ok) {
    Say("Not sent (" + sent.reason + "): " + f.logName);
    // A failed send ends the batch: SendBatch tries no further file and no end of batch on this
    // line.
    lineGone = true;
    return false;
  }
  Say("Sent " + std::to_string(sent.bytes) + " bytes: " + f.logName);
  // A file that went but could not be logged also counts as failed, though the batch continues.
  return LogFile(s, 'S', sent.bytes, PerSecond(sent.bytes, start), f.logName, sent.errors);
}

}  // namespace

int SendOneFile(Session& s, std::string_view path) {
  const suite::HostPath host = s.rt.host.Resolve(path);
  const suite::Result<suite::FileInfo> info = s.rt.host.disk().Stat(host);
  if (!info.ok() || info->kind != suite::FileKind::Regular) {
    Say("Not sent (no such file): " + std::string(path));
    return kFilesFailed;
  }
  LineReader line = Reader(s);
  SealinkSender sender(line);
  bool lineGone = false;
  // Only one file is sent, so lineGone is not looked at, and no end of batch follows.
  return SendListed(s, sender, ListedFile{std::string(path), host, info->size}, lineGone) ? kAllDone : kFilesFailed;
}

int SendBatch(Session& s, std::string_view listName) {
  std::vector<ListedFile> files;
  std::string error;
  if (!ReadSendList(s.rt, listName, files, error)) {
    Say(error);
    return kCannotRun;
  }
  LineReader line = Reader(s);
  SealinkSender sender(line);
  bool failed = false;
  bool lineGone = false;
  for (const ListedFile& f : files) {
    // The loop runs on after the line is lost so that each remaining file is named as not sent.
    if (lineGone) {
      Say("Not sent: " + f.logName);
      failed = true;
      continue;
    }
    // A negative size marks a listed file that was not found.
    if (f.size < 0) {
      Say("Not sent (no such file): " + f.logName);
      failed = true;
      continue;
    }
    if (!SendListed(s, sender, f, lineGone)) failed = true;
  }
  if (!lineGone) {
    const Sent end = sender.EndBatch();
    // Only reported: the files have already gone, so the result stays as it was.
    if (!end.ok) Say("The end of the batch: " + end.reason);
  }
  return failed ? kFilesFailed : kAllDone;
}

int ReceiveOneFile(Session& s, std::string_view path) {
  const std::string board(path);
  const suite::HostPath target = s.rt.host.Resolve(board);
  // The part file sits beside the target, so the rename stays within one directory. The channel
  // number keeps two channels receiving the same name apart.
  const suite::HostPath part =
      target.parent_path() / (std::string(kWorkPrefix) + suite::IntStr(s.rt.ChannelNumber) + "-" +
                              target.filename().string() + ".part");
  // The sender's header has no say in where the file goes; its name only appears in the message
  // below.
  DiskSink sink(s.rt, [&](const FileHeader*) { return part; });
  LineReader line = Reader(s);
  SealinkReceiver receiver(line);
  const std::int64_t start = SteadyMilliseconds();
  const Received r = receiver.Receive(sink, false);
  // Finish runs only for a complete file. The receiver's reason is preferred in the message, and
  // the sink's error fills in when there is none.
  if (r.status != Received::Status::kFile || !sink.Finish()) {
    sink.Discard();
    Say("Not received (" + (r.reason.empty() ? sink.error() : r.reason) + "): " + board);
    return kFilesFailed;
  }
  // Comes after Finish has synced and closed the part file, so the target name never shows
  // unfinished data.
  const suite::Status moved = s.rt.host.disk().Rename(part, target);
  if (!moved) {
    sink.Discard();
    Say("Not stored: " + board + ": " + moved.message());
    return kFilesFailed;
  }
  s.rt.host.disk().SyncDirectory(target.parent_path()).IgnoreError("the file is in place; the next sync takes it");
  Say("Received " + std::to_string(r.bytes) + " bytes: " + board +
      (r.header && !r.header->name.empty() ? " (sent as " + r.header->name + ")" : ""));
  return LogFile(s, 'R', r.bytes, PerSecond(r.bytes, start), board, r.errors) ? kAllDone : kFilesFailed;
}

int ReceiveBatch(Session& s, std::string_view directory) {
  // Trailing separators go because one is added before each file name later: "C:\UP\" becomes
  // "C:\UP". A lone separator stays.
  std::string boardDir(directory);
  while (boardDir.size() > 1 && (boardDir.back() == '\\' || boardDir.back() == '/')) boardDir.pop_back();
  const suite::HostPath target = s.rt.host.Resolve(boardDir);
  const suite::Result<suite::FileInfo> info = s.rt.host.disk().Stat(target);
  if (!info.ok() || info->kind != suite::FileKind::Directory) {
    Say("Receive directory not found: " + std::string(directory));
    return kCannotRun;
  }
  suite::PrivateInbox inbox(target, std::string(kWorkPrefix) + suite::IntStr(s.rt.ChannelNumber) + "-");
  if (!inbox.made()) {
    Say("Receive directory " + std::string(directory) + ": " + suite::HostErrorText(inbox.error()));
    return kCannotRun;
  }

  // Each file in a directory of its own (two files of one name both arrive).
  struct Arrival {
    std::int64_t bytes = 0;
    std::int64_t perSecond = 0;
    int errors = 0;
  };
  // Holds only files that finished, under keys such as "2/GAME.ZIP". TakeFiles below accepts
  // nothing without an entry here.
  std::map<std::string, Arrival> whole;  // by the name below the private directory
  int count = 0;
  std::string stored;
  DiskSink sink(s.rt, [&](const FileHeader* h) -> suite::HostPath {
    if (h == nullptr) return {};  // a batch file comes with its header
    std::optional<std::string> bare = suite::BareForeignName(h->name);
    if (!bare) Say("Not a safe file name, received as " + std::string(kUnsafeName) + ": " + h->name);
    // The count rises with each header, even if that file then fails, so no directory is used
    // twice. Two files named GAME.ZIP become "1/GAME.ZIP" and "2/GAME.ZIP".
    const std::string dir = std::to_string(++count);
    if (!s.rt.host.disk().MakeDirectory(inbox.in() / dir)) return {};
    stored = dir + "/" + bare.value_or(kUnsafeName);
    return inbox.in() / stored;
  });
  LineReader line = Reader(s);
  SealinkReceiver receiver(line);
  bool failed = false;
  for (;;) {
    const std::int64_t start = SteadyMilliseconds();
    const Received r = receiver.Receive(sink, true);
    if (r.status == Received::Status::kBatchEnd) break;
    if (r.status == Received::Status::kFile && sink.Finish()) {
      // stored was set when the sink began this file and changes with the next header, so it is
      // used before the next Receive.
      whole[stored] = {r.bytes, PerSecond(r.bytes, start), r.errors};
      continue;
    }
    sink.Discard();
    // The first failure ends the batch, but files completed before it are still taken and logged
    // below.
    failed = true;
    Say("Not received (" + (r.reason.empty() ? sink.error() : r.reason) + ")" +
        (r.header ? ": " + r.header->name : ""));
    break;
  }

  std::vector<std::string> steering;  // side files' names: set aside
  const std::vector<suite::UnpackedMember> members = inbox.TakeFiles([&](const std::string& name, std::int64_t size) {
    // The name starts with its numbered directory, so only the last part is tested.
    if (const std::string bare = std::filesystem::path(name).filename().string(); fido::RefusedFromOtherSystems(bare)) {
      steering.push_back(bare);
      return false;
    }
    const auto w = whole.find(name);
    // The size on disk must match the bytes received: 5000 received and 4999 found is left out.
    return w != whole.end() && size == w->second.bytes;
  });
  for (const std::string& name : steering) Say(std::string(kSideFileRefused) + name);
  for (const suite::UnpackedMember& m : members) {
    using Fate = suite::UnpackedMember::Fate;
    if (m.fate != Fate::kTaken && m.fate != Fate::kRenamed) {
      failed = true;
      Say("Not stored: " + m.member + (m.fate == Fate::kFailed ? ": " + suite::HostErrorText(m.error) : ""));
      continue;
    }
    // Looked up by the name inside the inbox, since the stored name lacks the numbered directory
    // and may have been changed.
    const auto w = whole.find(m.found);
    if (w == whole.end()) continue;
    s.rt.host.disk().SyncFile(target / m.name).IgnoreError("the file is whole; the next sync takes it");
    const std::string boardPath = boardDir + "\\" + m.name;
    Say("Received " + std::to_string(w->second.bytes) + " bytes: " + boardPath +
        (m.name != m.member ? " (sent as " + m.member + ")" : ""));
    // The file stays in place when logging fails, but the batch then reports a failure.
    if (!LogFile(s, 'R', w->second.bytes, w->second.perSecond, boardPath, w->second.errors)) failed = true;
  }
  s.rt.host.disk().SyncDirectory(target).IgnoreError("the files are in place; the next sync takes the directory");
  return failed ? kFilesFailed : kAllDone;
}

}  // namespace ktx
