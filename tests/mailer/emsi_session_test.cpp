// Two boards, each with nodus on a line of the modem bridge: one calls, the
// other answers as the board hands it an answered call (/HOST). EMSI
// identifies both, ktx moves the packets both ways by ZModem, the wrap-up
// deletes what went, and each board's tosser tosses what came.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "nodus_run.h"
#include "support/board.h"
#include "support/modem_bridge.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace {

using mailertest::RunNodus;

std::string BoardDescription(const std::string& address, const std::string& link, const std::string& dial) {
  return R"([system]
dial_value = 1
dial_text = "ATDT"
[[network]]
number = 2
name = "FidoNet"
systemid = ")" + address + R"("
server = "1:105/1"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
zones = "1-6"
dial = [")" + dial + R"("]
[[channel]]
number = 1
port = 1
speed = 38400
init = "ATZ"
[ports]
COM1 = ")" + link + "\"\n";
}

class EmsiSession : public ::testing::Test {
 protected:
  // The caller is 1:105/42 on line1, the called system 1:105/1 on line2;
  // each lists the other with a session password.
  void Make(const std::string& callerKnows, const std::string& calledKnows) {
    ASSERT_EQ(bridge_.Start("ring_interval = 1\n[[line]]\nname = \"line1\"\nlink = \"" + bridge_.Link("line1").string() +
                            "\"\n[[line]]\nname = \"line2\"\nlink = \"" + bridge_.Link("line2").string() +
                            "\"\n[phonebook]\n\"5551002\" = \"line2\"\n"),
              "");
    caller_ = std::make_unique<orintest::Board>(
        BoardDescription("1:105/42", bridge_.Link("line1").string(), "1:105/1 5551002 H E " + callerKnows));
    called_ = std::make_unique<orintest::Board>(
        BoardDescription("1:105/1", bridge_.Link("line2").string(), "1:105/42 5551001 H E " + calledKnows));
    ASSERT_TRUE(caller_->made()) << caller_->mkboardRun().err;
    ASSERT_TRUE(called_->made()) << called_->mkboardRun().err;
  }

  // A NetMail packet of ours from one board to the other, waiting outbound.
  static void Waiting(const orintest::Board& board, const char* base, const char* from, const char* to,
                      const char* subject) {
    const std::string name = std::string("netmail/") + base + ".PKT";
    board.Write(name, tosstest::PacketBytes(tosstest::Addr(from), tosstest::Addr(to),
                                            {{tosstest::Addr(from), tosstest::Addr(to), 0, "06 Nov 94  13:05:22",
                                              "Sysop", "Joe", subject, "Hello over EMSI\r"}}));
    tosstest::RegisterWaitingPacket(board, name);
  }

  // The board's side of an answered call: RING, ATA, CONNECT, then nodus /HOST
  // on the line while the board keeps it open.
  std::future<orintest::RunResult> Answer() {
    return std::async(std::launch::async, [this] {
      auto line = orintest::OpenBridgeLine(bridge_.Link("line2"));
      orintest::ReadUntil(*line, "RING", 30000);
      orintest::Send(*line, "ATA\r");
      orintest::ReadUntil(*line, "CONNECT 33600\r\n", 10000);
      return RunNodus(*called_, "1 NETWORKID=2 /HOST");
    });
  }

  orintest::ModemBridgeProcess bridge_;
  std::unique_ptr<orintest::Board> caller_, called_;
};

