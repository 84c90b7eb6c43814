// nodus and binkd over TCP on localhost: our call answered by binkd, and
// binkd's call answered by our /BINKP (the connection handed over as standard
// input and output, as inetd does, here by socat). Mail and a file attach go
// both ways and must arrive byte for byte; binkd's log must show a good,
// password-protected session, with CRAM-MD5 and with the plain password.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <memory>
#include <string>

#include "nodus_run.h"
#include "support/binkd_peer.h"
#include "support/board.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace {

using mailertest::RunNodus;

// The port is spliced between two raw strings because a free one is picked at run time. The dial
// entry ties our side to binkd: its password has to equal the one given to AddNode, or the session
// is refused. A test that takes just incoming calls passes a free port that it doesn't dial.
std::string BoardDescription(int binkdPort) {
  return R"([system]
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
dial = ["1:105/1 127.0.0.1:)" +
         std::to_string(binkdPort) + R"( H B SECRET"]
[[channel]]
number = 1
port = 1
speed = 38400
)";
}

// The parameter is true for CRAM-MD5 and false for the plain password. SetUp queues mail on both
// sides before a call is made, so the two tests differ in who calls and share ExpectExchanged.
class BinkdSession : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so board_ may stay null from here on.
    if (!orintest::BinkdInstalled()) GTEST_SKIP() << "binkd is not installed (Debian package binkd)";
    // Both ports are needed before the configurations are written: binkd's goes into our dialling
    // list, ours into the node entry that binkd calls.
    binkdPort_ = orintest::FreePort();
    ourPort_ = orintest::FreePort();
    board_ = std::make_unique<orintest::Board>(BoardDescription(binkdPort_));
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    peer_.cram = GetParam();
    peer_.AddNode({"1:105/42", "127.0.0.1:" + std::to_string(ourPort_), "SECRET"});
    ASSERT_EQ(peer_.Setup(binkdPort_), "");

    // The bytes are kept in ours_, since the check at the end looks for this content under
    // whatever name binkd stored it.
    ours_ = tosstest::PacketBytes(tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"),
                                  {{tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"), 0, "06 Nov 94  13:05:22",
                                    "Joe", "Sam", "From nodus", "Hello binkd\r"}});
    board_->Write("netmail/0000C001.PKT", ours_);
    tosstest::RegisterWaitingPacket(*board_, "netmail/0000C001.PKT");
    // 7 is odd, so every block of 256 bytes holds all 256 values, and i / 256 shifts each block by
    // one: byte 0 is 0, byte 1 is 7, byte 256 is 1. A lost or swapped block therefore shows. At
    // 70000 bytes the file needs at least three data frames, as one holds 32767 at most.
    for (int i = 0; i < 70000; ++i) attach_ += static_cast<char>((i * 7 + i / 256) & 0xFF);
    board_->Write("files/REPORT.DOC", attach_);
    board_->Write("netmail/0000C001.LST", board_->Path("files/REPORT.DOC").string() + "\r\n");

    peer_.QueuePacket("1:105/42",
                      tosstest::PacketBytes(tosstest::Addr("1:105/1"), tosstest::Addr("1:105/42"),
                                            {{tosstest::Addr("1:105/1"), tosstest::Addr("1:105/42"), 0,
                                              "06 Nov 94  13:05:22", "Sam", "Joe", "From binkd", "Hello nodus\r"}}));
    // 40007 bytes, more than one data frame can hold; the different ending makes a cut file fail
    // the comparison.
    theirs_ = std::string(40000, 'x') + "the end";
    peer_.QueueFile("1:105/42", "NODELIST.Z17", theirs_);
    // binkd asks for a magic name, answered in the session's second batch.
    board_->Write("files/MAGIC.TXT", "what was asked for");
    board_->Write("data/NODUS.MAG", "MAGIC " + board_->Path("files/MAGIC.TXT").string() + "\r\n");
    peer_.QueueRequest("1:105/42", "MAGIC");
    // An attachment list of theirs would send what it names with our packet.
    peer_.QueueFile("1:105/42", "0000C002.LST", "/etc/passwd\r\n");
  }

  // Call this after both programs have ended, when logs and inbound files are complete. `ourLog`
  // should hold everything our side printed or logged, because the last check searches it for the
  // password. The assertions before `at` matter: it throws for a name that is not there.
  void ExpectExchanged(const std::string& ourLog) {
    bool packet = false;
    for (const auto& [name, bytes] : peer_.InboundFiles()) packet = packet || bytes == ours_;
    EXPECT_TRUE(packet) << peer_.Log();
    const auto inbound = peer_.InboundFiles();
    ASSERT_TRUE(inbound.contains("REPORT.DOC")) << peer_.Log();
    EXPECT_EQ(inbound.at("REPORT.DOC"), attach_);
    ASSERT_TRUE(inbound.contains("MAGIC.TXT")) << ourLog << peer_.Log();
    EXPECT_EQ(inbound.at("MAGIC.TXT"), "what was asked for");
    // binkd's own log names the method it used, so a CRAM-MD5 run that fell back to the plain
    // password fails here.
    EXPECT_TRUE(peer_.Logged(GetParam() ? "pwd protected session (MD5)" : "pwd protected session (plain text)"))
        << peer_.Log();
    EXPECT_FALSE(peer_.Logged("incorrect password") || peer_.Logged("Bad password")) << peer_.Log();
    EXPECT_TRUE(peer_.Logged("done (")) << peer_.Log();
    // Ours went and left the outbound; the attached file stays, its list goes.
    EXPECT_FALSE(board_->Exists("netmail/0000C001.PKT")) << ourLog;
    EXPECT_FALSE(board_->Exists("netmail/0000C001.LST")) << ourLog;
    EXPECT_TRUE(board_->Exists("files/REPORT.DOC"));
    EXPECT_EQ(board_->Read("netmail/NODELIST.Z17"), theirs_) << ourLog;
    EXPECT_FALSE(board_->Exists("netmail/0000C002.LST")) << ourLog;
    EXPECT_NE(ourLog.find("0000C002.LST skipped: the name of a side file"), std::string::npos) << ourLog;
    // The subject of binkd's packet in this file shows that the mail was taken in by the board and
    // not merely received.
    EXPECT_NE(board_->Read("data/LOCAL.NET").find("From binkd"), std::string::npos) << ourLog;
    // The password never reaches a log in clear.
    EXPECT_EQ(ourLog.find("SECRET"), std::string::npos) << ourLog;
  }

  // Reads the files anew at each call, so it must follow the run. The answering test points DSZLOG
  // at the last one by a relative name, which holds because nodus is started in the board
  // directory.
  std::string OurLogs() const {
    return board_->Read("kelsi1.log") + board_->Read("data/network.log") + board_->Read("dszlog.txt");
  }

  int binkdPort_ = 0, ourPort_ = 0;
  std::unique_ptr<orintest::Board> board_;
  // The address is the one our dialling list calls. The peer exists before SetUp runs; the
  // password method, node and ports are filled in there.
  orintest::BinkdPeer peer_{"1:105/1"};
  std::string ours_, attach_, theirs_;
};

