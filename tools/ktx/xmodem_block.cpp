/*
 * Builds XModem blocks for sending and recognises them in a received byte stream. AppendBlock
 * frames one payload, while BlockReader is fed a byte at a time and moves from idle through
 * number, complement, data and check, reporting an event once a block, an EOT or a cancel is
 * complete. Both compute the check over the payload alone, not the three bytes before it.
 */
#include "tools/ktx/xmodem_block.h"

#include <algorithm>

#include "suite/crc16.h"

namespace ktx {

std::uint8_t BlockSum(suite::ByteView data) {
  unsigned sum = 0;
  for (const std::byte b : data) sum += static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(sum & 0xFF);
}

void AppendBlock(suite::Bytes& out, std::uint8_t number, suite::ByteView data, Check check, bool longBlock) {
  const bool isLong = longBlock;
  const std::size_t length = isLong ? kLongBlock : kShortBlock;
  const std::size_t at = out.size();
  // Appends behind what out already holds, so several blocks can go in one write; data must not
  // point into out, as growing it may move the bytes. The pad fill completes a short payload and
  // is covered by the check: 5 bytes with CRC give 3 + 128 + 2 = 133 bytes, 123 of them padding.
  out.resize(at + 3 + length + (check == Check::kCrc ? 2 : 1), std::byte{kPad});
  out[at] = std::byte{isLong ? kStx : kSoh};
  out[at + 1] = std::byte{number};
  out[at + 2] = std::byte{static_cast<std::uint8_t>(~number)};
  std::copy_n(data.begin(), std::min(data.size(), length), out.begin() + static_cast<std::ptrdiff_t>(at + 3));
  const suite::ByteView block(out.data() + at + 3, length);
  if (check == Check::kCrc) {
    const std::uint16_t crc = suite::Crc16(block);
    out[at + 3 + length] = std::byte{static_cast<std::uint8_t>(crc >> 8)};
    out[at + 4 + length] = std::byte{static_cast<std::uint8_t>(crc & 0xFF)};
  } else {
    out[at + 3 + length] = std::byte{BlockSum(block)};
  }
}

BlockReader::Event BlockReader::Idle(std::uint8_t byte) {
  const bool can = byte == kCan;
  const bool pair = can && lastWasCan_;
  // A completed pair is used up, so a third CAN starts a new pair instead of cancelling again. Any
  // other byte seen while idle breaks the pair, and CANs inside a block never get here.
  lastWasCan_ = can && !pair;
  switch (byte) {
    case kSoh:
    case kSyn:
      length_ = kShortBlock;
      break;
    case kStx:
      length_ = kLongBlock;
      break;
    case kEot:
      return Event::kEot;
    case kCan:
      if (pair) return Event::kCancel;
      ++noise_;
      return Event::kNone;
    default:
      ++noise_;
      return Event::kNone;
  }
  // Kept because the check state treats SYN blocks differently.
  start_ = byte;
  state_ = State::kNumber;
  return Event::kNone;
}

BlockReader::Event BlockReader::Finish(bool good) {
  // A bad block also returns to idle, so the very next byte can start a new one.
  state_ = State::kIdle;
  return good ? Event::kBlock : Event::kBadBlock;
}

BlockReader::Event BlockReader::Take(std::uint8_t byte) {
  switch (state_) {
    case State::kIdle:
      return Idle(byte);
    case State::kNumber:
      number_ = byte;
      state_ = State::kComplement;
      return Event::kNone;
    case State::kComplement:
      if (byte != static_cast<std::uint8_t>(~number_)) {
        // Not a block: the start byte was noise. The number byte may start
        // the real block; an EOT or CAN there is taken for noise too.
        ++noise_;
        state_ = State::kIdle;
        lastWasCan_ = false;
        const std::uint8_t second = number_;
        if (second == kSoh || second == kStx || second == kSyn)
          Idle(second);
        else
          ++noise_;
        // The state is now idle or number, so this call goes only one level deep. With SOH SOH 01
        // FE the first SOH is noise: the second, read as a number, fails against 01, becomes the
        // start byte, and 01 is taken again as the number that FE confirms.
        return Take(byte);
      }
      filled_ = 0;
      checkFilled_ = 0;
      state_ = State::kData;
      return Event::kNone;
    case State::kData:
      data_[filled_++] = std::byte{byte};
      if (filled_ == length_) state_ = State::kCheck;
      return Event::kNone;
    case State::kCheck: {
      checkBytes_[checkFilled_++] = byte;
      const suite::ByteView block = data();
      // A SYN block may carry either check, whatever check_ says: the first byte is tried as the
      // sum, and if it does not match, a second is awaited and both are tested as a CRC.
      if (start_ == kSyn && checkFilled_ == 1 && byte == BlockSum(block)) return Finish(true);
      const bool crc = start_ == kSyn || check_ == Check::kCrc;
      if (!crc) return Finish(byte == BlockSum(block));
      if (checkFilled_ < 2) return Event::kNone;
      const std::uint16_t want = suite::Crc16(block);
      // High byte first, the order in which AppendBlock writes it.
      return Finish(checkBytes_[0] == (want >> 8) && checkBytes_[1] == (want & 0xFF));
    }
  }
  return Event::kNone;
}

}  // namespace ktx
