// Outbound packets and bundles: names, the kinds of waiting packets, packet
// creation against a clock of our own, the bundle notice, and the real
// archivers taking the EchoMail packets of a real run.

#include "tosser/bundler.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "fido/tables.h"
#include "suite/dates.h"
#include "suite/runtime.h"
#include "support/fake_clock.h"
#include "tosser/outbound_support.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace fs = std::filesystem;
using namespace outtest;

namespace {

fido::PacketHeader Header(std::string_view origin, std::string_view destination) {
  const fido::FidoAddress o = fido::FidoAddress::Parse(origin), d = fido::FidoAddress::Parse(destination);
  fido::PacketHeader h;
  h.origZone = static_cast<std::uint16_t>(o.zone);
  h.origNet = static_cast<std::uint16_t>(o.net);
  h.origNode = static_cast<std::uint16_t>(o.node);
  h.origPoint = static_cast<std::uint16_t>(o.point);
  h.destZone = static_cast<std::uint16_t>(d.zone);
  h.destNet = static_cast<std::uint16_t>(d.net);
  h.destNode = static_cast<std::uint16_t>(d.node);
  h.destPoint = static_cast<std::uint16_t>(d.point);
  return h;
}

TEST(WaitingPacketKind, FromTheFirstBytes) {
  using tosser::MailKind;
  const std::string nul(1, '\0');
  struct Case {
    std::string bytes;
    bool list;
    MailKind kind;
  } cases[] = {
      {"All" + nul + "Sam" + nul + "Hi" + nul + "AREA:FIDO.TEST\r", false, MailKind::EchoMail},
      {"All" + nul + "Sam" + nul + "Hi" + nul + "area:FIDO.TEST\r", true, MailKind::EchoMail},
      {"Joe" + nul + "Sam" + nul + "Hi" + nul + "AREA: not a tag\r", false, MailKind::NetMail},
      {"SysOp" + nul + "Tick" + nul + "TK000001.TIC" + nul, true, MailKind::Tick},
      {"Sysop" + nul + "ARCmail" + nul + "00000027.Mo1" + nul, true, MailKind::ArcMail},
      {"Sysop" + nul + "Arcmail" + nul + "00000027.Mo1" + nul, true, MailKind::Attached},
      {"Joe" + nul + "Sam" + nul + "Hi" + nul + "text\r", true, MailKind::Attached},
      {"Joe" + nul + "Sam" + nul + "Hi" + nul + "text\r", false, MailKind::NetMail},
  };
  for (const Case& c : cases) EXPECT_EQ(tosser::WaitingPacketKind(c.bytes, c.list), c.kind) << c.bytes;
}

// The tosser started in-process on a real board, for the steps that take a
// clock.
class InProcess {
 public:
  explicit InProcess(const std::string& description) : board_(description), cwd_(fs::current_path()) {
    if (!board_.made()) return;
    fs::current_path(board_.dir());
    console_ = ::open_memstream(&consoleText_, &consoleSize_);
    rt_.commandLine = "0 NETWORKID=2 /U";
    rt_.console.Setup(false, false, console_);
    tosser::StartUp(tosser_);
  }
  ~InProcess() {
    rt_.files.CloseAll();
    if (console_ != nullptr) std::fclose(console_);
    std::free(consoleText_);
    fs::current_path(cwd_);
  }
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;

  const orintest::Board& board() const { return board_; }
  tosser::Tosser& tosser() { return tosser_; }
  suite::Runtime& rt() { return rt_; }

