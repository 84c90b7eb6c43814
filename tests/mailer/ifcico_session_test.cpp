// nodus and ifcico, another FidoNet mailer, through the modem bridge: our
// call answered by ifcico, and ifcico's call answered by our /HOST. Each
// side's packet must arrive byte for byte and be tossed (here) or stored
// (there), and ifcico's log must show a good, password-protected session.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "nodus_run.h"
#include "support/board.h"
#include "support/ifcico_peer.h"
#include "support/modem_bridge.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace {

using mailertest::RunNodus;

class IfcicoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orintest::IfcicoInstalled()) GTEST_SKIP() << "ifcico is not installed (Debian package ifcico)";
    ASSERT_EQ(bridge_.Start("ring_interval = 1\n[[line]]\nname = \"line1\"\nlink = \"" + bridge_.Link("line1").string() +
                            "\"\n[[line]]\nname = \"line2\"\nlink = \"" + bridge_.Link("line2").string() +
                            "\"\n[phonebook]\n\"5551001\" = \"line1\"\n\"5551002\" = \"line2\"\n"),
              "");
    board_ = std::make_unique<orintest::Board>(R"([system]
dial_value = 1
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
dial = ["1:105/1 5551002 H )" + SessionType() + R"( SECRET"]
[[channel]]
number = 1
port = 1
speed = 38400
init = "ATZ"
[ports]
COM1 = ")" + bridge_.Link("line1").string() + "\"\n");
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    peer_.AddRemote({"1:105/42", "SECRET", "5551001"});
    if (!PeerOptions().empty()) peer_.SetOptions(PeerOptions());
    ASSERT_EQ(peer_.Setup(), "");

    ours_ = tosstest::PacketBytes(tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"),
                                  {{tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"), 0, "06 Nov 94  13:05:22",
                                    "Joe", "Sam", "From nodus", "Hello ifcico\r"}});
    board_->Write("netmail/0000C001.PKT", ours_);
    tosstest::RegisterWaitingPacket(*board_, "netmail/0000C001.PKT");
    peer_.QueuePacket("1:105/42",
                      tosstest::PacketBytes(tosstest::Addr("1:105/1"), tosstest::Addr("1:105/42"),
                                            {{tosstest::Addr("1:105/1"), tosstest::Addr("1:105/42"), 0,
                                              "06 Nov 94  13:05:22", "Sam", "Joe", "From ifcico", "Hello nodus\r"}}),
                      orintest::IfcicoFlavour::kCrash);
  }

  // The session type of ifcico's dialling entry here, and ifcico's options
  // (empty: the harness's).
  virtual std::string SessionType() const { return "E"; }
  virtual std::string PeerOptions() const { return ""; }

  void ExpectExchanged() {
    bool arrived = false;
    for (const auto& [name, bytes] : peer_.InboundFiles()) arrived = arrived || bytes == ours_;
    EXPECT_TRUE(arrived) << peer_.Log();
    // The session password was right for both (ifcico says so only as the answering side).
    EXPECT_FALSE(peer_.Logged("BAD_PASSWORD") || peer_.Logged("bad password")) << peer_.Log();
    EXPECT_FALSE(board_->Exists("netmail/0000C001.PKT")) << board_->Read("data/network.log");
    EXPECT_NE(board_->Read("data/LOCAL.NET").find("From ifcico"), std::string::npos)
        << board_->Read("kelsi1.log") << board_->Read("data/network.log") << peer_.Log();
  }

  orintest::ModemBridgeProcess bridge_;
  std::unique_ptr<orintest::Board> board_;
  orintest::IfcicoPeer peer_{"1:105/1"};
  std::string ours_;
};

TEST_F(IfcicoSession, OurCallAnsweredByIfcico) {
  auto answering = peer_.StartAnswer(bridge_.Link("line2"));
  ASSERT_TRUE(bridge_.WaitForLog("line2: opened")) << bridge_.Log();
  const orintest::RunResult call = RunNodus(*board_, "1 NETWORKID=2 /DIAL1:105/1");
  const orintest::IfcicoResult answer = answering.Wait();
  ASSERT_EQ(call.exitCode, 0) << call.out << call.err;
  EXPECT_TRUE(peer_.Logged("start inbound EMSI session")) << peer_.Log() << answer.output;
  EXPECT_TRUE(peer_.Logged("remote gave correct password")) << peer_.Log();
  ExpectExchanged();
}

