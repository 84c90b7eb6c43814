// The pass "Checking Archived Packets": every mail bundle in the network
// directory is recognised by its first bytes, unpacked there by its archiver
// and deleted once what came out of it is on disk. Members never replace a
// file there (a taken name gets a fresh one), side files are not taken, and a
// member whose name cannot be made safe is refused. A bundle whose archiver
// failed (or was stopped), or that had members refused, is kept as NAME.BAD
// for the SysOp; the members that did come out are tossed.

#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "fido/outbound_names.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "suite/archive.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/journal.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/network_directory.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The first 5 bytes of a file, blanks where it is shorter.
std::string FirstBytes(suite::Runtime& rt, const std::string& name) {
  const int ch = rt.files.NextFree();
  suite::OpenedFile& f = suite::OpenFile(rt, name, "BINARY", "READ", ch, 0);
  std::string first = f.ReadText(5);
  suite::CloseFile(rt, ch);
  first.resize(5, ' ');
  return first;
}

// Flushes the file system of the current directory, so that the packets an
// archiver left there survive a crash once their bundle is gone.
void SyncCurrentDirectory(suite::Runtime& rt) {
  suite::SyncFileSystem(rt, ".").IgnoreError(
      "the packets are whole on disk already; the sync only shortens what a lost machine could lose");
}

