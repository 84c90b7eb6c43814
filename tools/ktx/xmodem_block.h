// The blocks of XModem as FidoNet mailers send them, and the reader that
// finds them in what arrives on the line.
//
//   start  number  ~number  data (128 or 1024 bytes)  check
//
// start: SOH for 128 bytes, STX for 1024, SYN for a Telink header block (128
// bytes). check: CRC-16 high byte first, or an 8-bit sum of the data (a
// receiver that asked with NAK instead of "C"). A Telink header block comes
// with either check; the reader takes the one that matches. Outside a block
// EOT ends a file (or, in place of a header block, a batch), two CANs in a
// row break the transfer off, and every other byte is line noise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "suite/bytes.h"

namespace ktx {

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kEnq = 0x05;    // a mailer done sending asks for file requests
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kSyn = 0x16;
inline constexpr std::uint8_t kEtb = 0x17;    // the answer to ENQ: no file requests
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kPad = 0x1A;      // ^Z: fills the last block
inline constexpr std::uint8_t kWantCrc = 'C';   // a receiver's start: blocks with CRC

inline constexpr std::size_t kShortBlock = 128;
inline constexpr std::size_t kLongBlock = 1024;

enum class Check : std::uint8_t { kCrc, kSum };

std::uint8_t BlockSum(suite::ByteView data);

// Appends the framed block: the data padded with ^Z to 1024 bytes (longBlock,
// STX) or 128 (SOH).
void AppendBlock(suite::Bytes& out, std::uint8_t number, suite::ByteView data, Check check, bool longBlock);

class BlockReader {
 public:
  enum class Event : std::uint8_t {
    kNone,      // the byte was taken; nothing complete yet
    kBlock,     // a whole block with a good check: start(), number(), data()
    kBadBlock,  // a whole block whose check is wrong: number() is still its number
    kEot,
    kCancel,    // CAN CAN
  };

  BlockReader() = default;
  explicit BlockReader(Check check) : check_(check) {}
  void SetCheck(Check check) { check_ = check; }
  Check check() const { return check_; }

  Event Take(std::uint8_t byte);

  // A block has begun and is not complete (its bytes stopped coming: Drop).
  bool InBlock() const { return state_ != State::kIdle; }
  // Forgets a half block.
  void Drop() { state_ = State::kIdle; }

  std::uint8_t start() const { return start_; }
  std::uint8_t number() const { return number_; }
  suite::ByteView data() const { return suite::ByteView(data_, length_); }
  // Bytes taken outside blocks (noise, lone CANs, false starts).
  std::size_t noise() const { return noise_; }

 private:
  enum class State : std::uint8_t { kIdle, kNumber, kComplement, kData, kCheck };
  Event Idle(std::uint8_t byte);
  Event Finish(bool good);

  Check check_ = Check::kCrc;
  State state_ = State::kIdle;
  std::uint8_t start_ = 0;
  std::uint8_t number_ = 0;
  std::size_t length_ = 0;
  std::size_t filled_ = 0;
  std::uint8_t checkBytes_[2] = {0, 0};
  std::size_t checkFilled_ = 0;
  bool lastWasCan_ = false;
  std::size_t noise_ = 0;
  std::byte data_[kLongBlock] = {};
};

}  // namespace ktx