 private:
  orintest::Board board_;
  fs::path cwd_;
  suite::Runtime rt_;
  tosser::Tosser tosser_{rt_, {}};
  std::FILE* console_ = nullptr;
  char* consoleText_ = nullptr;
  std::size_t consoleSize_ = 0;
};

TEST(CreatePacket, TwoInOneSecondGetNamesOneSecondApart) {
  BoardOptions o;
  o.routes = {"1:105/1 2:*/*", "1:105/1 3:*/*", "1:105/3 4:*/*"};
  InProcess p(BoardText(o));
  ASSERT_TRUE(p.board().made()) << p.board().mkboardRun().err;
  std::vector<fido::RouteEntry>& routes = p.tosser().fido.tables.RouteTable;
  ASSERT_EQ(routes.size(), 3u);
  for (auto& r : routes) r.PacketName = std::string(12, ' ');

  orintest::FakeClock clock(1994, 11, 6, 13, 5, 22);  // stands still
  p.rt().clock = &clock;

  EXPECT_EQ(tosser::CreatePacketForRoute(p.tosser(), 3), "06130522.PKT");
  EXPECT_EQ(tosser::CreatePacketForRoute(p.tosser(), 1), "06130523.PKT");
  // Every route with the same via address shares the packet.
  EXPECT_EQ(routes[0].PacketName, "06130523.PKT");
  EXPECT_EQ(routes[1].PacketName, "06130523.PKT");
  EXPECT_EQ(routes[2].PacketName, "06130522.PKT");

  // The header alone: own address of the network serving the via zone, the
  // via system as destination, its session password, the clock's time.
  const std::string bytes = p.board().Read("netmail/06130522.PKT");
  ASSERT_EQ(bytes.size(), fido::PacketHeader::kSize);
  const fido::PacketHeader h = fido::PacketHeader::Decode(suite::ToBytes(bytes));
  EXPECT_EQ(h.Origin().Text(), "1:105/42");
  EXPECT_EQ(h.Destination().Text(), "1:105/3");
  EXPECT_EQ(h.password, "SECRET");
  EXPECT_EQ(h.year, 1994);
  EXPECT_EQ(h.month, 10);
  EXPECT_EQ(h.day, 6);
  EXPECT_EQ(h.second, 22);
  const fido::PacketHeader h2 =
      fido::PacketHeader::Decode(suite::ToBytes(p.board().Read("netmail/06130523.PKT")));
  EXPECT_EQ(h2.Destination().Text(), "1:105/1");
  EXPECT_EQ(h2.password, "");
  EXPECT_EQ(h2.second, 23);

  // The next second's name runs on into the next minute.
  clock.Set(1994, 11, 6, 13, 5, 59);
  EXPECT_EQ(tosser::CreatePacketForRoute(p.tosser(), 3), "06130559.PKT");
  EXPECT_EQ(tosser::CreatePacketForRoute(p.tosser(), 1), "06130600.PKT");
  const fido::PacketHeader h3 =
      fido::PacketHeader::Decode(suite::ToBytes(p.board().Read("netmail/06130600.PKT")));
  EXPECT_EQ(h3.minute, 6);
  EXPECT_EQ(h3.second, 0);

  // A later run follows the last name given, though the clock is behind it:
  // a packet of that name may wait in a bundle.
  fs::remove(p.board().dir() / "netmail" / "06130600.PKT");
  clock.Set(1994, 11, 6, 13, 5, 30);
  p.tosser().lastPacketName.reset();
  EXPECT_EQ(tosser::CreatePacketForRoute(p.tosser(), 1), "06130601.PKT");
}

TEST(BundleNotice, Fields) {
  InProcess p(BoardText());
  ASSERT_TRUE(p.board().made()) << p.board().mkboardRun().err;
  std::tm now{};
  now.tm_year = 94;
  now.tm_mon = 10;
  now.tm_mday = 6;
  now.tm_hour = 13;
  now.tm_min = 5;
  now.tm_sec = 22;
  const suite::MessageHeader h =
      tosser::BundleNotice(p.rt(), Header("1:105/42", "1:105/3.5"), "P0000005.Su1", "C:\\echomail\\", now);
  EXPECT_EQ(h.fromName, "ARCmail");
  EXPECT_EQ(h.toName, "Sysop");
  EXPECT_EQ(h.fromAddress, "1234");  // network 1's SystemId
  EXPECT_EQ(h.toAddress, "1:105/3.5");
  EXPECT_EQ(h.fromNetwork, 1);
  EXPECT_EQ(h.toNetwork, 2);
  EXPECT_EQ(h.writtenTime, suite::MessageStamp("11-06-1994", "13:05:22"));
  EXPECT_GE(h.messageId, 0);
  EXPECT_LE(h.messageId, 999999999);
  EXPECT_EQ(h.replyId, 0);
  EXPECT_EQ(h.replySystem, 0);
  EXPECT_EQ(h.subject, "EchoMail Packet");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.dateText, "Sun Nov 06, 1994 13:05:22");
  EXPECT_EQ(h.attachedSize, 1);
  EXPECT_EQ(h.attachedName, "P0000005.Su1");
  EXPECT_EQ(h.attachedPath, "C:\\echomail\\P0000005.Su1");
  EXPECT_EQ(h.area, "EMAIL");
  EXPECT_EQ(h.textPosition, 0);
  EXPECT_EQ(h.textLength, 0);
  EXPECT_EQ(h.originNetwork, 1);
  EXPECT_EQ(h.fromUser, 0);
  EXPECT_EQ(h.toUser, 0);
  EXPECT_EQ(h.netmailMark, 0);
}

