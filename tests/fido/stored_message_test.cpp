// The stored message header of the front end's "*.MSG" files.

#include "fido/stored_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fido::StoredMessageHeader;
using suite::Bytes;

std::string Nul(std::string text, std::size_t width) {
  text.resize(width, '\0');
  return text;
}

// The fields at the offsets of the layout, placed by hand.
TEST(StoredMessageHeader, DecodesTheFieldsAtTheirOffsets) {
  Bytes r(190);
  suite::StoreText(r, 0, 36, "Sam Sysop", '\0');
  suite::StoreText(r, 36, 36, "Joe User", '\0');
  suite::StoreText(r, 72, 72, "C:\\FILES\\X.ZIP", '\0');
  suite::StoreText(r, 144, 20, "06 Nov 94  13:05:22", '\0');
  const std::uint16_t words[] = {1, 5, 42, 0, 105, 280, 2, 1, 3, 7, 9, 0x0812, 11};
  for (std::size_t i = 0; i < std::size(words); ++i) suite::StoreU16(r, 164 + 2 * i, words[i]);

  const StoredMessageHeader h = StoredMessageHeader::Decode(r);
  EXPECT_EQ(h.fromName, Nul("Sam Sysop", 36));
  EXPECT_EQ(h.toName, Nul("Joe User", 36));
  EXPECT_EQ(h.subject, Nul("C:\\FILES\\X.ZIP", 72));
  EXPECT_EQ(h.dateTime, Nul("06 Nov 94  13:05:22", 20));
  EXPECT_EQ(h.timesRead, 1);
  EXPECT_EQ(h.destNode, 5);
  EXPECT_EQ(h.origNode, 42);
  EXPECT_EQ(h.cost, 0);
  EXPECT_EQ(h.origNet, 105);
  EXPECT_EQ(h.destNet, 280);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.origZone, 1);
  EXPECT_EQ(h.destPoint, 3);
  EXPECT_EQ(h.origPoint, 7);
  EXPECT_EQ(h.replyTo, 9);
  EXPECT_EQ(h.attribute, 0x0812);
  EXPECT_EQ(h.nextReply, 11);
  EXPECT_EQ(h.Encode(), r);
}

TEST(StoredMessageHeader, RoundTrip) {
  // Every byte value, bytes behind a NUL and 0x80 and above included, comes back.
  Bytes r(190);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::byte>((i * 37 + 11) % 256);
  EXPECT_EQ(StoredMessageHeader::Decode(r).Encode(), r);

  // Texts longer than their field are cut; shorter ones are filled with NULs.
  StoredMessageHeader h;
  h.fromName = std::string(40, 'F');
  h.toName = "To";
  h.subject = std::string(80, 'S');
  h.dateTime = "01 Nov 24  00:00:00 and more";
  h.origNet = 65535;
  h.attribute = 0x0100;
  const StoredMessageHeader back = StoredMessageHeader::Decode(h.Encode());
  EXPECT_EQ(back.fromName, std::string(36, 'F'));
  EXPECT_EQ(back.toName, Nul("To", 36));
  EXPECT_EQ(back.subject, std::string(72, 'S'));
  EXPECT_EQ(back.dateTime, "01 Nov 24  00:00:00 ");
  EXPECT_EQ(back.origNet, 65535);
  EXPECT_EQ(back.attribute, 0x0100);
  EXPECT_EQ(back.Encode(), h.Encode());
}

}  // namespace
