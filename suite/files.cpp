/*
 * Gives the programs files numbered by channel and whole-file operations by name, all but one
 * host-path rename going through the runtime's own disk. OpenFile turns a mode and access word
 * into disk options, puts the opened file into the runtime's table under its channel, and hands
 * back a reference that lasts until that channel is closed or reused. An opened file keeps its own
 * position, a read buffer for lines and, for logs, lines held back for a later write; each
 * operation that moves the position also resets or advances the buffer. Failures reach the caller
 * as a Status, or end the program through FileErrorStop, which throws ProgramStop. The helpers
 * further down, for existence, copying, replacing, appending, sorting and listing, are built on
 * these pieces.
 */
#include "suite/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

// ---------------------------------------------------------------- OpenedFile

OpenedFile::OpenedFile(std::unique_ptr<DiskFile> file, OpenMode mode, bool readable, bool writable,
                       std::int32_t recordLength, std::string dosName, HostPath path)
    : file_(std::move(file)),
      mode_(mode),
      readable_(readable),
      writable_(writable),
      recordLength_(recordLength),
      dosName_(std::move(dosName)),
      path_(std::move(path)) {}

// Erasing or replacing an entry of the file table ends here, so closing a log also writes the
// lines it still holds.
OpenedFile::~OpenedFile() {
  Flush().IgnoreError("held lines are a log's; the file is closed whatever became of them");
}

// Ending the hold writes what has gathered; starting it changes nothing on the disk.
void OpenedFile::HoldLines(bool hold) {
  if (!hold) Flush().IgnoreError("held lines are a log's; the program goes on without them");
  holding_ = hold;
}

// The held text is moved out before it is written because Write calls Flush itself: the inner call
// finds nothing held and returns at once. Lines whose write fails are gone and are not tried
// again.
Status OpenedFile::Flush() {
  if (held_.empty()) return Status::Ok();
  std::string lines;
  lines.swap(held_);
  const bool holding = holding_;
  holding_ = false;
  const Status s = Write(std::string_view(lines));
  holding_ = holding;
  return s;
}

// Leaves an empty buffer that stands exactly at pos_, so the next ReadLine fetches a fresh block
// from there.
void OpenedFile::DropReadBuffer() {
  buf_.clear();
  bufAt_ = 0;
  bufFilePos_ = pos_;
}

std::int64_t OpenedFile::Length() const { return file_ ? file_->Size() : 0; }

// Held lines go out first, since writing them moves pos_ and would undo the new position. A
// negative position becomes 0; one past the end is kept as given.
void OpenedFile::Seek(std::int64_t pos) {
  Flush().IgnoreError("held lines are a log's; the program goes on without them");
  pos_ = pos < 0 ? 0 : pos;
  DropReadBuffer();
}

// Returns the bytes read and moves on by that many. A file not open for reading and a failed read
// both give 0, the same answer as the end of the file.
std::size_t OpenedFile::Read(ByteSpan out) {
  if (!readable_) return 0;
  Flush().IgnoreError("held lines are a log's; the program goes on without them");
  const Result<std::size_t> read = file_->ReadAt(pos_, out);
  const std::size_t done = read ? *read : 0;
  pos_ += static_cast<std::int64_t>(done);
  DropReadBuffer();
  return done;
}

// The text is shorter than count when the file ends first.
std::string OpenedFile::ReadText(std::size_t count) {
  Bytes b(count);
  const std::size_t n = Read(b);
  b.resize(n);
  return ToText(b);
}

