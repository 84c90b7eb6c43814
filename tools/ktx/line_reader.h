// The line as the XModem machines read it: bytes taken from the channel in
// bulk, each read with a time-out on the program's clock (milliseconds on
// any steady scale), and the carrier's loss as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "suite/bytes.h"
#include "suite/serial_channel.h"

namespace ktx {

inline constexpr int kTimedOut = -1;
inline constexpr int kCarrierLost = -2;

class LineReader {
 public:
  LineReader(suite::ByteChannel& line, std::function<std::int64_t()> now) : line_(line), now_(std::move(now)) {}

  // The next byte, waiting up to ms for it; kTimedOut or kCarrierLost.
  int Next(int ms);
  // The byte at place i ahead (0: the next) without taking it, waiting up to
  // ms for it to come; kTimedOut or kCarrierLost.
  int Peek(std::size_t i, int ms);
  // Drops the next n bytes (after a Peek showed them).
  void Skip(std::size_t n);
  // A byte is there to read now.
  bool Ready();

  void Write(suite::ByteView bytes) { line_.Write(bytes); }
  void Write(std::uint8_t byte) { line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(&byte), 1)); }
  std::int64_t Now() { return now_(); }
  bool Carrier() { return line_.Carrier(); }

 private:
  // Makes at least want bytes ready within ms; false on time-out or hang-up (lost set).
  bool Fill(std::size_t want, int ms, bool& lost);

  suite::ByteChannel& line_;
  std::function<std::int64_t()> now_;
  std::byte buffer_[8192] = {};
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

}  // namespace ktx
