// Packed-message building: golden packets for the main kinds of message, the
// attribute and name rules, control lines, the line conversion, origin lines,
// the TIC file-attach pair, and a real peer tossing what we write.

#include "fido/message_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "fido/hand_board.h"
#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "fido/packet_writer.h"
#include "suite/files.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/dates.h"

namespace {

namespace fs = std::filesystem;
using fido::FidoAddress;
using fido_test::HandBoard;
using suite::MessageHeader;

// File numbers under which the runtime keeps its open files. The helpers below close them after
// use, so the next Pack or Messages call can open the same numbers again.
constexpr int kPacketFile = 2, kListFile = 3, kQueueFile = 4;
constexpr std::size_t kQueueLead = 582;  // the text follows a header in the queue file
// Stands in the queue right behind the message's text. If the writer read past textLength, this
// AREA line would turn up in the packet. The literal is split after \x04 because the 0 that
// follows would otherwise be read as another hex digit.
const std::string kQueueTail = "\x04" "0AREA:NOT_THIS_TEXT\r\n";

using orintest::Nov6th1994;

// Control bytes shown as <n>, so that a failed comparison is readable.
std::string Shown(std::string_view bytes) {
  std::string s;
  for (const char c : bytes) {
    // Plain char may be signed. Without the cast, a byte above 127 would be negative and would be
    // shown with a minus sign.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) {
      s += "<" + std::to_string(u) + ">";
      // Adds a real line break after each shown CR, so "a\r" becomes "a<13>" and a new line, and a
      // failed comparison can be read line by line.
      if (c == '\r') s += "\n";
    } else {
      s += c;
    }
  }
  return s;
}

// Compares a whole packet file, headers included, with a stored one. With ORIN_UPDATE_GOLDEN set
// it writes the stored file first and then compares with that, so such a run accepts whatever was
// packed, and the changed files have to be checked by hand.
void ExpectGolden(const std::string& name, const std::string& bytes) {
  const fs::path path = fs::path(ORIN_SOURCE_DIR) / "tests/fido/testdata" / name;
  if (std::getenv("ORIN_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the read below opens the same path.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing (ORIN_UPDATE_GOLDEN=1 writes it)";
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Shown(bytes), Shown(expected)) << name;
}

// One message as PacketReader gives it back. The tests judge the writer by this and not by its
// internal state.
struct Packed {
  fido::PackedMessageHeader header;
  std::string to, from, subject, text;
};

// A board in a temporary directory: network 2 is the Fido network with own
// address 1:105/42, network 1 the board's native one.
class PackBoard : public ::testing::Test {
 protected:
  // NewPacket comes last because it needs the rest: it parses the selected network's SystemId and
  // hands the tables to MakePacketHeader.
  void SetUp() override {
    board.rt.NetworkNumber = 2;
    board.rt.networks[2] = {"1:105/42", 4, "FidoNet"};
    fs::create_directories(board.Path("mailtag"));
    fs::create_directories(board.Path("files"));
    board.rt.paths.dirs[suite::SystemPaths::kMailTag] = board.Path("mailtag").string();
    fido.config.OriginText = "The Test Board, Springfield";
    fido.tables.AliasTable = {FidoAddress{1, 105, 42, 0}};
    NewPacket(FidoAddress{1, 105, 3, 0});
  }

  // The digits are the day, hour, minute and second of Nov6th1994(): 06, 13, 05, 22. The backslash
  // is the board's own path style, and the tests find the same file under netmail/ with a normal
  // slash.
  std::string PacketName() const { return board.Path("netmail").string() + "\\06130522.PKT"; }
  std::string ListName() const { return board.Path("netmail").string() + "\\06130522.LST"; }

  // The packet header names one destination node. Tests that write to another node, or change the
  // own address, call this again before their first Pack.
  void NewPacket(const FidoAddress& destination) {
    const FidoAddress own = FidoAddress::Parse(board.rt.Selected().SystemId);
    fido::CreatePacketFile(board.rt, PacketName(),
                           fido::MakePacketHeader(board.rt, fido.tables, own, destination, Nov6th1994()));
  }

  // A board-written EchoMail message of area GENERAL, sent to the link 1:105/3.
  static MessageHeader Echo() {
    // The values are picked for their results: the message number 11259375 is hex ABCDEF and shows
    // as 00ABCDEF in the MSGID line, the empty toName becomes "All", and the area name carries a
    // trailing blank that must not get into the AREA line.
    MessageHeader h;
    h.area = "GENERAL ";
    h.fromUser = 5;
    h.fromName = "Ann Author";
    h.toName = "";
    h.fromAddress = "1:105/42";
    h.toAddress = "1:105/3";
    h.fromNetwork = 2;
    h.toNetwork = 2;
    h.messageId = 11259375;
    h.subject = "Hello";
    h.dateText = "Sun Nov 06, 1994 13:05:22";
    return h;
  }

  // A board-written private message to 2:280/5.
  static MessageHeader Mail() {
    // Starts from Echo() and so shares its date, user number and author. The area EMAIL makes it
    // private mail, and fromNetwork 1, the native network, marks it as written on the board.
    MessageHeader h = Echo();
    h.area = "EMAIL";
    h.toName = "Bob Smith";
    h.fromAddress = "1:1/1";  // replaced by the own address
    h.toAddress = "2:280/5";
    h.fromNetwork = 1;
    h.messageId = 1;
    h.subject = "Lunch";
    return h;
  }

  // Packs one message with its text; checks that exactly the text was read.
  void Pack(MessageHeader h, std::string_view text, std::string_view tag = {}, std::string_view seenBy = {},
            std::string_view gateway = {}) {
    // h is a copy, so the caller's header can be used for several messages. The writer counts
    // textLength down in this copy as it reads, which is why it is 0 at the end.
    h.textLength = static_cast<std::int32_t>(text.size());
    // Builds the queue as a caller would find it: 582 filler bytes where the header lies, the
    // text, and then foreign text that must not be touched.
    board.WriteText("data/queue.2", std::string(kQueueLead, 'Q') + std::string(text) + kQueueTail);
    suite::OpenedFile& queue = suite::OpenFile(board.rt, board.Data("queue.2"), "BINARY", "", kQueueFile, 0);
    queue.Seek(static_cast<std::int64_t>(kQueueLead));
    suite::OpenedFile& packet = suite::OpenFile(board.rt, PacketName(), "BINARY", "", kPacketFile, 0);
    // Opened for appending, so the file names of several Pack calls in one test gather in a single
    // list.
    suite::OpenedFile& list = suite::OpenFile(board.rt, ListName(), "APPEND", "", kListFile, 0);
    fido::PackContext ctx{board.rt, fido, queue, packet, &list};
    EXPECT_TRUE(fido::WritePackedMessage(ctx, h, tag, seenBy, gateway).ok());
    // The writer must stop exactly behind the text. A caller that goes through the queue would
    // otherwise start at the wrong byte for the next message.
    EXPECT_EQ(queue.Position(), static_cast<std::int64_t>(kQueueLead + text.size()));
    EXPECT_EQ(h.textLength, 0);
    for (const int n : {kPacketFile, kListFile, kQueueFile}) board.rt.files.Close(n);
  }

  // The TIC messages get their lines from the header and the file names, so the queue is empty.
  // The null list means that no attached path can be listed here.
  void PackTic(const MessageHeader& h, std::string_view ticName) {
    board.WriteText("data/queue.2", "");
    suite::OpenedFile& queue = suite::OpenFile(board.rt, board.Data("queue.2"), "BINARY", "", kQueueFile, 0);
    suite::OpenedFile& packet = suite::OpenFile(board.rt, PacketName(), "BINARY", "", kPacketFile, 0);
    fido::PackContext ctx{board.rt, fido, queue, packet, nullptr};
    EXPECT_TRUE(fido::WriteTicAttachMessages(ctx, h, ticName, Nov6th1994()).ok());
    board.rt.files.Close(kPacketFile);
    board.rt.files.Close(kQueueFile);
  }

  // The packet closed as at the end of a pass.
  std::string Closed() {
    // Tests call this before or after Messages(), which also closes the packet, so closing twice
    // must not add a second end marker. The position check in Messages() would notice one.
    fido::EndPacketFile(board.rt, PacketName());
    return board.ReadText("netmail/06130522.PKT");
  }

  std::vector<Packed> Messages() {
    Closed();
    std::vector<Packed> out;
    suite::OpenedFile& f = suite::OpenFile(board.rt, PacketName(), "BINARY", "READ", kPacketFile, 0);
    fido::PacketReader reader(f);
    EXPECT_TRUE(reader.Start());
    // An item other than a message before the end marker means that the packet is malformed, for
    // instance when a text was ended too early.
    for (fido::PacketItem item = reader.Next(); item != fido::PacketItem::End; item = reader.Next()) {
      EXPECT_EQ(item, fido::PacketItem::Message);
      Packed p{reader.message(), reader.toName(), reader.fromName(), reader.subject(), {}};
      std::string piece;
      while (reader.ReadText(piece)) p.text += piece;
      out.push_back(p);
    }
    EXPECT_EQ(reader.position(), f.Length() - 2);  // the end marker
    board.rt.files.Close(kPacketFile);
    return out;
  }

  // The text lines of a message (CR-separated) without its control lines.
  static std::vector<std::string> BodyLines(const std::string& text) {
    // Lines that start with LF are skipped as well, because of the closing "\r\n\r\n".
    // "Hi\r\r\n\r\n" gives "Hi" and one empty line: the second CR ends the empty one, the next
    // line is a lone LF, and the last LF has no CR behind it. AREA and SEEN-BY lines have no \x01
    // and therefore stay in.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', start)) {
      const std::string line = text.substr(start, cr - start);
      if (!line.starts_with('\x01') && !line.starts_with('\n')) lines.push_back(line);
      start = cr + 1;
    }
    return lines;
  }

  HandBoard board{2};
  fido::FidoNet fido;
};

