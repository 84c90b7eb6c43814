// The message viewer, run as a program on queue and area files written here.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "support/board.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

using orintest::ReadFile;

// Runs msgview with the arguments in the directory.
orintest::RunResult RunViewer(const fs::path& work, std::vector<std::string> args) {
  args.insert(args.begin(), orintest::BinPath("msgview").string());
  return orintest::RunProgram(args, work);
}

class MsgView : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and the real directory
    // name is known only after the call.
    std::string tmpl = (fs::temp_directory_path() / "msgview-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Area messages appended through this runtime land in the scratch directory too, where the
    // area test looks for them.
    rt_.paths.dirs[suite::SystemPaths::kMessage] = dir_.string();
    queue_ = dir_ / "LOCAL.NET";
    suite::MessageHeader h;
    h.fromUser = 0;
    h.toUser = 7;
    h.fromName = "Dan Carver";
    h.toName = "Carl \"Nightowl\" Hunt";
    h.fromAddress = "2:250/17";
    h.toAddress = "1:105/42";
    h.fromNetwork = 3;
    h.toNetwork = 1;
    h.subject = "Caf\x82 opening";  // code page 437: e acute
    h.dateText = "06 Nov 94  13:05:22";
    h.area = "EMAIL";
    h.netmailMark = 100;
    // The empty text makes this entry just its header of 582 bytes, so the second entry starts at
    // offset 582. The same header object is then reused: fields not set again, such as
    // netmailMark, carry over into the second entry.
    ASSERT_TRUE(suite::AppendQueueEntry(rt_, queue_.string(), h, ""));
    h.fromName = "Ann Lee";
    h.toName = "All";
    h.toAddress = "{EchoMail}";
    h.area = "FIDOTEST";
    h.subject = "Second";
    ASSERT_TRUE(suite::AppendQueueEntry(rt_, queue_.string(), h, kText));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The literals are split after \x04 and \x03 because a hex escape takes in all hex digits that
  // follow: "\x040A" or "\x03B" would be read as one character. The four lines come to 17, 14, 16
  // and 19 bytes, the 66 that the tests expect.
  static constexpr const char* kText =
      "\x04" "0AREA:FIDOTEST\r\nHello \x01there\r\nColour \x03" "Bgreen\r\n\x04" "0SEEN-BY: 250/17\r\n";
  fs::path dir_;
  fs::path queue_;
  suite::Runtime rt_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(MsgView, ListsAQueueFile) {
  const orintest::RunResult r = RunViewer(dir_, {queue_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "#1 at offset 0: area EMAIL, text 0 bytes\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "From:    Dan Carver <2:250/17>\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "To:      Carl \"Nightowl\" Hunt <1:105/42>\n")) << r.out;
  // The stored byte 0x82 must come out as the Unicode letter, not as it stands in the file.
  EXPECT_TRUE(Has(r.out, "Subject: Caf\u00e9 opening\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Date:    06 Nov 94  13:05:22\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "#2 at offset 582: area FIDOTEST, text 66 bytes\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "To:      All <{EchoMail}>\n")) << r.out;
}

TEST_F(MsgView, ShowsTextWithHiddenLinesMarked) {
  const orintest::RunResult r = RunViewer(dir_, {"--show", "2", queue_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Has(r.out, "#1 ")) << r.out;
  EXPECT_TRUE(Has(r.out, "  netmailMark    100\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "  area           \"FIDOTEST\"\n")) << r.out;
  // A line starting with byte 4 and "0" is marked [hidden] and loses those two characters. Other
  // control bytes inside a line appear in caret form, and the B after ^C is ordinary text.
  EXPECT_TRUE(Has(r.out,
                  "Text:\n"
                  "[hidden] AREA:FIDOTEST\n"
                  "Hello ^Athere\n"
                  "Colour ^CBgreen\n"
                  "[hidden] SEEN-BY: 250/17\n"))
      << r.out;

  // Asking for a number beyond the last message gives exit code 2, as a wrong command line does,
  // and not the 1 kept for damage.
  const orintest::RunResult missing = RunViewer(dir_, {"--show", "3", queue_.string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Has(missing.err, "no message 3")) << missing.err;
}

TEST_F(MsgView, JsonHasEveryFieldEscaped) {
  const orintest::RunResult r = RunViewer(dir_, {"--json", queue_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.front(), '[');
  EXPECT_TRUE(Has(r.out, "{\"number\": 1, \"offset\": 0, \"fromUser\": 0, \"toUser\": 7, \"fromName\": \"Dan Carver\", "
                         "\"toName\": \"Carl \\\"Nightowl\\\" Hunt\""))
      << r.out;
  EXPECT_TRUE(Has(r.out, "\"subject\": \"Caf\u00e9 opening\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"reserved518\": \"\", \"text\": \"\"}")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"text\": \"\\u00040AREA:FIDOTEST\\r\\nHello \\u0001there\\r\\n")) << r.out;
  // These are fields the setup never set, or that were filled in on writing, such as the text
  // length; they must be in the output even when zero or empty.
  for (const char* field : {"\"toNetwork\": 1", "\"writtenTime\": 0", "\"status\": 0", "\"attachedPath\": \"\"",
                            "\"textPosition\": 0", "\"textLength\": 66", "\"originNetwork\": 0", "\"reserved488\": 0"})
    EXPECT_TRUE(Has(r.out, field)) << field;
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "}\n]\n");
}

TEST_F(MsgView, DamagedQueueListsWhatIsWhole) {
  const std::string whole = ReadFile(queue_);
  struct Case {
    const char* what;
    std::string data;
    const char* damage;
  } cases[] = {
      {"cut inside the second header", whole.substr(0, 582 + 300), "header cut short at offset 582"},
      {"cut inside the second text", whole.substr(0, whole.size() - 10), "offset 582"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path damaged = dir_ / "pending.3";
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.data;
    const orintest::RunResult r = RunViewer(dir_, {damaged.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.out, "#1 at offset 0")) << r.out;
    // In a queue the text follows its header in the same file, and an entry whose text is cut
    // short is not listed at all.
    EXPECT_FALSE(Has(r.out, "#2 ")) << r.out;
    EXPECT_TRUE(Has(r.err, damaged.string())) << r.err;
    EXPECT_TRUE(Has(r.err, c.damage)) << r.err;
  }

  // A huge text length in an otherwise empty file: no entry, no crash.
  std::string huge = whole.substr(0, 582);
  // Bytes 482 to 485 hold the text length, low byte first, so FF FF FF 7F reads as 2147483647, the
  // largest signed 32-bit number. Adding an offset to it in 32 bits would overflow.
  huge[482] = '\xFF';
  huge[483] = '\xFF';
  huge[484] = '\xFF';
  huge[485] = '\x7F';
  const fs::path damaged = dir_ / "SPOOL.NET";
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << huge;
  const orintest::RunResult r = RunViewer(dir_, {"--json", damaged.string()});
  EXPECT_EQ(r.exitCode, 1);
  // Even with no entry to show, the output must remain a valid, empty JSON array.
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_TRUE(Has(r.err, "text length 2147483647 of the header at offset 0")) << r.err;
}

TEST_F(MsgView, ListsAnAreaWithItsTexts) {
  suite::MessageHeader h;
  h.fromName = "Ann Lee";
  h.subject = "In the dead letters";
  h.area = "DEADMAIL";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "DEADMAIL", h, "first text\r\n"));
  h.subject = "Another";
  ASSERT_TRUE(suite::AppendAreaMessage(rt_, "DEADMAIL", h, "second\r\n"));
  // The viewer finds the text file beside the header file whatever its case.
  fs::rename(dir_ / "DEADMAIL.BIN", dir_ / "deadmail.bin");

  orintest::RunResult r = RunViewer(dir_, {"--show", "2", (dir_ / "DEADMAIL.DAT").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // An area keeps its texts in a file of their own, so the second header is at 582 although the
  // first message has a text.
  EXPECT_TRUE(Has(r.out, "#2 at offset 582: area DEADMAIL, text 8 bytes\n")) << r.out;
  // The first text takes 12 bytes, and the second one's position is 13.
  EXPECT_TRUE(Has(r.out, "  textPosition   13\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Text:\nsecond\n")) << r.out;

  // A text beyond the end of the text file is damage; the other messages still show.
  fs::resize_file(dir_ / "deadmail.bin", 15);
  r = RunViewer(dir_, {(dir_ / "DEADMAIL.DAT").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.out, "#1 at offset 0")) << r.out;
  // Unlike a queue entry, an area message with a damaged text is still listed, since its header is
  // intact.
  EXPECT_TRUE(Has(r.out, "#2 at offset 582")) << r.out;
  EXPECT_TRUE(Has(r.err, "deadmail.bin: text of message 2 (header at offset 582")) << r.err;
}

TEST_F(MsgView, BadCommandLinesAndMissingFiles) {
  const fs::path& work = dir_;
  // No file "x" exists, yet the errors expected with it are about the options, so those must be
  // checked before the file is opened. A missing file gives exit code 2 as well.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{}, "no file given"},
      {{"--show", "0", "x"}, "--show takes a message number"},
      {{"--frobnicate", "x"}, "unknown option --frobnicate"},
      {{"--kind", "parcel", "x"}, "unknown kind \"parcel\""},
      {{"/nonexistent/LOCAL.NET"}, "/nonexistent/LOCAL.NET: File not found"},
  };
  for (const Case& c : cases) {
    const orintest::RunResult r = RunViewer(work, c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
  }
}

}  // namespace
