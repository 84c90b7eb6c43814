// The transfer program: lrzsz's reports read, stale input dropped before a
// receive, and the real ktx on both ends of a call through the modem bridge,
// each on a board whose channel's port is a line of the bridge.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fido/side_files.h"

#include "mailer/transfer_log.h"
#include "suite/runner.h"
#include "support/board.h"
#include "support/files.h"
#include "support/modem_bridge.h"
#include "support/scripted_line.h"
#include "tools/ktx/drain.h"
#include "tools/ktx/lrzsz_report.h"
#include "tools/ktx/send.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// ------------------------------------------------------- lrzsz's reports

TEST(KtxReports, SenderFilesWholeOnlyWithTheirLastLine) {
  // As sz -vv writes it: progress with the total, the last line without;
  // a refused file; a file cut off by a lost line.
  const std::string text =
      "Sending: BIG.BIN\n\rBytes Sent:   1024/1000000   BPS:70102    ETA 00:04  "
      "\rBytes Sent:1000000   BPS:7119770                         \n"
      "Sending: EMPTY.DAT\n\rBytes Sent:      0/      0   BPS:0        ETA 00:00  "
      "\rBytes Sent:      0   BPS:0                               \n"
      "Sending: TAKEN.PKT\nsz: skipped: /srv/out/TAKEN.PKT\n"
      "Sending: CUT.ZIP\n\rBytes Sent:  20480/ 300000   BPS:1311460  ETA 00:00  \r\nRetry 0: Got TIMEOUT\n"
      "Transfer incomplete\n";
  // Each "Sending:" line opens a report of its own, so the four names give four reports, in the
  // order of the text. For BIG.BIN the later count replaces the earlier one: 1024 of 1000000 comes
  // first, and 1000000 at 7119770 per second is what the report keeps.
  const std::vector<ktx::FileReport> r = ktx::ParseSenderReport(text);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].name, "BIG.BIN");
  EXPECT_TRUE(r[0].whole);
  EXPECT_EQ(r[0].bytes, 1000000);
  EXPECT_EQ(r[0].perSecond, 7119770);
  // An empty file is whole at 0 bytes, so a byte count of zero must not be read as a file that did
  // not go.
  EXPECT_TRUE(r[1].whole);
  EXPECT_EQ(r[1].bytes, 0);
  EXPECT_FALSE(r[2].whole);
  EXPECT_TRUE(r[2].skipped);
  // The one count seen for CUT.ZIP still carries its total (20480/ 300000), so the file is not
  // whole, yet the bytes that went are kept in the report.
  EXPECT_FALSE(r[3].whole);
  EXPECT_EQ(r[3].bytes, 20480);
}

TEST(KtxReports, ReceiverFilesWholeOnlyWithTheirLastLine) {
  // As rz -vvv writes it, frame traces between the lines.
  const std::string text =
      "rz waiting to receive.zshhdr: ZRINIT 23000000zgethdr: ZFILE 0zrdat32: 42 ZCRCWmode:3\n"
      "zmanag=0, Lzmanag=7\nzconv=1\n\r                         \rReceiving: small.txt\n"
      "zshhdr: ZRPOS 0zgethdr: ZDATA 0zrdat32: 6 ZCRCEzgethdr: ZEOF 6rzfile: normal EOF\n"
      "\rBytes received:       6/      6   BPS:1817                  \r\n"
      "\r                         \rReceiving: huge.bin\n"
      "\rBytes received: 18076672/60000000   BPS:11611163 ETA 00:03  Retry 0: Got TIMEOUT\n"
      "rz: caught signal 15; exiting\n";
  // Unlike the sender's, the receiver's last line has the total as well (6/ 6), so a total in the
  // line cannot mean here that the file is unfinished. huge.bin stops at 18076672 of 60000000 with
  // an ETA still shown and must stay unfinished.
  const std::vector<ktx::FileReport> r = ktx::ParseReceiverReport(text);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].name, "small.txt");
  EXPECT_TRUE(r[0].whole);
  EXPECT_EQ(r[0].bytes, 6);
  EXPECT_EQ(r[0].total, 6);
  EXPECT_EQ(r[0].perSecond, 1817);
  EXPECT_EQ(r[1].name, "huge.bin");
  EXPECT_FALSE(r[1].whole);
  EXPECT_EQ(r[1].bytes, 18076672);
  EXPECT_EQ(r[1].total, 60000000);
}

// ------------------------------------------------- stale input dropped

