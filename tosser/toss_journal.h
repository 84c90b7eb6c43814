// The journal of the packet pass, so that every message of a packet is queued
// exactly once whatever ends a run.
//
// Before the entries of a batch of packets are appended, the batch's packets
// are recorded in "tossjrnl." + network number in the data directory (synced:
// the pass's first batch starts the journal whole, each later one adds its
// lines in one write). The writer of the batch adds the line "appended" once
// every entry is on disk (AppendBatch); a batch that failed is taken back and
// gets no such line. So the journal is a run of batches, each its packets
// followed by the mark when it is queued. The packets of a queued batch are
// then deleted while the pass goes on (on a thread of their own: an unlink
// costs the file system more than the toss of the packet); at the end of the
// pass, with every one of them gone, the network directory is synced and the
// journal removed. The journal is one per network, not per channel: the
// network lock lets one run at a time toss a network's packets, and whichever
// run of the network comes next finishes what a broken-off run left.
//
// A packet is recorded with its size, last-write time and file number, so that
// a later packet that arrived under the same name is never taken for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "suite/background_deleter.h"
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
std::string PacketLine(std::string_view name, const suite::FileInfo& info);

// A packet tossed: its bare name in the network directory, its host path,
// and its journal line as it was when its last message had been read.
struct TossedPacket {
  std::string name;
  suite::HostPath path;
  std::string line;
};

class TossJournal {
 public:
  explicit TossJournal(Tosser& tosser);

  // At the start of the pass: the packets of every batch of a journal that
  // carries the writer's mark are queued, so those still there are deleted
  // (not tossed again); the packets after the last mark were not queued and
  // are tossed as any others. The journal is removed.
  void FinishBrokenOffBatch();
  // The packets of the batch about to be appended, as the writer records
  // them: the journal's host path, and the lines it adds before the appends.
  // The pass's first batch starts the journal here, whole; the writer adds
  // the lines of each later one.
  struct Record {
    std::string path;
    std::vector<std::string> lines;
  };
  Record Begin(const std::vector<TossedPacket>& packets);
  // The batch is on disk: its packets are handed over for deletion.
  void Done(const std::vector<TossedPacket>& packets);
  // The end of the pass: once every packet handed over is gone, the
  // directory is synced and the journal removed. A packet that cannot be
  // deleted ends the run; the journal stays, so the next run deletes it
  // instead of tossing it again.
  void Finish();
  // The batch was taken back: its packets stay. The packets of the batches
  // before it still go, and the journal with them.
  void Abandon();

 private:
  void DeletePackets(const std::vector<std::string>& names);
  // Waits for the deletions handed over and syncs the directory: Ok when
  // every packet is gone.
  suite::Status Settle();
  void Remove();

  Tosser& t_;
  std::string dir_;   // the network directory
  std::string name_;  // the journal
  bool begun_ = false;  // the journal holds batches of this pass
  suite::BackgroundDeleter deleter_;
};

}  // namespace tosser
