// The journal of the bundling step ("bundjrnl." + network number in the data
// directory), so that every bundle the step makes is announced exactly once
// whatever moment a run is stopped:
//   archive             the step has begun
//   new NAME ADDRESS    the archiver is about to make bundle NAME (it did not
//                       exist) for the system at ADDRESS
//   noticed NAME        the notice of NAME is in the ArcMail queue (added by
//                       the writer of the notice once it is on disk)
// A step that finds the journal of an earlier one first queues the notice of
// every new bundle that exists and was not noticed. The archiver (a child in
// a process group of its own) finishes its bundle when the run is killed,
// and holds the network lock until it is done, so the next run sees it whole.
#pragma once

#include <ctime>
#include <string>

#include "fido/packet.h"
#include "suite/journal.h"

namespace tosser {

struct Tosser;

class BundleJournal {
 public:
  explicit BundleJournal(Tosser& tosser);
  bool Exists() const { return journal_.Exists(); }
  // Queues the notices an earlier step owes, then starts the journal anew.
  void Begin();
  // Before the archiver makes a new bundle.
  void NewBundle(const std::string& bundle, const fido::FidoAddress& destination);
  // Appends the notice of a new bundle, marked noticed once it is on disk.
  void Notice(const std::string& bundle, const fido::PacketHeader& packet, const std::tm& now);
  void Remove();

 private:
  Tosser& tosser_;
  suite::Journal journal_;
};

}  // namespace tosser
