/*
 * Rolls a broken-off packing pass back to its last checkpoint so that it can go on from there. A
 * pass calls Begin, then Note ahead of its first write to a file, then Checkpoint once a stretch
 * of the work file is done, and Remove at the end. After a stop, LeftOver tells which pass was
 * running, and Recover undoes what followed the last mark and returns the offset to continue from.
 * Note and Checkpoint share the set of names noted since the last mark; Begin, Recover and
 * Checkpoint empty it. A journal write or file sync that fails ends the run, so the last good mark
 * still stands.
 */
#include "tosser/pass_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fido/config.h"
#include "fido/packet.h"
#include "fido/packet_writer.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/queue_entry.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::string_view kPass = "pass ";
constexpr std::string_view kCheckpoint = "checkpoint ";
constexpr std::string_view kFile = "file ";
constexpr std::string_view kNew = "new ";

bool IsPacketName(std::string_view name) {
  return name.size() > 4 && suite::EqualNoCase(name.substr(name.size() - 4), ".PKT");
}

// The length of a file that counts: a packet's end marker is written over
// by the next message, so it does not count.
std::int64_t CountingLength(suite::Disk& disk, const suite::HostPath& path, bool packet) {
  // A file that is missing or cannot be examined counts as 0 bytes. A packet of 1000 bytes whose
  // last two are zero counts as 998; one too short for a header plus marker keeps its full length.
  const suite::Result<suite::FileInfo> info = disk.Stat(path);
  if (!info || info->kind == suite::FileKind::None) return 0;
  std::int64_t length = info->size;
  if (!packet || length < static_cast<std::int64_t>(fido::PacketHeader::kSize) + 2) return length;
  auto file = disk.Open(path, {.read = true});
  if (!file) return length;
  std::array<std::byte, 2> last{};
  if (const auto n = (*file)->ReadAt(length - 2, last); n && *n == 2 && last[0] == std::byte{0} && last[1] == std::byte{0})
    length -= 2;
  return length;
}

// Compares against KindWord, the function that also writes the word, so both directions share one
// spelling.
std::optional<MailKind> KindOfWord(std::string_view word) {
  for (const MailKind kind : {MailKind::EchoMail, MailKind::NetMail, MailKind::ArcMail, MailKind::Attached,
                              MailKind::Tick})
    if (KindWord(kind) == word) return kind;
  return std::nullopt;
}

// The length has a meaning only when created is false.
struct FileLine {
  std::string name;
  bool created = false;
  std::int64_t length = 0;
};

std::optional<FileLine> ParseFileLine(const std::string& line) {
  if (line.starts_with(kNew)) return FileLine{line.substr(kNew.size()), true, 0};
  if (!line.starts_with(kFile)) return std::nullopt;
  // The length follows the last blank, so a name may itself hold blanks: "file A B.PKT 998" gives
  // "A B.PKT" and 998. A line with no name between the prefix and that blank is refused.
  const std::size_t blank = line.rfind(' ');
  if (blank <= kFile.size()) return std::nullopt;
  return FileLine{line.substr(kFile.size(), blank - kFile.size()), false, std::atoll(line.c_str() + blank + 1)};
}

}  // namespace

[[noreturn]] void OutboundFileError(Tosser& tosser, const std::string& what, const std::string& name, int error) {
  suite::Runtime& rt = tosser.rt;
  const std::string line = "    *** " + what + " " + name + ": " + suite::HostErrorText(error) + " ***";
  suite::ShowAndLog(rt, line, suite::kTossLogFile);
  suite::NetworkLog(rt, suite::Trim(line));
  suite::FileErrorStop(rt, name, error);
}

[[noreturn]] void OutboundFileError(Tosser& tosser, const std::string& what, const std::string& name,
                                    const suite::Status& failure) {
  OutboundFileError(tosser, what, name, failure.ErrorOrIo());
}

PassJournal::PassJournal(Tosser& tosser) : tosser_(tosser), journal_(tosser.rt, NameOf(tosser)) {}

std::string PassJournal::NameOf(Tosser& tosser) {
  return suite::DataFile(tosser.rt, "packjrnl." + suite::IntStr(tosser.rt.NetworkNumber));
}

// Only reads, and looks at the first line alone; an unreadable journal or an unknown word gives no
// kind.
std::optional<MailKind> PassJournal::LeftOver() const {
  const suite::Result<std::vector<std::string>> lines = journal_.Lines();
  if (!lines || lines->empty() || !(*lines)[0].starts_with(kPass)) return std::nullopt;
  return KindOfWord(std::string_view((*lines)[0]).substr(kPass.size()));
}

