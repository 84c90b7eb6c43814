// The outbound run and the frame of a packing pass: the queue file read
// record by record, the kinds, the open packet and list file, the progress
// and performance lines, and the end of the pass.

#include "tosser/outbound.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fido/config.h"
#include "fido/packet_writer.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/journal.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "suite/text.h"
#include "tosser/passes.h"
#include "tosser/passthrough_entry.h"
#include "tosser/queue_entry.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

std::string RightAligned(long long value, std::size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::int32_t SecondsOfDay(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// Records and bytes of the work file between two checkpoints, and files
// written since the last one: a sync per checkpoint, not per message.
constexpr std::int64_t kCheckpointBytes = 4 * 1024 * 1024;
constexpr std::int32_t kCheckpointRecords = 2000;
constexpr std::size_t kCheckpointFiles = 64;
constexpr std::int64_t kMovedBatchBytes = 16 * 1024 * 1024;
// Between checkpoints the files written are handed to the disk this often
// (bytes of the work file), so that a checkpoint does not wait for them all.
constexpr std::int64_t kWriteBehindBytes = 512 * 1024;
// How long a record cut short at the end of the work file may still be
// arriving (a writer's single append is seen growing page by page).
constexpr int kTailWaits = 10;
constexpr int kTailWaitMillis = 20;

// The size of a file by its board name (-1 when absent), an empty one left alone.
std::int64_t HostSize(suite::Runtime& rt, const std::string& name) { return suite::SizeOfFile(rt, name); }

bool PrintableField(std::string_view text, bool codes) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || c >= 0x20) continue;
    if (codes && (c == 3 || c == 4)) continue;
    return false;
  }
  return true;
}

bool AsciiField(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != 0 && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// Hub requests of pass-through areas, handed on before the packing.
void HubRequests(Tosser& tosser, std::string_view kind) {
  suite::Runtime& rt = tosser.rt;
  const std::string file = suite::DataFile(rt, std::string(kind) + "." + suite::IntStr(rt.NetworkNumber));
  if (!HubRequestsWaiting(tosser, kind)) return;
  if (!PassThroughRequests(tosser, kind)) return;
  if (suite::Status s = suite::DeleteIfExists(rt, file); !s) {
    // Handed on, but still there: the next run would hand them on again.
    suite::ShowAndLog(rt, "  " + s.message(), suite::kTossLogFile);
    rt.workLeft = true;
  }
}

}  // namespace

std::string FieldText(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\0') c = ' ';
  return suite::RTrim(s);
}

MailKind KindOfRecord(const suite::MessageHeader& header) {
  const std::string area = FieldText(header.area);
  const bool attached = !FieldText(header.attachedName).empty();
  if (suite::EqualNoCase(area, "EMAIL") || suite::EqualNoCase(area, "ONELINE")) {
    if (suite::Upper(FieldText(header.fromName)) == "ARCMAIL") return MailKind::ArcMail;
    if (!attached && suite::InStrNoCase(header.toName, " +f") == 0) return MailKind::NetMail;
    return MailKind::Attached;
  }
  return attached ? MailKind::Tick : MailKind::EchoMail;
}

bool IsFullAddress(std::string_view text) {
  const std::string a = suite::Trim(text);
  // digits ':' digits '/' digits, then '.' digits or nothing
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < a.size() && a[i] >= '0' && a[i] <= '9') ++i;
    return i > from && i - from <= 5;
  };
  const auto sign = [&](char c) { return i < a.size() && a[i++] == c; };
  if (!digits() || !sign(':') || !digits() || !sign('/') || !digits()) return false;
  if (i < a.size() && (!sign('.') || !digits())) return false;
  return i == a.size() && fido::AddressPart(a, "ZONE") > 0;
}

std::vector<std::string> AddressWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string QueueFileOf(suite::Runtime& rt, MailKind kind) {
  std::string base;
  switch (kind) {
    case MailKind::EchoMail: base = "pending."; break;
    case MailKind::NetMail: base = "netmail."; break;
    case MailKind::ArcMail: base = "arcmail."; break;
    case MailKind::Attached: base = "attached."; break;
    case MailKind::Tick: base = "tick."; break;
  }
  return suite::DataFile(rt, base + suite::IntStr(rt.NetworkNumber));
}

std::string WorkFileOf(suite::Runtime& rt, MailKind kind) {
  const std::string queue = QueueFileOf(rt, kind);
  const std::size_t dot = queue.rfind('.');
  return queue.substr(0, dot + 1) + "w" + queue.substr(dot + 1);
}

