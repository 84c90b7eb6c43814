// The outbound run loses nothing and packs nothing twice: the board appending
// while a pass runs, runs killed at random moments and finished by the next
// run, work files and journals left over, a bundle left without its notice,
// a torn entry in the middle of a queue, and a journal that cannot be
// written.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "suite/msgbase.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/outbound_support.h"

using namespace outtest;

namespace {

// How often each subject was packed for a system.
std::map<std::string, int> CountTo(const std::vector<Packet>& packets, std::string_view address) {
  std::map<std::string, int> out;
  for (const Packet& p : packets)
    if (p.header.Destination().Text() == address)
      for (const PackedMessage& m : p.messages) ++out[m.subject];
  return out;
}

// Appends one entry in one write, as the board does.
void AppendEntry(const fs::path& queue, const Entry& e) {
  const std::string bytes = QueueBytes({e});
  const int fd = ::open(queue.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string Text(int i) {
  std::string text = "Message number " + std::to_string(i) + "\r\n";
  for (int line = 0; line < 8; ++line) text += "Some words of the board to fill the message a little.\r\n";
  return text;
}

// Starts notos in the board and kills it after `micros` microseconds (or
// lets it end); its exit code, -1 when it was killed.
int NotosKilledAfter(const orintest::Board& board, long micros) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(board.dir().c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string notos = orintest::BinPath("notos").string();
    ::execl(notos.c_str(), notos.c_str(), "0", "NETWORKID=2", "/U", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(2000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OutboundIntegrity : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<orintest::Board>(BoardText());
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  orintest::RunResult Run() {
    orintest::RunResult r = board_->Notos("0 NETWORKID=2 /U", 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
  }
  std::vector<Packet> Waiting() const { return PacketsIn(board_->Path("netmail")); }
  // Nothing the outbound run works with is left behind.
  void ExpectNothingLeft() {
    for (const char* f : {"data/pending.2", "data/pending.w2", "data/netmail.2", "data/netmail.w2", "data/arcmail.2",
                          "data/arcmail.w2", "data/packjrnl.2", "data/bundjrnl.2", "data/unsent.2", "data/damaged.2"})
      EXPECT_FALSE(board_->Exists(f)) << f;
  }
  std::unique_ptr<orintest::Board> board_;
};

// Records the board appends while the EchoMail pass runs are all packed,
// each once, by this run or the next.
TEST_F(OutboundIntegrity, RecordsAppendedDuringThePassArePackedOnce) {
  std::vector<Entry> first;
  for (int i = 0; i < 600; ++i) first.push_back({EchoHeader("FIDOTEST", "S" + std::to_string(i)), Text(i)});
  WriteQueue(*board_, "data/pending.2", first);

  std::atomic<bool> stop{false};
  int appended = 600;
  std::thread board([&] {
    while (!stop) {
      AppendEntry(board_->Path("data") / "pending.2", {EchoHeader("FIDOTEST", "S" + std::to_string(appended)),
                                                        Text(appended)});
      ++appended;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const orintest::RunResult r = board_->Notos("0 NETWORKID=2 /U", 120);
  stop = true;
  board.join();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  Run();

  const std::vector<Packet> bundled = BundledPackets(*board_);
  for (const char* link : {"1:105/3", "1:105/4"}) {
    const std::map<std::string, int> got = CountTo(bundled, link);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(appended)) << link;
    for (int i = 0; i < appended; ++i) {
      const auto it = got.find("S" + std::to_string(i));
      ASSERT_NE(it, got.end()) << link << " S" << i << " of " << appended;
      EXPECT_EQ(it->second, 1) << link << " S" << i;
    }
  }
  for (const Packet& p : bundled) {
    EXPECT_TRUE(p.ended) << p.name;
    EXPECT_EQ(p.damaged, 0) << p.name;
  }
  ExpectNothingLeft();
}

// Runs killed at random moments, each with new board mail, then one run to
// its end: every EchoMail and NetMail record packed exactly once, every
// packet whole, every bundle announced once.
TEST_F(OutboundIntegrity, KilledRunsAreFinishedByTheNextRun) {
  std::mt19937 random(std::random_device{}());
  int echo = 0, net = 0;
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 150; ++i, ++echo)
      AppendEntry(board_->Path("data") / "pending.2", {EchoHeader("FIDOTEST", "E" + std::to_string(echo)), Text(echo)});
    for (int i = 0; i < 20; ++i, ++net)
      AppendEntry(board_->Path("data") / "pending.2",
                  {NetHeader("Joe Three", "1:105/3", "N" + std::to_string(net)), Text(net)});
    const int code = NotosKilledAfter(*board_, std::uniform_int_distribution<long>(0, 700000)(random));
    EXPECT_TRUE(code == -1 || code == 0) << code;
  }
  Run();
  Run();  // records moved into a queue whose pass had run

  const std::vector<Packet> bundled = BundledPackets(*board_);
  for (const char* link : {"1:105/3", "1:105/4"}) {
    const std::map<std::string, int> got = CountTo(bundled, link);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(echo)) << link;
    for (const auto& [subject, count] : got) EXPECT_EQ(count, 1) << link << " " << subject;
  }
  const std::vector<Packet> waiting = Waiting();
  std::map<std::string, int> netmail = CountTo(waiting, "1:105/3");
  int notices = 0;
  for (int i = 0; i < net; ++i) EXPECT_EQ(netmail["N" + std::to_string(i)], 1) << "N" << i;
  for (const auto& [subject, count] : netmail)
    if (subject[0] != 'N') {
      EXPECT_EQ(count, 1) << subject;  // a bundle notice
      ++notices;
    }
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(CountTo(waiting, "1:105/4").size(), 1u);
  for (const std::vector<Packet>* packets : {&bundled, &waiting})
    for (const Packet& p : *packets) {
      EXPECT_TRUE(p.ended) << p.name;
      EXPECT_EQ(p.damaged, 0) << p.name;
    }
  ExpectNothingLeft();
}

// A work file and journal as a killed NetMail pass leaves them: the packet
// holds the first record, checkpointed, and half of the second; a packet
// made after the checkpoint is there too. The next run cuts the packet back,
// deletes the new one, packs from the checkpoint on, and packs netmail.2
// that the board started meanwhile without a pending file.
TEST_F(OutboundIntegrity, LeftOverWorkFileIsFinishedFromItsCheckpoint) {
  WriteQueue(*board_, "data/netmail.2", {{NetHeader("Joe Three", "1:105/3", "First"), "One\r\n"}});
  Run();
  std::vector<Packet> packets = Waiting();
  ASSERT_EQ(packets.size(), 1u);
  const std::string name = packets[0].name;
  const std::string packet = board_->Read("netmail/" + name);
  ASSERT_TRUE(packet.ends_with(std::string(2, '\0')));

  const std::string first = QueueBytes({{NetHeader("Joe Three", "1:105/3", "Second"), "Two\r\n"}});
  const std::string rest = QueueBytes({{NetHeader("Joe Three", "1:105/3", "Third"), "Three\r\n"},
                                       {NetHeader("Ann Direct", "1:105/77", "Fourth"), "Four\r\n"}});
  board_->Write("data/netmail.w2", first + rest);
  // The killed pass had written half a message over the end marker.
  board_->Write("netmail/" + name, packet.substr(0, packet.size() - 2) + std::string("\x02\x00garbage", 9));
  board_->Write("netmail/11111111.PKT", packet.substr(0, 80));
  board_->Write("data/packjrnl.2", "pass NetMail\ncheckpoint 0\nfile C:\\netmail\\" + name + " " +
                                       std::to_string(packet.size() - 2) + "\ncheckpoint " +
                                       std::to_string(first.size()) + "\nfile C:\\netmail\\" + name + " " +
                                       std::to_string(packet.size() - 2) + "\nnew C:\\netmail\\11111111.PKT\n");
  WriteQueue(*board_, "data/netmail.2", {{NetHeader("Joe Three", "1:105/3", "Fifth"), "Five\r\n"}});
  const orintest::RunResult r = Run();

  packets = Waiting();
  EXPECT_FALSE(board_->Exists("netmail/11111111.PKT"));
  const std::map<std::string, int> to3 = CountTo(packets, "1:105/3");
  EXPECT_EQ(to3, (std::map<std::string, int>{{"First", 1}, {"Third", 1}, {"Fifth", 1}})) << r.out;
  EXPECT_EQ(CountTo(packets, "1:105/77"), (std::map<std::string, int>{{"Fourth", 1}}));
  for (const Packet& p : packets) {
    EXPECT_TRUE(p.ended) << p.name;
    EXPECT_EQ(p.damaged, 0) << p.name;
  }
  ExpectNothingLeft();
}

// A bundle the archiver made just before the run was killed, not announced
// yet: the next run announces it, once.
TEST_F(OutboundIntegrity, BundleLeftWithoutNoticeIsAnnounced) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  WriteQueue(*board_, "data/pending.2", {{EchoHeader("FIDOTEST", "Bundled"), "Words\r\n"}});
  Run();
  // Take the run's notices back, as if it had been killed before them.
  for (const Packet& p : Waiting()) board_->Remove("netmail/" + p.name);
  for (const std::string& f : board_->Files("netmail")) board_->Remove("netmail/" + f);
  const std::string bundle = "00000027." + TodaysLetters() + "1";
  ASSERT_TRUE(board_->Exists("echomail/" + bundle));
  board_->Write("data/bundjrnl.2", "archive\nnew " + bundle + " 1:105/3\n");

  const orintest::RunResult r = Run();
  const std::vector<Packet> waiting = Waiting();
  ASSERT_EQ(waiting.size(), 1u) << r.out;
  ASSERT_EQ(waiting[0].messages.size(), 1u);
  EXPECT_EQ(waiting[0].header.Destination().Text(), "1:105/3");
  EXPECT_EQ(waiting[0].messages[0].from, "ARCmail");
  EXPECT_EQ(waiting[0].messages[0].subject, bundle);
  EXPECT_EQ(board_->Read("netmail/" + waiting[0].name.substr(0, 8) + ".LST"), "C:\\echomail\\" + bundle + "\r\n");
  ExpectNothingLeft();

  Run();
  EXPECT_EQ(Waiting().size(), 1u) << "announced once";
}

// A torn entry between good ones: its bytes are kept in damaged.2 and the
// good entries after it are packed.
TEST_F(OutboundIntegrity, GoodRecordsAfterATornOneArePacked) {
  const std::string good = QueueBytes({{NetHeader("Joe Three", "1:105/3", "Before"), "Before\r\n"}});
  const std::string torn = QueueBytes({{NetHeader("Joe Three", "1:105/3", "Torn"), "Torn text\r\n"}}).substr(0, 300);
  const std::string after = QueueBytes({{NetHeader("Joe Three", "1:105/3", "After1"), "After one\r\n"},
                                        {NetHeader("Joe Three", "1:105/3", "After2"), "After two\r\n"}});
  board_->Write("data/netmail.2", good + torn + after);
  Run();
  EXPECT_EQ(CountTo(Waiting(), "1:105/3"),
            (std::map<std::string, int>{{"Before", 1}, {"After1", 1}, {"After2", 1}}));
  EXPECT_EQ(board_->Read("data/damaged.2"), torn);
  const std::string log = board_->Read("nodus0.tos");
  EXPECT_TRUE(Contains(log, "    *** netmail.2 damaged at byte " + std::to_string(good.size()))) << log;
  EXPECT_TRUE(Contains(log, "300 bytes kept in damaged.2 ***")) << log;
}

TEST(PlausibleRecordHeader, TellsRecordsFromOtherBytes) {
  const suite::MessageHeader good = NetHeader("Joe", "1:105/3", "Subject");
  EXPECT_TRUE(tosser::PlausibleRecordHeader(good, 0));
  suite::MessageHeader h = good;
  h.textLength = 10;
  EXPECT_FALSE(tosser::PlausibleRecordHeader(h, 9));
  h = good;
  h.textPosition = 5;
  EXPECT_FALSE(tosser::PlausibleRecordHeader(h, 0));
  h = good;
  h.netmailMark = 7;
  EXPECT_FALSE(tosser::PlausibleRecordHeader(h, 0));
  h = good;
  h.toNetwork = 8224;  // two blanks
  EXPECT_FALSE(tosser::PlausibleRecordHeader(h, 0));
  h = good;
  h.area = std::string("EM\x01IL", 5);
  EXPECT_FALSE(tosser::PlausibleRecordHeader(h, 0));
  h = good;
  h.subject = "Colour \x03" "4codes";
  EXPECT_TRUE(tosser::PlausibleRecordHeader(h, 0));
}

// A journal that cannot be written stops the run with a non-zero exit and
// a report; the claimed queue waits in its work file for the next run.
TEST_F(OutboundIntegrity, JournalFailureIsReported) {
  WriteQueue(*board_, "data/netmail.2", {{NetHeader("Joe Three", "1:105/3", "Waits"), "Words\r\n"}});
  fs::create_directories(board_->Path("data") / "packjrnl.2.new");
  orintest::RunResult r = board_->Notos("0 NETWORKID=2 /U", 120);
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(board_->Read("data/network.log"), "packjrnl.2")) << board_->Read("data/network.log");
  EXPECT_TRUE(Waiting().empty());
  EXPECT_TRUE(board_->Exists("data/netmail.w2"));

  fs::remove(board_->Path("data") / "packjrnl.2.new");
  r = Run();
  EXPECT_EQ(CountTo(Waiting(), "1:105/3"), (std::map<std::string, int>{{"Waits", 1}})) << r.out;
  ExpectNothingLeft();
}

}  // namespace