// A name from another system as it may be shown: control characters as "?".
std::string Shown(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

// Keeps a bundle that did not unpack (or not wholly) under another name, so
// that no mail is lost and the next run does not try it again: NAME.BAD, or
// NAME.BAD1, ... when a bundle kept earlier has that name. `how` says what
// happened ("could not be unarchived"); the toss log names the archiver.
void KeepBundle(suite::Runtime& rt, const std::string& name, const std::string& how, const std::string& program) {
  rt.workLeft = true;
  const suite::HostPath from = rt.host.Resolve(name);
  std::string kept;
  for (int n = 0;; ++n) {
    kept = name + ".BAD" + (n == 0 ? std::string() : std::to_string(n));
    const suite::HostPath to = rt.host.Resolve(kept);  // an existing name in any case
    if (const auto there = rt.host.disk().Stat(to, false); there && there->kind != suite::FileKind::None) continue;
    const suite::Status renamed = rt.host.disk().RenameNoReplace(from, to);
    if (renamed) break;
    if (renamed.kind() == suite::StatusKind::Exists) continue;
    const int error = renamed.ErrorOrIo();
    suite::ShowAndLog(rt, "  Incoming packet " + name + " " + how + ", could not be kept as " + kept,
                      suite::kTossLogFile);
    suite::FileErrorStop(rt, name, error);
  }
  suite::ShowAndLog(rt,
                    "  Incoming packet " + name + " " + how + (program.empty() ? "" : " by " + program) +
                        ", kept as " + kept,
                    suite::kTossLogFile);
  suite::NetworkLog(rt, "Incoming packet " + name + " " + how + ", kept as " + kept);
}

// The bundle being unpacked is recorded in "unpkjrnl." + network number in
// the data directory, so that a run that breaks off is finished by the next
// one without tossing a member twice:
//   bundle <size> <stamp> <name>   before its archiver runs
//   take<TAB><member><TAB><name>   before a member is moved out, under that name
//   unpacked                       once every member is out and on disk
// The bundle is deleted after the last line, and the journal after that.
class UnpackJournal {
 public:
  explicit UnpackJournal(suite::Runtime& rt)
      : rt_(rt), journal_(rt, suite::DataFile(rt, "unpkjrnl." + suite::IntStr(rt.NetworkNumber))) {}

  suite::Journal& journal() { return journal_; }
  void Begin(const std::string& bundle) { Check(journal_.Begin({"bundle " + Identity(bundle) + " " + bundle})); }
  void Take(std::string_view member, std::string_view name) {
    Check(journal_.Add("take\t" + std::string(member) + "\t" + std::string(name)));
  }
  void Unpacked() { Check(journal_.Add("unpacked")); }
  void Remove() { Check(journal_.Remove()); }

  // "<size> <stamp>" of a file in the current directory.
  std::string Identity(const std::string& bundle) {
    return std::to_string(suite::FileSize(rt_, bundle)) + " " + std::to_string(suite::FileStamp(rt_, bundle));
  }

 private:
  void Check(const suite::Status& s) {
    if (!s) suite::StopWorkLeft(rt_, s.message() + ": the bundle stays for the next run");
  }
  suite::Runtime& rt_;
  suite::Journal journal_;
};

// What became of a bundle's members, and of the bundle: deleted when it was
// unpacked whole, kept for the SysOp otherwise.
void UnpackedBundle(suite::Runtime& rt, const std::string& name, const std::string& program,
                    const suite::UnpackReport& report, UnpackJournal& journal, const std::set<std::string>& taken) {
  bool refused = false;
  for (const suite::UnpackedMember& m : report.members) {
    const std::string head = "  Incoming packet " + name + " ";
    switch (m.fate) {
      case suite::UnpackedMember::Fate::kTaken: break;
      case suite::UnpackedMember::Fate::kRenamed:
        suite::ShowAndLog(rt, head + "member " + Shown(m.member) + " saved as " + m.name, suite::kTossLogFile);
        break;
      case suite::UnpackedMember::Fate::kRefused:
        suite::ShowAndLog(rt, head + "member " + Shown(m.member) + " refused: unsafe name", suite::kTossLogFile);
        refused = true;
        break;
      case suite::UnpackedMember::Fate::kDropped:
        if (taken.count(m.name) == 0)
          suite::ShowAndLog(rt, head + "side file " + m.name + " dropped", suite::kTossLogFile);
        break;
      case suite::UnpackedMember::Fate::kFailed:
        suite::ShowAndLog(rt, head + "member " + m.name + " not taken: " + suite::HostErrorText(m.error),
                          suite::kTossLogFile);
        refused = true;
        break;
    }
  }
  switch (report.result) {
    case suite::UnpackResult::kArchiverMissing:
      suite::ShowAndLog(rt, "  Incoming packet " + name + " unable to find " + program + ".EXE", suite::kTossLogFile);
      rt.workLeft = true;
      return;
    case suite::UnpackResult::kNoMemory:
      suite::ShowAndLog(rt, "  Incoming packet " + name + " insufficient memory for " + program + ".EXE",
                        suite::kTossLogFile);
      rt.workLeft = true;
      return;
    case suite::UnpackResult::kStopped:
    case suite::UnpackResult::kFailed:
      // What came out (if anything) is tossed; the bundle stays whole.
      SyncCurrentDirectory(rt);
      KeepBundle(rt, name, "could not be unarchived", program);
      return;
    case suite::UnpackResult::kPartly:
      SyncCurrentDirectory(rt);
      KeepBundle(rt, name, "partly unarchived", program);
      return;
    case suite::UnpackResult::kUnpacked:
      break;
  }
  suite::ShowAndLog(rt, "  Incoming packet " + name + " unarchived using " + program, suite::kTossLogFile);
  SyncCurrentDirectory(rt);
  if (refused) {
    // A member that was not taken is still in the bundle, for the SysOp.
    KeepBundle(rt, name, "had members refused", "");
    return;
  }
  journal.Unpacked();
  if (suite::Status s = suite::DeleteIfExists(rt, name); !s)
    suite::StopWorkLeft(rt, s.message() + ": unarchived but not deleted; the next run deletes it");
}

// Unpacks a bundle. `journal` has its "bundle" line already when `taken`
// names the members a run that broke off had moved out: those stay out.
void UnpackBundle(suite::Runtime& rt, const std::string& name, UnpackJournal& journal,
                  const std::set<std::string>& taken = {}, bool begun = false) {
  const std::string first = FirstBytes(rt, name);
  const std::string prefix = suite::ArchiveCommand(std::string_view(first));
  if (prefix == suite::kUnknownArchive) {
    suite::ShowAndLog(rt,
                      "  Incoming packet " + name + " unknown archive method " +
                          suite::IntStr(static_cast<unsigned char>(first[0])) + " " +
                          suite::IntStr(static_cast<unsigned char>(first[1])),
                      suite::kTossLogFile);
    rt.workLeft = true;
    return;
  }
  const std::string program = suite::ArchiverName(prefix);
  if (!begun) journal.Begin(name);
  // Side files in a bundle would become part of our outbound: never taken.
  const suite::UnpackReport report = suite::UnpackArchive(
      rt, name, prefix,
      [&](std::string_view bare) { return !fido::IsSideFileName(bare) && taken.count(std::string(bare)) == 0; },
      [&](std::string_view bare, std::string_view as) { journal.Take(bare, as); });
  UnpackedBundle(rt, name, program, report, journal, taken);
  journal.Remove();
}
// A bundle that a run that broke off was unpacking: deleted when all of it
// was out, else unpacked again without the members that were out already.
void FinishBrokenOffUnpacking(suite::Runtime& rt, UnpackJournal& journal) {
  const suite::Result<std::vector<std::string>> lines = journal.journal().Lines();
  if (!lines) suite::StopWorkLeft(rt, lines.message());
  if (lines->empty()) {
    if (journal.journal().Exists()) journal.Remove();
    return;
  }
  const std::string& head = lines->front();
  // "bundle <size> <stamp> <name>"
  std::size_t at = 0;
  for (int words = 0; words < 3 && at != std::string::npos; ++words) at = head.find(' ', at + (words ? 1 : 0));
  const std::string name = at == std::string::npos ? std::string() : head.substr(at + 1);
  const bool same = !name.empty() && suite::FileExists(rt, name) &&
                    head == "bundle " + journal.Identity(name) + " " + name;
  if (!same) {  // gone, or another bundle of that name came since
    journal.Remove();
    return;
  }
  std::map<std::string, std::string> movedAs;  // member -> the name it was last moved under
  bool unpacked = false;
  for (const std::string& line : *lines) {
    if (line == "unpacked") unpacked = true;
    if (!line.starts_with("take\t")) continue;
    const std::size_t tab = line.find('\t', 5);
    if (tab != std::string::npos) movedAs[line.substr(5, tab - 5)] = line.substr(tab + 1);
  }
  if (unpacked) {
    suite::ShowAndLog(rt, "  Incoming packet " + name + " was unarchived by a run that broke off: deleted",
                      suite::kTossLogFile);
    if (suite::Status s = suite::DeleteIfExists(rt, name); !s)
      suite::StopWorkLeft(rt, s.message() + ": unarchived but not deleted; the next run deletes it");
    journal.Remove();
    return;
  }
  std::set<std::string> taken;
  for (const auto& [member, as] : movedAs)
    if (suite::FileExists(rt, as)) taken.insert(member);
  suite::ShowAndLog(rt, "  Incoming packet " + name + " was being unarchived by a run that broke off: " +
                            std::to_string(taken.size()) + " member(s) out already",
                    suite::kTossLogFile);
  UnpackBundle(rt, name, journal, taken, true);
}

}  // namespace

void CheckArchivedPackets(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::SectionTitle(rt, "Checking Archived Packets");
  // Without its directory, or when nothing can be deleted there, the run
  // ends here (the current directory, the main one, is never searched instead).
  RequireNetworkDirectory(tosser);
  suite::ChangeDir(rt, tosser.fido.config.OutboundDir);
  UnpackJournal journal(rt);
  FinishBrokenOffUnpacking(rt, journal);
  for (const std::string& name : suite::ListNames(rt, "*.*", ""))
    if (fido::IsMailBundleName(name)) UnpackBundle(rt, name, journal);
  suite::ChangeDir(rt, rt.paths.Main());
  rt.console.FullScreenView();
}

}  // namespace tosser
