// Packet tossing: the text conversion and control-line rules on their own,
// then the real notos on real boards, with packets made here and by
// crashwrite and crashmail, and the queue files read back.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/mounts.h"
#include "tosser/control_lines.h"
#include "tosser/message_text.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"
#include "tosser/toss_journal.h"
#include "tosser/toss_packets.h"

namespace fs = std::filesystem;
using tosstest::Addr;
using tosstest::Message;
using tosstest::PacketBytes;
using tosstest::ReadQueue;
using tosstest::Trimmed;

namespace {

const std::string kHide = "\x04"
                          "0";

// ------------------------------------------------------------ text rules

// Runs the conversion over `text` handed out in pieces of `piece` bytes;
// `shown` gets the lines shown to the control line watch, each ended by "|".
std::string Convert(const std::string& text, std::size_t piece, tosser::ControlLines* seen = nullptr,
                    std::string* shown = nullptr) {
  std::size_t at = std::min(piece, text.size());
  tosser::ControlLines controls;
  std::string out;
  tosser::ConvertText(
      text.substr(0, at), at >= text.size(),
      [&](std::string& rest) {
        if (at >= text.size()) return false;
        const std::size_t n = std::min(piece, text.size() - at);
        rest += text.substr(at, n);
        at += n;
        return true;
      },
      controls,
      [&](std::string_view line) {
        if (shown != nullptr) *shown += std::string(line) + "|";
      },
      [&](std::string_view bytes) { out += bytes; });
  if (seen != nullptr) *seen = controls;
  return out;
}

TEST(MessageText, StoredForm) {
  const std::string words100 = std::string(60, 'a') + " " + std::string(39, 'b');
  const std::string noBlanks(2000, 'x');
  const std::string after = std::string(200, 'y');
  // A control line after the tear line, longer than a piece, whose serial
  // comes only at its end.
  const std::string longReply = "\x01REPLY: 1:1/1" + std::string(1100, 'w') + " 1";
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"lines end in CR LF", "Hello\rWorld\r", "Hello\r\nWorld\r\n"},
      {"a last line without CR gets one", "Hello\rWorld", "Hello\r\nWorld\r\n"},
      {"a line feed after CR is dropped", "a\r\nb\r", "a\r\nb\r\n"},
      {"control lines hidden", "\x01MSGID: 1:1/1 1\rHi\r", kHide + "MSGID: 1:1/1 1\r\n" + "Hi\r\n"},
      {"soft line end made hard", "a\x8d" "b\r", "a\r\nb\r\n"},
      {"soft line ends made hard in a long line, after the tear line and in a control line",
       std::string(90, 'c') + "\x8d" "d\r\x01" "FLAGS X\x8d" "Y\r---\re\x8d" "f\r",
       std::string(80, 'c') + "\r\n" + std::string(10, 'c') + "\r\nd\r\n" + kHide + "FLAGS X\r\nY\r\n---\r\ne\r\nf\r\n"},
      {"SEEN-BY hidden", "--- t\rSEEN-BY: 105/1 2\r\x01PATH: 105/1\r",
       "--- t\r\n" + kHide + "SEEN-BY: 105/1 2\r\n" + kHide + "PATH: 105/1\r\n"},
      {"long line wrapped at 80 before the tear line", words100 + "\r",
       std::string(60, 'a') + "\r\n" + std::string(39, 'b') + "\r\n"},
      {"no line end in 1024 bytes: cut after 80", noBlanks,
       [&] {
         std::string s;
         for (int i = 0; i < 25; ++i) s += std::string(80, 'x') + "\r\n";
         return s;
       }()},
      {"after the tear line lines are not wrapped", "--- t\r" + after + "\r", "--- t\r\n" + after + "\r\n"},
      {"an origin line also ends the wrapping", " * Origin: x (1:1/1)\r" + after + "\r",
       " * Origin: x (1:1/1)\r\n" + after + "\r\n"},
      {"empty text", "", ""},
      {"a control line longer than a piece after the tear line", "---\r" + longReply + "\r",
       "---\r\n" + kHide + longReply.substr(1) + "\r\n"},
  };
  for (const Case& c : cases) {
    std::string shown, shownInSmallPieces;
    EXPECT_EQ(Convert(c.in, tosser::kTextPiece, nullptr, &shown), c.out) << c.what;
    // The pieces' size must change neither the outcome nor what the control
    // line watch is shown (which decides ids and addresses of the header).
    EXPECT_EQ(Convert(c.in, 3, nullptr, &shownInSmallPieces), c.out) << c.what << " (3-byte pieces)";
    EXPECT_EQ(shownInSmallPieces, shown) << c.what << " (3-byte pieces)";
  }
}

TEST(MessageText, LongLineAfterTearPassesInParts) {
  // A line of 100 kB after the tear line goes through whole but is never
  // held whole: the output equals the input with its line end.
  const std::string line(100 * 1024, 'z');
  EXPECT_EQ(Convert("---\r" + line, tosser::kTextPiece), "---\r\n" + line + "\r\n");
}

TEST(MessageText, ControlLinesCollected) {
  tosser::ControlLines c;
  Convert("AREA:X\r\x01MSGID: 1:105/3.0 0a1b2c3d\r\x01INTL 1:105/42 2:280/5\r\x01" "FMPT 3\r\x01TOPT 7\r"
          "text\r--- tear\r * Origin: Somewhere (2:280/5.3)\rSEEN-BY: 1/1\r",
          tosser::kTextPiece, &c);
  EXPECT_EQ(c.msgid, "1:105/3.0 0a1b2c3d");
  EXPECT_EQ(c.intl, "1:105/42 2:280/5");
  EXPECT_EQ(c.fmpt, "3");
  EXPECT_EQ(c.topt, "7");
  EXPECT_FALSE(c.hasReply);
  EXPECT_EQ(tosser::OriginAddress(c.tearText), "2:280/5.3");
}

TEST(MessageText, AreaTagAndKind) {
  struct Case {
    std::string text;
    bool echo;
    std::string tag;
  } cases[] = {
      {"AREA:FIDO.TEST\rHello\r", true, "FIDO.TEST"},
      {"area:fido.test\r", true, "fido.test"},
      {"\x01" "AREA:FIDO.TEST\r", true, "FIDO.TEST"},
      {"\x01PID: x\rAREA:LATE\r", true, "LATE"},
      {"AREA: FIDO.TEST\r", false, ""},          // a blank after the colon: NetMail
      {"Hello AREA:X\r", false, ""},             // not at a line start
      {"Hello\r", false, ""},
  };
  for (const Case& c : cases) {
    std::string tag;
    EXPECT_EQ(tosser::FindAreaTag(c.text, tag), c.echo) << c.text;
    if (c.echo) {
      EXPECT_EQ(tag, c.tag) << c.text;
    }
  }
}

