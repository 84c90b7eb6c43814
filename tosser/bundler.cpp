// Outbound packets and mail bundles.

#include "tosser/bundler.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "fido/config.h"
#include "fido/outbound_names.h"
#include "fido/packet_writer.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runner.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/bundle_journal.h"
#include "fido/own_packets.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// Packets shorter than this hold no complete message.
constexpr std::int64_t kShortestMessagePacket = 92;
using fido::kKindBlock;
// How far (seconds) the last packet name of an earlier run may lie ahead of
// the clock and still be followed.
constexpr std::time_t kLongestLead = 3600;

// The header and up to 1024 bytes after it of a packet file; false when the
// file is shorter than a header.
bool ReadPacketStart(suite::Runtime& rt, const std::string& path, fido::PacketHeader& header, std::string& after,
                     std::int64_t& length) {
  const int number = rt.files.NextFree();
  suite::OpenedFile& file = suite::OpenFile(rt, path, "BINARY", "READ", number, 0);
  length = file.Length();
  suite::Bytes head(fido::PacketHeader::kSize);
  const bool whole = file.Read(head) == head.size();
  if (whole) {
    header = fido::PacketHeader::Decode(head);
    after = file.ReadText(kKindBlock);
  }
  rt.files.Close(number);
  return whole;
}

// Times counted on the clock's own fields (a change of daylight saving time
// does not matter to a name that only has to be new).
std::time_t FieldSeconds(const std::tm& when) {
  std::tm t = when;
  t.tm_isdst = 0;
  return ::timegm(&t);
}

// The time one second later.
std::tm NextSecond(const std::tm& when) {
  const std::time_t next = FieldSeconds(when) + 1;
  std::tm out{};
  ::gmtime_r(&next, &out);
  out.tm_isdst = when.tm_isdst;
  return out;
}

// The time of the last packet name given, kept in "pktname." + network in
// the data directory from one run to the next: a name runs ahead of the
// clock when several packets are made in one second, and a later run must
// not give a name again that may wait in a bundle or at a link.
std::string LastNameFile(suite::Runtime& rt) {
  return suite::DataFile(rt, "pktname." + suite::IntStr(rt.NetworkNumber));
}

std::optional<std::time_t> ReadLastName(suite::Runtime& rt) {
  const std::string file = LastNameFile(rt);
  if (!suite::FileExists(rt, file)) return std::nullopt;
  const int number = rt.files.NextFree();
  std::string line;
  const bool read = suite::OpenFile(rt, file, "INPUT", "READ", number, 0).ReadLine(line);
  rt.files.Close(number);
  if (!read) return std::nullopt;
  char* end = nullptr;
  const long long seconds = std::strtoll(line.c_str(), &end, 10);
  if (end == line.c_str()) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

void WriteLastName(suite::Runtime& rt, std::time_t seconds, const std::string& name) {
  // Whole or not at all: a record cut short by a kill would let the next run
  // give names again that wait in a bundle, where the archiver would replace
  // the packet of the same name.
  const std::string file = LastNameFile(rt);
  if (suite::Status s = suite::ReplaceFile(rt, file, std::to_string(seconds) + " " + name + "\r\n"); !s)
    suite::FileErrorStop(rt, file, s);
}

}  // namespace

std::string NetworkDirFile(const Tosser& tosser, std::string_view name) {
  return tosser.fido.config.NetworkDirFile(name);
}

std::string CreatePacketForRoute(Tosser& tosser, int route) {
  suite::Runtime& rt = tosser.rt;
  fido::Tables& tables = tosser.fido.tables;
  std::tm now = rt.clock->Local();
  if (!tosser.lastPacketName) {
    // The last name of an earlier run; one far ahead of the clock (the clock
    // was set back) is not followed.
    if (const std::optional<std::time_t> last = ReadLastName(rt); last && *last < FieldSeconds(now) + kLongestLead) {
      std::tm t{};
      ::gmtime_r(&*last, &t);
      t.tm_isdst = now.tm_isdst;
      tosser.lastPacketName = t;
    }
  }
  if (tosser.lastPacketName && FieldSeconds(now) <= FieldSeconds(*tosser.lastPacketName))
    now = NextSecond(*tosser.lastPacketName);
  std::string name = fido::PacketFileName(now);
  while (suite::FileExists(rt, NetworkDirFile(tosser, name))) {
    now = NextSecond(now);
    name = fido::PacketFileName(now);
  }
  tosser.lastPacketName = now;
  WriteLastName(rt, FieldSeconds(now), name);

  const fido::FidoAddress via = tables.RouteTable[static_cast<std::size_t>(route - 1)].via;
  const std::string viaText = via.Text();
  for (fido::RouteEntry& r : tables.RouteTable)
    if (r.via.Text() == viaText) r.PacketName = name;

  const std::int16_t network = fido::NetworkForZone(rt, tables, via.zone);
  const fido::FidoAddress own = fido::FidoAddress::Parse(suite::RTrim(rt.Network(network).SystemId));
  fido::CreatePacketFile(rt, NetworkDirFile(tosser, name), fido::MakePacketHeader(rt, tables, own, via, now));
  fido::RegisterOwnPacket(rt, NetworkDirFile(tosser, name));
  return name;
}