// ------------------------------------------------------------ golden packets

TEST_F(PackBoard, BoardBornEchoMail) {
  MessageHeader h = Echo();
  // A reply number adds the REPLY line, with the address of the receiver and the number as eight
  // hex digits: 0x1234 becomes 00001234.
  h.replyId = 0x1234;
  Pack(h, "Hello there\r\nSecond line\r\n", "GENERAL", "105/3 42");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].header.attribute, 128);
  EXPECT_EQ(m[0].header.origNet, 105);
  EXPECT_EQ(m[0].header.origNode, 42);
  EXPECT_EQ(m[0].header.destNode, 3);
  EXPECT_EQ(m[0].header.dateTime, "06 Nov 94  13:05:22");
  EXPECT_EQ(m[0].to, "All");
  EXPECT_EQ(m[0].from, "Ann Author");
  EXPECT_EQ(m[0].subject, "Hello");
  // The order matters to the receiver: AREA comes first and has no \x01, then come the control
  // lines, the text, the tear and origin lines, and last SEEN-BY and PATH. Of these two, only PATH
  // starts with \x01.
  EXPECT_EQ(Shown(m[0].text), Shown("AREA:GENERAL\r"
                                    "\x01MSGID: 1:105/42@FidoNet 00ABCDEF\r"
                                    "\x01REPLY: 1:105/3@FidoNet 00001234\r"
                                    "\x01PID: NODUS 7.00.05\r"
                                    "\x01INTL 1:105/3 1:105/42\r"
                                    "Hello there\r"
                                    "Second line\r"
                                    "\r--- NODUS 7.00.05\r"
                                    " * Origin: The Test Board, Springfield (1:105/42)\r"
                                    "SEEN-BY: 105/3 42\r"
                                    "\x01PATH: 105/42\r"
                                    "\r\n\r\n"));
  ExpectGolden("pack_echomail.pkt", Closed());
}