// binkd has to be listening before nodus dials, and it is stopped before its log and inbound files
// are examined.
TEST_P(BinkdSession, OurCallAnsweredByBinkd) {
  ASSERT_TRUE(peer_.StartServer()) << peer_.Log();
  const orintest::RunResult call = RunNodus(*board_, "1 NETWORKID=2 /DIAL1:105/1");
  peer_.StopServer();
  ASSERT_EQ(call.exitCode, 0) << call.out << call.err;
  EXPECT_NE(board_->Read("data/network.log").find("Dialing Fido 1:105/1 127.0.0.1:"), std::string::npos)
      << OurLogs();
  ExpectExchanged(OurLogs() + call.out);
}

TEST_P(BinkdSession, BinkdCallAnsweredByBinkpJob) {
  ::setenv("DSZLOG", "dszlog.txt", 1);
  // RunProgram blocks until the answering side ends, so it runs on a second thread while this one
  // places the call. With nofork, socat turns into nodus itself: nodus gets the socket directly,
  // and the exit code checked below is its own.
  auto answered = std::async(std::launch::async, [this] {
    return orintest::RunProgram({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(ourPort_) + ",bind=127.0.0.1,reuseaddr",
                                 "EXEC:" + orintest::BinPath("nodus").string() + " 1 NETWORKID=2 /BINKP,nofork"},
                                board_->dir(), 90);
  });
  // socat listens once it has started; binkd retries a refused call only later.
  for (int i = 0; i < 100 && ::access("/proc/net/tcp", R_OK) == 0; ++i) {
    // Looks at the list of listening sockets instead of connecting, because this socat accepts a
    // single connection and a trial one would use it up. After 100 tries the call is made
    // regardless.
    const orintest::RunResult probe = orintest::RunProgram({"/usr/bin/ss", "-ltn"}, board_->dir(), 5);
    if (probe.out.find(":" + std::to_string(ourPort_)) != std::string::npos) break;
    ::usleep(50000);
  }
  const orintest::RunResult call = peer_.Call("1:105/42");
  // Waits for nodus to finish, so that its logs are complete before they are read.
  const orintest::RunResult host = answered.get();
  ASSERT_EQ(host.exitCode, 0) << host.out << host.err << peer_.Log();
  ExpectExchanged(OurLogs() + host.err);
}

