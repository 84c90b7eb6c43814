// Archives: which archiver made a file, judged from its first bytes, and the
// unpacking of an archive by that archiver, judged from what it printed.
#pragma once

#include <string>
#include <string_view>

#include "suite/bytes.h"

namespace suite {

struct Runtime;

// The answer for a file that no known archiver made.
inline constexpr std::string_view kUnknownArchive = "Unknown";

// The unpacking command prefix for a file starting with these bytes (only
// the first 5 count; fewer are padded with blanks), or "Unknown":
//   bytes 1-2 "PK"      "PKUNZIP -O "
//   bytes 1-2 26, 8     "ARC EO "
//   bytes 1-2 26, 9     "PKUNPAK -r "
//   byte 1 26           "PAK E /WA "
//   bytes 4-5 "lh"      "LHA E /M /S "
//   bytes 1-2 96, 234   "ARJ E /Y "
//   bytes 1-2 "ZO"      "ZOO eO "
// tried in this order.
std::string ArchiveCommand(std::string_view firstBytes);
std::string ArchiveCommand(ByteView firstBytes);
// The same for a file, reading its first 5 bytes (the caller has made sure it exists).
std::string ArchiveCommandOfFile(Runtime& rt, std::string_view fileName);

// The archiver's program name: the first word of the prefix ("PKUNZIP").
std::string ArchiverName(std::string_view prefix);

enum class UnpackResult {
  kUnpacked,
  kArchiverMissing,
  kNoMemory,
  kStopped,  // the archiver was stopped at its time limit: the archive is damaged or hostile
};

// The capture file of the archivers' output: temporary directory + "\NODUS" +
// channel + ".UNA".
std::string UnpackCaptureName(const Runtime& rt);

// Unpacks fileName (relative to the current directory, which receives the
// files) with the prefix's archiver: runs prefix + fileName + " > " + capture,
// reads and deletes the capture, and judges it: "Bad command or file" (any
// case) means the archiver is missing, else "memory" (any case) that it had
// too little memory; anything else counts as unpacked. An archiver that had to
// be stopped at its time limit did not unpack the archive (kStopped). A
// capture that cannot be made ends the run (the archiver is not run).
UnpackResult Unpack(Runtime& rt, std::string_view fileName, std::string_view prefix);

}  // namespace suite