TEST_F(PackBoard, CrashNetMailFromTheSysopAndFromAUser) {
  NewPacket(FidoAddress{2, 280, 5, 0});
  MessageHeader h = Mail();
  // User 1 is the sysop, whose "+c" adds the crash bit: 385 + 2 = 387. The same mark from user 5
  // is taken out of the name, even in the middle, but leaves 385.
  h.fromUser = 1;
  h.toName = "Bob Smith +c";
  Pack(h, "Lunch at noon?\r\n");
  h.fromUser = 5;
  h.messageId = 2;
  h.toName = "Bob +C Smith +c";
  Pack(h, "Lunch at noon?\r\n");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].header.attribute, 387);
  EXPECT_EQ(m[1].header.attribute, 385);
  for (const Packed& p : m) {
    EXPECT_EQ(p.to, "Bob Smith");
    EXPECT_EQ(p.header.origNet, 105);  // the own address, not the stored one
    EXPECT_EQ(p.header.origNode, 42);
    EXPECT_EQ(p.header.destNet, 280);
    EXPECT_EQ(p.header.destNode, 5);
  }
  EXPECT_EQ(Shown(m[0].text), Shown("\x01MSGID: 1:105/42@FidoNet 00000001\r"
                                    "\x01PID: NODUS 7.00.05\r"
                                    "\x01INTL 2:280/5 1:105/42\r"
                                    "Lunch at noon?\r"
                                    "\r\n\r\n"));
  ExpectGolden("pack_netmail.pkt", Closed());
}

TEST_F(PackBoard, BareFileAttachAndAttachWithText) {
  // The same text is stored as the EMAIL area's mail tag, so a message that holds nothing else
  // counts as having no text of its own.
  const std::string tag = "--- Sent from The Test Board";
  board.WriteText("mailtag/EMAIL.TAG", tag);
  board.WriteText("files/NEWS.ZIP", "zip");
  board.WriteText("files/EMPTY.ZIP", "");
  const std::string newsPath = board.Path("files").string() + "\\NEWS.ZIP";
  NewPacket(FidoAddress{2, 280, 5, 0});

  MessageHeader h = Mail();
  // The stored name may be filled up with NUL bytes. They must not reach the subject, where the
  // first would end the field for a reader.
  h.attachedName = std::string("NEWS.ZIP") + std::string(4, '\0');
  h.attachedPath = newsPath;
  h.subject = "The news";
  Pack(h, tag + "\r\n");  // the text is only the mail tag
  h.messageId = 2;
  h.subject = "New files";
  h.attachedPath = board.Path("files").string() + "\\EMPTY.ZIP";  // empty: not sent
  Pack(h, "Here they are.\r\n");
  h.messageId = 3;
  h.attachedPath = board.Path("files").string() + "\\MISSING.ZIP";
  Pack(h, "");  // no text: bare
  h.messageId = 4;
  // The list holds one path per line, so a path with a line break would add a second entry,
  // /etc/passwd, to the files to send. Such a path must stay out of the list.
  h.attachedPath = newsPath + "\r\n/etc/passwd";  // would break the list's lines
  Pack(h, "x");

  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 4u);
  // All four go out as file attaches, 385 + 16 = 401, with the file name as subject, whether or
  // not the path made it into the list.
  for (const Packed& p : m) {
    EXPECT_EQ(p.header.attribute, 385 | 16);
    EXPECT_EQ(p.subject, "NEWS.ZIP");
  }
  // A bare attach ends after its control lines, without the "\r\n\r\n" that closes other messages.
  EXPECT_EQ(Shown(m[0].text), Shown("\x01MSGID: 1:105/42@FidoNet 00000001\r"
                                    "\x01PID: NODUS 7.00.05\r"
                                    "\x01INTL 2:280/5 1:105/42\r"));
  // The file name takes the subject field, so the real subject moves to the top of the text,
  // underlined to its own length: nine characters, nine equals signs.
  EXPECT_EQ(BodyLines(m[1].text), (std::vector<std::string>{"New files", "=========", "", "Here they are.", ""}));
  EXPECT_EQ(Shown(m[2].text), Shown("\x01MSGID: 1:105/42@FidoNet 00000003\r"
                                    "\x01PID: NODUS 7.00.05\r"
                                    "\x01INTL 2:280/5 1:105/42\r"));
  // Of the four paths, one is listed. The empty file, the missing file and the path with a line
  // break are left out.
  EXPECT_EQ(board.ReadText("netmail/06130522.LST"), newsPath + "\r\n");
  EXPECT_TRUE(board.Exists("files/EMPTY.ZIP"));  // looked at, never deleted
  ExpectGolden("pack_attach.pkt", Closed());
}

TEST_F(PackBoard, OwnPointWritingToAnotherZone) {
  // The own address is now a point, so the packet is made anew below to take its header from this
  // address.
  board.rt.networks[2].SystemId = "1:105/42.7";
  NewPacket(FidoAddress{2, 280, 5, 0});
  Pack(Mail(), "Hi\r\n");
  MessageHeader h = Mail();
  h.toAddress = "2:280/5.3";
  h.messageId = 2;
  Pack(h, "Hi\r\n");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  // INTL has no room for points and shows 1:105/42, so the own point 7 follows in an FMPT line.
  // The literal is split before FMPT because F is a hex digit and would become part of \x01.
  EXPECT_EQ(Shown(m[0].text), Shown("\x01MSGID: 1:105/42.7@FidoNet 00000001\r"
                                    "\x01PID: NODUS 7.00.05\r"
                                    "\x01INTL 2:280/5 1:105/42\r"
                                    "\x01" "FMPT 7\r"
                                    "Hi\r\r\n\r\n"));
  // The second message also goes to a point, which adds TOPT 3, after INTL and FMPT.
  EXPECT_NE(m[1].text.find("\x01INTL 2:280/5 1:105/42\r\x01" "FMPT 7\r\x01TOPT 3\r"), std::string::npos);
  ExpectGolden("pack_point.pkt", Closed());
}