TEST(ControlLines, SerialsAndAddresses) {
  struct Case {
    const char* value;
    bool ok;
    std::int32_t serial;
  } serials[] = {
      {"1:105/1 0a1b2c3d", true, 0x0a1b2c3d},
      {"1:105/1 ABCDEF01", true, static_cast<std::int32_t>(0xABCDEF01u)},
      {"1:105/1 1", true, 1},
      {"1:105/1 123456789", false, 0},  // 9 digits: the random id stays
      {"1:105/1 12g4", false, 0},
      {"1:105/1", false, 0},
  };
  for (const Case& c : serials) {
    std::int32_t v = 0;
    EXPECT_EQ(tosser::SerialOf(c.value, v), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(v, c.serial) << c.value;
    }
  }
  EXPECT_EQ(tosser::ControlAddress("1:105/1@fidonet 1234"), "1:105/1");
  EXPECT_EQ(tosser::ControlAddress("fidonet#2:280/5.3 1234"), "2:280/5.3");
  EXPECT_EQ(tosser::OriginAddress("--- x\r\n * Origin: Board 7 (2:280/5@fidonet)\r\n"), "2:280/5");
  EXPECT_EQ(tosser::OriginAddress("--- x\r\n"), "");

  // NetMail reads its control lines from the first piece of its text; a
  // line that the piece cuts off is not read, or its cut address would count.
  const std::string piece = "\x01INTL 2:280/5 1:105/3\r\x01MSGID: 1:10";
  const tosser::ControlLines cut = tosser::ControlLinesOfPiece(piece, false);
  EXPECT_EQ(cut.intl, "2:280/5 1:105/3");
  EXPECT_FALSE(cut.hasMsgid);
  // The text's last line needs no carriage return.
  EXPECT_EQ(tosser::ControlLinesOfPiece(piece, true).msgid, "1:10");
}

TEST(TossLines, Formats) {
  EXPECT_EQ(tosser::ProgressLine(7, 42.25, "00ab12cd.pkt"), "      7   42.2%  00ab12cd.pkt");
  EXPECT_EQ(tosser::ProgressLine(12345, 100, "a.pkt"), "  12345  100.0%  a.pkt       ");
  EXPECT_EQ(tosser::PerformanceLine(10 * 1024, 30), "     Inbound Mail Performance:    10Kb     20Kb/Minute");
  // Figures too wide for their 5 columns move to the next unit.
  EXPECT_EQ(tosser::PerformanceLine(33 * 1024 * 1024, 0.04), "     Inbound Mail Performance: 33792Kb  49500Mb/Minute");
  EXPECT_EQ(tosser::PerformanceLine(512 * 1024 * 1024, 30), "     Inbound Mail Performance:   512Mb   1024Mb/Minute");
}

// ------------------------------------------------------------ real runs

// Network 1 is the board's own network; network 2 the FidoNet network.
// FIDOTEST has one link, FORWARD two (forwarded), GATED and VALID are also
// carried by network 1 (gateway; VALID held for validation), PASSTHRU is
// not kept by the board.
std::string BoardText(std::string_view nativeId = "1234") {
  return R"(
[system]
name = "Test Board"
sysop = "Sam Sysop"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = ")" + std::string(nativeId) + R"("
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
zones = "1-6"
alias = ["1:105/43"]
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["1:105/1"]
[[area]]
name = "FORWARD"
network = 2
tag = "FWD.AREA"
links = ["1:105/1", "1:105/2"]
[[area]]
name = "GATED"
network = 2
tag = "GATED.AREA"
links = ["1:105/1"]
[[area]]
name = "GATED"
network = 1
[[area]]
name = "VALID"
network = 2
tag = "VALID.AREA"
links = ["1:105/1"]
validation = 1
[[area]]
name = "VALID"
network = 1
[[area]]
name = "PASSTHRU"
network = 2
tag = "PASS.AREA"
links = ["1:105/1"]
passthrough = true
[[user]]
name = "Sam Sysop"
[[user]]
name = "Dan Carver"
)";
}

constexpr const char* kQueues[] = {"data/LOCAL.NET", "data/SPOOL.NET", "data/DISTRIB.NET", "data/validate.2"};

// Every entry of every queue file, by subject: (queue, entry).
std::multimap<std::string, std::pair<std::string, suite::QueueEntry>> AllEntries(const orintest::Board& board) {
  std::multimap<std::string, std::pair<std::string, suite::QueueEntry>> all;
  for (const char* q : kQueues) {
    std::string error;
    for (auto& e : ReadQueue(board, q, &error)) all.emplace(Trimmed(e.header.subject), std::make_pair(q, e));
    EXPECT_EQ(error, "") << q;
  }
  return all;
}

// The queues a subject went to, sorted.
std::vector<std::string> QueuesOf(const std::multimap<std::string, std::pair<std::string, suite::QueueEntry>>& all,
                                  const std::string& subject) {
  std::vector<std::string> qs;
  for (auto [it, end] = all.equal_range(subject); it != end; ++it) qs.push_back(it->second.first);
  std::sort(qs.begin(), qs.end());
  return qs;
}

const suite::MessageHeader& HeaderOf(const std::multimap<std::string, std::pair<std::string, suite::QueueEntry>>& all,
                                     const std::string& subject) {
  static const suite::MessageHeader kNone;
  const auto it = all.find(subject);
  return it == all.end() ? kNone : it->second.second.header;
}

