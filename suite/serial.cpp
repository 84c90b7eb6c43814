#include "suite/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

// ------------------------------------------------------------------ clock

std::int32_t SystemClock::SecondsOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const double fraction =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000) /
      1000.0;
  const auto seconds = static_cast<std::int32_t>(
      std::lround(tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + fraction));
  return seconds % 86400;
}

void SystemClock::Sleep(int seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

std::int32_t Elapsed(std::int32_t now, std::int32_t start) { return now >= start ? now - start : 86400 - start + now; }

// --------------------------------------------------------- serial device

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

void SerialDevice::Write(ByteView data) {
  RestoreSpeed();
  std::size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * std::max(writeTimeout_, 1));
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;  // hung up: the bytes are lost
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

std::size_t SerialDevice::Waiting() {
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

int SerialDevice::ReadByte() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * readTimeout_);
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return -1;  // hung up
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
  }
}

bool SerialDevice::Carrier() {
  if (modemSignals_) {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) != 0;
  }
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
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
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return;
  if (on) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  } else {
    tio.c_cflag |= CLOCAL;
  }
  ::tcsetattr(fd_, TCSANOW, &tio);
}

// ------------------------------------------------------------ the line

namespace {
std::string MainDirFile(const Runtime& rt, std::string_view name) {
  const std::string main = rt.paths.Main();
  return main.empty() ? std::string(name) : main + "\\" + std::string(name);
}

// " 100 " as the board printed a number: sign place, digits, a blank.
std::string NumberField(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

[[noreturn]] void SerialOpenStop(Runtime& rt, std::string_view detail) {
  rt.console.Line("Error Opening Serial Port");
  rt.console.Line("  " + std::string(detail));
  rt.console.Flush();
  TraceLine(rt, detail);
  rt.files.CloseAll();  // the trace file stays behind
  throw ProgramStop{2};
}
}  // namespace

HostPath SerialDeviceFor(Runtime& rt, int portNumber) {
  const std::string com = "COM" + std::to_string(portNumber);
  const std::string cfg = MainDirFile(rt, "ports.cfg");
  if (FileExists(rt, cfg)) {
    if (auto text = ReadWholeText(rt, cfg)) {
      std::size_t at = 0;
      const std::string& t = *text;
      while (at < t.size()) {
        std::size_t end = t.find_first_of("\r\n", at);
        if (end == std::string::npos) end = t.size();
        const std::string line = Trim(std::string_view(t).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) continue;
        if (EqualNoCase(line.substr(0, blank), com)) return HostPath(Trim(line.substr(blank)));
      }
    }
  }
  return HostPath("/dev/ttyS" + std::to_string(portNumber - 1));
}

void AttachSerialPort(Runtime& rt, std::unique_ptr<ByteChannel> port, std::int16_t portNumber) {
  rt.line.SerialPort = std::move(port);
  rt.line.portNumber = portNumber;
}

void OpenSerialPort(Runtime& rt) {
  SerialLine& line = rt.line;
  {
    const int ch = rt.files.NextFree();
    OpenedFile& f = OpenFile(rt, "channels.cfg", "RANDOM", "READ", ch, static_cast<std::int32_t>(ChannelRecord::kRecordLength));
    Bytes record(ChannelRecord::kRecordLength);
    f.Seek(static_cast<std::int64_t>(std::max<int>(rt.ChannelNumber - 1, 0)) * static_cast<std::int64_t>(ChannelRecord::kRecordLength));
    record.resize(f.Read(record));
    rt.files.Close(ch);
    line.channel = ChannelRecord::Decode(record);
  }
  const std::int16_t port = line.channel.PortNumber();
  if (port > 8) rt.mailer.SerialSetup = 2;
  const std::string com = "COM" + IntStr(port);
  if (port < 1) SerialOpenStop(rt, com + ": no serial port configured for line " + IntStr(rt.ChannelNumber));
  const HostPath device = SerialDeviceFor(rt, port);
  TraceLine(rt, com + " " + device.string());
  auto opened = SerialDevice::Open(device);
  if (!opened) SerialOpenStop(rt, com + " " + opened.message());
  std::unique_ptr<SerialDevice> dev = std::move(*opened);

  dev->SetDtr(true);
  // The time-outs before and after setting them to one second.
  const int ch = rt.files.NextFree();
  OpenedFile& t = OpenFile(rt, "timeouts.txt", "OUTPUT", "", ch, 0);
  (void)t.WriteLine(NumberField(dev->ReadTimeout()) + NumberField(dev->WriteTimeout()));
  dev->SetTimeouts(100, 100);
  (void)t.WriteLine(NumberField(dev->ReadTimeout()) + NumberField(dev->WriteTimeout()));
  rt.files.Close(ch);

  line.SerialPort = std::move(dev);
  line.portNumber = port;
}

void OpenModemPort(Runtime& rt) {
  const double v = NumericValue(rt.commandLine);
  rt.ChannelNumber = (v >= 1 && v <= 64) ? static_cast<std::int16_t>(std::lround(v)) : 1;
  OpenSerialPort(rt);
  rt.line.sessionStart = TimeOfDay(rt);
  SetPortSpeed(rt, rt.line.channel.LockedSpeed());
}

void SetDtr(Runtime& rt, bool on) {
  if (rt.line.SerialPort) rt.line.SerialPort->SetDtr(on);
}

void SetPortSpeed(Runtime& rt, std::int32_t speed) {
  if (rt.line.SerialPort) rt.line.SerialPort->SetSpeed(speed);
}

void SendText(Runtime& rt, std::string_view text) {
  if (rt.line.SerialPort) rt.line.SerialPort->Write(ToBytes(text));
}

void CheckCarrier(Runtime& rt) {
  rt.line.CarrierPresent = rt.line.SerialPort && rt.line.SerialPort->Carrier() ? 1 : 0;
}

int CharsWaiting(Runtime& rt) { return rt.line.SerialPort && rt.line.SerialPort->Waiting() > 0 ? 1 : 0; }

int ReadByte(Runtime& rt) { return rt.line.SerialPort ? rt.line.SerialPort->ReadByte() : -1; }

void SleepSeconds(Runtime& rt, int seconds) { rt.line.clock->Sleep(seconds); }

std::int32_t TimeOfDay(Runtime& rt) { return rt.line.clock->SecondsOfDay(); }

void HangUp(Runtime& rt) {
  if (rt.line.portNumber == 0) return;
  CheckCarrier(rt);
  if (rt.line.CarrierPresent != 0) {
    SetDtr(rt, false);
    SleepSeconds(rt, 1);
  }
  SendText(rt, "ATH0V1\r");
  SleepSeconds(rt, 1);
  rt.line.SerialPort.reset();
  rt.line.portNumber = 0;
}

}  // namespace suite
