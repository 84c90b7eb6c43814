#include "suite/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "suite/files.h"

namespace suite {

namespace {
// The bit rates a line can be set to, with their terminal constants.
struct Rate {
  std::int32_t bitsPerSecond;
  speed_t constant;
};
constexpr Rate kRates[] = {
    {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// B0 for a rate the table does not have.
speed_t SpeedConstant(std::int32_t bps) {
  for (const Rate& r : kRates)
    if (r.bitsPerSecond == bps) return r.constant;
  return B0;
}

// 0 for a constant the table does not have.
std::int32_t BitsPerSecond(speed_t constant) {
  for (const Rate& r : kRates)
    if (r.constant == constant) return r.bitsPerSecond;
  return 0;
}

void MakeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);
}

// SIGHUP: the line that is our controlling terminal lost carrier. Counted,
// never fatal; a watching line compares the count with the one it began with.
// The handler is left without SA_RESTART so that a wait in poll() wakes up.
volatile std::sig_atomic_t gHangupSignals = 0;

extern "C" void CountHangup(int) { gHangupSignals = gHangupSignals + 1; }

void CatchHangups() {
  static bool installed = false;
  if (installed) return;
  struct sigaction sa {};
  sa.sa_handler = CountHangup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  if (::sigaction(SIGHUP, &sa, nullptr) == 0) installed = true;
}

using SteadyClock = std::chrono::steady_clock;

int MillisecondsLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
}

constexpr short kHangupEvents = POLLHUP | POLLERR | POLLNVAL;
}  // namespace

SerialDevice::SerialDevice(int fd) : fd_(fd) {
  int bits = 0;
  modemSignals_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
  termios tio{};
  if (::tcgetattr(fd_, &tio) == 0) {
    // remember the rate the device has, for a pseudo-terminal's DTR
    const std::int32_t rate = BitsPerSecond(::cfgetospeed(&tio));
    speed_ = rate != 0 ? rate : 38400;
  }
}

SerialDevice::~SerialDevice() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<SerialDevice>> SerialDevice::Open(const HostPath& device) {
  // Non-blocking: the open must not wait for carrier, and the reads and
  // writes below do their own waiting with poll().
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::Error(device.string() + ": " + HostErrorText(errno));
  if (!::isatty(fd)) {
    ::close(fd);
    return Status::Error(device.string() + ": not a serial device");
  }
  // Settings stay with the device between opens: make it raw every time.
  MakeRaw(fd);
  return std::unique_ptr<SerialDevice>(new SerialDevice(fd));
}

void SerialDevice::RestoreSpeed() {
  if (!dtrDropped_) return;
  dtrDropped_ = false;
  SetSpeed(speed_);
}

void SerialDevice::NoteEvents(short revents) {
  if ((revents & kHangupEvents) != 0 && Waiting() == 0) hungUp_ = true;
}

void SerialDevice::Write(ByteView data) {
  RestoreSpeed();
  std::size_t done = 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(10 * std::max(writeTimeout_, 1));
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {  // hung up: the bytes are lost
      if (errno == EIO) hungUp_ = true;
      return;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, left) > 0 && (p.revents & kHangupEvents) != 0) {
      hungUp_ = true;
      return;
    }
  }
}

std::size_t SerialDevice::Waiting() {
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

int SerialDevice::ReadByte() {
  // A raw line without VMIN reads 0 bytes both when nothing came and after a
  // hang-up; poll() tells the two apart.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(10 * readTimeout_);
  bool hangupSeen = false;
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (errno == EIO) hungUp_ = true;
      return -1;
    }
    if (hangupSeen) {
      hungUp_ = true;
      return -1;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, left);
    if (r < 0 && errno == EINTR) return -1;
    if (r <= 0) return -1;
    hangupSeen = (p.revents & kHangupEvents) != 0;
  }
}

std::size_t SerialDevice::ReadSome(std::byte* into, std::size_t max) {
  // The descriptor is non-blocking: a read takes what is there.
  for (;;) {
    const ssize_t n = ::read(fd_, into, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) hungUp_ = true;
    return 0;
  }
}

void SerialDevice::WaitForInput(int milliseconds, int keys) {
  int wait = std::max(milliseconds, 0);
  // A real port with CLOCAL set reports no poll event when DCD drops: look
  // at the signals at least once a second.
  if (modemSignals_ && !watching_) wait = std::min(wait, 1000);
  if (wait == 0) return;
  pollfd p[2] = {{fd_, POLLIN, 0}, {keys, POLLIN, 0}};
  // After a hang-up the line is readable for ever: wait for keys only.
  pollfd* first = hungUp_ ? &p[1] : &p[0];
  const nfds_t count = static_cast<nfds_t>((hungUp_ ? 0 : 1) + (keys >= 0 ? 1 : 0));
  const int r = ::poll(count == 0 ? nullptr : first, count, wait);
  // A hang-up returns at once; the caller looks at the carrier, and its next
  // wait no longer watches the line.
  if (r > 0 && !hungUp_) NoteEvents(p[0].revents);
}

bool SerialDevice::Carrier() {
  if (hungUp_) return false;
  if (watching_ && gHangupSignals != static_cast<std::sig_atomic_t>(hangupSignals_)) {
    hungUp_ = true;
    return false;
  }
  if (modemSignals_) {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) != 0;
  }
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) < 0) return true;  // a signal: look again next time
  NoteEvents(p.revents);
  return !hungUp_;
}

void SerialDevice::SetDtr(bool on) {
  if (modemSignals_) {
    int bits = on ? (TIOCM_DTR | TIOCM_RTS) : TIOCM_DTR;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
    if (!on) {
      bits = TIOCM_RTS;
      ::ioctl(fd_, TIOCMBIS, &bits);
    }
    return;
  }
  if (on) {
    RestoreSpeed();
    return;
  }
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return;
  ::cfsetospeed(&tio, B0);
  if (::tcsetattr(fd_, TCSANOW, &tio) == 0) dtrDropped_ = true;
}

void SerialDevice::SetSpeed(std::int32_t bitsPerSecond) {
  const speed_t s = SpeedConstant(bitsPerSecond);
  if (s == B0) return;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return;
  ::cfsetispeed(&tio, s);
  ::cfsetospeed(&tio, s);
  if (::tcsetattr(fd_, TCSANOW, &tio) == 0) {
    speed_ = bitsPerSecond;
    dtrDropped_ = false;
  }
}

void SerialDevice::SetTimeouts(int readHundredths, int writeHundredths) {
  readTimeout_ = std::max(readHundredths, 0);
  writeTimeout_ = std::max(writeHundredths, 0);
}

void SerialDevice::WatchCarrier(bool on) {
  if (on && !watching_) {
    CatchHangups();
    hangupSignals_ = static_cast<unsigned long>(gHangupSignals);
  }
  watching_ = on;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return;
  if (on) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  } else {
    tio.c_cflag |= CLOCAL;
  }
  ::tcsetattr(fd_, TCSANOW, &tio);
}

}  // namespace suite
