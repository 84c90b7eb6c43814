// The names of our outbound mail: packets, session packets and bundles.

#include "fido/outbound_names.h"

#include <ctime>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fido/address.h"
#include "fido/packet.h"

namespace {

// Only the two addresses are set; the other fields keep their defaults, so the names below depend
// on nothing else that varies.
fido::PacketHeader Header(std::string_view origin, std::string_view destination) {
  fido::PacketHeader h;
  h.SetOrigin(fido::FidoAddress::Parse(origin));
  h.SetDestination(fido::FidoAddress::Parse(destination));
  return h;
}

// Without points the name is origin net minus destination net, then the same for the nodes, in
// four hex digits apiece: 105-105 and 42-3=39 give 0000 and 0027. A point replaces both
// differences with a letter and seven digits, and an origin point (B) wins over a destination
// point (P).
TEST(BundleName, FromTheHeaderAndTheWeekday) {
  struct Case {
    const char* origin;
    const char* destination;
    int weekday;
    const char* name;
  } cases[] = {
      {"1:105/42", "1:105/3", 1, "00000027.Mo1"},
      {"1:100/42", "1:105/42", 3, "FFFB0000.We1"},   // differences as unsigned 16-bit numbers
      {"1:105/3", "1:105/42", 0, "0000FFD9.Su1"},
      {"2:280/5", "1:105/42", 6, "00AFFFDB.Sa1"},    // zones play no part
      {"1:105/42", "1:105/3.5", 2, "P0000005.Tu1"},  // to a point
      {"1:105/42.7", "1:105/3", 4, "B0000007.Th1"},  // from a point
      {"1:105/42.7", "1:105/3.5", 5, "B0000007.Fr1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fido::BundleName(Header(c.origin, c.destination), c.weekday), c.name) << c.origin << " " << c.destination;
  fido::PacketHeader high = Header("1:105/42", "1:105/3");
  high.destPoint = 0xFFFF;
  EXPECT_EQ(fido::BundleName(high, 1), "P000FFFF.Mo1");
}

// Month and year are not in the name, so the same day and time in another month gives the same
// name.
TEST(PacketName, DayHourMinuteSecond) {
  std::tm t{};
  t.tm_mday = 6;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 22;
  EXPECT_EQ(fido::PacketFileName(t), "06130522.PKT");
  t = {};
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(fido::PacketFileName(t), "31235959.PKT");
  EXPECT_EQ(fido::PacketBaseName("06130522.PKT"), "06130522");
}

TEST(PacketName, ByExtensionAndSessionPackets) {
  // The ending alone decides, in either case, so even a bare ".PKT" passes.
  for (const char* name : {"06130522.PKT", "06130522.pkt", "FAKEPKT3.PKT", ".PKT"})
    EXPECT_TRUE(fido::IsPacketName(name)) << name;
  for (const char* name : {"06130522.PK", "06130522.PKT.BAD", "00000027.Mo1", ""})
    EXPECT_FALSE(fido::IsPacketName(name)) << name;
  EXPECT_EQ(fido::SessionPacketName(3), "FAKEPKT3.PKT");
  EXPECT_EQ(fido::SessionPacketName(12), "FAKEPKT12.PKT");
  for (const char* name : {"FAKEPKT3.PKT", "fakepkt1.pkt", "FAKEPKT.PKT"})
    EXPECT_TRUE(fido::IsSessionPacketName(name)) << name;
  // The prefix must be whole and stand at the very start; a number after it is not required.
  for (const char* name : {"FAKEPK1.PKT", "06130522.PKT", "XFAKEPKT1.PKT"})
    EXPECT_FALSE(fido::IsSessionPacketName(name)) << name;
}

// The last three characters decide: a day code in either case, then a digit. No dot is needed, so
// "MO5" passes.
TEST(MailBundleName, DayCodeAndDigit) {
  struct Case {
    const char* name;
    bool bundle;
  } cases[] = {
      {"0000FFFE.MO5", true},  {"0000FFFE.SU0", true}, {"0000FFFE.FR9", true}, {"0000fffe.we2", true},
      {"ANYNAME.TH1", true},   {"XMO5", true},         {"0000FFFE.MOx", false}, {"0000FFFE.XX5", false},
      {"0000FFFE.MO", false},  {"0000FFFE.PKT", false}, {"MO5", true},          {"O5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fido::IsMailBundleName(c.name), c.bundle) << c.name;
}

// Ties the maker of names to their test: each weekday code BundleName writes must be recognised.
TEST(MailBundleName, OursAreBundles) {
  const fido::PacketHeader h = Header("1:105/42", "1:105/3");
  for (int day = 0; day < 7; ++day) EXPECT_TRUE(fido::IsMailBundleName(fido::BundleName(h, day))) << day;
}

}  // namespace
