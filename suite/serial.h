// The line to the modem: a byte channel with a clock. A board line's modem
// sits on a serial device ("COM" + n, mapped to a host device through
// ports.cfg in the main directory); tests and demos use a pseudo-terminal in
// its place. The routines below are the board's serial procedures over the
// program-wide line values in Runtime::line; every wait polls, nothing runs
// in the background.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "suite/bytes.h"
#include "suite/config.h"
#include "suite/host.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

// The time of day in whole seconds and the program's pauses.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight, local time, rounded to the nearest second (0..86399).
  virtual std::int32_t SecondsOfDay() = 0;
  virtual void Sleep(int seconds) = 0;
};

class SystemClock final : public Clock {
 public:
  std::int32_t SecondsOfDay() override;
  void Sleep(int seconds) override;
};
SystemClock& TheSystemClock();

// Bytes to and from the modem, and its signals.
class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  // One write of all the bytes; what the device refuses is dropped.
  virtual void Write(ByteView data) = 0;
  // The number of received bytes waiting to be read.
  virtual std::size_t Waiting() = 0;
  // The next received byte, or -1 when none arrives within the read time-out.
  virtual int ReadByte() = 0;
  // Carrier detect; without modem signals: the other side is still connected.
  virtual bool Carrier() = 0;
  // DTR on or off; RTS stays on.
  virtual void SetDtr(bool on) = 0;
  // The bit rate; an unknown rate leaves the previous one.
  virtual void SetSpeed(std::int32_t bitsPerSecond) = 0;
  // Read and write time-outs in hundredths of a second.
  virtual void SetTimeouts(int readHundredths, int writeHundredths) = 0;
  virtual int ReadTimeout() const = 0;
  virtual int WriteTimeout() const = 0;
};

// A serial device or pseudo-terminal, set raw: 8 data bits, no parity, one
// stop bit, no flow control, modem control lines ignored (CLOCAL) until the
// owner asks to watch carrier. A pseudo-terminal has no modem signals: DTR
// off is shown by setting the output speed to 0 until DTR is raised again or
// the next write, and carrier is the other side still holding it open.
class SerialDevice final : public ByteChannel {
 public:
  static Result<std::unique_ptr<SerialDevice>> Open(const HostPath& device);
  ~SerialDevice() override;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  void Write(ByteView data) override;
  std::size_t Waiting() override;
  int ReadByte() override;
  bool Carrier() override;
  void SetDtr(bool on) override;
  void SetSpeed(std::int32_t bitsPerSecond) override;
  void SetTimeouts(int readHundredths, int writeHundredths) override;
  int ReadTimeout() const override { return readTimeout_; }
  int WriteTimeout() const override { return writeTimeout_; }

  // Once connected: watch carrier (clear CLOCAL) so that a hang-up reaches us.
  void WatchCarrier(bool on);
  bool HasModemSignals() const { return modemSignals_; }
  int fd() const { return fd_; }

 private:
  explicit SerialDevice(int fd);
  void RestoreSpeed();
  int fd_ = -1;
  bool modemSignals_ = false;
  bool dtrDropped_ = false;  // pseudo-terminal: the speed is 0 while DTR is off
  std::int32_t speed_ = 0;
  int readTimeout_ = 0;
  int writeTimeout_ = 0;
};

// The program-wide values of the line.
struct SerialLine {
  std::int16_t portNumber = 0;  // 0 while no port is open
  std::unique_ptr<ByteChannel> SerialPort;
  std::int16_t CarrierPresent = 0;
  std::int32_t sessionStart = 0;  // time of day when the port was opened
  std::int32_t ConnectSpeed = 0;
  ChannelRecord channel;  // the channel's record read at the open
  Clock* clock = &TheSystemClock();
};

// The host device of "COM" + n: the line "COMn device" of ports.cfg in the
// main directory, else /dev/ttyS<n-1>.
HostPath SerialDeviceFor(Runtime& rt, int portNumber);

// Sets ChannelNumber from the command line (1..64, else 1), opens the port,
// notes the session start and sets the locked speed.
void OpenModemPort(Runtime& rt);
// Reads the channel's record of channels.cfg and opens its port: 8N1, DTR and
// RTS on, one-second time-outs (timeouts.txt records them). A port that cannot
// be opened shows "Error Opening Serial Port" and ends the program.
void OpenSerialPort(Runtime& rt);
// Puts an already open channel in place of the port (the mailer's tests).
void AttachSerialPort(Runtime& rt, std::unique_ptr<ByteChannel> port, std::int16_t portNumber);

void SetDtr(Runtime& rt, bool on);
void SetPortSpeed(Runtime& rt, std::int32_t speed);
void SendText(Runtime& rt, std::string_view text);
void CheckCarrier(Runtime& rt);
// 1 when a received byte is waiting, else 0.
int CharsWaiting(Runtime& rt);
// The next received byte (call after CharsWaiting said 1); -1 when none came.
int ReadByte(Runtime& rt);
void SleepSeconds(Runtime& rt, int seconds);
// Drops carrier when present, sends "ATH0V1", closes the port.
void HangUp(Runtime& rt);

// The time of day in whole seconds, from the line's clock.
std::int32_t TimeOfDay(Runtime& rt);
// Seconds from start to now, across one midnight.
std::int32_t Elapsed(std::int32_t now, std::int32_t start);

}  // namespace suite
