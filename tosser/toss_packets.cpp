#include "tosser/toss_packets.h"


#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "fido/gateway.h"
#include "fido/outbound_names.h"
#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "suite/console.h"
#include "suite/dates.h"
#include "suite/foreign_name.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/areafix_entry.h"
#include "tosser/control_lines.h"
#include "tosser/message_text.h"
#include "tosser/network_directory.h"
#include "fido/own_packets.h"
#include "tosser/passes.h"
#include "tosser/queue_entry.h"
#include "tosser/toss_journal.h"
#include "tosser/toss_routing.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr int kPacketFile = 2;
constexpr std::string_view kDeadMail = "DEADMAIL";
// The entries of several packets are appended and synced together, and the
// packets deleted after that: one write and one sync per queue file for up
// to this many bytes of entries or this many packets. A batch of this size
// is held in memory (what a packet adds beyond it goes to work files), and
// two are held at a time, one gathering while the writer works from the
// other: this keeps the run's peak under 20 MB.
constexpr std::int64_t kBatchBytes = QueueBatch::kMemoryPerSet * 3 / 4;
constexpr std::size_t kBatchPackets = 1024;

// The packets of a batch at most: kBatchPackets, or fewer when
// ORIN_TOSS_BATCH_PACKETS says so (1 and up): smaller batches keep less mail
// waiting between syncs, at the cost of more syncs.
std::size_t BatchPackets() {
  const char* text = std::getenv("ORIN_TOSS_BATCH_PACKETS");
  if (text == nullptr) return kBatchPackets;
  const long long n = std::atoll(text);
  return n >= 1 && n < static_cast<long long>(kBatchPackets) ? static_cast<std::size_t>(n) : kBatchPackets;
}

