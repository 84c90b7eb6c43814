// nodus calling through the modem bridge: the real program on a board made
// by the board maker, its line a pseudo-terminal of the bridge, the called
// side a TCP peer of the test or another line of the bridge.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nodus_run.h"
#include "tosser/own_packet_support.h"
#include "support/board.h"
#include "support/modem_bridge.h"
#include "tosser/packet_maker.h"

namespace fs = std::filesystem;

namespace {

using mailertest::Count;
using mailertest::RunNodus;

// A TCP peer that takes calls and says nothing.
class SilentPeer {
 public:
  // The port is left at 0, so the kernel picks a free one at bind and tests running side by side
  // don't collide. getsockname must come after bind, since only then is there a port to read back.
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // There is no accept anywhere: the kernel completes a connection from the backlog by itself,
    // so a caller sees the call taken and then hears nothing.
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPeer() { ::close(fd_); }
  // The host:port form is what the phonebook takes as the target of a number.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The bridge with line1 (the board's line 1) and line2 (nobody there), and a
// board whose network 2 dials through line1:
//   1:105/1   5551001   the number the test maps
//   1:105/7   -Unpublished-
class CallsThroughBridge : public ::testing::Test {
 protected:
  // phonebook: TOML lines of [phonebook]; line1: further keys of line1.
  void Start(const std::string& phonebook, const std::string& line1 = "", int attempts = 3) {
    // The order of the TOML pieces matters. Keys in line1 go in before the second [[line]] header,
    // or they would belong to line2, and phonebook goes last so that its entries fall under
    // [phonebook]. A failed ASSERT here leaves Start only; the calling test runs on.
    ASSERT_EQ(bridge_.Start("ring_interval = 1\n[[line]]\nname = \"line1\"\nlink = \"" +
                            bridge_.Link("line1").string() + "\"\n" + line1 + "[[line]]\nname = \"line2\"\nlink = \"" +
                            bridge_.Link("line2").string() + "\"\n[phonebook]\n" + phonebook),
              "");
    // The board comes after the bridge because its COM1 names the link of line1. The value of
    // attempts becomes dial_value, which the session log shows as the total in "(Attempt 1/3)".
    board_ = std::make_unique<orintest::Board>(R"([system]
dial_value = )" + std::to_string(attempts) + R"(
dial_text = "ATDT"
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
zones = "1-6"
dial = ["1:105/1 5551001 H E", "1:105/7 -Unpublished- H E"]
[[channel]]
number = 1
port = 1
speed = 38400
init = "ATZ"
[ports]
COM1 = ")" + bridge_.Link("line1").string() + "\"\n");
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }

  std::string SessionLog() const { return board_->Read("kelsi1.log"); }
  // Counts dial commands as the bridge received them, which checks the retries independently of
  // what nodus writes in its own log.
  int Dials() const { return Count(bridge_.Log(), "line1: command ATDT"); }

