/*
 * Builds binkp frames and cuts them out of a received byte stream, and turns file arguments into
 * text and back. A reader's owner puts bytes into Room(), reports their count with Filled() and
 * then calls Next() until it gives nothing. The unread bytes lie between start_ and end_ in one
 * buffer, and a data frame is handed out as a view into it, so it must be used up before more
 * bytes are read. File names pass through EscapeName and UnescapeName, which keep a name with
 * blanks a single word.
 */
#include "mailer/binkp_frame.h"

#include <array>
#include <charconv>
#include <cstring>

namespace mailer::binkp {
namespace {

constexpr std::array<std::string_view, kLastCommand + 1> kNames{
    "M_NUL", "M_ADR", "M_PWD", "M_FILE", "M_OK", "M_EOB", "M_GOT", "M_ERR", "M_BSY", "M_GET", "M_SKIP"};

// The header is big-endian, unlike the FidoNet records.
void StoreHeader(std::byte* out, std::size_t length, bool command) {
  // A length of 300 (0x012C) gives 01 2C for data and 81 2C for a command. The mask keeps the
  // length out of the command bit.
  out[0] = static_cast<std::byte>(((length >> 8) & 0x7F) | (command ? 0x80 : 0));
  out[1] = static_cast<std::byte>(length & 0xFF);
}

// The whole word must be a number: "12x", "+5" and a value too large for 64 bits give nothing. A
// minus sign is accepted, so callers check the range themselves.
std::optional<std::int64_t> Number(std::string_view word) {
  std::int64_t n = 0;
  if (word.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view CommandName(std::uint8_t command) { return command <= kLastCommand ? kNames[command] : "M_?"; }

suite::Bytes CommandFrame(Command command, std::string_view args) {
  // The command byte counts towards the frame's length, which leaves 32766 bytes for the text;
  // anything longer is cut without notice.
  if (args.size() > kMaxFrame - 1) args = args.substr(0, kMaxFrame - 1);
  suite::Bytes frame(kHeaderSize + 1 + args.size());
  StoreHeader(frame.data(), 1 + args.size(), true);
  frame[2] = static_cast<std::byte>(command);
  std::memcpy(frame.data() + 3, args.data(), args.size());
  return frame;
}

void DataHeader(std::size_t length, std::byte out[kHeaderSize]) { StoreHeader(out, length, false); }

FrameReader::FrameReader() : buffer_(2 * (kHeaderSize + kMaxFrame)) {}

suite::ByteSpan FrameReader::Room() {
  // Bytes are moved only when the buffer is full to its end. This makes room only if Next() has
  // first taken all whole frames: the rest is then shorter than one largest frame, and the buffer
  // holds two. The move also ends the life of any data view handed out before.
  if (end_ == buffer_.size()) {
    // The frame in progress moves to the front; it is never longer than half.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return suite::ByteSpan(buffer_).subspan(end_);
}

void FrameReader::Filled(std::size_t n) { end_ += n; }

std::optional<Frame> FrameReader::Next() {
  if (bad_ || end_ - start_ < kHeaderSize) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(buffer_[start_]);
  const auto b1 = static_cast<std::uint8_t>(buffer_[start_ + 1]);
  const std::size_t length = (static_cast<std::size_t>(b0 & 0x7F) << 8) | b1;
  const bool command = (b0 & 0x80) != 0;
  // Once bad_ is set it stays set, since without a command byte the stream can no longer be
  // trusted to be in step.
  if (command && length == 0) {
    bad_ = true;
    return std::nullopt;
  }
  if (end_ - start_ < kHeaderSize + length) return std::nullopt;
  const std::byte* body = buffer_.data() + start_ + kHeaderSize;
  start_ += kHeaderSize + length;
  // Only the positions go back to the start; the bytes do not move, so `body` still points at this
  // frame.
  if (start_ == end_) start_ = end_ = 0;
  Frame f;
  f.command = command;
  if (command) {
    f.id = static_cast<std::uint8_t>(body[0]);
    f.args.assign(reinterpret_cast<const char*>(body + 1), length - 1);
    while (!f.args.empty() && f.args.back() == '\0') f.args.pop_back();
  } else {
    // The bytes stay where they are until the reader is used again.
    f.data = suite::ByteView(body, length);
  }
  return f;
}

std::string EscapeName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Escapes bytes from 127 up too, and the backslash itself, so that a name holding "\x" reads
    // back unchanged. "a b" becomes "a\x20b".
    if (c <= ' ' || c == '\\' || c >= 127) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Needs the backslash, the x and two digits in full; anything less is copied as it stands. For
    // "\x20" alone, i is 0 and 3 < 4 just holds.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexDigit(name[i + 2]) >= 0 &&
        HexDigit(name[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Takes exactly three or four words parted by blanks and ignores whatever follows them. Without an
// offset, the field keeps its 0.
std::optional<FileArgs> ParseFileArgs(std::string_view args, bool withOffset) {
  std::string_view words[4];
  const std::size_t want = withOffset ? 4 : 3;
  std::size_t n = 0, at = 0;
  while (n < want) {
    while (at < args.size() && args[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < args.size() && args[at] != ' ') ++at;
    if (at == start) return std::nullopt;
    words[n++] = args.substr(start, at - start);
  }
  FileArgs f;
  f.name = UnescapeName(words[0]);
  const auto size = Number(words[1]), time = Number(words[2]);
  if (!size || !time || *size < 0) return std::nullopt;
  f.size = *size;
  f.time = *time;
  if (withOffset) {
    const auto offset = Number(words[3]);
    // -1 is the one negative offset let through; the time, unlike the size, may be negative.
    if (!offset || *offset < -1) return std::nullopt;
    f.offset = *offset;
  }
  return f;
}

std::string FileArgsText(const FileArgs& f, bool withOffset) {
  std::string text = EscapeName(f.name);
  const auto add = [&text](std::int64_t n) {
    text += ' ';
    text += std::to_string(n);
  };
  add(f.size);
  add(f.time);
  if (withOffset) add(f.offset);
  return text;
}

}  // namespace mailer::binkp
