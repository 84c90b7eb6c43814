// /ADD: board areas for the EchoMail lying in DEADMAIL.
//
// The board's DEADMAIL area (message directory, DEADMAIL.DAT and .BIN) holds
// the EchoMail whose tag no area carries. Each message of a Fido network
// that has no attached file and is not looked at yet (scan state 0, offset
// 332) gives the line "<sender> <TAG>" (the sender is the system after
// " via " in its from address, the tag its AREA line's, in upper case) when
// its network still carries no area of that tag; the message's state
// becomes -1. The lines are gathered up to 30720 bytes a run (the rest waits
// for the next /ADD), sorted, and each different line makes a new area (the
// sender its first subscriber). Then every message of state -1 is copied
// into LOCAL.NET under its new area's name, to be imported by the board,
// and gets state 1. A SysOp report lists the new areas.
//
// A message whose copy is on disk is marked moved only afterwards, so a run
// that breaks off moves it again rather than losing it; one left at -1 by
// a broken-off run is looked at again by the next.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fido/address.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/msgbase.h"
#include "suite/run_lock.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/new_areas.h"
#include "tosser/outbound.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::string_view kDeadMail = "DEADMAIL";
constexpr std::size_t kScanTextBytes = 1024;
constexpr std::size_t kScanLimit = 30720;
constexpr int kLockWaitSeconds = 30 * 60;
// The exit code of a run that did nothing because the line or network stayed busy.
constexpr int kExitNotDone = 3;
constexpr std::int16_t kNotLooked = 0, kBeingCreated = -1, kMoved = 1;

// What a DEADMAIL message says of itself.
struct DeadMessage {
  AddressAndTag line;
  std::int16_t network = 0;
};

class DeadMailAreas {
 public:
  explicit DeadMailAreas(Tosser& tosser) : t_(tosser), rt_(tosser.rt) {}
  void Run();

 private:
  bool FidoMessage(const suite::MessageHeader& h) const {
    return h.fromNetwork >= 1 && h.fromNetwork <= rt_.networkCount &&
           rt_.Network(h.fromNetwork).NetType == suite::kFidoNetwork && FieldText(h.attachedName).empty();
  }
  std::optional<DeadMessage> Read(const suite::QueueEntry& e) const;
  std::string NetName(std::int16_t network) const { return suite::RTrim(rt_.Network(network).NetName); }
  void Scan();
  void CreateAreas();
  void Report();
  void Move();
  void WriteBack(std::int32_t number, const suite::MessageHeader& h);

  Tosser& t_;
  suite::Runtime& rt_;
  std::vector<std::string> lines_;  // "<sender> <TAG>", sorted, each once
  std::map<std::string, std::string> made_;  // "<sender> <TAG>" -> its new area
};

std::optional<DeadMessage> DeadMailAreas::Read(const suite::QueueEntry& e) const {
  const std::string text = e.text.substr(0, kScanTextBytes);
  std::string tag;
  if (const int at = suite::InStrNoCase(text, "AREA:"); at > 0) {
    tag = text.substr(static_cast<std::size_t>(at) + 4);
    tag = suite::Upper(tag.substr(0, tag.find('\r')));
  }
  const std::string from = suite::RTrim(FieldText(e.header.fromAddress));
  const std::size_t via = from.find(" via ");
  const std::string sender = suite::Trim(via == std::string::npos ? from : from.substr(via + 5));
  DeadMessage m;
  // A tag that could be no area's, or a sender that is no address, is left
  // for the SysOp.
  if (!ParseAddressAndTag(sender + " " + tag, m.line)) return std::nullopt;
  m.network = fido::NetworkForZone(rt_, t_.fido.tables, fido::AddressPart(sender, "ZONE"));
  return m;
}

void DeadMailAreas::WriteBack(std::int32_t number, const suite::MessageHeader& h) {
  if (suite::Status s = suite::WriteAreaHeader(rt_, kDeadMail, number, h); !s)
    suite::FileErrorStop(rt_, suite::AreaFileName(rt_, kDeadMail, ".DAT"), s);
}

void DeadMailAreas::Scan() {
  suite::ShowAndLog(rt_, "  Checking DeadMail for New Areas", suite::kTossLogFile);
  suite::Result<suite::AreaReader> reader = suite::AreaReader::Open(rt_, kDeadMail);
  if (!reader) suite::FileErrorStop(rt_, suite::AreaFileName(rt_, kDeadMail, ".DAT"), reader.status());
  std::size_t written = 0;
  const std::int32_t count = reader->Count();
  for (std::int32_t n = 1; n <= count && written <= kScanLimit; ++n) {
    suite::PercentBar(rt_, 100.0 * n / count);
    std::optional<suite::QueueEntry> e = reader->Read(n);
    if (!e || !FidoMessage(e->header)) continue;
    if (e->header.status != kNotLooked && e->header.status != kBeingCreated) continue;
    const std::optional<DeadMessage> m = Read(*e);
    if (!m) continue;
    if (fido::BoardAreaForTag(t_.fido.tables, m->line.tag, m->network) != kDeadMail) continue;
    lines_.push_back(m->line.Line());
    written += lines_.back().size() + 2;
    if (e->header.status != kBeingCreated) {
      e->header.status = kBeingCreated;
      WriteBack(n, e->header);
    }
  }
  for (const std::string& d : reader->damage()) suite::ShowAndLog(rt_, "    *** " + d + " ***", suite::kTossLogFile);
  suite::PercentBar(rt_, -1);
  std::sort(lines_.begin(), lines_.end());
  lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
}

