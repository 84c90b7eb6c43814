/*
 * Hands out text as views, either into the caller's bytes or into a buffer refilled from a file.
 * Next looks for a line feed among the unread bytes of the buffer and calls Fill when it finds
 * none and holds less than the limit. Fill shifts those bytes to the front, which makes earlier
 * views stale.
 */
#include "suite/line_reader.h"

#include <algorithm>
#include <cstring>

namespace suite {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

LineReader::LineReader(DiskFile& file, std::size_t limit) : file_(&file), limit_(std::max<std::size_t>(limit, 1)) {
  // One block more than the limit: Fill is called with less than the limit held, so after its
  // shift there is at least a block of room.
  buffer_.resize(std::max(kBlock, limit_) + kBlock);
}

LineReader::LineReader(std::string_view bytes, std::size_t limit)
    : memory_(bytes), limit_(std::max<std::size_t>(limit, 1)) {}

std::string_view LineReader::WithoutLineEnd(std::string_view line) {
  // Tested before the bare "\n", which would match here too and leave the carriage return.
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
  return line;
}

// Moves what is left to the front of the buffer and reads one more block
// behind it; false when nothing more came.
bool LineReader::Fill() {
  if (atEnd_) return false;
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() + kBlock);
  const std::size_t room = buffer_.size() - end_;
  const Result<std::size_t> n =
      file_->ReadAt(fileAt_, ByteSpan(reinterpret_cast<std::byte*>(buffer_.data() + end_), room));
  if (!n) {
    // Next can only say false, so the error is kept here for status().
    status_ = n.status();
    atEnd_ = true;
    return false;
  }
  if (*n == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += *n;
  fileAt_ += static_cast<std::int64_t>(*n);
  return true;
}

bool LineReader::Next(std::string_view& line) {
  cut_ = false;
  if (file_ == nullptr) {
    if (memory_.empty()) return false;
    std::size_t length = memory_.find('\n');
    length = length == std::string_view::npos ? memory_.size() : length + 1;
    if (length > limit_) {
      length = limit_;
      cut_ = true;
    }
    line = memory_.substr(0, length);
    memory_.remove_prefix(length);
    handedOut_ += static_cast<std::int64_t>(length);
    return true;
  }
  std::size_t searched = start_;
  for (;;) {
    const char* from = buffer_.data() + searched;
    const void* lf = std::memchr(from, '\n', end_ - searched);
    std::size_t length = 0;
    bool last = false;
    if (lf != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - (buffer_.data() + start_)) + 1;
    } else if (end_ - start_ >= limit_) {
      length = limit_;
    } else {
      const std::size_t held = end_ - start_;
      if (Fill()) {
        // Fill has moved the unread bytes to the front, so the old index is stale. With 10 bytes
        // held and already searched, the search goes on at 10.
        searched = start_ + held;
        continue;
      }
      if (end_ == start_) return false;
      length = end_ - start_;  // the last line, without a line end
      last = true;
    }
    // The line feed may lie beyond the limit: with a limit of 4, "abcdef\n" has length 7, is
    // handed out as "abcd", and "ef\n" follows on the next call.
    if (length > limit_) length = limit_;
    cut_ = !last && length == limit_ && buffer_[start_ + length - 1] != '\n';
    line = std::string_view(buffer_.data() + start_, length);
    start_ += length;
    handedOut_ += static_cast<std::int64_t>(length);
    return true;
  }
}

}  // namespace suite
