// The outbound run: the board's outgoing queues of the selected network
// ("pending.", "netmail.", "arcmail.", "attached.", "tick." + n in the data
// directory) are emptied pass by pass into packets for each receiving
// system, with the side files the mailer needs (".LST" files to send with a
// packet, ".IMM" immediate-call markers, ".REQ" file requests), and the
// EchoMail packets are then bundled. A pass runs whenever its own queue file
// (or its work file) holds records.
//
// A pass claims its queue before reading it: the queue is renamed to the
// pass's work file, the queue's name with "w" before the network number
// ("pending.w2", "netmail.w2", "arcmail.w2", "attached.w2", "tick.w2"), so
// that the board starts a new queue meanwhile. The pass records its progress
// in the network's journal ("packjrnl." + n, see pass_journal.h); a work file
// that a run left (it was stopped or killed) is finished by the next run of
// the network before the queue is claimed anew. Just before the work file is
// deleted it is read to its end again: a writer that opened the queue before
// the rename may still have appended to it.
//
// Kind of a queued record, from its header:
//   area EMAIL/ONELINE, from name ARCMAIL (any case)          ArcMail
//   area EMAIL/ONELINE, no attached file, no " +f" in to name NetMail
//   area EMAIL/ONELINE, otherwise                             Attached
//   any other area, no attached file                          EchoMail
//   any other area, attached file                             Tick
// A record of another kind than the pass's goes to the queue of its kind
// (appended whole); a queue whose pass already ran this time is packed by
// the next run. Records that cannot be packed (no full to address, no to
// name, no area, a gateway that is not configured) are appended whole to
// "unsent." + n; the bytes of a damaged entry (cut short, text length beyond
// the end of the file, a header that is no record's) are copied to
// "damaged." + n up to the next plausible record, where packing goes on.
// Both are reported on the console and in the logs. Moved, unsent and
// damaged records are appended with the pass's checkpoints, so that they too
// are there exactly once whatever moment a run is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/message_writer.h"
#include "suite/msgbase.h"
#include "tosser/bundler.h"
#include "tosser/pass_journal.h"

namespace suite {
struct Runtime;
class OpenedFile;
class HeldLogLines;
}  // namespace suite

namespace fido {
struct Tables;
}

namespace tosser {

struct Tosser;
class QueueBatch;
class EntryText;

MailKind KindOfRecord(const suite::MessageHeader& header);

// A text field of a record with NUL bytes read as blanks, right-trimmed.
std::string FieldText(std::string_view text);

// Whether a text (blanks around it aside) is a whole address,
// zone:net/node or zone:net/node.point, with a zone above 0.
bool IsFullAddress(std::string_view text);
// The blank-separated words of a text.
std::vector<std::string> AddressWords(std::string_view text);

// The queue file of a kind: data directory + "\" + "pending." (EchoMail),
// "netmail.", "arcmail.", "attached." or "tick." + network number.
std::string QueueFileOf(suite::Runtime& rt, MailKind kind);
// The work file of a kind's pass: the queue's name with "w" before the
// network number ("pending.w2").
std::string WorkFileOf(suite::Runtime& rt, MailKind kind);

// Whether a header read from a queue file can be a record's: no text
// position, a text length from 0 to `room` (the bytes after the header), a
// NetMail mark of 0 or 100, network numbers from 0 to 999, printable area and
// address fields and no control bytes but colour codes in names and subject.
bool PlausibleRecordHeader(const suite::MessageHeader& header, std::int64_t room);

// Where an EchoMail or Tick record goes and what it carries, by where it came
// from (its from address, with " via " and the link when it came from one).
struct EchoRecipients {
  std::string targets;      // blank-separated addresses, trimmed
  std::string seenBy;       // the SEEN-BY list handed to the message writer
  std::string gatewayText;  // empty, or "<this> <-> <other> Gateway"
};
// `links` is the area's link list (blank-separated). For Tick records the
// SEEN-BY list is the plain address list and there is no gateway text.
EchoRecipients EchoMailRecipients(suite::Runtime& rt, const fido::Tables& tables,
                                  const suite::MessageHeader& header, std::string_view links, MailKind kind);

// The links of an area in a network from its subscriber file (message
// directory, area + ".NET"): the last line whose text before the first "="
// has the network's number as value; its value after the first "=", from
// the first blank on, trimmed. "" without file or line.
std::string SubscriberLinks(suite::Runtime& rt, std::string_view area, std::int16_t network);

// "       #####  ###.#%": the message counter and the share of the queue file done.
std::string OutboundProgressLine(std::int32_t messages, double percent);
// The network log line of a pass: "Outbound <kind>" right-aligned in 17
// columns, " Performance: ", kilobytes and kilobytes per minute in 5 columns.
std::string OutboundPerformanceLine(MailKind kind, std::int64_t bytes, std::int32_t seconds);

// One packing pass of one kind.
class PackingPass {
 public:
  PackingPass(Tosser& tosser, MailKind kind);
  ~PackingPass();
  PackingPass(const PackingPass&) = delete;
  PackingPass& operator=(const PackingPass&) = delete;