// A message that came from another system, in its stored form: control lines are kept hidden
// behind "\x04" and "0". The tests show what becomes of them: the old area tag is replaced by the
// one passed in, the MSGID is kept and FMPT is dropped.
const std::string kStoredEcho =
    "\x04" "0AREA:OLDTAG\r\n"
    "\x04" "0MSGID: 2:280/5 12345678\r\n"
    "\x04" "0FMPT 3\r\n"
    "Hello from afar\r\n"
    "\r\n"
    "--- Other 1.0\r\n"
    " * Origin: Far away (2:280/5)\r\n"
    "\x04" "0SEEN-BY: 250/1 250/2 250/3 250/4 250/5 250/6 250/7 280/5\r\n"
    "\x04" "0PATH: 280/5\r\n";

// Passing a message on to another network keeps its MSGID and text but not its SEEN-BY and PATH,
// which start again with the own side's nodes. The foreign origin line is changed to " # Origin"
// because the board adds its own, and just one line may begin with " * Origin".
TEST_F(PackBoard, GatedFidoBornEchoMail) {
  MessageHeader h = Echo();
  h.fromNetwork = 3;
  h.fromName = "Far Writer";
  Pack(h, kStoredEcho, "GENERAL", "105/3 42", "FidoNet <-> OtherNet Gateway");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(Shown(m[0].text), Shown("AREA:GENERAL\r"
                                    "\x01MSGID: 2:280/5 12345678\r"
                                    "Hello from afar\r"
                                    "\r"
                                    "--- Other 1.0\r"
                                    " # Origin: Far away (2:280/5)\r"
                                    " * Origin: The Test Board, Springfield FidoNet <-> OtherNet Gateway (1:105/42)\r"
                                    "SEEN-BY: 105/3 42\r"
                                    "\x01PATH: 105/42\r"
                                    "\r\n\r\n"));
  ExpectGolden("pack_gated.pkt", Closed());
}

// The stored lines take 57 + 13 = 70 bytes in the packet and the merged ones 42 + 20 = 62, so 8
// blanks cover what is left. The merged list is in numeric order, and a net number is written once
// for a run of its nodes: 250/1 2 3.
TEST_F(PackBoard, FidoBornEchoMailKeepsAndMergesItsSeenByAndPath) {
  // The header is the same one that the board-born tests use. What makes this a Fido-born message
  // is its text, with the hidden lines at its start, so no own MSGID, PID or tear line is added.
  Pack(Echo(), kStoredEcho, "GENERAL", "105/3");
  const std::string closed = Closed();
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  // The merged SEEN-BY line is shorter than the copied one: blanks fill the rest.
  EXPECT_EQ(Shown(m[0].text), Shown("AREA:GENERAL\r"
                                    "\x01MSGID: 2:280/5 12345678\r"
                                    "Hello from afar\r"
                                    "\r"
                                    "--- Other 1.0\r"
                                    " * Origin: Far away (2:280/5)\r"
                                    "SEEN-BY: 105/3 42 250/1 2 3 4 5 6 7 280/5\r"
                                    "\x01PATH: 280/5 105/42\r" +
                                    std::string(8, ' ') + "\r\n\r\n"));
  // One NUL ends the text and two zero bytes end the packet. Nothing of the longer, overwritten
  // lines may remain behind them.
  EXPECT_EQ(closed.substr(closed.size() - 3), std::string("\0\0\0", 3));
  ExpectGolden("pack_fidoecho.pkt", closed);
}

// A line of a message's text that began "SEEN-BY: " (kept hidden by the
// tosser) is not where the merged lines go: the text after it stays, and the
// SEEN-BY and PATH lines that end the message are the ones merged.
TEST_F(PackBoard, QuotedSeenByLineKeepsTheTextAfterIt) {
  const std::string stored =
      "\x04" "0AREA:OLDTAG\r\n"
      "\x04" "0MSGID: 2:280/5 12345678\r\n"
      "My tosser wrote:\r\n"
      "\x04" "0SEEN-BY: 1/1 2\r\n"
      "What does it mean?\r\n"
      "--- Other 1.0\r\n"
      " * Origin: Far away (2:280/5)\r\n"
      "\x04" "0SEEN-BY: 280/5\r\n"
      "\x04" "0PATH: 280/5\r\n";
  Pack(Echo(), stored, "GENERAL", "105/3");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  // The quoted line goes out as ordinary text, and its nodes 1/1 and 1/2 are not merged. The final
  // lines grow here from 28 to 44 bytes, so no blanks are needed.
  EXPECT_EQ(Shown(m[0].text), Shown("AREA:GENERAL\r"
                                    "\x01MSGID: 2:280/5 12345678\r"
                                    "My tosser wrote:\r"
                                    "SEEN-BY: 1/1 2\r"
                                    "What does it mean?\r"
                                    "--- Other 1.0\r"
                                    " * Origin: Far away (2:280/5)\r"
                                    "SEEN-BY: 105/3 42 280/5\r"
                                    "\x01PATH: 280/5 105/42\r"
                                    "\r\n\r\n"));
}

