// A stored message into a packed message and back, without files.

#include "fido/stored_message_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/packet_reader.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/memory_disk.h"

namespace {

using fido::FidoAddress;
using fido::StoredMessageHeader;

// The 9s for zone and point occur as zone or point in no address these tests expect, so a value
// taken from the header instead of from the text or the own addresses would show as a mismatch.
StoredMessageHeader Header(std::uint16_t origNet, std::uint16_t origNode, std::uint16_t destNet,
                           std::uint16_t destNode) {
  StoredMessageHeader h;
  h.fromName = "Sam Sysop";
  h.toName = "Joe Far";
  h.subject = "Hello";
  h.dateTime = "06 Nov 94  13:05:22";
  h.origNet = origNet;
  h.origNode = origNode;
  h.destNet = destNet;
  h.destNode = destNode;
  // What the file holds here is never used.
  h.origZone = h.destZone = 9;
  h.origPoint = h.destPoint = 9;
  return h;
}

// The two addresses lie in different zones, so a test can tell which one supplied a missing zone.
// The second has a point, which must not travel along: 280/42 without control lines becomes
// 2:280/42, not 2:280/42.3.
fido::Tables OwnAddresses() {
  fido::Tables t;
  t.AliasTable = {FidoAddress::Parse("1:105/42"), FidoAddress::Parse("2:280/42.3")};
  return t;
}

TEST(StoredMessageAddresses, ZonesAndPointsFromControlLinesThenOwnAddresses) {
  struct Case {
    const char* what;
    std::uint16_t origNet, origNode, destNet, destNode;
    std::string text;
    const char* origin;
    const char* destination;
  };
  // Control lines supply only zone and point, while net and node stay those of the header: MSGID
  // 3:633/1 with header origin 105/42 gives 3:105/42. INTL names the destination first and the
  // origin second. The FMPT literal is split because \x01F would be read as one hex escape.
  const Case cases[] = {
      {"MSGID decides the origin zone over INTL", 105, 42, 280, 5,
       "\x01INTL 2:280/5 1:105/42\r\x01MSGID: 3:633/1 1a2b3c4d\r", "3:105/42", "2:280/5"},
      {"REPLY decides the destination zone over INTL", 105, 42, 280, 5,
       "\x01intl 2:280/5 1:105/42\r\x01REPLY: 4:280/5 12345678\r", "1:105/42", "4:280/5"},
      {"points from FMPT and TOPT", 105, 42, 280, 5, "\x01INTL 2:280/5 1:105/42\r\x01" "FMPT 7\r\x01TOPT 3\r",
       "1:105/42.7", "2:280/5.3"},
      {"no lines: an own address gives the origin zone, the destination takes it", 105, 42, 105, 7, "Hi\r",
       "1:105/42", "1:105/7"},
      {"no lines, an unknown origin: the destination's own address", 999, 1, 280, 42, "", "0:999/1", "2:280/42"},
      {"nothing known: zone 0 stays", 999, 1, 998, 2, "", "0:999/1", "0:998/2"},
  };
  // The text goes in separately from the header, so the same finder serves a caller that holds
  // only the start of a message.
  for (const Case& c : cases) {
    const fido::StoredAddresses a = fido::FindStoredAddresses(Header(c.origNet, c.origNode, c.destNet, c.destNode),
                                                              c.text, OwnAddresses().AliasTable);
    EXPECT_EQ(a.origin.Text(), c.origin) << c.what;
    EXPECT_EQ(a.destination.Text(), c.destination) << c.what;
  }
}

TEST(StoredMessagePlan, WhatEachFrontEndDoes) {
  const fido::Tables tables = OwnAddresses();
  StoredMessageHeader out = Header(105, 42, 280, 5);
  out.attribute = fido::attr::kFileAttached | fido::attr::kFileRequest | fido::attr::kCrash;
  // The subject ends at its first NUL, so the garbage behind it must reach neither the attach path
  // nor the request names.
  out.subject = std::string("FILES  NEWS") + std::string(3, '\0') + "garbage";
  const std::string intl = "\x01INTL 2:280/5 1:105/42\r";

  const fido::StoredMessagePlan standalone = fido::PlanStoredMessage(out, intl, tables, fido::FrontEnd::Standalone);
  EXPECT_FALSE(standalone.local);
  EXPECT_FALSE(standalone.leave);
  EXPECT_TRUE(standalone.cutSubject);
  EXPECT_EQ(standalone.attachPath, "FILES  NEWS");
  // The same subject is read in two ways. As an attach path it stays whole with both blanks, and
  // as a request list it is split at each single blank, so the double blank yields an empty name
  // in the middle.
  EXPECT_EQ(standalone.requestNames, (std::vector<std::string>{"FILES", "", "NEWS"}));
  EXPECT_TRUE(standalone.immediate);

  EXPECT_TRUE(fido::PlanStoredMessage(out, intl, tables, fido::FrontEnd::FrontDoor).leave);

  // Any other spelling converts the message but makes no side files.
  const fido::StoredMessagePlan other =
      fido::PlanStoredMessage(out, intl, tables, fido::FrontEndOf("frontdoor"));
  EXPECT_FALSE(other.leave);
  EXPECT_TRUE(other.attachPath.empty());
  EXPECT_TRUE(other.requestNames.empty());
  EXPECT_FALSE(other.immediate);

  // To the board: converted under any front end, the subject kept whole.
  const fido::StoredMessagePlan local =
      fido::PlanStoredMessage(Header(280, 5, 105, 42), "", tables, fido::FrontEnd::FrontDoor);
  // With an empty text, only the header and the own addresses can show that 105/42 is the board.
  // The same front end leaves the outgoing message above where it is, so being local has to win
  // over that choice.
  EXPECT_TRUE(local.local);
  EXPECT_FALSE(local.leave);
  EXPECT_FALSE(local.cutSubject);
}

// The packet of one stored message, read back by the project's packet reader.
struct ReadBack {
  fido::PacketHeader header;
  std::vector<std::string> to, from, subject, text;
  // Set only when the reader reports End. A failed Start or a Damaged item leaves it false, so a
  // caller can tell a complete packet from one that breaks off after readable messages.
  bool ended = false;
};

// Writes the bytes to a disk in memory and reads them through PacketReader. The four lists grow
// together, so one index names the same message in each of them.
ReadBack ReadPacket(const std::string& bytes) {
  suite::MemoryDisk disk;
  const suite::HostPath path = "/p/06130522.PKT";
  EXPECT_TRUE(disk.MakeDirectories("/p").ok());
  {
    // The writing handle lives only in this block, so it is gone before the file is opened again
    // for reading.
    auto f = disk.Open(path, {.write = true, .create = true});
    EXPECT_TRUE(f.ok());
    EXPECT_TRUE((*f)->Write(suite::ToBytes(bytes)).ok());
  }
  auto opened = disk.Open(path, {.read = true});
  suite::OpenedFile file(std::move(*opened), suite::OpenMode::Binary, true, false, 0, "06130522.PKT", path);
  fido::PacketReader reader(file);
  ReadBack r;
  if (!reader.Start()) return r;
  r.header = reader.header();
  for (;;) {
    const fido::PacketItem item = reader.Next();
    if (item == fido::PacketItem::End) {
      r.ended = true;
      break;
    }
    if (item == fido::PacketItem::Damaged) break;
    r.to.push_back(reader.toName());
    r.from.push_back(reader.fromName());
    r.subject.push_back(reader.subject());
    // ReadText hands the text over in pieces, so they are joined until it returns false. A long
    // text such as the 3000 characters below may need more than one call.
    std::string text, piece;
    while (reader.ReadText(piece)) text += piece;
    r.text.push_back(text);
  }
  return r;
}

// Each case goes the whole way: header and text become a stored file, the plan is made, the file
// is packed, and the packet is read back and compared.
TEST(StoredMessagePacket, OneMessageThePacketReaderReadsBack) {
  const fido::Tables tables = OwnAddresses();
  std::tm now{};
  // Years in std::tm count from 1900 and months from 0, so 94 and 10 mean November 1994. The
  // packet header is expected to give the full year 1994.
  now.tm_year = 94;
  now.tm_mon = 10;
  now.tm_mday = 6;
  now.tm_hour = 13;
  now.tm_min = 5;
  now.tm_sec = 22;
  struct Case {
    const char* what;
    std::uint16_t attribute;
    std::string subject;
    std::string text;  // behind the header, as the file holds it
    const char* subjectRead;
    std::string textRead;
  };
  const std::string big(3000, 'x');
  // Texts with a NUL inside are built with an explicit length, since a plain literal would end at
  // the first NUL and the bytes behind it would never be tested.
  const Case cases[] = {
      {"an outgoing attach: the bare name", fido::attr::kFileAttached, "C:\\FILES\\X.ZIP", std::string("Hi\r\0", 4),
       "X.ZIP", "Hi\r"},
      {"no text at all: a single NUL", 0, "Hello", "", "Hello", ""},
      {"no NUL: the text runs to the end of the file", 0, "Hello", "Cut\r", "Hello", "Cut\r"},
      {"bytes behind the NUL are no part of the text", 0, "Hello", std::string("One\r\0Two\r\0", 10), "Hello",
       "One\r"},
      {"a long text in several blocks", 0, "Hello", big + std::string(1, '\0'), "Hello", big},
      {"a field full to its end, without a NUL", 0, std::string(72, 's'), "", "", ""},
  };
  for (const Case& c : cases) {
    StoredMessageHeader h = Header(105, 42, 280, 5);
    h.attribute = c.attribute;
    h.subject = c.subject;
    // This fills the name field with no room for a NUL. The name comes back one character shorter,
    // 35 instead of 36, and the full subject likewise comes back as 71 instead of 72.
    h.fromName = std::string(36, 'f');
    const std::string file = suite::ToText(h.Encode()) + c.text;
    // The plan sees at most the first 1024 characters of the text, while the packer gets the whole
    // file. The long case therefore shows that the packed text is not limited to what the plan was
    // given.
    const fido::StoredMessagePlan plan =
        fido::PlanStoredMessage(h, std::string_view(c.text).substr(0, 1024), tables, fido::FrontEnd::Standalone);
    const ReadBack r = ReadPacket(fido::PackStoredMessageFile(file, plan, now));
    ASSERT_EQ(r.text.size(), 1u) << c.what;
    EXPECT_TRUE(r.ended) << c.what;
    EXPECT_EQ(r.header.Origin().Text(), "1:105/42") << c.what;
    // Without control lines the origin takes zone 1 from the own address 1:105/42, and the
    // destination follows it. The own address in net 280 of zone 2 does not change that.
    EXPECT_EQ(r.header.Destination().Text(), "1:280/5") << c.what;
    EXPECT_EQ(r.header.year, 1994);
    EXPECT_EQ(r.to[0], "Joe Far") << c.what;
    EXPECT_EQ(r.from[0], std::string(35, 'f')) << c.what;
    // Only the full-field case has a subject of 72 characters. Its subjectRead is left empty and
    // not compared.
    if (c.subject.size() == 72)
      EXPECT_EQ(r.subject[0], std::string(71, 's')) << c.what;
    else
      EXPECT_EQ(r.subject[0], c.subjectRead) << c.what;
    EXPECT_EQ(r.text[0], c.textRead) << c.what;
  }
  // A file of 189 bytes is one short of the 190-byte stored header, so there is no message to pack
  // and the result is empty.
  EXPECT_TRUE(fido::PackStoredMessageFile(std::string(189, 'x'), {}, now).empty());
}

TEST(StoredHeaderOf, ZonesAndPointsFromTheTextStart) {
  fido::PackedMessageHeader m;
  m.origNet = 105;
  m.origNode = 42;
  m.destNet = 280;
  m.destNode = 5;
  m.attribute = fido::attr::kFileAttached;
  m.dateTime = "06 Nov 94  13:05:22";
  const StoredMessageHeader h =
      fido::StoredHeaderOf(m, "Joe Far", "Sam Sysop", "X.ZIP",
                           "\x01INTL 2:280/5 1:105/42\r\x01MSGID: 1:105/42.7 1234abcd\r\x01" "FMPT 7\r\x01TOPT 3\rHi\r");
  EXPECT_EQ(h.origZone, 1);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.origPoint, 7);
  EXPECT_EQ(h.destPoint, 3);
  EXPECT_EQ(h.attribute, fido::attr::kFileAttached);
  EXPECT_EQ(h.dateTime, "06 Nov 94  13:05:22");
  // Without INTL the destination zone is the origin zone.
  EXPECT_EQ(fido::StoredHeaderOf(m, "a", "b", "c", "\x01MSGID: 3:633/1 1\r").destZone, 3);
  // No own addresses are passed to this function, so without any control line nothing can supply a
  // zone and it stays 0.
  EXPECT_EQ(fido::StoredHeaderOf(m, "a", "b", "c", "").destZone, 0);
}

