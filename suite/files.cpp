#include "suite/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

// ---------------------------------------------------------------- OpenedFile

OpenedFile::OpenedFile(int fd, OpenMode mode, bool readable, bool writable, std::int32_t recordLength,
                       std::string dosName, HostPath path)
    : fd_(fd),
      mode_(mode),
      readable_(readable),
      writable_(writable),
      recordLength_(recordLength),
      dosName_(std::move(dosName)),
      path_(std::move(path)) {}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenedFile::DropReadBuffer() {
  buf_.clear();
  bufAt_ = 0;
  bufFilePos_ = pos_;
}

std::int64_t OpenedFile::Length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

void OpenedFile::Seek(std::int64_t pos) {
  pos_ = pos < 0 ? 0 : pos;
  DropReadBuffer();
}

std::size_t OpenedFile::Read(ByteSpan out) {
  if (!readable_) return 0;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(pos_ + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  pos_ += static_cast<std::int64_t>(done);
  DropReadBuffer();
  return done;
}

std::string OpenedFile::ReadText(std::size_t count) {
  Bytes b(count);
  const std::size_t n = Read(b);
  b.resize(n);
  return ToText(b);
}

bool OpenedFile::ReadLine(std::string& line) {
  line.clear();
  if (!readable_) return false;
  if (bufFilePos_ + static_cast<std::int64_t>(bufAt_) != pos_) DropReadBuffer();
  bool any = false;
  for (;;) {
    if (bufAt_ >= buf_.size()) {
      bufFilePos_ = pos_;
      buf_.resize(65536);
      ssize_t n;
      do {
        n = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(pos_));
      } while (n < 0 && errno == EINTR);
      buf_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      bufAt_ = 0;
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
        char c = 0;
        if (::pread(fd_, &c, 1, static_cast<off_t>(pos_)) == 1 && c == '\n') {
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

bool OpenedFile::AtEnd() { return pos_ >= Length(); }

Status OpenedFile::Write(ByteView data) {
  if (!writable_) return Status::Error(dosName_ + ": not open for writing");
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n;
    if (mode_ == OpenMode::Append || mode_ == OpenMode::Output) {
      n = ::write(fd_, data.data() + done, data.size() - done);
    } else {
      n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(pos_ + static_cast<std::int64_t>(done)));
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n == 0 ? ENOSPC : errno;
      if (done > 0 && (mode_ == OpenMode::Append || mode_ == OpenMode::Output)) {
        // A line written at the end is taken back whole, not left torn.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at >= static_cast<off_t>(done)) {
          TakeBackAppend(fd_, at - static_cast<off_t>(done), at);
          (void)::lseek(fd_, at - static_cast<off_t>(done), SEEK_SET);
        }
      }
      return Status::Error(dosName_ + ": " + HostErrorText(err));
    }
    done += static_cast<std::size_t>(n);
  }
  pos_ += static_cast<std::int64_t>(done);
  if (mode_ == OpenMode::Append) pos_ = Length();
  DropReadBuffer();
  return Status::Ok();
}

Status OpenedFile::Write(std::string_view text) {
  return Write(ByteView(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

Status OpenedFile::WriteLine(std::string_view text) {
  std::string s(text);
  s += "\r\n";
  return Write(std::string_view(s));
}

Status OpenedFile::Append(ByteView data) {
  Seek(Length());
  return Write(data);
}

Status OpenedFile::Sync() {
  if (::fsync(fd_) != 0) return Status::Error(dosName_ + ": " + HostErrorText(errno));
  return Status::Ok();
}

std::int32_t OpenedFile::RecordCount() const {
  if (recordLength_ <= 0) return 0;
  return static_cast<std::int32_t>(Length() / recordLength_);
}

bool OpenedFile::ReadRecord(std::int32_t number, ByteSpan out) {
  if (recordLength_ <= 0 || number < 1 || out.size() < static_cast<std::size_t>(recordLength_)) return false;
  Seek(static_cast<std::int64_t>(number - 1) * recordLength_);
  return Read(out.first(static_cast<std::size_t>(recordLength_))) == static_cast<std::size_t>(recordLength_);
}

Status OpenedFile::WriteRecord(std::int32_t number, ByteView data) {
  if (recordLength_ <= 0 || number < 1) return Status::Error(dosName_ + ": bad record number");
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

OpenedFile& FileTable::operator[](int number) { return *files_.at(number); }

int FileTable::NextFree() const {
  int n = 1;
  while (files_.count(n) != 0 || n == kTossLogFile || n == kTraceFile || n == kListFile) ++n;
  return n;
}

void FileTable::Put(int number, std::unique_ptr<OpenedFile> file) { files_[number] = std::move(file); }
void FileTable::Close(int number) { files_.erase(number); }
void FileTable::CloseAll() { files_.clear(); }

// --------------------------------------------------------------- open/close

std::string HostErrorText(int error, bool directoryMissing) {
  switch (error) {
    case ENOENT: return directoryMissing ? "Path not found" : "File not found";
    case ENOTDIR: return "Path not found";
    case EACCES:
    case EPERM: return "Permission denied";
    case EISDIR: return "Path/File access error";
    case ENOSPC: return "Disk full";
    case EMFILE:
    case ENFILE: return "Too many files";
    case EROFS: return "Permission denied";
    case EIO: return "Device I/O error";
    default: return std::strerror(error);
  }
}

void TraceLine(Runtime& rt, std::string_view line) {
  if (OpenedFile* f = rt.files.Get(kTraceFile)) (void)f->WriteLine(line);
}

OpenedFile& OpenFile(Runtime& rt, std::string_view name, std::string_view mode, std::string_view access, int channel,
                     std::int32_t recordLength) {
  TraceLine(rt, std::string(name) + "," + std::string(mode) + "," + std::string(access) + "," +
                    IntStr(static_cast<std::int16_t>(channel)) + "," + LongStr(recordLength));

  OpenMode m = OpenMode::None;
  int flags = 0;
  bool readable = false, writable = false;
  if (mode == "INPUT") {
    m = OpenMode::Input;
    flags = O_RDONLY;
    readable = true;
  } else if (mode == "OUTPUT") {
    m = OpenMode::Output;
    flags = O_WRONLY | O_CREAT | O_TRUNC;
    writable = true;
  } else if (mode == "APPEND") {
    m = OpenMode::Append;
    flags = O_RDWR | O_CREAT | O_APPEND;
    readable = writable = true;
  } else if (mode == "BINARY" || mode == "RANDOM") {
    m = mode == "BINARY" ? OpenMode::Binary : OpenMode::Random;
    if (access == "READ") {
      flags = O_RDONLY | O_CREAT;
      readable = true;
    } else if (access == "WRITE") {
      flags = O_WRONLY | O_CREAT;
      writable = true;
    } else {
      flags = O_RDWR | O_CREAT;
      readable = writable = true;
    }
  }
  const bool anyAccess = (m == OpenMode::Binary || m == OpenMode::Random) && access != "READ" && access != "WRITE";
  const HostPath path = rt.host.Resolve(name);
  if (m == OpenMode::None) {
    // nothing is opened; a file already open on that number stays open
    static OpenedFile none(-1, OpenMode::None, false, false, 0, {}, {});
    return none;
  }
  rt.files.Close(channel);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 && anyAccess && (errno == EACCES || errno == EROFS)) {
    // Without an access word a file that may not be written is still opened
    // for reading (and one that may not be read, for writing).
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      writable = false;
    } else {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) readable = false;
    }
    if (fd < 0) errno = EACCES;
  }
  if (fd < 0) {
    const int err = errno;
    std::error_code ec;
    const bool dirMissing = err == ENOENT && !path.parent_path().empty() &&
                            !std::filesystem::is_directory(path.parent_path(), ec);
    if (err == ENOENT && dirMissing) FileErrorStop(rt, name, ENOTDIR);
    FileErrorStop(rt, name, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    FileErrorStop(rt, name, EISDIR);
  }
  auto file = std::make_unique<OpenedFile>(fd, m, readable, writable, m == OpenMode::Random ? recordLength : 0,
                                           std::string(name), path);
  OpenedFile& ref = *file;
  rt.files.Put(channel, std::move(file));
  if (m == OpenMode::Append) ref.Seek(ref.Length());
  return ref;
}

void CloseFile(Runtime& rt, int channel) { rt.files.Close(channel); }

[[noreturn]] void FatalStop(Runtime& rt, std::string_view message) {
  rt.console.Line(message);
  rt.console.Flush();
  std::string name = rt.traceName;
  TraceFile(rt, name, "CLOSE");
  rt.files.CloseAll();
  throw ProgramStop{1};
}

[[noreturn]] void FileErrorStop(Runtime& rt, std::string_view name, int error) {
  rt.console.Line(std::string(name) + ": " + HostErrorText(error, error == ENOTDIR));
  rt.console.Flush();
  rt.files.CloseAll();  // the trace file stays behind
  throw ProgramStop{2};
}

// ------------------------------------------------------ existence and copies

namespace {
struct Found {
  bool any = false;
  DirEntry entry;
};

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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
  f.any = true;
  f.entry = {path.filename().string(), path, static_cast<std::int64_t>(st.st_size), DosStamp(st.st_mtime)};
  return f;
}
}  // namespace

bool FileExists(Runtime& rt, std::string_view name) {
  const Found f = FirstMatch(rt, name);
  if (!f.any) return false;
  if (HasWildcard(name)) return true;
  if (f.entry.size == 0) {
    ::unlink(f.entry.path.c_str());
    return false;
  }
  return true;
}

std::int64_t FileSize(Runtime& rt, std::string_view name) {
  if (!FileExists(rt, name)) return -1;
  return FirstMatch(rt, name).entry.size;
}

std::int32_t FileStamp(Runtime& rt, std::string_view name) {
  if (!FileExists(rt, name)) return -1;
  return FirstMatch(rt, name).entry.stamp;
}

Status DeleteIfExists(Runtime& rt, std::string_view name) {
  if (!FileExists(rt, name)) return Status::Ok();
  std::vector<HostPath> paths;
  if (HasWildcard(name)) {
    for (const auto& e : rt.host.List(name)) paths.push_back(e.path);
  } else {
    paths.push_back(rt.host.Resolve(name));
  }
  for (const HostPath& path : paths)
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Status::Error(std::string(name) + ": " + HostErrorText(errno));
  return Status::Ok();
}

std::int64_t SizeOfFile(Runtime& rt, std::string_view name) {
  struct stat st {};
  if (::stat(rt.host.Resolve(name).c_str(), &st) != 0) return -1;
  return st.st_size;
}

int DirectoryWritable(Runtime& rt, std::string_view name) {
  const HostPath path = rt.host.Resolve(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

void SyncFileSystem(Runtime& rt, std::string_view directory) {
  const HostPath path = rt.host.Resolve(directory);
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
}

Status ReplaceFile(Runtime& rt, std::string_view name, std::string_view bytes) {
  TraceLine(rt, std::string(name) + ",REPLACE,,0,0");
  const HostPath path = rt.host.Resolve(name);
  const HostPath temp = path.string() + ".new";
  const auto failed = [&](int error) {
    ::unlink(temp.c_str());
    errno = error;  // for a caller that reports it
    return Status::Error(std::string(name) + ": " + HostErrorText(error));
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return failed(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed(errno);
  const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return Status::Ok();
}

Status RenameFile(Runtime& rt, std::string_view from, std::string_view to) {
  TraceLine(rt, std::string(from) + ",RENAME," + std::string(to) + ",0,0");
  if (::rename(rt.host.Resolve(from).c_str(), rt.host.Resolve(to).c_str()) != 0)
    return Status::Error(std::string(from) + ": " + HostErrorText(errno));
  return Status::Ok();
}

namespace {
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
      FileErrorStop(rt, target, ENOSPC);
    }
  }
  rt.files.Close(in);
  rt.files.Close(out);
}
}  // namespace

void CopyFile(Runtime& rt, std::string_view source, std::string_view target) {
  // A file copied onto itself (the same file under another spelling) stays as it is.
  struct stat a {}, b {};
  if (::stat(rt.host.Resolve(source).c_str(), &a) == 0 && ::stat(rt.host.Resolve(target).c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return;
  DeleteIfExists(rt, target);
  CopyBytes(rt, source, target, false);
}

void AppendFile(Runtime& rt, std::string_view source, std::string_view target) {
  CopyBytes(rt, source, target, true);
}

void ChangeDir(Runtime& rt, std::string_view path) {
  const std::string p = PathNoSlash(path);
  if (p.empty()) return;
  const HostPath host = rt.host.Resolve(p.size() == 2 && p[1] == ':' ? p + "\\" : p);
  if (::chdir(host.c_str()) != 0) {
    // failures are ignored; the current directory stays as it was
  }
}

int RenameNoReplace(const HostPath& from, const HostPath& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link() refuses a name that is taken as well.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

Result<Bytes> ReadWholeFile(Runtime& rt, std::string_view name) {
  const HostPath path = rt.host.Resolve(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Error(std::string(name) + ": " + HostErrorText(errno));
  Bytes out;
  std::byte block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Status::Error(std::string(name) + ": " + HostErrorText(err));
    }
    if (n == 0) break;
    out.insert(out.end(), block, block + n);
  }
  ::close(fd);
  return out;
}

Result<std::string> ReadWholeText(Runtime& rt, std::string_view name) {
  auto b = ReadWholeFile(rt, name);
  if (!b) return b.status();
  return ToText(*b);
}

void TakeBackAppend(int fd, std::int64_t start, std::int64_t end) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size == end) {
    (void)::ftruncate(fd, static_cast<off_t>(start));
    (void)::fsync(fd);
  }
}

int AppendAllOrNothing(int fd, ByteView bytes, std::int64_t* start, std::int64_t* end) {
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? ENOSPC : errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // With O_APPEND the offset is the end of what this descriptor wrote.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (start != nullptr) *start = at - static_cast<off_t>(done);
  if (end != nullptr) *end = at;
  if (error != 0 && done > 0 && at >= 0) TakeBackAppend(fd, at - static_cast<off_t>(done), at);
  return error;
}

Status AppendEntry(Runtime& rt, std::string_view name, ByteView entry, bool sync) {
  TraceLine(rt, std::string(name) + ",APPEND,,0,0");
  const HostPath path = rt.host.Resolve(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Status::Error(std::string(name) + ": " + HostErrorText(errno));
  std::int64_t start = 0, end = 0;
  int err = AppendAllOrNothing(fd, entry, &start, &end);
  if (err == 0 && sync && ::fsync(fd) != 0) {
    err = errno;
    TakeBackAppend(fd, start, end);
  }
  ::close(fd);
  if (err != 0) return Status::Error(std::string(name) + ": " + HostErrorText(err));
  return Status::Ok();
}

Status AppendLine(Runtime& rt, std::string_view name, std::string_view line) {
  std::string s(line);
  s += "\r\n";
  return AppendEntry(rt, name, ToBytes(s));
}

// ------------------------------------------------------------- listings

namespace {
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
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  const int ch = rt.files.NextFree();
  OpenedFile& out = OpenFile(rt, name, "OUTPUT", "WRITE", ch, 0);
  if (Status s = out.Write(std::string_view(text)); !s) {
    rt.files.Close(ch);
    FileErrorStop(rt, name, ENOSPC);
  }
  rt.files.Close(ch);
}

void DirList(Runtime& rt, std::string_view pattern, std::string_view order) {
  const std::string listName = ListFileName(rt);
  if (pattern == "END") {
    rt.files.Close(kListFile);
    DeleteIfExists(rt, listName);
    return;
  }
  const std::string own = "wkpa" + IntStr(rt.ChannelNumber) + ".tmp";
  OpenedFile& list = OpenFile(rt, listName, "OUTPUT", "", kListFile, 0);
  std::vector<std::string> names;
  bool outOfOrder = false;
  for (const auto& e : rt.host.List(pattern)) {
    if (InStrNoCase(e.name, own) > 0) continue;
    if (order == "NAME" && !names.empty() && e.name < names.back()) outOfOrder = true;
    names.push_back(e.name);
  }
  std::string text;
  for (const auto& n : names) text += n + "\r\n";
  (void)list.Write(std::string_view(text));
  rt.files.Close(kListFile);

  if (order == "NAME" && outOfOrder) SortFile(rt, listName);
  if (order == "DATE") {
    const std::string dir = DosDirectoryPart(pattern);
    const std::string unsName = rt.paths.Temp() + "\\wkpa" + IntStr(rt.ChannelNumber) + ".uns";
    std::string uns;
    bool unsorted = false;
    std::int32_t last = INT32_MIN;
    for (const auto& n : names) {
      const std::int32_t stamp = FileStamp(rt, dir + n);
      if (stamp < last) unsorted = true;
      last = stamp;
      uns += PadLeft(LongStr(stamp), 12) + n + "\r\n";
    }
    if (unsorted) {
      const int ch = rt.files.NextFree();
      (void)OpenFile(rt, unsName, "OUTPUT", "", ch, 0).Write(std::string_view(uns));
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
      (void)OpenFile(rt, listName, "OUTPUT", "", kListFile, 0).Write(std::string_view(sorted));
      rt.files.Close(kListFile);
    }
    DeleteIfExists(rt, unsName);
  }
  // An empty list file would be deleted by the next FileExists; it is opened as it is.
  OpenFile(rt, listName, "INPUT", "", kListFile, 0);
}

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
  if (InStrNoCase(action, "OPEN") > 0) {
    rt.ChannelNumber = ChannelFromCommandLine(rt.commandLine);
    name = LongStr(rt.ChannelNumber) + rt.ProgramWord + ".LOG";
    rt.traceName = name;
    // Kept with its full path, so that the file is found again at the end
    // whatever the current directory is then.
    std::error_code ec;
    HostPath path = std::filesystem::absolute(rt.host.Resolve(name), ec);
    if (ec) path = rt.host.Resolve(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
      rt.files.Put(kTraceFile, std::make_unique<OpenedFile>(fd, OpenMode::Output, false, true, 0, name, path));
  } else {
    HostPath opened;
    if (const OpenedFile* f = rt.files.Get(kTraceFile); f != nullptr && f->name() == name) opened = f->path();
    rt.files.Close(kTraceFile);
    ChangeDir(rt, rt.paths.Main());
    if (!opened.empty()) {
      ::unlink(opened.c_str());
    } else if (!name.empty()) {
      ::unlink(rt.host.Resolve(name).c_str());
    }
    rt.traceName.clear();
  }
  if (rt.console.ansi()) rt.console.MoveTo(23, 1);
}

}  // namespace suite
