// The outbound run: the board's queues of a real board packed by the real
// notos, and the packets, bundles, side files and logs it leaves read back;
// then the packets tossed by crashmail and by notos on a second board.

#include "tosser/outbound.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/address.h"
#include "fido/tables.h"
#include "suite/runtime.h"
#include "tosser/outbound_support.h"
#include "tosser/own_packet_support.h"

namespace fs = std::filesystem;
using namespace outtest;
using tosser::MailKind;

namespace {

// ------------------------------------------------------------ rules

TEST(RecordKind, FromTheHeader) {
  // An attachment field filled with twelve NULs has a length but no name in it. The table expects
  // it to count as no attachment: with it, "Joe +c" stays NetMail and a FIDOTEST record stays
  // EchoMail instead of becoming Tick.
  const std::string nuls(12, '\0');
  // The rows pin down which field decides. In EMAIL and ONELINE, in either letter case, the sender
  // ARCmail makes a bundle notice, and "+F" or an attached name makes Attached. In another area
  // the sender name has no say, so ARCmail in FIDOTEST is still EchoMail, and an attached name
  // there gives Tick. "+c" leaves the kind alone.
  struct Case {
    const char* area;
    const char* fromName;
    std::string attached;
    const char* toName;
    MailKind kind;
  } cases[] = {
      {"EMAIL", "Dan Carver", "", "Joe", MailKind::NetMail},
      {"EMAIL", "Dan Carver", nuls, "Joe +c", MailKind::NetMail},
      {"ONELINE", "Dan Carver", "", "Joe", MailKind::NetMail},
      {"email", "Dan Carver", "", "Joe", MailKind::NetMail},
      {"EMAIL", "Dan Carver", "", "Joe +F", MailKind::Attached},
      {"EMAIL", "Dan Carver", "NEWS.ZIP", "Joe", MailKind::Attached},
      {"EMAIL", "ARCmail", "00000027.Mo1", "Sysop", MailKind::ArcMail},
      {"ONELINE", "arcmail  ", "", "Sysop", MailKind::ArcMail},
      {"FIDOTEST", "Sam Sysop", "", "All", MailKind::EchoMail},
      {"FIDOTEST", "ARCmail", nuls, "All", MailKind::EchoMail},
      {"FILES", "Sam Sysop", "NEWS.ZIP", "All", MailKind::Tick},
  };
  // The header gets just the four fields of the table; the rest keep their defaults, so a row
  // fails only through these.
  for (const Case& c : cases) {
    suite::MessageHeader h;
    h.area = c.area;
    h.fromName = c.fromName;
    h.attachedName = c.attached;
    h.toName = c.toName;
    EXPECT_EQ(tosser::KindOfRecord(h), c.kind) << c.area << " " << c.fromName << " " << c.toName;
  }
}

// Checks the target list, the SEEN-BY addresses and the gateway text worked out from the sender's
// address and network alone. A "via" link is left out of the targets, and the gateway text stays
// empty for such mail from the same network. Without "via", mail counts as written here only if
// its address is the board's own in the sending network.
TEST(Recipients, ByWhereTheMessageCameFrom) {
  suite::Runtime rt;
  rt.networkCount = 3;
  rt.NetworkNumber = 2;
  // The list is indexed by network number, so three networks need four places and place 0 stays
  // unused.
  rt.networks.assign(4, {});
  rt.networks[1] = {"1234", 1, "HearthLink"};
  rt.networks[2] = {"1:105/42", 4, "FidoNet"};
  rt.networks[3] = {"21:1/100", 4, "OtherNet"};
  fido::Tables tables;
  // Zones 1 to 6 belong to network 2 and zone 21 to network 3, the same split as in BoardText.
  for (std::int16_t z = 1; z <= 6; ++z) tables.ZoneTable.push_back({z, 2});
  tables.ZoneTable.push_back({21, 3});

  const std::string links = "1:105/3 1:105/4";
  // EchoMail SEEN-BY is in short form, sorted, with the net written once: 1:105/3, 1:105/4 and the
  // board's 1:105/42 become "105/3 4 42". Tick keeps full addresses, with the board first. For
  // mail from a link, only the remaining link is expected here, without the board's own address.
  struct Case {
    const char* what;
    const char* from;
    std::int16_t fromNetwork;
    MailKind kind;
    const char* targets;
    const char* seenBy;
    const char* gateway;
  } cases[] = {
      {"from a link", "1:105/77 via 1:105/3", 2, MailKind::EchoMail, "1:105/4", "105/4", ""},
      {"from a link, written with its point 0", "1:105/77 via 1:105/3.0", 2, MailKind::EchoMail, "1:105/4", "105/4",
       ""},
      {"gated from another network", "21:1/5 via 21:1/1", 3, MailKind::EchoMail, "1:105/3 1:105/4", "105/3 4 42",
       "FidoNet <-> OtherNet Gateway"},
      {"written here in this network", "1:105/42", 2, MailKind::EchoMail, "1:105/3 1:105/4", "105/3 4 42", ""},
      {"written here in the board's network", "1234", 1, MailKind::EchoMail, "1:105/3 1:105/4", "105/3 4 42", ""},
      {"another address of this network", "1:105/99", 2, MailKind::EchoMail, "1:105/3 1:105/4", "105/3 4 42",
       "FidoNet <-> FidoNet Gateway"},
      {"from the board's network", "999", 1, MailKind::EchoMail, "1:105/3 1:105/4", "105/3 4 42",
       "FidoNet <-> HearthLink Gateway"},
      {"an unknown network", "1:105/42", 9, MailKind::EchoMail, "1:105/3 1:105/4", "105/3 4 42",
       "FidoNet <-> Unknown Network Gateway"},
      {"a file from a link", "1:105/77 via 1:105/3", 2, MailKind::Tick, "1:105/4", "1:105/4", ""},
      {"a file written here", "1:105/99", 2, MailKind::Tick, "1:105/3 1:105/4", "1:105/42 1:105/3 1:105/4", ""},
  };
  // No text is passed in, so the SEEN-BY lines already in a message play no part in these results.
  for (const Case& c : cases) {
    suite::MessageHeader h;
    h.fromAddress = c.from;
    h.fromNetwork = c.fromNetwork;
    const tosser::EchoRecipients r = tosser::EchoMailRecipients(rt, tables, h, links, c.kind);
    EXPECT_EQ(r.targets, c.targets) << c.what;
    EXPECT_EQ(r.seenBy, c.seenBy) << c.what;
    EXPECT_EQ(r.gatewayText, c.gateway) << c.what;
  }
}

// Each area has a file named after it with lines of the form number=tag links. The number is
// compared by value, so "02=" replaces an earlier "2=", and a later line without links leaves the
// area with none. A number that is not at the start of its line, as in FIVE, is not found.
TEST(SubscriberLinks, TheLastLineOfTheNetworkCounts) {
  // The process number in the name keeps test processes running at the same time out of each
  // other's directory.
  const fs::path dir = fs::temp_directory_path() / ("outbound-links-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  suite::Runtime rt;
  rt.paths.dirs[suite::SystemPaths::kMessage] = dir.string();
  struct Case {
    const char* area;
    const char* text;
    std::int16_t network;
    const char* links;
  } cases[] = {
      {"ONE", "2=FIDO.TEST 1:105/3 1:105/4\r\n3=OTHER 21:1/1\r\n", 2, "1:105/3 1:105/4"},
      {"TWO", "2=FIDO.TEST 1:105/3\r\n02=FIDO.TEST 1:105/9  \r\n3=X 21:1/1\r\n", 2, "1:105/9"},
      {"THREE", "2=FIDO.TEST 1:105/3\r\n2=FIDO.TEST\r\n", 2, ""},
      {"FOUR", "3=OTHER 21:1/1\r\n", 2, ""},
      {"FIVE", "x 2=FIDO.TEST 1:105/3\r\n", 2, ""},
  };
  for (const Case& c : cases) {
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before SubscriberLinks reads it.
    std::ofstream(dir / (std::string(c.area) + ".NET"), std::ios::binary) << c.text;
    EXPECT_EQ(tosser::SubscriberLinks(rt, c.area, c.network), c.links) << c.area;
  }
  // An area without a file is treated as an area without links, not as an error.
  EXPECT_EQ(tosser::SubscriberLinks(rt, "MISSING", 2), "");
  // The runtime's files are closed before their directory is deleted under them.
  rt.files.CloseAll();
  fs::remove_all(dir);
}

TEST(OutboundLines, ProgressAndPerformance) {
  EXPECT_EQ(tosser::OutboundProgressLine(7, 42.25), "           7   42.2%");
  EXPECT_EQ(tosser::OutboundProgressLine(12345, 100), "       12345  100.0%");
  EXPECT_EQ(tosser::OutboundPerformanceLine(MailKind::EchoMail, 1536, 30),
            "Outbound EchoMail Performance:     2Kb      3Kb/Minute");
  EXPECT_EQ(tosser::OutboundPerformanceLine(MailKind::Tick, 10 * 1024 * 1024, 60),
            "    Outbound Tick Performance: 10240Kb  10240Kb/Minute");
}

// An address needs a zone above 0, a net and a node; the point may be left out, but a dot with
// nothing after it is refused. Blanks around the address are accepted, other text after it is not.
TEST(FullAddress, WholeAddressesOnly) {
  for (const char* good : {"1:105/42", "1:105/42.7", " 2:280/5 ", "21:1/100"}) EXPECT_TRUE(tosser::IsFullAddress(good)) << good;
  for (const char* bad : {"105/42", "", "1:105", "1:105/", "0:105/42", "1:105/42.", "1:105/42 x", "a:b/c", "1:-5/3"})
    EXPECT_FALSE(tosser::IsFullAddress(bad)) << bad;
}

// ------------------------------------------------------------ real runs

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // A CR is dropped only when it stands right before the LF; elsewhere it stays part of the line.
  for (const char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Text after the last LF still counts as a line, while a closing LF adds no empty one.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Compares whole lines, because some log lines begin like others: "--> 2:280/5" for the crash mail
// must not be satisfied by "--> 2:280/5 via 1:105/1". A plain substring search would accept it.
bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Sorted, so tests don't depend on the order of messages in a packet. A null packet, as PacketTo
// returns when it finds none, gives an empty list.
std::vector<std::string> Subjects(const Packet* p) {
  std::vector<std::string> s;
  if (p != nullptr)
    for (const PackedMessage& m : p->messages) s.push_back(m.subject);
  std::sort(s.begin(), s.end());
  return s;
}

// The messages of all packets to one address, by subject.
std::map<std::string, PackedMessage> MessagesTo(const std::vector<Packet>& packets, std::string_view address) {
  // Messages with the same subject overwrite each other, so the size of the result counts distinct
  // subjects, not messages. Tests that use it give each message its own subject.
  std::map<std::string, PackedMessage> out;
  for (const Packet& p : packets)
    if (p.header.Destination().Text() == address)
      for (const PackedMessage& m : p.messages) out[m.subject] = m;
  return out;
}

// A pending file that holds only a message for an area without links: the
// passes run and it leaves nothing behind.
const Entry kNothing{EchoHeader("EMPTYONE", "Nobody"), "Nobody reads this\r\n"};

// A stored EchoMail message as the tosser keeps one that came from a link.
std::string StoredEcho(std::string_view origin) {
  // The hidden lines start with kHide here but not in the packet: there the tests expect MSGID and
  // PATH after a 0x01 byte, and AREA and SEEN-BY with nothing in front.
  return kHide + "AREA:FIDO.TEST\r\n" + kHide + "MSGID: " + std::string(origin) + " 12345678\r\nFrom afar\r\n" +
         "--- far\r\n * Origin: Far away (" + std::string(origin) + ")\r\n" + kHide + "SEEN-BY: 105/3\r\n" + kHide +
         "PATH: 105/3\r\n";
}

// Shared frame of the real runs. A test calls Make first, since board_ is null until then, writes
// queue files, calls Run and reads back what is on the board's disk. Nothing is kept in memory
// between runs, so a test can call Run again to see how leftovers of the first are handled.
class Outbound : public ::testing::Test {
 protected:
  // Must return void, because ASSERT_TRUE leaves the function with a plain return.
  void Make(const BoardOptions& options = {}) {
    board_ = std::make_unique<orintest::Board>(BoardText(options));
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  // A bad exit code is recorded without ending the test, so the caller's own checks still run and
  // show which output is wrong.
  orintest::RunResult Run(const std::string& arguments = "0 NETWORKID=2 /U") {
    orintest::RunResult r = board_->Notos(arguments, 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
  }
  std::string TossLog() const { return board_->Read("nodus0.tos"); }
  // Packets for direct sending and bundle notices lie in the network's netdir; EchoMail bundles
  // lie in its netdir2, "echomail", and are read with BundledPackets.
  std::vector<Packet> Waiting() const { return PacketsIn(board_->Path("netmail")); }

  std::unique_ptr<orintest::Board> board_;
};

// NetMail follows its route unless it is crash mail; mail no route covers
// goes straight to its addressee.
TEST_F(Outbound, NetMailRouting) {
  Make();
  WriteQueue(*board_, "data/pending.2", {kNothing});
  // The default route sends zone 2 to 1:105/1. "Routed" matches it and goes to that hub; "Crash"
  // has the same addressee, but its "+c" skips the route; 1:105/77 is in zone 1 and no route
  // covers it. That makes three destinations and so three packets.
  WriteQueue(*board_, "data/netmail.2",
             {{NetHeader("Joe Remote", "2:280/5", "Routed"), "Routed words\r\n"},
              {NetHeader("Joe Remote +c", "2:280/5", "Crash"), "Crash words\r\n"},
              {NetHeader("Ann Direct", "1:105/77", "Direct"), "Direct words\r\n"}});
  const orintest::RunResult r = Run();
  const std::string log = TossLog();
  EXPECT_TRUE(HasLine(log, "    {EMAIL} --> 2:280/5 via 1:105/1")) << log;
  EXPECT_TRUE(HasLine(log, "    {EMAIL} --> 2:280/5")) << log;
  EXPECT_TRUE(HasLine(log, "    {EMPTYONE} --> No Other Subscribers")) << log;
  EXPECT_TRUE(HasLine(log, "    {EMAIL} --> 1:105/77")) << log;
  EXPECT_TRUE(Contains(r.out, "Packing NetMail Messages")) << r.out;

  const std::vector<Packet> packets = Waiting();
  ASSERT_EQ(packets.size(), 3u) << r.out;
  const Packet* hub = PacketTo(packets, "1:105/1");
  const Packet* crash = PacketTo(packets, "2:280/5");
  const Packet* direct = PacketTo(packets, "1:105/77");
  // Fatal, because the three pointers are followed below.
  ASSERT_TRUE(hub && crash && direct);
  EXPECT_EQ(Subjects(hub), std::vector<std::string>{"Routed"});
  EXPECT_EQ(Subjects(crash), std::vector<std::string>{"Crash"});
  EXPECT_EQ(Subjects(direct), std::vector<std::string>{"Direct"});
  for (const Packet& p : packets) {
    EXPECT_TRUE(p.ended) << p.name;
    EXPECT_EQ(p.header.Origin().Text(), "1:105/42");
  }
  // The packed message names the final addressee, not the hub.
  const PackedMessage& routed = hub->messages[0];
  EXPECT_EQ(routed.head.destNet, 280);
  EXPECT_EQ(routed.head.destNode, 5);
  EXPECT_EQ(routed.to, "Joe Remote");
  // The queue record says only "Dan"; the packed name is the full name of user 2, who wrote it.
  EXPECT_EQ(routed.from, "Dan Carver");
  // The record's sender address is "1234" from the board's own network, so the address in INTL has
  // to be the board's in FidoNet.
  EXPECT_TRUE(Contains(routed.text, "\x01INTL 2:280/5 1:105/42\r")) << routed.text;
  EXPECT_TRUE(Contains(routed.text, "Routed words\r")) << routed.text;
  EXPECT_EQ(crash->messages[0].to, "Joe Remote");

  // Only the crash packet gets the immediate-call marker.
  EXPECT_EQ(board_->Read("netmail/" + crash->name.substr(0, 8) + ".IMM"), "Immediate\r\n");
  EXPECT_FALSE(board_->Exists("netmail/" + hub->name.substr(0, 8) + ".IMM"));
  EXPECT_FALSE(board_->Exists("netmail/" + direct->name.substr(0, 8) + ".IMM"));
  // Nothing to send with them: no list files.
  for (const Packet& p : packets) EXPECT_FALSE(board_->Exists("netmail/" + p.name.substr(0, 8) + ".LST"));
  EXPECT_FALSE(board_->Exists("data/netmail.2"));
  EXPECT_FALSE(board_->Exists("data/pending.2"));
  EXPECT_TRUE(board_->Files("echomail").empty());
}

// A file request names the wanted files in the request file of the system
// and lists that file for sending with the packet.
TEST_F(Outbound, FileRequest) {
  BoardOptions o;
  // Moves the board off its default address so that 1:105/42 can be the other system.
  o.systemId = "1:105/10";
  Make(o);
  WriteQueue(*board_, "data/pending.2", {kNothing});
  // The subject holds the wanted names separated by blanks. The closing blank must not produce an
  // empty third line in the request file.
  WriteQueue(*board_, "data/attached.2", {{NetHeader("Sysop +f", "1:105/42", "FILES NEWS.ZIP "), ""}});
  const orintest::RunResult r = Run();
  // The file is named after the system asked, net and node as four hex digits each: 105 is 0069
  // and 42 is 002A.
  EXPECT_EQ(board_->Read("netmail/0069002A.REQ"), "FILES\r\nNEWS.ZIP\r\n") << r.out;
  const std::vector<Packet> packets = Waiting();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header.Destination().Text(), "1:105/42");
  ASSERT_EQ(packets[0].messages.size(), 1u);
  EXPECT_EQ(packets[0].messages[0].to, "Sysop");
  // The list names files by their DOS path as the board sees them, so C:\netmail stands for the
  // netmail directory read above.
  EXPECT_EQ(board_->Read("netmail/" + packets[0].name.substr(0, 8) + ".LST"), "C:\\netmail\\0069002A.REQ\r\n");
  EXPECT_TRUE(HasLine(TossLog(), "    {EMAIL} --> 1:105/42")) << TossLog();
  EXPECT_FALSE(board_->Exists("data/attached.2"));
}

// EchoMail goes to every link of its area but the one it came from, with
// the SEEN-BY of its links and this board, and a gateway origin when it
// came from another network.
TEST_F(Outbound, EchoMailTargets) {
  Make();
  // FIDOTEST is linked to 1:105/3 and 1:105/4. "FromLink" came through 1:105/3 and goes only to
  // 1:105/4, "Local" and "Gated" go to both, and OTHERONL has links only in network 3, which this
  // run does not pack.
  WriteQueue(*board_, "data/pending.2",
             {{EchoHeader("FIDOTEST", "FromLink", "1:105/77 via 1:105/3"), StoredEcho("1:105/77")},
              {EchoHeader("FIDOTEST", "Local"), "Written here\r\n"},
              {EchoHeader("FIDOTEST", "Gated", "21:1/5 via 21:1/1", 3), StoredEcho("21:1/5")},
              {EchoHeader("OTHERONL", "Other"), "Only the other network\r\n"}});
  const orintest::RunResult r = Run();
  const std::string log = TossLog();
  EXPECT_TRUE(HasLine(log, "    {OTHERONL} --> No Other Subscribers")) << log;
  EXPECT_TRUE(HasLine(log, "    {FIDOTEST} --> 1:105/4")) << log;

  const std::vector<Packet> bundled = BundledPackets(*board_);
  const auto to3 = MessagesTo(bundled, "1:105/3");
  const auto to4 = MessagesTo(bundled, "1:105/4");
  std::vector<std::string> s3, s4;
  // The maps are ordered by subject, so these lists come out sorted and can be compared directly.
  for (const auto& [s, m] : to3) s3.push_back(s);
  for (const auto& [s, m] : to4) s4.push_back(s);
  EXPECT_EQ(s3, (std::vector<std::string>{"Gated", "Local"})) << r.out;
  EXPECT_EQ(s4, (std::vector<std::string>{"FromLink", "Gated", "Local"})) << r.out;
  for (const Packet& p : bundled) EXPECT_TRUE(p.ended) << p.name;

  const PackedMessage& local = to3.at("Local");
  EXPECT_EQ(local.to, "All");
  EXPECT_EQ(local.head.origNode, 42);
  EXPECT_EQ(local.head.destNode, 3);
  EXPECT_TRUE(local.text.starts_with("AREA:FIDO.TEST\r")) << local.text;
  EXPECT_TRUE(Contains(local.text, "\rSEEN-BY: 105/3 4 42\r\x01PATH: 105/42\r")) << local.text;
  // Both copies are one message: one MSGID.
  const auto msgid = [](const std::string& text) { return text.substr(text.find("\x01MSGID: "), 40); };
  EXPECT_EQ(msgid(to4.at("Local").text), msgid(local.text));
  // INTL is made for each copy and names the link it goes to, unlike the MSGID, which the copies
  // share.
  EXPECT_TRUE(Contains(to4.at("Local").text, "\x01INTL 1:105/4 1:105/42\rWritten here\r")) << to4.at("Local").text;

  const PackedMessage& fromLink = to4.at("FromLink");
  EXPECT_TRUE(fromLink.text.starts_with("AREA:FIDO.TEST\r")) << fromLink.text;
  EXPECT_TRUE(Contains(fromLink.text, " * Origin: Far away (1:105/77)\r")) << fromLink.text;
  // The stored message had only 105/3 in both lines. SEEN-BY gains the remaining link and this
  // board and stays sorted; PATH gets this board added at its end, as it records the way
  // travelled.
  EXPECT_TRUE(Contains(fromLink.text, "SEEN-BY: 105/3 4 42\r\x01PATH: 105/3 42\r")) << fromLink.text;

  const PackedMessage& gated = to3.at("Gated");
  // The old origin line is kept but its "*" becomes "#", so that only the new gateway origin with
  // this board's address counts as the origin line.
  EXPECT_TRUE(Contains(gated.text, " # Origin: Far away (21:1/5)\r")) << gated.text;
  EXPECT_TRUE(Contains(gated.text, "FidoNet <-> OtherNet Gateway (1:105/42)\r")) << gated.text;
  // The SEEN-BY of the other network must not travel on; the CR in the pattern keeps the new,
  // longer line from matching.
  EXPECT_FALSE(Contains(gated.text, "SEEN-BY: 105/3\r")) << gated.text;
}

// Records of other kinds in the pending file are moved to their own queue
// and packed in the same run: NetMail, NetMail for another network through
// that network's gateway, and bundle notices.
TEST_F(Outbound, MovedRecordsArePackedInTheSameRun) {
  Make();
  // Mail for network 3 is expected at 1:105/1, the address in the first line; the second line must
  // not disturb that.
  board_->Write("data/GATEWAY.3", "uucp@1:105/1*2\r\nsecond line\r\n");
  suite::MessageHeader other = NetHeader("Joe Other", "21:1/5", "Gated mail");
  other.toNetwork = 3;
  // The sender name ARCmail is what turns this NetMail record into a bundle notice.
  suite::MessageHeader notice = NetHeader("Sysop", "1:105/4", "EchoMail Packet");
  notice.fromName = "ARCmail";
  notice.attachedName = "NOFILE.Mo1";
  notice.attachedPath = "C:\\echomail\\NOFILE.Mo1";
  // The EchoMail records stand first and last, so the pass has to go on past the moved records to
  // reach "E2".
  WriteQueue(*board_, "data/pending.2",
             {{EchoHeader("FIDOTEST", "E1"), "First\r\n"},
              {NetHeader("Joe Three", "1:105/3", "N1"), "NetMail words\r\n"},
              {other, "Through the gateway\r\n"},
              {notice, ""},
              {EchoHeader("FIDOTEST", "E2"), "Second\r\n"}});
  const orintest::RunResult r = Run();
  EXPECT_TRUE(Contains(r.out, "  Not EchoMail")) << r.out;

  const std::vector<Packet> bundled = BundledPackets(*board_);
  EXPECT_EQ(MessagesTo(bundled, "1:105/3").size(), 2u);
  EXPECT_EQ(MessagesTo(bundled, "1:105/4").size(), 2u);

  const std::vector<Packet> waiting = Waiting();
  const auto to3 = MessagesTo(waiting, "1:105/3");
  ASSERT_TRUE(to3.count("N1")) << r.out;
  EXPECT_TRUE(Contains(to3.at("N1").text, "NetMail words\r"));
  // Readdressed to the gateway named in GATEWAY.3.
  const auto to1 = MessagesTo(waiting, "1:105/1");
  // The readdressed message carries the real addressee in its subject, which is why it is looked
  // up by that; the original subject moves into the text.
  ASSERT_TRUE(to1.count("Joe Other@21:1/5")) << r.out;
  const PackedMessage& gated = to1.at("Joe Other@21:1/5");
  EXPECT_EQ(gated.to, "OtherNet Gateway");
  EXPECT_TRUE(Contains(gated.text, "\rSubject: Gated mail\r===================\r\rThrough the gateway\r"))
      << gated.text;
  // The moved notice and the notices of the two new bundles.
  const auto to4 = MessagesTo(waiting, "1:105/4");
  ASSERT_TRUE(to4.count("NOFILE.Mo1")) << r.out;
  EXPECT_EQ(to4.at("NOFILE.Mo1").from, "ARCmail");
  // The bundle name holds the differences between the board's net and node and the link's, in hex:
  // 105 - 105 is 0000, and 42 - 4 = 38 is 0026. For 1:105/3 it is 42 - 3 = 39, or 0027. The
  // weekday letters and a first number 1 follow.
  EXPECT_EQ(to4.count("00000026." + TodaysLetters() + "1"), 1u) << r.out;
  EXPECT_EQ(to3.count("00000027." + TodaysLetters() + "1"), 1u) << r.out;

  for (const char* q : {"data/pending.2", "data/netmail.2", "data/arcmail.2", "data/unsent.2"})
    EXPECT_FALSE(board_->Exists(q)) << q;
}

// A record moved into a queue whose pass has run this time is packed by the
// next run; a queue is packed without a pending file, too.
TEST_F(Outbound, QueuesWaitForTheirTurn) {
  Make();
  // This first run has no pending.2, so the NetMail pass must start on its own.
  WriteQueue(*board_, "data/netmail.2", {{NetHeader("Joe Three", "1:105/3", "N0"), "Words\r\n"}});
  Run();
  EXPECT_EQ(MessagesTo(Waiting(), "1:105/3").count("N0"), 1u);
  EXPECT_FALSE(board_->Exists("data/netmail.2"));
  EXPECT_FALSE(board_->Exists("data/netmail.w2"));
  EXPECT_FALSE(board_->Exists("data/packjrnl.2"));

  WriteQueue(*board_, "data/pending.2", {kNothing});
  // "Late" is EchoMail lying in the NetMail queue. The EchoMail pass is over when the NetMail pass
  // finds it, so it goes back into a new pending.2 and no bundle may exist until the next run.
  WriteQueue(*board_, "data/netmail.2",
             {{NetHeader("Joe Three", "1:105/3", "N1"), "Words\r\n"}, {EchoHeader("FIDOTEST", "Late"), "Late\r\n"}});
  orintest::RunResult r = Run();
  EXPECT_TRUE(Contains(r.out, "  Not NetMail")) << r.out;
  EXPECT_EQ(MessagesTo(Waiting(), "1:105/3").count("N1"), 1u);
  const auto pending = ReadQueue(*board_, "data/pending.2");
  ASSERT_EQ(pending.size(), 1u);
  // Text fields read back from a queue can carry trailing blanks, so they are trimmed before
  // comparing.
  EXPECT_EQ(suite::RTrim(pending[0].header.subject), "Late");
  EXPECT_EQ(pending[0].text, "Late\r\n");
  EXPECT_TRUE(board_->Files("echomail").empty());

  r = Run();
  EXPECT_FALSE(board_->Exists("data/pending.2"));
  EXPECT_EQ(MessagesTo(BundledPackets(*board_), "1:105/4").count("Late"), 1u) << r.out;
}

// A packet of the same kind left by an earlier run is continued; the
// mailer's empty session packets and empty packets of ours are removed.
TEST_F(Outbound, WaitingPacketIsContinued) {
  Make();
  WriteQueue(*board_, "data/pending.2", {kNothing});
  WriteQueue(*board_, "data/netmail.2", {{NetHeader("Joe Remote", "2:280/5", "One"), "One\r\n"}});
  Run();
  std::vector<Packet> packets = Waiting();
  ASSERT_EQ(packets.size(), 1u);
  // The name is remembered to show that the second run adds to this very file and does not write a
  // new packet in its place.
  const std::string name = packets[0].name;

  // The header has a different destination, 1:105/3, from the waiting packet, so neither of the
  // two packets written below could be the one to continue.
  fido::PacketHeader own;
  own.origZone = 1;
  own.origNet = 105;
  own.origNode = 42;
  own.destZone = 1;
  own.destNet = 105;
  own.destNode = 3;
  board_->Write("netmail/FAKEPKT1.PKT", suite::ToText(own.Encode()) + std::string(40, '\0'));
  // A header followed by just the two-byte end marker: a complete packet without messages. This
  // one is registered on the board as a waiting packet, FAKEPKT1.PKT is not, and both must be gone
  // after the run.
  board_->Write("netmail/01020304.PKT", suite::ToText(own.Encode()) + std::string(2, '\0'));
  tosstest::RegisterWaitingPacket(*board_, "netmail/01020304.PKT");
  WriteQueue(*board_, "data/pending.2", {kNothing});
  WriteQueue(*board_, "data/netmail.2", {{NetHeader("Joe Remote", "2:280/5", "Two"), "Two\r\n"}});
  const orintest::RunResult r = Run();
  packets = Waiting();
  ASSERT_EQ(packets.size(), 1u) << r.out;
  EXPECT_EQ(packets[0].name, name);
  EXPECT_EQ(Subjects(&packets[0]), (std::vector<std::string>{"One", "Two"}));
  // Holds only if the old end marker after "One" was overwritten when "Two" was added and a new
  // one closes the file.
  EXPECT_TRUE(packets[0].ended);
  EXPECT_EQ(packets[0].damaged, 0);
}

// Records that cannot be packed are kept whole in unsent.2; the rest of a
// damaged pending file is kept in damaged.2; the good records are packed
// and nothing is read twice.
TEST_F(Outbound, RecordsThatCannotBePackedAreKept) {
  Make();
  // Five records, each with one thing missing: the zone, the name, a name besides the marker, the
  // area, and a gateway file for network 3, which this test never writes.
  suite::MessageHeader noZone = NetHeader("Joe", "105/42", "No zone");
  suite::MessageHeader noName = NetHeader("", "1:105/3", "No name");
  suite::MessageHeader onlyMarker = NetHeader(" +c", "1:105/3", "Only a marker");
  suite::MessageHeader noArea = EchoHeader("", "No area");
  suite::MessageHeader noGateway = NetHeader("Joe", "21:1/5", "No gateway");
  noGateway.toNetwork = 3;
  const std::vector<Entry> bad = {{noZone, "a\r\n"}, {noName, "b\r\n"}, {onlyMarker, "c\r\n"},
                                  {noArea, "d\r\n"}, {noGateway, "e\r\n"}};

  suite::MessageHeader tooLong = EchoHeader("FIDOTEST", "Too long");
  // The length in the header promises more text than follows it. A reader that trusted it would
  // run past the end of the file, so from here on the queue cannot be split into records.
  tooLong.textLength = 5000;
  suite::MessageHeader negative = EchoHeader("FIDOTEST", "Negative");
  negative.textLength = -5;
  // The description is also the wording expected in the log, so changing it changes the check.
  struct Tail {
    const char* what;
    std::string bytes;
  } tails[] = {
      {"entry cut short", suite::ToText(EchoHeader("FIDOTEST", "Cut").Encode()).substr(0, 100)},
      {"text length 5000 beyond the end of the file", suite::ToText(tooLong.Encode()) + "only a little"},
      {"text length -5 beyond the end of the file", suite::ToText(negative.Encode()) + "some text"},
  };
  for (const Tail& tail : tails) {
    SCOPED_TRACE(tail.what);
    std::vector<Entry> entries = {{EchoHeader("FIDOTEST", "Good"), "Good\r\n"}};
    entries.insert(entries.end(), bad.begin(), bad.end());
    // Its length is the offset where the damage begins, since the broken tail is put right behind
    // the good records; the log line below must name exactly this byte.
    const std::string good = QueueBytes(entries);
    board_->Write("data/pending.2", good + tail.bytes);
    // The three rounds use one board. Without this, records kept in an earlier round would add to
    // unsent.2 and damaged.2 and upset the counts.
    for (const char* f : {"data/unsent.2", "data/damaged.2"}) board_->Remove(f);
    const orintest::RunResult r = Run();

    std::string error;
    const auto kept = ReadQueue(*board_, "data/unsent.2", &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(kept.size(), bad.size()) << r.out;
    for (const Entry& b : bad) {
      // Looked up by subject because the order in unsent.2 is not part of the rule; the text and
      // the addressee must be unchanged.
      const auto same = std::find_if(kept.begin(), kept.end(),
                                     [&](const suite::QueueEntry& k) { return suite::RTrim(k.header.subject) == b.header.subject; });
      ASSERT_NE(same, kept.end()) << b.header.subject;
      EXPECT_EQ(same->text, b.text);
      EXPECT_EQ(suite::RTrim(same->header.toAddress), b.header.toAddress);
      EXPECT_EQ(suite::RTrim(same->header.toName), b.header.toName);
    }
    // Byte for byte: the tail is kept as found, neither repaired nor shortened.
    EXPECT_EQ(board_->Read("data/damaged.2"), tail.bytes);
    const std::string log = TossLog();
    EXPECT_TRUE(HasLine(log, "    *** pending.2 damaged at byte " + std::to_string(good.size()) + " (" + tail.what +
                                 "): the rest kept in damaged.2 ***"))
        << log;
    EXPECT_TRUE(HasLine(log, "    *** {EMAIL} to address \"105/42\" is no full address: kept in unsent.2 ***")) << log;
    EXPECT_TRUE(HasLine(log, "    *** {EMAIL} no gateway in GATEWAY.3: kept in unsent.2 ***")) << log;
    EXPECT_TRUE(Contains(board_->Read("data/network.log"), "damaged at byte"));
    EXPECT_FALSE(board_->Exists("data/pending.2"));
    EXPECT_GE(MessagesTo(BundledPackets(*board_), "1:105/3").count("Good"), 1u);
  }
}

// A file announcement found in the pending file goes through the Tick pass:
// either TIC files are written for its links, or the record is kept whole.
// Hub request files stay until they have been dealt with: without an
// EchoMail server to send them to they wait.
TEST_F(Outbound, TickRecordsAndHubRequestsAreNotLost) {
  Make();
  board_->Write("data/AreaFix.2", "FIDO.TEST 1:105/1\r\n");
  suite::MessageHeader tick = EchoHeader("FIDOTEST", "Weekly list");
  // An attached name on a record outside EMAIL makes it a Tick record, though it lies in the
  // EchoMail queue.
  tick.attachedName = "NEWS.ZIP";
  tick.attachedPath = "C:\\files\\NEWS.ZIP";
  board_->Write("files/NEWS.ZIP", "not really a zip");
  WriteQueue(*board_, "data/pending.2", {{tick, "A file\r\n"}});
  const orintest::RunResult r = Run();
  EXPECT_TRUE(Contains(r.out, "Packing Tick Files")) << r.out;
  EXPECT_TRUE(HasLine(TossLog(), "    {FIDOTEST} NEWS.ZIP --> 1:105/3")) << TossLog();
  EXPECT_FALSE(board_->Exists("data/tick.2"));
  // Both outcomes are accepted. If no TIC file was written, the whole record has to be in
  // unsent.2, so the announcement is in one place or the other.
  bool ticWritten = false;
  for (const std::string& f : board_->Files("netmail")) ticWritten = ticWritten || f.ends_with(".TIC");
  if (!ticWritten) {
    const auto kept = ReadQueue(*board_, "data/unsent.2");
    ASSERT_EQ(kept.size(), 1u) << r.out;
    EXPECT_EQ(suite::RTrim(kept[0].header.attachedName), "NEWS.ZIP");
    EXPECT_EQ(kept[0].text, "A file\r\n");
  }
  EXPECT_TRUE(Contains(r.out, "No EchoMail server")) << r.out;
  // The request must stay unchanged, not merely present, because a later run still has to send it.
  EXPECT_EQ(board_->Read("data/AreaFix.2"), "FIDO.TEST 1:105/1\r\n");
}

// ------------------------------------------------------------- peers

// Our bundle and NetMail packet for 1:105/3 tossed by crashmail running as
// 1:105/3: the area gets the EchoMail with its control lines, SEEN-BY and
// PATH, the NetMail area the NetMail.
TEST_F(Outbound, CrashmailTossesWhatWePack) {
  if (!HaveProgram("crashmail")) GTEST_SKIP() << "crashmail is not installed";
  Make();
  WriteQueue(*board_, "data/pending.2",
             {{EchoHeader("FIDOTEST", "Echo for crashmail"), "Hello crashmail\r\nSecond line\r\n"},
              {NetHeader("Node Three", "1:105/3", "Net for crashmail"), "Private words\r\n"}});
  Run();

  const fs::path peer = board_->tempDir() / "peer";
  for (const char* d : {"in", "out", "tmp", "pkt", "echo", "net", "bad"}) fs::create_directories(peer / d);
  {
    // The stream lives in its own block so that the settings are on disk before crashmail starts.
    std::ofstream prefs(peer / "cm.prefs");
    // The peer takes the address 1:105/3 and the password from the default dial line. IMPORTSEENBY
    // makes it store the SEEN-BY lines checked below, and the BAD area collects what it refuses.
    prefs << "SYSOP \"Node Three\"\nLOGFILE \"" << (peer / "cm.log").string() << "\"\nLOGLEVEL 6\n"
          << "DUPEFILE \"" << (peer / "dupes").string() << "\" 200\nDUPEMODE IGNORE\n"
          << "INBOUND \"" << (peer / "in").string() << "\"\nOUTBOUND \"" << (peer / "out").string() << "\"\n"
          << "TEMPDIR \"" << (peer / "tmp").string() << "\"\nCREATEPKTDIR \"" << (peer / "tmp").string() << "\"\n"
          << "PACKETDIR \"" << (peer / "pkt").string() << "\"\nDEFAULTZONE 1\nIMPORTSEENBY\n"
          << "AKA 1:105/3.0\nDOMAIN \"FidoNet\"\n"
          << "NODE 1:105/42.0 \"\" \"SECRET\"\n"
          << "NETMAIL \"NETMAIL\" 1:105/3.0 MSG \"" << (peer / "net").string() << "\"\n"
          << "AREA \"BAD\" 1:105/3.0 MSG \"" << (peer / "bad").string() << "\"\n"
          << "AREA \"FIDO.TEST\" 1:105/3.0 MSG \"" << (peer / "echo").string() << "\"\nEXPORT 1:105/42.0\n";
  }
  // The bundle unpacked by the host's archiver, and the NetMail packet.
  int n = 0;
  for (const auto& e : fs::directory_iterator(board_->Path("echomail"))) {
    // 00000027 is the bundle for 1:105/3, from 42 - 3 = 39 in hex; the one for 1:105/4 is passed
    // over.
    if (e.path().filename().string().substr(0, 8) != "00000027") continue;
    const fs::path unpacked = board_->tempDir() / "unpacked";
    UnpackBundle(e.path(), unpacked);
    for (const auto& p : fs::directory_iterator(unpacked))
      fs::copy_file(p.path(), peer / "in" / ("0000000" + std::to_string(n++) + ".pkt"));
  }
  // Notices about bundles also wait in packets for 1:105/3. They are recognised by their sender
  // and left out, so one EchoMail packet and one NetMail packet make the two expected below.
  for (const Packet& p : Waiting())
    if (p.header.Destination().Text() == "1:105/3" && !p.messages.empty() && p.messages[0].from != "ARCmail")
      fs::copy_file(board_->Path("netmail/" + p.name), peer / "in" / ("1000000" + std::to_string(n++) + ".pkt"));
  ASSERT_EQ(n, 2);

  const orintest::RunResult toss =
      orintest::RunProgram({"/usr/bin/crashmail", "SETTINGS", (peer / "cm.prefs").string(), "TOSS"}, peer, 60);
  ASSERT_FALSE(toss.timedOut);
  // A stored message: 190-byte header, then the text up to its NUL.
  const auto messagesIn = [](const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> out;  // subject, text
    for (const auto& e : fs::directory_iterator(dir)) {
      // By custom 1.msg holds the high-water mark of such an area and not a message.
      if (e.path().extension() != ".msg" || e.path().filename() == "1.msg") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string bytes = ss.str();
      if (bytes.size() < 190) continue;
      // The sender and addressee fields take 36 bytes each, so the subject starts at 72. It is a
      // fixed field of 72 bytes and is cut at its first NUL, or kept whole if it has none.
      std::string subject = bytes.substr(72, 72);
      subject.resize(subject.find('\0') == std::string::npos ? subject.size() : subject.find('\0'));
      std::string text = bytes.substr(190);
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
      out.emplace_back(subject, text);
    }
    return out;
  };
  std::ifstream logIn(peer / "cm.log");
  std::stringstream logText;
  logText << logIn.rdbuf();
  // Shown with failed checks, since the reason for a refused packet may be in the log rather than
  // in the program's output.
  const std::string report = toss.out + "\n" + logText.str();

  const auto echo = messagesIn(peer / "echo");
  ASSERT_EQ(echo.size(), 1u) << report;
  EXPECT_EQ(echo[0].first, "Echo for crashmail");
  EXPECT_TRUE(Contains(echo[0].second, "Hello crashmail\rSecond line\r")) << echo[0].second;
  EXPECT_TRUE(Contains(echo[0].second, "\x01MSGID: 1:105/42@FidoNet ")) << echo[0].second;
  EXPECT_TRUE(Contains(echo[0].second, " * Origin: The Test Board (1:105/42)\r")) << echo[0].second;
  EXPECT_TRUE(Contains(echo[0].second, "SEEN-BY: 105/3 4 42")) << echo[0].second;
  EXPECT_TRUE(Contains(echo[0].second, "\x01PATH: 105/42")) << echo[0].second;
  const auto net = messagesIn(peer / "net");
  ASSERT_EQ(net.size(), 1u) << report;
  EXPECT_EQ(net[0].first, "Net for crashmail");
  EXPECT_TRUE(Contains(net[0].second, "Private words\r")) << net[0].second;
  // A packet with a wrong password or an unknown area would show up here.
  EXPECT_TRUE(messagesIn(peer / "bad").empty()) << report;
}

// What one board packs for another is tossed there intact.
TEST_F(Outbound, RoundTripToASecondBoard) {
  Make();
  // About 12,000 bytes, so a piece lost or doubled while the text is packed or read in parts would
  // break the match against the whole string.
  const std::string longText = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "Line " + std::to_string(i) + " of a long message that goes on\r\n";
    return s;
  }();
  WriteQueue(*board_, "data/pending.2",
             {{EchoHeader("FIDOTEST", "Round echo"), "Echo across\r\n"},
              {EchoHeader("FIDOTEST", "Long echo"), longText},
              {NetHeader("Dan Carver", "1:105/3", "Round net"), "Net across\r\n"}});
  Run();

  // The mirror image of the first board: it is 1:105/3, and its dial line and area link point back
  // to 1:105/42.
  BoardOptions o;
  o.systemId = "1:105/3";
  o.dials = {"1:105/42 555-0142 H E"};
  o.links = {"1:105/42"};
  orintest::Board other(BoardText(o));
  ASSERT_TRUE(other.made()) << other.mkboardRun().err;
  for (const auto& e : fs::directory_iterator(board_->Path("echomail")))
    if (e.path().filename().string().substr(0, 8) == "00000027")
      fs::copy_file(e.path(), other.Path("netmail") / e.path().filename());
  // Takes along the waiting notice about the bundle too, unlike the crashmail test.
  for (const Packet& p : Waiting())
    if (p.header.Destination().Text() == "1:105/3") fs::copy_file(board_->Path("netmail/" + p.name), other.Path("netmail") / p.name);
  // /T tosses what lies in the netmail directory, where the /U of Run packs the queues.
  const orintest::RunResult r = other.Notos("0 NETWORKID=2 /T", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  std::map<std::string, suite::QueueEntry> tossed;
  // Tossed records may land in one of three queues; they are gathered by subject, so the test does
  // not fix which one.
  for (const char* q : {"data/LOCAL.NET", "data/SPOOL.NET", "data/DISTRIB.NET"})
    for (auto& e : ReadQueue(other, q)) tossed[suite::RTrim(e.header.subject)] = e;
  // Fatal, because operator[] below would quietly create an empty entry for a missing subject.
  ASSERT_EQ(tossed.count("Round echo"), 1u) << r.out;
  ASSERT_EQ(tossed.count("Long echo"), 1u) << r.out;
  ASSERT_EQ(tossed.count("Round net"), 1u) << r.out;
  const suite::QueueEntry& echo = tossed["Round echo"];
  EXPECT_EQ(suite::RTrim(echo.header.area), "FIDOTEST");
  EXPECT_EQ(suite::RTrim(echo.header.fromName), "Sam Sysop");
  EXPECT_TRUE(Contains(echo.text, "\r\nEcho across\r\n")) << echo.text;
  EXPECT_TRUE(Contains(tossed["Long echo"].text, longText)) << tossed["Long echo"].text.size();
  const suite::QueueEntry& net = tossed["Round net"];
  EXPECT_EQ(suite::RTrim(net.header.area), "EMAIL");
  EXPECT_EQ(suite::RTrim(net.header.toName), "Dan Carver");
  EXPECT_EQ(suite::RTrim(net.header.fromName), "Dan Carver");
  // The receiver sees the FidoNet address, not the "1234" of the queue record it was packed from.
  EXPECT_EQ(suite::RTrim(net.header.fromAddress), "1:105/42");
  EXPECT_TRUE(Contains(net.text, "Net across\r\n")) << net.text;
}

}  // namespace
