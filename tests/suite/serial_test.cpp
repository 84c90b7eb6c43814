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

struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  speed_t SlaveSpeed() const {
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
  EXPECT_EQ(dev.Waiting(), 2u);
  EXPECT_TRUE(dev.Carrier());
  pty.Close();
  EXPECT_FALSE(dev.Carrier());
}

TEST(SerialLine, ElapsedAcrossMidnight) {
  EXPECT_EQ(suite::Elapsed(100, 40), 60);
  EXPECT_EQ(suite::Elapsed(5, 86395), 10);
  EXPECT_EQ(suite::Elapsed(7, 7), 0);
}

}  // namespace