// ------------------------------------------------------------- real runs

class Bundling : public ::testing::TestWithParam<const char*> {};

// The EchoMail of a run goes into the day's bundle of each link, made by the
// real archiver of the method; the packets are gone from the network
// directory; each new bundle is announced by a file attach from ARCmail
// whose packet lists the bundle. A second run the same day adds its packet
// to the same bundle and announces nothing again.
TEST_P(Bundling, EchoMailPacketsGoIntoTheDaysBundle) {
  const std::string method = GetParam();
  const std::string program = method == "ZIP" ? "zip" : method == "ARJ" ? "arj" : "arc";
  if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  BoardOptions o;
  o.archive = method;
  orintest::Board board(BoardText(o));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;

  const std::string day = TodaysLetters();
  WriteQueue(board, "data/pending.2", {{EchoHeader("FIDOTEST", "First"), "First words\r\n"}});
  orintest::RunResult r = board.Notos("0 NETWORKID=2 /U", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  if (TodaysLetters() != day) GTEST_SKIP() << "the day changed during the test";

  const std::vector<std::string> bundles = board.Files("echomail");
  ASSERT_EQ(bundles, (std::vector<std::string>{"00000026." + day + "1", "00000027." + day + "1"})) << r.out;
  const std::string log = board.Read("nodus0.tos");
  EXPECT_TRUE(Contains(log, "    {ARCMAIL} 1:105/42 --> 1:105/3 FidoNet\r\n")) << log;
  EXPECT_TRUE(Contains(log, "    {ARCMAIL} 1:105/42 --> 1:105/4 FidoNet\r\n")) << log;

  auto unpacked = BundlesOf(board);
  // The bundles are made side by side; the log tells of the packets in
  // their order all the same.
  std::vector<std::pair<std::string, std::string>> archived;  // packet name, destination
  for (const auto& [bundle, packets] : unpacked)
    for (const Packet& p : packets) archived.emplace_back(p.name, p.header.Destination().Text());
  std::sort(archived.begin(), archived.end());
  std::string inOrder;
  for (const auto& [name, destination] : archived) inOrder += "    {ARCMAIL} 1:105/42 --> " + destination + " FidoNet\r\n";
  EXPECT_TRUE(Contains(log, inOrder)) << log;
  ASSERT_EQ(unpacked["00000027." + day + "1"].size(), 1u);
  const Packet& first = unpacked["00000027." + day + "1"][0];
  EXPECT_EQ(first.header.Destination().Text(), "1:105/3");
  EXPECT_EQ(first.header.password, "SECRET");
  ASSERT_EQ(first.messages.size(), 1u);
  EXPECT_EQ(first.messages[0].subject, "First");
  EXPECT_TRUE(first.ended);

  // Left in the network directory: the ArcMail packets of the notices, one
  // per link, each listing its bundle; no EchoMail packet.
  std::vector<Packet> waiting = PacketsIn(board.Path("netmail"));
  ASSERT_EQ(waiting.size(), 2u) << r.out;
  for (const Packet& p : waiting) {
    ASSERT_EQ(p.messages.size(), 1u);
    const PackedMessage& m = p.messages[0];
    EXPECT_EQ(m.from, "ARCmail");
    EXPECT_EQ(m.to, "Sysop");
    EXPECT_EQ(m.head.attribute & fido::attr::kFileAttached, fido::attr::kFileAttached);
    EXPECT_TRUE(Contains(m.text, "\x01" "FLAGS KFS\r")) << m.text;
    const std::string bundle = (p.header.Destination().Text() == "1:105/3" ? "00000027." : "00000026.") + day + "1";
    EXPECT_EQ(m.subject, bundle);
    const std::string list = board.Read("netmail/" + p.name.substr(0, 8) + ".LST");
    EXPECT_EQ(list, "C:\\echomail\\" + bundle + "\r\n");
  }
  EXPECT_FALSE(board.Exists("data/arcmail.2"));
  EXPECT_FALSE(board.Exists("data/pending.2"));

  // The second run of the day.
  WriteQueue(board, "data/pending.2", {{EchoHeader("FIDOTEST", "Second"), "Second words\r\n"}});
  r = board.Notos("0 NETWORKID=2 /U", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  if (TodaysLetters() != day) GTEST_SKIP() << "the day changed during the test";
  EXPECT_EQ(board.Files("echomail").size(), 2u);
  unpacked = BundlesOf(board);
  ASSERT_EQ(unpacked["00000027." + day + "1"].size(), 2u);
  std::vector<std::string> subjects;
  for (const Packet& p : unpacked["00000027." + day + "1"])
    for (const PackedMessage& m : p.messages) subjects.push_back(m.subject);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"First", "Second"}));
  waiting = PacketsIn(board.Path("netmail"));
  EXPECT_EQ(waiting.size(), 2u);
  int notices = 0;
  for (const Packet& p : waiting) notices += static_cast<int>(p.messages.size());
  EXPECT_EQ(notices, 2) << "a bundle that existed gets no second notice";
}