  void Run();

  // Whether the pass of a kind has work: a journal or work file that an
  // earlier run left, or a queue file that holds records.
  static bool Due(Tosser& tosser, MailKind kind);

 private:
  // One queued record: its header, and where it and its text lie.
  struct Record {
    suite::MessageHeader header;
    std::int64_t at = 0;      // header offset in the queue file
    std::int64_t textAt = 0;  // first text byte
    std::int32_t textLength = 0;
    std::string Area() const;
  };

  // outbound.cpp: the frame.
  // Renames the queue to the work file; false when there is no queue.
  bool ClaimQueue();
  // Packs the work file from `from` to its end, takes the last checkpoint,
  // deletes the work file and ends the journal.
  void PackWorkFile(std::int64_t from);
  void PackRecords();
  void DeleteWorkFile();
  void MaybeCheckpoint();
  void Checkpoint();
  // Before a write to a file of the pass: its journal line.
  void NoteWrite(const std::string& name);
  std::optional<Record> ReadRecord();
  // The offset of the next plausible record after `from`, or none.
  std::optional<std::int64_t> NextRecordAfter(std::int64_t from);
  void ShowProgress();
  void UsePacket(int route);
  // Closes every packet held open.
  void CloseOpenPacket();
  void ForgetPacket(const std::string& name);
  void CloseRoutePackets();
  suite::OpenedFile& OpenListFile(const std::string& packetName);
  void CloseListFile();
  fido::PackContext Context(bool withList);
  // The direct route to an address (put in front when no route leads there
  // straight); 1.
  int DirectRoute(const fido::FidoAddress& address);
  void CountBytes(const Record& r) { bytes_ += r.textLength + static_cast<std::int64_t>(suite::MessageHeader::kSize); }
  void SkipText(const Record& r);
  void Rewind(Record& r);

  // pack_netmail.cpp
  void PackNetMail(Record& r);
  // pack_echomail.cpp
  void PackEchoMail(Record& r);
  std::string AreaLinks(const std::string& area);
  // pack_tick.cpp
  void PackTick(Record& r);
  // move_record.cpp
  void MoveRecord(Record& r, MailKind kind);
  // The batch of records appended with the next checkpoint.
  QueueBatch& Moved();
  void HoldRecord(const Record& r, std::string_view reason);
  // Keeps bytes [at, end) of the work file in "damaged." + n.
  void KeepDamaged(std::int64_t at, std::int64_t end, std::string_view what);
  void CopyText(const Record& r, std::string& into);
  bool GatewayReaddress(Record& r, std::string& prefix);

  Tosser& tosser_;
  suite::Runtime& rt_;
  MailKind kind_;

  std::string queueName_;  // the queue, as the messages name it
  std::string workName_;   // the claimed queue being read
  int queueFile_ = 0;      // the work file, open
  PassJournal journal_;
  std::int64_t checkpointAt_ = 0;
  std::int64_t writtenBehindAt_ = 0;
  std::int32_t recordsSinceCheckpoint_ = 0;
  suite::HeldLogLines* held_ = nullptr;  // while the pass runs
  std::string openPacket_;  // name of the packet in use ("" none)
  int packetFile_ = 0;
  // The packets held open (name, file number), the most recently used first.
  static constexpr std::size_t kOpenPackets = 24;
  std::vector<std::pair<std::string, int>> packets_;
  int listFile_ = 0;
  std::string listName_;

  // The area links memory: the last area asked and its links.
  bool linksKnown_ = false;
  std::string linksArea_;
  std::string links_;

  // Records moved to the queues of their kinds, not appended yet.
  std::unique_ptr<QueueBatch> moved_;
  std::unique_ptr<EntryText> movedText_;

  std::int32_t messages_ = 0;
  std::int64_t bytes_ = 0;
  std::int32_t start_ = 0;
};

}  // namespace tosser
