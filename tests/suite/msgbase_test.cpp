// The message base: header codec, queue files, area files, user lookups and
// posting a report to the SysOp.

#include "suite/msgbase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "suite/runtime.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using suite::Bytes;
using suite::MessageHeader;
using suite::QueueReader;

using orintest::ReadFile;
using orintest::WriteFile;

// A board with its data and message directories in a fresh temporary directory.
class MessageBase : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into tmpl itself, so dir_ can only be taken from it afterwards.
  // The message and data directories are kept apart because area files go to one and queue and
  // user files to the other.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "msgbase-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "msgs");
    rt_.paths.dirs[suite::SystemPaths::kData] = (dir_ / "data").string();
    rt_.paths.dirs[suite::SystemPaths::kMessage] = (dir_ / "msgs").string();
    rt_.ProgramTitle = "ORIN Fido Gateway";
    console_ = std::tmpfile();
    rt_.console.Setup(false, false, console_);
  }
  void TearDown() override {
    // Still null when SetUp stopped at its assertion, before the console file was made.
    if (console_) std::fclose(console_);
    fs::remove_all(dir_);
  }
  // Reads all that was shown since the start of the test. The character is held in an int so that
  // a byte 0xFF is not mistaken for the end of the file.
  std::string ConsoleText() {
    std::fflush(console_);
    std::rewind(console_);
    std::string s;
    for (int c; (c = std::fgetc(console_)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  // Joins the name exactly as given, so on a file system that tells upper from lower case a test
  // also checks which spelling is on disk.
  fs::path Data(const char* name) const { return dir_ / "data" / name; }
  // Without an error pointer damage goes unreported here, so such callers must check the number of
  // entries themselves.
  std::vector<suite::QueueEntry> ReadQueue(const fs::path& p, std::string* error = nullptr) {
    return orintest::QueueEntries(ReadFile(p), p.string(), error);
  }

  fs::path dir_;
  suite::Runtime rt_;
  std::FILE* console_ = nullptr;
};

// The values are picked to expose codec mistakes: 0x01020304 shows the byte order, the negative
// numbers show lost signs, and the byte 0x82 shows any conversion of the text. NODELIST.Z44 and
// FIDOTEST fill their 12 and 8 bytes exactly, with no room for a terminator.
MessageHeader SampleHeader() {
  MessageHeader h;
  h.fromUser = 0x01020304;
  h.toUser = -2;
  h.fromName = "Dan Carver";
  h.toName = "All";
  h.fromAddress = "2:250/17.3";
  h.toAddress = "{EchoMail}";
  h.fromNetwork = 3;
  h.toNetwork = -7;
  h.writtenTime = 784127122;
  h.messageId = 999999999;
  h.replyId = 12345;
  h.replySystem = 678;
  h.subject = "Re: caf\x82 menu";  // code page 437 stays as it is
  h.status = -1;
  h.dateText = "06 Nov 94  13:05:22";
  h.reserved374 = 11;
  h.attachedSize = 4096;
  h.attachedName = "NODELIST.Z44";
  h.attachedPath = "C:\\ORIN\\FILES\\NODELIST.Z44";
  h.reserved458 = 12;
  h.reserved462 = 13;
  h.netmailMark = 100;
  h.area = "FIDOTEST";
  h.textPosition = 77;
  h.textLength = 5;
  h.originNetwork = 3;
  h.reserved488 = 0x7ABC;
  h.reserved490 = "r490";
  h.reserved518 = "r518";
  return h;
}

// Text fields come back as stored: blank-padded to their width.
MessageHeader Padded(MessageHeader h) {
  // These widths are the record's own. The eleven text fields take 520 of the 582 bytes and the
  // numbers the other 62, so a changed width here has to match a changed layout.
  h.fromName = suite::PadRight(h.fromName, 40);
  h.toName = suite::PadRight(h.toName, 40);
  h.fromAddress = suite::PadRight(h.fromAddress, 80);
  h.toAddress = suite::PadRight(h.toAddress, 80);
  h.subject = suite::PadRight(h.subject, 64);
  h.dateText = suite::PadRight(h.dateText, 40);
  h.attachedName = suite::PadRight(h.attachedName, 12);
  h.attachedPath = suite::PadRight(h.attachedPath, 64);
  h.area = suite::PadRight(h.area, 8);
  h.reserved490 = suite::PadRight(h.reserved490, 28);
  h.reserved518 = suite::PadRight(h.reserved518, 64);
  return h;
}

// Comparing the encodings alone would miss a field that Encode leaves out, so each field is
// compared as well; that also names the one that differs.
void ExpectSameHeader(const MessageHeader& a, const MessageHeader& b) {
  EXPECT_EQ(a.Encode(), b.Encode());
  EXPECT_EQ(a.fromUser, b.fromUser);
  EXPECT_EQ(a.toUser, b.toUser);
  EXPECT_EQ(a.fromName, b.fromName);
  EXPECT_EQ(a.toName, b.toName);
  EXPECT_EQ(a.fromAddress, b.fromAddress);
  EXPECT_EQ(a.toAddress, b.toAddress);
  EXPECT_EQ(a.fromNetwork, b.fromNetwork);
  EXPECT_EQ(a.toNetwork, b.toNetwork);
  EXPECT_EQ(a.writtenTime, b.writtenTime);
  EXPECT_EQ(a.messageId, b.messageId);
  EXPECT_EQ(a.replyId, b.replyId);
  EXPECT_EQ(a.replySystem, b.replySystem);
  EXPECT_EQ(a.subject, b.subject);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.dateText, b.dateText);
  EXPECT_EQ(a.reserved374, b.reserved374);
  EXPECT_EQ(a.attachedSize, b.attachedSize);
  EXPECT_EQ(a.attachedName, b.attachedName);
  EXPECT_EQ(a.attachedPath, b.attachedPath);
  EXPECT_EQ(a.reserved458, b.reserved458);
  EXPECT_EQ(a.reserved462, b.reserved462);
  EXPECT_EQ(a.netmailMark, b.netmailMark);
  EXPECT_EQ(a.area, b.area);
  EXPECT_EQ(a.textPosition, b.textPosition);
  EXPECT_EQ(a.textLength, b.textLength);
  EXPECT_EQ(a.originNetwork, b.originNetwork);
  EXPECT_EQ(a.reserved488, b.reserved488);
  EXPECT_EQ(a.reserved490, b.reserved490);
  EXPECT_EQ(a.reserved518, b.reserved518);
}

// Decoding does not trim, so the result is compared with the padded sample. Encoding it again must
// give the same bytes, because padding a padded text changes nothing.
TEST(MessageHeaderCodec, RoundTripKeepsEveryField) {
  const Bytes encoded = SampleHeader().Encode();
  ASSERT_EQ(encoded.size(), 582u);
  const MessageHeader decoded = MessageHeader::Decode(encoded);
  ExpectSameHeader(decoded, Padded(SampleHeader()));
  EXPECT_EQ(decoded.Encode(), encoded);
}

// Pins fields to their offsets in the record. A round trip cannot do this: if Encode and Decode
// both swapped two fields, it would still pass.
TEST(MessageHeaderCodec, GoldenBytes) {
  const std::string b = suite::ToText(SampleHeader().Encode());
  auto at = [&](std::size_t offset, std::size_t n) { return b.substr(offset, n); };
  // Numbers are stored low byte first. The expected strings carry an explicit length because a
  // zero byte would otherwise end them early.
  EXPECT_EQ(at(0, 4), std::string("\x04\x03\x02\x01", 4));         // from user
  EXPECT_EQ(at(4, 4), std::string("\xFE\xFF\xFF\xFF", 4));         // to user -2
  EXPECT_EQ(at(8, 40), suite::PadRight("Dan Carver", 40));
  EXPECT_EQ(at(168, 10), "{EchoMail}");
  // Two 16-bit numbers side by side: 3 is 03 00 at offset 248, and -7 is F9 FF at 250.
  EXPECT_EQ(at(248, 4), std::string("\x03\x00\xF9\xFF", 4));       // from and to network
  EXPECT_EQ(at(256, 4), std::string("\xFF\xC9\x9A\x3B", 4));       // 999,999,999
  // One byte more than the subject itself, to catch the blank that begins its padding.
  EXPECT_EQ(at(268, 14), "Re: caf\x82 menu ");
  EXPECT_EQ(at(332, 2), std::string("\xFF\xFF", 2));               // status -1
  EXPECT_EQ(at(382, 12), "NODELIST.Z44");
  EXPECT_EQ(at(466, 4), std::string("\x64\x00\x00\x00", 4));       // NetMail mark 100
  EXPECT_EQ(at(470, 8), "FIDOTEST");
  // Text position 77 is 4D 00 00 00, followed directly by text length 5.
  EXPECT_EQ(at(478, 8), std::string("\x4D\x00\x00\x00\x05\x00\x00\x00", 8));
  EXPECT_EQ(at(486, 4), std::string("\x03\x00\xBC\x7A", 4));       // origin network, reserved 488
  EXPECT_EQ(at(518, 64), suite::PadRight("r518", 64));
}

TEST(MessageHeaderCodec, LongTextsAreCutAndEmptyOnesBlank) {
  MessageHeader h;
  // Six characters more than the 64-byte field holds; written uncut they would run into the status
  // at offset 332.
  h.subject = std::string(70, 'S');
  h.area = "LONGAREANAME";
  const Bytes encoded = h.Encode();
  const std::string b = suite::ToText(encoded);
  EXPECT_EQ(b.substr(268, 64), std::string(64, 'S'));
  EXPECT_EQ(b.substr(332, 2), std::string("\0\0", 2));  // the status after the subject is untouched
  EXPECT_EQ(b.substr(470, 8), "LONGAREA");
  EXPECT_EQ(b.substr(8, 40), std::string(40, ' '));
  // The last two text fields, 28 and 64 bytes, reach to the end of the record. Unset texts are
  // stored as blanks, not as zero bytes.
  EXPECT_EQ(b.substr(490, 92), std::string(92, ' '));
}

// ---------------------------------------------------------------- queue files

std::string Entry(std::int32_t textLength, std::string_view text) {
  // The length in the header is given apart from the text, so a test can build an entry whose
  // header promises more than follows, such as 1000 for ten bytes.
  MessageHeader h;
  h.subject = "entry";
  h.textLength = textLength;
  return suite::ToText(h.Encode()) + std::string(text);
}

TEST(QueueReaderTest, ReadsWholeEntriesAndReportsDamageWithOffset) {
  // The first entry takes 582 + 5 = 587 bytes and the second 582, so damage appended to these
  // starts at offset 1169.
  const std::string two = Entry(5, "Hello") + Entry(0, "");
  // The offset in a report is where the damaged entry's header starts, not where the data runs
  // out. The two extreme lengths are values at which a 32-bit sum or a negation would overflow.
  struct Case {
    const char* what;
    std::string data;
    std::size_t whole;
    const char* damage;  // expected in error() after the file name, empty for none
  } cases[] = {
      {"empty file", "", 0, ""},
      {"two entries, the second bare", two, 2, ""},
      {"header cut short", two + std::string(100, 'x'), 2, "header cut short at offset 1169"},
      {"text past the end", two + Entry(1000, "0123456789"), 2, "offset 1169"},
      {"negative length", two + Entry(-5, "abc"), 2, "negative text length -5 in the header at offset 1169"},
      {"huge length", Entry(5, "Hello") + Entry(0x7FFFFFFF, "abc"), 1, "offset 587"},
      {"minimum length", Entry(INT32_MIN, ""), 0, "offset 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueReader reader(suite::ToBytes(c.data), "LOCAL.NET");
    std::vector<suite::QueueEntry> got;
    while (auto e = reader.Next()) got.push_back(*e);
    // Entries before the damage are still delivered; the damaged one is not, even when its header
    // is whole.
    EXPECT_EQ(got.size(), c.whole);
    if (*c.damage == '\0') {
      EXPECT_EQ(reader.error(), "");
    } else {
      // The message starts with the name given to the reader, so a log tells which queue was hurt.
      EXPECT_EQ(reader.error().rfind("LOCAL.NET: ", 0), 0u) << reader.error();
      EXPECT_NE(reader.error().find(c.damage), std::string::npos) << reader.error();
    }
    EXPECT_FALSE(reader.Next().has_value());  // reading stays stopped
    if (c.whole >= 1) {
      EXPECT_EQ(got[0].offset, 0);
      EXPECT_EQ(got[0].text, "Hello");
    }
    if (c.whole == 2) {
      EXPECT_EQ(got[1].offset, 587);
      EXPECT_EQ(got[1].text, "");
    }
  }
}

TEST_F(MessageBase, AppendQueueEntryWritesHeaderAndTextInOnePiece) {
  MessageHeader h = SampleHeader();
  // Both numbers are wrong on purpose: AppendQueueEntry must store position 0 and the real length
  // of the text in place of the caller's 99 and 12345.
  h.textPosition = 99;  // a queue entry's text follows its header
  h.textLength = 12345;
  ASSERT_TRUE(suite::AppendQueueEntry(rt_, rt_.paths.Data() + "\\LOCAL.NET", h, ""));
  EXPECT_EQ(fs::file_size(Data("LOCAL.NET")), 582u);  // text length 0: a bare header
  // The name in lower case must reach the file that already exists, not make a second one. The
  // literal is split because "\x040" would be read as the single byte 0x40.
  ASSERT_TRUE(suite::AppendQueueEntry(rt_, rt_.paths.Data() + "\\local.net", h, "Line one\r\n\x04" "0PID: x\r\n"));

  std::string error;
  const auto entries = ReadQueue(Data("LOCAL.NET"), &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].header.textLength, 0);
  EXPECT_EQ(entries[0].header.textPosition, 0);
  EXPECT_EQ(entries[1].offset, 582);
  // Ten bytes for each of the two lines, line ends and the leading 0x04 included.
  EXPECT_EQ(entries[1].header.textLength, 20);
  EXPECT_EQ(entries[1].header.textPosition, 0);
  EXPECT_EQ(entries[1].text, "Line one\r\n\x04" "0PID: x\r\n");
  EXPECT_EQ(suite::RTrim(entries[1].header.subject), "Re: caf\x82 menu");
  EXPECT_EQ(fs::file_size(Data("LOCAL.NET")), 582u * 2 + 20);
}

// ----------------------------------------------------------------- area files

TEST_F(MessageBase, AreaFilesAppendAndReadBack) {
  // The sample's text position 77 and length 5 must not survive: appending sets both from the
  // state of the text file.
  MessageHeader h = SampleHeader();
  h.subject = "first";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "DEADMAIL", h, "AREA text one\r\n"));
  h.subject = "empty";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "DEADMAIL", h, ""));
  h.subject = "second";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "deadmail", h, "two\r\n"));

  // The texts stand end to end with nothing between them, so only the position and length in a
  // header can tell them apart.
  EXPECT_EQ(ReadFile(dir_ / "msgs" / "DEADMAIL.BIN"), "AREA text one\r\ntwo\r\n");
  // The empty message adds no text but still has its own record.
  EXPECT_EQ(fs::file_size(dir_ / "msgs" / "DEADMAIL.DAT"), 3u * 582);

  auto reader = suite::AreaReader::Open(rt_, "DEADMAIL");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Count(), 3);
  std::vector<suite::QueueEntry> got;
  while (auto e = reader->Next()) got.push_back(*e);
  ASSERT_EQ(got.size(), 3u);
  // Positions count from 1: the first text covers bytes 1 to 15, so the third message, after the
  // empty one, starts at 16.
  EXPECT_EQ(got[0].header.textPosition, 1);
  EXPECT_EQ(got[0].header.textLength, 15);
  EXPECT_EQ(got[0].text, "AREA text one\r\n");
  EXPECT_EQ(got[1].header.textLength, 0);
  EXPECT_EQ(got[1].text, "");
  // Offsets count from 0, unlike record numbers and text positions, so the third record is at
  // 1164.
  EXPECT_EQ(got[2].offset, 2 * 582);
  EXPECT_EQ(got[2].header.textPosition, 16);
  EXPECT_EQ(got[2].text, "two\r\n");
  EXPECT_TRUE(reader->damage().empty());

  // Status written back into record 2.
  got[1].header.status = 1;
  // Records are numbered from 1, so got[1] belongs to record 2.
  ASSERT_TRUE(suite::WriteAreaHeader(rt_, "DEADMAIL", 2, got[1].header));
  // Opened afresh, so the status comes from the file and not from the header changed above.
  EXPECT_EQ(suite::AreaReader::Open(rt_, "DEADMAIL")->Read(2)->header.status, 1);
  // The area has three records; writing to a ninth is refused.
  EXPECT_FALSE(suite::WriteAreaHeader(rt_, "DEADMAIL", 9, got[1].header));
}

