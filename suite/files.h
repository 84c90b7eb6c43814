// Files and directories: the one open routine with its mode and access words,
// existence, size and stamp queries, copy and append, directory listings, the
// trace file, and the end of a run on a refused open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/host.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

// Thrown to end the program; main() catches it and exits with the code. The
// message has already been shown.
struct ProgramStop {
  int exitCode = 0;
};

enum class OpenMode { Input, Output, Append, Binary, Random, None };

// Fixed file numbers.
inline constexpr int kTossLogFile = 8;
inline constexpr int kTraceFile = 9;
inline constexpr int kListFile = 43;

// An open file of the file table. Positions are 0-based here; the board's
// 1-based record numbers are taken by the record calls.
class OpenedFile {
 public:
  OpenedFile(std::unique_ptr<DiskFile> file, OpenMode mode, bool readable, bool writable, std::int32_t recordLength,
             std::string dosName, HostPath path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  OpenMode mode() const { return mode_; }
  const std::string& name() const { return dosName_; }
  const HostPath& path() const { return path_; }
  // The file on the disk (for what the board's routines do not offer).
  DiskFile& file() { return *file_; }

  // Text lines: a line ends at CR LF, a lone LF or a lone CR (a line feed right
  // after a carriage return is skipped). False at the end of the file.
  bool ReadLine(std::string& line);
  bool AtEnd();
  // Writes the text and CR LF in one write (gathered while lines are held).
  [[nodiscard]] Status WriteLine(std::string_view text);
  // While held, the lines of WriteLine are gathered in memory and written
  // together in one write: when kHeldLimit bytes are waiting, at Flush, at any
  // other use of the file, when the hold ends and when the file is closed.
  // For a log that nobody reads while the program is at work; a run that is
  // killed meanwhile loses what was waiting.
  static constexpr std::size_t kHeldLimit = 64 * 1024;
  void HoldLines(bool hold);
  [[nodiscard]] Status Flush();

  // Byte stream.
  std::int64_t Length() const;
  std::int64_t Position() const { return pos_; }
  void Seek(std::int64_t pos);
  // Reads up to out.size() bytes at the position; the count read.
  std::size_t Read(ByteSpan out);
  std::string ReadText(std::size_t count);
  Status Write(ByteView data);
  Status Write(std::string_view text);
  // One write at the end of the file, whatever the position (leaves the position after it).
  Status Append(ByteView data);
  Status Sync();

  // Fixed-length records, numbered from 1. A record past the end reads as false;
  // a partial last record also reads as false (and is not counted).
  std::int32_t RecordLength() const { return recordLength_; }
  std::int32_t RecordCount() const;
  bool ReadRecord(std::int32_t number, ByteSpan out);
  Status WriteRecord(std::int32_t number, ByteView data);

 private:
  void DropReadBuffer();
  std::unique_ptr<DiskFile> file_;
  OpenMode mode_;
  bool readable_, writable_;
  std::int32_t recordLength_;
  std::string dosName_;
  HostPath path_;
  std::int64_t pos_ = 0;
  bool holding_ = false;
  std::string held_;  // lines written while held, not yet on the disk
  // read-ahead for text lines
  std::string buf_;
  std::size_t bufAt_ = 0;
  std::int64_t bufFilePos_ = 0;
};

// The table of open files, addressed by file number.
class FileTable {
 public:
  OpenedFile* Get(int number);
  OpenedFile& operator[](int number);  // the file must be open
  bool IsOpen(int number) const { return files_.count(number) != 0; }
  int NextFree() const;
  void Put(int number, std::unique_ptr<OpenedFile> file);
  void Close(int number);
  void CloseAll();

 private:
  std::map<int, std::unique_ptr<OpenedFile>> files_;
};

// Holds the lines of the toss log and of the trace file (OpenedFile::HoldLines)
// for as long as it lives, in a pass that writes lines for every message;
// Flush writes what waits (the pass does at each of its checkpoints).
class HeldLogLines {
 public:
  explicit HeldLogLines(Runtime& rt);
  ~HeldLogLines();
  HeldLogLines(const HeldLogLines&) = delete;
  HeldLogLines& operator=(const HeldLogLines&) = delete;
  void Flush();

