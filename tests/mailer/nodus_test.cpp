// nodus's entry and end: the job from the command line, the fatal paths that
// start no tosser, and the tosser started at the end with our arguments
// upper-cased, wherever it is found.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mailer/mailer.h"
#include "nodus_run.h"
#include "support/board.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using mailertest::RunNodus;

// Calls the two parsers directly, with no board and no nodus process. The rows fix that the order
// of switches does not decide the job: /POLL wins over an earlier /HOST, and /HOST over an earlier
// /TSYNCH or /BINKP. A bare /T selects nothing, and a space after /DIAL still gives kDial but an
// empty address.
TEST(NodusCommandLine, JobAndDialAddress) {
  const struct {
    const char* line;
    mailer::Job job;
    const char* address;
  } cases[] = {
      {"1 NETWORKID=2 /DIAL1:2/3", mailer::Job::kDial, "1:2/3"},
      {"1 networkid=2 /dial1:2/3.4@fidonet", mailer::Job::kDial, "1:2/3.4@FIDONET"},
      {"1 NETWORKID=2 /DIAL 1:2/3", mailer::Job::kDial, ""},
      {"1 /HOST /POLL", mailer::Job::kPoll, "1 /HOST /POLL"},
      {"3 /tsynch /host", mailer::Job::kHost, "3 /TSYNCH /HOST"},
      {"3 /TSYNCH", mailer::Job::kTsynch, "3 /TSYNCH"},
      {"1 NETWORKID=2 /binkp", mailer::Job::kBinkp, ""},
      {"1 /BINKP /HOST", mailer::Job::kHost, ""},
      {"1 NETWORKID=2 /T", mailer::Job::kNone, "1 NETWORKID=2 /T"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mailer::ChooseJob(c.line), c.job) << c.line;
    // The address is asked for only where a dial job is expected; "/dial1:2/3.4@fidonet" must come
    // back as "1:2/3.4@FIDONET", upper-cased with point and domain kept.
    if (c.job == mailer::Job::kDial) {
      EXPECT_EQ(mailer::DialAddress(c.line), c.address) << c.line;
    }
  }
}

// Network 2 can dial 1:105/1, while COM1 names a path that cannot exist, so a dial attempt fails
// at opening the port. Network 3 is there for the wrong-configuration case.
constexpr const char* kBoard = R"([system]
dial_value = 1
dial_text = "ATDT"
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
zones = "1-6"
dial = ["1:105/1 5551001 H E"]
[[network]]
number = 3
name = "Broken"
net_lines = ["systemid=2:5/6", "netdir=other", "frontend=Bogus"]
[[channel]]
number = 1
port = 1
speed = 38400
[ports]
COM1 = "/nonexistent/orin-line"
)";

TEST(NodusFatalPaths, StartNoTosser) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const struct {
    const char* name;
    const char* arguments;
    // False empties DSZLOG for the run; true keeps the default, so that nodus gets past that check
    // and reaches the port or network error.
    bool dszlog;
    const char* message;
  } cases[] = {
      {"DSZLOG unset", "1 NETWORKID=2 /DIAL1:105/1", false,
       "*** Fatal Error - DSZLOG environment variable not set ***"},
      {"a port that cannot be opened", "1 NETWORKID=2 /DIAL1:105/1", true, "Error Opening Serial Port"},
      {"a Fido network configured wrongly", "1 NETWORKID=3 /POLL", true, "*** Fatal Error - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so the emptied DSZLOG of the first does not carry over to the next.
    mailertest::NodusOptions options;
    if (!c.dszlog) options.dszlog.clear();
    const orintest::RunResult r = RunNodus(board, c.arguments, options);
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out << r.err;
    // The counterpart of AnsweredCallsEndWithTheTossRun, where the same file must exist after a
    // run on channel 1.
    EXPECT_FALSE(board.Exists("nodus1.tos")) << "no toss run";
    EXPECT_EQ(r.out.find("Tosser"), std::string::npos) << r.out;
  }
}