bool PlausibleRecordHeader(const suite::MessageHeader& h, std::int64_t room) {
  if (h.textPosition != 0 || h.textLength < 0 || h.textLength > room) return false;
  if (h.netmailMark != 0 && h.netmailMark != 100) return false;
  if (h.fromNetwork < 0 || h.fromNetwork > 999 || h.toNetwork < 0 || h.toNetwork > 999) return false;
  return AsciiField(h.area) && AsciiField(h.fromAddress) && AsciiField(h.toAddress) &&
         PrintableField(h.fromName, true) && PrintableField(h.toName, true) && PrintableField(h.subject, true) &&
         PrintableField(h.attachedName, false);
}

std::string OutboundProgressLine(std::int32_t messages, double percent) {
  char pct[32];
  std::snprintf(pct, sizeof pct, "%5.1f", percent);
  return "       " + RightAligned(messages, 5) + "  " + pct + "%";
}

std::string OutboundPerformanceLine(MailKind kind, std::int64_t bytes, std::int32_t seconds) {
  const std::string label = std::string(17, ' ') + "Outbound " + std::string(KindWord(kind));
  return label.substr(label.size() - 17) + " Performance: " + suite::PerformanceFigures(bytes, seconds);
}

// ------------------------------------------------------------ the run

namespace {
void OutboundPasses(Tosser& tosser);
}  // namespace

void OutboundRun(Tosser& tosser) {
  try {
    OutboundPasses(tosser);
  } catch (const suite::ProgramStop&) {
    // A file error ended the run (the console has its text): the logs say
    // so too. The files are closed by now, the toss log is appended to.
    // The packets go back to the last checkpoint at once, so that none
    // waits for the mailer with a message cut short (on a full disk this
    // is what makes room); the next run packs the rest.
    suite::Runtime& rt = tosser.rt;
    try {
      PassJournal journal(tosser);
      if (journal.LeftOver()) (void)journal.Recover();
    } catch (const suite::ProgramStop&) {
      // the next run's recovery does it
    }
    const std::string line = "    *** Outbound run stopped by a file error: the next run finishes its work ***";
    rt.console.Line(line);
    suite::AppendLine(rt, suite::MainFile(rt, "nodus" + suite::IntStr(rt.ChannelNumber) + ".tos"), line)
        .IgnoreError("the run is stopping on a file error already; the line is on the console and in the network log");
    suite::NetworkLog(rt, suite::Trim(line));
    throw;
  }
}

namespace {

void OutboundPasses(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  HubRequests(tosser, "AreaFix");
  HubRequests(tosser, "AllFix");

  // A pass that an earlier run left unfinished is finished first; so is its
  // bundling, when it was broken off.
  bool bundle = BundlingLeftOver(tosser);
  if (const std::optional<MailKind> left = PassJournal(tosser).LeftOver()) {
    PackingPass(tosser, *left).Run();
    bundle = bundle || *left == MailKind::EchoMail;
  }
  if (PackingPass::Due(tosser, MailKind::EchoMail)) {
    PackingPass(tosser, MailKind::EchoMail).Run();
    bundle = true;
  }
  if (bundle) ArchiveEchoMailPackets(tosser);
  for (const MailKind kind : {MailKind::NetMail, MailKind::ArcMail, MailKind::Attached, MailKind::Tick})
    if (PackingPass::Due(tosser, kind)) PackingPass(tosser, kind).Run();
  suite::NetworkLog(rt, "");
}

}  // namespace

// ------------------------------------------------------------ the pass

std::string PackingPass::Record::Area() const { return FieldText(header.area); }

PackingPass::PackingPass(Tosser& tosser, MailKind kind)
    : tosser_(tosser), rt_(tosser.rt), kind_(kind), journal_(tosser) {}

PackingPass::~PackingPass() {
  CloseListFile();
  CloseOpenPacket();
  if (queueFile_ != 0) rt_.files.Close(queueFile_);
  if (moved_) moved_->Finish();
  if (movedText_) movedText_->Finish();
}

bool PackingPass::Due(Tosser& tosser, MailKind kind) {
  suite::Runtime& rt = tosser.rt;
  return PassJournal(tosser).LeftOver() == kind || HostSize(rt, WorkFileOf(rt, kind)) >= 0 ||
         HostSize(rt, QueueFileOf(rt, kind)) > 0;
}

