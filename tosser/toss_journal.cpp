/*
 * Keeps a record on disk of which packets are being queued, so that a run that broke off can be
 * told apart into packets to delete and packets to toss again. FinishBrokenOffBatch reads an old
 * journal and must run before the pass lists its packets. After that each batch goes through
 * Begin, the writer's flush and Done, in that order, and the pass closes with Finish or Abandon.
 * The journal goes only after the deletions have been waited for and the directory synced, because
 * it is the only proof that a leftover packet was already queued.
 */
#include "tosser/toss_journal.h"

#include <cerrno>

#include "suite/files.h"
#include "suite/journal.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The name of a journal line whose file is still the one recorded; empty
// when it is gone or another file has its name now.
std::string StillThere(const std::string& line, suite::Runtime& rt, const std::string& dir) {
  // Skips three blanks, not more, so a name with blanks survives: in "1204 17 88 A B.PKT" the name
  // starts at 11 and is "A B.PKT".
  std::size_t at = 0;
  for (int field = 0; field < 3 && at != std::string::npos; ++field) {
    at = line.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at >= line.size()) return {};
  const std::string name = line.substr(at);
  // The line is built anew from the file's present state and compared whole, so a change in size,
  // time or file number alone gives an empty name and the file is left alone.
  return PacketLine(rt.host.disk(), name, rt.host.Resolve(dir + "\\" + name)) == line ? name : std::string();
}

}  // namespace

std::string TossJournalName(const Tosser& tosser) {
  const std::string data = tosser.rt.paths.Data();
  const std::string name = "tossjrnl." + suite::IntStr(tosser.rt.NetworkNumber);
  return data.empty() ? name : data + "\\" + name;
}

std::string PacketLine(suite::Disk& disk, std::string_view name, const suite::HostPath& hostPath) {
  const suite::Result<suite::FileInfo> info = disk.Stat(hostPath);
  return info ? PacketLine(name, *info) : std::string();
}

std::string PacketLine(std::string_view name, const suite::FileInfo& info) {
  if (info.kind == suite::FileKind::None) return {};
  // The name comes last because it is the one field that may hold blanks; StillThere relies on
  // this order.
  return std::to_string(static_cast<long long>(info.size)) + " " + std::to_string(info.modified) + " " +
         std::to_string(static_cast<unsigned long long>(info.inode)) + " " + std::string(name);
}

TossJournal::TossJournal(Tosser& tosser)
    : t_(tosser),
      dir_(suite::PathNoSlash(tosser.fido.config.OutboundDir)),
      name_(TossJournalName(tosser)),
      deleter_(tosser.rt.host.UnwatchedDisk()) {}

namespace {
constexpr std::string_view kNotDeleted = ": tossed but not deleted; the next run deletes it without tossing it again";
}  // namespace

void TossJournal::FinishBrokenOffBatch() {
  suite::Runtime& rt = t_.rt;
  // A journal begun but never renamed into place recorded nothing.
  rt.host.disk()
      .Unlink(rt.host.Resolve(name_).string() + ".new")
      .IgnoreError("a journal begun but never renamed into place recorded nothing; the next begin replaces it");
  const suite::Journal journal(rt, name_);
  const auto lines = journal.Lines();
  if (!lines) suite::StopWorkLeft(rt, lines.message());
  if (!journal.Exists()) return;
  bool appended = false;
  std::vector<std::string> queued;   // the packets of the batches the writer marked
  std::vector<std::string> pending;  // those after the last mark
  // With the lines P1, P2, appended, P3, the mark moves P1 and P2 to queued and P3 stays pending.
  // P1 and P2 are deleted; P3 is left in the directory for the pass to find.
  for (const std::string& line : *lines) {
    if (line == kAppendedMark) {
      appended = true;
      queued.insert(queued.end(), pending.begin(), pending.end());
      pending.clear();
    } else {
      pending.push_back(line);
    }
  }
  if (appended) {
    // Queued whole by the broken-off run: what is left of it goes now.
    std::vector<std::string> names;
    for (const std::string& line : queued)
      if (std::string name = StillThere(line, rt, dir_); !name.empty()) names.push_back(std::move(name));
    suite::ShowAndLog(rt,
                      "  Finishing the toss of a run that broke off: " +
                          suite::IntStr(static_cast<std::int32_t>(names.size())) + " packet(s) already queued deleted",
                      suite::kTossLogFile);
    DeletePackets(names);
  }
  if (!pending.empty()) {
    suite::ShowAndLog(rt, "  Tossing again the packets of a run that broke off before they were queued",
                      suite::kTossLogFile);
  }
  // Reached only when DeletePackets did not stop the run, so a queued packet that could not be
  // deleted keeps its record.
  Remove();
}

