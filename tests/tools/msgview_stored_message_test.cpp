// The message viewer on the front end's stored messages (*.MSG): the header
// fields and the addresses as the conversion reads them, and damaged files
// listed as far as they are whole and reported with exit code 1.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "fido/stored_message.h"
#include "support/board.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

orintest::RunResult RunViewer(const fs::path& work, std::vector<std::string> args) {
  args.insert(args.begin(), orintest::BinPath("msgview").string());
  return orintest::RunProgram(args, work);
}

// Builds a whole stored message file: the encoded header, then the text just as given. The caller
// supplies the ending NUL or leaves it out, which the damaged cases below depend on.
std::string Stored(const std::string& text) {
  fido::StoredMessageHeader h;
  // The explicit length of 14 carries the bytes past the NUL: 7 for the name, 1 for the NUL, 2
  // control bytes and 4 for "junk". Without it the string would end at the NUL.
  h.fromName = std::string("Joe Far\0\x7f\x12junk", 14);  // stack bytes behind the NUL, as some writers leave
  h.toName = "Sam Sysop";
  h.subject = "C:\\FILES\\X.ZIP";
  h.dateTime = "06 Nov 94  13:05:22";
  h.origNet = 280;
  h.origNode = 5;
  h.destNet = 105;
  h.destNode = 42;
  h.destZone = 9;  // not what the conversion reads
  h.attribute = fido::attr::kPrivate | fido::attr::kFileAttached;
  return suite::ToText(h.Encode()) + text;
}

TEST(MsgViewStoredMessage, ShowsTheMessageAsTheConversionReadsIt) {
  // The process number in the name keeps test runs going on at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("msgview-msg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The length 35 takes in the ending NUL: 23 bytes for the INTL line with its return, 11 for the
  // second line, 1 for the NUL.
  orintest::WriteFile(dir / "12.MSG", Stored(std::string("\x01INTL 1:105/42 2:280/5\rHere it is\r\0", 35)));

  orintest::RunResult r = RunViewer(dir, {"12.MSG"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Joe Far")) << r.out;
  // The header holds only net 280 and node 5 for the sender; zone 2 comes from the INTL line.
  EXPECT_TRUE(Has(r.out, "2:280/5")) << r.out;
  EXPECT_TRUE(Has(r.out, "1:105/42")) << r.out;
  EXPECT_TRUE(Has(r.out, "Attached (Pvt File)")) << r.out;
  EXPECT_FALSE(Has(r.out, "junk")) << r.out;

  r = RunViewer(dir, {"--json", "12.MSG"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The raw field still shows the 9 from the header, while the address made for the reader has
  // zone 1 from INTL.
  EXPECT_TRUE(Has(r.out, "\"destZone\": 9")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"toAddress\": \"1:105/42\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"subject\": \"C:\\\\FILES\\\\X.ZIP\"")) << r.out;

  r = RunViewer(dir, {"--show", "1", "12.MSG"});
  EXPECT_TRUE(Has(r.out, "Here it is")) << r.out;

  struct Damaged {
    std::string bytes;
    const char* said;
  };
  // The second text is a plain literal, so no NUL gets into the string. In the third, 11 bytes
  // cover "Text", the return, the NUL, "More" and the literal's own ending NUL, which leaves 5
  // bytes behind the first NUL.
  const Damaged damaged[] = {
      {std::string(100, 'x'), "100 bytes, shorter than the 190-byte stored message header"},
      {Stored("No end\r"), "the text has no ending NUL"},
      {Stored(std::string("Text\r\0More", 11)), "5 bytes behind the text's NUL"},
  };
  for (const Damaged& d : damaged) {
    orintest::WriteFile(dir / "13.msg", d.bytes);
    r = RunViewer(dir, {"13.msg"});
    EXPECT_EQ(r.exitCode, 1) << d.said;
    EXPECT_TRUE(Has(r.err, d.said)) << r.err;
    // The viewer must leave a damaged file byte for byte as it was.
    EXPECT_EQ(orintest::ReadFile(dir / "13.msg"), d.bytes);
  }
  fs::remove_all(dir);
}

}  // namespace
