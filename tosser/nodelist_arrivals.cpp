// Lists and diffs that arrived archived are unpacked where they arrived, the
// network directory; the archive is deleted once its list is out and on disk.

#include "fido/nodelist.h"
#include "suite/archive.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/nodelist.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// A name from another system as it may be shown: control characters as "?".
std::string Shown(std::string_view name) {
  std::string out(name);
  // The cast matters where char is signed: a byte above 127 would otherwise compare as negative
  // and turn into "?" too.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

}  // namespace

// The screen and log get the text with its indent; the network log gets it trimmed.
void NodelistStatus(Tosser& tosser, std::string_view text) {
  suite::ShowAndLog(tosser.rt, text, 0);
  suite::NetworkLog(tosser.rt, suite::Trim(text));
}

// Runs with the outbound directory as the current one, so bare names resolve there, and changes to
// the main directory at the end. An archive that is not fully unpacked stays and sets workLeft.
void UnpackNodelistArrivals(Tosser& tosser, const std::string& base, std::string_view kind) {
  suite::Runtime& rt = tosser.rt;
  const std::string listBase = tosser.fido.config.NodelistName;
  const std::string diffBase = fido::DiffBaseName(listBase);
  suite::ChangeDir(rt, tosser.fido.config.OutboundDir);
  for (const std::string& name : suite::ListNames(rt, base + ".*", "")) {
    // Skips both an absent file (-1) and an empty one (0).
    if (suite::SizeOfFile(rt, name) <= 0) continue;
    const std::string prefix = suite::ArchiveCommandOfFile(rt, name);
    // The pattern also matches plain lists and diffs, which have no archiver and stay as they are.
    if (prefix == suite::kUnknownArchive) continue;
    const std::string program = suite::ArchiverName(prefix);
    const std::string head = "  Incoming Node " + std::string(kind) + " " + name + " ";
    suite::NetworkLog(rt, "Received Archived " + suite::RTrim(rt.Selected().NetName) + " Node " + std::string(kind) +
                              " " + name);
    // The callback is asked about each member by bare name. With NODELIST configured, NODELIST.315
    // is accepted only if no such file exists, even an empty one, so an archive cannot replace a
    // list already there. An empty diff base matches nothing.
    const suite::UnpackReport report = suite::UnpackArchive(rt, name, prefix, [&](std::string_view bare) {
      const bool ours = fido::ListExtensionNumber(bare, listBase) >= 0 ||
                        (!diffBase.empty() && fido::ListExtensionNumber(bare, diffBase) >= 0);
      return ours && suite::SizeOfFile(rt, bare) < 0;
    });
    for (const suite::UnpackedMember& m : report.members)
      if (m.fate != suite::UnpackedMember::Fate::kTaken)
        suite::ShowAndLog(rt, head + "member " + Shown(m.member) + " not taken", 0);
    // Each continue here goes on to the next archive, past the deletion below.
    switch (report.result) {
      case suite::UnpackResult::kArchiverMissing:
        NodelistStatus(tosser, head + "unable to find " + program + ".EXE");
        rt.workLeft = true;
        continue;
      case suite::UnpackResult::kNoMemory:
        NodelistStatus(tosser, head + "insufficient memory for " + program + ".EXE");
        rt.workLeft = true;
        continue;
      case suite::UnpackResult::kStopped:
      case suite::UnpackResult::kFailed:
      case suite::UnpackResult::kPartly:
        NodelistStatus(tosser, head + "could not be unarchived by " + program + ", kept");
        rt.workLeft = true;
        continue;
      case suite::UnpackResult::kUnpacked:
        break;
    }
    NodelistStatus(tosser, head + "unarchived using " + program);
    // Must come before the deletion, which removes the archive the list could be unpacked from
    // again. A failed sync does not prevent the deletion.
    suite::SyncFileSystem(rt, ".").IgnoreError("the list is whole on disk; the sync only shortens what a crash could lose");
    if (suite::Status s = suite::DeleteIfExists(rt, name); !s) {
      NodelistStatus(tosser, head + "unarchived but not deleted: " + s.message());
      rt.workLeft = true;
    }
  }
  suite::ChangeDir(rt, rt.paths.Main());
}

}  // namespace tosser