TossJournal::Record TossJournal::Begin(const std::vector<TossedPacket>& packets) {
  suite::Runtime& rt = t_.rt;
  Record record{rt.host.Resolve(name_).string(), {}};
  // A packet whose file could not be read for its facts has an empty line and is not recorded.
  for (const TossedPacket& packet : packets)
    if (!packet.line.empty()) record.lines.push_back(packet.line);
  if (begun_) return record;
  // The pass's first batch starts the journal whole (its name made to last).
  suite::Journal journal(rt, name_);
  if (const suite::Status s = journal.Begin(record.lines); !s) suite::StopWorkLeft(rt, s.message() + ": nothing queued");
  begun_ = true;
  // These lines are in the journal already; handed back, they would be written a second time by
  // the writer.
  record.lines.clear();
  return record;
}

// Only hands the work over and does not wait; a failed deletion comes to light in Settle. Both
// lists keep the packets' order, so equal positions mean the same packet.
void TossJournal::Done(const std::vector<TossedPacket>& packets) {
  std::vector<suite::HostPath> paths;
  std::vector<std::string> boardNames;
  for (const TossedPacket& packet : packets) {
    boardNames.push_back(dir_ + "\\" + packet.name);
    paths.push_back(packet.path);
  }
  deleter_.Delete(std::move(paths), std::move(boardNames));
}

suite::Status TossJournal::Settle() {
  const suite::Status s = deleter_.Wait();
  deleter_.Reset();
  // Synced before the caller removes the journal: otherwise a crash could bring a deleted packet
  // back with no record that it was queued.
  suite::SyncDirectory(t_.rt, dir_);
  return s;
}

void TossJournal::Finish() {
  if (!begun_) return;
  begun_ = false;
  if (suite::Status s = Settle(); !s) suite::StopWorkLeft(t_.rt, s.message() + std::string(kNotDeleted));
  Remove();
}

void TossJournal::Abandon() {
  if (!begun_) return;
  begun_ = false;
  // A failure is logged here and does not stop the run, since the pass ends it right afterwards
  // with the error that caused the abandoning.
  if (suite::Status s = Settle(); !s) {
    // The journal stays for the next run, which deletes what is left.
    suite::ShowAndLog(t_.rt, "    *** " + s.message() + std::string(kNotDeleted) + " ***", suite::kTossLogFile);
    suite::NetworkLog(t_.rt, s.message() + std::string(kNotDeleted));
    return;
  }
  suite::Journal(t_.rt, name_).Remove().IgnoreError(
      "without the writer's mark the last batch means nothing, and the ones before it are done; a journal that "
      "cannot go says the same next time");
}

void TossJournal::DeletePackets(const std::vector<std::string>& names) {
  suite::Runtime& rt = t_.rt;
  std::string refused;
  // One refusal does not keep the other packets from being deleted; the first message is kept and
  // ends the run after the sync.
  for (const std::string& name : names)
    if (suite::Status s = suite::DeleteIfExists(rt, dir_ + "\\" + name); !s && refused.empty()) refused = s.message();
  suite::SyncDirectory(rt, dir_);
  if (!refused.empty()) suite::StopWorkLeft(rt, refused + std::string(kNotDeleted));
}

void TossJournal::Remove() {
  if (suite::Status s = suite::Journal(t_.rt, name_).Remove(); !s) suite::StopWorkLeft(t_.rt, s.message());
}

}  // namespace tosser
