// CRC-16 with the polynomial 0x1021, start value 0, most significant bit
// first, no final inversion: the check of XModem blocks, of ZModem's 16-bit
// frames and of EMSI sequences. Test value: "123456789" gives 0x31C3.
#pragma once

#include <cstdint>
#include <string_view>

#include "suite/bytes.h"

namespace suite {

std::uint16_t Crc16(ByteView data, std::uint16_t crc = 0);
std::uint16_t Crc16(std::string_view text, std::uint16_t crc = 0);

}  // namespace suite