class TossTest : public ::testing::Test {
 protected:
  void Make(const std::string& text = BoardText()) {
    board_ = std::make_unique<orintest::Board>(text);
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  void Put(const std::string& name, const std::string& bytes) { board_->Write("netmail/" + name, bytes); }
  orintest::RunResult Toss() {
    orintest::RunResult r = board_->Notos("0 NETWORKID=2 /T", 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
  }
  std::string TossLog() const { return board_->Read("nodus0.tos"); }
  std::string NetworkLog() const { return board_->Read("data/network.log") + board_->Read("network.log"); }

  std::unique_ptr<orintest::Board> board_;
};

Message Echo(const std::string& tag, const std::string& subject, const char* from = "1:105/1") {
  Message m;
  m.from = Addr(from);
  m.to = Addr("1:105/42");
  m.subject = subject;
  m.text = "AREA:" + tag + "\rHello\r--- test\r * Origin: Node (" + from + ")\r";
  return m;
}

TEST_F(TossTest, EchoMailGoesToTheQueueOfItsArea) {
  Make();
  std::vector<Message> ms = {
      Echo("FIDO.TEST", "linked"),
      Echo("FIDO.TEST", "unlinked", "1:105/9"),
      Echo("FWD.AREA", "forwarded"),
      Echo("GATED.AREA", "gated"),
      Echo("VALID.AREA", "validated"),
      Echo("PASS.AREA", "passthrough"),
      Echo("NO.SUCH.AREA", "unknown"),
      Echo("fido.test", "tag case"),
  };
  Message reply = Echo("FIDO.TEST", "reply in echo");
  reply.text = "AREA:FIDO.TEST\r\x01MSGID: 2:280/5 00000007\r\x01REPLY: 1:105/9 0000abcd\rYes\r";
  ms.push_back(reply);
  Message blank = Echo("FIDO.TEST", "blank after colon");
  blank.text = "AREA: FIDO.TEST\rHello\r";
  blank.toName = "Dan Carver";
  ms.push_back(blank);
  Put("00000001.PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"), ms));
  Toss();