  // Declared before the board, so it is destroyed after it.
  orintest::ModemBridgeProcess bridge_;
  std::unique_ptr<orintest::Board> board_;
};

TEST_F(CallsThroughBridge, ConnectWithoutAnEmsiPartnerHangsUpAndTheTossRunFollows) {
  SilentPeer peer;
  Start("\"5551001\" = \"" + peer.Address() + "\"\n");
  // Here the switches are in lower case, in the later tests in upper case; both spellings must
  // work.
  const orintest::RunResult r = RunNodus(*board_, "1 networkid=2 /dial1:105/1");
  // A call that leads to no session still ends with exit code 0, so the outcome has to be read
  // from the logs.
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = SessionLog();
  EXPECT_NE(log.find("  Initialising Modem"), std::string::npos) << log;
  EXPECT_NE(log.find("  Dialing 1:105/1 in FidoNet [5551001] (Attempt 1/3)"), std::string::npos) << log;
  EXPECT_NE(log.find("  Modem Result: CONNECT 33600"), std::string::npos) << log;
  // Nobody asks for EMSI: two inquiries after each 5 s of silence, then the
  // fall-back to TSYNCH, where nobody answers either.
  EXPECT_NE(log.find("      Sending EMSI inquiry"), std::string::npos) << log;
  // The count is exact: one handshake more or fewer before the time-out fails the test.
  EXPECT_EQ(Count(log, "    TSYNCH handshake sent"), 15) << log;
  EXPECT_NE(log.find("      TSYNCH handshake failed due to Time Out"), std::string::npos) << log;
  // Three attempts are allowed, but a call that connected is not dialled again when its handshake
  // fails.
  EXPECT_EQ(Dials(), 1) << bridge_.Log();
  // Waits instead of reading the log once, because the bridge may note the hang-up only after
  // nodus has ended.
  EXPECT_TRUE(bridge_.WaitForLog("ended: line1 hung up")) << bridge_.Log();
  const std::string network = board_->Read("data/network.log");
  EXPECT_NE(network.find("Dialing Fido 1:105/1 5551001"), std::string::npos) << network;
  EXPECT_NE(network.find("Connect Time "), std::string::npos) << network;
  // notos ran the toss run of line 1 after nodus ended.
  EXPECT_TRUE(board_->Exists("nodus1.tos")) << r.out;
  EXPECT_NE(r.out.find("NODUS FidoNet Tosser"), std::string::npos) << r.out;
}

TEST_F(CallsThroughBridge, BusyThreeTimesIsThreeDialsAndNoConnection) {
  Start("\"5551001\" = \"line1\"\n");  // its own number: BUSY
  const orintest::RunResult r = RunNodus(*board_, "1 NETWORKID=2 /DIAL1:105/1");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Dials are counted at the bridge and results in the session log, so each of the three attempts
  // must both reach the line and be reported.
  EXPECT_EQ(Dials(), 3) << bridge_.Log();
  const std::string log = SessionLog();
  EXPECT_EQ(Count(log, "  Modem Result: BUSY"), 3) << log;
  EXPECT_NE(log.find("(Attempt 3/3)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Handshake"), std::string::npos) << log;
  // The connect time is written for a call that connected, as in the silent peer test, and must
  // not appear for a busy one.
  EXPECT_EQ(board_->Read("data/network.log").find("Connect Time"), std::string::npos);
}

TEST_F(CallsThroughBridge, ConnectFastIsNoConnectionWithoutRetry) {
  SilentPeer peer;
  // The peer does take this call. Only the result text of line1 differs, so it is the word FAST
  // that must make nodus treat the call as failed.
  Start("\"5551001\" = \"" + peer.Address() + "\"\n", "connect = \"CONNECT FAST\"\n");
  const orintest::RunResult r = RunNodus(*board_, "1 NETWORKID=2 /DIAL1:105/1");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = SessionLog();
  EXPECT_NE(log.find("  Modem Result: CONNECT FAST"), std::string::npos) << log;
  EXPECT_EQ(log.find("Handshake"), std::string::npos) << log;
  // Unlike BUSY, this result ends the dialling at once, with two of the three attempts unused.
  EXPECT_EQ(Dials(), 1) << bridge_.Log();
}

TEST_F(CallsThroughBridge, SpaceBarCancelsTheDial) {
  Start("\"5551001\" = \"line2\"\n");  // rings on, nobody answers
  mailertest::NodusOptions options;
  // Holds the key back until the bridge has logged the call, so that it lands while nodus waits
  // for the modem's answer. Typed earlier, it would not test cancelling a dial.
  options.typeWhen = [this] { return bridge_.Log().find("line1: calls line2") != std::string::npos; };
  const orintest::RunResult r = RunNodus(*board_, "1 NETWORKID=2 /DIAL1:105/1", options);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = SessionLog();
  EXPECT_NE(log.find("  Modem Result: Operator Cancelled"), std::string::npos) << log;
  EXPECT_EQ(Dials(), 1) << bridge_.Log();
  // With three attempts allowed, a missing second one shows that cancelling ends the whole loop
  // and not just the current try.
  EXPECT_EQ(log.find("(Attempt 2/3)"), std::string::npos) << log;
}

TEST_F(CallsThroughBridge, AddressesWithoutANumberAreNotDialled) {
  Start("\"5551001\" = \"line1\"\n");
  // 1:105/99 is in no list, and 1:105/1.5 is a point whose node is listed, which is not enough.
  // 1:105/7 is listed but has no number, so it gets a message of its own.
  const struct {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"1 NETWORKID=2 /DIAL1:105/99", "*** Fatal Error - 1:105/99 is not in dialing list or NETLIST ***"},
      {"1 NETWORKID=2 /DIAL1:105/1.5", "*** Fatal Error - 1:105/1.5 is not in dialing list or NETLIST ***"},
      {"1 NETWORKID=2 /DIAL1:105/7", "*** Fatal Error - 1:105/7 has an unpublished phone number ***"},
      // a blank after the switch: an empty address
      {"1 NETWORKID=2 /DIAL 1:105/1", "*** Fatal Error -  is not in dialing list or NETLIST ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Written anew for each case because the run deletes it; otherwise the check below would hold
    // from the second case on without proving anything.
    board_->Write("dszlog.txt", "Z  1234  9600 bps  100 cps   0 errors  0  1024 STALE.PKT 0\r\n");
    const orintest::RunResult r = RunNodus(*board_, c.arguments);
    // Even the message that calls itself a fatal error goes with exit code 0.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(SessionLog().find(c.line), std::string::npos) << SessionLog();
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_FALSE(board_->Exists("dszlog.txt")) << "a stale transfer log is deleted";
  }
  // Checked once for all four runs. The text matches any command on line1, so not even the modem's
  // initialisation may have been sent.
  EXPECT_EQ(Count(bridge_.Log(), "line1: command"), 0) << bridge_.Log();
}

TEST_F(CallsThroughBridge, PollCallsEachAddressOnce) {
  // The number leads back to line1 and is busy, so with a single attempt each call makes exactly
  // one dial. With three attempts one call would show as three dials and the count below would say
  // nothing about duplicates.
  Start("\"5551001\" = \"line1\"\n", "", 1);
  // Two packets of ours with markers for 1:105/1: one call.
  for (const char* base : {"00000001", "00000002"}) {
    board_->Write(std::string("netmail/") + base + ".PKT",
                  tosstest::PacketBytes(tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"),
                                        {{tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"), 0, "06 Nov 94  13:05:22",
                                          "Sysop", "Joe", "Hi", "Hello\r"}}));
    // The marker shares its base name with the packet, 00000001.IMM beside 00000001.PKT, and both
    // pairs lead to the same address.
    board_->Write(std::string("netmail/") + base + ".IMM", "Immediate\r\n");
    tosstest::RegisterWaitingPacket(*board_, std::string("netmail/") + base + ".PKT");
  }
  const orintest::RunResult r = RunNodus(*board_, "1 NETWORKID=2 /POLL");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Dials(), 1) << bridge_.Log();
  EXPECT_EQ(Count(r.out, "Calling 1:105/1 in FidoNet"), 1) << r.out;
  // The poll's work file must not outlive the run.
  EXPECT_FALSE(board_->Exists("netmail/fidopoll.tmp"));
}

// A board whose description holds its modem bridge: the board maker writes
// bridge.toml and points the channel's port at the bridge's line.
TEST(BoardMakerBridge, TheBoardsLineIsTheBridgesLine) {
  // There is no [ports] table here: the link between channel and line comes from "channel = 1" in
  // the bridge's line1.
  orintest::Board board(R"([system]
dial_value = 1
dial_text = "ATDT"
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
zones = "1-6"
dial = ["1:105/1 1-503-555-0101 H E"]
[[channel]]
number = 1
port = 2
[bridge]
ring_interval = 0.5
[[bridge.line]]
name = "line1"
channel = 1
[[bridge.line]]
name = "hub"
auto_answer = 1
[bridge.phonebook]
"1-503-555-0101" = "hub"
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // The port name follows port = 2 and not the channel number 1, hence COM2.
  EXPECT_EQ(board.Read("ports.cfg"), "COM2 " + (board.dir() / "lines/line1").string() + "\r\n");
  orintest::ModemBridgeProcess bridge;
  // The bridge can start only once the board is made, as its configuration is read from the
  // board's directory.
  ASSERT_EQ(bridge.Start(board.Read("bridge.toml")), "");
  const orintest::RunResult r = RunNodus(board, "1 NETWORKID=2 /DIAL1:105/1");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = board.Read("kelsi1.log");
  EXPECT_NE(log.find("  Modem Result: CONNECT 33600"), std::string::npos) << log << bridge.Log();
  EXPECT_NE(log.find("TSYNCH handshake failed due to Time Out"), std::string::npos) << log;
  // Shows that the number, dashes included, was found in the phonebook and led to hub, which picks
  // up by itself.
  EXPECT_NE(bridge.Log().find("hub: answers"), std::string::npos) << bridge.Log();
}

}  // namespace