TEST_F(MessageBase, DamagedAreaIsReportedAndTheRestRead) {
  MessageHeader h;
  h.subject = "whole";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "TEST", h, "abc"));
  h.subject = "lost text";
  h.textPosition = 2;
  h.textLength = 1000;  // far beyond the 3 bytes of TEST.BIN
  // Built by hand: record 1 is whole, record 2 at offset 582 has a text that is not there, and
  // seven stray bytes follow at 1164.
  std::string dat = ReadFile(dir_ / "msgs" / "TEST.DAT") + suite::ToText(h.Encode()) + "partial";
  WriteFile(dir_ / "msgs" / "TEST.DAT", dat);
  {
    auto reader = suite::AreaReader::Open(rt_, "TEST");
    ASSERT_TRUE(reader);
    // Only whole records count: 1171 bytes hold two of 582.
    EXPECT_EQ(reader->Count(), 2);
    std::vector<suite::QueueEntry> got;
    while (auto e = reader->Next()) got.push_back(*e);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "abc");
    EXPECT_EQ(suite::RTrim(got[1].header.subject), "lost text");
    // A message whose text cannot be read still comes back with its header and an empty text, so
    // one bad record does not hide those after it.
    EXPECT_EQ(got[1].text, "");
    // The torn tail is listed first and the missing text second; the checks below rely on this
    // order.
    ASSERT_EQ(reader->damage().size(), 2u);
    EXPECT_NE(reader->damage()[0].find("TEST.DAT: partial record of 7 bytes at offset 1164"), std::string::npos)
        << reader->damage()[0];
    EXPECT_NE(reader->damage()[1].find("TEST.BIN"), std::string::npos);
    EXPECT_NE(reader->damage()[1].find("offset 582"), std::string::npos) << reader->damage()[1];
  }
  // The next message replaces the torn record, so the records stay aligned.
  h.subject = "after repair";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "TEST", h, "de"));
  // The seven stray bytes were dropped before the append; left in place, they would make the file
  // 1753 bytes long and shift the new record.
  EXPECT_EQ(fs::file_size(dir_ / "msgs" / "TEST.DAT"), 3u * 582);
  auto reader = suite::AreaReader::Open(rt_, "TEST");
  const auto third = reader->Read(3);
  ASSERT_TRUE(third);
  EXPECT_EQ(suite::RTrim(third->header.subject), "after repair");
  // TEST.BIN held the three bytes "abc", so the new text starts at 4. Record 2's false claim of
  // 1000 bytes plays no part in that.
  EXPECT_EQ(third->header.textPosition, 4);
  EXPECT_EQ(third->text, "de");
}

