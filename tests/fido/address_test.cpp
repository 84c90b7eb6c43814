// FidoNet addresses.

#include "fido/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using fido::AddressPart;
using fido::FidoAddress;
using fido::FormatAddress;
using fido::NetNodeList;
using fido::SameAddress;

TEST(FormatAddress, Texts) {
  struct Case {
    std::int16_t zone, net, node, point;
    const char* expected;
  } cases[] = {
      {1, 105, 42, 0, "1:105/42"},
      {1, 105, 42, 7, "1:105/42.7"},
      {-1, -1, -1, -1, "-1:-1/-1.-1"},
      {1, 2, 3, 0, "1:2/3"},
      {9999, 9999, 9999, 0, "9999:9999/9999"},
      {0, 0, 0, 0, "0:0/0"},
      {32767, -32768, 0, -5, "32767:-32768/0.-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAddress(c.zone, c.net, c.node, c.point), c.expected);
}

struct PartCase {
  std::string text;
  const char* part;
  std::int16_t expected;
};

TEST(AddressPart, Parts) {
  const PartCase cases[] = {
      {"1:105/42", "ZONE", 1},
      {"1:105/42", "NET", 105},
      {"1:105/42", "NODE", 42},
      {"1:105/42", "POINT", 0},
      {"1:105/42.7", "ZONE", 1},
      {"1:105/42.7", "NET", 105},
      {"1:105/42.7", "NODE", 42},
      {"1:105/42.7", "POINT", 7},
      {"1:105/42.", "POINT", 0},
      {"1:105/42.", "NODE", 42},
      {"1:105/42.7@fidonet", "POINT", 7},
      {"1:105/42.7@fidonet", "NODE", 42},
      {"1:105/42@fidonet", "NODE", 42},  // no "." at all: one is appended after the domain
      {"1:105/42@fidonet", "POINT", 0},
      {"1:105/42     ", "POINT", 0},  // right-trimmed first
      {"1:105/42.7   ", "POINT", 7},
      // No ":": the first number is the zone and the net.
      {"105/42", "ZONE", 105},
      {"105/42", "NET", 105},
      {"105/42", "NODE", 42},
      // No "/": the net piece runs to the end, the node piece starts at the beginning.
      {"1:105", "NET", 105},
      {"1:105", "NODE", 1},
      {"1:105", "ZONE", 1},
      // Part word in any case; other words give 0.
      {"1:105/42.7", "zone", 1},
      {"1:105/42.7", "Net", 105},
      {"1:105/42.7", "node", 42},
      {"1:105/42.7", "pOiNt", 7},
      {"1:105/42.7", "DOMAIN", 0},
      {"1:105/42.7", "", 0},
      {"1:105/42.7", "ZONE ", 0},
      // Outside 16 bits gives 0.
      {"1:70000/1", "NET", 0},
      {"1:32767/1", "NET", 32767},
      {"1:32768/1", "NET", 0},
      {"1:-32768/1", "NET", -32768},
      {"1:-32769/1", "NET", 0},
      {"1:99999999999999999999999999/1", "NET", 0},
      // Wildcards read as 0.
      {"*:*/*", "ZONE", 0},
      {"*:*/*", "NET", 0},
      {"*:*/*", "NODE", 0},
      {"*:*/*", "POINT", 0},
      {"*:*/*.*", "POINT", 0},
      {"-1:-1/-1.-1", "ZONE", -1},
      {"-1:-1/-1.-1", "NET", -1},
      {"-1:-1/-1.-1", "NODE", -1},
      {"-1:-1/-1.-1", "POINT", -1},
      // Number reading: leading blanks, sign, digits up to the first other character.
      {"  2: 250/ +7.  3", "ZONE", 2},
      {"  2: 250/ +7.  3", "NET", 250},
      {"  2: 250/ +7.  3", "NODE", 7},
      {"  2: 250/ +7.  3", "POINT", 3},
      {"1x:2y/3z.4w", "ZONE", 1},
      {"1x:2y/3z.4w", "NET", 2},
      {"1x:2y/3z.4w", "NODE", 3},
      {"1x:2y/3z.4w", "POINT", 4},
      {"a1:105/42", "ZONE", 0},
      // A decimal number is rounded: possible for the zone without ":" and the point after two dots.
      {"105.7", "ZONE", 106},
      {"1:105/42.7.6", "POINT", 8},
      {"1:105/42.7.5", "POINT", 8},  // a half goes to the even neighbour
      {"1:105/42.6.5", "POINT", 6},
      {"1:105/42.6.51", "POINT", 7},
      // Empty and blank texts.
      {"", "ZONE", 0},
      {"", "POINT", 0},
      {"     ", "NODE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressPart(c.text, c.part), c.expected) << c.text << " " << c.part;
}

TEST(FidoAddress, ParseTextRoundTrip) {
  const FidoAddress a = FidoAddress::Parse("2:250/17.3");
  EXPECT_EQ(a, (FidoAddress{2, 250, 17, 3}));
  EXPECT_EQ(a.Text(), "2:250/17.3");
  EXPECT_EQ(FidoAddress::Parse("1:105/42").Text(), "1:105/42");
  EXPECT_EQ(FidoAddress::Parse("1:105/42.0").Text(), "1:105/42");
  EXPECT_EQ(FidoAddress::Parse("1:105/42.7@fidonet   "), (FidoAddress{1, 105, 42, 7}));
  EXPECT_EQ(FidoAddress::Parse("*:*/*.*"), (FidoAddress{0, 0, 0, 0}));
  EXPECT_EQ((FidoAddress{-1, -1, -1, -1}).Text(), "-1:-1/-1.-1");
}

TEST(FidoAddress, Matches) {
  const FidoAddress any{-1, -1, -1, -1};
  const FidoAddress zone1{1, -1, -1, -1};
  const FidoAddress net250{1, 250, -1, -1};
  const FidoAddress exact{1, 250, 3, 0};
  const FidoAddress a{1, 250, 3, 0};
  const FidoAddress p{1, 250, 3, 2};
  const FidoAddress b{2, 250, 3, 0};
  EXPECT_TRUE(any.Matches(a));
  EXPECT_TRUE(any.Matches(b));
  EXPECT_TRUE(zone1.Matches(a));
  EXPECT_FALSE(zone1.Matches(b));
  EXPECT_TRUE(net250.Matches(p));
  EXPECT_FALSE(net250.Matches(FidoAddress{1, 251, 3, 0}));
  EXPECT_TRUE(exact.Matches(a));
  EXPECT_FALSE(exact.Matches(p));  // point 0 in the pattern matches only point 0
  EXPECT_FALSE(a.Matches(any));    // the address is not a pattern
}

TEST(SameAddress, RightTrimmedTexts) {
  EXPECT_TRUE(SameAddress("1:105/42", "1:105/42"));
  EXPECT_TRUE(SameAddress("1:105/42      ", "1:105/42"));
  EXPECT_TRUE(SameAddress(std::string("1:105/42") + std::string(72, ' '), "1:105/42  "));
  EXPECT_FALSE(SameAddress("1:105/42.0", "1:105/42"));
  EXPECT_FALSE(SameAddress(" 1:105/42", "1:105/42"));  // only the right side is trimmed
  EXPECT_FALSE(SameAddress("1:105/42", "1:105/4"));
  EXPECT_TRUE(SameAddress("", "   "));
  EXPECT_TRUE(SameAddress(FormatAddress(1, 105, 42, 0), "1:105/42"));
}

TEST(NetNodeList, Examples) {
  const std::pair<std::string, std::string> cases[] = {
      {"1:250/10 1:250/2 1:100/5 2:250/7", "100/5 250/2 7 10"},
      {"250/1 250/1", "250/1 1"},
      {"1:250/1.3 1:260/4", "260/4"},
      {"", ""},
      {" ", ""},
      {"1:250/1.3", ""},
      {"1:105/42", "105/42"},
      // Numeric order, not text order.
      {"1:10/5 1:2/5 1:100/5", "2/5 10/5 100/5"},
      {"1:2/10 1:2/9 1:2/100 1:2/1", "2/1 9 10 100"},
      // A new node smaller than the group's first node goes first.
      {"1:250/7 1:250/2", "250/2 7"},
      // Equal nets placed before an existing group of the same net never happen: the group is joined.
      {"1:250/7 2:250/7 3:250/7", "250/7 7 7"},
      // Groups in between.
      {"1:300/1 1:100/1 1:200/3 1:200/1 1:300/2 1:100/2", "100/1 2 200/1 3 300/1 2"},
      // The net text is matched whole: 50 is not 250.
      {"1:250/1 1:50/2", "50/2 250/1"},
      // Extra blanks between words are ignored.
      {"  1:250/10   1:250/2  ", "250/2 10"},
      // SEEN-BY style input without zones.
      {"100/5 250/2 7", "7 100/5 250/2"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NetNodeList(in), out) << in;
}

TEST(NetNodeList, SortedAgainstModel) {
  // Random addresses: the result must be the nets ascending, each with its nodes ascending.
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    std::string in;
    std::vector<std::pair<int, int>> all;
    const int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      const int net = static_cast<int>(rng() % 12) * 7 + 1;
      const int node = static_cast<int>(rng() % 40);
      const bool point = rng() % 5 == 0;
      in += std::to_string(1 + rng() % 3) + ":" + std::to_string(net) + "/" + std::to_string(node);
      if (point) in += ".1";
      else all.emplace_back(net, node);
      in += ' ';
    }
    std::stable_sort(all.begin(), all.end());
    std::string expected;
    int lastNet = -1;
    for (const auto& [net, node] : all) {
      if (!expected.empty()) expected += ' ';
      if (net != lastNet) expected += std::to_string(net) + "/";
      expected += std::to_string(node);
      lastNet = net;
    }
    EXPECT_EQ(NetNodeList(in), expected) << in;
  }
}

TEST(NetNodeList, ManyAddresses) {
  std::string in;
  for (int i = 600; i > 0; --i) in += "1:" + std::to_string(i % 37) + "/" + std::to_string(i) + " ";
  const std::string out = NetNodeList(in);
  EXPECT_EQ(out.substr(0, 5), "0/37 ");
}

TEST(Garbage, NeverCrashes) {
  const std::string texts[] = {
      "", " ", ".", ":", "/", "./:", ":/.", "::::", "////", "....", "@", "1:", "1:/", "1:2/", "1:2/3.",
      "-", "+", "-:-/-.-", "abc", "1:2/3.4.5.6", "1/2:3.4", std::string(300, '9'), std::string(300, ':'),
      std::string("1:2/3\0.4", 8), "\xff\xfe:\x80/\x01", "9999:9999/9999", "1:105/42.7@fidonet.org",
  };
  for (const auto& t : texts) {
    for (const char* part : {"ZONE", "NET", "NODE", "POINT", "x"}) (void)AddressPart(t, part);
    (void)FidoAddress::Parse(t).Text();
    (void)SameAddress(t, t);
    (void)NetNodeList(t);
    (void)NetNodeList(t + " " + t + " 1:2/3 " + t);
  }
  EXPECT_EQ(NetNodeList("abc"), "abc");
  EXPECT_EQ(NetNodeList("/ / /"), "/");  // X is empty each time: the group stays "/"
  // Words without "/" are placed as groups before the first group whose net is not smaller.
  EXPECT_EQ(NetNodeList("1:5/1 x"), "x 5/1");
}

}  // namespace
