/*
 * Computes a CRC-16 one byte at a time from a table built at compile time; an earlier result
 * passed as crc carries the sum on over the next bytes.
 */
#include "suite/crc16.h"

#include <array>

namespace suite {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t crc = static_cast<std::uint16_t>(n << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021
      // once the cast drops bit 16.
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[n] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

std::uint16_t Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
}

}  // namespace

std::uint16_t Crc16(ByteView data, std::uint16_t crc) {
  for (const std::byte b : data) crc = Step(crc, static_cast<std::uint8_t>(b));
  return crc;
}

std::uint16_t Crc16(std::string_view text, std::uint16_t crc) {
  for (const char c : text) crc = Step(crc, static_cast<std::uint8_t>(c));
  return crc;
}

}  // namespace suite
