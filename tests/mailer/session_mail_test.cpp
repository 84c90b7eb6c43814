// The session's batch list over real packets packed by the tosser: which
// packets go to the connected system, in which order with their files and
// requests, what the session log says about each, and the empty first packet
// of a TSYNCH session.

#include "mailer/session_mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "fido/tables.h"
#include "mailer/mailer_board.h"
#include "suite/text.h"
#include "support/board.h"
#include "tosser/outbound_support.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace {

namespace fs = std::filesystem;
using mailtest::InProcess;
using mailtest::TextLines;
using outtest::Entry;

constexpr const char* kBoard = R"(
[system]
name = "Test Board"
sysop = "Sam Sysop"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "1234"
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "2:250/1"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
origin = "The Test Board"
zones = "1-6"
route = ["2:250/7 2:250/9"]
dial = ["2:250/7 555-0107 H E secret", "2:250/8 555-0108 H 1"]
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["2:250/7", "2:250/7.1", "2:250/9"]
[[user]]
name = "Sam Sysop"
[[user]]
name = "Dan Carver"
)";

suite::MessageHeader Attach(std::string_view to, std::string_view file) {
  suite::MessageHeader h = outtest::NetHeader("Sysop", to, file);
  h.attachedName = std::string(file);
  h.attachedPath = "C:\\files\\" + std::string(file);
  h.attachedSize = 1;
  return h;
}

// What each file of the network directory is, by the mail in it.
std::map<std::string, std::string> LabelPackets(const orintest::Board& board) {
  static const std::map<std::string, std::string> kBySubject = {
      {"Echo", "echo"}, {"Point mail", "net"}, {"Boss mail", "net"}, {"Crash mail", "crash"},
      {"0000FFFA.MO1", "arc"}, {"a.txt", "attach"}};
  std::map<std::string, std::string> labels;
  for (const outtest::Packet& p : outtest::PacketsIn(board.Path("netmail"))) {
    std::string what = "?";
    if (!p.messages.empty() && kBySubject.count(p.messages[0].subject)) what = kBySubject.at(p.messages[0].subject);
    labels[suite::Upper(p.name)] = what + " " + p.header.Destination().Text();
  }
  return labels;
}

// Shared by the cases: one board, packed once.
class SessionMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board_ = new orintest::Board(kBoard);
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    for (const char* f : {"a.txt", "b.txt", "c.txt", "0000FFFA.MO1"})
      board_->Write(std::string("files/") + f, std::string("contents of ") + f);
    suite::MessageHeader notice = outtest::NetHeader("Sysop", "2:250/7", "EchoMail Packet");
    notice.fromName = "ARCmail";
    notice.attachedName = "0000FFFA.MO1";
    notice.attachedPath = "C:\\files\\0000FFFA.MO1";
    notice.attachedSize = 1;
    // Records of every kind in the pending file: the EchoMail pass moves the
    // others to their queues, packed in the same run.
    outtest::WriteQueue(*board_, "data/pending.2",
                        {{outtest::EchoHeader("FIDOTEST", "Echo", "2:250/1"), "Echo words\r\n"},
                         {outtest::NetHeader("Joe Point", "2:250/7.1", "Point mail"), "To the point\r\n"},
                         {outtest::NetHeader("Joe Boss", "2:250/7", "Boss mail"), "To the boss\r\n"},
                         {outtest::NetHeader("Joe Crash +c", "2:250/9", "Crash mail"), "At once\r\n"},
                         {notice, ""},
                         {Attach("2:250/8", "a.txt"), ""},
                         {outtest::NetHeader("Sysop +f", "2:250/8", "FILES"), ""},
                         {Attach("2:250/8", "b.txt"), ""},
                         {Attach("2:250/8", "c.txt"), ""}});
    const orintest::RunResult r = board_->Notos("0 NETWORKID=2 /U", 120);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // An attached file that went away before the call.
    board_->Remove("files/c.txt");

    // Beside them: an empty packet of ours for 2:250/7, a packet that another
    // system sent us (it waits for the tosser), and a file too short to be a packet.
    fido::PacketHeader empty;
    empty.SetOrigin(fido::FidoAddress::Parse("2:250/1"));
    empty.SetDestination(fido::FidoAddress::Parse("2:250/7"));
    board_->Write("netmail/0A0A0A0A.PKT", suite::ToText(empty.Encode()) + std::string(2, '\0'));
    tosstest::RegisterWaitingPacket(*board_, "netmail/0A0A0A0A.PKT");
    board_->Write("netmail/0B0B0B0B.PKT",
                  tosstest::PacketBytes(tosstest::Addr("2:250/7"), tosstest::Addr("2:250/7"),
                                        {{tosstest::Addr("2:250/7"), tosstest::Addr("2:250/7"), 0, "06 Nov 94  13:05:22",
                                          "Sysop", "Joe", "Inbound", "Arrived here\r"}}));
    board_->Write("netmail/0C0C0C0C.PKT", std::string(30, 'x'));

    labels_ = LabelPackets(*board_);
    labels_["0A0A0A0A.PKT"] = "empty 2:250/7";
    labels_["0B0B0B0B.PKT"] = "foreign";
    labels_.erase("0C0C0C0C.PKT");
  }
  static void TearDownTestSuite() {
    delete board_;
    board_ = nullptr;
  }

  // The batch list as label groups: each packet with the files sent before
  // it and the requests after it, joined by commas; the groups sorted (their
  // order is the directory's). The empty first packet is its own first group.
  static std::vector<std::string> Groups(const std::string& batch) {
    std::vector<std::string> groups;
    std::string pending;
    bool first = true;
    std::vector<std::string> out;
    for (const std::string& line : TextLines(batch)) {
      const std::string name = suite::Upper(suite::DosNamePart(line));
      if (first && name.rfind("FAKEPKT", 0) == 0) {
        out.push_back("fake");
        first = false;
        continue;
      }
      first = false;
      if (labels_.count(name)) {
        groups.push_back(pending + labels_.at(name));
        pending.clear();
      } else if (name.size() > 4 && name.substr(name.size() - 4) == ".REQ" && !groups.empty()) {
        groups.back() += ",req";
      } else {
        pending += suite::Lower(name) + ",";
      }
    }
    if (!pending.empty()) groups.push_back(pending + "(no packet)");
    std::sort(groups.begin(), groups.end());
    out.insert(out.end(), groups.begin(), groups.end());
    return out;
  }

  static orintest::Board* board_;
  static std::map<std::string, std::string> labels_;
};

