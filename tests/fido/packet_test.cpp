// Packet files: header codecs and the header of a new packet, the date text
// of packed messages, appending and closing, and the reader with its repairs
// and its recovery from damaged, cut-off and padded packets.

#include "fido/packet.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "fido/hand_board.h"
#include "fido/packet_reader.h"
#include "fido/packet_writer.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "support/dates.h"

namespace {

using fido::FidoAddress;
using fido::PacketHeader;
using fido::PacketItem;
using fido::PacketReader;
using fido::PackedMessageHeader;
using fido_test::HandBoard;
using suite::Bytes;

using orintest::Nov6th1994;

unsigned U16At(const Bytes& b, std::size_t at) { return suite::LoadU16(b, at); }

// A packed message as bytes: header, names, text and its NUL.
std::string Message(std::string_view to, std::string_view from, std::string_view subject, std::string_view text,
                    std::uint16_t type = 2) {
  // The type is a parameter so that a test can build a message the reader must reject; the other
  // header fields are fixed.
  PackedMessageHeader m;
  m.type = type;
  m.origNet = 105;
  m.origNode = 42;
  m.destNet = 105;
  m.destNode = 3;
  m.dateTime = "06 Nov 94  13:05:22";
  std::string s = suite::ToText(m.Encode());
  // The NULs are added as characters, since a "\0" literal would append nothing to a string.
  s += std::string(to) + '\0' + std::string(from) + '\0' + std::string(subject) + '\0' + std::string(text) + '\0';
  return s;
}

// Goes from 105/3 to 105/42, the direction of mail coming in. Both zones can be set to 0, which is
// what the zone repairs look for.
std::string HeaderBytes(std::uint16_t origZone = 1, std::uint16_t destZone = 1) {
  PacketHeader h;
  h.origNet = 105;
  h.origNode = 3;
  h.destNet = 105;
  h.destNode = 42;
  h.origZone = origZone;
  h.destZone = destZone;
  h.productData = fido::kProductData;
  return suite::ToText(h.Encode());
}

// ---------------------------------------------------------------- codecs

TEST(PacketHeaderCodec, FieldsAtTheirOffsetsAndBack) {
  PacketHeader h;
  h.origNode = 1;
  h.destNode = 2;
  h.year = 1994;
  h.month = 10;
  h.day = 6;
  h.hour = 13;
  h.minute = 5;
  h.second = 22;
  h.baud = 2400;
  h.packetType = 2;
  h.origNet = 105;
  h.destNet = 280;
  h.productCode = 0xFE;
  h.revisionMajor = 1;
  h.password = "SECRET";
  // The zones are held twice: the Q pair at offsets 34 and 36, the other pair at 46 and 48.
  h.origZoneQ = 1;
  h.destZoneQ = 2;
  h.auxNet = 7;
  h.capValid = 0x0100;
  h.productCodeHigh = 3;
  h.revisionMinor = 4;
  h.capWord = 0x0001;
  h.origZone = 1;
  h.destZone = 2;
  h.origPoint = 7;
  h.destPoint = 9;
  h.productData = 0x11223344;
  const Bytes b = h.Encode();
  // The last field, productData, takes the four bytes from offset 54, which makes 58.
  ASSERT_EQ(b.size(), 58u);
  // Offset and value of the 16-bit fields. The product code and revision are left to the byte
  // checks below, as their halves lie apart: 24 and 25, then 42 and 43.
  const std::pair<std::size_t, unsigned> words[] = {
      {0, 1},   {2, 2},   {4, 1994}, {6, 10},     {8, 6},  {10, 13}, {12, 5}, {14, 22}, {16, 2400}, {18, 2},
      {20, 105}, {22, 280}, {34, 1},  {36, 2},     {38, 7}, {40, 0x0100}, {44, 1}, {46, 1}, {48, 2}, {50, 7},
      {52, 9}};
  for (const auto& [at, value] : words) EXPECT_EQ(U16At(b, at), value) << "offset " << at;
  EXPECT_EQ(suite::LoadU8(b, 24), 0xFE);
  EXPECT_EQ(suite::LoadU8(b, 25), 1);
  // A password shorter than eight characters is filled up with NULs.
  EXPECT_EQ(suite::LoadText(b, 26, 8), std::string("SECRET\0\0", 8));
  EXPECT_EQ(suite::LoadU8(b, 42), 3);
  EXPECT_EQ(suite::LoadU8(b, 43), 4);
  EXPECT_EQ(suite::LoadU32(b, 54), 0x11223344u);

  const PacketHeader d = PacketHeader::Decode(b);
  // Encoding the decoded header again must give the same bytes, so a field lost or moved on the
  // way shows up here even if no line names it.
  EXPECT_EQ(d.Encode(), b);
  EXPECT_EQ(d.password, "SECRET");
  EXPECT_EQ(d.Origin(), (FidoAddress{1, 105, 1, 7}));
  EXPECT_EQ(d.Destination(), (FidoAddress{2, 280, 2, 9}));
}

// A type 2.2 header, made byte by byte: points at 4 and 6, sub-version 2 at
// 16, zones at 34 and 36, the domains at 38 and 46, no date.
Bytes Type22Header(std::uint16_t capValid = 0, std::uint16_t capWord = 0) {
  Bytes b(58);
  suite::StoreU16(b, 0, 260);    // origin node
  suite::StoreU16(b, 2, 42);     // destination node
  suite::StoreU16(b, 4, 7);      // origin point
  suite::StoreU16(b, 6, 9);      // destination point
  suite::StoreU16(b, 16, 2);     // sub-version
  suite::StoreU16(b, 18, 2);     // packet type
  suite::StoreU16(b, 20, 633);   // origin net
  suite::StoreU16(b, 22, 105);   // destination net
  suite::StoreU8(b, 24, 0x1A);   // product code
  suite::StoreU8(b, 25, 3);      // product revision
  suite::StoreText(b, 26, 8, "PASSWORD", '\0');
  suite::StoreU16(b, 34, 3);     // origin zone
  suite::StoreU16(b, 36, 1);     // destination zone
  // The two domains cover offsets 38 to 53, where a type 2 header has its capability words, second
  // zone pair and points. Reading one layout as the other therefore turns domain text into
  // numbers.
  suite::StoreText(b, 38, 8, "fidonet", '\0');
  suite::StoreText(b, 46, 8, "othernet", '\0');
  suite::StoreU32(b, 54, 0x11223344);
  if (capWord != 0) {  // for a header that says type 2+ in the same place
    // Written over part of the origin domain: offsets 40 and 44 are the third and seventh
    // characters of "fidonet". With capWord 0 the domain stays whole.
    suite::StoreU16(b, 40, capValid);
    suite::StoreU16(b, 44, capWord);
  }
  return b;
}

// The 2 at offset 16, where type 2 has the baud rate, selects the layout, unless the capability
// words claim type 2+. The decoded header remembers its layout, and Encode follows it, so the
// bytes come back unchanged.
TEST(PacketHeaderCodec, Type22ReadInItsOwnLayoutAndBack) {
  const Bytes b = Type22Header();
  const PacketHeader d = PacketHeader::Decode(b);
  EXPECT_EQ(d.layout, fido::PacketLayout::Type22);
  EXPECT_EQ(d.TypeText(), "2.2");
  EXPECT_EQ(d.Origin(), (FidoAddress{3, 633, 260, 7}));
  EXPECT_EQ(d.Destination(), (FidoAddress{1, 105, 42, 9}));
  EXPECT_EQ(d.password, "PASSWORD");
  EXPECT_EQ(d.origDomain, "fidonet");
  EXPECT_EQ(d.destDomain, "othernet");
  EXPECT_EQ(d.productCode, 0x1A);
  EXPECT_EQ(d.revisionMajor, 3);
  EXPECT_EQ(d.productData, 0x11223344u);
  EXPECT_EQ(d.year, 0);  // no date in this layout
  EXPECT_EQ(d.Encode(), b);

  // A repaired zone is written back where this layout keeps it.
  PacketHeader repaired = d;
  repaired.destZone = 4;
  const Bytes r = repaired.Encode();
  EXPECT_EQ(U16At(r, 36), 4u);
  EXPECT_EQ(U16At(r, 16), 2u);
  // Type 2 keeps destZone at offset 48, which is inside this domain; a zone written there would
  // spoil the name.
  EXPECT_EQ(suite::LoadText(r, 46, 8), "othernet");

  // A header whose capability words say type 2+ stays type 2+ even with a
  // baud word of 2, and type 2 headers are read as they always were.
  const PacketHeader plus = PacketHeader::Decode(Type22Header(0x0100, 0x0001));
  EXPECT_EQ(plus.layout, fido::PacketLayout::Type2);
  EXPECT_EQ(plus.TypeText(), "2");
  EXPECT_EQ(plus.baud, 2);
  // Offset 50 holds two letters of "othernet" here, so the expected number is taken from the same
  // bytes. It shows that the point comes from the type 2 place and not from the 7 at offset 4.
  EXPECT_EQ(plus.origPoint, U16At(Type22Header(0x0100, 0x0001), 50));
  // The baud word is 0 here, so nothing hints at 2.2 and the zones come from the type 2 places.
  const PacketHeader two = PacketHeader::Decode(suite::ToBytes(HeaderBytes(1, 2)));
  EXPECT_EQ(two.layout, fido::PacketLayout::Type2);
  EXPECT_EQ(two.Destination(), (FidoAddress{2, 105, 42, 0}));
}

TEST(PackedMessageHeaderCodec, FieldsAtTheirOffsetsAndBack) {
  PackedMessageHeader m;
  m.type = 2;
  m.origNode = 42;
  m.destNode = 3;
  m.origNet = 105;
  m.destNet = 280;
  m.attribute = 387;
  m.cost = 0;
  m.dateTime = "06 Nov 94  13:05:22";
  const Bytes b = m.Encode();
  // Seven words make 14 bytes, and the date field adds 20.
  ASSERT_EQ(b.size(), 34u);
  EXPECT_EQ(U16At(b, 0), 2u);
  EXPECT_EQ(U16At(b, 2), 42u);
  EXPECT_EQ(U16At(b, 4), 3u);
  EXPECT_EQ(U16At(b, 6), 105u);
  EXPECT_EQ(U16At(b, 8), 280u);
  EXPECT_EQ(U16At(b, 10), 387u);
  // The date has 19 characters, so with its NUL it fills the field exactly.
  EXPECT_EQ(suite::LoadText(b, 14, 20), std::string("06 Nov 94  13:05:22\0", 20));
  const PackedMessageHeader d = PackedMessageHeader::Decode(b);
  EXPECT_EQ(d.Encode(), b);
  EXPECT_EQ(d.dateTime, m.dateTime);

  // A longer date text is cut so that the field still ends with a NUL.
  m.dateTime = std::string(30, 'x');
  EXPECT_EQ(suite::LoadText(m.Encode(), 14, 20), std::string(19, 'x') + '\0');
}

// The weekday goes, the day moves to the front, the year loses its century and two blanks part
// date and time. Trailing blanks are cut. A text in the packed form already, or too short to
// convert, comes back as it is.
TEST(PackedDateText, FromStoredDateTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Sun Nov 06, 1994 13:05:22", "06 Nov 94  13:05:22"},
      {"Sun Nov 06, 1994 13:05:22               ", "06 Nov 94  13:05:22"},  // the 40-byte field
      {"Mon Jan 01, 2001 00:00:00", "01 Jan 01  00:00:00"},
      {"06 Nov 94  13:05:22", "06 Nov 94  13:05:22"},  // a tossed message keeps its date
      {"06 Nov 94  13:05:22     ", "06 Nov 94  13:05:22"},
      {"Sun Nov 06", "Sun Nov 06"},
      {"", ""},
  };
  for (const auto& [stored, expected] : cases) EXPECT_EQ(fido::PackedDateText(stored), expected) << stored;
  // The overload for a date value must give the same text as the one for stored texts.
  EXPECT_EQ(fido::PackedDateText(Nov6th1994()), "06 Nov 94  13:05:22");
}

