// The journal of the packet pass, so that every message of a packet is queued
// exactly once whatever ends a run.
//
// Before the entries of a batch of packets are appended, the batch's packets
// are recorded in "tossjrnl." + network number in the data directory (whole,
// synced). The writer of the batch adds the line "appended" once every entry
// is on disk (AppendBatch); a batch that failed is taken back and gets no
// such line. Then the packets are deleted, the network directory is synced
// and the journal removed. The journal is one per network, not per channel:
// the network lock lets one run at a time toss a network's packets, and
// whichever run of the network comes next finishes what a broken-off run left.
//
// A packet is recorded with its size, last-write time and file number, so that
// a later packet that arrived under the same name is never taken for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "suite/disk.h"

namespace tosser {

struct Tosser;

// The writer's line: every entry of the batch is on disk.
inline constexpr std::string_view kAppendedMark = "appended";

// The journal's board name: data directory + "\tossjrnl." + network number.
std::string TossJournalName(const Tosser& tosser);

// A packet as the journal records it: "size nanoseconds-of-last-write
// file-number name"; empty when the file is not there.
std::string PacketLine(suite::Disk& disk, std::string_view name, const suite::HostPath& hostPath);

class TossJournal {
 public:
  explicit TossJournal(Tosser& tosser);

  // At the start of the pass: a journal with the mark means that its batch
  // is queued, so its packets that are still there are deleted (not tossed
  // again); one without it means that nothing of its batch was queued, and
  // the packets are tossed as any others. The journal is removed.
  void FinishBrokenOffBatch();
  // Records the packets (bare names in the network directory) of the batch
  // about to be appended. The host path of the journal for the writer's mark.
  std::string Begin(const std::vector<std::string>& names);
  // The batch is on disk: its packets are deleted, the directory synced and
  // the journal removed. A packet that cannot be deleted ends the run; the
  // journal stays, so the next run deletes it instead of tossing it again.
  void Done(const std::vector<std::string>& names);
  // The batch was taken back: the journal goes, the packets stay.
  void Abandon();

 private:
  void DeletePackets(const std::vector<std::string>& names);
  void Remove();

  Tosser& t_;
  std::string dir_;   // the network directory
  std::string name_;  // the journal
};

}  // namespace tosser
