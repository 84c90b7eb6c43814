// The EMSI texts: control sequences, our EMSI_DAT, and the reading of the
// remote's data.
#include "mailer/emsi_packet.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "suite/crc16.h"

namespace mailer {
namespace {

// Checks the EMSI texts both ways. Control sequences and our data packet are compared with literal
// strings, or with a length and CRC worked out here; lines a remote might send are cut to their
// data, from which address list, first address and password are read. Hex4 gives the expected
// digits, keeping the low 16 bits.
std::string Hex4(std::size_t v) { return fmt::format("{:04X}", v & 0xFFFF); }

TEST(EmsiPacket, ControlSequencesCarryTheirCrc) {
  // 0x31C3 is the standard CRC-16/XMODEM check value for this input, so a failure here points at
  // the CRC, not the sequence text.
  EXPECT_EQ(suite::Crc16(std::string_view("123456789")), 0x31C3);
  EXPECT_EQ(EmsiSequence(kEmsiReq), "**EMSI_REQA77E");
  EXPECT_EQ(EmsiSequence(kEmsiInq), "**EMSI_INQC816");
  EXPECT_EQ(EmsiSequence(kEmsiAck), "**EMSI_ACKA490");
  EXPECT_EQ(EmsiSequence(kEmsiNak), "**EMSI_NAKEEC3");
}

TEST(EmsiPacket, OurDataByRole) {
  EmsiDataFields f;
  f.addressList = "2:250/1@FidoNet 9:10/2@AnyNet";
  f.password = "SECRET";
  f.mailerName = "NODUS";
  f.mailerVersion = "7.00.05";
  f.identity = {"Orin BBS", "Springfield", "Jo Sysop", "1-555-1234", "33600", "CM,XA"};
  EXPECT_EQ(EmsiDataPart(f),
            "{EMSI}{2:250/1@FidoNet 9:10/2@AnyNet}{SECRET}{8N1,PUA}{ZMO,ARC,XMA,FNC}{}{NODUS}{7.00.05}{}"
            "{IDENT}{[Orin BBS][Springfield][Jo Sysop][1-555-1234][33600][CM,XA]}");
  // The answerer drops PUA, and an empty password keeps its braces so that later fields hold their
  // positions.
  f.role = EmsiRole::kAnswerer;
  f.password.clear();
  const std::string part = EmsiDataPart(f);
  EXPECT_NE(part.find("{}{8N1}{ZMO,ARC,XMA,FNC}"), std::string::npos) << part;

  const std::string packet = EmsiDataPacket(part);
  // The CRC covers neither the two stars nor its own four digits, hence 6 off the size.
  const std::string body = packet.substr(2, packet.size() - 6);
  EXPECT_EQ(packet.substr(0, 14), "**EMSI_DAT" + Hex4(part.size()));
  EXPECT_EQ(packet.substr(packet.size() - 4), Hex4(suite::Crc16(body)));
}

TEST(EmsiPacket, LengthDigitsAreTheLow16BitsInUpperCaseHex) {
  // 300 is 0x012C; 65546 wraps to 10, so 000A.
  EXPECT_EQ(EmsiDataPacket(std::string(300, 'x')).substr(10, 4), "012C");
  EXPECT_EQ(EmsiDataPacket(std::string(65536 + 10, 'x')).substr(10, 4), "000A");
}

TEST(EmsiPacket, TheRemotesData) {
  struct Case {
    std::string line;
    bool kept;
    std::string list, first, password;
  };
  // Lines are kept although 0040 (64) stands before data of other lengths, even five characters. A
  // point of exactly 0 is dropped and "@" becomes a space: 1:2/3.0@fidonet reads as "1:2/3
  // fidonet".
  const Case cases[] = {
      {"**EMSI_DAT0040{EMSI}{1:2/3.0@fidonet 1:2/4@fidonet}{Pw}{8N1}{ZMO}{}{x}{1}{}{IDENT}{[a]}1234", true,
       "1:2/3 fidonet 1:2/4 fidonet", "1:2/3", "Pw"},
      // Any case, garbage before, no password, a point that starts with 0.
      {"xx**emsi_dat0040{EMSI}{1:2/3.05}{}{8N1}", true, "1:2/3.05", "1:2/3.05", ""},
      {"**EMSI_DAT0040{EMSI}{2:250/7.1@fidonet}{pw", true, "2:250/7.1 fidonet", "2:250/7.1", "pw"},
      // The data must start with "{" after the four length digits.
      {"**EMSI_DAT004{EMSI}{1:2/3}{}", false, "", "", ""},
      {"**EMSI_DAT0040", false, "", "", ""},
      {"**EMSI_ACKA490", false, "", "", ""},
      // Fields cut off: nothing read beyond the end.
      {"**EMSI_DAT0040{EMSI", true, "", "", ""},
      {"**EMSI_DAT0040{EMSI}{1:2/3", true, "1:2/3", "1:2/3", ""},
  };
  for (const Case& c : cases) {
    const auto data = KeptEmsiData(c.line);
    ASSERT_EQ(data.has_value(), c.kept) << c.line;
    if (!data) continue;
    EXPECT_EQ(data->front(), '{') << c.line;
    const std::string list = RemoteAddressList(*data);
    EXPECT_EQ(list, c.list) << c.line;
    EXPECT_EQ(FirstAddress(list), c.first) << c.line;
    EXPECT_EQ(RemotePassword(*data), c.password) << c.line;
  }
}

}  // namespace
}  // namespace mailer
