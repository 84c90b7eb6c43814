// The mail of the integrity tests: the board, inbound packets and bundles
// laid in a network directory, and the board's outgoing queue entries, each
// message with its identity in the subject and its expected places noted in
// the ledger.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "integrity/ledger.h"
#include "support/board.h"
#include "tosser/outbound_support.h"
#include "tosser/packet_maker.h"

namespace integrity {

namespace fs = std::filesystem;

// The outbound tests' board (FIDOTEST linked to 1:105/3 and 1:105/4, so
// forwarded; OTHERONL of network 3 linked to 21:1/1) with LOCALONE, an
// area of network 2 with one link, 1:105/3.
inline std::string BoardText() {
  outtest::BoardOptions o;
  o.extra = R"(
[[area]]
name = "LOCALONE"
network = 2
tag = "LOCAL.ONE"
links = ["1:105/3"]
)";
  return outtest::BoardText(o);
}

inline const std::vector<std::string> kQueues = {"LOCAL.NET", "SPOOL.NET", "DISTRIB.NET", "validate.2", "validate.3"};
inline const std::vector<std::string> kOutgoing = {"pending.2",  "netmail.2",  "arcmail.2",  "attached.2",  "tick.2",
                                                   "pending.w2", "netmail.w2", "arcmail.w2", "attached.w2", "tick.w2"};

// One inbound message of network 2 from 1:105/3, of four kinds in turn:
// EchoMail of LOCALONE (LOCAL.NET), EchoMail of FIDOTEST (forwarded:
// SPOOL.NET and a copy in LOCAL.NET), NetMail to the board (LOCAL.NET) and
// NetMail in transit to 1:280/5 (SPOOL.NET).
inline tosstest::Message InboundMessage(Ledger& ledger) {
  const std::string id = ledger.Next();
  tosstest::Message m;
  m.from = tosstest::Addr("1:105/3");
  m.to = tosstest::Addr("1:105/42");
  m.subject = id + " inbound";
  switch (ledger.count() % 4) {
    case 1:
      m.text = "AREA:LOCAL.ONE\rA local echo\r--- test\r * Origin: Node (1:105/3)\r";
      ledger.Expect(id, "LOCAL.NET");
      break;
    case 2:
      m.text = "AREA:FIDO.TEST\rA forwarded echo\r--- test\r * Origin: Node (1:105/3)\r";
      ledger.Expect(id, "SPOOL.NET");
      ledger.Expect(id, "LOCAL.NET");
      break;
    case 3:
      m.toName = "Sam Sysop";
      m.text = "NetMail for the board\r";
      ledger.Expect(id, "LOCAL.NET");
      break;
    default:
      m.to = tosstest::Addr("2:280/5");
      m.toName = "Joe Remote";
      m.text = "NetMail passing through\r";
      ledger.Expect(id, "SPOOL.NET");
      break;
  }
  return m;
}

// One inbound EchoMail message of network 3 (OTHERONL, one link: LOCAL.NET).
inline tosstest::Message OtherNetMessage(Ledger& ledger) {
  const std::string id = ledger.Next();
  tosstest::Message m;
  m.from = tosstest::Addr("21:1/1");
  m.to = tosstest::Addr("21:1/100");
  m.subject = id + " othernet";
  m.text = "AREA:OTHER.ONLY\rFrom the other network\r--- test\r * Origin: Other (21:1/1)\r";
  ledger.Expect(id, "LOCAL.NET");
  return m;
}

struct InboundShape {
  int packets = 8;
  int perPacket = 8;
  int zipped = 2;  // of the packets, put two by two into zip bundles
  std::string netdir = "netmail";
  bool otherNet = false;  // network 3's mail in place of network 2's
};

// Lays inbound packets (and zip bundles) into the network directory; each
// file is written under a scratch name and renamed into place whole.
inline void LayInbound(const orintest::Board& board, Ledger& ledger, const InboundShape& shape) {
  static int serial = 0;
  const fs::path work = board.tempDir() / "laying";
  fs::create_directories(work);
  const fs::path netdir = board.Path(shape.netdir);
  fs::create_directories(netdir);
  const auto origin = tosstest::Addr(shape.otherNet ? "21:1/1" : "1:105/3");
  const auto destination = tosstest::Addr(shape.otherNet ? "21:1/100" : "1:105/42");
  std::vector<std::string> toZip;
  for (int p = 0; p < shape.packets; ++p) {
    std::vector<tosstest::Message> messages;
    for (int i = 0; i < shape.perPacket; ++i)
      messages.push_back(shape.otherNet ? OtherNetMessage(ledger) : InboundMessage(ledger));
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", 0x10000000 + ++serial);
    orintest::WriteFile(work / name, tosstest::PacketBytes(origin, destination, messages));
    if (p < shape.zipped) {
      toZip.push_back(name);
    } else {
      fs::rename(work / name, netdir / name);
    }
    if (toZip.size() == 2 || (p + 1 == shape.zipped && !toZip.empty())) {
      char bundle[16];
      std::snprintf(bundle, sizeof bundle, "%08X.MO0", 0x20000000 + ++serial);
      std::vector<std::string> argv{"/usr/bin/zip", "-q", "-j", "-m", "bundle.zip"};
      argv.insert(argv.end(), toZip.begin(), toZip.end());
      orintest::RunProgram(argv, work, 60);
      fs::rename(work / "bundle.zip", netdir / bundle);
      toZip.clear();
    }
  }
}