void PackingPass::Run() {
  const std::string word(KindWord(kind_));
  const bool files = kind_ == MailKind::Tick || kind_ == MailKind::Attached;
  suite::SectionTitle(rt_, "Packing " + word + (files ? " Files" : " Messages"));
  queueName_ = QueueFileOf(rt_, kind_);
  workName_ = WorkFileOf(rt_, kind_);

  // What a run left: the files as its last checkpoint left them, before the
  // waiting packets are looked at.
  std::optional<std::int64_t> resume;
  if (journal_.LeftOver() == kind_) resume = journal_.Recover();
  ReuseWaitingPackets(tosser_, kind_);

  linksKnown_ = false;
  openPacket_.clear();
  messages_ = 0;
  bytes_ = 0;
  start_ = SecondsOfDay(rt_.clock->Local());

  // The toss log's and the trace's lines go in one write at each checkpoint.
  suite::HeldLogLines held(rt_);
  held_ = &held;
  struct Release {
    suite::HeldLogLines*& held;
    ~Release() { held = nullptr; }
  } release{held_};
  if (HostSize(rt_, workName_) >= 0) {
    if (!resume) journal_.Begin(kind_);
    PackWorkFile(resume.value_or(0));
  } else if (resume) {
    journal_.Remove();  // its work file was done and deleted
  }
  if (ClaimQueue()) {
    journal_.Begin(kind_);
    PackWorkFile(0);
  }

  const std::int32_t seconds = suite::Elapsed(SecondsOfDay(rt_.clock->Local()), start_);
  if (seconds > 0 && bytes_ > 0) suite::NetworkLog(rt_, OutboundPerformanceLine(kind_, bytes_, seconds));
  suite::PercentBar(rt_, -1);
  rt_.console.FullScreenView();
}

bool PackingPass::ClaimQueue() {
  if (HostSize(rt_, queueName_) <= 0 || HostSize(rt_, workName_) >= 0) return false;
  if (suite::Status s = suite::RenameFile(rt_, queueName_, workName_); !s) {
    if (s.NotFound()) return false;
    OutboundFileError(tosser_, "cannot claim", queueName_, s);
  }
  return true;
}

void PackingPass::PackWorkFile(std::int64_t from) {
  queueFile_ = rt_.files.NextFree();
  suite::OpenedFile& queue = suite::OpenFile(rt_, workName_, "BINARY", "READ", queueFile_, 0);
  queue.Seek(from);
  checkpointAt_ = from;
  writtenBehindAt_ = from;
  recordsSinceCheckpoint_ = 0;
  for (;;) {
    PackRecords();
    CloseListFile();
    CloseOpenPacket();
    CloseRoutePackets();
    Checkpoint();
    // What was appended meanwhile is packed too, before the file goes.
    if (queue.Length() <= queue.Position()) break;
  }
  DeleteWorkFile();
  journal_.Remove();
}

void PackingPass::PackRecords() {
  suite::OpenedFile& queue = rt_.files[queueFile_];
  const std::string word(KindWord(kind_));
  while (queue.Position() < queue.Length()) {
    ++messages_;
    ++recordsSinceCheckpoint_;
    std::optional<Record> record = ReadRecord();
    if (!record) {
      MaybeCheckpoint();
      continue;
    }
    Record& r = *record;
    const MailKind kind = KindOfRecord(r.header);
    if (kind != kind_) {
      ShowProgress();
      rt_.console.Line("  Not " + word);
      MoveRecord(r, kind);
    } else if (r.Area().empty()) {
      ShowProgress();
      HoldRecord(r, "no area");
    } else if (kind_ == MailKind::EchoMail) {
      PackEchoMail(r);
    } else if (kind_ == MailKind::Tick) {
      PackTick(r);
    } else {
      PackNetMail(r);
    }
    SkipText(r);
    MaybeCheckpoint();
  }
}

void PackingPass::MaybeCheckpoint() {
  const std::int64_t at = rt_.files[queueFile_].Position();
  if (at - writtenBehindAt_ >= kWriteBehindBytes) {
    journal_.WriteBehind();
    writtenBehindAt_ = at;
  }
  if (at - checkpointAt_ >= kCheckpointBytes || recordsSinceCheckpoint_ >= kCheckpointRecords ||
      journal_.NotedCount() >= kCheckpointFiles || (moved_ && moved_->Size() >= kMovedBatchBytes))
    Checkpoint();
}