// Works from the journal's lines alone and replaces them only at the end, so a recovery that is
// itself broken off can be repeated from the start.
std::int64_t PassJournal::Recover() {
  suite::Runtime& rt = tosser_.rt;
  const suite::Result<std::vector<std::string>> read = journal_.Lines();
  if (!read) OutboundFileError(tosser_, "cannot read", journal_.name(), read.status());
  const std::vector<std::string>& lines = *read;
  if (!lines.empty() && lines[0].starts_with(kPass))
    if (const auto kind = KindOfWord(std::string_view(lines[0]).substr(kPass.size()))) kind_ = *kind;

  std::int64_t at = 0;
  std::size_t after = 0;  // the first line after the last checkpoint
  // The last mark wins: with "checkpoint 0" and later "checkpoint 5000", at becomes 5000 and only
  // files named below that second line are rolled back.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(kCheckpoint)) continue;
    at = std::atoll(lines[i].c_str() + kCheckpoint.size());
    after = i + 1;
  }

  std::set<std::string> restored;
  std::vector<std::string> packets;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<FileLine> f = ParseFileLine(lines[i]);
    if (!f) continue;
    // Packets named before the checkpoint are collected too, although they are not cut back.
    if (IsPacketName(f->name) && std::find(packets.begin(), packets.end(), f->name) == packets.end())
      packets.push_back(f->name);
    // The first line of a file after the checkpoint tells its state then.
    if (i < after || !restored.insert(f->name).second) continue;
    const suite::HostPath path = rt.host.Resolve(f->name);
    suite::Disk& disk = rt.host.disk();
    if (f->created) {
      // The line is written before the file is created, so a run may have stopped between the two;
      // a file that is not there is no error.
      if (suite::Status s = disk.Unlink(path); !s && !s.NotFound())
        OutboundFileError(tosser_, "cannot delete", f->name, s);
      continue;
    }
    const suite::Result<suite::FileInfo> info = disk.Stat(path);
    if (!info || info->kind == suite::FileKind::None) continue;  // sent and removed meanwhile
    // Truncating to a greater length would lengthen the file, so one already at or below its noted
    // length is left alone.
    if (info->size <= f->length) continue;
    auto file = disk.Open(path, {.write = true});
    if (!file) OutboundFileError(tosser_, "cannot cut back", f->name, file.status());
    if (suite::Status s = (*file)->Truncate(f->length); !s) OutboundFileError(tosser_, "cannot cut back", f->name, s);
  }
  for (const std::string& packet : packets) {
    const suite::HostPath path = rt.host.Resolve(packet);
    if (suite::SizeOfFile(rt, packet) < 0) continue;
    // Comes after the cutting, because the noted length leaves the end marker out: a packet cut to
    // 998 bytes needs its marker back.
    fido::EndPacketFile(rt, packet);
    if (suite::Status s = rt.host.disk().SyncFile(path); !s) OutboundFileError(tosser_, "cannot sync", packet, s);
  }
  suite::SyncDirectory(rt, suite::PathNoSlash(tosser_.fido.config.OutboundDir));

  // The old lines may go only now, with the files restored and synced; before that they are the
  // sole record of what to undo.
  if (suite::Status s = journal_.Begin({std::string(kPass) + std::string(KindWord(kind_)),
                                        std::string(kCheckpoint) + std::to_string(at)});
      !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), s);
  noted_.clear();
  created_ = false;
  return at;
}

void PassJournal::Begin(MailKind kind) {
  kind_ = kind;
  noted_.clear();
  created_ = false;
  if (suite::Status s =
          journal_.Begin({std::string(kPass) + std::string(KindWord(kind)), std::string(kCheckpoint) + "0"});
      !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), s);
}

// Must run before the write it announces, since the length is measured here. A second call before
// the next checkpoint does nothing, which keeps the earliest length, the one to return to.
void PassJournal::Note(const std::string& name, bool creating) {
  if (!noted_.insert(name).second) return;
  std::string line;
  if (creating) {
    line = std::string(kNew) + name;
    created_ = true;
  } else {
    line = std::string(kFile) + name + " " +
           std::to_string(CountingLength(tosser_.rt.host.disk(), tosser_.rt.host.Resolve(name), IsPacketName(name)));
  }
  if (suite::Status s = journal_.Add(line); !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), s);
}

// A file that cannot be opened is passed over here; the sync in Checkpoint reports the failure.
void PassJournal::WriteBehind() {
  for (const std::string& name : noted_)
    if (auto file = tosser_.rt.host.disk().Open(tosser_.rt.host.Resolve(name), {.read = true})) (*file)->StartWriteBack();
}

void PassJournal::Checkpoint(std::int64_t at, QueueBatch* moved) {
  suite::Runtime& rt = tosser_.rt;
  WriteBehind();  // all files' writes under way at once, then waited for
  for (const std::string& name : noted_)
    if (suite::Status s = rt.host.disk().SyncFile(rt.host.Resolve(name)); !s)
      OutboundFileError(tosser_, "cannot sync", name, s);
  // A new file's directory entry needs its own sync, which is skipped when nothing was created.
  if (created_) suite::SyncDirectory(rt, suite::PathNoSlash(tosser_.fido.config.OutboundDir));

  const std::string mark = std::string(kCheckpoint) + std::to_string(at);
  // Without moved records there is nothing to wait for, and the mark is added directly.
  if (moved != nullptr && moved->Size() > 0) {
    // The writer of the moved records adds the mark once they are on disk.
    if (suite::Status s = moved->Flush(rt.host.Resolve(journal_.name()).string(), mark); !s) {
      suite::ShowAndLog(rt, "  " + s.message(), suite::kTossLogFile);
      OutboundFileError(tosser_, "cannot append the moved records of", journal_.name(), s);
    }
  } else if (suite::Status s = journal_.Add(mark); !s) {
    OutboundFileError(tosser_, "cannot write", journal_.name(), s);
  }
  // Cleared only after the mark is written. The next write to the same file then gets a fresh line
  // with its present length, so a later recovery keeps what this checkpoint covers.
  noted_.clear();
  created_ = false;
}

void PassJournal::Remove() {
  if (suite::Status s = journal_.Remove(); !s)
    OutboundFileError(tosser_, "cannot delete", journal_.name(), s);
}

}  // namespace tosser
