// The board maker's [bridge]: what it refuses, and ports.cfg when [ports]
// already names a port.
#include <gtest/gtest.h>

#include <string>

#include "support/board.h"

namespace {

// Gives orintest::Board a description, which mkboard turns into a board, and then looks at the
// result from outside. A description that must fail is judged by made() and the error text of the
// run, one that must succeed by the ports.cfg and bridge.toml it left in the board directory.
TEST(BoardMakerBridgeTable, RefusesLinesItCannotPlace) {
  const struct {
    const char* description;
    const char* error;
  } cases[] = {
      {"[bridge]\nspeed = 2400\n", "[bridge] needs [[bridge.line]] entries"},
      {"[bridge]\n[[bridge.line]]\nchannel = 1\n", "[[bridge.line]] needs a name"},
      {"[bridge]\n[[bridge.line]]\nname = \"a\"\nchannel = 5\n", "a: channel must be a [[channel]] with a port"},
      {"[bridge]\n[[bridge.line]]\nname = \"a\"\nlink = \"../a\"\n", "leaves the board directory"},
  };
  for (const auto& c : cases) {
    orintest::Board board(c.description);
    EXPECT_FALSE(board.made()) << c.description;
    EXPECT_NE(board.mkboardRun().err.find(c.error), std::string::npos) << board.mkboardRun().err;
  }
}

TEST(BoardMakerBridgeTable, PortsNamedInPortsStayAsTheyAre) {
  orintest::Board board(R"([[channel]]
number = 1
[[channel]]
number = 2
[ports]
COM1 = "/dev/ttyUSB0"
[bridge]
log = "bridge.log"
[[bridge.line]]
name = "one"
channel = 1
[[bridge.line]]
name = "two"
channel = 2
link = "/tmp/orin-two"
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // COM1 keeps the device from [ports] although line "one" serves channel 1; COM2 has no entry
  // there, so it gets the link of line "two".
  EXPECT_EQ(board.Read("ports.cfg"), "COM1 /dev/ttyUSB0\r\nCOM2 /tmp/orin-two\r\n");
  const std::string bridge = board.Read("bridge.toml");
  EXPECT_NE(bridge.find("log = '" + (board.dir() / "bridge.log").string() + "'"), std::string::npos) << bridge;
  // Line "one" names no link, so its link falls to lines/one under the board directory.
  EXPECT_NE(bridge.find("link = '" + (board.dir() / "lines/one").string() + "'"), std::string::npos) << bridge;
  EXPECT_EQ(bridge.find("channel"), std::string::npos) << bridge;
}

}  // namespace