  const auto all = AllEntries(*board_);
  using V = std::vector<std::string>;
  EXPECT_EQ(QueuesOf(all, "linked"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "unlinked"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "forwarded"), V({"data/LOCAL.NET", "data/SPOOL.NET"}));
  EXPECT_EQ(QueuesOf(all, "gated"), V({"data/DISTRIB.NET", "data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "validated"), V({"data/LOCAL.NET", "data/validate.2"}));
  EXPECT_EQ(QueuesOf(all, "passthrough"), V({"data/DISTRIB.NET"}));
  EXPECT_EQ(QueuesOf(all, "unknown"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "blank after colon"), V({"data/LOCAL.NET"}));

  EXPECT_EQ(Trimmed(HeaderOf(all, "linked").area), "FIDOTEST");
  EXPECT_EQ(Trimmed(HeaderOf(all, "tag case").area), "FIDOTEST");
  EXPECT_EQ(Trimmed(HeaderOf(all, "unlinked").area), "DEADMAIL");
  EXPECT_EQ(Trimmed(HeaderOf(all, "unknown").area), "DEADMAIL");
  EXPECT_EQ(Trimmed(HeaderOf(all, "blank after colon").area), "EMAIL");
  EXPECT_EQ(HeaderOf(all, "blank after colon").netmailMark, 100);
  EXPECT_EQ(HeaderOf(all, "blank after colon").toUser, 2);

  const suite::MessageHeader& linked = HeaderOf(all, "linked");
  EXPECT_EQ(Trimmed(linked.fromAddress), "1:105/1 via 1:105/1");
  EXPECT_EQ(Trimmed(linked.toAddress), "{EchoMail}");
  EXPECT_EQ(Trimmed(linked.toName), "All");
  EXPECT_EQ(linked.fromNetwork, 2);
  EXPECT_EQ(linked.toNetwork, 2);
  EXPECT_EQ(linked.netmailMark, 0);
  EXPECT_EQ(Trimmed(linked.dateText), "06 Nov 94  13:05:22");
  const std::string text = all.find("linked")->second.second.text;
  EXPECT_EQ(text, kHide + "AREA:FIDO.TEST\r\nHello\r\n--- test\r\n * Origin: Node (1:105/1)\r\n");

  // The true origin comes from the MSGID; the REPLY gives the reply id but
  // leaves EchoMail addressed to "{EchoMail}".
  const suite::MessageHeader& echoReply = HeaderOf(all, "reply in echo");
  EXPECT_EQ(Trimmed(echoReply.fromAddress), "2:280/5 via 1:105/1");
  EXPECT_EQ(Trimmed(echoReply.toAddress), "{EchoMail}");
  EXPECT_EQ(echoReply.messageId, 7);
  EXPECT_EQ(echoReply.replyId, 0xabcd);
  EXPECT_EQ(echoReply.replySystem, 1);

  EXPECT_NE(NetworkLog().find("Node 1:105/9 disallowed on FidoNet Area FIDO.TEST"), std::string::npos)
      << NetworkLog();
  const std::string log = TossLog();
  EXPECT_NE(log.find("  Incoming packet 00000001.PKT to 1:105/42 FidoNet\r\n      1  "), std::string::npos) << log;
  EXPECT_NE(log.find("%  00000001.pkt\r\n  {FIDO.TEST} 1:105/1 via 1:105/1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n     10  "), std::string::npos) << log;
  EXPECT_NE(NetworkLog().find("     Inbound Mail Performance:     "), std::string::npos) << NetworkLog();
  EXPECT_FALSE(board_->Exists("netmail/00000001.PKT"));
}

// A type 2.2 packet keeps its zones and points where type 2 has its date and
// its 2+ words: they must be read from there, or the mail gets invented
// addresses and its EchoMail lands in DEADMAIL.
TEST_F(TossTest, Type22PacketsTossWithTheirTrueAddresses) {
  Make();
  const auto packet22 = [](const char* origin, const char* destination, const Message& m) {
    return tosstest::Type22HeaderBytes(Addr(origin), Addr(destination)) + tosstest::MessageBytes(m) +
           std::string(2, '\0');
  };
  Put("00000022.PKT", packet22("1:105/1", "1:105/42", Echo("FIDO.TEST", "echo in 2.2")));
  Message fromPoint;
  fromPoint.from = Addr("1:105/1");
  fromPoint.to = Addr("1:105/42");
  fromPoint.toName = "Sam Sysop";
  fromPoint.subject = "netmail in 2.2";
  fromPoint.text = "Hello from a point\r";
  Put("00000023.PKT", packet22("2:105/1.5", "1:105/42", fromPoint));
  Toss();

  const auto all = AllEntries(*board_);
  using V = std::vector<std::string>;
  EXPECT_EQ(QueuesOf(all, "echo in 2.2"), V({"data/LOCAL.NET"}));
  const suite::MessageHeader& echo = HeaderOf(all, "echo in 2.2");
  EXPECT_EQ(Trimmed(echo.area), "FIDOTEST");
  EXPECT_EQ(Trimmed(echo.fromAddress), "1:105/1 via 1:105/1");
  EXPECT_EQ(echo.fromNetwork, 2);

  EXPECT_EQ(QueuesOf(all, "netmail in 2.2"), V({"data/LOCAL.NET"}));
  const suite::MessageHeader& net = HeaderOf(all, "netmail in 2.2");
  EXPECT_EQ(Trimmed(net.fromAddress), "2:105/1.5");
  EXPECT_EQ(net.toUser, 1);
  EXPECT_EQ(NetworkLog().find("disallowed"), std::string::npos) << NetworkLog();
  const std::string log = TossLog();
  EXPECT_NE(log.find("  Incoming packet 00000022.PKT to 1:105/42 FidoNet\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  {NetMail} 2:105/1.5 -> 1:105/42\r\n"), std::string::npos) << log;
  EXPECT_FALSE(board_->Exists("netmail/00000022.PKT"));
  EXPECT_FALSE(board_->Exists("netmail/00000023.PKT"));
}

Message Net(const std::string& to, const std::string& toName, const std::string& subject, const std::string& text) {
  Message m;
  m.from = Addr("1:105/1");
  m.to = Addr(to);
  m.toName = toName;
  m.fromName = "Joe Sender";
  m.subject = subject;
  m.text = text;
  return m;
}

TEST_F(TossTest, NetMailAddressesIdsAndQueues) {
  Make();
  Message attach = Net("1:105/42", "Sam Sysop", "C:\\OUT\\NODELIST.Z45", "file\r");
  attach.fromName = "TICK";
  attach.attribute = fido::attr::kFileAttached;
  Message crash = Net("1:105/42", "Dan Carver", "crash", "hi\r");
  crash.attribute = fido::attr::kCrash;
  Put("00000002.PKT",
      PacketBytes(Addr("1:105/1"), Addr("1:105/42"),
                  {
                      Net("1:105/42", "Dan Carver", "to us", "\x01MSGID: 1:105/1 abcdef01\rHello Dan\r"),
                      Net("1:105/43", "Dan Carver", "to our alias", "hi\r"),
                      Net("1:105/99", "Someone", "in transit", "\x01MSGID: 1:105/1 123456789\rpass on\r"),
                      Net("1:105/42", "Sam Sysop", "point to point",
                          "\x01INTL 1:105/42 2:280/5\r\x01" "FMPT 3\r\x01TOPT 7\rhi\r"),
                      Net("1:105/42", "Sam Sysop", "reply",
                          "\x01MSGID: 2:280/5 00000001\r\x01REPLY: 1:105/42 0000abcd\rthanks\r"),
                      attach,
                      crash,
                      Net("1:105/42", "AreaFix", "secret", "+FIDO.TEST\r"),
                  }));
  Put("NODELIST.Z45", "nodelist bytes");
  Toss();

  const auto all = AllEntries(*board_);
  using V = std::vector<std::string>;
  const suite::MessageHeader& toUs = HeaderOf(all, "to us");
  EXPECT_EQ(QueuesOf(all, "to us"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(toUs.toUser, 2);
  EXPECT_EQ(Trimmed(toUs.toAddress), "1234");
  EXPECT_EQ(toUs.toNetwork, 1);
  EXPECT_EQ(Trimmed(toUs.fromAddress), "1:105/1");
  EXPECT_EQ(toUs.fromNetwork, 2);
  EXPECT_EQ(toUs.messageId, static_cast<std::int32_t>(0xabcdef01u));
  EXPECT_EQ(Trimmed(toUs.area), "EMAIL");
  EXPECT_EQ(all.find("to us")->second.second.text, kHide + "MSGID: 1:105/1 abcdef01\r\nHello Dan\r\n");

  EXPECT_EQ(QueuesOf(all, "to our alias"), V({"data/LOCAL.NET"}));

  const suite::MessageHeader& transit = HeaderOf(all, "in transit");
  EXPECT_EQ(QueuesOf(all, "in transit"), V({"data/SPOOL.NET"}));
  EXPECT_EQ(Trimmed(transit.toAddress), "1:105/99");
  EXPECT_GE(transit.messageId, 0);  // 9 digits: the random id stays
  EXPECT_LE(transit.messageId, 999999999);

  const suite::MessageHeader& p2p = HeaderOf(all, "point to point");
  EXPECT_EQ(QueuesOf(all, "point to point"), V({"data/SPOOL.NET"}));
  EXPECT_EQ(Trimmed(p2p.fromAddress), "2:280/5.3");
  EXPECT_EQ(Trimmed(p2p.toAddress), "1:105/42.7");

  const suite::MessageHeader& reply = HeaderOf(all, "reply");
  EXPECT_EQ(reply.replyId, 0xabcd);
  EXPECT_EQ(reply.replySystem, 1234);
  EXPECT_EQ(reply.messageId, 1);
  EXPECT_EQ(Trimmed(reply.fromAddress), "2:280/5");

  const suite::MessageHeader& file = HeaderOf(all, "C:\\OUT\\NODELIST.Z45");
  EXPECT_EQ(QueuesOf(all, "C:\\OUT\\NODELIST.Z45"), V({"data/DISTRIB.NET"}));
  EXPECT_EQ(Trimmed(file.attachedName), "NODELIST.Z45");
  EXPECT_EQ(file.attachedSize, 14);

  EXPECT_EQ(Trimmed(HeaderOf(all, "crash").fromName), "Joe Sender +c");

  EXPECT_EQ(QueuesOf(all, "secret"), V({"data/LOCAL.NET"}));
  EXPECT_NE(TossLog().find("  AreaFix request from 1:105/1\r\n    Did not Add 1:105/1 to FIDO.TEST {Invalid Password}"),
            std::string::npos)
      << TossLog();
  EXPECT_NE(TossLog().find("  {NetMail} 1:105/1 -> 1:105/99"), std::string::npos) << TossLog();
}

// NetMail to "HearthLink Gateway" whose subject names user 17, "John Smith",
// at system 1234 of the board's own network.
TEST_F(TossTest, GatewayMailCrossesIntoTheNativeNetwork) {
  for (const char* nativeId : {"5678", "1234"}) {
    SCOPED_TRACE(nativeId);
    Make(BoardText(nativeId));
    Put("00000003.PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"),
                                    {Net("1:105/42", "HearthLink Gateway", "John Smith 17@1234", "Hi John\r")}));
    Toss();
    const auto all = AllEntries(*board_);
    ASSERT_EQ(all.size(), 1u);
    const auto& [queue, entry] = all.begin()->second;
    const suite::MessageHeader& h = entry.header;
    EXPECT_EQ(h.toNetwork, 1);
    EXPECT_EQ(Trimmed(h.toName), "John Smith");
    if (std::string(nativeId) == "5678") {
      EXPECT_EQ(queue, "data/DISTRIB.NET");
      EXPECT_EQ(h.toUser, 17);
      EXPECT_EQ(Trimmed(h.toAddress), "1234");
      EXPECT_EQ(Trimmed(h.subject), "Private Mail via FidoNet Gateway");
    } else {
      EXPECT_EQ(queue, "data/LOCAL.NET");
      EXPECT_EQ(h.toUser, 1);  // no board user of that name
      EXPECT_EQ(Trimmed(h.toAddress), "1234");
    }
  }
}

TEST_F(TossTest, DamagedAndSpecialPackets) {
  Make();
  const fido::FidoAddress hub = Addr("1:105/1"), us = Addr("1:105/42");
  const std::string good = PacketBytes(hub, us, {Echo("FIDO.TEST", "good")});
  Put("SHORT.PKT", good.substr(0, 57));
  Put("EMPTY.PKT", "");
  std::mt19937 rng(7);
  std::string garbage(300, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  Put("GARBAGE.PKT", garbage);
  // cut off in the middle of its text: no NUL, no end marker
  const std::string cut = PacketBytes(hub, us, {Echo("FIDO.TEST", "cut off")}, false);
  Put("CUTOFF.PKT", cut.substr(0, cut.size() - 12));
  // a damaged message header, then a good message; XModem padding after the end
  Message bad = Echo("FIDO.TEST", "after damage");
  std::string damaged = tosstest::PacketHeaderBytes(hub, us) + std::string("\x07\x00", 2) + "junk junk" +
                        tosstest::MessageBytes(bad) + std::string(2, '\0') + std::string(40, '\x1a');
  Put("DAMAGED.PKT", damaged);
  // a message without any NUL
  Put("NONULS.PKT", tosstest::PacketHeaderBytes(hub, us) + std::string("\x02\x00", 2) + std::string(32, '\x01') +
                        std::string(500, 'n'));
  // ours, waiting for the mailer: empty (60 bytes) and with a message; the
  // second has destination zone 0, which is repaired in place
  Put("OUTEMPTY.PKT", PacketBytes(us, hub, {}));
  std::string out = PacketBytes(us, Addr("0:105/1"), {Echo("FIDO.TEST", "outgoing")});
  Put("OUTGOING.PKT", out);
  tosstest::RegisterWaitingPacket(*board_, "netmail/OUTEMPTY.PKT");
  tosstest::RegisterWaitingPacket(*board_, "netmail/OUTGOING.PKT");
  Toss();

  const std::string log = TossLog();
  for (const char* gone : {"SHORT.PKT", "EMPTY.PKT", "GARBAGE.PKT", "CUTOFF.PKT", "DAMAGED.PKT", "NONULS.PKT"})
    EXPECT_FALSE(board_->Exists(std::string("netmail/") + gone)) << gone;
  EXPECT_EQ(log.find("SHORT.PKT"), std::string::npos);
  EXPECT_TRUE(board_->Exists("netmail/OUTEMPTY.PKT"));
  EXPECT_EQ(log.find("OUTEMPTY.PKT"), std::string::npos) << log;
  EXPECT_NE(log.find("  Outgoing packet OUTGOING.PKT to 1:105/1 FidoNet"), std::string::npos) << log;
  const std::string kept = board_->Read("netmail/OUTGOING.PKT");
  ASSERT_GE(kept.size(), 58u);
  EXPECT_EQ(kept[48], 1);  // destination zone taken from the origin zone
  EXPECT_EQ(kept.substr(58), out.substr(58));
  EXPECT_NE(log.find(" Skipping Faulty Message"), std::string::npos) << log;

  const auto all = AllEntries(*board_);
  ASSERT_EQ(all.count("after damage"), 1u);
  ASSERT_EQ(all.count("cut off"), 1u);
  EXPECT_EQ(all.count("outgoing"), 0u);
  EXPECT_NE(all.find("cut off")->second.second.text.find("\r\n--- test\r\n"), std::string::npos);
}

// A queue file that cannot be written stops the run and keeps the packet;
// the next run tosses it.
TEST_F(TossTest, UnwritableQueueKeepsThePacket) {
  Make();
  fs::create_directories(board_->dir() / "data" / "LOCAL.NET");  // no file can be appended there
  Put("00000005.PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"), {Echo("FIDO.TEST", "kept")}));
  const orintest::RunResult stopped = board_->Notos("0 NETWORKID=2 /T", 120);
  EXPECT_NE(stopped.exitCode, 0) << stopped.out;
  EXPECT_TRUE(board_->Exists("netmail/00000005.PKT"));
  fs::remove(board_->dir() / "data" / "LOCAL.NET");
  Toss();
  EXPECT_FALSE(board_->Exists("netmail/00000005.PKT"));
  EXPECT_EQ(AllEntries(*board_).count("kept"), 1u);
}

// Packets without zones: EchoMail takes the zone from the links of its
// area, and a packet with no zone at all takes ours from the alias list.
TEST_F(TossTest, MissingZones) {
  Make();
  Put("NOZONE1.PKT", PacketBytes(Addr("0:105/1"), Addr("1:105/42"), {Echo("FIDO.TEST", "zone from links")}));
  Put("NOZONE2.PKT", PacketBytes(Addr("0:105/1"), Addr("0:105/42"),
                                 {Net("1:105/42", "Dan Carver", "zone from alias", "hi\r")}));
  Toss();
  const auto all = AllEntries(*board_);
  EXPECT_EQ(Trimmed(HeaderOf(all, "zone from links").fromAddress), "1:105/1 via 1:105/1");
  EXPECT_EQ(Trimmed(HeaderOf(all, "zone from links").area), "FIDOTEST");
  EXPECT_EQ(Trimmed(HeaderOf(all, "zone from alias").fromAddress), "1:105/1");
  EXPECT_EQ(HeaderOf(all, "zone from alias").toUser, 2);
}

// A 10 MB text passes through a fixed amount of memory (the queue entry goes
// through the work file) and arrives whole.
TEST_F(TossTest, TenMegabyteMessage) {
  Make();
  std::string text = "AREA:FIDO.TEST\r";
  std::string expected = kHide + "AREA:FIDO.TEST\r\n";
  for (int i = 0; text.size() < 10 * 1024 * 1024; ++i) {
    const std::string line = "Line " + std::to_string(i) + " of a very long message, with some words in it.";
    text += line + "\r";
    expected += line + "\r\n";
  }
  Message m = Echo("FIDO.TEST", "huge");
  m.text = text;
  Put("00000004.PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"), {m, Echo("FIDO.TEST", "small")}));
  Toss();
  const auto all = AllEntries(*board_);
  ASSERT_EQ(all.count("huge"), 1u);
  const std::string& stored = all.find("huge")->second.second.text;
  EXPECT_EQ(stored.size(), expected.size());
  EXPECT_TRUE(stored == expected);
  EXPECT_EQ(all.count("small"), 1u);
  for (const std::string& f : board_->Files("temp")) EXPECT_EQ(f.find("nodus0.w"), std::string::npos) << f;
}

