// The front end's stored messages ("*.MSG" in the network directory) and the
// packets of the toss run, converted both ways by the real notos on a board
// made by the board maker.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "fido/stored_message.h"
#include "fido/stored_message_pack.h"
#include "support/board.h"
#include "support/files.h"
#include "tosser/outbound_support.h"
#include "tosser/stored_message_support.h"

namespace {

namespace fs = std::filesystem;
using outtest::PacketsIn;

using storedtest::BoardText;
using storedtest::Stored;
using storedtest::StoredBytes;

fido::StoredMessageHeader StoredHeader(const std::string& bytes) {
  return fido::StoredMessageHeader::Decode(suite::ToBytes(std::string_view(bytes).substr(0, 190)));
}

bool Has(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

// With the gateway's own mailer, a message to the board is tossed in the same
// run, and messages to other systems become our packets with their side
// files: the attach's path in the list (the packet's subject is the bare
// name), the request's words in the system's request file, the crash mark as
// an immediate-call marker.
TEST(StoredMessages, StandaloneConvertsEveryMessage) {
  orintest::Board board(BoardText("Standalone"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("FILES/X.ZIP", "zip bytes");
  const std::string attachPath = board.Path("FILES/X.ZIP").string();

  Stored local;
  local.to = "Sam Sysop";
  local.from = "Joe Far";
  local.origNet = 280;
  local.origNode = 5;
  local.destNet = 105;
  local.destNode = 42;
  local.text = "\x01INTL 1:105/42 2:280/5\rFor the board\r";
  board.Write("netmail/1.MSG", StoredBytes(local));

  Stored attach;
  attach.attribute = fido::attr::kFileAttached | fido::attr::kCrash;
  attach.subject = attachPath;
  board.Write("netmail/2.MSG", StoredBytes(attach));

  Stored request;
  request.destNet = 105;
  request.destNode = 7;
  request.attribute = fido::attr::kFileRequest;
  request.subject = "FILES  NEWS";
  request.text = "";
  board.Write("netmail/3.MSG", StoredBytes(request));

  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(r.out, "Converting Messages To Packets")) << r.out;
  EXPECT_TRUE(Has(log, "  Incoming Message 1.MSG from 2:280/5 FidoNet")) << log;
  EXPECT_TRUE(Has(log, "  Outgoing Message 2.MSG to 2:280/5 FidoNet")) << log;
  EXPECT_TRUE(Has(log, "  Outgoing Message 3.MSG to 1:105/7 FidoNet")) << log;
  for (const char* name : {"netmail/1.MSG", "netmail/2.MSG", "netmail/3.MSG"}) EXPECT_FALSE(board.Exists(name));

  const std::vector<suite::QueueEntry> tossed = orintest::ReadQueue(board, "data/LOCAL.NET");
  ASSERT_EQ(tossed.size(), 1u) << log;
  EXPECT_TRUE(Has(tossed[0].text, "For the board")) << tossed[0].text;

  const auto packets = PacketsIn(board.Path("netmail"));
  const outtest::Packet* far = outtest::PacketTo(packets, "2:280/5");
  const outtest::Packet* near = outtest::PacketTo(packets, "1:105/7");
  ASSERT_NE(far, nullptr) << log;
  ASSERT_NE(near, nullptr) << log;
  ASSERT_EQ(far->messages.size(), 1u);
  EXPECT_EQ(far->messages[0].subject, "X.ZIP");
  EXPECT_EQ(far->header.Origin().Text(), "1:105/42");
  const std::string farBase = far->name.substr(0, 8);
  EXPECT_EQ(board.Read("netmail/" + farBase + ".LST"), attachPath + "\r\n");
  EXPECT_EQ(board.Read("netmail/" + farBase + ".IMM"), "Immediate\r\n");

  ASSERT_EQ(near->messages.size(), 1u);
  EXPECT_EQ(near->messages[0].subject, "FILES  NEWS");
  EXPECT_EQ(near->messages[0].text, "");  // one NUL, then the end marker
  EXPECT_TRUE(near->ended);
  EXPECT_EQ(board.Read("netmail/00690007.REQ"), "FILES\r\n\r\nNEWS\r\n");
  EXPECT_TRUE(Has(board.Read("netmail/" + near->name.substr(0, 8) + ".LST"), "00690007.REQ\r\n"));
}

// An attach naming a file outside the board goes without the file, and says so.
TEST(StoredMessages, AttachOutsideTheBoardIsNotListed) {
  orintest::Board board(BoardText("Standalone"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  Stored attach;
  attach.attribute = fido::attr::kFileAttached;
  for (const std::string& subject : {std::string("/etc/passwd"), std::string("C:\\NO\\SUCH.ZIP"),
                                     (board.dir() / ".." / "board.toml").string()}) {
    attach.subject = subject;
    board.Write("netmail/5.MSG", StoredBytes(attach));
    const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(board.Read("nodus0.tos"), "not sent: no file of the board")) << subject;
    EXPECT_FALSE(board.Exists("netmail/5.MSG"));
    for (const std::string& f : board.Files("netmail")) EXPECT_FALSE(f.ends_with(".LST")) << subject << " " << f;
  }
}

// A stored message from another system to another (mail in transit that a
// front end stored) is no packet of ours: it is tossed as incoming mail and
// has no side files, whatever its attributes.
TEST(StoredMessages, TransitMessageIsTossedAsIncoming) {
  orintest::Board board(BoardText("Standalone"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("FILES/X.ZIP", "zip bytes");
  Stored transit;
  transit.origNet = 280;
  transit.origNode = 5;
  transit.destNet = 105;
  transit.destNode = 7;
  transit.attribute = fido::attr::kFileAttached | fido::attr::kCrash;
  transit.subject = board.Path("FILES/X.ZIP").string();
  transit.text = "\x01INTL 1:105/7 2:280/5\rPassing through\r";
  board.Write("netmail/4.MSG", StoredBytes(transit));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(log, "From 2:280/5, not the board: routed as mail in transit")) << log;
  EXPECT_TRUE(Has(log, "  Incoming packet ")) << log;
  for (const std::string& f : board.Files("netmail"))
    EXPECT_TRUE(suite::Upper(f).ends_with(".PKT")) << f;  // no .LST, .IMM, .MSG
  bool tossed = false;
  for (const suite::QueueEntry& e : orintest::ReadQueue(board, "data/SPOOL.NET"))
    tossed = tossed || Has(e.text, "Passing through");
  EXPECT_TRUE(tossed) << log;
}

// With FrontDoor, messages to other systems stay for it; messages to the
// board are converted and tossed.
TEST(StoredMessages, FrontDoorLeavesOutgoingMessages) {
  orintest::Board board(BoardText("FrontDoor"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("netmail/12.MSG", StoredBytes(Stored{}));
  Stored local;
  local.destNet = 105;
  local.destNode = 42;
  local.text = "Plain\r";
  board.Write("netmail/13.MSG", StoredBytes(local));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(log, "  Outgoing Message 12.MSG to 2:280/5 FidoNet")) << log;
  EXPECT_TRUE(board.Exists("netmail/12.MSG"));
  EXPECT_FALSE(board.Exists("netmail/13.MSG"));
  EXPECT_EQ(orintest::ReadQueue(board, "data/LOCAL.NET").size(), 1u) << log;
  EXPECT_TRUE(PacketsIn(board.Path("netmail")).empty());
}

// With FrontDoor, the NetMail the board queued leaves the packing as stored
// messages from the first free number on, the attach with its full path, and
// the packet and its list are gone.
TEST(StoredMessages, FrontDoorGetsOurPacketsAsMessages) {
  orintest::Board board(BoardText("FrontDoor") + R"(
[[outgoing]]
network = 2
to = "Joe Far"
to_address = "2:280/5"
subject = "Plain words"
text = ["Hello Joe"]
[[outgoing]]
network = 2
to = "Joe Far"
to_address = "2:280/5"
subject = "A file"
text = ["Here it is"]
attach = "FILES/X.ZIP"
[[outgoing]]
network = 2
to = "Joe Far +f"
to_address = "2:280/5"
subject = "FILES NEWS"
text = []
[[file]]
path = "FILES/X.ZIP"
text = "zip bytes"
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("netmail/1.MSG", StoredBytes(Stored{}));
  board.Write("netmail/2.MSG", StoredBytes(Stored{}));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(r.out, "Converting Packets To Messages")) << r.out;
  EXPECT_TRUE(Has(log, "  NetMail Message --> 2:280/5")) << log;
  EXPECT_TRUE(Has(log, " Attached Message --> 2:280/5")) << log;
  EXPECT_TRUE(Has(log, "  FileReq Message --> 2:280/5")) << log;
  EXPECT_TRUE(PacketsIn(board.Path("netmail")).empty()) << log;
  // The front end makes its own request from the message.
  EXPECT_EQ(board.Files("netmail"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG"})) << log;
  std::vector<fido::StoredMessageHeader> made;
  for (const char* name : {"netmail/3.MSG", "netmail/4.MSG", "netmail/5.MSG"}) {
    const fido::StoredMessageHeader h = StoredHeader(board.Read(name));
    if (h.attribute & fido::attr::kFileRequest)
      EXPECT_EQ(fido::StoredField(h.subject), "FILES NEWS");
    else if (h.attribute & fido::attr::kFileAttached)
      made.push_back(h);
    else
      made.insert(made.begin(), h);
  }
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(fido::StoredField(made[0].subject), "Plain words");
  EXPECT_EQ(made[0].destZone, 2);
  EXPECT_EQ(made[0].destNet, 280);
  EXPECT_EQ(made[0].destNode, 5);
  EXPECT_EQ(made[0].origZone, 1);
  EXPECT_EQ(fido::StoredField(made[1].subject), "C:\\FILES\\X.ZIP");
  const std::string text = board.Read("netmail/3.MSG").substr(190);
  EXPECT_EQ(text.back(), '\0');
  EXPECT_EQ(text.find('\0'), text.size() - 1);
}

// Bad stored messages: one shorter than its header is kept aside and the run
// says there is work left; one whose text has no NUL, or absurd attribute
// bits, is converted without harm.
TEST(StoredMessages, BadStoredMessages) {
  orintest::Board board(BoardText("Standalone"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("netmail/1.MSG", std::string(100, 'x'));
  Stored noNul;
  std::string bytes = StoredBytes(noNul);
  bytes.pop_back();
  board.Write("netmail/2.MSG", bytes);
  Stored absurd;
  absurd.attribute = 0xFFFF;
  absurd.subject = "../../etc/passwd";
  board.Write("netmail/3.MSG", StoredBytes(absurd));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 2) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(log, "Stored message 1.MSG is shorter than its header, kept as 1.MSG.BAD")) << log;
  EXPECT_EQ(board.Read("netmail/1.MSG.BAD"), std::string(100, 'x'));
  EXPECT_FALSE(board.Exists("netmail/2.MSG"));
  EXPECT_FALSE(board.Exists("netmail/3.MSG"));
  const auto packets = PacketsIn(board.Path("netmail"));
  ASSERT_EQ(packets.size(), 2u) << log;
  for (const auto& p : packets) {
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.damaged, 0);
  }
  EXPECT_TRUE(Has(log, "not sent: no file of the board")) << log;
}

// Our packet cut off inside its second message (in its names: the packing
// gives a cut packet its end marker again, which would end a cut text): the
// first is stored, and the packet is kept aside with the rest, the run
// ending with work left.
TEST(StoredMessages, CutPacketIsKeptAside) {
  orintest::Board board(BoardText("Standalone") + R"(
[[outgoing]]
network = 2
to = "Joe Far"
to_address = "2:280/5"
subject = "First"
text = ["The first message"]
[[outgoing]]
network = 2
to = "Joe Far"
to_address = "2:280/5"
subject = "Second"
text = ["The second message, cut off"]
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  ASSERT_EQ(board.Notos("0 NETWORKID=2 /T").exitCode, 0);
  const auto packets = PacketsIn(board.Path("netmail"));
  ASSERT_EQ(packets.size(), 1u);
  const std::string name = packets[0].name;
  const std::string bytes = board.Read("netmail/" + name);
  const std::size_t second = bytes.find("Joe Far", bytes.find("The first message"));
  ASSERT_NE(second, std::string::npos);
  const std::size_t cut = second + 3;
  fs::resize_file(board.Path("netmail/" + name), cut);  // the same file, shorter

  std::string net = board.Read("data/NET.2");
  net.replace(net.find("frontend=Standalone"), 19, "frontend=FrontDoor");
  board.Write("data/NET.2", net);
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 2) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(log, "Packet " + name + " ends inside a message, kept as " + name + ".BAD")) << log;
  EXPECT_EQ(board.Read("netmail/" + name + ".BAD").substr(0, cut), bytes.substr(0, cut));
  ASSERT_TRUE(board.Exists("netmail/1.MSG")) << log;
  EXPECT_EQ(fido::StoredField(StoredHeader(board.Read("netmail/1.MSG")).subject), "First");
  EXPECT_FALSE(board.Exists("netmail/2.MSG"));
}

// ------------------------------------------------------------ crashmail

// A crashmail whose NetMail area (a "*.MSG" directory) is the board's network
// directory, with the board's own address.
fs::path CrashmailPeer(const orintest::Board& board) {
  const fs::path peer = board.tempDir() / "peer";
  for (const char* d : {"in", "out", "tmp", "pkt", "bad"}) fs::create_directories(peer / d);
  std::ofstream prefs(peer / "cm.prefs");
  prefs << "SYSOP \"Sam Sysop\"\nLOGFILE \"" << (peer / "cm.log").string() << "\"\nLOGLEVEL 6\n"
        << "DUPEFILE \"" << (peer / "dupes").string() << "\" 200\nDUPEMODE IGNORE\n"
        << "INBOUND \"" << (peer / "in").string() << "\"\nOUTBOUND \"" << (peer / "out").string() << "\"\n"
        << "TEMPDIR \"" << (peer / "tmp").string() << "\"\nCREATEPKTDIR \"" << (peer / "tmp").string() << "\"\n"
        << "PACKETDIR \"" << (peer / "pkt").string() << "\"\nDEFAULTZONE 1\n"
        << "AKA 1:105/42.0\nDOMAIN \"FidoNet\"\n"
        << "NODE 2:280/5.0 \"\" \"\"\n"
        << "ROUTE \"2:*/*.*\" \"2:280/5.0\" 1:105/42.0\n"
        << "NETMAIL \"NETMAIL\" 1:105/42.0 MSG \"" << board.Path("netmail").string() << "\"\n"
        << "AREA \"BAD\" 1:105/42.0 MSG \"" << (peer / "bad").string() << "\"\n";
  return peer;
}

std::string ReadAll(const fs::path& p) { return orintest::ReadFile(p); }

// A NetMail that crashmail tossed into its "*.MSG" area (its name fields hold
// stack bytes behind their NULs) is converted and tossed here.
TEST(StoredMessagesCrashmail, CrashmailStoredMessageIsTossedHere) {
  if (!outtest::HaveProgram("crashmail") || !outtest::HaveProgram("crashwrite"))
    GTEST_SKIP() << "crashmail is not installed";
  orintest::Board board(BoardText("FrontDoor"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const fs::path peer = CrashmailPeer(board);
  orintest::WriteFile(peer / "text.txt", "Hello from far\nSecond line\n");
  const orintest::RunResult wrote = orintest::RunProgram(
      {"/usr/bin/crashwrite", "DIR", (peer / "in").string(), "FROMNAME", "Joe Far", "FROMADDR", "2:280/5", "TONAME",
       "Sam Sysop", "TOADDR", "1:105/42", "SUBJECT", "Greetings", "TEXT", (peer / "text.txt").string(),
       "PKTFROMADDR", "2:280/5", "PKTTOADDR", "1:105/42"},
      peer, 30);
  ASSERT_FALSE(wrote.timedOut);
  const orintest::RunResult toss =
      orintest::RunProgram({"/usr/bin/crashmail", "SETTINGS", (peer / "cm.prefs").string(), "TOSS"}, peer, 60);
  ASSERT_FALSE(toss.timedOut);
  int stored = 0;
  for (const std::string& f : board.Files("netmail")) stored += suite::Upper(f).ends_with(".MSG") ? 1 : 0;
  ASSERT_EQ(stored, 1) << toss.out << ReadAll(peer / "cm.log");

  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Has(log, " from 2:280/5 FidoNet")) << log;
  const std::vector<suite::QueueEntry> tossed = orintest::ReadQueue(board, "data/LOCAL.NET");
  ASSERT_EQ(tossed.size(), 1u) << log;
  EXPECT_EQ(suite::RTrim(tossed[0].header.fromName), "Joe Far");
  EXPECT_EQ(suite::RTrim(tossed[0].header.toName), "Sam Sysop");
  EXPECT_EQ(suite::RTrim(tossed[0].header.subject), "Greetings");
  EXPECT_EQ(suite::RTrim(tossed[0].header.fromAddress), "2:280/5");
  EXPECT_TRUE(Has(tossed[0].text, "Hello from far")) << tossed[0].text;
  for (const std::string& f : board.Files("netmail")) EXPECT_FALSE(suite::Upper(f).ends_with(".MSG")) << f;
}

// The stored message we make of our packet is read by crashmail's "*.MSG"
// reader: its scan packs it for the destination with our names, subject and text.
TEST(StoredMessagesCrashmail, OurStoredMessageIsScannedByCrashmail) {
  if (!outtest::HaveProgram("crashmail")) GTEST_SKIP() << "crashmail is not installed";
  orintest::Board board(BoardText("FrontDoor") + R"(
[[outgoing]]
network = 2
to = "Joe Far"
to_address = "2:280/5"
subject = "Plain words"
text = ["Hello Joe", "Second line"]
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // crashmail never exports 1.msg of an area (it keeps its high-water mark
  // there): a message waits under that number already, in crashmail's
  // spelling, which the new messages follow.
  board.Write("netmail/1.msg", StoredBytes(Stored{}));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Files("netmail"), (std::vector<std::string>{"1.msg", "2.msg"})) << board.Read("nodus0.tos");

  const fs::path peer = CrashmailPeer(board);
  const orintest::RunResult scan =
      orintest::RunProgram({"/usr/bin/crashmail", "SETTINGS", (peer / "cm.prefs").string(), "SCAN"}, peer, 60);
  ASSERT_FALSE(scan.timedOut);
  // Its outbound packets, "*.out" in the outbound of the zone.
  std::vector<outtest::Packet> packets;
  for (const auto& e : fs::recursive_directory_iterator(peer))
    if (e.is_regular_file() && (e.path().extension() == ".out" || e.path().extension() == ".pkt"))
      packets.push_back(outtest::ReadPacketFile(e.path()));
  std::string found;
  for (const outtest::Packet& p : packets)
    for (const outtest::PackedMessage& m : p.messages)
      if (m.subject == "Plain words") {
        EXPECT_EQ(m.to, "Joe Far");
        EXPECT_EQ(m.head.destNet, 280);
        EXPECT_EQ(m.head.destNode, 5);
        found = m.text;
      }
  EXPECT_TRUE(Has(found, "Hello Joe\rSecond line\r")) << scan.out << ReadAll(peer / "cm.log");
}

}  // namespace