TEST(KtxDrain, DropsTheEndOfTheLastBatchUntilTheLineIsQuiet) {
  // The clock is set in seconds but now() counts milliseconds, which is why the check further down
  // multiplies the same 12 * 3600 by 1000.
  orintest::FakeClock clock(12 * 3600);
  orintest::ScriptedChannel line(clock);
  const std::string zfin = "**\x18" "B0800000000022d\r\x8a";
  line.Arrive(0, zfin + "OO");
  line.Arrive(400, zfin);  // the partner's late ZFIN
  line.Arrive(3000, "**\x18" "B0000000000000\r\x8a");  // the next batch's opening: not ours to drop
  const auto now = [&clock] { return clock.now(); };
  // 1000 is the quiet time that ends the drain and 5000 its limit, both in milliseconds. The late
  // ZFIN at 400 falls inside the first quiet time and is dropped too; the line is then quiet until
  // 1400 or so, well before the next opening at 3000.
  const std::size_t dropped = ktx::DrainStaleInput(line, now, 1000, 5000);
  // zfin is 20 bytes and comes twice, and "OO" adds 2, so 42 bytes are dropped.
  EXPECT_EQ(dropped, 2 * zfin.size() + 2);
  EXPECT_LT(clock.now(), 3000 + 12LL * 3600 * 1000);
  // Waiting() hands over what is due by the clock, so zero means that nothing stale is left; the
  // opening still sits in the script because its time has not come.
  EXPECT_EQ(line.Waiting(), 0u);
}

TEST(KtxDrain, StopsAtItsLimitOnALineThatNeverGoesQuiet) {
  orintest::FakeClock clock(12 * 3600);
  orintest::ScriptedChannel line(clock);
  line.Endless(0, "OO");
  // The endless pattern moves the clock by one millisecond for each byte read, so reading alone
  // brings the drain to its limit. The 100 ms above the limit leave room for a last round of
  // reading or waiting.
  const std::int64_t start = clock.now();
  ktx::DrainStaleInput(line, [&clock] { return clock.now(); }, 1000, 5000);
  EXPECT_GE(clock.now() - start, 5000);
  EXPECT_LE(clock.now() - start, 5100);
}

// ------------------------------------------------- the real program

// A program started in its own process group with DSZLOG set, its output
// in a file.
struct Started {
  pid_t pid = -1;
  fs::path out;
};