TEST_F(IfcicoSession, IfcicoCallAnsweredByHost) {
  auto answered = std::async(std::launch::async, [this] {
    auto line = orintest::OpenBridgeLine(bridge_.Link("line1"));
    orintest::ReadUntil(*line, "RING", 30000);
    orintest::Send(*line, "ATA\r");
    orintest::ReadUntil(*line, "CONNECT 33600\r\n", 10000);
    return RunNodus(*board_, "1 NETWORKID=2 /HOST");
  });
  ASSERT_TRUE(bridge_.WaitForLog("line1: opened")) << bridge_.Log();
  const orintest::IfcicoResult call = peer_.Call("1:105/42", bridge_.Link("line2"));
  const orintest::RunResult host = answered.get();
  ASSERT_EQ(host.exitCode, 0) << host.out << host.err;
  EXPECT_TRUE(peer_.Logged("start outbound EMSI session")) << peer_.Log() << call.output;
  ExpectExchanged();
}

// FTS-0001 both ways: our TSYNCH call answered by ifcico, and ifcico's call
// without EMSI and WaZOO answered by /TSYNCH once its TSYNC came. What these
// runs hold us to, as ifcico 2.14tx8 does it:
// - calling, it takes the answering side's receiver as started only when a
//   second "C" follows the first within 4 seconds;
// - it ends a batch it sends with EOT and goes on at once (ENQ for file
//   requests, or the TSYNC of its pick-up) without reading an ACK;
// - calling, after the pick-up it waits for the answering side's ENQ and
//   answers it with ETB, and a hang-up before that is a failed session.
// Its session result is a debug line; its log's summary ("1 of 1 calls,
// maxrc=0") carries the same code.
class IfcicoFts1Session : public IfcicoSession {
 protected:
  std::string SessionType() const override { return "1"; }
  std::string PeerOptions() const override { return "NoHold NoHydra NoJanus NoTcp NoEMSI NoWaZOO"; }
};

TEST_F(IfcicoFts1Session, OurTsynchCallAnsweredByIfcico) {
  auto answering = peer_.StartAnswer(bridge_.Link("line2"));
  ASSERT_TRUE(bridge_.WaitForLog("line2: opened")) << bridge_.Log();
  const orintest::RunResult call = RunNodus(*board_, "1 NETWORKID=2 /DIAL1:105/1");
  const orintest::IfcicoResult answer = answering.Wait();
  ASSERT_EQ(call.exitCode, 0) << call.out << call.err;
  EXPECT_NE(board_->Read("kelsi1.log").find("TSYNCH handshake acknowledged"), std::string::npos)
      << board_->Read("kelsi1.log");
  EXPECT_TRUE(peer_.Logged("start inbound ftsc session")) << peer_.Log() << answer.output;
  EXPECT_FALSE(peer_.Logged("ftsc session failed")) << peer_.Log() << call.out;
  EXPECT_TRUE(peer_.Logged("1 of 1 calls, maxrc=0")) << peer_.Log() << call.out;
  ExpectExchanged();
}

TEST_F(IfcicoFts1Session, IfcicoCallAnsweredByTsynch) {
  auto answered = std::async(std::launch::async, [this] {
    auto line = orintest::OpenBridgeLine(bridge_.Link("line1"));
    orintest::ReadUntil(*line, "RING", 30000);
    orintest::Send(*line, "ATA\r");
    orintest::ReadUntil(*line, "CONNECT 33600\r\n", 10000);
    const std::string seen = orintest::ReadUntil(*line, "\xAE", 60000);
    if (seen.find('\xAE') == std::string::npos) return orintest::RunResult{};
    return RunNodus(*board_, "1 NETWORKID=2 /TSYNCH");
  });
  ASSERT_TRUE(bridge_.WaitForLog("line1: opened")) << bridge_.Log();
  const orintest::IfcicoResult call = peer_.Call("1:105/42", bridge_.Link("line2"));
  const orintest::RunResult host = answered.get();
  ASSERT_EQ(host.exitCode, 0) << host.out << host.err << peer_.Log() << call.output;
  EXPECT_TRUE(peer_.Logged("start outbound ftsc session")) << peer_.Log() << call.output;
  EXPECT_FALSE(peer_.Logged("ftsc session failed")) << peer_.Log() << host.out;
  EXPECT_TRUE(peer_.Logged("1 of 1 calls, maxrc=0")) << peer_.Log() << host.out;
  EXPECT_NE(board_->Read("data/network.log").find("Answering Fido FidoNet Network Transfer TSYNCH"), std::string::npos)
      << board_->Read("data/network.log");
  ExpectExchanged();
}

}  // namespace
