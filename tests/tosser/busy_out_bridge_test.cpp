// The toss run's busy-out on a line whose modem is the modem bridge: the
// line goes off hook while the tosser works and back on hook at the end.
#include <gtest/gtest.h>

#include <string>

#include "support/board.h"
#include "support/modem_bridge.h"

namespace {

TEST(BusyOut, OffHookOnTheBridgeWhileTheTossRunWorks) {
  orintest::ModemBridgeProcess bridge;
  ASSERT_EQ(bridge.Start("[[line]]\nname = \"line3\"\nlink = \"" + bridge.Link("line3").string() + "\"\n"), "");
  orintest::Board board(R"([system]
off_hook = 1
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
[[channel]]
number = 3
port = 3
speed = 38400
[ports]
COM3 = ")" + bridge.Link("line3").string() + "\"\n");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const orintest::RunResult r = board.Notos("3 NETWORKID=2 /T");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(bridge.WaitForLog("line3: command ATH0V1")) << bridge.Log();
  const std::string log = bridge.Log();
  const std::size_t offHook = log.find("line3: command ATM0H1");
  ASSERT_NE(offHook, std::string::npos) << log;
  EXPECT_LT(offHook, log.find("line3: command ATH0V1")) << log;
}

}  // namespace