 private:
  Runtime& rt_;
};

// Opens name on file number `channel` as the mode and access words say (the
// trace line is written first). A refused open ends the run (ProgramStop).
OpenedFile& OpenFile(Runtime& rt, std::string_view name, std::string_view mode, std::string_view access, int channel,
                     std::int32_t recordLength);
void CloseFile(Runtime& rt, int channel);

// "Y" answers of the board: an empty file counts as absent and is deleted
// (only for a name without wildcards).
bool FileExists(Runtime& rt, std::string_view name);
std::int64_t FileSize(Runtime& rt, std::string_view name);   // -1 when FileExists says no
std::int32_t FileStamp(Runtime& rt, std::string_view name);  // -1 when FileExists says no
// Deletes the file (every match of a wildcard name). Ok when it is gone (or
// was never there); the name and the system's error text when the system
// refused (a read-only or immutable file or directory).
Status DeleteIfExists(Runtime& rt, std::string_view name);
// The size of a file, -1 when it is absent; unlike FileSize an empty file is
// left alone (another program may just have made it to append to).
std::int64_t SizeOfFile(Runtime& rt, std::string_view name);
// 0 when the name is a directory we may create and delete files in, else the
// error (ENOTDIR for a missing one; a read-only file system refuses even root).
int DirectoryWritable(Runtime& rt, std::string_view name);
// Flushes the whole file system that holds a directory: what several files
// written there last (an archiver's output) survives a crash.
[[nodiscard]] Status SyncFileSystem(Runtime& rt, std::string_view directory);
// Writes a file anew, whole or not at all: the bytes go to a temporary name
// beside it ("<name>.new"), are synced and renamed into place, and the
// directory is synced. A reader, or a run killed meanwhile, sees the old
// file or the new one, never a part.
[[nodiscard]] Status ReplaceFile(Runtime& rt, std::string_view name, std::string_view bytes);
// Renames a file, replacing the target when it exists (one step: a reader sees
// the old file or the new one, never a part).
[[nodiscard]] Status RenameFile(Runtime& rt, std::string_view from, std::string_view to);
void CopyFile(Runtime& rt, std::string_view source, std::string_view target);
void AppendFile(Runtime& rt, std::string_view source, std::string_view target);
void ChangeDir(Runtime& rt, std::string_view path);

// Renames a file without ever replacing one: kind Exists when the target
// name is taken (the names are board names).
[[nodiscard]] Status RenameNoReplace(Runtime& rt, std::string_view from, std::string_view to);
// The same on the real disk by host paths, for the files child programs
// left (an archiver's members): 0, or the error (EEXIST when the name is taken).
int RenameNoReplace(const HostPath& from, const HostPath& to);
// What a board name stands for (kind None when nothing has the name), with
// its birth time; a link is not followed.
FileInfo InfoOf(Runtime& rt, std::string_view name);

// Whole-file helpers over the host layer (no trace line, no stop): used where
// the board's own code read a file in one piece.
Result<Bytes> ReadWholeFile(Runtime& rt, std::string_view name);
// The same by host path (a file named on a tool's command line).
Result<Bytes> ReadWholeHostFile(Runtime& rt, const HostPath& path);
Result<std::string> ReadWholeText(Runtime& rt, std::string_view name);

// Appends one entry (a queue entry, a log line) to a shared file in one
// write on a descriptor opened for it, creating the file when absent; all
// of it or nothing (DiskFile::Write takes back what a failed write left).
[[nodiscard]] Status AppendEntry(Runtime& rt, std::string_view name, ByteView entry, bool sync = false);
[[nodiscard]] Status AppendLine(Runtime& rt, std::string_view name, std::string_view line);  // line + CR LF

// Directory listing on file number 43 (see DirList): order "NAME", "DATE" or
// any other word; "END" closes and deletes the list file.
void DirList(Runtime& rt, std::string_view pattern, std::string_view order);
// The same listing read back whole: bare names in the listing's order.
std::vector<std::string> ListNames(Runtime& rt, std::string_view pattern, std::string_view order);

// Sorts the lines of a text file in place (whole-line ascending byte order).
void SortFile(Runtime& rt, std::string_view name);

// The trace file: "OPEN" (anywhere in the word, any case) opens it and takes
// the channel number from the command line; any other word closes and deletes it.
void TraceFile(Runtime& rt, std::string& name, std::string_view action);
void TraceLine(Runtime& rt, std::string_view line);

// Ends the run at once on a configuration error: prints the message, closes
// and deletes the trace file, throws ProgramStop{1}.
[[noreturn]] void FatalStop(Runtime& rt, std::string_view message);
// Ends the run on a refused open or a disk error: prints the error text with the
// file name, leaves the trace file behind, throws ProgramStop{2}.
[[noreturn]] void FileErrorStop(Runtime& rt, std::string_view name, int error);
// The same for a failure the host layer reported: its error number, EIO
// when it had none.
[[noreturn]] void FileErrorStop(Runtime& rt, std::string_view name, const Status& failure);

// The text of a host error in the board's words ("File not found", ...).
std::string HostErrorText(int error, bool directoryMissing = false);

}  // namespace suite
