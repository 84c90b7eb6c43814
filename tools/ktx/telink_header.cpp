/*
 * Translates between a FileHeader and the 128-byte header block, using one set of offsets for both
 * directions so that they cannot drift apart. The sender encodes a header here and then frames it
 * with AppendBlock as block 0.
 */
#include "tools/ktx/telink_header.h"

#include <algorithm>

#include "tools/ktx/xmodem_block.h"

namespace ktx {

namespace {

constexpr std::size_t kSizeAt = 0;
constexpr std::size_t kStampAt = 4;
constexpr std::size_t kNameAt = 8;
constexpr std::size_t kNameField = 17;
constexpr std::size_t kProgramAt = 25;
constexpr std::size_t kProgramField = 15;
constexpr std::size_t kOverdriveAt = 40;

void StoreText(suite::Bytes& b, std::size_t at, std::size_t field, const std::string& text) {
  // The NUL itself comes from the zero fill in EncodeHeader. A 20-character name in the 17-byte
  // field is cut to 16, and its last byte stays 0.
  const std::size_t n = std::min(text.size(), field - 1);  // room for the NUL
  for (std::size_t i = 0; i < n; ++i) b[at + i] = static_cast<std::byte>(text[i]);
}

std::string LoadText(suite::ByteView b, std::size_t at, std::size_t field) {
  std::string text;
  // The field's length ends the text when no NUL does, so a full field cannot run into the next
  // one.
  for (std::size_t i = 0; i < field; ++i) {
    const char c = static_cast<char>(b[at + i]);
    if (c == '\0') break;
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

suite::Bytes EncodeHeader(const FileHeader& header) {
  suite::Bytes b(kShortBlock, std::byte{0});
  suite::StoreU32(b, kSizeAt, header.size);
  suite::StoreU32(b, kStampAt, header.stamp);
  StoreText(b, kNameAt, kNameField, header.name);
  StoreText(b, kProgramAt, kProgramField, header.program);
  suite::StoreU8(b, kOverdriveAt, header.overdrive ? 1 : 0);
  return b;
}

FileHeader DecodeHeader(suite::ByteView block) {
  FileHeader h;
  // Too short to hold the fields: the result is a default header, whose name is empty.
  if (block.size() < kShortBlock) return h;
  h.size = suite::LoadU32(block, kSizeAt);
  h.stamp = suite::LoadU32(block, kStampAt);
  h.name = LoadText(block, kNameAt, kNameField);
  h.program = LoadText(block, kProgramAt, kProgramField);
  h.overdrive = suite::LoadU8(block, kOverdriveAt) != 0;
  return h;
}

}  // namespace ktx