// SEEN-BY lines of many megabytes are merged in a fixed amount of memory:
// the message is packed by a child process whose address space may grow by
// no more than 3 MB, less than the lines take.
TEST_F(PackBoard, HugeSeenByLinesInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be used with AddressSanitizer";
#else
  // The same node is repeated until the line has at least 80 characters. Repeats are not removed,
  // as the expected "1/1 1 1" shows, so the merged list stays about as large as the stored one.
  std::string line = "\x04" "0SEEN-BY: 1/1";
  while (line.size() < 80) line += " 1";
  line += "\r\n";
  std::string stored = "\x04" "0AREA:GENERAL\r\nBig\r\n--- Other 1.0\r\n * Origin: Far away (2:280/5)\r\n";
  while (stored.size() < 4 * 1024 * 1024) stored += line;
  stored += "\x04" "0PATH: 280/5\r\n";
  board.WriteText("data/queue.2", std::string(kQueueLead, 'Q') + stored + kQueueTail);
  MessageHeader h = Echo();
  h.textLength = static_cast<std::int32_t>(stored.size());
  // Gives up the text before the fork, so that the child does not start out with more than 4 MB
  // already in hand.
  stored = std::string();

  // The limit is set in a child because it would otherwise hold for the remaining tests too. The
  // exit status tells what went wrong: 2 an exception, such as memory running out, 3 the limit
  // could not be set, 4 the packing failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    // The first number in statm is the size of the address space in pages. Times the page size,
    // plus 3 MB, it becomes the limit, so just the growth from here on is bounded.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE)) + (3u << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      suite::OpenedFile& queue = suite::OpenFile(board.rt, board.Data("queue.2"), "BINARY", "", kQueueFile, 0);
      queue.Seek(static_cast<std::int64_t>(kQueueLead));
      suite::OpenedFile& packet = suite::OpenFile(board.rt, PacketName(), "BINARY", "", kPacketFile, 0);
      fido::PackContext ctx{board.rt, fido, queue, packet, nullptr};
      if (!fido::WritePackedMessage(ctx, h, "GENERAL", "105/3", "").ok()) ::_exit(4);
      // The child leaves through _exit, which runs no destructors. That keeps it from removing the
      // board directory that the parent still needs, but it also means that the files must be
      // closed here for the packet to be complete.
      board.rt.files.CloseAll();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  const std::string& text = m[0].text;
  const std::string path = "\x01PATH: 280/5 105/42\r";
  const std::size_t at = text.find(path);
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(text.starts_with("AREA:GENERAL\rBig\r--- Other 1.0\r * Origin: Far away (2:280/5)\rSEEN-BY: 1/1 1 1"));
  // Searches backwards from the PATH line. The last SEEN-BY line must end with the link and the
  // own node, which sort behind node 1/1.
  EXPECT_NE(text.rfind(" 1 105/3 42\r", at), std::string::npos);
  // Blanks over the rest of the copied lines, then the end of the text.
  EXPECT_EQ(text.find_first_not_of(' ', at + path.size()), text.size() - 4);
  EXPECT_TRUE(text.ends_with("\r\n\r\n"));
#endif
}

// ------------------------------------------------------------ rules by table

TEST_F(PackBoard, AttributesAndNames) {
  struct Case {
    const char* area;
    const char* toName;
    std::int32_t fromUser;
    const char* attached;
    unsigned attribute;
    const char* to;
  };
  // Private mail starts from 385. For user 1, "+c" adds 2 and "+f" adds 2048, and an attached file
  // adds 16. ONELINE gets 8577, which is 385 + 8192, and keeps "+c" in the name. An empty name
  // becomes "All" in GENERAL but stays empty in mail. Names lose colour codes and trailing blanks
  // and are cut at 35 characters.
  const Case cases[] = {
      {"EMAIL", "Bob Smith", 1, "", 385, "Bob Smith"},
      {"EMAIL", "Bob Smith +c", 1, "", 387, "Bob Smith"},
      {"EMAIL", "Bob Smith +C", 5, "", 385, "Bob Smith"},
      {"EMAIL", "Bob Smith +f", 1, "", 385 | 2048, "Bob Smith"},
      {"EMAIL", "Bob Smith +F", 7, "", 385, "Bob Smith"},
      {"EMAIL", "Bob +c Smith +f", 1, "", 385 | 2 | 2048, "Bob Smith"},
      {"EMAIL", "Bob Smith", 5, "A.ZIP", 385 | 16, "Bob Smith"},
      {"ONELINE", "Bob Smith +c", 1, "", 8577, "Bob Smith +c"},
      {"GENERAL", "", 1, "", 128, "All"},
      {"GENERAL", "Everybody", 1, "", 128, "Everybody"},
      {"EMAIL", "", 1, "", 385, ""},
      {"EMAIL", "A Name Longer Than Thirty-Five Characters", 1, "", 385, "A Name Longer Than Thirty-Five Char"},
      {"EMAIL", "\x03" "ABob \x03" "BSmith   ", 1, "", 385, "Bob Smith"},
  };
  for (const Case& c : cases) {
    MessageHeader h = Mail();
    h.area = c.area;
    h.toName = c.toName;
    h.fromUser = c.fromUser;
    h.attachedName = c.attached;
    Pack(h, "text\r\n", "GENERAL");
  }
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), std::size(cases));
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].header.attribute, cases[i].attribute) << cases[i].area << " " << cases[i].toName;
    EXPECT_EQ(m[i].to, cases[i].to) << cases[i].toName;
  }
}

// The sender's name is cut from 40 to 35 characters, while a 64-character subject passes whole.
// The second subject loses its colour code and its trailing blanks.
TEST_F(PackBoard, SubjectAndFromNameAreCut) {
  MessageHeader h = Mail();
  h.fromName = std::string(40, 'f');
  h.subject = std::string(64, 's');
  Pack(h, "x");
  h.subject = "\x03" "1Colour " + std::string(10, ' ');
  Pack(h, "x");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].from, std::string(35, 'f'));
  EXPECT_EQ(m[0].subject, std::string(64, 's'));
  EXPECT_EQ(m[1].subject, "Colour");
}

