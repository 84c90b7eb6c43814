// The seams of the line: a byte channel to the modem and the program's clock
// (suite/clock.h). Every wait on the line takes its time from the clock and
// blocks in the channel's WaitForInput, so that tests script the remote side
// and the time without sleeping, and a program waiting for its modem uses no
// processor time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "suite/bytes.h"
#include "suite/clock.h"

namespace suite {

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
  // Blocks until a received byte is waiting, the line hangs up, the
  // descriptor keys (-1: none) has input, or the milliseconds are over; it
  // may return earlier (a signal), callers look again and wait again.
  virtual void WaitForInput(int milliseconds, int keys) = 0;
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
  // Once connected: let a hang-up of the other side end the carrier.
  virtual void WatchCarrier(bool on) = 0;
  // Up to max of the bytes waiting, without waiting for more; the count
  // (0: none waiting). For readers that take the line in bulk.
  virtual std::size_t ReadSome(std::byte* into, std::size_t max) {
    std::size_t n = 0;
    while (n < max && Waiting() > 0) {
      const int b = ReadByte();
      if (b < 0) break;
      into[n++] = static_cast<std::byte>(b);
    }
    return n;
  }
};

}  // namespace suite