// A line ends at CR, LF or CR LF, and the ending is not part of the text. The bytes "a", CR, LF,
// "b" give "a", then "b", then false: a last line without an ending still counts, but nothing
// follows a final line end. LF followed by CR is two line ends.
bool OpenedFile::ReadLine(std::string& line) {
  line.clear();
  if (!readable_) return false;
  Flush().IgnoreError("held lines are a log's; the program goes on without them");
  // The buffer may be used only while its next unread byte is the one at pos_.
  if (bufFilePos_ + static_cast<std::int64_t>(bufAt_) != pos_) DropReadBuffer();
  bool any = false;
  for (;;) {
    // The block is used up, so the next one is read from pos_. A failed read leaves the buffer
    // empty and is taken as the end of the file.
    if (bufAt_ >= buf_.size()) {
      bufFilePos_ = pos_;
      buf_.resize(65536);
      const Result<std::size_t> n =
          file_->ReadAt(pos_, ByteSpan(reinterpret_cast<std::byte*>(buf_.data()), buf_.size()));
      buf_.resize(n ? *n : 0);
      bufAt_ = 0;
      // Here any is true only when an earlier block ended in the middle of a line; that text is
      // then returned as the last line.
      if (buf_.empty()) return any;
    }
    const std::size_t from = bufAt_;
    std::size_t at = from;
    while (at < buf_.size() && buf_[at] != '\r' && buf_[at] != '\n') ++at;
    line.append(buf_, from, at - from);
    any = true;
    pos_ += static_cast<std::int64_t>(at - from);
    bufAt_ = at;
    if (at == buf_.size()) continue;  // the line goes on in the next block
    const char end = buf_[at];
    ++bufAt_;
    ++pos_;
    if (end == '\r') {
      // a line feed right after the carriage return belongs to the line end
      if (bufAt_ >= buf_.size()) {
        // The CR was the last byte of the block, say at offset 65535 of a first block of 65536, so
        // a LF can only be seen in the file itself. Left unread, it would come back as an extra
        // empty line on the next call.
        std::byte c{};
        if (const Result<std::size_t> n = file_->ReadAt(pos_, ByteSpan(&c, 1)); n && *n == 1 && c == std::byte{'\n'}) {
          ++pos_;
          DropReadBuffer();
        }
      } else if (buf_[bufAt_] == '\n') {
        ++bufAt_;
        ++pos_;
      }
    }
    return true;
  }
}

// Compares with the length at this moment, so a file that others lengthen can stop being at its
// end. A size that cannot be told is 0 and counts as the end.
bool OpenedFile::AtEnd() { return pos_ >= Length(); }

// Held lines are written first to keep the order of output, and when that fails the new data is
// not written. In Append and Output mode the data goes to the disk file's own stream position,
// which Seek does not move; in the other modes it goes to pos_.
Status OpenedFile::Write(ByteView data) {
  if (!writable_) return Status::Error(dosName_ + ": not open for writing", StatusKind::Invalid);
  if (Status s = Flush(); !s) return s;
  // A line written at the end is taken back whole when the disk refuses part
  // of it, not left torn.
  const Status written = mode_ == OpenMode::Append || mode_ == OpenMode::Output ? file_->Write(data)
                                                                                : file_->WriteAt(pos_, data);
  if (!written) return Status::FromErrno(dosName_, written.ErrorOrIo());
  pos_ += static_cast<std::int64_t>(data.size());
  // Another program may have appended in between, so adding the size of the data need not give the
  // real end.
  if (mode_ == OpenMode::Append) pos_ = Length();
  DropReadBuffer();
  return Status::Ok();
}