// The answering side's checks with binkd calling: a system not in the
// dialling list delivers its mail but gets none, and a wrong password moves
// nothing either way.
TEST(BinkdAnswered, UnlistedOrWrongPassword) {
  if (!orintest::BinkdInstalled()) GTEST_SKIP() << "binkd is not installed (Debian package binkd)";
  struct Case {
    std::string address, password;
    bool delivered;
  };
  // "-" is binkd's notation for no password. The first address has no dial entry; the second has
  // one, with a different password.
  const Case cases[] = {{"1:105/9", "-", true}, {"1:105/1", "WRONG", false}};
  for (const Case& c : cases) {
    const int ourPort = orintest::FreePort();
    orintest::Board board(BoardDescription(orintest::FreePort()));
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    orintest::BinkdPeer peer(c.address);
    peer.AddNode({"1:105/42", "127.0.0.1:" + std::to_string(ourPort), c.password});
    ASSERT_EQ(peer.Setup(orintest::FreePort()), "");
    // Ours for the calling address waits in the outbound.
    const std::string ours = tosstest::PacketBytes(
        tosstest::Addr("1:105/42"), tosstest::Addr(c.address),
        {{tosstest::Addr("1:105/42"), tosstest::Addr(c.address), 0, "06 Nov 94  13:05:22", "Joe", "Sam", "Private",
          "Not for strangers\r"}});
    board.Write("netmail/0000C002.PKT", ours);
    tosstest::RegisterWaitingPacket(board, "netmail/0000C002.PKT");
    peer.QueueFile("1:105/42", "HELLO.TXT", "hello from " + c.address);

    ::setenv("DSZLOG", "dszlog.txt", 1);
    auto answered = std::async(std::launch::async, [&] {
      // The lambda uses this round's locals by reference. They outlive it, since the future is
      // fetched below, and on an early exit its destructor waits before they are destroyed.
      return orintest::RunProgram({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(ourPort) + ",bind=127.0.0.1,reuseaddr",
                                   "EXEC:" + orintest::BinPath("nodus").string() + " 1 NETWORKID=2 /BINKP,nofork"},
                                  board.dir(), 90);
    });
    for (int i = 0; i < 100; ++i) {
      if (orintest::RunProgram({"/usr/bin/ss", "-ltn"}, board.dir(), 5).out.find(":" + std::to_string(ourPort)) !=
          std::string::npos)
        break;
      ::usleep(50000);
    }
    (void)peer.Call("1:105/42");
    const orintest::RunResult host = answered.get();
    const std::string logs = board.Read("kelsi1.log") + board.Read("data/network.log") + host.err + peer.Log();
    // Compares two truth values: the file must be there in full when delivery is expected, and
    // must not be when it isn't. Our own packet has to stay unchanged in both cases.
    EXPECT_EQ(board.Read("netmail/HELLO.TXT") == "hello from " + c.address, c.delivered) << logs;
    EXPECT_EQ(board.Read("netmail/0000C002.PKT"), ours) << logs;
    EXPECT_TRUE(peer.InboundFiles().empty()) << logs;
    EXPECT_EQ(peer.Logged("Incorrect password"), !c.delivered) << logs;
  }
}

INSTANTIATE_TEST_SUITE_P(Passwords, BinkdSession, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CramMd5" : "Plain"; });

}  // namespace