// ------------------------------------------------------------ new packets

TEST(MakePacketHeader, OwnPointToAnotherZone) {
  HandBoard board(1);
  fido::Tables tables;
  const PacketHeader h = fido::MakePacketHeader(board.rt, tables, FidoAddress{1, 105, 42, 7}, FidoAddress{2, 280, 5, 0},
                                                Nov6th1994());
  const Bytes b = h.Encode();
  // The month counts from 0, so November is 10. Both zone pairs are filled, and the origin's point
  // stands at 50. The capability words at 40 and 44 stay 0.
  const std::pair<std::size_t, unsigned> words[] = {
      {0, 42}, {2, 5},   {4, 1994}, {6, 10}, {8, 6},  {10, 13}, {12, 5}, {14, 22}, {16, 0}, {18, 2}, {20, 105},
      {22, 280}, {34, 1}, {36, 2},   {38, 0}, {40, 0}, {44, 0},   {46, 1}, {48, 2},  {50, 7}, {52, 0}};
  for (const auto& [at, value] : words) EXPECT_EQ(U16At(b, at), value) << "offset " << at;
  EXPECT_EQ(suite::LoadU8(b, 24), fido::kProductCode);
  EXPECT_EQ(suite::LoadU8(b, 25), 1);
  EXPECT_EQ(suite::LoadU8(b, 42), 0);
  EXPECT_EQ(suite::LoadU8(b, 43), 0);
  EXPECT_EQ(suite::LoadU32(b, 54), fido::kProductData);
  // The tables have no dial entry, so the password field is all NULs.
  EXPECT_EQ(suite::LoadText(b, 26, 8), std::string(8, '\0'));
}

