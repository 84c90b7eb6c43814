// The header block (block 0) that goes before a file's data: its size, date,
// name and the sending program. A SEAlink sender sends it as an ordinary
// block numbered 0 (SOH), a Telink sender with SYN. 128 bytes:
//
//   offset  size
//   0       4    file size, little-endian
//   4       4    SEAlink: the file's time in seconds since 1970;
//                Telink: its DOS time (low word) and date (high word)
//   8       17   file name, NUL-terminated (Telink: padded with blanks)
//   25      15   the sending program's name, NUL-terminated
//   40      1    SEAlink: not 0 when the sender can stream ("overdrive")
//   41      87   0
//
// A header with an empty name ends a batch.
#pragma once

#include <cstdint>
#include <string>

#include "suite/bytes.h"

namespace ktx {

struct FileHeader {
  std::uint32_t size = 0;
  std::uint32_t stamp = 0;
  std::string name;     // at most 16 characters
  std::string program;  // at most 14 characters
  bool overdrive = false;
};

// The 128 bytes of a header (name and program cut to fit).
suite::Bytes EncodeHeader(const FileHeader& header);
// The header in a block of at least 128 bytes; blanks after the name dropped.
FileHeader DecodeHeader(suite::ByteView block);

}  // namespace ktx
