// The serial line on a pseudo-terminal: which device "COM" + n is, DTR as the
// other side sees it, carrier, and the clock's day roll-over.
#include "suite/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "suite/runtime.h"

namespace fs = std::filesystem;

namespace {

// The master end plays the modem's side of the line. `slave` stays empty if any step of the setup
// fails, so tests check it before opening the device.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
  }
  ~Pty() { Close(); }
  // Closing the master is the hang-up the slave side notices. Setting it to -1 lets the destructor
  // call this again after a test has done so.
  void Close() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  speed_t SlaveSpeed() const {
    // Zeroed first, so a failed read gives 0, the same value as B0; the answer means something
    // only while the master is open.
    termios tio{};
    ::tcgetattr(master, &tio);  // a master reports its slave's settings
    return ::cfgetospeed(&tio);
  }
  int master = -1;
  std::string slave;
};

TEST(SerialLine, PortsMapThroughPortsCfg) {
  char pattern[] = "/tmp/orin-ports-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  {
    std::ofstream out(dir / "Ports.CFG", std::ios::binary);
    // Mixed case, runs of blanks, a comment, an empty line and CR LF endings must all be accepted.
    // A port without a usable entry falls back to /dev/ttyS and its number less one, so COM3 gives
    // ttyS2.
    out << "# the board's lines\r\ncom2   /dev/ttyUSB0\r\nCOM12 /dev/ttyACM3\r\n\r\nCOM3\r\n";
  }
  suite::Runtime rt;
  rt.paths.dirs[suite::SystemPaths::kMain] = dir.string();
  EXPECT_EQ(suite::SerialDeviceFor(rt, 2), "/dev/ttyUSB0");
  EXPECT_EQ(suite::SerialDeviceFor(rt, 12), "/dev/ttyACM3");
  EXPECT_EQ(suite::SerialDeviceFor(rt, 1), "/dev/ttyS0");  // no line
  EXPECT_EQ(suite::SerialDeviceFor(rt, 3), "/dev/ttyS2");  // a line without a device
  fs::remove_all(dir);
}

TEST(SerialLine, DtrAndCarrierOnAPseudoTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  auto opened = suite::SerialDevice::Open(pty.slave);
  ASSERT_TRUE(opened) << opened.message();
  suite::SerialDevice& dev = **opened;
  // A pseudo-terminal has no modem control lines, which is why DTR has to be shown through the
  // speed below.
  EXPECT_FALSE(dev.HasModemSignals());
  dev.SetSpeed(57600);
  EXPECT_EQ(pty.SlaveSpeed(), B57600);

  // DTR off shows as speed 0 until DTR comes back or the next write.
  dev.SetDtr(false);
  EXPECT_EQ(pty.SlaveSpeed(), B0);
  dev.SetDtr(true);
  EXPECT_EQ(pty.SlaveSpeed(), B57600);
  dev.SetDtr(false);
  dev.Write(suite::ToBytes("AT\r"));
  EXPECT_EQ(pty.SlaveSpeed(), B57600);

  // Bytes from the other side, and carrier until it hangs up.
  ASSERT_EQ(::write(pty.master, "OK\r", 3), 3);
  dev.SetTimeouts(100, 100);
  EXPECT_EQ(dev.ReadByte(), 'O');
  // Three bytes were sent and one was read, so "K" and the CR are left.
  EXPECT_EQ(dev.Waiting(), 2u);
  EXPECT_TRUE(dev.Carrier());
  pty.Close();
  EXPECT_FALSE(dev.Carrier());
}

// The rate is set from the master before the device is opened and never through SetSpeed. Dropping
// DTR overwrites it with B0, so the device must have noted the terminal's own rate to bring it
// back.
TEST(SerialLine, DtrBackOnAPseudoTerminalRestoresTheRateItHad) {
  for (const speed_t rate : {B600, B4800, B230400}) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master, &tio), 0);
    ::cfsetispeed(&tio, rate);
    ::cfsetospeed(&tio, rate);
    ASSERT_EQ(::tcsetattr(pty.master, TCSANOW, &tio), 0);
    auto opened = suite::SerialDevice::Open(pty.slave);
    ASSERT_TRUE(opened) << opened.message();
    (*opened)->SetDtr(false);
    (*opened)->SetDtr(true);
    EXPECT_EQ(pty.SlaveSpeed(), rate);
  }
}