// ------------------------------------------------------------- peers

bool HavePrograms(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    bool found = false;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) found = found || fs::exists(fs::path(dir) / n);
    if (!found) return false;
  }
  return true;
}

// A packet written by crashwrite, passed through crashmail acting as our
// hub (which adds SEEN-BY and PATH), and a NetMail packet from crashwrite.
TEST_F(TossTest, PacketsFromCrashmail) {
  if (!HavePrograms({"crashmail", "crashwrite"})) GTEST_SKIP() << "crashmail is not installed";
  Make();
  const fs::path hub = board_->tempDir() / "hub";
  for (const char* d : {"in", "out", "tmp", "pkt", "msg"}) fs::create_directories(hub / d);
  {
    std::ofstream prefs(hub / "cm.prefs");
    prefs << "SYSOP \"Hub Sysop\"\nLOGFILE \"" << (hub / "cm.log").string() << "\"\nLOGLEVEL 3\n"
          << "DUPEFILE \"" << (hub / "dupes").string() << "\" 200\nDUPEMODE IGNORE\n"
          << "INBOUND \"" << (hub / "in").string() << "\"\nOUTBOUND \"" << (hub / "out").string() << "\"\n"
          << "TEMPDIR \"" << (hub / "tmp").string() << "\"\nCREATEPKTDIR \"" << (hub / "tmp").string() << "\"\n"
          << "PACKETDIR \"" << (hub / "pkt").string() << "\"\nDEFAULTZONE 1\n"
          << "AKA 1:105/1.0\nDOMAIN \"FidoNet\"\n"
          << "NODE 1:105/42.0 \"\" \"\" PACKNETMAIL\nNODE 1:105/3.0 \"\" \"\" PACKNETMAIL\n"
          << "NETMAIL \"NETMAIL\" 1:105/1.0 MSG \"" << (hub / "msg" / "netmail").string() << "\"\n"
          << "AREA \"BAD\" 1:105/1.0 MSG \"" << (hub / "msg" / "bad").string() << "\"\n"
          << "AREA \"FIDO.TEST\" 1:105/1.0\nEXPORT 1:105/42.0 1:105/3.0\n";
    std::ofstream(hub / "echo.txt") << "Hello from node 3\nSecond line of text\n";
    std::ofstream(hub / "net.txt") << "Private words\n";
  }
  const auto run = [&](const std::vector<std::string>& argv) {
    const orintest::RunResult r = orintest::RunProgram(argv, hub, 30);
    EXPECT_FALSE(r.timedOut) << argv[0];
    return r;
  };
  run({"/usr/bin/crashwrite", "DIR", (hub / "in").string(), "FROMNAME", "Node Three", "FROMADDR", "1:105/3",
       "TONAME", "All", "TOADDR", "1:105/1", "SUBJECT", "Interop", "AREA", "FIDO.TEST", "ORIGIN", "Node three",
       "TEXT", (hub / "echo.txt").string(), "PKTFROMADDR", "1:105/3", "PKTTOADDR", "1:105/1"});
  const orintest::RunResult toss =
      run({"/usr/bin/crashmail", "SETTINGS", (hub / "cm.prefs").string(), "TOSS"});
  // crashmail leaves the packet for us in its packet directory
  int found = 0;
  for (const auto& e : fs::directory_iterator(hub / "pkt")) {
    fs::copy_file(e.path(), board_->Path("netmail") / e.path().filename());
    ++found;
  }
  ASSERT_EQ(found, 1) << toss.out;
  // and a NetMail packet straight from crashwrite (a distinct name: both are stamped from the clock)
  const fs::path direct = board_->tempDir() / "direct";
  fs::create_directories(direct);
  run({"/usr/bin/crashwrite", "DIR", direct.string(), "FROMNAME", "Node Three", "FROMADDR", "1:105/3.2",
       "TONAME", "Dan Carver", "TOADDR", "1:105/42", "SUBJECT", "Private", "TEXT", (hub / "net.txt").string(),
       "PKTFROMADDR", "1:105/3", "PKTTOADDR", "1:105/42"});
  for (const auto& e : fs::directory_iterator(direct))
    fs::copy_file(e.path(), board_->Path("netmail") / ("c" + e.path().filename().string().substr(1)));
  Toss();

  const auto all = AllEntries(*board_);
  ASSERT_EQ(all.count("Interop"), 1u) << TossLog();
  const suite::QueueEntry& echo = all.find("Interop")->second.second;
  EXPECT_EQ(Trimmed(echo.header.area), "FIDOTEST");
  EXPECT_EQ(Trimmed(echo.header.fromAddress), "1:105/3 via 1:105/1");
  EXPECT_EQ(Trimmed(echo.header.fromName), "Node Three");
  EXPECT_NE(echo.text.find("\r\nHello from node 3\r\nSecond line of text\r\n"), std::string::npos) << echo.text;
  EXPECT_NE(echo.text.find(kHide + "SEEN-BY: 105/1 3 42\r\n"), std::string::npos) << echo.text;
  EXPECT_NE(echo.text.find(kHide + "PATH: 105/1\r\n"), std::string::npos) << echo.text;

  ASSERT_EQ(all.count("Private"), 1u) << TossLog();
  const suite::QueueEntry& net = all.find("Private")->second.second;
  EXPECT_EQ(all.find("Private")->second.first, "data/LOCAL.NET");
  EXPECT_EQ(Trimmed(net.header.fromAddress), "1:105/3.2");
  EXPECT_EQ(net.header.toUser, 2);
  EXPECT_NE(net.text.find("Private words\r\n"), std::string::npos);
}

