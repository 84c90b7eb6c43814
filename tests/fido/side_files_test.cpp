// The side files of an outbound: told by their extension, named after their
// packet or their system.

#include "fido/side_files.h"

#include <gtest/gtest.h>

namespace {

// Only the last extension counts, in either case: X.LST.BAD ends in BAD and is no side file, and
// A.FLOW is not taken for FLO. LST without a dot has no extension at all.
TEST(SideFileName, ByExtension) {
  struct Case {
    const char* name;
    bool side;
  } cases[] = {
      {"06130522.LST", true}, {"06130522.lst", true}, {"06130522.IMM", true}, {"0069002A.REQ", true},
      {"00690003.FLO", true}, {"00690003.hlo", true}, {"00690003.CLO", true}, {"00690003.OUT", true},
      {"00690003.CUT", true}, {"00690003.BSY", true}, {"06130522.PKT", false}, {"00000027.MO1", false},
      {"NEWS.ZIP", false},    {"LST", false},         {"README", false},       {"A.FLOW", false},
      {"X.LST.BAD", false},   {"12.MSG", true},       {"1.msg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fido::IsSideFileName(c.name), c.side) << c.name;
}

// The request name is the net and then the node, each as four upper-case hex digits: 105 gives
// 0069 and 42 gives 002A. The closing loop ties the makers to IsSideFileName, which has to know
// each extension they produce.
TEST(SideFileName, AfterThePacketOrTheSystem) {
  EXPECT_EQ(fido::AttachListName("06130522.PKT"), "06130522.LST");
  EXPECT_EQ(fido::ImmediateMarkerName("06130522.PKT"), "06130522.IMM");
  EXPECT_EQ(fido::ImmediateMarkerName("06130522"), "06130522.IMM");
  EXPECT_EQ(fido::RequestFileName(105, 42), "0069002A.REQ");
  EXPECT_EQ(fido::RequestFileName(-1, 32767), "FFFF7FFF.REQ");  // 16 bits, as the words hold them
  for (const char* name : {"06130522.LST", "06130522.IMM", "0069002A.REQ"}) EXPECT_TRUE(fido::IsSideFileName(name));
}

}  // namespace