// The first entry with the destination's address supplies the password: trailing blanks are cut,
// then it is limited to eight characters, so "LONGPASSWORD" becomes "LONGPASS". An entry for
// another node is passed over, and a blank password counts as none.
TEST(MakePacketHeader, PasswordOfTheDestinationsFirstDialEntry) {
  HandBoard board(1);
  const FidoAddress dest{2, 280, 5, 0};
  struct Case {
    std::vector<std::pair<FidoAddress, std::string>> entries;
    std::string expected;
  };
  const Case cases[] = {
      {{}, std::string(8, '\0')},
      {{{dest, ""}}, std::string(8, '\0')},
      {{{dest, "        "}}, std::string(8, '\0')},
      {{{dest, "SECRET  "}}, std::string("SECRET\0\0", 8)},
      {{{dest, "EIGHTCHR"}}, "EIGHTCHR"},
      {{{dest, "LONGPASSWORD"}}, "LONGPASS"},
      {{{FidoAddress{2, 280, 6, 0}, "OTHER"}}, std::string(8, '\0')},
      {{{dest, "FIRST"}, {dest, "SECOND"}}, std::string("FIRST\0\0\0", 8)},
  };
  for (const Case& c : cases) {
    fido::Tables tables;
    for (const auto& [address, password] : c.entries) {
      fido::DialEntry d;
      d.address = address;
      d.SessionPassword = password;
      tables.DialTable.push_back(d);
    }
    const Bytes b = fido::MakePacketHeader(board.rt, tables, FidoAddress{1, 105, 42, 0}, dest, Nov6th1994()).Encode();
    EXPECT_EQ(suite::LoadText(b, 26, 8), c.expected);
  }
}

