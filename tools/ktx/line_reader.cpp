/*
 * Buffers the channel so that single bytes can be read, looked at ahead or skipped. Next and Peek
 * go through Fill, which waits up to a time-out; Ready only takes what is there.
 */
#include "tools/ktx/line_reader.h"

#include <algorithm>
#include <cstring>

namespace ktx {

// want must not exceed the buffer's size. On a time-out the bytes that did come stay for the next
// call.
bool LineReader::Fill(std::size_t want, int ms, bool& lost) {
  lost = false;
  if (end_ - at_ >= want) return true;
  if (at_ > 0) {  // keep what is unread at the front
    std::memmove(buffer_, buffer_ + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  // One deadline for all rounds, so bytes trickling in do not stretch the wait.
  const std::int64_t deadline = now_() + std::max(ms, 0);
  for (;;) {
    end_ += line_.ReadSome(buffer_ + end_, sizeof buffer_ - end_);
    if (end_ - at_ >= want) return true;
    if (!line_.Carrier()) {
      lost = true;
      return false;
    }
    const std::int64_t left = deadline - now_();
    if (left <= 0) return false;
    line_.WaitForInput(static_cast<int>(left), -1);
  }
}

int LineReader::Next(int ms) {
  bool lost = false;
  if (!Fill(1, ms, lost)) return lost ? kCarrierLost : kTimedOut;
  // Unsigned, so 0xFF reads as 255 and not as kTimedOut (-1).
  return static_cast<std::uint8_t>(buffer_[at_++]);
}

int LineReader::Peek(std::size_t i, int ms) {
  bool lost = false;
  if (!Fill(i + 1, ms, lost)) return lost ? kCarrierLost : kTimedOut;
  return static_cast<std::uint8_t>(buffer_[at_ + i]);
}

void LineReader::Skip(std::size_t n) { at_ = std::min(at_ + n, end_); }

bool LineReader::Ready() {
  if (at_ < end_) return true;
  at_ = end_ = 0;
  end_ = line_.ReadSome(buffer_, sizeof buffer_);
  return end_ > 0;
}

}  // namespace ktx