TEST_F(PackBoard, NewSerialsWhenTheMessageHasNoId) {
  MessageHeader h = Mail();
  // Number 0 means that the message has no identity of its own, so a new serial is made: a 1 and
  // seven lower-case hex digits. Serials taken from a message number are in upper case, such as
  // 00ABCDEF.
  h.messageId = 0;
  Pack(h, "x");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(std::regex_search(m[0].text, std::regex("^\x01MSGID: 1:105/42@FidoNet 1[0-9a-f]{7}\r")))
      << Shown(m[0].text);
  for (int i = 0; i < 50; ++i) {
    const std::string serial = fido::NewMessageSerial(board.rt);
    EXPECT_TRUE(std::regex_match(serial, std::regex("1[0-9a-f]{7}"))) << serial;
  }
}

TEST_F(PackBoard, ControlLinesOfArcMailAndReplies) {
  board.rt.networkCount = 3;
  // Networks are numbered from 1 and slot 0 is unused, so three networks need four slots.
  board.rt.networks.resize(4);
  board.rt.networks[3] = {"3:1/1", 4, "OtherNet"};
  MessageHeader h = Mail();
  // This sender name adds the FLAGS KFS line. The reply number -1 is printed as its 32 bits,
  // FFFFFFFF, and the address is cut before " via".
  h.fromName = "ARCmail";
  h.replyId = -1;
  h.toNetwork = 3;
  h.toAddress = "3:5/6 via 3:5/1";
  Pack(h, "");
  h.toNetwork = 1;  // not a Fido network: the own address and network name
  h.toAddress = "2:280/5";
  Pack(h, "");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(Shown(m[0].text), Shown("\x01MSGID: 1:105/42@FidoNet 00000001\r"
                                    "\x01REPLY: 3:5/6@OtherNet FFFFFFFF\r"
                                    "\x01PID: NODUS 7.00.05\r"
                                    "\x01INTL 3:5/6 1:105/42\r"
                                    "\x01" "FLAGS KFS\r"
                                    "\r\n\r\n"));
  EXPECT_NE(m[1].text.find("\x01REPLY: 1:105/42@FidoNet FFFFFFFF\r"), std::string::npos);
}

TEST_F(PackBoard, LineConversion) {
  // 1023 letters put the first byte of the colour code at position 1024 and its letter at 1025, so
  // a reader that takes 1024 bytes at a time would cut between the two.
  const std::string a1023(1023, 'a');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Lines are cut at 80 visible characters: 100 letters become 80 and 20. When there is a blank to
  // break at, it is used and dropped, so 70 letters, a blank and 20 letters become 70 and 20.
  const Case cases[] = {
      {std::string(100, 'X') + "\r\n", {std::string(80, 'X'), std::string(20, 'X')}},
      {std::string(100, 'X'), {std::string(80, 'X'), std::string(20, 'X')}},
      {std::string(70, 'w') + " " + std::string(20, 'v') + "\r\n", {std::string(70, 'w'), std::string(20, 'v')}},
      // colour codes do not count and are removed
      {"\x03" "A" + std::string(100, 'X') + "\r\n", {std::string(80, 'X'), std::string(20, 'X')}},
      // lone LF and CR end lines too; LF after the CR is dropped
      {"one\ntwo\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      // board-born: bytes 1 and 2 removed; hidden lines become control lines; ^Z removed
      {"\x01" "FAKE: x\x02\r\n\x04" "0REAL: y\r\nend\x1a\r\n", {"FAKE: x", "end"}},
      // a run without line end breaks at an ESC, which stays with the rest ...
      {std::string(70, 'x') + "\x1b[1m" + std::string(20, 'y'), {std::string(70, 'x'), "\x1b[1m" + std::string(20, 'y')}},
      // ... but not at an ESC that starts the run
      {"\x1b" + std::string(100, 'z'), {"\x1b" + std::string(79, 'z'), std::string(21, 'z')}},
      // a colour code is not split between blocks
      {a1023 + "\x03" "Btail\r\n", {}},
  };
  for (const Case& c : cases) Pack(Mail(), c.text);
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), std::size(cases));
  // The last case is left out here. Its table row has no lines, and it is checked below by joining
  // them.
  for (std::size_t i = 0; i + 1 < m.size(); ++i) {
    std::vector<std::string> lines = BodyLines(m[i].text);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines.back(), "");  // the CR of the end "\r\n\r\n"
    lines.pop_back();
    EXPECT_EQ(lines, cases[i].lines) << Shown(cases[i].text);
  }
  // Index 6 is the row with the hidden REAL line. BodyLines leaves control lines out, so this one
  // is looked up in the raw text. A row added before it would shift the index.
  EXPECT_NE(m[6].text.find("\x01REAL: y\r"), std::string::npos);
  std::string joined;
  for (const std::string& l : BodyLines(m.back().text)) joined += l;
  // Joining undoes the cuts at 80 characters. A split colour code would leave its letter B before
  // "tail".
  EXPECT_EQ(joined, a1023 + "tail");
}

TEST_F(PackBoard, HiddenSeenByInABoardMessageLeavesTearAndOrigin) {
  // A hidden SEEN-BY line does not make the message Fido-born. It goes out as plain text, the own
  // tear and origin lines still follow, and 1/1 does not enter the closing SEEN-BY line.
  Pack(Echo(), "Text\r\n\x04" "0SEEN-BY: 1/1\r\n", "GENERAL", "105/3");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].text.ends_with("Text\rSEEN-BY: 1/1\r\r--- NODUS 7.00.05\r"
                                  " * Origin: The Test Board, Springfield (1:105/42)\r"
                                  "SEEN-BY: 105/3 42\r\x01PATH: 105/42\r\r\n\r\n"))
      << Shown(m[0].text);
}

TEST_F(PackBoard, LongTextCrossesManyBlocks) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    // Every seventh line has a colour code. The growing line numbers shift its position, so the
    // codes fall at many different places in the blocks that are read.
    expected.push_back("line " + std::to_string(i) + (i % 7 == 0 ? " \x03" "Acoloured" : ""));
    text += expected.back() + "\r\n";
    // Changed after the line was added to the text: the text keeps the code, while the expected
    // line has lost it.
    if (i % 7 == 0) expected.back() = "line " + std::to_string(i) + " coloured";
  }
  expected.push_back("");
  Pack(Mail(), text);
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(BodyLines(m[0].text), expected);
}