// An area without files opens as an empty one, with no damage reported, so a caller need not check
// that it exists.
TEST_F(MessageBase, MissingAreaIsEmpty) {
  auto reader = suite::AreaReader::Open(rt_, "NOWHERE");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Count(), 0);
  EXPECT_FALSE(reader->Next());
  EXPECT_TRUE(reader->damage().empty());
}

// ----------------------------------------------------------------------- users

void WriteUserIndex(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& users) {
  std::string all;
  for (const auto& [name, second] : users) {
    // No number is stored in the record: a user's number is the record's place in the file,
    // counted from 1, so the order of the list matters.
    suite::UserIndexRecord r;
    r.name = name;
    r.secondName = second;
    all += suite::ToText(r.Encode());
  }
  WriteFile(p, all);
}

TEST_F(MessageBase, UserNumberOfName) {
  // The blank entry keeps place 5, so Bob Marsh is user 6. Ann Lee is both the name of user 4 and
  // the second name of user 6, and the lower number wins.
  WriteUserIndex(Data("userfile.idx"), {
                                           {"Board SysOp", ""},
                                           {"Dan Carver", "Hammer"},
                                           {"SysOp", ""},  // never reached: SYSOP is always user 1
                                           {"Ann Lee", ""},
                                           {"", ""},
                                           {"Bob Marsh", "Ann Lee"},
                                           {"Carl Hunt", "Nightowl"},
                                       });
  // Case and trailing blanks are ignored, but a leading blank counts, so " Dan Carver" is not
  // found. An unknown name gives 1, the same as the SysOp, so callers cannot tell the two apart
  // from the result.
  const struct {
    const char* name;
    std::int32_t expected;
  } cases[] = {
      {"sysop ", 1},      {"SYSOP", 1},      {"Nightowl", 7}, {"nightowl   ", 7}, {"DAN CARVER", 2},
      {"hammer", 2},      {"Ann Lee", 4},    {"Bob Marsh", 6}, {"Nobody Here", 1}, {" Dan Carver", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::UserNumberOfName(rt_, c.name), c.expected) << c.name;

  fs::remove(Data("userfile.idx"));
  // A missing index is no error; the lookup falls back to user 1 as for an unknown name.
  EXPECT_EQ(suite::UserNumberOfName(rt_, "Nightowl"), 1);
}

TEST_F(MessageBase, UserNameOfNumber) {
  std::string all;
  for (const char* name : {"Board SysOp", "Dan Carver", "Ann Lee"}) {
    suite::UserRecord r;
    r.SetName(name);
    all += suite::ToText(r.Encode());
  }
  // Five bytes after three whole records, so user 4 must be treated as missing.
  WriteFile(Data("USERFILE.DAT"), all + "short");  // a partial record is no user
  EXPECT_EQ(suite::UserNameOfNumber(rt_, 2, 0), "Dan Carver");
  EXPECT_EQ(suite::UserNameOfNumber(rt_, 3, 9), "Ann Lee");
  // The third argument only matters when no record is found: 0 and 1 give "SysOp", the higher
  // values used here give "Unknown". Numbers below 1 take the same fallback.
  EXPECT_EQ(suite::UserNameOfNumber(rt_, 4, 1), "SysOp");
  EXPECT_EQ(suite::UserNameOfNumber(rt_, 0, 1), "SysOp");
  EXPECT_EQ(suite::UserNameOfNumber(rt_, 4, 2), "Unknown");
  EXPECT_EQ(suite::UserNameOfNumber(rt_, -3, 5), "Unknown");
  fs::remove(Data("USERFILE.DAT"));
  EXPECT_EQ(suite::UserNameOfNumber(rt_, 1, 0), "SysOp");
}

TEST(BoardUsers, MadeByTheBoardMakerAndFoundByTheLookups) {
  orintest::Board board(R"(
    [paths]
    data = "userdata"
    [[user]]
    name = "Sam Sysop"
    [[user]]
    name = "Dan Carver"
    alias = "Hammer"
    [[user]]
    name = "Ann Lee"
    [[user]]
    name = "Bob Marsh"
    [[user]]
    name = "Eve Stone"
    [[user]]
    name = "Fay Wood"
    [[user]]
    name = "Carl Hunt"
    alias = "Nightowl"
  )");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // An index record is two names of 40 bytes and two more bytes, 82 in all; a user record is 1048.
  EXPECT_EQ(board.Read("userdata/userfile.idx").size(), 7u * 82);
  EXPECT_EQ(board.Read("userdata/USERFILE.DAT").size(), 7u * 1048);
  const std::string idx = board.Read("userdata/userfile.idx");
  // User 7 has the seventh record, at offset 6 * 82 = 492.
  EXPECT_EQ(idx.substr(6 * 82, 82), suite::PadRight("Carl Hunt", 40) + suite::PadRight("Nightowl", 40) +
                                        std::string(2, '\0'));
  // User 2's record starts at 1048, and the name lies 40 bytes into it.
  EXPECT_EQ(board.Read("userdata/USERFILE.DAT").substr(1048 + 40, 40), suite::PadRight("Dan Carver", 40));

  // The board's own view: its paths from syspaths.cfg, its drives from drives.cfg.
  suite::Runtime rt;
  rt.host.LoadDrives(board.dir());
  // The paths come from the file the board maker wrote, so the lookups below only succeed if it
  // leads them to "userdata".
  rt.paths = suite::SystemPaths::Decode(suite::ToBytes(board.Read("syspaths.cfg")));
  EXPECT_EQ(suite::UserNumberOfName(rt, "nightowl "), 7);
  EXPECT_EQ(suite::UserNumberOfName(rt, "HAMMER"), 2);
  EXPECT_EQ(suite::UserNameOfNumber(rt, 5, 3), "Eve Stone");
  EXPECT_EQ(suite::UserNameOfNumber(rt, 8, 3), "Unknown");
}

TEST(BoardUsers, BadUserTablesAreRefused) {
  // The first table has an alias but no name; the second has a name of 41 characters, one more
  // than its field holds. Both errors must say which user is meant.
  for (const char* description : {"[[user]]\nalias = \"x\"\n",
                                  "[[user]]\nname = \"A name much longer than forty characters!\"\n"}) {
    orintest::Board board(description);
    EXPECT_FALSE(board.made()) << description;
    EXPECT_NE(board.mkboardRun().err.find("user 1"), std::string::npos) << board.mkboardRun().err;
  }
}

// ------------------------------------------------------------- posting a report

class PostToSysop : public MessageBase {
 protected:
  void SetUp() override {
    MessageBase::SetUp();
    // Networks are numbered from 1 and slot 0 stays unused, so two networks need three slots. With
    // network 2 selected, the report is sent from its address to that of network 1.
    rt_.networks.resize(3);
    rt_.networkCount = 2;
    rt_.networks[1] = {"BOARD-1", suite::kNativeNetwork, "HearthLink"};
    rt_.networks[2] = {"2:250/17", suite::kFidoNetwork, "FidoNet"};
    rt_.NetworkNumber = 2;
  }
};

TEST_F(PostToSysop, LongReportGoesInThreeParts) {
  // 1000 lines of 70 bytes with their line ends: 70,000 bytes.
  std::string report;
  std::vector<std::string> lines;
  for (int i = 1; i <= 1000; ++i) {
    char buf[80];
    // The number part takes 10 characters, so 58 more and the line end make 70 bytes. Each tenth
    // line has 45 characters and 13 blanks instead, which is again 70 before trimming.
    std::snprintf(buf, sizeof buf, "Line %04d %s", i, std::string(i % 10 == 0 ? 45 : 58, 'x').c_str());
    std::string line = buf;
    // Stored before the blanks are added, because this is the form in which the line must arrive.
    lines.push_back(line);
    if (i % 10 == 0) line += std::string(13, ' ');  // trailing blanks are trimmed
    report += line + "\r\n";
  }
  ASSERT_EQ(report.size(), 70000u);
  const fs::path input = Data("NODUS.REP");
  WriteFile(input, report);

  suite::PostFileToSysop(rt_, "Daily Report", rt_.paths.Data() + "\\NODUS.REP");

  // Posting uses up the report: neither the input nor the part file made from it may be left
  // behind.
  EXPECT_FALSE(fs::exists(input));
  EXPECT_FALSE(fs::exists(Data("NODUS.SHT")));
  std::string error;
  const auto entries = ReadQueue(Data("LOCAL.NET"), &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(entries.size(), 3u);

  // Only the later parts carry a number; the first keeps the plain subject.
  const char* subjects[] = {"Daily Report", "Daily Report {Part 2}", "Daily Report {Part 3}"};
  std::vector<std::string> posted;  // the report's lines as they arrived
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const MessageHeader& h = entries[i].header;
    EXPECT_EQ(suite::RTrim(h.subject), subjects[i]);
    EXPECT_EQ(h.fromUser, 1);
    EXPECT_EQ(h.toUser, 1);
    EXPECT_EQ(suite::RTrim(h.fromName), "ORIN Fido Gateway");
    EXPECT_EQ(suite::RTrim(h.toName), "SysOp");
    EXPECT_EQ(suite::RTrim(h.fromAddress), "2:250/17");
    EXPECT_EQ(suite::RTrim(h.toAddress), "BOARD-1");
    EXPECT_EQ(h.fromNetwork, 2);
    EXPECT_EQ(h.toNetwork, 1);
    EXPECT_EQ(h.originNetwork, 2);
    EXPECT_EQ(suite::RTrim(h.area), "EMAIL");
    EXPECT_EQ(h.textPosition, 0);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.netmailMark, 0);
    EXPECT_EQ(h.replyId, 0);
    EXPECT_EQ(h.attachedSize, 0);
    EXPECT_EQ(suite::RTrim(h.attachedName), "");
    EXPECT_EQ(suite::RTrim(h.dateText).size(), 25u);  // for example Sun Nov 06, 1994 13:45:10
    EXPECT_NE(h.writtenTime, 0);
    const std::string& text = entries[i].text;
    EXPECT_EQ(static_cast<std::size_t>(h.textLength), text.size());
    // A part is closed only after a whole line has taken it past 30720 bytes, so it may exceed
    // that by up to one line; no line is split between messages.
    EXPECT_LE(text.size(), 30720u + 72u);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Parts after the first begin with the program header.
    if (i > 0) {
      EXPECT_EQ(text.rfind("ORIN Fido Gateway", 0), 0u);
    }
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end - at);
      // Lines of the program header in later parts do not begin with "Line " and are left out
      // here.
      if (line.rfind("Line ", 0) == 0) posted.push_back(line);
      at = end + 2;
    }
  }
  // The first message ends with the line that takes it past 30720 bytes.
  std::size_t firstPart = 0;
  for (std::size_t k = 0; firstPart <= 30720; ++k) firstPart += lines[k].size() + 2;
  EXPECT_EQ(entries[0].text.size(), firstPart);
  // Across the three parts each line must arrive once, in order and without its trailing blanks.
  EXPECT_EQ(posted, lines);

  const std::string shown = ConsoleText();
  EXPECT_NE(shown.find("Sending Daily Report to SysOp"), std::string::npos);
  EXPECT_NE(shown.find("  Sending Part 3"), std::string::npos);
}

