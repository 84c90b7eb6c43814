// The pass "Checking Archived Packets": every mail bundle in the network
// directory is recognised by its first bytes, unpacked there by its archiver
// and deleted once what came out of it is on disk. Members never replace a
// file there (a taken name gets a fresh one), side files are not taken, and a
// member whose name cannot be made safe is refused. A bundle whose archiver
// failed (or was stopped), or that had members refused, is kept as NAME.BAD
// for the SysOp; the members that did come out are tossed.
#include "tosser/inbound_bundles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "fido/side_files.h"
#include "suite/archive.h"
#include "suite/console.h"
#include "suite/files.h"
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
void SyncCurrentDirectory() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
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
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) continue;
    const int error = suite::RenameNoReplace(from, to);
    if (error == 0) break;
    if (error == EEXIST) continue;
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

void UnpackBundle(suite::Runtime& rt, const std::string& name) {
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
  // Side files in a bundle would become part of our outbound: never taken.
  const suite::UnpackReport report =
      suite::UnpackArchive(rt, name, prefix, [](std::string_view bare) { return !fido::IsSideFileName(bare); });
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
      SyncCurrentDirectory();
      KeepBundle(rt, name, "could not be unarchived", program);
      return;
    case suite::UnpackResult::kPartly:
      SyncCurrentDirectory();
      KeepBundle(rt, name, "partly unarchived", program);
      return;
    case suite::UnpackResult::kUnpacked:
      break;
  }
  suite::ShowAndLog(rt, "  Incoming packet " + name + " unarchived using " + program, suite::kTossLogFile);
  SyncCurrentDirectory();
  if (refused) {
    // A member that was not taken is still in the bundle, for the SysOp.
    KeepBundle(rt, name, "had members refused", "");
    return;
  }
  if (suite::Status s = suite::DeleteIfExists(rt, name); !s)
    suite::StopWorkLeft(rt, s.message() + ": unarchived but not deleted; delete it by hand, or its packets are tossed twice");
}

}  // namespace

bool IsMailBundleName(std::string_view name) {
  if (name.size() < 3) return false;
  const char digit = name.back();
  if (digit < '0' || digit > '9') return false;
  static constexpr std::array<std::string_view, 7> kDays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  const std::string day = suite::Upper(name.substr(name.size() - 3, 2));
  for (const std::string_view d : kDays)
    if (day == d) return true;
  return false;
}

void CheckArchivedPackets(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::SectionTitle(rt, "Checking Archived Packets");
  // Without its directory, or when nothing can be deleted there, the run
  // ends here (the current directory, the main one, is never searched instead).
  RequireNetworkDirectory(tosser);
  suite::ChangeDir(rt, tosser.fido.config.OutboundDir);
  for (const std::string& name : suite::ListNames(rt, "*.*", ""))
    if (IsMailBundleName(name)) UnpackBundle(rt, name);
  suite::ChangeDir(rt, rt.paths.Main());
  rt.console.FullScreenView();
}

}  // namespace tosser
