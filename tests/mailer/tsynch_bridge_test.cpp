// Two boards, each with nodus on a line of the modem bridge, in FTS-0001
// sessions: a TSYNCH call answered by /TSYNCH, and an EMSI call to a system
// that answers only TSYNCH, which falls back. The board on the answering
// side greets the caller and hands the call to nodus /TSYNCH once the
// caller's TSYNC byte came. ktx moves the packets and files by XModem and
// SEAlink both ways; the wrap-up deletes what went, and each board's tosser
// tosses what came.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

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

class TsynchBridge : public ::testing::Test {
 protected:
  // The caller is 1:105/42 on line1 and dials 1:105/1 (line2) with the
  // session type; both know each other's session password.
  void Make(const std::string& sessionType) {
    ASSERT_EQ(bridge_.Start("ring_interval = 1\n[[line]]\nname = \"line1\"\nlink = \"" + bridge_.Link("line1").string() +
                            "\"\n[[line]]\nname = \"line2\"\nlink = \"" + bridge_.Link("line2").string() +
                            "\"\n[phonebook]\n\"5551002\" = \"line2\"\n"),
              "");
    caller_ = std::make_unique<orintest::Board>(
        BoardDescription("1:105/42", bridge_.Link("line1").string(), "1:105/1 5551002 H " + sessionType + " SECRET"));
    called_ = std::make_unique<orintest::Board>(
        BoardDescription("1:105/1", bridge_.Link("line2").string(), "1:105/42 5551001 H 1 SECRET"));
    ASSERT_TRUE(caller_->made()) << caller_->mkboardRun().err;
    ASSERT_TRUE(called_->made()) << called_->mkboardRun().err;
    Waiting(*caller_, "0000C001", "1:105/42", "1:105/1", "From the caller");
    Waiting(*called_, "0000A001", "1:105/1", "1:105/42", "From the called");
    // The caller's packet carries a file, which goes in the batch.
    report_ = std::string(5000, 'r') + "the end";
    caller_->Write("netmail/REPORT.DOC", report_);
    caller_->Write("netmail/0000C001.LST", "C:\\netmail\\REPORT.DOC\r\n");
  }

  static void Waiting(const orintest::Board& board, const char* base, const char* from, const char* to,
                      const char* subject) {
    const std::string name = std::string("netmail/") + base + ".PKT";
    board.Write(name, tosstest::PacketBytes(tosstest::Addr(from), tosstest::Addr(to),
                                            {{tosstest::Addr(from), tosstest::Addr(to), 0, "06 Nov 94  13:05:22",
                                              "Sysop", "Joe", subject, "Hello over FTS-0001\r"}}));
    tosstest::RegisterWaitingPacket(board, name);
  }

  // The board's side of an answered call: RING, ATA, CONNECT, its greeting,
  // and nodus /TSYNCH once the caller's TSYNC came.
  std::future<orintest::RunResult> Answer() {
    return std::async(std::launch::async, [this] {
      auto line = orintest::OpenBridgeLine(bridge_.Link("line2"));
      orintest::ReadUntil(*line, "RING", 30000);
      orintest::Send(*line, "ATA\r");
      orintest::ReadUntil(*line, "CONNECT 33600\r\n", 10000);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      orintest::Send(*line, "\r\nWelcome\r\n");
      const std::string seen = orintest::ReadUntil(*line, "\xAE", 60000);
      if (seen.find('\xAE') == std::string::npos) return orintest::RunResult{};
      return RunNodus(*called_, "1 NETWORKID=2 /TSYNCH");
    });
  }

  void ExpectExchanged(const orintest::RunResult& call, const orintest::RunResult& answer) {
    const std::string callerLog = caller_->Read("kelsi1.log");
    const std::string calledLog = called_->Read("kelsi1.log");
    EXPECT_NE(callerLog.find("      TSYNCH handshake acknowledged"), std::string::npos) << callerLog;
    EXPECT_NE(calledLog.find("      TSYNCH handshake acknowledged"), std::string::npos) << calledLog;
    // The file came whole; what went is gone from each outbound; what came was tossed.
    EXPECT_EQ(called_->Read("netmail/REPORT.DOC"), report_) << answer.out;
    EXPECT_FALSE(caller_->Exists("netmail/0000C001.PKT")) << caller_->Read("data/network.log");
    EXPECT_FALSE(caller_->Exists("netmail/0000C001.LST"));
    EXPECT_FALSE(called_->Exists("netmail/0000A001.PKT")) << called_->Read("data/network.log");
    EXPECT_NE(called_->Read("data/LOCAL.NET").find("From the caller"), std::string::npos)
        << answer.out << called_->Read("data/network.log");
    EXPECT_NE(caller_->Read("data/LOCAL.NET").find("From the called"), std::string::npos)
        << call.out << caller_->Read("data/network.log");
    const std::string network = called_->Read("data/network.log");
    EXPECT_NE(network.find("Answering Fido FidoNet Network Transfer TSYNCH"), std::string::npos) << network;
    EXPECT_NE(caller_->Read("data/network.log").find(" Fido FidoNet Network Transfer TSYNCH"), std::string::npos);
  }

  orintest::ModemBridgeProcess bridge_;
  std::unique_ptr<orintest::Board> caller_, called_;
  std::string report_;
};

TEST_F(TsynchBridge, ATsynchCallAnsweredByTsynch) {
  Make("1");
  auto answered = Answer();
  const orintest::RunResult call = RunNodus(*caller_, "1 NETWORKID=2 /DIAL1:105/1");
  const orintest::RunResult answer = answered.get();
  ASSERT_EQ(call.exitCode, 0) << call.out << call.err;
  ASSERT_EQ(answer.exitCode, 0) << answer.out << answer.err;
  const std::string callerLog = caller_->Read("kelsi1.log");
  EXPECT_NE(callerLog.find("      Carriage Return Received"), std::string::npos) << callerLog;
  ExpectExchanged(call, answer);
}

TEST_F(TsynchBridge, AnEmsiCallToASystemWithoutEmsiFallsBack) {
  Make("E");
  auto answered = Answer();
  const orintest::RunResult call = RunNodus(*caller_, "1 NETWORKID=2 /DIAL1:105/1");
  const orintest::RunResult answer = answered.get();
  ASSERT_EQ(call.exitCode, 0) << call.out << call.err;
  ASSERT_EQ(answer.exitCode, 0) << answer.out << answer.err;
  const std::string callerLog = caller_->Read("kelsi1.log");
  EXPECT_NE(callerLog.find("      Sending EMSI inquiry"), std::string::npos) << callerLog;
  EXPECT_EQ(callerLog.find("    Waiting for Carriage Return"), std::string::npos) << callerLog;
  ExpectExchanged(call, answer);
}

}  // namespace