void DeadMailAreas::CreateAreas() {
  AreaMaker maker(t_, 'M');
  maker.EnsureGroup();
  for (const std::string& l : lines_) {
    AddressAndTag line;
    if (!ParseAddressAndTag(l, line)) continue;
    const std::int16_t network = fido::NetworkForZone(rt_, t_.fido.tables, fido::AddressPart(line.address, "ZONE"));
    const std::string area =
        maker.NewArea(network, line.tag, "D/M", suite::IntStr(network) + "=" + line.tag + " " + line.address);
    made_.emplace(line.Line(), area);
  }
  maker.FinishGroup();
  if (!lines_.empty()) t_.ReconfigureRequested = true;
}

void DeadMailAreas::Report() {
  std::string text =
      "The following new EchoMail Areas have been set up and configured as\r\n"
      "as a result of a scan of your DEADMAIL.\r\n\r\n";
  for (const std::string& l : lines_) {
    AddressAndTag line;
    if (!ParseAddressAndTag(l, line)) continue;
    const std::string net =
        NetName(fido::NetworkForZone(rt_, t_.fido.tables, fido::AddressPart(line.address, "ZONE")));
    text += line.tag + " from " + line.address + " " + net + "\r\n";
    suite::ShowAndLog(rt_, "    " + line.tag + " from " + line.address + " " + net, suite::kTossLogFile);
    suite::NetworkLog(rt_, "Adding " + line.tag + " from " + line.address + " " + net + " from DEADMAIL");
  }
  const suite::MessageHeader h = GatewayMessage(t_, "New EchoMail Areas from DEADMAIL");
  if (suite::Status s = suite::AppendQueueEntry(rt_, suite::DataFile(rt_, "LOCAL.NET"), h, text); !s)
    suite::FileErrorStop(rt_, suite::DataFile(rt_, "LOCAL.NET"), s);
}

void DeadMailAreas::Move() {
  suite::ShowAndLog(rt_, "  Moving New Echoes From DeadMail", suite::kTossLogFile);
  suite::Result<suite::AreaReader> reader = suite::AreaReader::Open(rt_, kDeadMail);
  if (!reader) suite::FileErrorStop(rt_, suite::AreaFileName(rt_, kDeadMail, ".DAT"), reader.status());
  const std::string local = suite::DataFile(rt_, "LOCAL.NET");
  for (std::int32_t n = 1; n <= reader->Count(); ++n) {
    std::optional<suite::QueueEntry> e = reader->Read(n);
    if (!e || !FidoMessage(e->header) || e->header.status != kBeingCreated) continue;
    const std::optional<DeadMessage> m = Read(*e);
    if (!m) continue;
    const auto area = made_.find(m->line.Line());
    if (area == made_.end()) continue;  // looked at again by the next run
    suite::MessageHeader copy = e->header;
    copy.area = area->second;
    copy.status = kNotLooked;
    if (suite::Status s = suite::AppendQueueEntry(rt_, local, copy, e->text); !s)
      suite::FileErrorStop(rt_, local, s);
    e->header.status = kMoved;
    WriteBack(n, e->header);
    suite::ShowAndLog(rt_, "    " + m->line.tag + " from " + m->line.address + " " + NetName(m->network),
                      suite::kTossLogFile);
  }
}

void DeadMailAreas::Run() {
  suite::SectionTitle(rt_, "Adding EchoMail Areas From DeadMail");
  Scan();
  CreateAreas();
  Report();
  Move();
  rt_.console.FullScreenView();
}

}  // namespace

// /ADD shares the line's toss log and the network's queue files with the
// toss runs: it takes the locks a toss run takes, in the same order.
void AddDeadmailAreas(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::RunLock lineLock, networkLock;
  for (const auto& [lock, name, holder] :
       {std::tuple{&lineLock, suite::ChannelLockName(rt), "line " + suite::IntStr(rt.ChannelNumber)},
        std::tuple{&networkLock, suite::NetworkLockName(rt), "network " + suite::IntStr(rt.NetworkNumber)}})
    if (suite::Status s = lock->Take(rt, name, "another run of " + holder, kLockWaitSeconds); !s) {
      rt.console.Line("    *** " + s.message() + ": nothing done ***");
      throw suite::ProgramStop{kExitNotDone};
    }
  const std::string tossLog = suite::MainFile(rt, "NODUS" + suite::IntStr(rt.ChannelNumber) + ".TOS");
  suite::OpenFile(rt, tossLog, "OUTPUT", "WRITE", suite::kTossLogFile, 0);
  DeadMailAreas(tosser).Run();
  rt.files.Close(suite::kTossLogFile);
}

}  // namespace tosser
