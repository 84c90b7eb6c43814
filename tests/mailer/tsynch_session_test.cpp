// The two sides of a TSYNCH session on a real board, with a scripted remote
// on the line and a transfer program of the test's own that records its
// command lines and plays the other side's files: the order of the
// transfers, the batch list, the packet that came and who sent it, and the
// wrap-up.
#include "mailer/tsynch_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mailer/mailer_board.h"
#include "mailer/session_mail.h"
#include "mailer/transfer_log.h"
#include "suite/files.h"
#include "suite/runner.h"
#include "suite/serial.h"
#include "support/board.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace mailer {
namespace {

using mailtest::InProcess;

constexpr const char* kBoard = R"(
[system]
name = "Test Board"
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
zones = "1-6"
dial = ["1:105/1 5551002 H 1 SECRET"]
[[channel]]
number = 1
port = 1
)";

const std::string kTsyncByte(1, '\xAE');

// The transfer program: what it was asked, the batch list as it stood when
// it was sent, and the remote's packet, which -XR stores.
struct FakeKtx {
  InProcess& run;
  Mailer& m;
  std::string remotePacket;
  std::vector<std::string> commands;
  std::string batchSent;

  void Log(char code, const std::string& path, std::int64_t bytes) {
    TransferLogLine l;
    l.code = code;
    l.bytes = bytes;
    l.speed = 33600;
    l.cps = 3300;
    l.path = path;
    ASSERT_TRUE(suite::AppendLine(run.rt, m.DszLogPath, TransferLogLineText(l)).ok());
  }
  void operator()(const suite::Command& cmd) {
    commands.push_back(suite::CommandText(cmd));
    const std::string operand = cmd.operands.empty() ? "" : cmd.operands[0];
    if (cmd.prefix.ends_with("-XS ")) {
      Log('S', operand, suite::SizeOfFile(run.rt, operand));
    } else if (cmd.prefix.ends_with("-7S ")) {
      const auto text = suite::ReadWholeText(run.rt, operand.substr(1));
      batchSent = text.ok() ? *text : "";
      for (const std::string& path : mailtest::TextLines(batchSent))
        if (!path.empty()) Log('S', path, suite::SizeOfFile(run.rt, path));
    } else if (cmd.prefix.ends_with("-XR ") && !remotePacket.empty()) {
      ASSERT_TRUE(suite::ReplaceFile(run.rt, operand, remotePacket).ok());
      Log('R', operand, static_cast<std::int64_t>(remotePacket.size()));
    }
  }
};

class TsynchSession : public ::testing::Test {
 protected:
  TsynchSession() {
    m_.DszLogPath = "dszlog.txt";
    suite::AttachSerialPort(run_.rt, line_.Port(), 1);
    run_.OpenSessionLog();
  }

  // A packet of ours waiting for 1:105/1.
  void Waiting() {
    board_.Write("netmail/0000C001.PKT", Ours());
    tosstest::RegisterWaitingPacket(board_, "netmail/0000C001.PKT");
  }
  static std::string Ours() {
    return tosstest::PacketBytes(tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"),
                                 {{tosstest::Addr("1:105/42"), tosstest::Addr("1:105/1"), 0, "06 Nov 94  13:05:22",
                                   "Joe", "Sam", "From us", "Hello\r"}});
  }
  static std::string Theirs() {
    return tosstest::PacketBytes(tosstest::Addr("1:105/1"), tosstest::Addr("1:105/42"),
                                 {{tosstest::Addr("1:105/1"), tosstest::Addr("1:105/42"), 0, "06 Nov 94  13:05:22",
                                   "Sam", "Joe", "From them", "Hello\r"}});
  }
  std::string Netmail(const std::string& name) const { return board_.Path("netmail").string() + "/" + name; }
  // The board path of a file of the network directory, as the commands name it.
  std::string Board(const std::string& name) const { return m_.fido.config.NetworkDirFile(name); }

  orintest::Board board_{kBoard};
  InProcess run_{board_, "1 NETWORKID=2 /TSYNCH"};
  Mailer m_{run_.rt, run_.fido};
  orintest::ScriptedChannel line_{run_.clock()};
};

