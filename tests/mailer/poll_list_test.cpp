// The poll's markers and list over real packets packed by the tosser: the
// dialling list's call methods mark packets for a call, stale markers go,
// a point of another system is called through its boss, and the list comes
// out sorted with the same address side by side.

#include "mailer/poll_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "mailer/mailer_board.h"
#include "suite/host.h"
#include "suite/text.h"
#include "support/board.h"
#include "tosser/outbound_support.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace {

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
dial = ["2:250/7 555-0107 L E", "2:250/8 555-0108 P E", "2:250/9 555-0109 H E", "2:250/7 555-0170 L E"]
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
[[user]]
name = "Sam Sysop"
[[user]]
name = "Dan Carver"
)";

std::string EmptyPacket(std::string_view to) {
  fido::PacketHeader h;
  h.SetOrigin(fido::FidoAddress::Parse("2:250/1"));
  h.SetDestination(fido::FidoAddress::Parse(to));
  return suite::ToText(h.Encode()) + std::string(2, '\0');
}

// The destinations of the packets that have a marker, sorted; and whether
// every marker says "Immediate".
std::vector<std::string> MarkedDestinations(const orintest::Board& board, bool& allImmediate) {
  std::vector<std::string> out;
  allImmediate = true;
  for (const std::string& name : board.Files("netmail")) {
    if (!suite::WildcardMatch("*.IMM", name)) continue;
    allImmediate = allImmediate && board.Read("netmail/" + name) == "Immediate\r\n";
    const std::string packet = board.Read("netmail/" + name.substr(0, name.size() - 4) + ".PKT");
    out.push_back(packet.size() < 58 ? "(no packet " + name + ")"
                                     : fido::PacketHeader::Decode(suite::ToBytes(packet.substr(0, 58)))
                                           .Destination()
                                           .Text());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PollList, MarkersFromCallMethodsAndTheSortedList) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  outtest::WriteQueue(board, "data/pending.2",
                      {{outtest::NetHeader("Joe Seven", "2:250/7", "Daily"), "Daily words\r\n"},
                       {outtest::NetHeader("Joe Eight", "2:250/8", "Always"), "Always words\r\n"},
                       {outtest::NetHeader("Joe Nine", "2:250/9", "Hold"), "Held words\r\n"},
                       {outtest::NetHeader("Joe Far +c", "2:250/20.4", "Far point"), "To a point\r\n"},
                       {outtest::NetHeader("Joe Own +c", "2:250/1.5", "Own point"), "To our point\r\n"}});
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /U", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  bool immediate = false;
  // The crash mail is marked by the tosser.
  ASSERT_EQ(MarkedDestinations(board, immediate), (std::vector<std::string>{"2:250/1.5", "2:250/20.4"}));

  // Empty packets of ours for the daily and the always system, the latter
  // with a marker; a marker whose packet has gone; a packet another system
  // sent for the daily one.
  board.Write("netmail/0A0A0A0A.PKT", EmptyPacket("2:250/7"));
  tosstest::RegisterWaitingPacket(board, "netmail/0A0A0A0A.PKT");
  board.Write("netmail/0B0B0B0B.PKT", EmptyPacket("2:250/8"));
  tosstest::RegisterWaitingPacket(board, "netmail/0B0B0B0B.PKT");
  board.Write("netmail/0B0B0B0B.IMM", "Immediate\r\n");
  board.Write("netmail/0C0C0C0C.IMM", "Immediate\r\n");
  board.Write("netmail/0D0D0D0D.PKT",
              tosstest::PacketBytes(tosstest::Addr("2:250/3"), tosstest::Addr("2:250/7"),
                                    {{tosstest::Addr("2:250/3"), tosstest::Addr("2:250/7"), 0, "06 Nov 94  13:05:22",
                                      "Sysop", "Joe", "Inbound", "Arrived here\r"}}));

  mailtest::InProcess p(board, "1 NETWORKID=2 /POLL");
  mailer::MarkImmediatePackets(p.rt, p.fido);
  // Daily: both packets, the empty one too (two entries for 2:250/7 write one
  // marker each time); always: the one with a message; hold: none; not the
  // packet from elsewhere.
  EXPECT_EQ(MarkedDestinations(board, immediate),
            (std::vector<std::string>{"(no packet 0C0C0C0C.IMM)", "2:250/1.5", "2:250/20.4", "2:250/7", "2:250/7",
                                      "2:250/8"}));
  EXPECT_FALSE(board.Exists("netmail/0B0B0B0B.IMM"));
  EXPECT_FALSE(board.Exists("netmail/0D0D0D0D.IMM"));
  EXPECT_TRUE(immediate);

  const std::string pollList = mailer::WritePollList(p.rt, p.fido);
  EXPECT_EQ(p.rt.host.Resolve(pollList), board.Path("netmail/fidopoll.tmp"));
  // The same address side by side; the point of another system through its
  // boss, our own point as it is; the end line sorts first.
  EXPECT_EQ(board.Read("netmail/fidopoll.tmp"),
            "-1:-1/-1.-1\r\n2:250/1.5\r\n2:250/20\r\n2:250/7\r\n2:250/7\r\n2:250/8\r\n");
  EXPECT_FALSE(board.Exists("netmail/0C0C0C0C.IMM"));
  // The packets all stay.
  for (const char* f : {"netmail/0A0A0A0A.PKT", "netmail/0B0B0B0B.PKT", "netmail/0D0D0D0D.PKT"})
    EXPECT_TRUE(board.Exists(f)) << f;
}

TEST(PollList, NothingToCall) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  mailtest::InProcess p(board, "1 NETWORKID=2 /POLL");
  mailer::MarkImmediatePackets(p.rt, p.fido);
  mailer::WritePollList(p.rt, p.fido);
  EXPECT_EQ(board.Read("netmail/fidopoll.tmp"), "-1:-1/-1.-1\r\n");
}

}  // namespace