TEST(CompleteAttachSubject, TheListLineEndingInTheName) {
  // BX.ZIP stands first on purpose: a plain test of the line's ending would pick it for X.ZIP. Of
  // the two lines that name X.ZIP itself, the earlier one is expected.
  const std::vector<std::string> list = {"C:\\FILES\\BX.ZIP", "C:\\FILES\\X.ZIP", "/srv/orin/X.ZIP"};
  struct Case {
    const char* subject;
    const char* expected;
  };
  const Case cases[] = {
      {"X.ZIP", "C:\\FILES\\X.ZIP"},  // BX.ZIP ends in X.ZIP but is another file
      {"BX.ZIP", "C:\\FILES\\BX.ZIP"},
      {"Y.ZIP", "Y.ZIP"},
      {"D:\\X.ZIP", "D:\\X.ZIP"},  // a path already
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fido::CompleteAttachSubject(c.subject, list), c.expected) << c.subject;
  EXPECT_EQ(fido::CompleteAttachSubject("X.ZIP", {}), "X.ZIP");
  // An attach outranks a file request when both bits are set, and a message with neither, even a
  // crash one, counts as plain netmail.
  EXPECT_EQ(fido::StoredKindWord(fido::attr::kFileAttached | fido::attr::kFileRequest), "Attached");
  EXPECT_EQ(fido::StoredKindWord(fido::attr::kFileRequest), "FileReq");
  EXPECT_EQ(fido::StoredKindWord(fido::attr::kCrash), "NetMail");
}

}  // namespace