TEST_F(TsynchSession, TheCallerSendsItsMailTakesThePickUpAndWrapsUp) {
  Waiting();
  // A packet that a broken-off session received waits under the work name.
  const std::string earlier(60, 'e');
  board_.Write("netmail/recvfile.001", earlier);
  PrepareSessionMail(run_.rt, m_.fido, "1:105/1", "TSYNCH");
  FakeKtx ktx{run_, m_, Theirs(), {}, {}};
  m_.runTransfer = std::ref(ktx);
  // The remote's receiver asks once more, then it offers its mail.
  line_.Arrive(1000, "\x15");
  line_.Arrive(2000, kTsyncByte);

  CallerTsynchSession(m_, "1:105/1");

  const std::vector<std::string> expected = {
      "ktx 1 /N -XS " + Board("FAKEPKT1.PKT"),
      "ktx 1 /N -7S @" + Board("batch1.lst"),
      "ktx 1 /N -XR " + Board("recvfile.001"),
      "ktx 1 /N -7R " + Board(""),
  };
  EXPECT_EQ(ktx.commands, expected);
  EXPECT_EQ(ktx.batchSent, Board("0000C001.PKT") + "\r\n");
  EXPECT_EQ(line_.Written(), "\x04\x04" "ATH0V1\r");  // EOT to the NAK, EOT at the end, the hang-up
  // The earlier packet and this one wait for the tosser under names of their own.
  EXPECT_EQ(board_.Read("netmail/RC010000.PKT"), earlier);
  EXPECT_EQ(board_.Read("netmail/RC010001.PKT"), Theirs());
  EXPECT_FALSE(board_.Exists("netmail/recvfile.001"));
  // What went is gone; the session is logged.
  EXPECT_FALSE(board_.Exists("netmail/0000C001.PKT"));
  EXPECT_FALSE(board_.Exists("netmail/batch1.lst"));
  const std::string network = board_.Read("data/network.log");
  EXPECT_NE(network.find(" Fido FidoNet Network Transfer TSYNCH"), std::string::npos) << network;
  EXPECT_NE(network.find("Sent "), std::string::npos) << network;
  EXPECT_NE(network.find("Recv "), std::string::npos) << network;
  const std::vector<std::string> log = run_.SessionLogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "    Received Character 21"), log.end());
}

TEST_F(TsynchSession, TheAnsweringSideLearnsTheCallerFromItsPacketAndSendsItsMail) {
  Waiting();
  FakeKtx ktx{run_, m_, Theirs(), {}, {}};
  m_.runTransfer = std::ref(ktx);
  line_.onWrite = [](orintest::ScriptedChannel& c, const std::string& w) {
    if (w == kTsyncByte) c.ArriveIn(500, "C");
    if (w == "\x05") c.ArriveIn(200, "\x17");  // the caller has no file requests
  };

  AnswerTsynchCaller(m_);
  // After its mail: EOT, then ENQ for the caller's requests (before the modem's hang-up).
  EXPECT_NE(line_.Written().find("\x04\x05"), std::string::npos) << testing::PrintToString(line_.Written());

  const std::vector<std::string> expected = {
      "ktx 1 /N -XR " + Board("recvfile.001"),
      "ktx 1 /N -7R " + Board(""),
      "ktx 1 /N -XS " + Board("FAKEPKT1.PKT"),
      "ktx 1 /N -7S @" + Board("batch1.lst"),
  };
  EXPECT_EQ(ktx.commands, expected);
  EXPECT_EQ(ktx.batchSent, Board("0000C001.PKT") + "\r\n");
  EXPECT_EQ(board_.Read("netmail/RC010000.PKT"), Theirs());
  EXPECT_FALSE(board_.Exists("netmail/0000C001.PKT"));
  const std::string network = board_.Read("data/network.log");
  EXPECT_NE(network.find(" Answering Fido FidoNet Network Transfer TSYNCH\r\n"), std::string::npos) << network;
  EXPECT_NE(network.find(" 1:105/1\r\n"), std::string::npos) << network;
  // The empty first packet carries the session password of the caller's dialling entry.
  EXPECT_EQ(board_.Read("netmail/FAKEPKT1.PKT").substr(26, 8), std::string("SECRET\0\0", 8));
  const std::vector<std::string> log = run_.SessionLogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "      TSYNCH handshake acknowledged"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "    Received Character 23"), log.end());
}

TEST_F(TsynchSession, WithoutAPacketTheAnsweringSideHangsUpAndCountsNothing) {
  Waiting();
  const struct {
    const char* name;
    std::string packet;
  } cases[] = {{"nothing came", ""}, {"fewer bytes than a header", std::string(57, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKtx ktx{run_, m_, c.packet, {}, {}};
    m_.runTransfer = std::ref(ktx);
    if (run_.rt.line.portNumber == 0) suite::AttachSerialPort(run_.rt, line_.Port(), 1);
    AnswerTsynchCaller(m_);
    EXPECT_EQ(ktx.commands.size(), 2u);  // the two receptions only
    EXPECT_EQ(run_.rt.line.portNumber, 0) << "hung up";
    EXPECT_FALSE(board_.Exists("netmail/recvfile.001"));
    EXPECT_FALSE(board_.Exists("netmail/RC010000.PKT"));
    EXPECT_TRUE(board_.Exists("netmail/0000C001.PKT"));
    EXPECT_EQ(board_.Read("data/network.log").find("Network Transfer"), std::string::npos);
  }
}

}  // namespace
}  // namespace mailer