INSTANTIATE_TEST_SUITE_P(Archivers, Bundling, ::testing::Values("ZIP", "ARJ", "ARC"));

// An archiver that cannot run leaves the packet for the next run and
// announces no bundle that was never made.
TEST(BundlingFailure, MissingArchiverKeepsThePacket) {
  BoardOptions o;
  o.archive = "ZOO";
  orintest::Board board(BoardText(o));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  WriteQueue(board, "data/pending.2", {{EchoHeader("FIDOTEST", "Stays"), "Words\r\n"}});
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /U", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(board.Files("echomail").empty());
  const std::vector<Packet> waiting = PacketsIn(board.Path("netmail"));
  ASSERT_EQ(waiting.size(), 2u) << r.out;
  for (const Packet& p : waiting) {
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].subject, "Stays");
  }
  EXPECT_TRUE(Contains(board.Read("nodus0.tos"), "was not archived: it stays for the next run"));
  EXPECT_FALSE(board.Exists("data/arcmail.2"));
}

// A run at a time the test sets: the packets are named from it, the bundles
// take its weekday, and the notices carry its date into their packets.
TEST(BundlingAtASetTime, NamesAndDatesComeFromTheRuntimesClock) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  BoardOptions o;
  o.archive = "ZIP";
  InProcess p(BoardText(o));
  ASSERT_TRUE(p.board().made()) << p.board().mkboardRun().err;
  WriteQueue(p.board(), "data/pending.2", {{EchoHeader("FIDOTEST", "Dated"), "Words\r\n"}});
  orintest::FakeClock clock(1994, 11, 7, 13, 5, 22);  // a Monday; it stands still
  p.rt().clock = &clock;
  tosser::OutboundRun(p.tosser());

  EXPECT_EQ(p.board().Files("echomail"), (std::vector<std::string>{"00000026.Mo1", "00000027.Mo1"}));
  // The two EchoMail packets took 07130522 and 07130523, the notices' packets
  // the next two seconds.
  const std::vector<Packet> waiting = PacketsIn(p.board().Path("netmail"));
  std::vector<std::string> names;
  for (const Packet& w : waiting) {
    names.push_back(w.name);
    EXPECT_EQ(w.header.year, 1994);
    EXPECT_EQ(w.header.month, 10);
    EXPECT_EQ(w.header.day, 7);
    EXPECT_EQ(w.header.hour, 13);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].head.dateTime, "07 Nov 94  13:05:22");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"07130524.PKT", "07130525.PKT"}));
}

}  // namespace