// ------------------------------------------------------ appending, closing

class PacketFile : public ::testing::Test {
 protected:
  // The same file as in Put and Contents, but given as the full path the packet functions take.
  // Those two go through the board, so a test can compare the bytes without using the code it
  // checks.
  std::string Name() const { return board.Path("netmail").string() + "\\06130522.PKT"; }
  void Put(std::string_view bytes) { board.WriteText("netmail/06130522.PKT", bytes); }
  std::string Contents() const { return board.ReadText("netmail/06130522.PKT"); }
  // Opens under file number 2, the number the tests pass to Close.
  suite::OpenedFile& Open() { return suite::OpenFile(board.rt, Name(), "BINARY", "", 2, 0); }

  HandBoard board{1};
};

TEST_F(PacketFile, CreateWritesTheHeaderAlone) {
  PacketHeader h;
  h.origNet = 105;
  h.productData = fido::kProductData;
  fido::CreatePacketFile(board.rt, Name(), h);
  // A new packet has no end marker; that is added by EndPacket when the packet is closed.
  EXPECT_EQ(Contents(), suite::ToText(h.Encode()));
}

TEST_F(PacketFile, AppendOverTheMarkerOrAfterTheLastByteAndCloseWithOneMarker) {
  const std::string header = HeaderBytes();
  const std::string one = Message("All", "Sysop", "One", "first");
  const std::string two = Message("All", "Sysop", "Two", "second");

  // A new packet: the message follows the header.
  Put(header);
  {
    suite::OpenedFile& f = Open();
    fido::PositionForAppend(f);
    // With only a header in the file, writing starts right behind its 58 bytes.
    EXPECT_EQ(f.Position(), 58);
    ASSERT_TRUE(f.Write(std::string_view(one)));
    ASSERT_TRUE(fido::EndPacket(f));
    ASSERT_TRUE(fido::EndPacket(f));  // closing twice adds nothing
    board.rt.files.Close(2);
  }
  EXPECT_EQ(Contents(), header + one + std::string(2, '\0'));

  // A closed packet is continued over its end marker.
  {
    suite::OpenedFile& f = Open();
    fido::PositionForAppend(f);
    // The file ends in three NULs here: the one that ends the text and the two of the marker. Only
    // the marker may be written over; one step further back and the first message would run into
    // the second.
    EXPECT_EQ(f.Position(), static_cast<std::int64_t>(header.size() + one.size()));
    ASSERT_TRUE(f.Write(std::string_view(two)));
    board.rt.files.Close(2);
  }
  EXPECT_EQ(Contents(), header + one + two);

  // A packet left open (its last message ends in text and NUL) is continued after its last byte.
  Put(header + one.substr(0, one.size() - 1) + "x");
  {
    suite::OpenedFile& f = Open();
    fido::PositionForAppend(f);
    // There are no two NULs at the end, so there is no marker to write over and the position is
    // the file's length.
    EXPECT_EQ(f.Length(), f.Position());
    board.rt.files.Close(2);
  }
  // Takes the name and opens the file itself, which is why it was closed above; it adds the two
  // NULs of the marker and nothing more.
  fido::EndPacketFile(board.rt, Name());
  EXPECT_EQ(Contents(), header + one.substr(0, one.size() - 1) + "x" + std::string(2, '\0'));
}

