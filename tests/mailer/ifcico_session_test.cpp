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
dial = ["1:105/1 5551002 H E SECRET"]
[[channel]]
number = 1
port = 1
speed = 38400
init = "ATZ"
[ports]
COM1 = ")" + bridge_.Link("line1").string() + "\"\n");
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    peer_.AddRemote({"1:105/42", "SECRET", "5551001"});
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

}  // namespace
