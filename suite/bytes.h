// Little-endian loads and stores over byte spans, and the fixed-width text
// fields of the board's records. Every record codec goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

using Bytes = std::vector<std::byte>;
using ByteView = std::span<const std::byte>;
using ByteSpan = std::span<std::byte>;

inline std::uint8_t LoadU8(ByteView b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

inline std::uint16_t LoadU16(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(LoadU8(b, at) | (LoadU8(b, at + 1) << 8));
}
inline std::int16_t LoadI16(ByteView b, std::size_t at) { return static_cast<std::int16_t>(LoadU16(b, at)); }

inline std::uint32_t LoadU32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(LoadU16(b, at)) | (static_cast<std::uint32_t>(LoadU16(b, at + 2)) << 16);
}
inline std::int32_t LoadI32(ByteView b, std::size_t at) { return static_cast<std::int32_t>(LoadU32(b, at)); }

inline void StoreU8(ByteSpan b, std::size_t at, std::uint8_t v) { b[at] = static_cast<std::byte>(v); }
inline void StoreU16(ByteSpan b, std::size_t at, std::uint16_t v) {
  StoreU8(b, at, static_cast<std::uint8_t>(v & 0xFF));
  StoreU8(b, at + 1, static_cast<std::uint8_t>(v >> 8));
}
inline void StoreI16(ByteSpan b, std::size_t at, std::int16_t v) { StoreU16(b, at, static_cast<std::uint16_t>(v)); }
inline void StoreU32(ByteSpan b, std::size_t at, std::uint32_t v) {
  StoreU16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
  StoreU16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void StoreI32(ByteSpan b, std::size_t at, std::int32_t v) { StoreU32(b, at, static_cast<std::uint32_t>(v)); }

// A text field of `width` bytes as stored (blanks included); the caller trims.
inline std::string LoadText(ByteView b, std::size_t at, std::size_t width) {
  std::string s(width, ' ');
  for (std::size_t i = 0; i < width; ++i) s[i] = static_cast<char>(b[at + i]);
  return s;
}
// A text field cut or padded to `width` with `pad` (blank for the board's records).
inline void StoreText(ByteSpan b, std::size_t at, std::size_t width, std::string_view text, char pad = ' ') {
  for (std::size_t i = 0; i < width; ++i)
    b[at + i] = static_cast<std::byte>(i < text.size() ? text[i] : pad);
}

inline Bytes ToBytes(std::string_view s) {
  Bytes out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<std::byte>(s[i]);
  return out;
}
inline std::string ToText(ByteView b) {
  std::string s(b.size(), '\0');
  for (std::size_t i = 0; i < b.size(); ++i) s[i] = static_cast<char>(b[i]);
  return s;
}

}  // namespace suite
