/*
 * Keeps lists of text lines on the disk by synced appends and by replacing the whole file.
 * Additions go through one helper that opens, writes and syncs within the call, so no handle stays
 * open between calls. Begin or Add must come before AddLines, which does not create the file.
 */
#include "suite/journal.h"

#include "suite/files.h"
#include "suite/runtime.h"

namespace suite {

namespace {
// Text added to the end of a journal in one write, synced.
Status AppendSynced(Disk& disk, const HostPath& path, std::string_view text, bool create) {
  // Append mode puts the text behind what is there. The sync's status is returned, so Ok means
  // that both the write and the sync succeeded.
  Result<std::unique_ptr<DiskFile>> file = disk.Open(path, {.write = true, .create = create, .append = true});
  if (!file) return file.status();
  if (Status s = (*file)->Write(ToBytes(text)); !s) return s;
  return (*file)->Sync();
}
}  // namespace

Status AddJournalLine(Disk& disk, const HostPath& path, std::string_view line) {
  return AppendSynced(disk, path, std::string(line) + "\n", true);
}

Status AddJournalLines(Disk& disk, const HostPath& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return AppendSynced(disk, path, text, false);
}

void SyncDirectory(Runtime& rt, std::string_view dosDirectory) {
  rt.host.disk()
      .SyncDirectory(rt.host.Resolve(dosDirectory))
      .IgnoreError("the names are made; only their lasting through a crash is not assured");
}

bool Journal::Exists() const {
  const Result<FileInfo> info = rt_.host.disk().Stat(rt_.host.Resolve(name_));
  return info && info->kind != FileKind::None;
}

Result<std::vector<std::string>> Journal::Lines() const {
  std::vector<std::string> lines;
  const Result<Bytes> bytes = rt_.host.disk().ReadWhole(rt_.host.Resolve(name_));
  if (!bytes) {
    // A missing journal gives an empty list; another read failure must not look like that, or
    // recorded work would be taken for none.
    if (bytes.status().NotFound()) return lines;
    return Status::FromErrno(name_, bytes.status().ErrorOrIo());
  }
  const std::string text = ToText(*bytes);
  std::size_t at = 0;
  // For "a\nb\nc" this yields "a" and "b"; the search from "c" finds no LF, so the torn tail is
  // dropped.
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

Status Journal::Begin(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return ReplaceFile(rt_, name_, text);
}

Status Journal::Add(std::string_view line) {
  if (Status s = AddJournalLine(rt_.host.disk(), rt_.host.Resolve(name_), line); !s)
    return Status::FromErrno(name_, s.ErrorOrIo());
  return Status::Ok();
}

Status Journal::AddLines(const std::vector<std::string>& lines) {
  if (Status s = AddJournalLines(rt_.host.disk(), rt_.host.Resolve(name_), lines); !s)
    return Status::FromErrno(name_, s.ErrorOrIo());
  return Status::Ok();
}

Status Journal::Remove() {
  const HostPath path = rt_.host.Resolve(name_);
  // A journal already gone counts as removed, so Remove can be repeated.
  if (Status s = rt_.host.disk().Unlink(path); !s && !s.NotFound()) return Status::FromErrno(name_, s.ErrorOrIo());
  rt_.host.disk().SyncDirectory(path.parent_path()).IgnoreError("the journal is removed; the sync only hastens that on the disk");
  return Status::Ok();
}

}  // namespace suite
