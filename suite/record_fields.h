// The field table of a fixed-length record: every field's offset and width
// written once, the check that the fields cover the record in order without
// gaps, and loads and stores through a field.
//
//   struct ZoneRecord {
//     static constexpr suite::RecordField kZone{0, 2}, kNetwork{2, 2};
//     static constexpr std::size_t kLength = 4;
//     static constexpr suite::RecordField kFields[] = {kZone, kNetwork};
//     static_assert(suite::FieldsContiguous(kFields, kLength));
//   };
//   ... suite::LoadI16<kZone>(record) ...
//
// An integer load or store through a field of another width does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "suite/bytes.h"

namespace suite {

struct RecordField {
  std::size_t offset = 0;
  std::size_t width = 0;

  constexpr std::size_t end() const { return offset + width; }
  friend constexpr bool operator==(const RecordField&, const RecordField&) = default;
};

// Whether the fields, in order, start at 0, each where the one before ends,
// and end at `length`.
constexpr bool FieldsContiguous(std::span<const RecordField> fields, std::size_t length) {
  std::size_t at = 0;
  for (const RecordField& f : fields) {
    if (f.offset != at) return false;
    at = f.end();
  }
  return at == length;
}

template <RecordField F>
std::uint8_t LoadU8(ByteView b) {
  static_assert(F.width == 1, "an 8-bit value needs a field of 1 byte");
  return LoadU8(b, F.offset);
}
template <RecordField F>
std::int16_t LoadI16(ByteView b) {
  static_assert(F.width == 2, "a 16-bit value needs a field of 2 bytes");
  return LoadI16(b, F.offset);
}
template <RecordField F>
std::uint16_t LoadU16(ByteView b) {
  static_assert(F.width == 2, "a 16-bit value needs a field of 2 bytes");
  return LoadU16(b, F.offset);
}
template <RecordField F>
std::int32_t LoadI32(ByteView b) {
  static_assert(F.width == 4, "a 32-bit value needs a field of 4 bytes");
  return LoadI32(b, F.offset);
}
template <RecordField F>
std::string LoadText(ByteView b) {
  return LoadText(b, F.offset, F.width);
}

template <RecordField F>
void StoreU8(ByteSpan b, std::uint8_t v) {
  static_assert(F.width == 1, "an 8-bit value needs a field of 1 byte");
  StoreU8(b, F.offset, v);
}
template <RecordField F>
void StoreI16(ByteSpan b, std::int16_t v) {
  static_assert(F.width == 2, "a 16-bit value needs a field of 2 bytes");
  StoreI16(b, F.offset, v);
}
template <RecordField F>
void StoreU16(ByteSpan b, std::uint16_t v) {
  static_assert(F.width == 2, "a 16-bit value needs a field of 2 bytes");
  StoreU16(b, F.offset, v);
}
template <RecordField F>
void StoreI32(ByteSpan b, std::int32_t v) {
  static_assert(F.width == 4, "a 32-bit value needs a field of 4 bytes");
  StoreI32(b, F.offset, v);
}
template <RecordField F>
void StoreText(ByteSpan b, std::string_view text, char pad = ' ') {
  StoreText(b, F.offset, F.width, text, pad);
}

}  // namespace suite