TEST_F(PacketFile, HeaderEndingInNulsIsNeverWrittenOver) {
  PacketHeader h;  // product data 0: the header's last two bytes are NUL
  Put(suite::ToText(h.Encode()));
  suite::OpenedFile& f = Open();
  fido::PositionForAppend(f);
  // Bytes 56 and 57 look like an end marker but belong to the header, so the position must not go
  // back to 56.
  EXPECT_EQ(f.Position(), 58);
  ASSERT_TRUE(fido::EndPacket(f));
  // EndPacket must not take the header's NULs for a marker either: it still adds its own two, 58 +
  // 2.
  EXPECT_EQ(f.Length(), 60);
}

// ----------------------------------------------------------------- reading

struct ReadMessage {
  // The text is joined from its pieces; largestPiece keeps the size of the longest, as the joined
  // text no longer shows it.
  std::string to, from, subject, text;
  std::size_t largestPiece = 0;
};

// A file too short for a header leaves started false and the rest empty. The items include damaged
// ones and the final End.
struct ReadResult {
  bool started = false;
  std::vector<ReadMessage> messages;
  int damaged = 0;
  int items = 0;
};

// Reads a packet in the order the reader expects: Start, the two repairs, then Next until End,
// with the text of a message drawn in pieces before the following Next. The repairs can change the
// file itself, so tests may look at its contents afterwards.
ReadResult ReadAll(suite::OpenedFile& f, const fido::Tables& tables = {}) {
  ReadResult r;
  PacketReader reader(f);
  r.started = reader.Start();
  if (!r.started) return r;
  reader.RepairEnd();
  reader.RepairDestinationZone(tables);
  for (;;) {
    // Counted before the item is looked at, so an empty packet has one item, its End.
    ++r.items;
    const PacketItem item = reader.Next();
    if (item == PacketItem::End) break;
    if (item == PacketItem::Damaged) {
      // Damage does not end the reading; the next call goes on behind it.
      ++r.damaged;
      continue;
    }
    ReadMessage m{reader.toName(), reader.fromName(), reader.subject(), {}, 0};
    std::string piece;
    while (reader.ReadText(piece)) {
      m.text += piece;
      m.largestPiece = std::max(m.largestPiece, piece.size());
    }
    r.messages.push_back(m);
  }
  return r;
}