Status OpenedFile::Write(std::string_view text) {
  return Write(ByteView(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

// While lines are held, Ok means only that the line was gathered; the disk sees it when the held
// text reaches kHeldLimit or at the next Flush. A file not open for writing falls through to
// Write, which refuses it.
Status OpenedFile::WriteLine(std::string_view text) {
  if (holding_ && writable_) {
    held_ += text;
    held_ += "\r\n";
    return held_.size() >= kHeldLimit ? Flush() : Status::Ok();
  }
  std::string s(text);
  s += "\r\n";
  return Write(std::string_view(s));
}

// The Seek matters for Binary and Random files, whose writes go to pos_.
Status OpenedFile::Append(ByteView data) {
  Seek(Length());
  return Write(data);
}

// Held lines must be written before the sync, or it would report success without them.
Status OpenedFile::Sync() {
  if (!file_) return Status::FromErrno(dosName_, EBADF);
  if (Status s = Flush(); !s) return s;
  if (Status s = file_->Sync(); !s) return Status::FromErrno(dosName_, s.ErrorOrIo());
  return Status::Ok();
}

// Counts whole records only: 300 bytes with records of 128 give 2. Files not opened as RANDOM
// carry a record length of 0 and so have no records.
std::int32_t OpenedFile::RecordCount() const {
  if (recordLength_ <= 0) return 0;
  return static_cast<std::int32_t>(Length() / recordLength_);
}

// Records count from 1: with a length of 128, record 3 starts at byte 256. A record cut short by
// the end of the file gives false, though out may already hold its first bytes.
bool OpenedFile::ReadRecord(std::int32_t number, ByteSpan out) {
  if (recordLength_ <= 0 || number < 1 || out.size() < static_cast<std::size_t>(recordLength_)) return false;
  Seek(static_cast<std::int64_t>(number - 1) * recordLength_);
  return Read(out.first(static_cast<std::size_t>(recordLength_))) == static_cast<std::size_t>(recordLength_);
}

// A full record is written whatever the size of the data, with longer data cut off, so
// neighbouring records keep their places. Record 3 of length 128 fills bytes 256 to 383.
Status OpenedFile::WriteRecord(std::int32_t number, ByteView data) {
  if (recordLength_ <= 0 || number < 1) return Status::Error(dosName_ + ": bad record number", StatusKind::Invalid);
  Bytes rec(static_cast<std::size_t>(recordLength_));
  std::copy_n(data.begin(), std::min(data.size(), rec.size()), rec.begin());
  Seek(static_cast<std::int64_t>(number - 1) * recordLength_);
  return Write(ByteView(rec));
}

// ----------------------------------------------------------------- FileTable

OpenedFile* FileTable::Get(int number) {
  const auto it = files_.find(number);
  return it == files_.end() ? nullptr : it->second.get();
}

// The number must be open: at() throws std::out_of_range where Get would give a null pointer.
OpenedFile& FileTable::operator[](int number) { return *files_.at(number); }

// The lowest number not in use, passing over the three reserved ones even while they are closed.
// Nothing is reserved by asking, so a caller must open the file before it asks for a second
// number.
int FileTable::NextFree() const {
  int n = 1;
  while (files_.count(n) != 0 || n == kTossLogFile || n == kTraceFile || n == kListFile) ++n;
  return n;
}

// A file already under that number is destroyed by the assignment, and so flushed and closed.
void FileTable::Put(int number, std::unique_ptr<OpenedFile> file) { files_[number] = std::move(file); }
void FileTable::Close(int number) { files_.erase(number); }
void FileTable::CloseAll() { files_.clear(); }

// --------------------------------------------------------------- open/close

std::string HostErrorText(int error, bool directoryMissing) {
  switch (error) {
    // FileErrorStop sets directoryMissing only for ENOTDIR, so from there ENOENT reads "File not
    // found"; OpenFile changes ENOENT to ENOTDIR beforehand when the directory is what is missing.
    case ENOENT: return directoryMissing ? "Path not found" : "File not found";
    case ENOTDIR: return "Path not found";
    case EACCES:
    case EPERM: return "Permission denied";
    case EISDIR: return "Path/File access error";
    case ENOSPC:
    case EDQUOT: return "Disk full";
    case EMFILE:
    case ENFILE: return "Too many files";
    case EROFS: return "Permission denied";
    case EIO: return "Device I/O error";
    default: return std::strerror(error);
  }
}

namespace {
constexpr int kHeldLogs[] = {kTossLogFile, kTraceFile};
}  // namespace

// Only logs open at this moment start holding; one opened later writes each line directly. The
// destructor looks the numbers up again, so a log closed in the meantime is simply passed over.
HeldLogLines::HeldLogLines(Runtime& rt) : rt_(rt) {
  for (const int number : kHeldLogs)
    if (OpenedFile* f = rt_.files.Get(number)) f->HoldLines(true);
}

HeldLogLines::~HeldLogLines() {
  for (const int number : kHeldLogs)
    if (OpenedFile* f = rt_.files.Get(number)) f->HoldLines(false);
}

// Writes the held lines while holding goes on. This is the place where a failed write of the toss
// log is shown on the console; the destructor drops such errors.
void HeldLogLines::Flush() {
  for (const int number : kHeldLogs)
    if (OpenedFile* f = rt_.files.Get(number))
      if (Status s = f->Flush(); !s && number != kTraceFile) rt_.console.Line(s.message());
}

// Does nothing when no trace file is open.
void TraceLine(Runtime& rt, std::string_view line) {
  if (OpenedFile* f = rt.files.Get(kTraceFile))
    f->WriteLine(line).IgnoreError("the trace only shows what the run did last; the run goes on without it");
}

// Mode and access words are compared exactly, in capitals. The reference belongs to rt.files and
// must not be used after the channel is closed. A failed open does not return: FileErrorStop
// closes all files and throws.
OpenedFile& OpenFile(Runtime& rt, std::string_view name, std::string_view mode, std::string_view access, int channel,
                     std::int32_t recordLength) {
  TraceLine(rt, std::string(name) + "," + std::string(mode) + "," + std::string(access) + "," +
                    IntStr(static_cast<std::int16_t>(channel)) + "," + LongStr(recordLength));

  OpenMode m = OpenMode::None;
  OpenOptions how;
  bool readable = false, writable = false;
  if (mode == "INPUT") {
    m = OpenMode::Input;
    how = {.read = true};
    readable = true;
  } else if (mode == "OUTPUT") {
    m = OpenMode::Output;
    how = {.write = true, .create = true, .truncate = true};
    writable = true;
  } else if (mode == "APPEND") {
    m = OpenMode::Append;
    how = {.read = true, .write = true, .create = true, .append = true};
    readable = writable = true;
  } else if (mode == "BINARY" || mode == "RANDOM") {
    m = mode == "BINARY" ? OpenMode::Binary : OpenMode::Random;
    if (access == "READ") {
      // Unlike INPUT, BINARY and RANDOM make an absent file even when access is READ, so a missing
      // name is no error here.
      how = {.read = true, .create = true};
      readable = true;
    } else if (access == "WRITE") {
      how = {.write = true, .create = true};
      writable = true;
    } else {
      how = {.read = true, .write = true, .create = true};
      readable = writable = true;
    }
  }
  // True when the caller named neither READ nor WRITE, the one case in which a refused open may be
  // tried again with less access.
  const bool anyAccess = (m == OpenMode::Binary || m == OpenMode::Random) && access != "READ" && access != "WRITE";
  const HostPath path = rt.host.Resolve(name);
  if (m == OpenMode::None) {
    // nothing is opened; a file already open on that number stays open
    static OpenedFile none(nullptr, OpenMode::None, false, false, 0, {}, {});
    return none;
  }
  // The old file on this channel is closed before the new open, so its held lines reach the disk
  // before the same file might be emptied or read.
  rt.files.Close(channel);
  Disk& disk = rt.host.disk();
  Result<std::unique_ptr<DiskFile>> opened = disk.Open(path, how);
  if (!opened && anyAccess && opened.status().kind() == StatusKind::Refused) {
    // Without an access word a file that may not be written is still opened
    // for reading (and one that may not be read, for writing).
    opened = disk.Open(path, {.read = true, .create = true});
    if (opened) {
      // The flags are narrowed to what was really granted, so a later Write gets an Invalid status
      // from OpenedFile.
      writable = false;
    } else {
      opened = disk.Open(path, {.write = true, .create = true});
      if (opened) readable = false;
    }
    if (!opened) FileErrorStop(rt, name, EACCES);
  }
  if (!opened) {
    const int err = opened.status().ErrorOrIo();
    // ENOENT is given for a missing file and for a missing directory alike. Looking at the parent
    // tells them apart, and ENOTDIR then yields "Path not found".
    if (err == ENOENT && !path.parent_path().empty()) {
      const Result<FileInfo> parent = disk.Stat(path.parent_path());
      if (!parent || parent->kind != FileKind::Directory) FileErrorStop(rt, name, ENOTDIR);
    }
    FileErrorStop(rt, name, err);
  }
  // POSIX lets a directory be opened for reading, so a successful open does not prove that the
  // name is a file.
  if (const Result<FileInfo> info = (*opened)->Info(); info && info->kind == FileKind::Directory)
    FileErrorStop(rt, name, EISDIR);
  auto file = std::make_unique<OpenedFile>(std::move(*opened), m, readable, writable,
                                           m == OpenMode::Random ? recordLength : 0, std::string(name), path);
  OpenedFile& ref = *file;
  rt.files.Put(channel, std::move(file));
  // An appended file is also readable, but starts at its end; a caller that wants its contents
  // must Seek back first.
  if (m == OpenMode::Append) ref.Seek(ref.Length());
  return ref;
}

void CloseFile(Runtime& rt, int channel) { rt.files.Close(channel); }

// The message is flushed before anything is closed. The trace file is deleted here, in contrast to
// FileErrorStop, and the stop carries 1 instead of 2.
[[noreturn]] void FatalStop(Runtime& rt, std::string_view message) {
  rt.console.Line(message);
  rt.console.Flush();
  std::string name = rt.traceName;
  TraceFile(rt, name, "CLOSE");
  rt.files.CloseAll();
  throw ProgramStop{1};
}

// Every OpenedFile reference is dead once CloseAll has run, so code that catches ProgramStop must
// not use one.
[[noreturn]] void FileErrorStop(Runtime& rt, std::string_view name, int error) {
  rt.console.Line(std::string(name) + ": " + HostErrorText(error, error == ENOTDIR));
  rt.console.Flush();
  rt.files.CloseAll();  // the trace file stays behind
  throw ProgramStop{2};
}

[[noreturn]] void FileErrorStop(Runtime& rt, std::string_view name, const Status& failure) {
  FileErrorStop(rt, name, failure.ErrorOrIo());
}

// ------------------------------------------------------ existence and copies

namespace {
struct Found {
  bool any = false;
  DirEntry entry;
};

// A pattern gives the first entry in the host listing's order. A plain name matches a regular file
// only, so a directory counts as not found.
Found FirstMatch(Runtime& rt, std::string_view name) {
  Found f;
  if (HasWildcard(name)) {
    auto list = rt.host.List(name);
    if (!list.empty()) {
      f.any = true;
      f.entry = list.front();
    }
    return f;
  }
  const HostPath path = rt.host.Resolve(name);
  const Result<FileInfo> info = rt.host.disk().Stat(path);
  if (!info || info->kind != FileKind::Regular) return f;
  f.any = true;
  f.entry = {path.filename().string(), path, info->size, DosStamp(info->ModifiedSeconds())};
  return f;
}
}  // namespace

// Asking has a side effect: an empty file under a plain name is deleted and reported absent. A
// pattern is not tested for size, so it is true even when the match is empty.
bool FileExists(Runtime& rt, std::string_view name) {
  const Found f = FirstMatch(rt, name);
  if (!f.any) return false;
  if (HasWildcard(name)) return true;
  if (f.entry.size == 0) {
    rt.host.disk().Unlink(f.entry.path).IgnoreError("an empty file counts as absent whether or not it could go");
    return false;
  }
  return true;
}

// -1 stands for absent, and for a plain name also for empty, since FileExists has then removed the
// file. SizeOfFile asks without deleting.
std::int64_t FileSize(Runtime& rt, std::string_view name) {
  if (!FileExists(rt, name)) return -1;
  return FirstMatch(rt, name).entry.size;
}

std::int32_t FileStamp(Runtime& rt, std::string_view name) {
  if (!FileExists(rt, name)) return -1;
  return FirstMatch(rt, name).entry.stamp;
}

// An empty file under a plain name is already gone after FileExists, which is why false means Ok.
// The paths are gathered before the first delete. A name that vanishes meanwhile is no failure;
// any other error stops the loop and leaves the remaining matches in place.
Status DeleteIfExists(Runtime& rt, std::string_view name) {
  if (!FileExists(rt, name)) return Status::Ok();
  std::vector<HostPath> paths;
  if (HasWildcard(name)) {
    for (const auto& e : rt.host.List(name)) paths.push_back(e.path);
  } else {
    paths.push_back(rt.host.Resolve(name));
  }
  for (const HostPath& path : paths)
    if (Status s = rt.host.disk().Unlink(path); !s && !s.NotFound()) return Status::FromErrno(name, s.ErrorOrIo());
  return Status::Ok();
}

// An empty file gives 0 and stays, unlike with FileSize. Directories are answered too; -1 means
// that nothing was found or the look failed.
std::int64_t SizeOfFile(Runtime& rt, std::string_view name) {
  const Result<FileInfo> info = rt.host.disk().Stat(rt.host.Resolve(name));
  if (!info || info->kind == FileKind::None) return -1;
  return info->size;
}

// Describes a symbolic link itself, not its target, and asks for the birth time. A failed look
// gives kind None, the same as an absent name.
FileInfo InfoOf(Runtime& rt, std::string_view name) {
  const Result<FileInfo> info = rt.host.disk().Stat(rt.host.Resolve(name), false, true);
  return info ? *info : FileInfo{};
}

// 0 means writable; otherwise it is the system's error number, so the result must not be read as a
// yes or no.
int DirectoryWritable(Runtime& rt, std::string_view name) {
  const Status s = rt.host.disk().CheckWritable(rt.host.Resolve(name));
  return s ? 0 : s.ErrorOrIo();
}

Status SyncFileSystem(Runtime& rt, std::string_view directory) {
  if (Status s = rt.host.disk().SyncFileSystem(rt.host.Resolve(directory)); !s)
    return Status::FromErrno(directory, s.ErrorOrIo());
  return Status::Ok();
}

// The new contents are written beside the target, as its path plus ".new", and synced before the
// rename puts them in place in one step. A crash thus leaves the old file or the whole new one
// under the name. On failure the temporary file is removed and the target stays untouched.
Status ReplaceFile(Runtime& rt, std::string_view name, std::string_view bytes) {
  TraceLine(rt, std::string(name) + ",REPLACE,,0,0");
  Disk& disk = rt.host.disk();
  const HostPath path = rt.host.Resolve(name);
  const HostPath temp = path.string() + ".new";
  const auto failed = [&](const Status& s) {
    disk.Unlink(temp).IgnoreError("a left-over temporary name is written anew by the next replace");
    return Status::FromErrno(name, s.ErrorOrIo());
  };
  {
    Result<std::unique_ptr<DiskFile>> file = disk.Open(temp, {.write = true, .create = true, .truncate = true});
    if (!file) return failed(file.status());
    if (Status s = (*file)->Write(ToBytes(bytes)); !s) return failed(s);
    if (Status s = (*file)->Sync(); !s) return failed(s);
  }
  if (Status s = disk.Rename(temp, path); !s) return failed(s);
  disk.SyncDirectory(path.parent_path())
      .IgnoreError("the new file is whole under its name; only its name may not yet survive a crash");
  return Status::Ok();
}

// An existing target is replaced; RenameNoReplace is the one that refuses. Errors are reported
// under the old name.
Status RenameFile(Runtime& rt, std::string_view from, std::string_view to) {
  TraceLine(rt, std::string(from) + ",RENAME," + std::string(to) + ",0,0");
  if (Status s = rt.host.disk().Rename(rt.host.Resolve(from), rt.host.Resolve(to)); !s)
    return Status::FromErrno(from, s.ErrorOrIo());
  return Status::Ok();
}

namespace {
// The source must be open before the second NextFree, or both would get the same number. The
// target is not emptied on opening, so CopyFile deletes it first; otherwise a longer old file
// would keep its tail.
void CopyBytes(Runtime& rt, std::string_view source, std::string_view target, bool append) {
  const int in = rt.files.NextFree();
  OpenedFile& src = OpenFile(rt, source, "BINARY", "", in, 0);
  const int out = rt.files.NextFree();
  OpenedFile& dst = OpenFile(rt, target, "BINARY", "", out, 0);
  if (append) dst.Seek(dst.Length());
  Bytes block(1024);
  for (;;) {
    const std::size_t n = src.Read(block);
    if (n == 0) break;
    if (Status s = dst.Write(ByteView(block).first(n)); !s) {
      rt.files.Close(in);
      rt.files.Close(out);
      FileErrorStop(rt, target, s);
    }
  }
  rt.files.Close(in);
  rt.files.Close(out);
}
}  // namespace

void CopyFile(Runtime& rt, std::string_view source, std::string_view target) {
  // A file copied onto itself (the same file under another spelling) stays as it is.
  Disk& disk = rt.host.disk();
  const Result<FileInfo> a = disk.Stat(rt.host.Resolve(source));
  const Result<FileInfo> b = disk.Stat(rt.host.Resolve(target));
  // Equal device and inode numbers mean one file under two names. Without this return the delete
  // below would remove the source before it was read.
  if (a && b && a->kind != FileKind::None && b->kind != FileKind::None && a->device == b->device &&
      a->inode == b->inode)
    return;
  if (Status s = DeleteIfExists(rt, target); !s) FileErrorStop(rt, target, s);
  CopyBytes(rt, source, target, false);
}

void AppendFile(Runtime& rt, std::string_view source, std::string_view target) {
  CopyBytes(rt, source, target, true);
}

void ChangeDir(Runtime& rt, std::string_view path) {
  const std::string p = PathNoSlash(path);
  if (p.empty()) return;
  // A bare drive such as "C:" gets a backslash, so that it is resolved as the root "C:\".
  const HostPath host = rt.host.Resolve(p.size() == 2 && p[1] == ':' ? p + "\\" : p);
  rt.host.disk().ChangeDirectory(host).IgnoreError("failures are ignored; the current directory stays as it was");
}

Status RenameNoReplace(Runtime& rt, std::string_view from, std::string_view to) {
  TraceLine(rt, std::string(from) + ",RENAME," + std::string(to) + ",0,0");
  // When the new name is taken, the error is reported under that name, since it is the one in the
  // way.
  if (Status s = rt.host.disk().RenameNoReplace(rt.host.Resolve(from), rt.host.Resolve(to)); !s)
    return Status::FromErrno(s.kind() == StatusKind::Exists ? to : from, s.ErrorOrIo());
  return Status::Ok();
}

// Works on the real disk directly, not on the runtime's disk. 0 means success, otherwise the
// system's error number.
int RenameNoReplace(const HostPath& from, const HostPath& to) {
  const Status s = RealDisk().RenameNoReplace(from, to);
  return s ? 0 : s.ErrorOrIo();
}

Result<Bytes> ReadWholeHostFile(Runtime& rt, const HostPath& path) {
  Result<Bytes> bytes = rt.host.disk().ReadWhole(path);
  if (!bytes) return Status::FromErrno(path.string(), bytes.status().ErrorOrIo());
  return bytes;
}

Result<Bytes> ReadWholeFile(Runtime& rt, std::string_view name) {
  Result<Bytes> bytes = rt.host.disk().ReadWhole(rt.host.Resolve(name));
  if (!bytes) return Status::FromErrno(name, bytes.status().ErrorOrIo());
  return bytes;
}

Result<std::string> ReadWholeText(Runtime& rt, std::string_view name) {
  auto b = ReadWholeFile(rt, name);
  if (!b) return b.status();
  return ToText(*b);
}

// Opens the file for this one entry, outside the channel table, and writes it whole or not at all.
// With sync, an entry that could not be synced is taken back so that a failure leaves no entry
// behind, unless someone appended after it. An entry at bytes 1000 to 1128 is cut off only while
// the file still ends at 1128.
Status AppendEntry(Runtime& rt, std::string_view name, ByteView entry, bool sync) {
  TraceLine(rt, std::string(name) + ",APPEND,,0,0");
  Result<std::unique_ptr<DiskFile>> file =
      rt.host.disk().Open(rt.host.Resolve(name), {.write = true, .create = true, .append = true});
  if (!file) return Status::FromErrno(name, file.status().ErrorOrIo());
  std::int64_t start = 0, end = 0;
  Status s = (*file)->Write(entry, &start, &end);
  if (s && sync) {
    s = (*file)->Sync();
    if (!s) (*file)->TakeBack(start, end);
  }
  if (!s) return Status::FromErrno(name, s.ErrorOrIo());
  return Status::Ok();
}

Status AppendLine(Runtime& rt, std::string_view name, std::string_view line) {
  std::string s(line);
  s += "\r\n";
  return AppendEntry(rt, name, ToBytes(s));
}

// ------------------------------------------------------------- listings

namespace {
// The channel number in the name keeps the programs of different lines from sharing one list file.
std::string ListFileName(Runtime& rt) { return rt.paths.Temp() + "\\wkpa" + IntStr(rt.ChannelNumber) + ".tmp"; }
}  // namespace

void SortFile(Runtime& rt, std::string_view name) {
  // Sorted in memory and written back in place: no scratch file is shared
  // between the programs of several lines.
  std::vector<std::string> lines;
  {
    const int ch = rt.files.NextFree();
    OpenedFile& in = OpenFile(rt, name, "INPUT", "READ", ch, 0);
    std::string line;
    while (in.ReadLine(line)) lines.push_back(line);
    rt.files.Close(ch);
  }
  // Compares byte by byte, so capitals sort before small letters: "B" comes before "a".
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  const int ch = rt.files.NextFree();
  OpenedFile& out = OpenFile(rt, name, "OUTPUT", "WRITE", ch, 0);
  if (Status s = out.Write(std::string_view(text)); !s) {
    rt.files.Close(ch);
    FileErrorStop(rt, name, s);
  }
  rt.files.Close(ch);
}

// Writes the names matching a pattern to the list file and leaves it open for reading on
// kListFile. The caller finishes with the pattern "END", which closes and deletes it. An order
// other than NAME or DATE leaves the host's own order.
void DirList(Runtime& rt, std::string_view pattern, std::string_view order) {
  const std::string listName = ListFileName(rt);
  if (pattern == "END") {
    rt.files.Close(kListFile);
    DeleteIfExists(rt, listName).IgnoreError("a list file left behind is made anew by the next listing");
    return;
  }
  const std::string own = "wkpa" + IntStr(rt.ChannelNumber) + ".tmp";
  OpenedFile& list = OpenFile(rt, listName, "OUTPUT", "", kListFile, 0);
  std::vector<DirEntry> entries;
  bool outOfOrder = false;
  for (DirEntry& e : rt.host.List(pattern)) {
    // The list file is already open, so a pattern covering the temporary directory would find it;
    // it must not list itself.
    if (InStrNoCase(e.name, own) > 0) continue;
    if (order == "NAME" && !entries.empty() && e.name < entries.back().name) outOfOrder = true;
    entries.push_back(std::move(e));
  }
  std::string text;
  for (const DirEntry& e : entries) text += e.name + "\r\n";
  if (Status s = list.Write(std::string_view(text)); !s) FileErrorStop(rt, listName, s);
  rt.files.Close(kListFile);

  if (order == "NAME" && outOfOrder) SortFile(rt, listName);
  if (order == "DATE") {
    const std::string unsName = rt.paths.Temp() + "\\wkpa" + IntStr(rt.ChannelNumber) + ".uns";
    std::string uns;
    bool unsorted = false;
    // The lowest possible value, so the first entry can never look out of order.
    std::int32_t last = INT32_MIN;
    for (const DirEntry& e : entries) {
      // The listing's own look at the file, as FileStamp would take it: an
      // empty file counts as absent and goes.
      std::int32_t stamp = e.stamp;
      if (e.size == 0) {
        rt.host.disk().Unlink(e.path).IgnoreError("an empty file counts as absent whether or not it could go");
        stamp = -1;
      }
      if (stamp < last) unsorted = true;
      last = stamp;
      // Stamps are padded to 12 characters so that sorting them as text follows their size:
      // unpadded, "12000" would come before "950". Equal stamps then fall in order of name.
      uns += PadLeft(LongStr(stamp), 12) + e.name + "\r\n";
    }
    if (unsorted) {
      const int ch = rt.files.NextFree();
      if (Status s = OpenFile(rt, unsName, "OUTPUT", "", ch, 0).Write(std::string_view(uns)); !s)
        FileErrorStop(rt, unsName, s);
      rt.files.Close(ch);
      SortFile(rt, unsName);
      std::string sorted;
      {
        const int in = rt.files.NextFree();
        OpenedFile& f = OpenFile(rt, unsName, "INPUT", "", in, 0);
        std::string line;
        while (f.ReadLine(line)) sorted += (line.size() > 12 ? line.substr(12) : std::string()) + "\r\n";
        rt.files.Close(in);
      }
      // The list was closed above, so OUTPUT can empty it and write the names again, now without
      // their 12 leading characters.
      if (Status s = OpenFile(rt, listName, "OUTPUT", "", kListFile, 0).Write(std::string_view(sorted)); !s)
        FileErrorStop(rt, listName, s);
      rt.files.Close(kListFile);
    }
    DeleteIfExists(rt, unsName).IgnoreError("a scratch file left behind is written anew by the next listing");
  }
  // An empty list file would be deleted by the next FileExists; it is opened as it is.
  OpenFile(rt, listName, "INPUT", "", kListFile, 0);
}

// Takes the whole list into memory and ends the listing itself, so the caller has no "END" to
// send.
std::vector<std::string> ListNames(Runtime& rt, std::string_view pattern, std::string_view order) {
  DirList(rt, pattern, order);
  std::vector<std::string> names;
  std::string line;
  while (rt.files[kListFile].ReadLine(line))
    if (!line.empty()) names.push_back(line);
  DirList(rt, "END", "");
  return names;
}

// ------------------------------------------------------------- trace file

void TraceFile(Runtime& rt, std::string& name, std::string_view action) {
  // Any action without OPEN in it closes. On opening, name is filled in for the caller; on
  // closing, it tells which trace file to delete.
  if (InStrNoCase(action, "OPEN") > 0) {
    // The channel number set here also goes into the names of the listing's temporary files, so it
    // must be known before DirList runs.
    rt.ChannelNumber = ChannelFromCommandLine(rt.commandLine);
    name = LongStr(rt.ChannelNumber) + rt.ProgramWord + ".LOG";
    rt.traceName = name;
    // Kept with its full path, so that the file is found again at the end
    // whatever the current directory is then.
    HostPath path = rt.host.Resolve(name);
    if (path.is_relative()) path = rt.host.disk().CurrentDirectory() / path;
    // When the trace cannot be opened the run goes on, and TraceLine finds no file to write to.
    if (auto file = rt.host.disk().Open(path, {.write = true, .create = true, .truncate = true}))
      rt.files.Put(kTraceFile,
                   std::make_unique<OpenedFile>(std::move(*file), OpenMode::Output, false, true, 0, name, path));
  } else {
    HostPath opened;
    // The path is copied out before Close destroys the object that holds it. It is used only when
    // the open trace carries the same name; otherwise the name is resolved after the change to the
    // main directory.
    if (const OpenedFile* f = rt.files.Get(kTraceFile); f != nullptr && f->name() == name) opened = f->path();
    rt.files.Close(kTraceFile);
    ChangeDir(rt, rt.paths.Main());
    const HostPath trace = !opened.empty() ? opened : !name.empty() ? rt.host.Resolve(name) : HostPath();
    if (!trace.empty()) rt.host.disk().Unlink(trace).IgnoreError("a trace file left behind only marks a run that broke off");
    rt.traceName.clear();
  }
  if (rt.console.ansi()) rt.console.MoveTo(23, 1);
}

}  // namespace suite