// One queue entry appended as the board does: one write, O_APPEND, on a
// descriptor opened for the entry.
inline bool AppendEntry(const fs::path& queue, const outtest::Entry& entry) {
  const suite::Bytes bytes = suite::QueueEntryBytes(entry.header, entry.text);
  const int fd = ::open(queue.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

// A board-written outgoing message of network 2, of three kinds in turn:
// EchoMail of FIDOTEST (packed for 1:105/3 and 1:105/4, into bundles),
// NetMail to 2:280/5 (routed via 1:105/1) and crash NetMail to 2:280/7
// (directly; another addressee, since a direct route made for crash mail
// would also take the routed mail of its addressee).
inline outtest::Entry OutgoingEntry(Ledger& ledger) {
  const std::string id = ledger.Next();
  switch (ledger.count() % 3) {
    case 1:
      ledger.Expect(id, "1:105/3");
      ledger.Expect(id, "1:105/4");
      return {outtest::EchoHeader("FIDOTEST", id + " echo"), "Written on the board\r\n"};
    case 2:
      ledger.Expect(id, "1:105/1");
      return {outtest::NetHeader("Joe Remote", "2:280/5", id + " routed"), "Routed NetMail\r\n"};
    default:
      ledger.Expect(id, "2:280/7");
      return {outtest::NetHeader("Ann Remote +c", "2:280/7", id + " crash"), "Crash NetMail\r\n"};
  }
}

inline void LayOutgoing(const orintest::Board& board, Ledger& ledger, int count) {
  const fs::path pending = board.Path("data/pending.2");
  for (int i = 0; i < count; ++i) AppendEntry(pending, OutgoingEntry(ledger));
}

// The packets the outbound run left (network directory and bundles) and the
// outgoing queues of network 2, which should hold nothing any more.
inline void AddPacked(Tally& t, const orintest::Board& board, const Ledger& ledger) {
  AddPacketsIn(t, board.Path("netmail"), ledger.tag());
  AddBundlesIn(t, board.Path("echomail"), board.tempDir(), ledger.tag());
  for (const std::string& q : kOutgoing) AddQueueFile(t, board.Path("data/" + q), q, ledger.tag());
}

inline Verdict Check(const orintest::Board& board, const Ledger& ledger, const std::string& run, bool queues,
                     bool packed) {
  Tally t;
  if (queues)
    for (const std::string& q : kQueues) AddQueueFile(t, board.Path("data/" + q), q, ledger.tag());
  if (packed) AddPacked(t, board, ledger);
  AddElsewhere(t, board.dir(), ledger.tag());
  return Judge(ledger, t, run);
}

// Removes from the verdict what is still in inbound packets (not yet
// tossed) or outgoing queues (not yet packed): at the failure only losses
// and damage count.
inline Verdict LossesOnly(const orintest::Board& board, const Ledger& ledger, const std::string& run, bool toss) {
  Tally t;
  if (toss) {
    for (const std::string& q : kQueues) AddQueueFile(t, board.Path("data/" + q), q, ledger.tag());
  } else {
    AddPacked(t, board, ledger);
  }
  // Mail still waiting: the inbound packets, or the outgoing queue entries.
  Tally waiting;
  if (toss) AddPacketsIn(waiting, board.Path("netmail"), ledger.tag());
  Verdict v;
  std::vector<std::string> lost;
  for (const auto& [id, places] : ledger.places()) {
    const auto found = t.whole.find(id);
    bool whole = true;
    for (const auto& [place, times] : places)
      if (found == t.whole.end() || !found->second.count(place) || found->second.at(place) < times) whole = false;
    bool stillWaiting = waiting.whole.count(id) > 0;
    if (!toss && found != t.whole.end())
      for (const std::string& q : kOutgoing)
        if (found->second.count(q)) stillWaiting = true;
    if (!whole && !stillWaiting) {
      ++v.lost;
      if (lost.size() < 8) lost.push_back(id);
    }
  }
  for (const auto& [id, n] : t.torn) v.torn += n;
  for (const auto& [id, n] : waiting.torn) v.torn += n;
  if (v.lost || v.torn || !t.damage.empty()) {
    v.text = run + ": " + std::to_string(ledger.messages()) + " messages: lost " + std::to_string(v.lost) +
             " (neither whole in place nor still waiting), torn " + std::to_string(v.torn) + ", damaged files " +
             std::to_string(t.damage.size());
    for (const auto& id : lost) v.text += "\n  lost: " + id;
    for (const auto& d : t.damage) v.text += "\n  damaged: " + d;
  }
  return v;
}

}  // namespace integrity
