/*
 * Records the progress of a bundling step on disk, so that an interrupted step can be completed by
 * the next one. The step calls Begin first, NewBundle before the archiver runs, Notice afterwards
 * and Remove at the end. Failed file operations are handed to OutboundFileError.
 */
#include "tosser/bundle_journal.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "fido/config.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/bundler.h"
#include "tosser/pass_journal.h"
#include "tosser/queue_entry.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {


}  // namespace

// A journal still on disk means that an earlier step never got as far as Remove.
bool BundlingLeftOver(Tosser& tosser) { return BundleJournal(tosser).Exists(); }

BundleJournal::BundleJournal(Tosser& tosser)
    : tosser_(tosser),
      journal_(tosser.rt, suite::DataFile(tosser.rt, "bundjrnl." + suite::IntStr(tosser.rt.NetworkNumber))) {}

void BundleJournal::Begin() {
  const suite::Result<std::vector<std::string>> lines = journal_.Lines();
  if (!lines) OutboundFileError(tosser_, "cannot read", journal_.name(), lines.status());
  for (const std::string& line : *lines) {
    if (!line.starts_with("new ")) continue;
    // The search starts after "new ". In "new 0001.MO0 1:2/3" the blank is at 12, so the name is
    // the 8 characters from 4 and the address starts at 13.
    const std::size_t blank = line.find(' ', 4);
    if (blank == std::string::npos) continue;
    const std::string bundle = line.substr(4, blank - 4);
    bool noticed = false;
    for (const std::string& other : *lines) noticed = noticed || other == "noticed " + bundle;
    if (noticed) continue;
    const std::string path = tosser_.fido.config.EchoMailDirFile(bundle);
    if (!suite::FileExists(tosser_.rt, path)) continue;  // never made, or sent meanwhile
    const fido::FidoAddress to = fido::FidoAddress::Parse(line.substr(blank + 1));
    // Only the destination is filled in, as BundleNotice takes nothing else from the packet
    // header.
    fido::PacketHeader packet;
    packet.destZone = static_cast<std::uint16_t>(to.zone);
    packet.destNet = static_cast<std::uint16_t>(to.net);
    packet.destNode = static_cast<std::uint16_t>(to.node);
    packet.destPoint = static_cast<std::uint16_t>(to.point);
    Notice(bundle, packet, tosser_.rt.clock->Local());
  }
  // This must follow the loop: the old lines are the only record of notices still owed, and Notice
  // marks them in that same journal.
  if (suite::Status s = journal_.Begin({"archive"}); !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), s);
}

void BundleJournal::NewBundle(const std::string& bundle, const fido::FidoAddress& destination) {
  if (suite::Status s = journal_.Add("new " + bundle + " " + destination.Text()); !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), s);
}

void BundleJournal::Notice(const std::string& bundle, const fido::PacketHeader& packet, const std::tm& now) {
  suite::Runtime& rt = tosser_.rt;
  const std::string notices = suite::DataFile(rt, "ArcMail." + suite::IntStr(rt.NetworkNumber));
  const suite::Bytes entry = suite::QueueEntryBytes(
      BundleNotice(rt, packet, bundle, tosser_.fido.config.EchoMailDir, now), "");
  if (suite::Status s = AppendBatch(rt, {Append{notices, entry}}, rt.host.Resolve(journal_.name()).string(),
                                    "noticed " + bundle);
      !s)
    OutboundFileError(tosser_, "cannot append a bundle notice to", notices, s);
}

// Call it only after the last notice, since a bundle not yet noticed would be forgotten with the
// journal.
void BundleJournal::Remove() {
  if (suite::Status s = journal_.Remove(); !s)
    OutboundFileError(tosser_, "cannot delete", journal_.name(), s);
}

}  // namespace tosser
