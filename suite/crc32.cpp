/*
 * Computes a CRC-32 one byte at a time, lowest bit first, from a table built at compile time.
 */
#include "suite/crc32.h"

#include <array>

namespace suite {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n;
    // Entry 128 shifts down to 1 in seven steps; the eighth makes it 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[n] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(ByteView data, std::uint32_t crc) {
  // Undoes the final inversion of an earlier result; the default 0 becomes 0xFFFFFFFF, and empty
  // data returns crc unchanged.
  crc = ~crc;
  for (const std::byte b : data) crc = (crc >> 8) ^ kTable[(crc ^ static_cast<std::uint8_t>(b)) & 0xFF];
  return ~crc;
}

std::uint32_t Crc32(std::string_view text, std::uint32_t crc) {
  crc = ~crc;
  for (const char c : text) crc = (crc >> 8) ^ kTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF];
  return ~crc;
}

}  // namespace suite