TEST(SerialLine, ModemPortOfTheCommandLinesChannel) {
  // Lines 1 and 2 on their own pseudo-terminals; the port open takes the
  // line from the command line, and line 1 for 0, no number or above 64.
  Pty line1, line2;
  ASSERT_FALSE(line1.slave.empty());
  ASSERT_FALSE(line2.slave.empty());
  char pattern[] = "/tmp/orin-serial-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  {
    std::ofstream ports(dir / "ports.cfg");
    ports << "COM1 " << line1.slave << "\r\nCOM2 " << line2.slave << "\r\n";
    // Records are written back to back, channel 1 first. Their different locked speeds let the
    // test tell from the terminal which record was used.
    suite::Bytes channels;
    for (int port : {1, 2}) {
      suite::ChannelRecord r;
      r.SetPortNumber(static_cast<std::int16_t>(port));
      r.SetLockedSpeed(port == 1 ? 19200 : 57600);
      const suite::Bytes b = r.Encode();
      channels.insert(channels.end(), b.begin(), b.end());
    }
    std::ofstream out(dir / "channels.cfg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(channels.data()), static_cast<std::streamsize>(channels.size()));
  }
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  // The fraction in "1.6" is rounded, giving channel 2, not cut off to 1.
  const struct {
    const char* commandLine;
    int channel;
    const Pty* line;
    speed_t speed;
  } cases[] = {
      {"2 NETWORKID=2 /T", 2, &line2, B57600}, {"0 NETWORKID=2 /T", 1, &line1, B19200},
      {"65 NETWORKID=2 /T", 1, &line1, B19200}, {"/T", 1, &line1, B19200},
      {"1.6 /T", 2, &line2, B57600},
  };
  // Sleep returns at once, so pauses taken through this clock cost the test no time.
  struct NoWait final : suite::Clock {
    suite::LocalTime Now() override { return {}; }
    std::int32_t SecondsOfDay() override { return 0; }
    int MillisecondsToNextSecond() override { return 1000; }
    void Sleep(int) override {}
  } clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // A fresh runtime for each case keeps the channel and port of the last one from passing for a
    // right answer.
    suite::Runtime rt;
    rt.clock = &clock;
    rt.paths.dirs[suite::SystemPaths::kMain] = dir.string();
    rt.commandLine = c.commandLine;
    suite::OpenModemPort(rt);
    EXPECT_EQ(rt.ChannelNumber, c.channel);
    EXPECT_EQ(rt.line.portNumber, c.channel);
    EXPECT_EQ(c.line->SlaveSpeed(), c.speed);
    std::ifstream in(dir / "timeouts.txt", std::ios::binary);
    const std::string timeouts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The exact match holds in every round, so each open must start the file anew instead of
    // appending to it.
    EXPECT_EQ(timeouts, " 0  0 \r\n 100  100 \r\n");
    suite::HangUp(rt);
    // Port number 0 means that no port is open.
    EXPECT_EQ(rt.line.portNumber, 0);
  }
  // Leave the directory before it is removed.
  fs::current_path(cwd);
  fs::remove_all(dir);
}

// The later time comes first. Past midnight the difference turns negative and a day is added: 5 -
// 86395 + 86400 = 10. Equal times give 0, not a whole day.
TEST(SerialLine, ElapsedAcrossMidnight) {
  EXPECT_EQ(suite::Elapsed(100, 40), 60);
  EXPECT_EQ(suite::Elapsed(5, 86395), 10);
  EXPECT_EQ(suite::Elapsed(7, 7), 0);
}

}  // namespace