void ReuseWaitingPackets(Tosser& tosser, MailKind kind) {
  suite::Runtime& rt = tosser.rt;
  fido::Tables& tables = tosser.fido.tables;
  rt.console.Line("    Creating " + std::string(KindWord(kind)) + " Packet Headers");
  for (fido::RouteEntry& r : tables.RouteTable) r.PacketName = std::string(12, ' ');
  fido::TidyOwnPackets(rt, tosser.fido.config.OutboundDir);

  for (const suite::DirEntry& e : rt.host.List(NetworkDirFile(tosser, "*.PKT"))) {
    const std::string path = NetworkDirFile(tosser, e.name);
    if (fido::IsSessionPacketName(e.name)) {
      suite::DeleteIfExists(rt, path).IgnoreError("a fake packet holds no mail and is passed over again next time");
      continue;
    }
    if (!suite::FileExists(rt, path)) continue;
    fido::PacketHeader header;
    std::string after;
    std::int64_t length = 0;
    // A file shorter than a header, or a packet of another system, may be
    // arriving right now: it is left to the inbound side.
    if (!ReadPacketStart(rt, path, header, after, length) || !fido::IsOwnPacket(rt, tables, path, header)) continue;
    if (length < kShortestMessagePacket) {
      suite::DeleteIfExists(rt, path).IgnoreError("a packet without messages holds no mail");
      continue;
    }
    const bool listExists = suite::FileExists(rt, NetworkDirFile(tosser, fido::AttachListName(e.name)));
    if (WaitingPacketKind(after, listExists) != kind) continue;

    const fido::FidoAddress destination = header.Destination();
    bool found = false;
    for (fido::RouteEntry& r : tables.RouteTable) {
      if (r.via != destination) continue;
      r.PacketName = e.name;
      found = true;
    }
    if (!found) {
      fido::InsertDirectRoute(tables, destination.Text());
      tables.RouteTable.front().PacketName = e.name;
    }
  }
}

suite::MessageHeader BundleNotice(suite::Runtime& rt, const fido::PacketHeader& packet, std::string_view bundleName,
                                  std::string_view echoMailDir, const std::tm& now) {
  suite::MessageHeader h;
  h.fromUser = 0;
  h.toUser = 0;
  h.fromName = "ARCmail";
  h.toName = "Sysop";
  h.fromAddress = suite::RTrim(rt.Network(1).SystemId);
  h.toAddress = packet.Destination().Text();
  h.fromNetwork = 1;
  h.toNetwork = rt.NetworkNumber;
  h.writtenTime = suite::MessageStamp(suite::DateText(now), suite::TimeText(now));
  h.messageId = rt.RandomMessageId();
  h.replyId = 0;
  h.replySystem = 0;
  h.subject = "EchoMail Packet";
  h.status = 0;
  h.dateText = suite::LongDateText(suite::DateText(now), suite::TimeText(now));
  h.attachedSize = 1;
  h.attachedName = std::string(bundleName);
  h.attachedPath = suite::PathNoSlash(echoMailDir) + "\\" + std::string(bundleName);
  h.area = "EMAIL";
  h.textPosition = 0;
  h.textLength = 0;
  h.originNetwork = 1;
  return h;
}