Started Start(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& dszlog, const fs::path& out) {
  Started s;
  s.out = out;
  // The pointers lead into the strings of argv, which the caller keeps alive through the call. The
  // list is built before the fork, so the child has nothing to allocate for it; execv wants a null
  // pointer at its end.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  s.pid = ::fork();
  if (s.pid == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    // Opened before the chdir, so a relative output path would count from the test's own directory
    // and not from cwd.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(o, 2);
    // _exit leaves without running the exit handlers or flushing the stdio buffers the child
    // copied from the test process. 126 tells a directory that could not be entered from 127, a
    // program that could not be started.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("DSZLOG", dszlog.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Parent and child both set the group, because either may run first after the fork. Once Start
  // has returned the group exists, so a kill of -pid reaches the program and the children that
  // stayed in its group.
  if (s.pid > 0) ::setpgid(s.pid, s.pid);
  return s;
}

// Its exit code; -1 when it had to be killed (with its group) at the time-out.
int Wait(const Started& s, int seconds) {
  const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    // Polls without blocking, with 20 ms between looks, since waitpid has no time-out of its own.
    // The status is looked at before the time, so a program that has ended by the last look still
    // gives its real exit code.
    const pid_t r = ::waitpid(s.pid, &status, WNOHANG);
    if (r == s.pid) break;
    if (SteadyClock::now() >= end) {
      ::kill(-s.pid, SIGKILL);
      ::waitpid(s.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  // A program ended by a signal gives -1 as well, not just one that ran into the time-out; the
  // test that kills its sender counts on this.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fixed seed gives the same bytes in each run, so a failed transfer can be repeated with the
// same data.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Text that ParseTransferLogLine does not accept is left out, so the size of the result counts the
// readable entries. That is why the tests print the raw log when the number is wrong. A last line
// without a newline is still taken.
std::vector<mailer::TransferLogLine> LogLines(const fs::path& log) {
  std::vector<mailer::TransferLogLine> lines;
  const std::string text = orintest::ReadFile(log);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (auto l = mailer::ParseTransferLogLine(text.substr(at, end - at))) lines.push_back(*l);
    at = end + 1;
  }
  return lines;
}

// Port 1 of channel 1 is COM1, and COM1 is the given link; this is how a ktx started with channel
// "1" comes to open that line of the bridge.
std::string BoardFor(const fs::path& link) {
  return R"([system]
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
[[channel]]
number = 1
port = 1
speed = 38400
[ports]
COM1 = ")" + link.string() + "\"\n";
}

// Two boards on the two lines of a call through the modem bridge: the
// caller dialled, the other answered, and both hold their lines open, as
// the mailers do while the transfer program runs.
class KtxCall : public ::testing::Test {
 protected:
  // The steps follow a real call, and each waits for the one before: the bridge must run before
  // its links can be opened, both lines must be open before the dialling, and ATA is sent after
  // RING has been seen. Waiting for CONNECT on both sides also takes the modem's words off the
  // lines, so that a ktx started later does not read them as transfer data.
  void SetUp() override {
    ASSERT_EQ(bridge_.Start("ring_interval = 0.1\ncarrier_drop_delay = 0.1\n"
                            "[[line]]\nname = \"line1\"\nlink = \"" + bridge_.Link("line1").string() + "\"\n"
                            "[[line]]\nname = \"line2\"\nlink = \"" + bridge_.Link("line2").string() + "\"\n"
                            "[phonebook]\n\"1002\" = \"line2\"\n"),
              "");
    caller_ = std::make_unique<orintest::Board>(BoardFor(bridge_.Link("line1")));
    answerer_ = std::make_unique<orintest::Board>(BoardFor(bridge_.Link("line2")));
    ASSERT_TRUE(caller_->made()) << caller_->mkboardRun().err;
    ASSERT_TRUE(answerer_->made()) << answerer_->mkboardRun().err;
    callerLine_ = orintest::OpenBridgeLine(bridge_.Link("line1"));
    answerLine_ = orintest::OpenBridgeLine(bridge_.Link("line2"));
    ASSERT_TRUE(callerLine_ && answerLine_);
    orintest::Send(*callerLine_, "ATDT1002\r");
    ASSERT_NE(orintest::ReadUntil(*answerLine_, "RING"), "") << bridge_.Log();
    orintest::Send(*answerLine_, "ATA\r");
    ASSERT_NE(orintest::ReadUntil(*answerLine_, "CONNECT 33600\r\n").find("CONNECT"), std::string::npos)
        << bridge_.Log();
    ASSERT_NE(orintest::ReadUntil(*callerLine_, "CONNECT 33600\r\n").find("CONNECT"), std::string::npos)
        << bridge_.Log();
  }

  Started Ktx(const orintest::Board& board, const std::string& switches, const std::string& operand,
              const std::string& name) {
    return Start({orintest::BinPath("ktx").string(), "1", "/N", switches, operand}, board.dir(),
                 board.Path("dszlog.txt"), board.tempDir() / (name + ".out"));
  }

  // Members are destroyed in reverse order, so the open lines go first, then the boards, and the
  // bridge they depend on last.
  orintest::ModemBridgeProcess bridge_;
  std::unique_ptr<orintest::Board> caller_, answerer_;
  std::unique_ptr<suite::SerialDevice> callerLine_, answerLine_;
};

TEST_F(KtxCall, ListedFilesArriveWholeAndBothSidesLogThem) {
  std::string all256;
  for (int i = 0; i < 256; ++i) all256 += static_cast<char>(i);
  // 1 << 20 is 1048576 bytes. The list names this file in small letters although it is stored in
  // capitals, so the sender has to find it without regard to case.
  const std::string big = RandomBytes(1 << 20, 7);
  caller_->Write("netmail/ALLBYTES.BIN", all256);
  caller_->Write("netmail/0000FFFF.MO1", big);
  caller_->Write("netmail/NOTE.TXT", "hello\r\n");
  caller_->Write("netmail/batch1.lst",
                 "netmail\\ALLBYTES.BIN\r\nnetmail\\0000ffff.mo1\r\nnetmail\\MISSING.PKT\r\nnetmail\\NOTE.TXT\r\n");
  // The receiving side has a NOTE.TXT of its own already.
  answerer_->Write("netmail/NOTE.TXT", "ours\r\n");

  const Started receiver = Ktx(*answerer_, "-ZR", "netmail\\", "receiver");
  const Started sender = Ktx(*caller_, "-ZS", "@netmail\\batch1.lst", "sender");
  const int sent = Wait(sender, 20);
  const int received = Wait(receiver, 20);
  const std::string sayS = orintest::ReadFile(sender.out), sayR = orintest::ReadFile(receiver.out);
  EXPECT_EQ(sent, 1) << sayS << sayR;  // MISSING.PKT did not go
  // The receiver ends with 0 because MISSING.PKT was not offered to it; the gap is known to the
  // sending side alone.
  EXPECT_EQ(received, 0) << sayR << sayS;
  EXPECT_NE(sayS.find("MISSING.PKT"), std::string::npos) << sayS;

  EXPECT_TRUE(answerer_->Read("netmail/ALLBYTES.BIN") == all256) << sayR;
  EXPECT_TRUE(answerer_->Read("netmail/0000FFFF.MO1") == big) << sayR;
  EXPECT_EQ(answerer_->Read("netmail/NOTE.TXT"), "ours\r\n");
  EXPECT_EQ(answerer_->Read("netmail/NOTE_1.TXT"), "hello\r\n");
  // Names beginning with .ktx are the receiver's working files; none may stay behind once it has
  // ended.
  for (const std::string& f : answerer_->Files("netmail")) EXPECT_FALSE(f.starts_with(".ktx")) << f;

  const auto sentLines = LogLines(caller_->Path("dszlog.txt"));
  ASSERT_EQ(sentLines.size(), 3u) << orintest::ReadFile(caller_->Path("dszlog.txt"));
  // The sender logs the path as the list spells it, so 0000ffff.mo1 stays in small letters here,
  // while the receiver logs the stored name in capitals.
  const std::vector<std::pair<std::string, std::int64_t>> wantSent = {
      {"netmail\\ALLBYTES.BIN", 256}, {"netmail\\0000ffff.mo1", 1 << 20}, {"netmail\\NOTE.TXT", 7}};
  for (std::size_t i = 0; i < wantSent.size(); ++i) {
    EXPECT_EQ(sentLines[i].code, 'z');
    EXPECT_EQ(sentLines[i].path, wantSent[i].first);
    EXPECT_EQ(sentLines[i].bytes, wantSent[i].second);
    // This is the channel's speed from BoardFor, not the 33600 of the CONNECT message.
    EXPECT_EQ(sentLines[i].speed, 38400);
  }

  auto receivedLines = LogLines(answerer_->Path("dszlog.txt"));
  ASSERT_EQ(receivedLines.size(), 3u) << orintest::ReadFile(answerer_->Path("dszlog.txt"));
  // Sorted by path to match the wanted list, so the test does not depend on the order in which the
  // receiver logs its files.
  std::sort(receivedLines.begin(), receivedLines.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const std::vector<std::pair<std::string, std::int64_t>> wantReceived = {
      {"netmail\\0000FFFF.MO1", 1 << 20}, {"netmail\\ALLBYTES.BIN", 256}, {"netmail\\NOTE_1.TXT", 7}};
  for (std::size_t i = 0; i < wantReceived.size(); ++i) {
    EXPECT_EQ(receivedLines[i].code, 'Z');
    EXPECT_EQ(receivedLines[i].path, wantReceived[i].first);
    EXPECT_EQ(receivedLines[i].bytes, wantReceived[i].second);
  }
}

// The same for each batch protocol: the sending and the receiving switch.
class KtxKilled : public KtxCall, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// Runs once for each pair of switches. FIRST.PKT is complete before the kill and must be kept and
// logged; HUGE.MO1 is cut off and must leave neither a file, nor a part, nor a log line.
TEST_P(KtxKilled, ASenderKilledMidFileLeavesNoLineAndNoPartFileForIt) {
  const auto [sendSwitch, receiveSwitch] = GetParam();
  caller_->Write("netmail/FIRST.PKT", "first packet");
  // 96u << 20 is 100663296 bytes, large enough that the transfer is still under way when the loop
  // below sees the first part of it.
  caller_->Write("netmail/HUGE.MO1", RandomBytes(96u << 20, 11));
  caller_->Write("netmail/batch1.lst", "netmail\\FIRST.PKT\r\nnetmail\\HUGE.MO1\r\n");

  const Started receiver = Ktx(*answerer_, receiveSwitch, "netmail\\", "receiver");
  const Started sender = Ktx(*caller_, sendSwitch, "@netmail\\batch1.lst", "sender");
  // Kill the sender (and its sz) once part of the big file has come, then
  // hang up its line.
  const auto end = SteadyClock::now() + std::chrono::seconds(60);
  bool partSeen = false;
  while (!partSeen && SteadyClock::now() < end) {
    std::error_code ec;
    // The part lies somewhere below netmail under its own name, hence the search through
    // subdirectories. The receiver creates and moves files meanwhile, so the error_code forms are
    // used: an entry that vanishes ends this look without an exception, and the next look starts
    // afresh.
    for (auto it = fs::recursive_directory_iterator(answerer_->Path("netmail"), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code sizeError;
      if (it->path().filename() == "HUGE.MO1" && fs::file_size(it->path(), sizeError) > 0 && !sizeError)
        partSeen = true;
    }
    if (!partSeen) std::this_thread::sleep_for(milliseconds(5));
  }
  ::kill(-sender.pid, SIGKILL);
  EXPECT_EQ(Wait(sender, 5), -1);
  ASSERT_TRUE(partSeen) << orintest::ReadFile(receiver.out);
  // The test holds the line open besides the sender, so killing the sender does not yet hang up;
  // the receiver sees the carrier go after this.
  callerLine_.reset();  // the caller's side hangs up

  const int received = Wait(receiver, 20);
  const std::string sayR = orintest::ReadFile(receiver.out);
  EXPECT_EQ(received, 1) << sayR;
  EXPECT_NE(sayR.find("HUGE.MO1"), std::string::npos) << sayR;
  EXPECT_EQ(answerer_->Read("netmail/FIRST.PKT"), "first packet");
  EXPECT_FALSE(answerer_->Exists("netmail/HUGE.MO1"));
  for (const std::string& f : answerer_->Files("netmail")) EXPECT_FALSE(f.starts_with(".ktx")) << f;
  const auto lines = LogLines(answerer_->Path("dszlog.txt"));
  ASSERT_EQ(lines.size(), 1u) << orintest::ReadFile(answerer_->Path("dszlog.txt"));
  // The second character of the switch picks the wanted code: "-ZS" has Z and gives 'Z', "-7S" has
  // 7 and gives 'R'.
  EXPECT_EQ(lines[0].code, sendSwitch[1] == 'Z' ? 'Z' : 'R');
  EXPECT_EQ(lines[0].path, "netmail\\FIRST.PKT");
  // The kill may come before or after the sender logs FIRST.PKT, so no line and one line are both
  // right; a second would stand for the unfinished file.
  EXPECT_TRUE(LogLines(caller_->Path("dszlog.txt")).size() <= 1u);
}

INSTANTIATE_TEST_SUITE_P(ZModemAndSealink, KtxKilled,
                         ::testing::Values(std::make_pair("-ZS", "-ZR"), std::make_pair("-7S", "-7R")));

// What steers our outbound (flow files, attachment lists, call markers,
// stored messages of the front end) never comes from another system: such a
// file is refused, the others of the batch arrive. A request is answered, so
// it is taken.
class KtxSideFiles : public KtxCall, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(KtxSideFiles, NamesOfOurOutboundsSideFilesAreRefused) {
  const auto [send, receive] = GetParam();
  const std::vector<std::string> refused = {"1.MSG", "0069002A.FLO", "06130522.LST", "06130522.IMM", "0069002A.HUT"};
  // The refused names go first in the list and the two good files last, so a receiver that gave up
  // the batch at a refusal would fail the test.
  std::string list;
  for (const std::string& name : refused) {
    caller_->Write("netmail/" + name, "steer " + name + "\r\n");
    list += "netmail\\" + name + "\r\n";
  }
  caller_->Write("netmail/OK.TXT", "fine\r\n");
  caller_->Write("netmail/0069002A.REQ", "FILES\r\n");
  caller_->Write("netmail/batch1.lst", list + "netmail\\OK.TXT\r\nnetmail\\0069002A.REQ\r\n");

  const Started receiver = Ktx(*answerer_, receive, "netmail\\", "r");
  const Started sender = Ktx(*caller_, send, "@netmail\\batch1.lst", "s");
  const int sent = Wait(sender, 30);
  const int received = Wait(receiver, 30);
  const std::string sayS = orintest::ReadFile(sender.out), sayR = orintest::ReadFile(receiver.out);
  // A refusal by the other side is no failure for the sender, unlike a listed file that is
  // missing, which makes it end with 1.
  EXPECT_EQ(sent, 0) << sayS << sayR;
  EXPECT_EQ(received, 0) << sayR << sayS;
  EXPECT_EQ(answerer_->Read("netmail/OK.TXT"), "fine\r\n");
  EXPECT_EQ(answerer_->Read("netmail/0069002A.REQ"), "FILES\r\n");
  for (const std::string& f : answerer_->Files("netmail")) {
    // A request counts as welcome although it belongs with the side files, so .REQ is excepted
    // from the check.
    EXPECT_FALSE(fido::IsSideFileName(f) && !f.ends_with(".REQ")) << f << "\n" << sayR;
    EXPECT_FALSE(f.starts_with(".ktx")) << f;
  }
  for (const std::string& name : refused)
    EXPECT_NE(sayR.find("Refused (the name of a side file of the outbound), not kept: " + name), std::string::npos)
        << sayR;
}

INSTANTIATE_TEST_SUITE_P(ZModemAndSealink, KtxSideFiles,
                         ::testing::Values(std::make_pair("-ZS", "-ZR"), std::make_pair("-7S", "-7R")));

TEST_F(KtxCall, TheTurnaroundReceivesTheOtherSidesBatch) {
  // The caller sends first, then receives what the answering side sends: the
  // end of the first batch must not end the second.
  caller_->Write("netmail/OUT.PKT", "from the caller");
  caller_->Write("netmail/batch1.lst", "netmail\\OUT.PKT\r\n");
  answerer_->Write("netmail/BACK.PKT", "from the answering side");
  answerer_->Write("netmail/batch1.lst", "netmail\\BACK.PKT\r\n");

  // The first batch has to be over on both sides before the second starts, because the two runs on
  // a board use the same line.
  Started receiver = Ktx(*answerer_, "-ZR", "netmail\\", "receiver1");
  Started sender = Ktx(*caller_, "-ZS", "@netmail\\batch1.lst", "sender1");
  ASSERT_EQ(Wait(sender, 20), 0) << orintest::ReadFile(sender.out);
  ASSERT_EQ(Wait(receiver, 20), 0) << orintest::ReadFile(receiver.out);

  // A partner that ends its batch with one more ZFIN and "OO", late.
  orintest::Send(*answerLine_, std::string("**\x18" "B0800000000022d\r\x8a" "OO", 22));
  // The 22 bytes sent just before (a ZFIN of 20 and "OO") are already on their way when this
  // receiver starts. Without dropping them it could take the end of the old batch for the end of
  // its own.
  receiver = Ktx(*caller_, "-ZR", "netmail\\", "receiver2");
  std::this_thread::sleep_for(milliseconds(300));
  // The escape is closed before the B because B and the digits after it are hex digits and would
  // be read as part of \x18. This second ZFIN comes after the receiver has started, and the sender
  // starts after it, so the new batch follows the stale bytes.
  orintest::Send(*answerLine_, std::string("**\x18" "B0800000000022d\r\x8a", 20));
  sender = Ktx(*answerer_, "-ZS", "@netmail\\batch1.lst", "sender2");
  EXPECT_EQ(Wait(sender, 20), 0) << orintest::ReadFile(sender.out);
  EXPECT_EQ(Wait(receiver, 20), 0) << orintest::ReadFile(receiver.out);
  EXPECT_EQ(caller_->Read("netmail/BACK.PKT"), "from the answering side");
  EXPECT_EQ(answerer_->Read("netmail/OUT.PKT"), "from the caller");

  const auto callerLog = LogLines(caller_->Path("dszlog.txt"));
  // Two runs of ktx have added to the same log: first the file sent, with a small 'z', then the
  // file received, with a capital 'Z'.
  ASSERT_EQ(callerLog.size(), 2u) << orintest::ReadFile(caller_->Path("dszlog.txt"));
  EXPECT_EQ(callerLog[0].code, 'z');
  EXPECT_EQ(callerLog[0].path, "netmail\\OUT.PKT");
  EXPECT_EQ(callerLog[1].code, 'Z');
  EXPECT_EQ(callerLog[1].path, "netmail\\BACK.PKT");
}

TEST_F(KtxCall, OneFileByXModemEachWayArrivesWholeAndIsLogged) {
  // Sizes at and around the block boundaries, and a file of every byte value.
  std::string all256;
  for (int i = 0; i < 256; ++i) all256 += static_cast<char>(i);
  // 128 bytes fill one small block exactly, and 1025 is one more than a 1024-byte block.
  // ALLBYTES.BIN has 514 bytes and ends in two \x1a, the byte XModem pads with, so a receiver that
  // merely strips padding from the end would lose them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0000FFFF.PKT", RandomBytes(300001, 3)}, {"ALLBYTES.BIN", all256 + all256 + "\x1a\x1a"}, {"EMPTY.PKT", ""},
      {"ONEBLOCK.PKT", RandomBytes(128, 4)},    {"LONGER.PKT", RandomBytes(1025, 5)}};
  int round = 0;
  for (const auto& [name, bytes] : cases) {
    // Odd rounds the caller sends, even ones the answering side.
    const bool callerSends = (round++ % 2) == 0;
    orintest::Board& from = callerSends ? *caller_ : *answerer_;
    orintest::Board& to = callerSends ? *answerer_ : *caller_;
    from.Write("netmail/" + name, bytes);
    // round has been raised by now, so the first tag ends in 1; the tag keeps the output files of
    // the rounds apart.
    const std::string tag = name + std::to_string(round);
    // The receiver names the file itself, since XModem carries no name. The answering side
    // receives in rounds one, three and five under this same name, so a later file replaces the
    // earlier one instead of getting a fresh name as in a batch.
    const Started receiver = Ktx(to, "-XR", "netmail\\recvfile.pkt", "xr" + tag);
    const Started sender = Ktx(from, "-XS", "netmail\\" + name, "xs" + tag);
    EXPECT_EQ(Wait(sender, 30), 0) << name << orintest::ReadFile(sender.out) << orintest::ReadFile(receiver.out);
    EXPECT_EQ(Wait(receiver, 30), 0) << name << orintest::ReadFile(receiver.out);
    EXPECT_TRUE(to.Read("netmail/recvfile.pkt") == bytes) << name;
    for (const std::string& f : to.Files("netmail")) EXPECT_FALSE(f.starts_with(".ktx")) << f;
    const auto sentLines = LogLines(from.Path("dszlog.txt"));
    const auto gotLines = LogLines(to.Path("dszlog.txt"));
    ASSERT_FALSE(sentLines.empty() || gotLines.empty()) << name;
    // The logs grow from round to round, so the last entry is the one of this round.
    EXPECT_EQ(sentLines.back().code, 'S');
    EXPECT_EQ(sentLines.back().path, "netmail\\" + name);
    EXPECT_EQ(sentLines.back().bytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(gotLines.back().code, 'R');
    EXPECT_EQ(gotLines.back().path, "netmail\\recvfile.pkt");
    EXPECT_EQ(gotLines.back().bytes, static_cast<std::int64_t>(bytes.size()));
  }
}

TEST_F(KtxCall, ABatchBySealinkArrivesUnderSafeFreshNames) {
  const std::string big = RandomBytes(700000, 9);
  caller_->Write("netmail/0000FFFF.MO1", big);
  caller_->Write("netmail/NOTE.TXT", "hello\r\n");
  // An empty file must still be created at the other end and logged with 0 bytes.
  caller_->Write("netmail/EMPTY.REQ", "");
  caller_->Write("netmail/batch1.lst",
                 "netmail\\0000FFFF.MO1\r\nnetmail\\MISSING.PKT\r\nnetmail\\NOTE.TXT\r\nnetmail\\EMPTY.REQ\r\n");
  answerer_->Write("netmail/NOTE.TXT", "ours\r\n");

  const Started receiver = Ktx(*answerer_, "-7R", "netmail\\", "7r");
  const Started sender = Ktx(*caller_, "-7S", "@netmail\\batch1.lst", "7s");
  const int sent = Wait(sender, 30);
  const int received = Wait(receiver, 30);
  const std::string sayS = orintest::ReadFile(sender.out), sayR = orintest::ReadFile(receiver.out);
  EXPECT_EQ(sent, 1) << sayS << sayR;  // MISSING.PKT did not go
  EXPECT_EQ(received, 0) << sayR << sayS;
  EXPECT_TRUE(answerer_->Read("netmail/0000FFFF.MO1") == big);
  EXPECT_EQ(answerer_->Read("netmail/NOTE.TXT"), "ours\r\n");
  EXPECT_EQ(answerer_->Read("netmail/NOTE_1.TXT"), "hello\r\n");
  EXPECT_TRUE(answerer_->Exists("netmail/EMPTY.REQ"));
  for (const std::string& f : answerer_->Files("netmail")) EXPECT_FALSE(f.starts_with(".ktx")) << f;

  const auto sentLines = LogLines(caller_->Path("dszlog.txt"));
  ASSERT_EQ(sentLines.size(), 3u) << orintest::ReadFile(caller_->Path("dszlog.txt"));
  EXPECT_EQ(sentLines[0].code, 'S');
  EXPECT_EQ(sentLines[0].path, "netmail\\0000FFFF.MO1");
  EXPECT_EQ(sentLines[0].bytes, 700000);
  auto gotLines = LogLines(answerer_->Path("dszlog.txt"));
  ASSERT_EQ(gotLines.size(), 3u) << orintest::ReadFile(answerer_->Path("dszlog.txt"));
  std::sort(gotLines.begin(), gotLines.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const std::vector<std::pair<std::string, std::int64_t>> want = {
      {"netmail\\0000FFFF.MO1", 700000}, {"netmail\\EMPTY.REQ", 0}, {"netmail\\NOTE_1.TXT", 7}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(gotLines[i].code, 'R');
    EXPECT_EQ(gotLines[i].path, want[i].first);
    EXPECT_EQ(gotLines[i].bytes, want[i].second);
  }
}

// A program with the line (a path of the bridge) as its standard input and
// output, in cwd, its standard error in a file.
Started StartOnLine(const std::vector<std::string>& argv, const fs::path& line, const fs::path& cwd,
                    const fs::path& out) {
  // Works like Start, but the line itself becomes standard input and output, as sx and rx expect,
  // and DSZLOG is left alone. execvp searches PATH, so a bare program name is enough.
  Started s;
  s.out = out;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  s.pid = ::fork();
  if (s.pid == 0) {
    ::setpgid(0, 0);
    // O_NOCTTY keeps the line from becoming the controlling terminal of the child.
    const int l = ::open(line.c_str(), O_RDWR | O_NOCTTY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(l, 0);
    ::dup2(l, 1);
    ::dup2(o, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (s.pid > 0) ::setpgid(s.pid, s.pid);
  return s;
}

// lrzsz's sx and rx as plain XModem peers (they read no SEAlink ACKs and
// send no header): a file each way, the last block's padding kept.
TEST_F(KtxCall, PlainXModemWithLrzszEachWay) {
  if (suite::FindProgram("sx", false).empty() || suite::FindProgram("rx", false).empty())
    GTEST_SKIP() << "lrzsz's sx and rx are not installed";
  const std::string bytes = RandomBytes(5000, 21);
  // 5000 bytes are 39 blocks of 128 and 8 bytes more, so the last block is filled up to 5120.
  // Plain XModem does not tell the length, so ktx cannot know where the file ended and keeps the
  // 120 padding bytes.
  const std::string padded = bytes + std::string(5120 - 5000, '\x1a');
  const fs::path work = answerer_->tempDir();
  orintest::WriteFile(work / "OUT.PKT", bytes);

  Started receiver = Ktx(*caller_, "-XR", "netmail\\SX.PKT", "xr");
  Started sx = StartOnLine({"sx", "-vv", "OUT.PKT"}, bridge_.Link("line2"), work, work / "sx.out");
  EXPECT_EQ(Wait(sx, 30), 0) << orintest::ReadFile(sx.out);
  EXPECT_EQ(Wait(receiver, 30), 0) << orintest::ReadFile(receiver.out);
  EXPECT_TRUE(caller_->Read("netmail/SX.PKT") == padded) << orintest::ReadFile(receiver.out);

  // rx empties its output queue as it exits, so its ACK of the EOT may never
  // come: ktx then cannot know that the file went, and is not waited for.
  Started rx = StartOnLine({"rx", "-vv", "IN.PKT"}, bridge_.Link("line2"), work, work / "rx.out");
  Started sender = Ktx(*caller_, "-XS", "netmail\\SX.PKT", "xs");
  EXPECT_EQ(Wait(rx, 30), 0) << orintest::ReadFile(rx.out) << orintest::ReadFile(sender.out);
  // The file sent back is the padded one, and its 5120 bytes fill whole blocks, so no further
  // padding is added on the way.
  EXPECT_TRUE(orintest::ReadFile(work / "IN.PKT") == padded) << orintest::ReadFile(rx.out);
  // After two seconds Wait kills a ktx that still waits for the ACK and gives -1; another exit
  // code would mean that ktx reported a failure.
  const int sent = Wait(sender, 2);
  EXPECT_TRUE(sent == 0 || sent == -1) << orintest::ReadFile(sender.out);
}

TEST(Ktx, ABatchIsSentFromAListFile) {
  // No bridge is needed: the command line is refused for its operand, so /dev/null will do as the
  // port.
  orintest::Board board(BoardFor("/dev/null"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const std::string ktx = orintest::BinPath("ktx").string();
  // A batch is sent from a list only.
  const orintest::RunResult r = orintest::RunProgram({ktx, "1", "/N", "-7S", "netmail\\X.PKT"}, board.dir(), 10);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("@<list file>"), std::string::npos) << r.out;
}

}  // namespace

// A wildcard line of a send list (a file request answered with "*.TXT")
// takes the files of its directory, never a link to a file elsewhere.
TEST(KtxSendList, AWildcardTakesNoLinkOutOfItsDirectory) {
  // The process id in the name keeps test runs at the same time out of each other's directory, and
  // leftovers under that name are removed first.
  const fs::path root = fs::temp_directory_path() / ("orin-ktx-list-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "area");
  orintest::WriteFile(root / "area" / "NEWS.TXT", "news");
  orintest::WriteFile(root / "SECRET.TXT", "secret");
  fs::create_symlink(root / "SECRET.TXT", root / "area" / "LINK.TXT");
  orintest::WriteFile(root / "list", (root / "area" / "*.TXT").string() + "\r\n");
  suite::Runtime rt;
  std::vector<ktx::ListedFile> files;
  std::string error;
  ASSERT_TRUE(ktx::ReadSendList(rt, (root / "list").string(), files, error)) << error;
  // LINK.TXT fits the pattern too but leads to SECRET.TXT one directory up. It is passed over
  // without an error, so the list is still read with success.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path.filename(), "NEWS.TXT");
  fs::remove_all(root);
}
