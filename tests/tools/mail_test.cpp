// The board maker's mail: the board's queued messages in pending.N, and
// packets and bundles from other systems, checked by reading them back and by
// running the real tosser on them.

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "suite/clock.h"
#include "suite/dates.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/files.h"

namespace {

using suite::RTrim;

// Network 1 the board's own (systemid 100), 2 FidoNet with FIDOTEST linked to
// 1:105/1 and 1:105/7, routing everything through 1:105/1.
std::string BoardText(const std::string& mail) {
  // The caller's text is appended after the last [[user]] table, so it has to open with a table
  // header of its own. Bare keys at its start would be read as further settings of Dan Carver. The
  // newline before the closing parenthesis keeps that header on its own line.
  return R"(
[system]
name = "Mail Board"
sysop = "Sam Sysop"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "100"
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
netdir2 = "echomail"
archive = "ZIP"
frontend = "Standalone"
origin = "Mail Board"
zones = "1-6"
route = ["1:105/1 1:*/*"]
dial = ["1:105/1 555-0101 H E hubpass"]
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["1:105/1", "1:105/7"]
[[user]]
name = "Sam Sysop"
[[user]]
name = "Dan Carver"
)" + mail;
}

// The entries of a queue file of the board, which must read back whole.
std::vector<suite::QueueEntry> ReadIntactQueue(const orintest::Board& board, std::string_view relative) {
  std::string error;
  std::vector<suite::QueueEntry> entries = orintest::ReadQueue(board, relative, &error);
  // A function that returns a value cannot use ASSERT, so a damaged queue is recorded as a failure
  // and the entries read so far still go back. Callers therefore check the size before they index.
  EXPECT_EQ(error, "");
  return entries;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files of a board directory whose names match the pattern.
std::vector<std::string> Matching(const orintest::Board& board, std::string_view dir, const std::string& pattern) {
  std::vector<std::string> out;
  // regex_match has to cover the whole file name, so a pattern without anchors does not accept a
  // longer name that merely contains it.
  for (const std::string& f : board.Files(dir))
    if (std::regex_match(f, std::regex(pattern))) out.push_back(f);
  return out;
}

TEST(BoardMail, OutgoingMessagesAreQueuedAsTheBoardWritesThem) {
  orintest::Board board(BoardText(R"(
[[outgoing]]
network = 2
area = "fidotest"
subject = "Caf\u00e9 news"
text = ["First line", "", "Third line"]

[[outgoing]]
network = 2
from = "Dan Carver"
from_user = 2
to = "Pete Hollis"
to_address = "1:105/7"
crash = true
subject = "Call me"
text = ["Pete, call me."]
attach = "files/NEWS.TXT"

[[file]]
path = "files/NEWS.TXT"
text = "twelve bytes"
)"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // The tolerance of the stamp check below grows by the seconds that pass from here on. The board
  // is already made at this point, so its age by now has to fit in the fixed five seconds.
  const std::time_t before = std::time(nullptr);

  const auto entries = ReadIntactQueue(board, "data/pending.2");
  ASSERT_EQ(entries.size(), 2u);
  // Entries come in the order of the [[outgoing]] tables. This one gives neither sender nor
  // addressee, so the checks below show the defaults, and the area written in lower case comes
  // back as the configured FIDOTEST.
  const suite::MessageHeader& echo = entries[0].header;
  EXPECT_EQ(RTrim(echo.area), "FIDOTEST");
  EXPECT_EQ(RTrim(echo.fromName), "Sam Sysop");  // the SysOp of [system]
  EXPECT_EQ(echo.fromUser, 1);
  EXPECT_EQ(RTrim(echo.toName), "All");
  EXPECT_EQ(RTrim(echo.fromAddress), "1:105/42");
  // EchoMail has no single destination system, so this marker stands in the field where NetMail
  // carries an address.
  EXPECT_EQ(RTrim(echo.toAddress), "{EchoMail}");
  EXPECT_EQ(echo.fromNetwork, 2);
  EXPECT_EQ(echo.toNetwork, 2);
  EXPECT_EQ(echo.originNetwork, 2);
  // The accented letter is one byte, 0x82, in the queue. The space after it also ends the hex
  // escape in this literal.
  EXPECT_EQ(RTrim(echo.subject), "Caf\x82 news");  // code page 437
  // The empty string in the list becomes a blank line, and the last line gets its CR LF like the
  // others.
  EXPECT_EQ(entries[0].text, "First line\r\n\r\nThird line\r\n");
  // This checks just the shape of the date text; whether the time is right is left to the numeric
  // stamp below.
  EXPECT_TRUE(std::regex_match(RTrim(echo.dateText), std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d\d, \d{4} \d\d:\d\d:\d\d)")))
      << echo.dateText;
  // The written time is the message stamp of the moment of writing.
  suite::Clock& clock = suite::TheSystemClock();
  EXPECT_NEAR(echo.writtenTime, suite::MessageStamp(clock.DateText(), clock.TimeText()),
              5 + std::time(nullptr) - before);

  // NetMail is written in the board's own network and address.
  const suite::MessageHeader& net = entries[1].header;
  EXPECT_EQ(RTrim(net.area), "EMAIL");
  // The crash flag has no field of its own among these checks: it shows as " +c" after the
  // addressee's name.
  EXPECT_EQ(RTrim(net.toName), "Pete Hollis +c");
  EXPECT_EQ(net.fromUser, 2);
  EXPECT_EQ(RTrim(net.fromAddress), "100");
  EXPECT_EQ(RTrim(net.toAddress), "1:105/7");
  EXPECT_EQ(net.fromNetwork, 1);
  EXPECT_EQ(net.toNetwork, 2);
  EXPECT_EQ(RTrim(net.attachedName), "NEWS.TXT");
  // The path given relative to the board directory comes out as a DOS path from the root of drive
  // C, with backslashes.
  EXPECT_EQ(RTrim(net.attachedPath), "C:\\files\\NEWS.TXT");
  // "twelve bytes" is 12 characters, so the attached file has to be written without a newline at
  // its end.
  EXPECT_EQ(net.attachedSize, 12);
  EXPECT_NE(echo.messageId, net.messageId);

  // The tosser packs both as board-born mail: the EchoMail into a bundle for
  // each link, the crash file attach straight to 1:105/7 with its marker.
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(board.Exists("data/pending.2"));
  // The bundle's name is our net minus theirs, then our node minus theirs, four hex digits each:
  // 105 - 105 = 0000 and 42 - 1 = 41 = 0029. For 1:105/7 the node part is 42 - 7 = 35 = 0023. The
  // extension is two letters of the weekday and a digit, so the pattern leaves the letters open.
  EXPECT_EQ(Matching(board, "echomail", R"(00000029\.[A-Z][a-z]1)").size(), 1u) << r.out;  // to 1:105/1
  EXPECT_EQ(Matching(board, "echomail", R"(00000023\.[A-Z][a-z]1)").size(), 1u) << r.out;  // to 1:105/7
  const auto imm = Matching(board, "netmail", R"(\d{8}\.IMM)");
  ASSERT_EQ(imm.size(), 1u) << r.out;
  // The .IMM marker, the packet and the .LST file share one eight-digit stem, which is known only
  // after the toss. That is why the marker is looked up first and the other two names are made
  // from it.
  const std::string packetName = imm[0].substr(0, 8) + ".PKT";
  const std::string packet = board.Read("netmail/" + packetName);
  // The destination comes before the origin. The origin is now the FidoNet address, although the
  // queue entry carried "100" from network 1.
  EXPECT_TRUE(Has(packet, "\x01INTL 1:105/7 1:105/42\r")) << packet;
  // The length of 11 takes in the NUL after the ten characters of the name; without it the string
  // would end before the NUL and the terminator would go unchecked.
  EXPECT_TRUE(Has(packet, std::string("Dan Carver\0", 11))) << packet;
  EXPECT_TRUE(Has(board.Read("netmail/" + imm[0].substr(0, 8) + ".LST"), "C:\\files\\NEWS.TXT")) << r.out;
}

// One [[inbound]] table per archiver; the tosser unpacks the bundle and tosses
// the EchoMail into its area and the NetMail to the SysOp.
TEST(BoardMail, InboundBundlesAreTossedIntoLocalNet) {
  // The empty name stands for a packet that is delivered as it is, without an archive around it.
  for (const char* archiver : {"zip", "arj", "arc", ""}) {
    SCOPED_TRACE(archiver);
    // The quotes around the archiver's name belong to the two raw strings on either side of it, so
    // the empty name still yields a valid empty string in the description.
    orintest::Board board(BoardText(std::string(R"(
[[inbound]]
network = 2
from = "1:105/1"
archiver = ")") + archiver + R"("
password = "hubpass"
origin = "Portland Hub"

[[inbound.message]]
area = "FIDO.TEST"
from = "Joe Hub"
subject = "Test from the hub"
text = ["Testing the link.", "Second line."]

[[inbound.message]]
from = "Ann Walker"
from_address = "1:105/9"
to = "Sam Sysop"
subject = "Hello"
text = ["Hi Sam."]
)"));
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    // A bundle is named by sender minus receiver: node 1 - 42 = -41, which is FFD7 in 16 bits. A
    // bare packet has no such fixed name, so any eight hex digits will do.
    const std::string archived = *archiver ? R"(0000FFD7\.(Mo|Tu|We|Th|Fr|Sa|Su)1)" : R"([0-9A-F]{8}\.PKT)";
    EXPECT_EQ(Matching(board, "netmail", archived).size(), 1u);
    EXPECT_EQ(board.Files("netmail").size(), 1u);  // the archiver moved the packet into the bundle

    const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "{FIDO.TEST} 1:105/1")) << r.out;
    const auto local = ReadIntactQueue(board, "data/LOCAL.NET");
    ASSERT_EQ(local.size(), 2u) << r.out;
    EXPECT_EQ(RTrim(local[0].header.area), "FIDOTEST");
    EXPECT_EQ(RTrim(local[0].header.fromName), "Joe Hub");
    // The writer's address comes first and the system that sent the packet after "via". The
    // message gives no from_address, so both are the hub.
    EXPECT_EQ(RTrim(local[0].header.fromAddress), "1:105/1 via 1:105/1");
    // The eight characters of the message id's serial are not known beforehand and are copied from
    // the text itself. They start at 35: 18 characters for the AREA line with its CR LF, then 17
    // for the 0x04 byte and "0MSGID: 1:105/1 ". The literals are split after \x04 because the
    // following 0 would otherwise be taken as another hex digit.
    EXPECT_EQ(local[0].text,
              "\x04" "0AREA:FIDO.TEST\r\n"
              "\x04" "0MSGID: 1:105/1 " + local[0].text.substr(35, 8) + "\r\n"
              "Testing the link.\r\nSecond line.\r\n"
              "--- \r\n * Origin: Portland Hub (1:105/1)\r\n"
              "\x04" "0SEEN-BY: 105/1 42\r\n\x04" "0PATH: 105/1\r\n");
    EXPECT_EQ(RTrim(local[1].header.area), "EMAIL");
    EXPECT_EQ(RTrim(local[1].header.fromAddress), "1:105/9");  // the writer, not the sending system
    // The addressee's name was matched to Sam Sysop, the first [[user]] of the board.
    EXPECT_EQ(local[1].header.toUser, 1);
    // The message gives no to_address, so INTL names our own address as the destination. The text
    // is compared at its start and end because the serial between them varies.
    EXPECT_TRUE(local[1].text.starts_with("\x04" "0INTL 1:105/42 1:105/9\r\n\x04" "0MSGID: 1:105/9 ")) << local[1].text;
    EXPECT_TRUE(local[1].text.ends_with("\r\nHi Sam.\r\n")) << local[1].text;
    // A tossed bundle or packet must be gone, or the next run would toss the same mail again.
    EXPECT_TRUE(board.Files("netmail").empty());
  }
}

TEST(BoardMail, BundleNamesFollowTheSystemsAndTheirPoints) {
  struct Case {
    const char* from;
    const char* name;
  } cases[] = {
      {"1:105/1", "0000FFD7"},    // net 105 - 105, node 1 - 42
      {"1:100/50", "FFFB0008"},   // nets below ours wrap around as 16 bits
      {"1:105/42.3", "B0000003"}, // a point of ours sends
  };
  // The three senders share one board, so their bundles lie side by side in netmail and each
  // pattern has to find exactly its own. For the second sender the parts are 100 - 105 = -5 = FFFB
  // and 50 - 42 = 8 = 0008.
  std::string mail;
  for (const Case& c : cases)
    mail += std::string("[[inbound]]\nnetwork = 2\narchiver = \"zip\"\nfrom = \"") + c.from + "\"\n";
  orintest::Board board(BoardText(mail));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  for (const Case& c : cases)
    EXPECT_EQ(Matching(board, "netmail", std::string(c.name) + R"(\.(Mo|Tu|We|Th|Fr|Sa|Su)1)").size(), 1u) << c.from;
}

TEST(BoardMail, BadMailDescriptionsAreRefused) {
  // The mail is a std::string since the subject case builds its text at run time, with 65
  // characters against a limit of 64. The password case is likewise one over, nine characters
  // against eight, and the bad sender lacks its zone.
  struct Case {
    const char* what;
    std::string mail;
    const char* message;
  } cases[] = {
      {"NetMail without address", "[[outgoing]]\nnetwork = 2\nto = \"Joe\"\n", "outgoing 1: NetMail needs to_address"},
      {"crash EchoMail", "[[outgoing]]\nnetwork = 2\narea = \"FIDOTEST\"\ncrash = true\n", "crash delivery is for NetMail"},
      {"network without NET file", "[[outgoing]]\nnetwork = 5\nto_address = \"1:1/1\"\n", "network 5 has no NET file"},
      {"not code page 437", "[[outgoing]]\nnetwork = 2\nto_address = \"1:1/1\"\nsubject = \"5 \u20ac\"\n",
       "code page 437 lacks"},
      {"long subject", "[[outgoing]]\nnetwork = 2\nto_address = \"1:1/1\"\nsubject = \"" + std::string(65, 'x') + "\"\n",
       "longer than 64 characters"},
      {"unknown archiver", "[[inbound]]\nnetwork = 2\nfrom = \"1:105/1\"\narchiver = \"rar\"\n",
       "archiver must be \"zip\", \"arj\" or \"arc\""},
      {"bad sender", "[[inbound]]\nnetwork = 2\nfrom = \"105/1\"\n", "inbound 1: from \"105/1\" is no FidoNet address"},
      {"long password", "[[inbound]]\nnetwork = 2\nfrom = \"1:105/1\"\npassword = \"ninechars\"\n",
       "longer than 8 characters"},
      {"bad message address",
       "[[inbound]]\nnetwork = 2\nfrom = \"1:105/1\"\n[[inbound.message]]\nto_address = \"x\"\n",
       "inbound 1 message 1: to_address \"x\" is no FidoNet address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a board of its own, so one refused description cannot hide the error of the
    // next.
    orintest::Board board(BoardText(c.mail));
    EXPECT_FALSE(board.made());
    EXPECT_EQ(board.mkboardRun().exitCode, 2);
    EXPECT_TRUE(Has(board.mkboardRun().err, c.message)) << board.mkboardRun().err;
  }
}

}  // namespace
