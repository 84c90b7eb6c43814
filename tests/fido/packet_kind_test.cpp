// The kinds of waiting packets as a mail session and as the packing passes
// tell them from the bytes after the header, and the reading of a packet's
// start that neither makes nor changes a file.

#include "fido/packet_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "fido/hand_board.h"

namespace {

using fido::MailKind;

TEST(PacketKind, SessionAndPackingPassesSideBySide) {
  const std::string nul(1, '\0');
  struct Case {
    std::string bytes;
    bool list;
    MailKind session, waiting;
  } cases[] = {
      // Our own EchoMail: the area line right after the subject's NUL.
      {"All" + nul + "Sam" + nul + "Hi" + nul + "AREA:FIDO.TEST\r", false, MailKind::EchoMail, MailKind::EchoMail},
      {"All" + nul + "Sam" + nul + "Hi" + nul + "area:FIDO.TEST\r", true, MailKind::EchoMail, MailKind::EchoMail},
      // The byte-1 form of other programs, blank or none after the colon.
      {"All" + nul + "Sam" + nul + "Hi" + nul + "\x01" "AREA: FIDO.TEST\r", false, MailKind::EchoMail,
       MailKind::NetMail},
      {"All" + nul + "Sam" + nul + "Hi" + nul + "\x01" "AREA:FIDO.TEST\r", false, MailKind::EchoMail,
       MailKind::EchoMail},
      // "AREA:" in the words of a NetMail.
      {"Joe" + nul + "Sam" + nul + "Hi" + nul + "See AREA:FIDO.TEST\r", false, MailKind::NetMail, MailKind::EchoMail},
      {"Sysop" + nul + "ARCmail" + nul + "00000027.Mo1" + nul, true, MailKind::ArcMail, MailKind::ArcMail},
      {"Sysop" + nul + "Arcmail" + nul + "00000027.Mo1" + nul, true, MailKind::ArcMail, MailKind::Attached},
      {"SysOp" + nul + "Tick" + nul + "TK000001.TIC" + nul, true, MailKind::Tick, MailKind::Tick},
      {"Joe" + nul + "Sam" + nul + "Hi" + nul + "text\r", true, MailKind::Attached, MailKind::Attached},
      {"Joe" + nul + "Sam" + nul + "Hi" + nul + "text\r", false, MailKind::NetMail, MailKind::NetMail},
      {"", false, MailKind::NetMail, MailKind::NetMail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fido::SessionPacketKind(c.bytes, c.list), c.session) << c.bytes;
    EXPECT_EQ(fido::WaitingPacketKind(c.bytes, c.list), c.waiting) << c.bytes;
  }
}

TEST(PacketKind, ReadingTheStartLeavesFilesAsTheyAre) {
  fido_test::HandBoard b(2);
  const std::string dir = b.Path("netmail").string();
  EXPECT_FALSE(fido::ReadPacketStart(b.rt, dir + "\\GONE.PKT"));
  EXPECT_FALSE(b.Exists("netmail/GONE.PKT"));
  b.WriteText("netmail/SHORT.PKT", std::string(57, 'x'));
  EXPECT_FALSE(fido::ReadPacketStart(b.rt, dir + "\\SHORT.PKT"));
  EXPECT_EQ(b.ReadText("netmail/SHORT.PKT").size(), 57u);

  fido::PacketHeader h;
  h.SetOrigin(fido::FidoAddress::Parse("2:250/1"));
  h.SetDestination(fido::FidoAddress::Parse("2:250/7.1"));
  const std::string body = std::string(2000, 'm');
  b.WriteText("netmail/LONG.PKT", suite::ToText(h.Encode()) + body);
  const auto start = fido::ReadPacketStart(b.rt, dir + "\\long.pkt");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->size, 58 + 2000);
  EXPECT_EQ(start->header.Destination().Text(), "2:250/7.1");
  EXPECT_EQ(start->afterHeader, body.substr(0, fido::kKindBlock));
}

}  // namespace