// A number right-aligned in `width` columns; a longer one is shown whole.
std::string NumberColumn(long long value, int width) {
  std::string s = std::to_string(value);
  if (s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

std::string Cut(std::string_view text, std::size_t width) { return std::string(text.substr(0, width)); }

std::string FirstWord(std::string_view text) {
  const std::string t = suite::LTrim(text);
  return t.substr(0, t.find(' '));
}

bool ToAreaFix(std::string_view toName) {
  return suite::InStrNoCase(toName, "AreaFix") != 0 || suite::InStrNoCase(toName, "AllFix") != 0;
}

class PacketPass {
 public:
  explicit PacketPass(Tosser& tosser)
      : t_(tosser), rt_(tosser.rt), text_(tosser.rt), batch_(tosser.rt), journal_(tosser) {}

  void Run();

 private:
  void TossPacket(const std::string& name);
  void EndBatch();
  void SettleBatch();
  [[noreturn]] void Abandon(const suite::Status& failure);
  void Delete(const std::string& path);
  void TossMessage(fido::PacketReader& reader);
  void FindOriginZone(fido::PacketHeader& packet, const std::string& tag, std::int16_t net, std::int16_t node);
  void FillAttachedFile(suite::MessageHeader& h) const;
  void Store(const std::string& queueName, suite::MessageHeader h);
  std::string NetworkName(std::int16_t network) const { return suite::RTrim(rt_.Network(network).NetName); }
  double Percent(std::int64_t position) const {
    return totalBytes_ > 0 ? 100.0 * static_cast<double>(processed_ + position) / static_cast<double>(totalBytes_)
                           : 0.0;
  }

  Tosser& t_;
  suite::Runtime& rt_;
  EntryText text_;    // the message being tossed
  QueueBatch batch_;  // the entries of the packets tossed since the last sync
  std::vector<TossedPacket> tossed_;   // those packets, deleted after the sync
  std::vector<TossedPacket> writing_;  // the packets of the batch the writer works on
  TossJournal journal_;
  fido::AreaLinksMemory links_;
  fido::AreaFlags flags_;  // stay in force until the next area's flags are found
  std::int32_t messageNumber_ = 0;
  std::int64_t totalBytes_ = 0;
  std::int64_t processed_ = 0;
  std::int16_t validateNetwork_ = 0;
  const std::size_t batchPackets_ = BatchPackets();
  suite::HeldLogLines* held_ = nullptr;
};

void PacketPass::Run() {
  suite::SectionTitle(rt_, "Checking Unarchived Packets");
  RequireNetworkDirectory(t_);
  journal_.FinishBrokenOffBatch();
  const std::string dir = suite::PathNoSlash(t_.fido.config.OutboundDir);
  const std::string pattern = dir + "\\*.PKT";
  for (const suite::DirEntry& e : rt_.host.List(pattern)) totalBytes_ += e.size;
  links_.Clear();
  links_.NewLook();
  const double start = rt_.clock->PreciseSecondsOfDay();

  // The toss log's and the trace's lines of each batch go in one write, at
  // the batch's end.
  suite::HeldLogLines held(rt_);
  held_ = &held;
  for (const std::string& name : suite::ListNames(rt_, pattern, "DATE")) TossPacket(name);
  EndBatch();
  SettleBatch();
  journal_.Finish();
  held_ = nullptr;
  text_.Finish();
  batch_.Finish();

  double elapsed = rt_.clock->PreciseSecondsOfDay() - start;
  if (elapsed < 0) elapsed += 24.0 * 3600.0;
  if (elapsed > 0 && processed_ > 0) suite::NetworkLog(rt_, PerformanceLine(processed_, elapsed));
  suite::PercentBar(rt_, -1);
  rt_.console.FullScreenView();
}

void PacketPass::TossPacket(const std::string& name) {
  const std::string path = t_.fido.config.NetworkDirFile(name);
  // Gone meanwhile: nothing to do. Empty or too short for a packet: deleted.
  suite::HostPath hostPath = rt_.host.Resolve(path);
  const suite::Result<suite::FileInfo> found = rt_.host.disk().Stat(hostPath);
  if (!found || found->kind == suite::FileKind::None) return;
  if (found->size < kShortestPacket) {
    Delete(path);
    return;
  }
  suite::OpenedFile& file = suite::OpenFile(rt_, path, "BINARY", "", kPacketFile, 0);
  fido::PacketReader reader(file);
  if (!reader.Start()) {
    suite::CloseFile(rt_, kPacketFile);
    Delete(path);
    return;
  }
  reader.RepairEnd();
  reader.RepairDestinationZone(t_.fido.tables);

  fido::PacketHeader& packet = reader.header();
  const std::string origin = packet.Origin().Text();
  const std::string destination = packet.Destination().Text();
  const std::string destinationNetwork =
      NetworkName(fido::NetworkForZone(rt_, t_.fido.tables, static_cast<std::int16_t>(packet.destZone)));
  const fido::Tables& tables = t_.fido.tables;
  if (fido::IsOwnPacket(rt_, tables, path, packet) && !fido::IsOwnAddress(tables, destination)) {
    // An outgoing packet of ours waiting for the mailer.
    if (reader.length() > kEmptyPacket)
      suite::ShowAndLog(rt_, "  Outgoing packet " + name + " to " + destination + " " + destinationNetwork,
                        suite::kTossLogFile);
    processed_ += reader.length();
    suite::CloseFile(rt_, kPacketFile);
    return;
  }

  suite::ShowAndLog(rt_, "  Incoming packet " + name + " to " + destination + " " + destinationNetwork,
                    suite::kTossLogFile);
  validateNetwork_ = fido::NetworkForZone(rt_, tables, static_cast<std::int16_t>(packet.origZone));
  const std::string lowerName = suite::Lower(name);
  for (;;) {
    const fido::PacketItem item = reader.Next();
    if (item == fido::PacketItem::End) break;
    ++messageNumber_;
    suite::ShowAndLog(rt_, ProgressLine(messageNumber_, Percent(reader.messagePosition()), lowerName),
                      suite::kTossLogFile);
    if (item == fido::PacketItem::Damaged) {
      suite::ShowAndLog(rt_, " Skipping Faulty Message", suite::kTossLogFile);
      continue;
    }
    TossMessage(reader);
    suite::PercentBar(rt_, Percent(reader.position()));
  }

  processed_ += reader.length();
  // The journal records the packet as it was read (its end may have been
  // mended on the way).
  const suite::Result<suite::FileInfo> read = file.file().Info();
  std::string line = read ? PacketLine(name, *read) : std::string();
  suite::CloseFile(rt_, kPacketFile);
  // The packet goes only when every entry made from it is on disk (EndBatch).
  tossed_.push_back({name, std::move(hostPath), std::move(line)});
  if (batch_.Size() >= kBatchBytes || tossed_.size() >= batchPackets_) EndBatch();
}

// The entries of the packets tossed since the last batch are appended, each
// queue file's in one write, and synced; only then do those packets go. The
// journal makes it exactly once: the packets are recorded before the
// appends (the first batch's here, the later ones' by the writer), the
// writer marks the journal when all entries are on disk, and a run that
// breaks off anywhere is finished by the next one (TossJournal).
//
// The writer works while the next batch is tossed: a batch is recorded and
// handed to the writer only when the one before it is on disk, so the
// journal's batches and the queue files' entries stay in the order of the
// packets, and a run that breaks off leaves at most one batch under way.
void PacketPass::EndBatch() {
  SettleBatch();
  if (tossed_.empty()) return;
  TossJournal::Record record = journal_.Begin(tossed_);
  if (suite::Status s = batch_.StartFlush(record.path, std::move(record.lines), kAppendedMark); !s) Abandon(s);
  writing_ = std::move(tossed_);
  tossed_.clear();
  // A subscriber file changed by another program meanwhile counts from the
  // next batch on.
  links_.NewLook();
}

// The batch under way is on disk: its packets go. One taken back ends the run.
void PacketPass::SettleBatch() {
  if (writing_.empty()) return;
  if (suite::Status s = batch_.WaitFlush(); !s) Abandon(s);
  journal_.Done(writing_);
  writing_.clear();
  if (held_ != nullptr) held_->Flush();
}

// Taken back whole: the packets of the batch, and of those tossed after it,
// stay for the next run.
void PacketPass::Abandon(const suite::Status& failure) {
  journal_.Abandon();
  suite::StopWorkLeft(rt_, failure.message() + ": the packets stay for the next run");
}

// A file that is no packet goes at once; one that cannot go ends the run.
void PacketPass::Delete(const std::string& path) {
  if (suite::Status s = suite::DeleteIfExists(rt_, path); !s) suite::StopWorkLeft(rt_, s.message());
}

// EchoMail of a packet without an origin zone: the zone is taken from the
// first Fido network whose links of the area name the sender's net and node.
void PacketPass::FindOriginZone(fido::PacketHeader& packet, const std::string& tag, std::int16_t net,
                                std::int16_t node) {
  const std::string key = ":" + suite::IntStr(net) + "/" + suite::IntStr(node) + " ";
  for (std::int16_t n = 1; n <= rt_.networkCount; ++n) {
    if (rt_.Network(n).NetType != suite::kFidoNetwork) continue;
    const std::string area = fido::BoardAreaForTag(t_.fido.tables, tag, n);
    if (area == kDeadMail) continue;
    const std::string links = fido::AreaLinks(rt_, links_, area, n) + " ";
    const std::size_t at = links.find(key);
    if (at == std::string::npos) continue;
    const std::string before = links.substr(0, at);
    const std::size_t blank = before.rfind(' ');
    const std::string zoneWord = blank == std::string::npos ? before : before.substr(blank + 1);
    packet.origZone = static_cast<std::uint16_t>(suite::Int16Value(zoneWord));
    return;
  }
}

// The attached file is looked for in the network directory under the last
// part of the subject. An attach from another system names only a file that
// came from another system: a safe bare name (no path, drive or wildcard)
// that is no packet (ours among them), no side file and no mail bundle.
// Otherwise the message keeps no file.
void PacketPass::FillAttachedFile(suite::MessageHeader& h) const {
  const std::string subject = suite::Trim(h.subject);
  h.attachedSize = 0;
  h.attachedName.clear();
  h.attachedPath.clear();
  const std::optional<std::string> name = suite::BareForeignName(subject);
  if (!name || suite::HasWildcard(*name) || fido::IsPacketName(*name) || fido::IsSideFileName(*name) ||
      fido::IsMailBundleName(*name)) {
    std::string shown = subject;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    suite::ShowAndLog(rt_, "  Attached file " + shown + " not taken: not a file from another system",
                      suite::kTossLogFile);
    return;
  }
  h.attachedName = *name;
  h.attachedPath = t_.fido.config.NetworkDirFile(*name);
  const suite::Result<suite::FileInfo> info = rt_.host.disk().Stat(rt_.host.Resolve(h.attachedPath));
  if (info && info->kind == suite::FileKind::Regular) h.attachedSize = static_cast<std::int32_t>(info->size);
}

void PacketPass::Store(const std::string& queueName, suite::MessageHeader h) {
  h.textPosition = 0;
  h.textLength = static_cast<std::int32_t>(text_.Length());
  batch_.Add(queueName, h.Encode(), text_);
}

void PacketPass::TossMessage(fido::PacketReader& reader) {
  const fido::Tables& tables = t_.fido.tables;
  fido::PacketHeader& packet = reader.header();
  const fido::PackedMessageHeader& m = reader.message();
  const auto origNet = static_cast<std::int16_t>(m.origNet);
  const auto origNode = static_cast<std::int16_t>(m.origNode);

  suite::MessageHeader h;
  h.toName = Cut(reader.toName(), suite::MessageHeader::kNameWidth);
  h.fromName = Cut(reader.fromName(), suite::MessageHeader::kNameWidth);
  h.subject = Cut(reader.subject(), suite::MessageHeader::kSubjectWidth);

  // The first piece of the text decides the kind of message.
  std::string first;
  const bool more = reader.ReadText(first);
  std::string tag;
  const bool echoMail = FindAreaTag(first, tag);
  if (echoMail && packet.origZone == 0) FindOriginZone(packet, tag, origNet, origNode);
  const auto origZone = static_cast<std::int16_t>(packet.origZone);

  // The header as far as the packet says.
  h.fromUser = 0;
  h.toUser = 0;
  if (echoMail && suite::Trim(h.toName).empty()) h.toName = "All";
  if ((m.attribute & fido::attr::kCrash) != 0) h.fromName += " +c";
  const std::string from =
      fido::FormatAddress(origZone, origNet, origNode, static_cast<std::int16_t>(packet.origPoint));
  h.fromAddress = from;
  if (echoMail) {
    h.fromAddress += " via " + from;
    h.toAddress = "{EchoMail}";
    h.fromNetwork = fido::NetworkForZone(rt_, tables, origZone);
    if (h.fromNetwork == 0) h.fromNetwork = rt_.NetworkNumber;
    h.toNetwork = h.fromNetwork;
  } else {
    h.toAddress = fido::FormatAddress(static_cast<std::int16_t>(packet.destZone), static_cast<std::int16_t>(m.destNet),
                                      static_cast<std::int16_t>(m.destNode),
                                      static_cast<std::int16_t>(packet.destPoint));
    ResolveAddresses(t_, h, ControlLinesOfPiece(first, reader.TextEnded()));
  }
  const std::tm now = rt_.clock->Local();
  h.writtenTime = suite::MessageStamp(suite::DateText(now), suite::TimeText(now));
  h.messageId = rt_.RandomMessageId();
  h.replyId = 0;
  h.replySystem = 0;
  h.status = 0;
  h.dateText = m.dateTime.substr(0, m.dateTime.find('\0'));
  const bool fileAttached = (m.attribute & fido::attr::kFileAttached) != 0;
  if (fileAttached) FillAttachedFile(h);
  h.netmailMark = echoMail ? 0 : 100;
  h.area = echoMail ? fido::BoardAreaForTag(tables, tag, h.fromNetwork) : "EMAIL";
  h.originNetwork = h.fromNetwork;

  // EchoMail only from systems linked to the area.
  if (echoMail && h.area != kDeadMail) {
    const std::string node = FirstWord(h.fromAddress);
    const std::string links = " " + fido::AreaLinks(rt_, links_, h.area, h.fromNetwork) + " ";
    if (links.find(" " + node + " ") == std::string::npos) {
      suite::NetworkLog(rt_, "Node " + node + " disallowed on " + NetworkName(h.fromNetwork) + " Area " + tag);
      h.area = kDeadMail;
    }
  }
  if (echoMail && h.area != kDeadMail) fido::LookUpAreaFlags(tables, h.area, flags_);

  RoutingFacts facts;
  facts.echoMail = echoMail;
  facts.fileAttached = fileAttached;
  facts.flags = flags_;
  facts.firstPiece = first;
  const Queue queue = RouteMessage(t_, h, facts);

  // The text, in the stored form.
  bool toUs = false;
  text_.Begin();
  if (echoMail) text_.Add(kHiddenMark);  // hides the AREA line
  ControlLines controls;
  ConvertText(
      std::move(first), !more, [&](std::string& text) {
        std::string piece;
        const bool got = reader.ReadText(piece);
        text += piece;
        return got;
      },
      controls, [&](std::string_view line) { ApplyIdLine(t_, h, line); },
      [&](std::string_view bytes) { text_.Add(bytes); });

  if (echoMail) {
    ResolveAddresses(t_, h, controls);
    suite::ShowAndLog(rt_, "  {" + tag + "} " + suite::RTrim(h.fromAddress), suite::kTossLogFile);
  } else {
    suite::ShowAndLog(rt_, "  {NetMail} " + suite::RTrim(h.fromAddress) + " -> " + suite::RTrim(h.toAddress),
                      suite::kTossLogFile);
    toUs = fido::IsOwnAddress(tables, suite::RTrim(h.toAddress));
    if (toUs) {
      h.toUser = suite::UserNumberOfName(rt_, suite::RTrim(h.toName));
      h.toAddress = rt_.Network(1).SystemId;
      h.toNetwork = 1;
    }
  }

  h.textPosition = 0;
  h.textLength = static_cast<std::int32_t>(text_.Length());
  Store(QueueFileName(t_, queue, validateNetwork_), h);
  // Requests to our robots: NetMail to one of our addresses (mail in
  // transit, or EchoMail to a robot's name, is not ours to answer). They may
  // change subscriber files, so the links read so far are read again.
  if (!echoMail && toUs && ToAreaFix(h.toName)) {
    HandleAreaFixMessage(t_, h, text_.Head(kAreaFixTextLimit), batch_);
    links_.Clear();
  }
  if (echoMail && h.area != kDeadMail && flags_.PassThroughFlag == fido::AreaFlag::No &&
      (flags_.ForwardFlag == fido::AreaFlag::Yes || flags_.GatewayFlag == fido::AreaFlag::Yes))
    Store(QueueFileName(t_, Queue::Local, validateNetwork_), h);
}

}  // namespace

std::string ProgressLine(std::int32_t messageNumber, double percent, std::string_view packetName) {
  char pct[32];
  std::snprintf(pct, sizeof pct, "%5.1f", percent);
  return "  " + NumberColumn(messageNumber, 5) + "  " + pct + "%  " + suite::PadRight(packetName, 12);
}

std::string PerformanceLine(std::int64_t bytes, double seconds) {
  return "     Inbound Mail Performance: " + suite::PerformanceFigures(bytes, seconds);
}

void CheckUnarchivedPackets(Tosser& tosser) { PacketPass(tosser).Run(); }

}  // namespace tosser