// ------------------------------------------------------------ crashes

// Starts notos /T in the board in a process group of its own.
pid_t StartNotos(const orintest::Board& board) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(board.dir().c_str()) != 0) ::_exit(126);
    const std::string notos = orintest::BinPath("notos").string();
    ::execl(notos.c_str(), notos.c_str(), "0", "NETWORKID=2", "/T", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void KillNotos(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Counts the entries of a queue file per MSGID serial; the file must read as whole entries.
void CountByMsgid(const orintest::Board& board, const char* queue, std::map<std::string, int>& counts) {
  std::string error;
  for (const auto& e : ReadQueue(board, queue, &error)) {
    const std::size_t at = e.text.find("MSGID: 1:105/1 ");
    ASSERT_NE(at, std::string::npos);
    counts[e.text.substr(at + 15, e.text.find('\r', at) - at - 15)]++;
  }
  EXPECT_EQ(error, "") << queue;
}

// notos killed at random moments while tossing, then run to the end: every
// message is queued, none more than once per run that met it, and every queue
// file still reads as whole entries.
TEST_F(TossTest, KilledRunsLoseNothing) {
  Make();
  // More packets than one batch takes: kills land in every step of a batch.
  constexpr int kPackets = 300, kPerPacket = 4;
  for (int p = 0; p < kPackets; ++p) {
    std::vector<Message> ms;
    for (int i = 0; i < kPerPacket; ++i) {
      const std::string id = std::to_string(p * kPerPacket + i);
      Message m = Echo(i % 2 == 0 ? "FIDO.TEST" : "FWD.AREA", "msg " + id);
      m.text = "AREA:" + std::string(i % 2 == 0 ? "FIDO.TEST" : "FWD.AREA") + "\r\x01MSGID: 1:105/1 " + id + "\r" +
               std::string(static_cast<std::size_t>(200 + (p * 7919 + i * 104729) % 2000), 'x') + "\r";
      ms.push_back(m);
    }
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", p);
    Put(name, PacketBytes(Addr("1:105/1"), Addr("1:105/42"), ms));
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  constexpr int kKills = 30;
  for (int round = 0; round < kKills && !board_->Files("netmail").empty(); ++round) {
    const pid_t pid = StartNotos(*board_);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 400));
    KillNotos(pid);
  }
  Toss();
  EXPECT_TRUE(board_->Files("netmail").empty());

  std::map<std::string, int> local, spool;
  CountByMsgid(*board_, "data/LOCAL.NET", local);
  CountByMsgid(*board_, "data/SPOOL.NET", spool);
  // Exactly once, whatever the moments of the kills.
  for (int n = 0; n < kPackets * kPerPacket; ++n) {
    const std::string id = std::to_string(n);
    EXPECT_EQ(local[id], 1) << id;
    EXPECT_EQ(spool[id], n % 2 == 1 ? 1 : 0) << id;
  }
  EXPECT_FALSE(board_->Exists("data/tossjrnl.2"));
}

// The kill lands while a message of several megabytes is being appended
// (the queue file is seen growing): the entry still arrives whole.
TEST_F(TossTest, KillDuringALongAppend) {
  Make();
  constexpr int kPackets = 3;
  for (int p = 0; p < kPackets; ++p) {
    Message m = Echo("FIDO.TEST", "long " + std::to_string(p));
    m.text = "AREA:FIDO.TEST\r\x01MSGID: 1:105/1 " + std::to_string(p) + "\r";
    while (m.text.size() < 6 * 1024 * 1024) m.text += "All work and no play makes a long message.\r";
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", p);
    Put(name, PacketBytes(Addr("1:105/1"), Addr("1:105/42"), {m}));
  }
  const fs::path local = board_->dir() / "data" / "LOCAL.NET";
  for (int round = 0; round < kPackets; ++round) {
    std::error_code ec;
    const auto before = fs::exists(local, ec) ? fs::file_size(local, ec) : 0;
    const pid_t pid = StartNotos(*board_);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto size = fs::exists(local, ec) ? fs::file_size(local, ec) : 0;
      if (!ec && size > before) break;
    }
    KillNotos(pid);
  }
  // A write that outlived its tosser ends: the queue file stops growing.
  for (std::uintmax_t last = 0;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(local, ec);
    if (size == last) break;
    last = size;
  }
  Toss();
  std::map<std::string, int> counts;
  CountByMsgid(*board_, "data/LOCAL.NET", counts);
  for (int p = 0; p < kPackets; ++p) EXPECT_EQ(counts[std::to_string(p)], 1) << p;
}

