// The tosser's entry: which action a command line runs, the usage text, the
// toss run's frame (toss log, busy-out and release of the line) and the
// request to the board to rebuild its areas.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "suite/files.h"
#include "suite/runtime.h"
#include "support/board.h"
#include "tosser/tosser.h"

namespace fs = std::filesystem;

namespace {

using tosser::Action;

// Rows that hold two switches pin the priority between them. Where a switch stands on the line
// doesn't count: "0 /U /a" analyses the nodelist although /U is written first, and "0 /C /T"
// compiles the tables instead of tossing. An unknown switch ends in the usage text just as a
// missing one does.
TEST(ChooseAction, SwitchesAreTriedInTheirFixedOrder) {
  struct Case {
    const char* line;
    Action action;
  };
  const Case cases[] = {
      {"1 NETWORKID=2 /ADD", Action::AddDeadmailAreas},  // holds "/A" too
      {"1 NETWORKID=2 /add", Action::AddDeadmailAreas},
      {"0 /A", Action::AnalyseNodelist},
      {"0 NETWORKID=2 /T /A", Action::AnalyseNodelist},  // "/A" comes before "/T"
      {"0 /U /a", Action::AnalyseNodelist},
      {"0 NETWORKID=2 /ce", Action::ConfigurationEditor},  // before "/C", case ignored
      {"0 /E", Action::ConfigurationEditor},
      {"0 /C", Action::CompileTables},
      {"0 /C /T", Action::CompileTables},
      {"1 /DIAL 1:105/1", Action::TossRun},
      {"1 /POLL", Action::TossRun},
      {"1 /HOST", Action::TossRun},
      {"1 /TSYNCH", Action::TossRun},
      {"1 NETWORKID=2 /BINKP", Action::TossRun},
      {"0 /t", Action::TossRun},
      {"NETWORKID=2 /U", Action::TossRun},
      {"", Action::Usage},
      {"0 NETWORKID=2", Action::Usage},
      {"0 NETWORKID=2 /MONO", Action::Usage},
      {"0 /X", Action::Usage},
  };
  for (const Case& c : cases) EXPECT_EQ(tosser::ChooseAction(c.line), c.action) << c.line;
}

// A valid Fido network 2 on a board whose lines may be busied out.
std::string BoardWith(int offHook, const std::string& more = "") {
  // The extra text follows the network's table, so it has to open with a table header of its own,
  // as LineOn's does; a bare key there would count as one of the network's.
  return "[system]\noff_hook = " + std::to_string(offHook) + R"(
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
)" + more;
}

TEST(NotosRun, UsageTextWithoutASwitch) {
  orintest::Board board(BoardWith(0));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const orintest::RunResult r = board.Notos("0 NETWORKID=2");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string usage =
      "NODUS Command Syntax\n"
      "\n"
      "    NODUS {Channel Number} NETWORKID=# /switch\n"
      "\n"
      "Valid switches:\n"
      "\n"
      "    /A    Analyse Fido nodelist\n"
      "    /ADD  Add EchoMail areas from DEADMAIL\n"
      "    /C    Compile Fido configuration\n"
      "    /E    Edit Fido configuration\n"
      "    /DIAL Dial Fido address\n"
      "    /HOST Answer incoming Fido call\n"
      "    /POLL Poll all pending Crash Mail addressees\n"
      "    /T    Toss mail from Fido to ORIN\n"
      "    /U    Toss mail from ORIN to Fido\n";
  EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NODUS FidoNet Tosser"), std::string::npos) << r.out;
  // A run that ends normally leaves no channel log behind, while UnopenablePortEndsTheRun still
  // finds one. The toss log is missing too, because showing the usage starts no toss run.
  EXPECT_FALSE(board.Exists("0NODUS.LOG"));
  EXPECT_FALSE(board.Exists("nodus0.tos"));
}

