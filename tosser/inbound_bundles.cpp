// The pass "Checking Archived Packets": every mail bundle in the network
// directory is recognised by its first bytes, unpacked there by its archiver
// and deleted once what came out of it is on disk.
#include "tosser/inbound_bundles.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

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

void UnpackBundle(suite::Runtime& rt, const std::string& name) {
  const std::string first = FirstBytes(rt, name);
  const std::string prefix = suite::ArchiveCommand(std::string_view(first));
  if (prefix == suite::kUnknownArchive) {
    suite::ShowAndLog(rt,
                      "  Incoming packet " + name + " unknown archive method " +
                          suite::IntStr(static_cast<unsigned char>(first[0])) + " " +
                          suite::IntStr(static_cast<unsigned char>(first[1])),
                      suite::kTossLogFile);
    return;
  }
  const std::string program = suite::ArchiverName(prefix);
  switch (suite::Unpack(rt, name, prefix)) {
    case suite::UnpackResult::kArchiverMissing:
      suite::ShowAndLog(rt, "  Incoming packet " + name + " unable to find " + program + ".EXE", suite::kTossLogFile);
      return;
    case suite::UnpackResult::kNoMemory:
      suite::ShowAndLog(rt, "  Incoming packet " + name + " insufficient memory for " + program + ".EXE",
                        suite::kTossLogFile);
      return;
    case suite::UnpackResult::kStopped: {
      // A bundle its archiver cannot get through is kept under another name,
      // so that no mail is lost and the next run does not try it again; a
      // bundle kept earlier under that name stays.
      std::string kept = name + ".BAD";
      for (int n = 1; suite::FileExists(rt, kept); ++n) kept = name + ".BAD" + std::to_string(n);
      std::error_code ec;
      std::filesystem::rename(rt.host.Resolve(name), rt.host.Resolve(kept), ec);
      suite::ShowAndLog(rt, "  Incoming packet " + name + " could not be unarchived by " + program + ", kept as " + kept,
                        suite::kTossLogFile);
      suite::NetworkLog(rt, "Incoming packet " + name + " could not be unarchived, kept as " + kept);
      return;
    }
    case suite::UnpackResult::kUnpacked:
      break;
  }
  suite::ShowAndLog(rt, "  Incoming packet " + name + " unarchived using " + program, suite::kTossLogFile);
  SyncCurrentDirectory();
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