void ArchiveEchoMailPackets(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  const fido::FidoNetConfig& config = tosser.fido.config;
  suite::SectionTitle(rt, "Archiving Message Packets");
  const std::string echoDir = suite::PathNoSlash(config.EchoMailDir);
  if (echoDir.empty()) {
    suite::ShowAndLog(rt, "    *** No EchoMail directory: packets left in the network directory ***",
                      suite::kTossLogFile);
    return;
  }
  BundleJournal journal(tosser);
  journal.Begin();

  // The packets to archive, oldest first, and their bundles.
  struct Item {
    std::string name, path;
    fido::PacketHeader header;
    std::string shown;  // the {ARCMAIL} line
    std::tm now{};
    std::string bundle, bundlePath;
    std::size_t chain = 0, place = 0;
  };
  std::vector<Item> items;
  for (const std::string& name : suite::ListNames(rt, NetworkDirFile(tosser, "*.pkt"), "DATE")) {
    const std::string path = NetworkDirFile(tosser, name);
    if (!suite::FileExists(rt, path)) continue;
    fido::PacketHeader header;
    std::string after;
    std::int64_t length = 0;
    if (!ReadPacketStart(rt, path, header, after, length) || !fido::IsOwnPacket(rt, tosser.fido.tables, path, header))
      continue;
    if (!fido::HoldsOwnEchoMail(after)) continue;
    const std::int16_t network = fido::NetworkForZone(rt, tosser.fido.tables, static_cast<std::int16_t>(header.destZone));
    Item item;
    item.name = name;
    item.path = path;
    item.header = header;
    item.shown = "    {ARCMAIL} " + header.Origin().Text() + " --> " + header.Destination().Text() + " " +
                 suite::RTrim(rt.Network(network).NetName);
    item.now = rt.clock->Local();
    item.bundle = fido::BundleName(header, item.now.tm_wday);
    item.bundlePath = echoDir + "\\" + item.bundle;
    items.push_back(std::move(item));
  }

  // The packets of one bundle go into it one after another, in their order;
  // different bundles are made side by side, one archiver per processor.
  struct Chain {
    std::string bundlePath;
    bool isNew = false;
  };
  std::vector<Chain> chains;
  std::vector<std::vector<suite::ReadyCommand>> commands;
  for (Item& item : items) {
    std::size_t c = 0;
    while (c < chains.size() && chains[c].bundlePath != item.bundlePath) ++c;
    if (c == chains.size()) {
      const bool isNew = !suite::FileExists(rt, item.bundlePath);
      if (isNew) journal.NewBundle(item.bundle, item.header.Destination());
      chains.push_back({item.bundlePath, isNew});
      commands.emplace_back();
    }
    item.chain = c;
    item.place = commands[c].size();
    commands[c].push_back(
        suite::PrepareCommand(rt, suite::Command{config.ArchiverCommand, {item.bundlePath, item.path}, "NUL"}));
  }
  // Side by side only with zip, whose work files have names of their own:
  // arj (and the others, as far as can be told) works in a temporary file of
  // a fixed pattern beside the archive ("ARJTEMP.$nn"), which two archivers
  // in the one bundle directory can both take, and a bundle is lost.
  const bool ownWorkFiles = suite::Upper(suite::RTrim(config.ArchiveMethod)) == "ZIP";
  const unsigned processors = ownWorkFiles ? std::max(1U, std::thread::hardware_concurrency()) : 1U;
  const std::vector<std::vector<suite::CommandEnd>> ends = suite::RunChains(rt, commands, processors);

  // What became of each packet, in the packets' order. A new bundle's notice
  // follows the first packet its archiver took; an archiver that made
  // nothing queues no notice (the packet is archived next time).
  std::vector<bool> noticed(chains.size(), false);
  for (const Item& item : items) {
    suite::ShowAndLog(rt, item.shown, suite::kTossLogFile);
    const bool left = suite::FileExists(rt, item.path);
    if (left)
      suite::ShowAndLog(rt, "    *** " + item.name + " was not archived: it stays for the next run ***",
                        suite::kTossLogFile);
    const Chain& chain = chains[item.chain];
    if (!chain.isNew || noticed[item.chain]) continue;
    const bool lastOfChain = item.place + 1 == commands[item.chain].size();
    if ((left || ends[item.chain][item.place].Failed()) && !lastOfChain) continue;
    noticed[item.chain] = true;
    if (!suite::FileExists(rt, chain.bundlePath)) continue;
    journal.Notice(item.bundle, item.header, item.now);
  }
  journal.Remove();
  rt.console.FullScreenView();
}

}  // namespace tosser