TEST_F(PostToSysop, FileWithoutLinesStillPostsOnePart) {
  rt_.NetworkNumber = 0;  // no network selected: from network 1
  WriteFile(Data("nodus.rep"), "");
  suite::PostFileToSysop(rt_, "Daily Report", rt_.paths.Data() + "\\nodus.rep");
  EXPECT_FALSE(fs::exists(Data("nodus.rep")));
  // The ending is replaced whatever its case, and the rest of the name keeps its spelling.
  EXPECT_FALSE(fs::exists(Data("nodus.SHT")));
  // One bare header: the empty report is still announced by its subject, with text length 0.
  EXPECT_EQ(fs::file_size(Data("LOCAL.NET")), 582u);
  const auto entries = ReadQueue(Data("LOCAL.NET"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(suite::RTrim(entries[0].header.subject), "Daily Report");
  EXPECT_EQ(entries[0].header.textLength, 0);
  EXPECT_EQ(entries[0].header.fromNetwork, 1);
  EXPECT_EQ(entries[0].header.originNetwork, 1);
}

TEST_F(PostToSysop, NameWithoutRepKeepsTheInputApartFromThePart) {
  // The part file must never be the input itself.
  WriteFile(Data("REPORT.TXT"), "one  \r\ntwo\r\n");
  // If the part's name came only from exchanging .REP for .SHT, this name would stay as it is, and
  // writing the part would destroy the report while it is being read.
  suite::PostFileToSysop(rt_, "Notes", rt_.paths.Data() + "\\REPORT.TXT");
  const auto entries = ReadQueue(Data("LOCAL.NET"));
  ASSERT_EQ(entries.size(), 1u);
  // The two blanks after "one" are trimmed here as well.
  EXPECT_EQ(entries[0].text, "one\r\ntwo\r\n");
  EXPECT_FALSE(fs::exists(Data("REPORT.TXT")));
  EXPECT_FALSE(fs::exists(Data("REPORT.TXT.SHT")));
}

TEST_F(PostToSysop, SysopNameComesFromTheUserFile) {
  // A single record makes this user 1, whose name is used for the recipient; without a user file
  // the header says "SysOp", as in the long report above.
  suite::UserRecord r;
  r.SetName("Board Keeper");
  WriteFile(Data("USERFILE.DAT"), suite::ToText(r.Encode()));
  WriteFile(Data("NODUS.REP"), "text\r\n");
  suite::PostFileToSysop(rt_, "Report", rt_.paths.Data() + "\\NODUS.REP");
  const auto entries = ReadQueue(Data("LOCAL.NET"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(suite::RTrim(entries[0].header.toName), "Board Keeper");
}

}  // namespace