// 5000 characters cannot come in fewer than five pieces of at most 1024, so this checks that the
// pieces join without loss and that the next message is found after them.
TEST_F(PacketFile, ReadsNamesAndStreamsTheTextInPieces) {
  const std::string big(5000, 'a');
  Put(HeaderBytes() + Message("All", "Sysop", "Big", big) + Message("Bob", "Ann", "Small", "hi\r") +
      std::string(2, '\0'));
  const ReadResult r = ReadAll(Open());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].to, "All");
  EXPECT_EQ(r.messages[0].from, "Sysop");
  EXPECT_EQ(r.messages[0].subject, "Big");
  EXPECT_EQ(r.messages[0].text, big);
  EXPECT_LE(r.messages[0].largestPiece, 1024u);
  EXPECT_EQ(r.messages[1].to, "Bob");
  EXPECT_EQ(r.messages[1].text, "hi\r");
  EXPECT_EQ(r.damaged, 0);
}

TEST_F(PacketFile, ShortFileIsNoPacket) {
  // Nothing, one byte, and one byte less than a header.
  for (const std::size_t n : {0u, 1u, 57u}) {
    Put(HeaderBytes().substr(0, n));
    EXPECT_FALSE(ReadAll(Open()).started) << n;
  }
  // A header alone is a packet, just one without messages.
  Put(HeaderBytes());
  const ReadResult r = ReadAll(Open());
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.messages.empty());
}

TEST_F(PacketFile, CutOffLastMessageIsEndedWithThreeNuls) {
  const std::string whole = HeaderBytes() + Message("All", "Sysop", "One", "first") + Message("All", "Sysop", "Two", "second");
  Put(whole.substr(0, whole.size() - 3));  // "seco" and no NUL
  const ReadResult r = ReadAll(Open());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[1].text, "seco");
  // The first NUL ends the text that was cut off, and the other two are the end marker. The part
  // of the message that did arrive is kept.
  EXPECT_EQ(Contents(), whole.substr(0, whole.size() - 3) + std::string(3, '\0'));
}

// Only a destination zone of 0 is repaired. A known origin zone is used first; if that is 0 too,
// the first alias with net 105 and node 42 gives zone 2 to both. The second alias is never
// reached, so neither its zone 4 nor its point 9 may turn up in the header.
TEST_F(PacketFile, DestinationZoneRepairs) {
  fido::Tables tables;
  tables.AliasTable = {FidoAddress{2, 105, 42, 0}, FidoAddress{4, 105, 42, 9}};
  struct Case {
    std::uint16_t origZone, destZone;
    unsigned expectOrig, expectDest, expectDestPoint;
  };
  const Case cases[] = {
      {3, 0, 3, 3, 0},  // the origin zone
      {0, 0, 2, 2, 0},  // the first alias with the destination's net and node
      {5, 7, 5, 7, 0},  // nothing to repair
  };
  for (const Case& c : cases) {
    // The end marker is there from the start, so a change in the file can only come from the
    // zones.
    Put(HeaderBytes(c.origZone, c.destZone) + std::string(2, '\0'));
    ReadAll(Open(), tables);
    board.rt.files.Close(2);
    const Bytes b = suite::ToBytes(Contents());
    EXPECT_EQ(U16At(b, 46), c.expectOrig);
    EXPECT_EQ(U16At(b, 48), c.expectDest);
    EXPECT_EQ(U16At(b, 52), c.expectDestPoint);
  }
  // Without a matching alias both zones stay 0 and the file is not touched.
  tables.AliasTable = {FidoAddress{2, 100, 1, 0}};
  // The alias is for 100/1 and the header for 105/42, so no zone can be found.
  const std::string unmatched = HeaderBytes(0, 0) + std::string(2, '\0');
  Put(unmatched);
  ReadAll(Open(), tables);
  EXPECT_EQ(Contents(), unmatched);
}

