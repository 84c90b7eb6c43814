// The message viewer on packets: one written by the board maker's packet
// writer, and damaged ones, which it lists as far as they are whole, never
// changes, and reports with exit code 1.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "tosser/packet_maker.h"

namespace {

namespace fs = std::filesystem;
using tosstest::Addr;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program path goes in as the first argument, and the working directory is `work`, so a test
// can name its file relatively, such as "22.pkt".
orintest::RunResult RunViewer(const fs::path& work, std::vector<std::string> args) {
  args.insert(args.begin(), orintest::BinPath("msgview").string());
  return orintest::RunProgram(args, work);
}

TEST(MsgViewPacket, ListsAndShowsAPacketFromAnotherSystem) {
  orintest::Board board(R"(
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
[[inbound]]
network = 2
from = "1:105/1"
password = "sEcReT1"
origin = "Portland Hub"
[[inbound.message]]
area = "FIDO.TEST"
from = "Joe Hub"
subject = "Caf\u00e9"
text = ["Testing."]
[[inbound.message]]
from = "Ann Walker"
from_address = "2:280/5.2"
to = "Sam Sysop"
subject = "Hello"
text = ["Hi Sam."]
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // The packet writer picks the file name, so the test looks it up. The size check must stop the
  // test, since files[0] would not exist in an empty list.
  const std::vector<std::string> files = board.Files("netmail");
  ASSERT_EQ(files.size(), 1u);
  const fs::path packet = board.Path("netmail/" + files[0]);

  orintest::RunResult r = RunViewer(board.dir(), {packet.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The packet header is listed as entry #0, so the messages proper count from 1. It takes 58
  // bytes, which puts message #1 at offset 58.
  EXPECT_TRUE(Has(r.out,
                  "#0 at offset 0: area packet header, text 0 bytes\n"
                  "  From:    origin <1:105/1>\n"
                  "  To:      destination <1:105/42>\n"
                  "  Subject: type 2, password set, product code 00\n"))
      << r.out;
  // The first message names neither a recipient nor its own address: it comes out as written to
  // All, from the address of the [[inbound]] table.
  EXPECT_TRUE(Has(r.out,
                  "#1 at offset 58: area FIDO.TEST, text 119 bytes\n"
                  "  From:    Joe Hub <1:105/1>\n"
                  "  To:      All <1:105/42>\n"
                  "  Subject: Caf\u00e9\n"))
      << r.out;
  // NetMail: the writer's zone and point from the INTL and FMPT lines.
  EXPECT_TRUE(Has(r.out, "area NetMail (Pvt), text ")) << r.out;
  EXPECT_TRUE(Has(r.out, "  From:    Ann Walker <2:280/5.2>\n  To:      Sam Sysop <1:105/42>\n")) << r.out;
  // The header line says only that a password is set. The password itself must not reach the
  // output, here or in the JSON below.
  EXPECT_FALSE(Has(r.out, "sEcReT1"));

  // With --show 2 the output holds that one message, so even the packet header's entry #0 must be
  // gone.
  r = RunViewer(board.dir(), {"--show", "2", packet.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Has(r.out, "#0 ")) << r.out;
  EXPECT_TRUE(Has(r.out, "  attribute      1\n  attributeText  \"Pvt\"\n")) << r.out;
  // The control byte 1 before each of these lines is shown as ^A. INTL gives the writer as 2:280/5
  // and FMPT adds point 2, which makes the 2:280/5.2 listed above.
  EXPECT_TRUE(Has(r.out, "Text:\n^AINTL 1:105/42 2:280/5\n^AFMPT 2\n^AMSGID: 2:280/5.2 ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nHi Sam.\n")) << r.out;

  r = RunViewer(board.dir(), {"--json", packet.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // In the JSON the packet header is also an element of the array, with number 0, and comes before
  // the messages.
  EXPECT_TRUE(Has(r.out, "[\n  {\"number\": 0, \"offset\": 0, \"origin\": \"1:105/1\", \"destination\": \"1:105/42\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"password\": \"set\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"areaTag\": \"FIDO.TEST\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"text\": \"AREA:FIDO.TEST\\r\\u0001MSGID: 1:105/1 ")) << r.out;
  EXPECT_FALSE(Has(r.out, "sEcReT1"));
}

TEST(MsgViewPacket, Type22HeaderShownWithItsAddressesAndDomains) {
  // The message's addresses have no points, while the packet header below is built with points 3
  // and 1. The points expected in the listing can therefore only come from the header.
  tosstest::Message m;
  m.from = Addr("2:280/5");
  m.to = Addr("1:105/42");
  m.subject = "Hello";
  m.text = "Hi\r";
  orintest::Board scratch("");
  // The two zero bytes are the packet's end marker. They need a counted string, because a plain
  // "\0\0" literal would convert to an empty one.
  scratch.Write("22.pkt", tosstest::Type22HeaderBytes(Addr("2:280/5.3"), Addr("1:105/42.1")) +
                              tosstest::MessageBytes(m) + std::string(2, '\0'));
  orintest::RunResult r = RunViewer(scratch.dir(), {"22.pkt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out,
                  "  From:    origin <2:280/5.3>\n"
                  "  To:      destination <1:105/42.1>\n"
                  "  Subject: type 2.2, password none, product code 00\n"))
      << r.out;
  r = RunViewer(scratch.dir(), {"--json", "22.pkt"});
  EXPECT_TRUE(Has(r.out, "\"destDomain\": \"fidonet\"")) << r.out;
}

TEST(MsgViewPacket, DamagedPacketsListWhatIsWholeAndStayUnchanged) {
  const auto from = Addr("1:105/1");
  const auto to = Addr("1:105/42");
  tosstest::Message m1;
  m1.from = from;
  m1.to = to;
  m1.subject = "First";
  m1.text = "AREA:FIDO.TEST\rone\r";
  // The copies share the addresses; subjects tell the messages apart in the listing, and the
  // different text lengths make the offsets differ.
  tosstest::Message m2 = m1;
  m2.subject = "Second";
  m2.text = "AREA:FIDO.TEST\rtwo, a longer text\r";
  tosstest::Message m3 = m1;
  m3.subject = "Third";
  const std::string whole = tosstest::PacketBytes(from, to, {m1, m2, m3});
  // Offsets are computed from the sizes of the encoded messages, so the expected damage reports
  // follow any change in the encoding. This holds as long as PacketBytes puts the messages back to
  // back after the 58-byte header.
  const std::size_t at2 = 58 + tosstest::MessageBytes(m1).size();
  const std::size_t at3 = at2 + tosstest::MessageBytes(m2).size();

  std::string retyped = whole;
  // The type is the first field of a packed message, low byte first, so this one byte turns type 2
  // into type 7 and leaves the rest readable.
  retyped[at2] = 7;
  tosstest::Message longName = m2;
  // A name of 150 characters already exceeds the 144-byte limit by itself, so no ending can be
  // found within it.
  longName.toName = std::string(150, 'x');
  const std::string nameless = tosstest::PacketBytes(from, to, {m1, longName, m3});

  // The position in `subjects` gives the number a message is listed under. A skipped message takes
  // no number: after the one of type 7, "Third" is #2. An empty subject means the message is
  // listed but its subject is not checked, as with the overlong name, where "Third" stays #3.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> subjects;  // of the messages listed
    std::string damage;
  } cases[] = {
      {"cut inside the second text", whole.substr(0, at3 - 5), {"First", "Second"},
       "offset " + std::to_string(at2) + ": message #2 is cut off by the end of the file"},
      {"second message of type 7", retyped, {"First", "Third"},
       "offset " + std::to_string(at2) + ": packed message of type 7 (not 2); reading goes on at offset " +
           std::to_string(at3)},
      {"no end marker", whole.substr(0, whole.size() - 2), {"First", "Second", "Third"},
       "offset " + std::to_string(whole.size() - 2) + ": no end marker after the last message"},
      {"a stray byte for the end marker", whole.substr(0, whole.size() - 2) + "\x05", {"First", "Second", "Third"},
       "offset " + std::to_string(whole.size() - 2) + ": 1 stray byte where the end marker belongs"},
      {"names beyond 144 bytes", nameless, {"First", "", "Third"},
       "offset " + std::to_string(at2) + ": message #2 is damaged: its names do not end within 144 bytes"},
      {"shorter than a packet header", whole.substr(0, 40), {}, "40 bytes, shorter than the 58-byte packet header"},
  };
  orintest::Board scratch("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.Write("bad.pkt", c.bytes);
    const orintest::RunResult r = RunViewer(scratch.dir(), {"bad.pkt"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(r.err, "msgview: damaged: bad.pkt: " + c.damage)) << r.err;
    // The 40-byte case is too short for a packet header, so entry #0 and its password note must
    // both be missing; the other cases must have them.
    const bool header = c.bytes.size() >= 58;
    EXPECT_EQ(Has(r.out, "#0 at offset 0: area packet header"), header) << r.out;
    EXPECT_EQ(Has(r.out, "password none"), header) << r.out;
    for (std::size_t i = 0; i < c.subjects.size(); ++i)
      EXPECT_TRUE(Has(r.out, "#" + std::to_string(i + 1) + " at offset ")) << r.out;
    // The number after the last expected one must not appear. With no subjects at all this checks
    // that there is no #1.
    EXPECT_FALSE(Has(r.out, "#" + std::to_string(c.subjects.size() + 1) + " at offset")) << r.out;
    for (const std::string& s : c.subjects)
      if (!s.empty()) {
        EXPECT_TRUE(Has(r.out, "  Subject: " + s + "\n")) << r.out;
      }
    // The viewer reads only: no repair as the tosser would make it.
    EXPECT_EQ(scratch.Read("bad.pkt"), c.bytes);
  }
}

}  // namespace
