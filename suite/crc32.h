// CRC-32 as zip, ZModem's 32-bit frames and the "Crc" line of TIC files use
// it: polynomial 0xEDB88320 (reflected), start value and final inversion
// 0xFFFFFFFF. Test value: "123456789" gives 0xCBF43926.
#pragma once

#include <cstdint>
#include <string_view>

#include "suite/bytes.h"

namespace suite {

// The CRC of `data`; `crc` is the result for the bytes before it, so that a
// file can be summed block by block.
std::uint32_t Crc32(ByteView data, std::uint32_t crc = 0);
std::uint32_t Crc32(std::string_view text, std::uint32_t crc = 0);

}  // namespace suite