TEST_F(EmsiSession, MailFilesAndARequestGoBothWaysAndMailIsTossed) {
  Make("SECRET", "secret");  // passwords compare without regard to case
  Waiting(*caller_, "0000C001", "1:105/42", "1:105/1", "From the caller");
  Waiting(*called_, "0000A001", "1:105/1", "1:105/42", "From the called");
  // The caller's packet carries an attached file and a request for the
  // called system's magic name NEWS.
  caller_->Write("netmail/REPORT.DOC", "the report");
  caller_->Write("netmail/00690001.REQ", "NEWS\r\n");
  caller_->Write("netmail/0000C001.LST", "C:\\netmail\\REPORT.DOC\r\nC:\\netmail\\00690001.REQ\r\n");
  called_->Write("files/NEWS.ZIP", std::string(70000, 'n'));
  called_->Write("data/NODUS.MAG", "NEWS C:\\files\\NEWS.ZIP\r\n");
  auto answered = Answer();
  const orintest::RunResult call = RunNodus(*caller_, "1 NETWORKID=2 /DIAL1:105/1");
  const orintest::RunResult host = answered.get();
  ASSERT_EQ(call.exitCode, 0) << call.out << call.err;
  ASSERT_EQ(host.exitCode, 0) << host.out << host.err;

  // The attachment and the request went; the request was answered.
  EXPECT_EQ(called_->Read("netmail/REPORT.DOC"), "the report") << host.out;
  EXPECT_TRUE(caller_->Exists("netmail/REPORT.DOC"));  // a sent attachment stays
  EXPECT_FALSE(caller_->Exists("netmail/0000C001.LST"));
  EXPECT_FALSE(caller_->Exists("netmail/00690001.REQ"));
  EXPECT_FALSE(called_->Exists("netmail/00690001.REQ"));  // answered and deleted
  EXPECT_EQ(caller_->Read("netmail/NEWS.ZIP"), std::string(70000, 'n')) << call.out;
  EXPECT_NE(called_->Read("data/network.log").find("File Request NEWS Found"), std::string::npos);

  const std::string callerLog = caller_->Read("kelsi1.log");
  const std::string calledLog = called_->Read("kelsi1.log");
  EXPECT_NE(callerLog.find("EMSI handshake acknowledged"), std::string::npos) << callerLog;
  EXPECT_NE(calledLog.find("EMSI handshake received"), std::string::npos) << calledLog;
  EXPECT_EQ(callerLog.find("SECRET"), std::string::npos) << callerLog;  // masked
  // What went is gone from each outbound; what came was tossed.
  EXPECT_FALSE(caller_->Exists("netmail/0000C001.PKT")) << caller_->Read("data/network.log");
  EXPECT_FALSE(called_->Exists("netmail/0000A001.PKT")) << called_->Read("data/network.log");
  EXPECT_NE(called_->Read("data/LOCAL.NET").find("From the caller"), std::string::npos)
      << host.out << called_->Read("data/network.log");
  EXPECT_NE(caller_->Read("data/LOCAL.NET").find("From the called"), std::string::npos)
      << call.out << caller_->Read("data/network.log");
  const std::string network = called_->Read("data/network.log");
  EXPECT_NE(network.find("Answering Fido FidoNet Network Transfer EMSI"), std::string::npos) << network;
  EXPECT_NE(network.find("Sent "), std::string::npos) << network;
  EXPECT_NE(network.find("Recv "), std::string::npos) << network;
}

TEST_F(EmsiSession, AWrongPasswordEndsTheSessionBeforeAnyFileMoves) {
  Make("SECRET", "OTHER");
  Waiting(*caller_, "0000C001", "1:105/42", "1:105/1", "From the caller");
  Waiting(*called_, "0000A001", "1:105/1", "1:105/42", "From the called");
  auto answered = Answer();
  const orintest::RunResult call = RunNodus(*caller_, "1 NETWORKID=2 /DIAL1:105/1");
  const orintest::RunResult host = answered.get();
  EXPECT_EQ(call.exitCode, 0) << call.out << call.err;
  EXPECT_EQ(host.exitCode, 0) << host.out << host.err;
  const std::string calledLog = called_->Read("kelsi1.log");
  EXPECT_NE(calledLog.find("EMSI handshake failed due to Invalid Password"), std::string::npos) << calledLog;
  EXPECT_TRUE(caller_->Exists("netmail/0000C001.PKT"));
  EXPECT_TRUE(called_->Exists("netmail/0000A001.PKT"));
  EXPECT_EQ(called_->Read("data/LOCAL.NET").find("From the caller"), std::string::npos);
  EXPECT_EQ(called_->Read("data/network.log").find("Sent "), std::string::npos);
}

}  // namespace
