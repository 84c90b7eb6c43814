// A serial device or pseudo-terminal as the line's byte channel, over termios.
#pragma once

#include <cstdint>
#include <memory>

#include "suite/host.h"
#include "suite/serial_channel.h"
#include "suite/status.h"

namespace suite {

// Set raw at every open (termios settings stay with the device between
// opens): 8 data bits, no parity, one stop bit, no flow control, modem
// control lines ignored (CLOCAL) until the owner asks to watch carrier.
//
// A pseudo-terminal has no modem signals (TIOCMGET fails): DTR off is shown by
// setting the output speed to 0 until DTR is raised again or the next write,
// and carrier is the other side still holding it open. The other side hanging
// up shows as end of file, EIO, POLLHUP, and, where the line is our
// controlling terminal and CLOCAL is cleared, SIGHUP; each of them ends the
// carrier for good (the next call opens the line again).
class SerialDevice final : public ByteChannel {
 public:
  static Result<std::unique_ptr<SerialDevice>> Open(const HostPath& device);
  ~SerialDevice() override;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  void Write(ByteView data) override;
  std::size_t Waiting() override;
  int ReadByte() override;
  std::size_t ReadSome(std::byte* into, std::size_t max) override;
  void WaitForInput(int milliseconds, int keys) override;
  bool Carrier() override;
  void SetDtr(bool on) override;
  void SetSpeed(std::int32_t bitsPerSecond) override;
  void SetTimeouts(int readHundredths, int writeHundredths) override;
  int ReadTimeout() const override { return readTimeout_; }
  int WriteTimeout() const override { return writeTimeout_; }
  // Clears CLOCAL (on) so that a hang-up reaches us, and takes SIGHUP as a
  // hang-up from then on instead of dying of it.
  void WatchCarrier(bool on) override;

  bool HasModemSignals() const { return modemSignals_; }
  int fd() const { return fd_; }

 private:
  explicit SerialDevice(int fd);
  void RestoreSpeed();
  // Notes a hang-up seen in poll's events.
  void NoteEvents(short revents);
  int fd_ = -1;
  bool modemSignals_ = false;
  bool dtrDropped_ = false;  // pseudo-terminal: the speed is 0 while DTR is off
  bool hungUp_ = false;      // end of file, EIO or POLLHUP seen: no carrier from now on
  bool watching_ = false;
  unsigned long hangupSignals_ = 0;  // SIGHUPs counted when watching began
  std::int32_t speed_ = 0;
  int readTimeout_ = 0;
  int writeTimeout_ = 0;
};

}  // namespace suite