// Texts of arbitrary bytes: every message stays one well-formed packed
// message (no NUL gets into a text) and no line shows more than 80 characters.
TEST_F(PackBoard, ArbitraryTextsStayWellFormed) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 random(1994);
  // Letters and blanks occur several times so that lines grow long enough to be cut. The NUL is
  // added separately, because a string literal converted to std::string ends at its first NUL.
  const std::string alphabet = std::string("aaaaaaaa     \r\n\x01\x02\x03\x04" "0\x1a\x1bm") + '\0';
  const int count = 40;
  for (int i = 0; i < count; ++i) {
    std::string text(random() % 5000, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    MessageHeader h = i % 2 == 0 ? Mail() : Echo();
    h.subject = text.substr(0, 64);
    Pack(h, text, "GENERAL", "105/3");
  }
  const std::vector<Packed> m = Messages();
  // A NUL inside a text would end it early, and the reader would take the rest for something else.
  // The count of 40, with the checks in Messages(), would show that.
  ASSERT_EQ(m.size(), static_cast<std::size_t>(count));
  for (const Packed& p : m) {
    std::size_t start = 0;
    for (std::size_t cr = p.text.find('\r'); cr != std::string::npos; cr = p.text.find('\r', start)) {
      EXPECT_LE(suite::DisplayLength(p.text.substr(start, cr - start)), 80) << Shown(p.text.substr(start, cr - start));
      start = cr + 1;
    }
  }
}

TEST_F(PackBoard, OriginLineNeverLongerThan79) {
  fido.config.OriginText = std::string(100, 'o');
  // 11 characters of " * Origin: ", 57 of text and 11 of address make 79, and the CR is not
  // counted.
  EXPECT_EQ(fido::OriginLine(board.rt, fido.config.OriginText, ""),
            " * Origin: " + std::string(57, 'o') + " (1:105/42)\r");
  const std::string gated = fido::OriginLine(board.rt, fido.config.OriginText, "FidoNet <-> OtherNet Gateway");
  // The gateway text and the address are kept whole and the board's text gives way: 79 - 11 - 29 -
  // 11 leaves 28 of its 100 letters. The size of 80 includes the CR.
  EXPECT_EQ(gated.size(), 80u);
  EXPECT_TRUE(gated.ends_with(" FidoNet <-> OtherNet Gateway (1:105/42)\r"));
  EXPECT_EQ(fido::OriginLine(board.rt, "Short", ""), " * Origin: Short (1:105/42)\r");

  Pack(Echo(), "x\r\n", "GENERAL", "105/3");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  const std::vector<std::string> lines = BodyLines(m[0].text);
  const auto origin = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(" * Origin: "); });
  ASSERT_NE(origin, lines.end());
  // The line must also come through the packing in one piece. BodyLines has already removed the
  // CR, hence 79 here.
  EXPECT_EQ(origin->size(), 79u);
}

TEST_F(PackBoard, FidoBornBareAttachKeepsItsEnd) {
  MessageHeader h = Mail();
  h.fromNetwork = 2;  // came from FidoNet: no control lines of ours
  h.fromAddress = "2:280/7";
  h.attachedName = "FILE.ZIP";
  Pack(h, "");
  // A second message shows that the first one, which has next to no text, was properly ended and
  // did not swallow what follows.
  Pack(Mail(), "next\r\n");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  // With no control lines and no text, a single CR is all that remains. The sender stays 2:280/7,
  // while mail written on the board gets the own address.
  EXPECT_EQ(m[0].text, "\r");
  EXPECT_EQ(m[0].header.origNet, 280);
  EXPECT_EQ(m[0].header.origNode, 7);
  EXPECT_EQ(m[1].subject, "Lunch");
}

// A file goes out as two messages, the TIC file first and then the file itself, both from "Tick"
// to "SysOp" with attribute 385 + 16 = 401. The "via" parts of the addresses are dropped.
TEST_F(PackBoard, TicFileAttachPair) {
  board.rt.networks[2].SystemId = "1:105/42.7";
  MessageHeader h = Echo();
  h.fromAddress = "1:105/42 via 1:105/42.7";
  h.toAddress = "2:280/5.3 via 2:280/1";
  h.attachedName = "WEEKLY.ZIP  ";
  PackTic(h, "TK004711.TIC");
  const std::vector<Packed> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].subject, "TK004711.TIC");
  EXPECT_EQ(m[1].subject, "WEEKLY.ZIP");
  // These messages have their own form: the MSGID carries no network name, and FLAGS is written
  // with a colon and stands before INTL. The group catches the serial, which must differ between
  // the two.
  const std::regex text("\x01MSGID: 1:105/42\\.7 (1[0-9a-f]{7})\r\x01PID: NODUS 7\\.00\\.05\r\x01" "FLAGS: KFS\r"
                        "\x01INTL 2:280/5 1:105/42\r\x01" "FMPT 7\r\x01TOPT 3\r");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(m[0].text, first, text)) << Shown(m[0].text);
  ASSERT_TRUE(std::regex_match(m[1].text, second, text)) << Shown(m[1].text);
  EXPECT_NE(first[1].str(), second[1].str());
  for (const Packed& p : m) {
    EXPECT_EQ(p.header.attribute, 401);
    EXPECT_EQ(p.to, "SysOp");
    EXPECT_EQ(p.from, "Tick");
    EXPECT_EQ(p.header.origNet, 105);
    EXPECT_EQ(p.header.origNode, 42);
    EXPECT_EQ(p.header.destNet, 280);
    EXPECT_EQ(p.header.destNode, 5);
    EXPECT_EQ(p.header.dateTime, "06 Nov 94  13:05:22");
  }
}

// ------------------------------------------------------------ a real peer

