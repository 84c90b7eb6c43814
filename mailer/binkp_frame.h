// binkp frames: a two-byte header (big-endian; the top bit set for a command
// frame, the low 15 bits the length of what follows) and up to 32767 bytes.
// A command frame's first byte is the command, the rest its argument text
// (some mailers end it with a zero byte, which is dropped). File names in
// arguments escape blanks, backslashes and control bytes as "\xHH".
//
//   80 0B 01 "2:5020/1.0"   M_ADR with one address (0x80 | the length's high bits)
//   00 05 "hello"           five bytes of the file being sent
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "suite/bytes.h"

namespace mailer::binkp {

enum class Command : std::uint8_t {
  kNul = 0,
  kAdr = 1,
  kPwd = 2,
  kFile = 3,
  kOk = 4,
  kEob = 5,
  kGot = 6,
  kErr = 7,
  kBsy = 8,
  kGet = 9,
  kSkip = 10,
};
inline constexpr std::uint8_t kLastCommand = 10;
// The most a frame can carry after its header.
inline constexpr std::size_t kMaxFrame = 0x7FFF;
inline constexpr std::size_t kHeaderSize = 2;

// The name of a command for status lines ("M_FILE"); "M_?" for an unknown one.
std::string_view CommandName(std::uint8_t command);

// The whole frame of a command with its argument text (cut to what fits).
suite::Bytes CommandFrame(Command command, std::string_view args);
// The header of a data frame of `length` bytes (at most kMaxFrame).
void DataHeader(std::size_t length, std::byte out[kHeaderSize]);

struct Frame {
  bool command = false;
  std::uint8_t id = 0;   // commands only
  std::string args;      // commands only: the argument text without trailing zero bytes
  suite::ByteView data;  // data frames: valid until the next Feed or Next
};

// Cuts frames out of the byte stream. The buffer has the size of the largest
// frame and is made once: a length is read from two bytes and can never ask
// for more, so nothing the partner sends makes the reader allocate.
class FrameReader {
 public:
  FrameReader();
  // Room for more received bytes (at least one byte).
  suite::ByteSpan Room();
  // That many bytes were put into Room().
  void Filled(std::size_t n);
  // The next whole frame, or nothing until more bytes come. A command frame
  // of length 0 (no command byte) is a bad frame: `bad` is set and nothing
  // more is read.
  std::optional<Frame> Next();
  bool bad() const { return bad_; }

 private:
  suite::Bytes buffer_;
  std::size_t start_ = 0, end_ = 0;
  bool bad_ = false;
};

// File names in arguments.
std::string EscapeName(std::string_view name);
std::string UnescapeName(std::string_view name);

// The arguments of M_FILE ("name size time offset"), M_GET (the same),
// M_GOT and M_SKIP ("name size time"). Nothing when they do not parse: a
// name missing, a number that is not one, a size below 0, an offset below -1.
struct FileArgs {
  std::string name;  // unescaped
  std::int64_t size = 0;
  std::int64_t time = 0;
  std::int64_t offset = 0;
};
std::optional<FileArgs> ParseFileArgs(std::string_view args, bool withOffset);
std::string FileArgsText(const FileArgs& f, bool withOffset);

}  // namespace mailer::binkp