TEST(NotosRun, NoChannelNumberRunsAsChannelZero) {
  orintest::Board board(BoardWith(1));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // Old content is planted so that the test can tell a toss log started afresh from one that is
  // appended to.
  board.Write("nodus0.tos", "last run's lines\r\n");
  const orintest::RunResult r = board.Notos("NETWORKID=2 /U");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_TRUE(board.Exists("nodus0.tos"));
  EXPECT_EQ(board.Read("nodus0.tos").find("last run's lines"), std::string::npos);
  EXPECT_FALSE(board.Exists("0NODUS.LOG"));
  EXPECT_FALSE(board.Exists("timeouts.txt"));  // channel 0 has no port
  EXPECT_EQ(r.out.find("Usage"), std::string::npos);
}

// A pseudo-terminal standing in for a line's modem: the test holds the
// master side, the program opens the slave as "COMn" through ports.cfg.
class Modem {
 public:
  // The name is set only after the slave has been granted and unlocked, so an empty device() tells
  // the caller that a step failed. O_NOCTTY keeps the terminal from becoming the test process's
  // controlling one. ptsname returns a shared buffer, hence the copy into a string.
  Modem() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) name_ = ::ptsname(master_);
  }
  ~Modem() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& device() const { return name_; }
  // Everything the program wrote to the line.
  std::string Received() {
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::string got;
    char buf[256];
    // With O_NONBLOCK set, read returns -1 once the line is drained, where it would otherwise wait
    // for more. On Linux it also fails once the program has closed its end. The bytes are
    // consumed, so a second call returns only what came later.
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

 private:
  // Stays -1 when no terminal could be opened, and the destructor then has nothing to close.
  int master_ = -1;
  std::string name_;
};

// The channel number serves as port number too: channel 3 on /dev/pts/7 gives number = 3, port = 3
// and COM3 = "/dev/pts/7". The text ends inside [ports], so keys added behind it would belong to
// that table.
std::string LineOn(int channel, const std::string& device) {
  return "[[channel]]\nnumber = " + std::to_string(channel) + "\nport = " + std::to_string(channel) +
         "\nspeed = 38400\n[ports]\nCOM" + std::to_string(channel) + " = \"" + device + "\"\n";
}

// The titles must match the program's output letter for letter. The callers expect false, so a
// title reworded in the program has to be changed here as well.
bool AnyPassRan(const std::string& out) {
  for (const char* title : {"Checking Archived Packets", "Checking Unarchived Packets", "Checking Tick Files",
                            "Converting Messages To Packets", "not available yet"})
    if (out.find(title) != std::string::npos) return true;
  return false;
}

TEST(NotosRun, OtherLinesOnlyBusyOutAndRelease) {
  struct Case {
    int offHook;
    const char* sent;
  };
  // Each string is the whole traffic of one run: the busy-out command, then the release. Method 1
  // sends "ATM0H1\r" and later "ATH0V1\r"; method 2 differs only in the first command, and method
  // 0 sends nothing.
  const Case cases[] = {
      {1, "ATM0H1\rATH0V1\r"},
      {2, "ATM0X1D;\rATH0V1\r"},
      {0, ""},
  };
  for (const Case& c : cases) {
    // A new terminal and board for each case keep the bytes and files of one run out of the next.
    // The modem comes first because the board's configuration needs its device name.
    Modem modem;
    ASSERT_FALSE(modem.device().empty());
    orintest::Board board(BoardWith(c.offHook, LineOn(3, modem.device())));
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    const orintest::RunResult r = board.Notos("3 NETWORKID=2 /T");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(modem.Received(), c.sent) << "off-hook method " << c.offHook;
    ASSERT_TRUE(board.Exists("nodus3.tos"));
    // The toss log is created even though no mail pass runs, and so it stays empty.
    EXPECT_EQ(board.Read("nodus3.tos"), "");
    EXPECT_FALSE(AnyPassRan(r.out)) << r.out;
    EXPECT_FALSE(board.Exists("3NODUS.LOG"));
  }
}

