// Two ifcico systems through the modem bridge: A dials B's number, the
// bridge rings B's line, B's side answers with ATA and runs ifcico in slave
// mode on the line. What went each way arrives whole, and the logs tell a
// good session from a refused one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/ifcico_peer.h"
#include "support/modem_bridge.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

class IfcicoPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orintest::IfcicoInstalled()) GTEST_SKIP() << "ifcico is not installed (Debian package ifcico)";
    ASSERT_EQ(bridge_.Start("ring_interval = 0.5\n"
                            "[[line]]\nname = \"lineA\"\nlink = \"" + bridge_.Link("lineA").string() + "\"\n"
                            "[[line]]\nname = \"lineB\"\nlink = \"" + bridge_.Link("lineB").string() + "\"\n"
                            "[phonebook]\n\"2-250-1007\" = \"lineA\"\n\"2-250-1008\" = \"lineB\"\n"),
              "");
  }

  // A knows B by the password, B knows A by its own.
  void Setup(const std::string& passwordAtA, const std::string& passwordAtB) {
    a_.SetPhone("2-250-1007");
    a_.AddRemote({"2:250/8", passwordAtA, "2-250-1008", "System_B"});
    ASSERT_EQ(a_.Setup(), "");
    b_.SetPhone("2-250-1008");
    b_.AddRemote({"2:250/7", passwordAtB, "2-250-1007", "System_A"});
    ASSERT_EQ(b_.Setup(), "");
  }

  // B answers on its line, A calls B; both runs' results.
  std::pair<orintest::IfcicoResult, orintest::IfcicoResult> Session() {
    auto answer = b_.StartAnswer(bridge_.Link("lineB"));
    EXPECT_TRUE(bridge_.WaitForLog("lineB: opened")) << bridge_.Log();
    auto call = a_.Call("2:250/8", bridge_.Link("lineA"));
    auto answered = answer.Wait();
    return {call, answered};
  }

  std::string Logs() const {
    return "\n--- A:\n" + a_.Log() + "\n--- B:\n" + b_.Log() + "\n--- bridge:\n" + bridge_.Log();
  }

  orintest::ModemBridgeProcess bridge_;
  orintest::IfcicoPeer a_{"2:250/7"};
  orintest::IfcicoPeer b_{"2:250/8"};
};

TEST_F(IfcicoPeers, CallThroughTheBridgeCarriesFilesBothWays) {
  Setup("SECRET", "SECRET");
  const std::string file = Bytes(70000, 7), packet = Bytes(900, 8), back = Bytes(3000, 9);
  orintest::WriteFile(a_.dir() / "REPORT.TXT", file);
  a_.Attach("2:250/8", a_.dir() / "REPORT.TXT");
  a_.QueuePacket("2:250/8", packet, orintest::IfcicoFlavour::kCrash);
  orintest::WriteFile(b_.dir() / "HELD.ZIP", back);
  b_.Attach("2:250/7", b_.dir() / "HELD.ZIP", orintest::IfcicoFlavour::kHold);

  const auto [call, answered] = Session();
  EXPECT_EQ(call.exitCode, 0) << call.output << Logs();
  EXPECT_EQ(answered.exitCode, 0) << answered.output << Logs();
  EXPECT_NE(answered.output.find("CONNECT 33600"), std::string::npos) << answered.output;

  const auto atB = b_.InboundFiles();
  ASSERT_EQ(atB.count("REPORT.TXT"), 1u) << Logs();
  EXPECT_TRUE(atB.at("REPORT.TXT") == file);
  // The packet goes under a name of its own, as a .pkt.
  bool packetArrived = false;
  for (const auto& [name, bytes] : atB)
    if (name.size() == 12 && name.substr(8) == ".pkt" && bytes == packet) packetArrived = true;
  EXPECT_TRUE(packetArrived) << Logs();
  const auto atA = a_.InboundFiles();
  ASSERT_EQ(atA.count("HELD.ZIP"), 1u) << Logs();
  EXPECT_TRUE(atA.at("HELD.ZIP") == back);

  // What went is gone from the outbounds.
  EXPECT_FALSE(fs::exists(a_.OutboundFile("2:250/8", "flo")));
  EXPECT_FALSE(fs::exists(a_.OutboundFile("2:250/8", "cut")));
  EXPECT_FALSE(fs::exists(b_.OutboundFile("2:250/7", "hlo")));

  for (const char* line : {"start outbound EMSI session", "remote  address: 2:250/8", "start ZedZap send",
                           "call to 2:250/8@fidonet successful (rc=0)"})
    EXPECT_TRUE(a_.Logged(line)) << line << Logs();
  for (const char* line : {"start inbound EMSI session", "remote  address: 2:250/7",
                           "remote gave correct password, protected EMSI session", "start ZedZap receive",
                           "received 70000 bytes"})
    EXPECT_TRUE(b_.Logged(line)) << line << Logs();
}

TEST_F(IfcicoPeers, WrongPasswordIsRefusedAndTheFilesStay) {
  Setup("SECRET", "OTHER");
  orintest::WriteFile(a_.dir() / "REPORT.TXT", "report");
  a_.Attach("2:250/8", a_.dir() / "REPORT.TXT");

  const auto [call, answered] = Session();
  EXPECT_FALSE(call.timedOut) << Logs();
  EXPECT_FALSE(answered.timedOut) << Logs();
  EXPECT_TRUE(b_.Logged("remote gave password \"SECRET\", expected \"OTHER\"")) << Logs();
  EXPECT_TRUE(b_.Logged("refusing remote: bad password presented")) << Logs();
  EXPECT_TRUE(a_.Logged("remote password: BAD_PASSWORD")) << Logs();
  EXPECT_TRUE(b_.InboundFiles().empty()) << Logs();
  EXPECT_EQ(orintest::ReadFile(a_.OutboundFile("2:250/8", "flo")), (a_.dir() / "REPORT.TXT").string() + "\n");
}

}  // namespace

// What a caller of ours sees first: the answering ifcico asks for EMSI
// unprompted, and lets go of the line when the caller hangs up.
TEST_F(IfcicoPeers, AnswerAsksForEmsiUnprompted) {
  Setup("SECRET", "SECRET");
  auto answer = b_.StartAnswer(bridge_.Link("lineB"));
  ASSERT_TRUE(bridge_.WaitForLog("lineB: opened")) << bridge_.Log();
  {
    auto line = orintest::OpenBridgeLine(bridge_.Link("lineA"));
    ASSERT_TRUE(line);
    orintest::Send(*line, "ATDT 2-250-1008\r");
    EXPECT_NE(orintest::ReadUntil(*line, "CONNECT 33600\r\n", 10000).find("CONNECT 33600\r\n"), std::string::npos)
        << bridge_.Log();
    EXPECT_NE(orintest::ReadUntil(*line, "**EMSI_REQA77E", 10000).find("**EMSI_REQA77E"), std::string::npos)
        << bridge_.Log() << b_.Log();
  }
  const auto answered = answer.Wait();
  EXPECT_FALSE(answered.timedOut) << Logs();
  EXPECT_FALSE(b_.Logged("start inbound EMSI session")) << Logs();
}