// ------------------------------------------------- exactly once, truthful

// The state a kill leaves between the appends of a batch and the deletion of
// its packets, built by hand: the packets' entries are queued, the packets
// are still there, and the journal records them with or without the
// writer's mark.
TEST_F(TossTest, JournalOfABrokenOffRunIsFinished) {
  Make();
  const fido::FidoAddress hub = Addr("1:105/1"), us = Addr("1:105/42");
  const std::string queued = PacketBytes(hub, us, {Echo("FIDO.TEST", "queued"), Echo("FWD.AREA", "queued fwd")});
  Put("00000010.PKT", queued);
  Toss();
  const auto journalLine = [&](const std::string& name) {
    return tosser::PacketLine(suite::RealDisk(), name, board_->Path("netmail/" + name));
  };

  // The mark: the packet is deleted, not tossed again.
  Put("00000010.PKT", queued);
  board_->Write("data/tossjrnl.2", journalLine("00000010.PKT") + "\nappended\n");
  Toss();
  EXPECT_FALSE(board_->Exists("netmail/00000010.PKT"));
  EXPECT_FALSE(board_->Exists("data/tossjrnl.2"));
  using V = std::vector<std::string>;
  auto all = AllEntries(*board_);
  EXPECT_EQ(QueuesOf(all, "queued"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "queued fwd"), V({"data/LOCAL.NET", "data/SPOOL.NET"}));
  EXPECT_NE(TossLog().find("  Finishing the toss of a run that broke off: 1 packet(s) already queued deleted"),
            std::string::npos)
      << TossLog();

  // No mark: nothing of the batch was queued, its packets are tossed.
  Put("00000011.PKT", PacketBytes(hub, us, {Echo("FIDO.TEST", "not yet queued")}));
  board_->Write("data/tossjrnl.2", journalLine("00000011.PKT") + "\n");
  Toss();
  EXPECT_FALSE(board_->Exists("netmail/00000011.PKT"));
  EXPECT_FALSE(board_->Exists("data/tossjrnl.2"));

  // A packet that came later under a recorded name is not the one recorded:
  // it is tossed, not deleted unread.
  Put("00000012.PKT", PacketBytes(hub, us, {Echo("FIDO.TEST", "recorded")}));
  const std::string recorded = journalLine("00000012.PKT");
  Put("00000012.PKT", PacketBytes(hub, us, {Echo("FIDO.TEST", "new under the same name")}));
  board_->Write("data/tossjrnl.2", recorded + "\nappended\n");
  Toss();
  EXPECT_FALSE(board_->Exists("netmail/00000012.PKT"));

  all = AllEntries(*board_);
  EXPECT_EQ(QueuesOf(all, "queued"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "not yet queued"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(QueuesOf(all, "new under the same name"), V({"data/LOCAL.NET"}));
  EXPECT_EQ(all.count("recorded"), 0u);
}

// Runs notos /T and expects it to stop with a file error.
orintest::RunResult TossStops(const orintest::Board& board) {
  orintest::RunResult r = board.Notos("0 NETWORKID=2 /T", 120);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  return r;
}

// Every queue file reads as whole entries in the message viewer.
void ExpectWholeQueues(const orintest::Board& board) {
  for (const char* q : kQueues) {
    if (!board.Exists(q)) continue;
    const orintest::RunResult r =
        orintest::RunProgram({orintest::BinPath("msgview").string(), "--json", board.Path(q).string()}, board.dir());
    EXPECT_EQ(r.exitCode, 0) << q << r.err;
  }
}

class TruthfulTossTest : public TossTest {
 protected:
  void TearDown() override { mounts_.UndoAll(); }
  orintest::MountGuard mounts_;
};

// The data directory on a small disk: the first queue file of the batch
// fits, the second does not. The run stops naming the file and the cause,
// the first file's part is taken back, every packet stays; once there is
// room, the next run tosses everything once.
TEST_F(TruthfulTossTest, FullDiskStopsTheRunAndLosesNothing) {
  Make();
  const fs::path data = board_->dir() / "data";
  if (!mounts_.Tmpfs(data, "400k")) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  const std::int64_t free = orintest::MountGuard::FreeBytes(data);
  ASSERT_GT(free, 100 * 1024);
  // Forwarded EchoMail goes to LOCAL.NET and SPOOL.NET alike: each copy
  // takes about 70% of the room left.
  constexpr int kPackets = 4, kPerPacket = 5;
  const std::size_t textSize = static_cast<std::size_t>(free) * 7 / 10 / (kPackets * kPerPacket);
  for (int p = 0; p < kPackets; ++p) {
    std::vector<Message> ms;
    for (int i = 0; i < kPerPacket; ++i) {
      Message m = Echo("FWD.AREA", "full " + std::to_string(p * kPerPacket + i));
      m.text = "AREA:FWD.AREA\r" + std::string(textSize, 'f') + "\r";
      ms.push_back(m);
    }
    Put("0000002" + std::to_string(p) + ".PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"), ms));
  }

  const orintest::RunResult stopped = TossStops(*board_);
  EXPECT_NE(stopped.out.find("SPOOL.NET: Disk full"), std::string::npos) << stopped.out;
  EXPECT_NE(TossLog().find("Disk full"), std::string::npos) << TossLog();
  EXPECT_EQ(board_->Files("netmail").size(), static_cast<std::size_t>(kPackets));
  ExpectWholeQueues(*board_);
  EXPECT_TRUE(AllEntries(*board_).empty());

  ASSERT_TRUE(orintest::MountGuard::Resize(data, "20m"));
  Toss();
  EXPECT_TRUE(board_->Files("netmail").empty());
  ExpectWholeQueues(*board_);
  const auto all = AllEntries(*board_);
  for (int n = 0; n < kPackets * kPerPacket; ++n)
    EXPECT_EQ(QueuesOf(all, "full " + std::to_string(n)), std::vector<std::string>({"data/LOCAL.NET", "data/SPOOL.NET"}))
        << n;
}