void PackingPass::Checkpoint() {
  CloseListFile();
  const std::int64_t at = rt_.files[queueFile_].Position();
  journal_.Checkpoint(at, moved_.get());
  if (moved_) moved_->Finish();
  if (movedText_) movedText_->Finish();
  moved_.reset();
  movedText_.reset();
  checkpointAt_ = at;
  recordsSinceCheckpoint_ = 0;
  if (held_ != nullptr) held_->Flush();
}

void PackingPass::DeleteWorkFile() {
  suite::OpenedFile& work = rt_.files[queueFile_];
  const std::int64_t done = work.Position();
  suite::TraceLine(rt_, workName_ + ",DELETE,,0,0");
  if (suite::Status s = rt_.host.disk().Unlink(work.path()); !s && !s.NotFound())
    OutboundFileError(tosser_, "cannot delete", workName_, s);
  suite::SyncDirectory(rt_, rt_.paths.Data());
  // A writer that still held the queue open may have appended after the last
  // look: those entries go back into the queue, for the next run.
  if (const std::int64_t size = work.Length(); size > done) {
    work.Seek(done);
    const std::string late = work.ReadText(static_cast<std::size_t>(size - done));
    if (suite::Status s = AppendWhole(rt_, queueName_, suite::ToBytes(late)); !s)
      OutboundFileError(tosser_, "cannot append to", queueName_, s);
  }
  rt_.files.Close(queueFile_);
  queueFile_ = 0;
}

void PackingPass::NoteWrite(const std::string& name) {
  if (journal_.Noted(name)) return;
  journal_.Note(name, HostSize(rt_, name) < 0);
}

std::optional<PackingPass::Record> PackingPass::ReadRecord() {
  suite::OpenedFile& queue = rt_.files[queueFile_];
  const std::int64_t at = queue.Position();
  std::string damage;
  for (int wait = 0;; ++wait) {
    const std::int64_t length = queue.Length();
    suite::Bytes head(suite::MessageHeader::kSize);
    queue.Seek(at);
    if (length - at < static_cast<std::int64_t>(head.size()) || queue.Read(head) != head.size()) {
      damage = "entry cut short";
    } else {
      Record r;
      r.header = suite::MessageHeader::Decode(head);
      r.at = at;
      r.textAt = queue.Position();
      r.textLength = r.header.textLength;
      if (r.textLength < 0 || r.textLength > length - r.textAt) {
        damage = "text length " + suite::LongStr(r.textLength) + " beyond the end of the file";
      } else if (!PlausibleRecordHeader(r.header, length - r.textAt)) {
        damage = "no record header";
        break;
      } else {
        return r;
      }
    }
    // An entry that ends past the end of the file may still be arriving.
    if (wait >= kTailWaits) break;
    ::usleep(kTailWaitMillis * 1000);
    if (queue.Length() == length) {
      if (wait >= 2) break;
    }
  }
  const std::optional<std::int64_t> next = NextRecordAfter(at);
  const std::int64_t end = next.value_or(queue.Length());
  KeepDamaged(at, end, damage);
  queue.Seek(end);
  return std::nullopt;
}

std::optional<std::int64_t> PackingPass::NextRecordAfter(std::int64_t from) {
  suite::OpenedFile& queue = rt_.files[queueFile_];
  const std::int64_t length = queue.Length();
  constexpr std::int64_t kWindow = 64 * 1024;
  const auto headerSize = static_cast<std::int64_t>(suite::MessageHeader::kSize);
  for (std::int64_t base = from + 1; base + headerSize <= length; base += kWindow) {
    queue.Seek(base);
    const std::string block = queue.ReadText(static_cast<std::size_t>(std::min(kWindow + headerSize, length - base)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWindow) && i + headerSize <= block.size(); ++i) {
      // A quick look first: text position 0 and a NetMail mark of 0 or 100.
      if (block[i + 478] != 0 || block[i + 479] != 0 || block[i + 480] != 0 || block[i + 481] != 0) continue;
      if (block[i + 467] != 0 || block[i + 468] != 0 || block[i + 469] != 0 ||
          (block[i + 466] != 0 && block[i + 466] != 100))
        continue;
      const suite::MessageHeader h = suite::MessageHeader::Decode(
          suite::ToBytes(std::string_view(block).substr(i, static_cast<std::size_t>(headerSize))));
      const std::int64_t at = base + static_cast<std::int64_t>(i);
      if (PlausibleRecordHeader(h, length - at - headerSize) && !suite::RTrim(FieldText(h.area)).empty()) return at;
    }
  }
  return std::nullopt;
}