TEST(NotosRun, ChannelsAboveTheBoardLinesLeaveLineOneAlone) {
  // Channel 70 names no line: the port open would fall back to line 1.
  Modem modem;
  orintest::Board board(BoardWith(1, LineOn(1, modem.device())));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const orintest::RunResult r = board.Notos("70 NETWORKID=2 /T");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(modem.Received(), "");
  EXPECT_TRUE(board.Exists("nodus70.tos"));
}

TEST(NotosRun, ChannelsAbove256ProcessNoMail) {
  // The trace file of such a channel is named as channel 0's, but the toss
  // run takes the number as it stands: no mail, its own toss log.
  Modem modem;
  orintest::Board board(BoardWith(1, LineOn(1, modem.device())));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const orintest::RunResult r = board.Notos("300 NETWORKID=2 /T");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(board.Exists("nodus300.tos"));
  EXPECT_FALSE(board.Exists("nodus0.tos"));
  EXPECT_FALSE(AnyPassRan(r.out)) << r.out;
  EXPECT_EQ(modem.Received(), "");
}

TEST(NotosRun, UnopenablePortEndsTheRun) {
  // The directory in this device path does not exist, so opening the port must fail.
  orintest::Board board(BoardWith(1, LineOn(2, "/nonexistent/ttyS9")));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const orintest::RunResult r = board.Notos("2 NETWORKID=2 /T");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("Error Opening Serial Port"), std::string::npos) << r.out;
  EXPECT_FALSE(AnyPassRan(r.out)) << r.out;
  EXPECT_TRUE(board.Exists("2NODUS.LOG"));  // the run broke off
}

// ---------------------------------------------------------------- shut-down

class ShutDown : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = fs::current_path();
    char pattern[] = "/tmp/orin-shutdown-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a string literal.
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    // The working directory is restored before the removal, so the process is not left in a
    // deleted directory.
    fs::current_path(cwd_);
    fs::remove_all(dir_);
  }
  // Reads in binary mode to keep each CR LF as written. A missing file reads as an empty string,
  // so tests that care about the difference check for existence.
  std::string Poll() const {
    std::ifstream in(dir_ / "POLL1.NET", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Each call builds a new Runtime and Tosser, so only the files in dir_ carry over from one
  // shut-down to the next.
  void RunShutDown(bool reconfigure) {
    suite::Runtime rt;
    rt.paths.dirs[suite::SystemPaths::kMain] = dir_.string() + "\\";
    tosser::Tosser t{rt, {}};
    t.ReconfigureRequested = reconfigure;
    tosser::ShutDown(t);
  }
  fs::path dir_;

 private:
  fs::path cwd_;
};

TEST_F(ShutDown, AddedAreasQueueOneTuneUpLine) {
  {
    // The inner block closes the stream, so the line is on disk before the shut-down opens the
    // file.
    std::ofstream out(dir_ / "POLL1.NET", std::ios::binary);
    out << "SOMETHING ELSE\r\n";
  }
  RunShutDown(true);
  EXPECT_EQ(Poll(), "SOMETHING ELSE\r\nTUNEUP /CNI\r\n");
  // A shut-down without the request leaves the file alone: the line queued before is neither
  // repeated nor removed.
  RunShutDown(false);
  EXPECT_EQ(Poll(), "SOMETHING ELSE\r\nTUNEUP /CNI\r\n");
}

TEST_F(ShutDown, PollFileIsMadeWhenMissingAndOnlyWhenAsked) {
  // The run without a request has to come first, as a file made by the other one would still be
  // there.
  RunShutDown(false);
  EXPECT_FALSE(fs::exists(dir_ / "POLL1.NET"));
  RunShutDown(true);
  EXPECT_EQ(Poll(), "TUNEUP /CNI\r\n");
}

}  // namespace
