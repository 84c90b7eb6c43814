// Names from other systems become bare names of one directory entry or are
// refused.

#include "suite/foreign_name.h"

#include <gtest/gtest.h>

namespace {

// Slash, backslash and colon all cut the name, whatever system it came from: a/b\c:d.pkt gives
// d.pkt. The rest is refused when it is empty, consists of dots, starts with a dash or holds a
// control character.
TEST(BareForeignName, TakesTheLastPartOrRefuses) {
  struct Case {
    // A string and not a char pointer, because one case carries a NUL inside and needs its length
    // of 10 kept.
    std::string name;
    const char* bare;  // nullptr: refused
  } cases[] = {
      {"0000FFFE.PKT", "0000FFFE.PKT"},
      {"..\\..\\victim.pkt", "victim.pkt"},
      {"../../victim.pkt", "victim.pkt"},
      {"/etc/shadow", "shadow"},
      {"C:\\ORIN\\DATA\\LOCAL.NET", "LOCAL.NET"},
      {"C:NEWS.ZIP", "NEWS.ZIP"},
      {"a/b\\c:d.pkt", "d.pkt"},
      {"name with blanks.txt", "name with blanks.txt"},
      {".hidden", ".hidden"},
      {"x..y", "x..y"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"...", nullptr},
      {"..\\..\\", nullptr},
      {"dir/", nullptr},
      {"C:", nullptr},
      {"sub\\..", nullptr},
      {"-rf.pkt", nullptr},
      {"..\\-x", nullptr},
      {std::string("a\x01" "b.pkt"), nullptr},
      {std::string("line\nbreak"), nullptr},
      {std::string("nul\0inside", 10), nullptr},
      {std::string("del\x7f"), nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = suite::BareForeignName(c.name);
    if (c.bare == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.name << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<refused>"), c.bare) << c.name;
    }
  }
}

}  // namespace