// A network directory that is missing or where nothing can be deleted stops
// the run before anything is tossed, with the reason; a packet that cannot
// be deleted after its toss stops the run too, and the next run deletes it
// without tossing it again.
TEST_F(TruthfulTossTest, NetworkDirectoryMissingOrReadOnly) {
  Make();
  const fs::path netmail = board_->dir() / "netmail";
  Put("00000030.PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"), {Echo("FIDO.TEST", "read-only")}));
  if (!mounts_.ReadOnly(netmail)) GTEST_SKIP() << "a read-only bind mount cannot be made here";
  orintest::RunResult r = TossStops(*board_);
  EXPECT_NE(r.out.find("Network directory "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
  EXPECT_NE(NetworkLog().find("Network directory "), std::string::npos) << NetworkLog();
  EXPECT_TRUE(board_->Exists("netmail/00000030.PKT"));
  EXPECT_TRUE(AllEntries(*board_).empty());
  mounts_.UndoAll();
  Toss();
  EXPECT_EQ(AllEntries(*board_).count("read-only"), 1u);

  // One packet the system will not delete.
  Put("00000031.PKT", PacketBytes(Addr("1:105/1"), Addr("1:105/42"), {Echo("FIDO.TEST", "undeletable")}));
  if (mounts_.Pinned(netmail / "00000031.PKT")) {
    r = TossStops(*board_);
    EXPECT_NE(r.out.find("00000031.PKT: Device or resource busy: tossed but not deleted"), std::string::npos) << r.out;
    EXPECT_NE(TossLog().find("00000031.PKT: Device or resource busy"), std::string::npos) << TossLog();
    EXPECT_EQ(AllEntries(*board_).count("undeletable"), 1u);
    EXPECT_TRUE(board_->Exists("netmail/00000031.PKT"));
    EXPECT_TRUE(board_->Exists("data/tossjrnl.2"));
    mounts_.UndoAll();
    Toss();
    EXPECT_FALSE(board_->Exists("netmail/00000031.PKT"));
    EXPECT_EQ(AllEntries(*board_).count("undeletable"), 1u);
  }

  fs::remove_all(netmail);
  r = TossStops(*board_);
  EXPECT_NE(r.out.find("Network directory "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Path not found"), std::string::npos) << r.out;
  EXPECT_NE(TossLog().find("Path not found"), std::string::npos) << TossLog();
}

}  // namespace