TEST_F(PacketFile, DamagedMessageIsSkippedToTheNextHeader) {
  // Type 7 makes the message invalid. The 2 in the short run after it is followed by 1 and not 0,
  // so the search must not stop there. With 1500 more bytes the damage is longer than one piece of
  // text, yet the whole of it counts as one item.
  const std::string garbage = Message("x", "y", "z", "junk", 7) + "\x01\x03\x02\x01" + std::string(1500, 'g');
  Put(HeaderBytes() + Message("A", "B", "C", "one") + garbage + Message("D", "E", "F", "two") + std::string(2, '\0'));
  ReadResult r = ReadAll(Open());
  EXPECT_EQ(r.damaged, 1);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].text, "one");
  EXPECT_EQ(r.messages[1].to, "D");
  EXPECT_EQ(r.messages[1].text, "two");

  // No pair 2, 0 after the damage: the rest of the packet is skipped.
  Put(HeaderBytes() + Message("A", "B", "C", "one") + std::string(40, '\x07') + "\x03\x03");
  r = ReadAll(Open());
  EXPECT_EQ(r.damaged, 1);
  EXPECT_EQ(r.messages.size(), 1u);
}

TEST_F(PacketFile, BytesAfterTheEndMarkerAreNotRead) {
  std::string pkt = HeaderBytes() + Message("All", "Sysop", "One", "first") + std::string(2, '\0');
  // The packet has 114 bytes, so 14 are added to reach 128. The reader must stop at the two NULs
  // and not report the filling as damage.
  pkt += std::string(128 - pkt.size() % 128, '\x1a');  // an XModem block filled with ^Z
  Put(pkt);
  const ReadResult r = ReadAll(Open());
  EXPECT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.damaged, 0);
}

// None of the 300 bytes is a NUL. The first 144 become the name, the other two names find nothing
// left in the block, and the remaining 156 are read as text.
TEST_F(PacketFile, NamesWithoutTheirNulsStayWithinTheBlock) {
  PackedMessageHeader m;
  Put(HeaderBytes() + suite::ToText(m.Encode()) + std::string(300, 'n'));
  const ReadResult r = ReadAll(Open());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].to.size(), 144u);
  EXPECT_TRUE(r.messages[0].from.empty());
  EXPECT_EQ(r.messages[0].text, std::string(156, 'n'));  // up to the NULs the repair appended
}

// Garbage, truncations and flipped bytes: the reader always ends, every item
// moves it forward, and no piece is larger than 1024 bytes.
TEST_F(PacketFile, SurvivesGarbageTruncationAndFlippedBytes) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(4711);
  const std::string good = HeaderBytes() + Message("All", "Sysop", "One", std::string(3000, 't')) +
                           Message("Bob", "Ann", "Two", "hi\r") + std::string(2, '\0');
  std::vector<std::string> inputs;
  // Cuts every 97 bytes, from an empty file through the header and the long text up to the end.
  for (std::size_t cut = 0; cut < good.size(); cut += 97) inputs.push_back(good.substr(0, cut));
  for (int i = 0; i < 60; ++i) {
    std::string s = good;
    // Eight places are drawn over the whole packet, header included; one may be hit twice or get
    // the value it had.
    for (int k = 0; k < 8; ++k) s[random() % s.size()] = static_cast<char>(random() % 256);
    inputs.push_back(s);
  }
  for (int i = 0; i < 30; ++i) {
    // At least 58 bytes, so Start always has a full header to read and the garbage reaches the
    // message search.
    std::string s(58 + random() % 5000, '\0');
    // About every fourth byte is a 2, which makes the pair 2, 0 that starts a message far more
    // frequent than in evenly spread bytes.
    for (char& c : s) c = static_cast<char>(random() % 4 == 0 ? 2 : random() % 256);
    inputs.push_back(s);
  }
  for (const std::string& input : inputs) {
    Put(input);
    const ReadResult r = ReadAll(Open());
    board.rt.files.Close(2);
    // If every item moves on by at least one byte, there cannot be more items than bytes. The 4
    // leaves room for the End item and for three NULs added by the repair.
    EXPECT_LE(r.items, static_cast<int>(input.size()) + 4);
    for (const ReadMessage& m : r.messages) EXPECT_LE(m.largestPiece, 1024u);
  }
}

}  // namespace
