// The modem line on real pseudo-terminals: against the modem bridge (the
// modem's answers, calls, hang-ups both ways) and against a bare
// pseudo-terminal whose other side never answers, answers garbage or never
// ends its line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "support/files.h"
#include "support/modem_bridge.h"

namespace fs = std::filesystem;

namespace {

// Processor time of this thread in seconds.
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A board's main directory with channels.cfg (line 1 on COM1) and ports.cfg
// naming the device; the test runs in it (timeouts.txt is written there).
class LineBoard {
 public:
  LineBoard(const std::string& device, const std::string& init) {
    char pattern[] = "/tmp/orin-modemboard-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    suite::ChannelRecord r;
    r.SetPortNumber(1);
    r.SetLockedSpeed(38400);
    r.SetInitString(init);
    const suite::Bytes b = r.Encode();
    orintest::WriteFile(dir_ / "channels.cfg", std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    orintest::WriteFile(dir_ / "ports.cfg", "COM1 " + device + "\n");
    cwd_ = fs::current_path();
    fs::current_path(dir_);
    rt.paths.dirs[suite::SystemPaths::kMain] = dir_.string();
    rt.commandLine = "1 NETWORKID=2 /DIAL 1:2/3";
    console_ = std::tmpfile();
    rt.console.Setup(false, false, console_);
  }
  ~LineBoard() {
    rt.line.SerialPort.reset();
    rt.files.CloseAll();
    fs::current_path(cwd_);
    fs::remove_all(dir_);
    if (console_) std::fclose(console_);
  }
  std::string Console() {
    rt.console.Flush();
    std::fflush(console_);
    std::rewind(console_);
    std::string s;
    for (int c; (c = std::fgetc(console_)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  std::string Receive(const char* timeout, const char* carrier = "No") {
    std::string line;
    suite::ReceiveLine(rt, line, timeout, carrier);
    return line;
  }
  // The modem's answer to a dial command as a dialling program reads it:
  // the echo, "OK", "RING", "RINGING" and empty lines are not the answer.
  std::string Dial(const std::string& command) {
    suite::SendLine(rt, command);
    for (;;) {
      const std::string line = Receive("10");
      if (line != "OK" && line != command && line != "RING" && line != "RINGING" && !line.empty()) return line;
    }
  }

  suite::Runtime rt;
  fs::path dir_;

 private:
  fs::path cwd_;
  std::FILE* console_ = nullptr;
};

class BridgeLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bridge_.Start("ring_interval = 0.1\nguard_time = 0.2\ncarrier_drop_delay = 0.1\nno_answer = 0.5\n"
                            "[[line]]\nname = \"line1\"\nlink = \"" + bridge_.Link("line1").string() +
                            "\"\n[[line]]\nname = \"line2\"\nlink = \"" + bridge_.Link("line2").string() +
                            "\"\n[[line]]\nname = \"line3\"\nlink = \"" + bridge_.Link("line3").string() +
                            "\"\nauto_answer = 1\n[phonebook]\n\"1001\" = \"line1\"\n\"1002\" = \"line2\"\n"
                            "\"1003\" = \"line3\"\n"),
              "");
  }
  // Our line 1 dials line 3, which answers by itself; the far end is opened
  // as a program would.
  void Connect(LineBoard& board) {
    far_ = orintest::OpenBridgeLine(bridge_.Link("line3"));
    ASSERT_TRUE(far_);
    suite::InitModem(board.rt);
    const std::string result = board.Dial("ATDT1003");
    ASSERT_EQ(result, "CONNECT 33600") << bridge_.Log();
    std::string speedText;
    suite::ParseConnect(result, speedText, board.rt.line.ConnectSpeed);
    EXPECT_EQ(board.rt.line.ConnectSpeed, 33600);
    EXPECT_EQ(speedText, "33600");
    suite::WatchCarrier(board.rt, true);
    EXPECT_NE(orintest::ReadUntil(*far_, "CONNECT 33600\r\n").find("CONNECT 33600"), std::string::npos);
  }

  orintest::ModemBridgeProcess bridge_;
  std::unique_ptr<suite::SerialDevice> far_;
};

TEST_F(BridgeLine, InitialisationAnsweredOkAndResultWords) {
  LineBoard board(bridge_.Link("line1").string(), "ATZ{~AT&F X4{");
  suite::OpenFile(board.rt, "kelsi1.log", "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  suite::InitModem(board.rt);
  EXPECT_TRUE(bridge_.WaitForLog("line1: command ATZ")) << bridge_.Log();
  EXPECT_TRUE(bridge_.WaitForLog("line1: command AT&F X4")) << bridge_.Log();
  EXPECT_EQ(suite::CharsWaiting(board.rt), 0) << "the answers to the initialisation are drained";
  EXPECT_NE(board.Console().find("  Initialising Modem"), std::string::npos);

  suite::SendLine(board.rt, "AT");
  EXPECT_EQ(board.Receive("5"), "AT");
  EXPECT_EQ(board.Receive("5"), "");
  EXPECT_EQ(board.Receive("5"), "OK");
  EXPECT_EQ(board.Dial("ATDT1001"), "BUSY");        // its own number
  EXPECT_EQ(board.Dial("ATDT5551234"), "NO DIALTONE");
  EXPECT_EQ(board.Dial("ATDT1002"), "NO CARRIER");  // nobody answers line 2
  suite::HangUp(board.rt);
  const std::string log = orintest::ReadFile(board.dir_ / "kelsi1.log");
  EXPECT_NE(log.find("  Initialising Modem\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" SENT:ATDT1001\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" RECV:BUSY\r\n"), std::string::npos) << log;
  EXPECT_EQ(orintest::ReadFile(board.dir_ / "timeouts.txt"), " 0  0 \r\n 100  100 \r\n");
}

TEST_F(BridgeLine, CarrierLostWhenTheOtherSideHangsUp) {
  LineBoard board(bridge_.Link("line1").string(), "ATZ");
  Connect(board);
  orintest::Send(*far_, "hello\r");
  EXPECT_EQ(board.Receive("5", "Yes"), "hello");
  suite::CheckCarrier(board.rt);
  EXPECT_EQ(board.rt.line.CarrierPresent, 1);

  far_->SetDtr(false);  // the far end's program drops DTR
  std::string line;
  do line = board.Receive("10", "Yes");
  while (line != "Carrier Lost" && line != "Time Out");
  EXPECT_EQ(line, "Carrier Lost") << bridge_.Log();
  suite::CheckCarrier(board.rt);
  EXPECT_EQ(board.rt.line.CarrierPresent, 0);
  // A line without carrier waits out its time without spinning.
  const double cpu = ThreadCpuSeconds();
  EXPECT_EQ(board.Receive("1", "No"), "Time Out");
  EXPECT_LT(ThreadCpuSeconds() - cpu, 0.5);
  suite::HangUp(board.rt);
  EXPECT_EQ(board.rt.line.portNumber, 0);
}

TEST_F(BridgeLine, SighupIsAHangUpNotTheEnd) {
  LineBoard board(bridge_.Link("line1").string(), "ATZ");
  Connect(board);
  ASSERT_EQ(::raise(SIGHUP), 0);  // as when the line is our controlling terminal
  EXPECT_EQ(board.Receive("5", "Yes"), "Carrier Lost");
  suite::CheckCarrier(board.rt);
  EXPECT_EQ(board.rt.line.CarrierPresent, 0);
}

TEST_F(BridgeLine, HangUpDropsDtrAndTheBridgeHangsUp) {
  LineBoard board(bridge_.Link("line1").string(), "ATZ");
  Connect(board);
  suite::HangUp(board.rt);
  EXPECT_TRUE(bridge_.WaitForLog("line1: DTR dropped")) << bridge_.Log();
  EXPECT_TRUE(bridge_.WaitForLog("line1 hung up (DTR dropped)")) << bridge_.Log();
  EXPECT_NE(orintest::ReadUntil(*far_, "NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);
  EXPECT_EQ(board.rt.line.portNumber, 0);
}

// A bare pseudo-terminal: the test is the modem.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string slave;
};

TEST(SilentModem, NoAnswerGarbageAndAnEndlessLineEndInTime) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  LineBoard board(pty.slave, "ATZ");
  suite::OpenModemPort(board.rt);

  // Never an answer: "Time Out" after more than 2 seconds, idle meanwhile.
  double cpu = ThreadCpuSeconds();
  EXPECT_EQ(board.Receive("2", "Yes"), "Time Out");
  EXPECT_LT(ThreadCpuSeconds() - cpu, 0.5) << "the wait blocks";

  // Garbage is a line like any other.
  const std::string garbage("\x01\xfe\x80OK?\x1b[2J", 10);
  ASSERT_EQ(::write(pty.master, (garbage + "\r").data(), garbage.size() + 1), static_cast<ssize_t>(garbage.size() + 1));
  EXPECT_EQ(board.Receive("2"), garbage);

  // A line that never ends: "Time Out" all the same.
  std::atomic<bool> stop{false};
  std::thread talker([&] {
    while (!stop) {
      if (::write(pty.master, "RINGRINGRING", 12) < 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(board.Receive("2"), "Time Out");
  stop = true;
  talker.join();
  suite::DrainInput(board.rt);
  EXPECT_EQ(suite::CharsWaiting(board.rt), 0);
  suite::HangUp(board.rt);
}

TEST(SilentModem, APortThatCannotBeOpenedEndsTheProgram) {
  LineBoard board("/nonexistent/ttyS9", "ATZ");
  try {
    suite::InitModem(board.rt);
    ADD_FAILURE() << "the program went on";
  } catch (const suite::ProgramStop& stop) {
    EXPECT_NE(stop.exitCode, 0);
  }
  EXPECT_NE(board.Console().find("Error Opening Serial Port"), std::string::npos) << board.Console();
  EXPECT_EQ(board.rt.line.portNumber, 0);
}

}  // namespace