class CrashmailToss : public PackBoard {
 protected:
  static constexpr const char* kCrashmail = "/usr/bin/crashmail";

  // Stored messages (*.msg) of a crashmail area directory: the texts.
  static std::vector<std::string> AreaTexts(const fs::path& dir) {
    std::vector<std::string> texts;
    if (!fs::exists(dir)) return texts;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".msg") files.push_back(e.path());
    // A directory is listed in no fixed order. Sorting by name gives the order of tossing for the
    // few messages here, but 10.msg would come before 2.msg.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A stored message has 190 bytes of fixed header, followed by the text up to a NUL. If there
      // is no NUL, the count is larger than what is left and substr takes the rest.
      if (all.size() > 190) texts.push_back(all.substr(190, all.find('\0', 190) - 190));
    }
    return texts;
  }
};

TEST_F(CrashmailToss, TossesEchoMailAndNetMailWePacked) {
  if (!fs::exists(kCrashmail)) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail)";
  // The peer is 1:105/3: our packet goes to it.
  const fs::path peer = board.Path("peer");
  for (const char* d : {"inbound", "outbound", "tmp", "netmail", "general", "bad"}) fs::create_directories(peer / d);
  // The peer also answers to 2:280/9, so the private message is for itself and lands in its
  // NETMAIL area. Duplicates and refused messages go to BAD, which must be empty afterwards.
  // IMPORTSEENBY keeps the SEEN-BY lines that are checked below.
  const std::string prefs =
      "SYSOP \"Peer Sysop\"\n"
      "LOGFILE \"" + (peer / "crashmail.log").string() + "\"\nLOGLEVEL 6\n"
      "INBOUND \"" + (peer / "inbound").string() + "\"\n"
      "OUTBOUND \"" + (peer / "outbound").string() + "\"\n"
      "TEMPDIR \"" + (peer / "tmp").string() + "\"\n"
      "CREATEPKTDIR \"" + (peer / "tmp").string() + "\"\n"
      "PACKETDIR \"" + (peer / "outbound").string() + "\"\n"
      "DUPEFILE \"" + (peer / "dupes").string() + "\" 200\nDUPEMODE BAD\n"
      "IMPORTSEENBY\n"
      "AKA 1:105/3.0\nDOMAIN \"FidoNet\"\n"
      "AKA 2:280/9.0\nDOMAIN \"FidoNet\"\n"
      "NODE 1:105/42.0 \"\" \"\"\n"
      "NETMAIL \"NETMAIL\" 1:105/3.0 MSG \"" + (peer / "netmail").string() + "\"\n"
      "AREA \"BAD\" 1:105/3.0 MSG \"" + (peer / "bad").string() + "\"\n"
      "AREA \"GENERAL\" 1:105/3.0 MSG \"" + (peer / "general").string() + "\"\n"
      "EXPORT 1:105/42.0\n";
  board.WriteText("peer/crashmail.prefs", prefs);

  Pack(Echo(), "Hello there\r\nSecond line\r\n", "GENERAL", "105/3 42");
  MessageHeader fidoBorn = Echo();
  fidoBorn.fromName = "Far Writer";
  Pack(fidoBorn, kStoredEcho, "GENERAL", "105/3");
  MessageHeader mail = Mail();
  mail.toAddress = "2:280/9";
  mail.toName = "Peer Sysop";
  Pack(mail, "Lunch at noon?\r\n");
  fs::copy_file(board.Path("netmail/06130522.PKT"), peer / "inbound/06130522.pkt");
  // The packet was copied while still open-ended, so the end marker is written to the copy, which
  // is the file the peer reads.
  fido::EndPacketFile(board.rt, (peer / "inbound").string() + "\\06130522.pkt");

  const orintest::RunResult r = orintest::RunProgram(
      {kCrashmail, "SETTINGS", (peer / "crashmail.prefs").string(), "TOSS"}, peer, 30);
  ASSERT_FALSE(r.timedOut) << r.out << r.err;
  std::ifstream logIn(peer / "crashmail.log");
  const std::string log((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
  const std::string said = r.out + r.err + log;
  // The peer removes a packet once it has tossed it, so a file that is still there means it was
  // not processed.
  EXPECT_FALSE(fs::exists(peer / "inbound/06130522.pkt")) << said;
  EXPECT_TRUE(AreaTexts(peer / "bad").empty()) << said;

  const std::vector<std::string> echo = AreaTexts(peer / "general");
  ASSERT_EQ(echo.size(), 2u) << said;
  EXPECT_NE(echo[0].find("Hello there\rSecond line\r"), std::string::npos) << Shown(echo[0]);
  EXPECT_NE(echo[0].find("SEEN-BY: 105/3 42\r"), std::string::npos) << Shown(echo[0]);
  // the peer adds itself to PATH
  EXPECT_NE(echo[0].find("\x01PATH: 105/42 3\r"), std::string::npos) << Shown(echo[0]);
  EXPECT_NE(echo[1].find("Hello from afar\r"), std::string::npos) << Shown(echo[1]);
  EXPECT_NE(echo[1].find("SEEN-BY: 105/3 42 250/1 2 3 4 5 6 7 280/5\r"), std::string::npos) << Shown(echo[1]);
  // The peer is in net 105 too, so its own entry in PATH is shortened to the node number 3.
  EXPECT_NE(echo[1].find("\x01PATH: 280/5 105/42 3\r"), std::string::npos) << Shown(echo[1]);

  const std::vector<std::string> net = AreaTexts(peer / "netmail");
  // One message here, and none in BAD, shows that the peer took the mail's INTL address as one of
  // its own.
  ASSERT_EQ(net.size(), 1u) << said;
  EXPECT_NE(net[0].find("Lunch at noon?\r"), std::string::npos) << Shown(net[0]);
  EXPECT_NE(net[0].find("\x01INTL 2:280/9 1:105/42\r"), std::string::npos) << Shown(net[0]);
}

}  // namespace