TEST(NodusShutDown, WithoutASwitchTheTosserGetsTheSameArguments) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  mailertest::NodusOptions options;
  // With no job on the line a missing DSZLOG is not fatal: the run still ends with 0, unlike the
  // /DIAL row above.
  options.dszlog.clear();
  const orintest::RunResult r = RunNodus(board, "0 networkid=2 /nothing", options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("NODUS Command Syntax"), std::string::npos) << "the tosser's usage text:\n" << r.out;
  EXPECT_FALSE(board.Exists("0NODUS.LOG")) << "both trace files are gone";
  EXPECT_NE(board.Read("data/NODUS.REP").find("NODUS FidoNet Mailer"), std::string::npos)
      << board.Read("data/NODUS.REP");
}

// An answered call: the session preparation, then the answering session on
// the board's line; the tosser follows. On this line nobody sends a packet
// (the transfer program, mapped to `true`, receives nothing), so the TSYNCH
// session hangs up without counting a session.
TEST(NodusShutDown, AnsweredCallsEndWithTheTossRun) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  // The test keeps the master end of a pseudo-terminal and nodus opens the slave as its serial
  // port. O_CLOEXEC keeps the master out of the child process, and the descriptor must stay open
  // until the last run ends, or the line would hang up.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // Points COM1 at the slave instead of the path in kBoard; grantpt and unlockpt have to come
  // first, or the slave could not be opened.
  board.Write("ports.cfg", std::string("COM1 ") + ::ptsname(master) + "\r\n");
  board.Write("archivers.cfg", "ktx 1 /N -XR = true\r\nktx 1 /N -7R = true\r\n");
  const struct {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"1 NETWORKID=2 /TSYNCH", "TSYNCH transfer in progress"},
  };
  for (const auto& c : cases) {
    // Cleared before each run, so that the file found afterwards comes from this one.
    board.Remove("nodus1.tos");
    const orintest::RunResult r = RunNodus(board, c.arguments);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(board.Read("data/network.log").find("Network Transfer"), std::string::npos);
    EXPECT_TRUE(board.Exists("nodus1.tos")) << r.out;
  }
  ::close(master);
}

// Where the tosser is found: beside the nodus program file, else in the main
// directory, else on PATH; nowhere is an error that ends nodus non-zero.
TEST(NodusShutDown, TosserFoundBesideTheProgramThenInTheMainDirectory) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const fs::path bin = board.tempDir() / "bin";
  fs::create_directories(bin);
  // A copy in a directory of its own, so that only what the test puts there lies beside the
  // program.
  fs::copy_file(orintest::BinPath("nodus"), bin / "nodus");
  // The script appends its tag and arguments to notos.args, so the file records which tosser ran,
  // in what order and with what.
  const auto fakeTosser = [](const fs::path& path, const std::string& tag) {
    orintest::WriteFile(path, "#!/bin/sh\necho \"" + tag + " $*\" >> notos.args\n");
    ::chmod(path.c_str(), 0755);
  };
  mailertest::NodusOptions options;
  options.dszlog.clear();
  options.program = bin / "nodus";
  // A short PATH keeps a tosser installed elsewhere on the machine from being found in the last
  // step.
  options.env = {{"PATH", "/usr/bin:/bin"}};

  // Both are present for the first run, so the "beside" line proves precedence and not mere
  // discovery.
  fakeTosser(board.dir() / "NOTOS", "main");
  fakeTosser(bin / "notos", "beside");
  orintest::RunResult r = RunNodus(board, "0 networkid=2 /nothing", options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  fs::remove(bin / "notos");
  r = RunNodus(board, "0 networkid=2 /nothing x:y", options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // One line per run: the first from bin, the second from the main directory once bin/notos is
  // gone. The extra x:y tells the runs apart and arrives as X:Y.
  EXPECT_EQ(board.Read("notos.args"), "beside 0 NETWORKID=2 /NOTHING\nmain 0 NETWORKID=2 /NOTHING X:Y\n");

  fs::remove(board.dir() / "NOTOS");
  r = RunNodus(board, "0 networkid=2 /nothing", options);
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("NOTOS could not be started"), std::string::npos) << r.out;
}

}  // namespace