orintest::Board* SessionMail::board_ = nullptr;
std::map<std::string, std::string> SessionMail::labels_;

TEST_F(SessionMail, WhatGoesToTheCaller) {
  // The packets the tosser made are the ones the cases expect.
  std::vector<std::string> made;
  for (const auto& [name, label] : labels_) made.push_back(label);
  std::sort(made.begin(), made.end());
  ASSERT_EQ(made, (std::vector<std::string>{"arc 2:250/7", "attach 2:250/8", "crash 2:250/9", "echo 2:250/7",
                                             "echo 2:250/7.1", "echo 2:250/9", "empty 2:250/7", "foreign",
                                             "net 2:250/7", "net 2:250/7.1"}));

  const std::vector<std::string> allForSeven = {
      "  Building packets for 2:250/7",
      "    EchoMail Packet to 2:250/7 --> For This Caller",
      "    EchoMail Packet to 2:250/7.1 --> Not For This Caller",
      "    EchoMail Packet to 2:250/9 --> Routed Via This Caller",
      "     NetMail Packet to 2:250/7 --> For This Caller",
      "     NetMail Packet to 2:250/7.1 --> For This Caller",
      "     NetMail Packet to 2:250/9 --> Not For This Caller",
      "     ArcMail Packet to 2:250/7 --> For This Caller",
      "    Attached Packet to 2:250/8 --> Not For This Caller",
      "     NetMail Packet to 2:250/7 --> Local",
  };
  struct Case {
    std::string what;
    int channel;
    std::string list, mode;
    std::string windowStart, windowEnd;
    std::int32_t now;
    std::vector<std::string> batch;
    std::vector<std::string> log;  // empty: not looked at
  } cases[] = {
      {"EMSI: own and routed mail, NetMail of the caller's point; crash mail waits for its own call", 1,
       "2:250/7", "EMSI", "00:00", "00:00", 9 * 3600 + 1800,
       {"0000fffa.mo1,arc 2:250/7", "echo 2:250/7", "echo 2:250/9", "net 2:250/7", "net 2:250/7.1"},
       allForSeven},
      {"TSYNCH in the Zone Mail Hour: the first packet, NetMail only, the empty packet too", 2, "2:250/7",
       "TSYNCH", "09:00", "10:00", 9 * 3600 + 1800,
       {"fake", "empty 2:250/7", "net 2:250/7", "net 2:250/7.1"},
       {"  Building packets for 2:250/7",
        "    EchoMail Packet to 2:250/7 --> Not in Zone Mail Hour",
        "    EchoMail Packet to 2:250/7.1 --> Not For This Caller",
        "    EchoMail Packet to 2:250/9 --> Not in Zone Mail Hour",
        "     NetMail Packet to 2:250/7 --> For This Caller",
        "     NetMail Packet to 2:250/7.1 --> For This Caller",
        "     NetMail Packet to 2:250/9 --> Not For This Caller",
        "     ArcMail Packet to 2:250/7 --> Not in Zone Mail Hour",
        "    Attached Packet to 2:250/8 --> Not For This Caller",
        "     NetMail Packet to 2:250/7 --> Local"}},
      {"a window across midnight never holds mail", 1, "2:250/7", "EMSI", "23:00", "01:00", 23 * 3600 + 1800,
       {"0000fffa.mo1,arc 2:250/7", "echo 2:250/7", "echo 2:250/9", "net 2:250/7", "net 2:250/7.1"},
       allForSeven},
      {"the window's last minute", 1, "2:250/7", "EMSI", "09:00", "10:00", 10 * 3600 + 59,
       {"net 2:250/7", "net 2:250/7.1"}, {}},
      {"after the window", 1, "2:250/7", "EMSI", "09:00", "10:00", 10 * 3600 + 60,
       {"0000fffa.mo1,arc 2:250/7", "echo 2:250/7", "echo 2:250/9", "net 2:250/7", "net 2:250/7.1"}, {}},
      {"files before their packet, requests after it, a missing file left out", 1, "2:250/8", "EMSI", "00:00",
       "00:00", 12 * 3600, {"a.txt,b.txt,attach 2:250/8,req"}, {}},
      {"the point itself gets its EchoMail and NetMail", 1, "2:250/7.1", "EMSI", "00:00", "00:00", 12 * 3600,
       {"echo 2:250/7.1", "net 2:250/7.1"}, {}},
      {"an EMSI list of several addresses", 1, "2:250/8 2:250/7", "EMSI", "00:00", "00:00", 12 * 3600,
       {"0000fffa.mo1,arc 2:250/7", "a.txt,b.txt,attach 2:250/8,req", "echo 2:250/7", "echo 2:250/9",
        "net 2:250/7", "net 2:250/7.1"},
       {}},
      {"TSYNCH with nothing waiting: the first packet alone; another line's is not sent", 3, "2:250/5", "TSYNCH",
       "00:00", "00:00", 12 * 3600, {"fake"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InProcess p(*board_, std::to_string(c.channel) + " NETWORKID=2 /POLL", c.now);
    p.rt.mainConfig.SetWindow(c.windowStart, c.windowEnd);
    p.OpenSessionLog();
    mailer::PrepareSessionMail(p.rt, p.fido, c.list, c.mode);
    const std::vector<std::string> log = p.SessionLogLines();
    const std::string batchName = "netmail/batch" + std::to_string(c.channel) + ".lst";
    EXPECT_EQ(Groups(board_->Read(batchName)), c.batch) << board_->Read(batchName);
    if (!c.log.empty()) {
      std::vector<std::string> got = log, want = c.log;
      std::sort(got.begin() + 1, got.end());
      std::sort(want.begin() + 1, want.end());
      EXPECT_EQ(got, want);
    }
    // Lines name board paths of the network directory and the board.
    for (const std::string& line : TextLines(board_->Read(batchName)))
      EXPECT_TRUE(line.rfind("C:\\netmail\\", 0) == 0 || line.rfind("C:\\files\\", 0) == 0) << line;
  }
  // Nothing was deleted: not the packets, not the short file, not the one that came from elsewhere.
  for (const char* f : {"netmail/0A0A0A0A.PKT", "netmail/0B0B0B0B.PKT", "netmail/0C0C0C0C.PKT"})
    EXPECT_TRUE(board_->Exists(f)) << f;
  EXPECT_EQ(LabelPackets(*board_).size(), labels_.size() + 1 + 2);  // and the two first packets
}

// The first packet of a TSYNCH session: a packet header from our address in
// the zone of the list to the list's address with its session password, and
// the end marker.
TEST_F(SessionMail, FirstPacketOfATsynchSession) {
  struct Case {
    std::string list;
    std::string password;  // as the 8 bytes hold it
  } cases[] = {
      {"2:250/7", std::string("SECRET\0\0", 8)},
      {"2:250/5", std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    InProcess p(*board_, "4 NETWORKID=2 /POLL", 13 * 3600 + 5 * 60 + 22);
    mailer::PrepareSessionMail(p.rt, p.fido, c.list, "TSYNCH");
    const std::string bytes = board_->Read("netmail/FAKEPKT4.PKT");
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes.substr(58), std::string(2, '\0'));
    EXPECT_EQ(bytes.substr(26, 8), c.password);
    const fido::PacketHeader h = fido::PacketHeader::Decode(suite::ToBytes(bytes.substr(0, 58)));
    EXPECT_EQ(h.Origin().Text(), "2:250/1");
    EXPECT_EQ(h.Destination().Text(), c.list);
    EXPECT_EQ(h.origZoneQ, 2);
    EXPECT_EQ(h.destZoneQ, 2);
    EXPECT_EQ(h.packetType, 2);
    EXPECT_EQ(h.baud, 0);
    EXPECT_EQ(h.productCode, 63);
    EXPECT_EQ(h.revisionMajor, 1);
    EXPECT_EQ(h.capWord, 0);
    EXPECT_EQ(h.productData, fido::kProductData);
    EXPECT_EQ(h.hour, 13);
    EXPECT_EQ(h.minute, 5);
    EXPECT_EQ(h.second, 22);
    // The test clock's day: 6 November 1994 (months count from 0).
    EXPECT_EQ(h.year, 1994);
    EXPECT_EQ(h.month, 10);
    EXPECT_EQ(h.day, 6);
    EXPECT_EQ(TextLines(board_->Read("netmail/batch4.lst")).front(), "C:\\netmail\\FAKEPKT4.PKT");
  }
}

}  // namespace
