// The outbound run and the frame of a packing pass: the queue file read
// record by record, the kinds, the open packet and list file, the progress
// and performance lines, and the end of the pass.

#include "tosser/outbound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fido/config.h"
#include "fido/packet_writer.h"
#include "fido/tables.h"
#include "suite/console.h"
#include "suite/files.h"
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

// What a pass wrote (packets, side files, moved and kept records) reaches
// the disk before its queue file goes: a crash then packs a message twice at
// worst, never loses it.
void MakeDurable(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  for (const std::string& dir : {rt.paths.Data(), suite::PathNoSlash(tosser.fido.config.OutboundDir),
                                 suite::PathNoSlash(tosser.fido.config.EchoMailDir)}) {
    if (dir.empty()) continue;
    const int fd = ::open(rt.host.Resolve(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::syncfs(fd);
    ::close(fd);
  }
}

void DeleteQueue(Tosser& tosser, MailKind kind) {
  MakeDurable(tosser);
  suite::DeleteIfExists(tosser.rt, QueueFileOf(tosser.rt, kind));
}

// Hub requests of pass-through areas, handed on before the packing.
void HubRequests(Tosser& tosser, std::string_view kind) {
  suite::Runtime& rt = tosser.rt;
  const std::string file = fido::DataFile(rt, std::string(kind) + "." + suite::IntStr(rt.NetworkNumber));
  if (!suite::FileExists(rt, file)) return;
  if (PassThroughRequests(tosser, kind)) suite::DeleteIfExists(rt, file);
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
  return fido::DataFile(rt, base + suite::IntStr(rt.NetworkNumber));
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

void OutboundRun(Tosser& tosser, OutboundClock& clock) {
  suite::Runtime& rt = tosser.rt;
  HubRequests(tosser, "AreaFix");
  HubRequests(tosser, "AllFix");

  if (suite::FileExists(rt, QueueFileOf(rt, MailKind::EchoMail))) {
    PackingPass(tosser, MailKind::EchoMail, clock).Run();
    DeleteQueue(tosser, MailKind::EchoMail);
    ArchiveEchoMailPackets(tosser, clock);
    for (const MailKind kind : {MailKind::NetMail, MailKind::ArcMail, MailKind::Attached, MailKind::Tick}) {
      if (!suite::FileExists(rt, QueueFileOf(rt, kind))) continue;
      PackingPass(tosser, kind, clock).Run();
      DeleteQueue(tosser, kind);
    }
  }
  suite::NetworkLog(rt, "");
}

void OutboundRun(Tosser& tosser) {
  OutboundClock clock = OutboundClock::Local();
  OutboundRun(tosser, clock);
}

// ------------------------------------------------------------ the pass

std::string PackingPass::Record::Area() const { return FieldText(header.area); }

PackingPass::PackingPass(Tosser& tosser, MailKind kind, OutboundClock& clock)
    : tosser_(tosser), rt_(tosser.rt), kind_(kind), clock_(clock) {}

PackingPass::~PackingPass() {
  CloseListFile();
  CloseOpenPacket();
  if (queueFile_ != 0) rt_.files.Close(queueFile_);
}

void PackingPass::Run() {
  const std::string word(KindWord(kind_));
  const bool files = kind_ == MailKind::Tick || kind_ == MailKind::Attached;
  suite::SectionTitle(rt_, "Packing " + word + (files ? " Files" : " Messages"));
  ReuseWaitingPackets(tosser_, kind_);

  linksKnown_ = false;
  openPacket_.clear();
  messages_ = 0;
  bytes_ = 0;
  start_ = SecondsOfDay(clock_.now());

  queueName_ = QueueFileOf(rt_, kind_);
  queueFile_ = rt_.files.NextFree();
  suite::OpenedFile& queue = suite::OpenFile(rt_, queueName_, "BINARY", "READ", queueFile_, 0);

  // The length is asked again for every record: what the board appends
  // while the pass runs is packed too, before the file goes.
  while (queue.Position() < queue.Length()) {
    ++messages_;
    std::optional<Record> record = ReadRecord();
    if (!record) break;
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
  }
  AppendMovedRecords();

  CloseListFile();
  CloseOpenPacket();
  rt_.files.Close(queueFile_);
  queueFile_ = 0;

  const std::int32_t seconds = suite::Elapsed(SecondsOfDay(clock_.now()), start_);
  if (seconds > 0 && bytes_ > 0) suite::NetworkLog(rt_, OutboundPerformanceLine(kind_, bytes_, seconds));
  CloseRoutePackets();
  suite::PercentBar(rt_, -1);
  rt_.console.FullScreenView();
}

std::optional<PackingPass::Record> PackingPass::ReadRecord() {
  suite::OpenedFile& queue = rt_.files[queueFile_];
  const std::int64_t at = queue.Position();
  const std::int64_t length = queue.Length();
  suite::Bytes head(suite::MessageHeader::kSize);
  if (length - at < static_cast<std::int64_t>(head.size()) || queue.Read(head) != head.size()) {
    KeepDamagedRest(at, "entry cut short");
    return std::nullopt;
  }
  Record r;
  r.header = suite::MessageHeader::Decode(head);
  r.at = at;
  r.textAt = queue.Position();
  r.textLength = r.header.textLength;
  if (r.textLength < 0 || r.textLength > length - r.textAt) {
    KeepDamagedRest(at, "text length " + suite::LongStr(r.textLength) + " beyond the end of the file");
    return std::nullopt;
  }
  return r;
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
  if (name == openPacket_ && !name.empty()) return;
  // A packet that has gone meanwhile (sent by the mailer) is not reopened as
  // an empty file without a header: the route gets a new one.
  if (name.empty() || !suite::FileExists(rt_, NetworkDirFile(tosser_, name))) {
    ForgetPacket(name);
    name = CreatePacketForRoute(tosser_, route, clock_);
    ForgetPacket(name);
  }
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
  listName_ = NetworkDirFile(tosser_, PacketBaseName(packetName) + ".LST");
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