void PackingPass::ShowProgress() {
  suite::OpenedFile& queue = rt_.files[queueFile_];
  const std::int64_t length = queue.Length();
  const double percent =
      length > 0 ? 100.0 * static_cast<double>(queue.Position()) / static_cast<double>(length) : 100.0;
  rt_.console.Line(OutboundProgressLine(messages_, percent));
  suite::PercentBar(rt_, percent);
}

void PackingPass::SkipText(const Record& r) { rt_.files[queueFile_].Seek(r.textAt + r.textLength); }

void PackingPass::Rewind(Record& r) {
  rt_.files[queueFile_].Seek(r.textAt);
  r.header.textLength = r.textLength;
}

int PackingPass::DirectRoute(const fido::FidoAddress& address) {
  fido::Tables& tables = tosser_.fido.tables;
  const int i = fido::FindRoute(tables, address.Text());
  if (i == 0 || tables.RouteTable[static_cast<std::size_t>(i - 1)].via != address) {
    fido::InsertDirectRoute(tables, address.Text());
    return 1;
  }
  return i;
}

void PackingPass::UsePacket(int route) {
  fido::RouteEntry& entry = tosser_.fido.tables.RouteTable[static_cast<std::size_t>(route - 1)];
  std::string name = suite::Trim(entry.PacketName);
  if (name == openPacket_ && !name.empty()) {
    NoteWrite(NetworkDirFile(tosser_, name));
    return;
  }
  // A packet that has gone meanwhile (sent by the mailer) is not reopened as
  // an empty file without a header: the route gets a new one.
  if (name.empty() || !suite::FileExists(rt_, NetworkDirFile(tosser_, name))) {
    ForgetPacket(name);
    name = CreatePacketForRoute(tosser_, route);
    ForgetPacket(name);
    // Made just now, with its header alone: a run stopped before this line
    // leaves a packet too short to keep, which the next pass deletes.
    journal_.Note(NetworkDirFile(tosser_, name), true);
  }
  NoteWrite(NetworkDirFile(tosser_, name));
  openPacket_ = name;
  // The packets of the pass stay open while they are used in turn (a message
  // for several links goes into several packets).
  const auto held = std::find_if(packets_.begin(), packets_.end(), [&](const auto& p) { return p.first == name; });
  if (held != packets_.end()) {
    packetFile_ = held->second;
    std::rotate(packets_.begin(), held, held + 1);  // the most recently used first
    return;
  }
  if (packets_.size() >= kOpenPackets) {
    rt_.files.Close(packets_.back().second);
    packets_.pop_back();
  }
  packetFile_ = rt_.files.NextFree();
  suite::OpenFile(rt_, NetworkDirFile(tosser_, name), "BINARY", "", packetFile_, 0);
  packets_.insert(packets_.begin(), {name, packetFile_});
}

void PackingPass::ForgetPacket(const std::string& name) {
  const auto held = std::find_if(packets_.begin(), packets_.end(), [&](const auto& p) { return p.first == name; });
  if (held == packets_.end()) return;
  rt_.files.Close(held->second);
  packets_.erase(held);
}

void PackingPass::CloseOpenPacket() {
  for (const auto& [name, number] : packets_) rt_.files.Close(number);
  packets_.clear();
  packetFile_ = 0;
  openPacket_.clear();
}

void PackingPass::CloseRoutePackets() {
  std::vector<std::string> done;
  for (const fido::RouteEntry& r : tosser_.fido.tables.RouteTable) {
    const std::string name = suite::Trim(r.PacketName);
    if (name.empty() || std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    fido::EndPacketFile(rt_, NetworkDirFile(tosser_, name));
  }
}

suite::OpenedFile& PackingPass::OpenListFile(const std::string& packetName) {
  CloseListFile();
  listFile_ = rt_.files.NextFree();
  listName_ = NetworkDirFile(tosser_, fido::AttachListName(packetName));
  NoteWrite(listName_);
  return suite::OpenFile(rt_, listName_, "APPEND", "", listFile_, 0);
}

void PackingPass::CloseListFile() {
  if (listFile_ == 0) return;
  rt_.files.Close(listFile_);
  listFile_ = 0;
  // A list that names nothing is no list: FileExists takes the empty file away.
  (void)suite::FileExists(rt_, listName_);
}

fido::PackContext PackingPass::Context(bool withList) {
  return fido::PackContext{rt_, tosser_.fido, rt_.files[queueFile_], rt_.files[packetFile_],
                           withList && listFile_ != 0 ? rt_.files.Get(listFile_) : nullptr};
}

}  // namespace tosser
