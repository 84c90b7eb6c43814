// Archives: which archiver made a file, judged from its first bytes, and the
// unpacking of an archive by that archiver, judged from what it printed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/runner.h"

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
  kFailed,   // the archiver ended with an error and nothing came out
  kPartly,   // the archiver ended with an error after some files came out
};

// The capture file of the archivers' output: temporary directory + "\NODUS" +
// channel + ".UNA".
std::string UnpackCaptureName(const Runtime& rt);

struct UnpackReport {
  UnpackResult result = UnpackResult::kUnpacked;
  // What became of each file the archiver left (RunChild): taken under its
  // bare name or a fresh one, refused for its name, dropped by the filter.
  std::vector<UnpackedMember> members;
};

// Unpacks fileName (relative to the current directory, which receives the
// files) with the prefix's archiver: runs prefix + fileName + " > " + capture,
// reads and deletes the capture, and judges it: "Bad command or file" (any
// case) means the archiver is missing, else "memory" (any case) that it had
// too little memory. An archiver that had to be stopped at its time limit did
// not unpack the archive (kStopped); one that ended with an error (exit
// status, signal) did not either (kFailed), or only in part when files came
// out (kPartly). Otherwise the archive counts as unpacked. A capture that
// cannot be made ends the run (the archiver is not run). `take` chooses the
// files that are taken, `beforeMove` hears of each before it is moved (RunChild).
UnpackReport UnpackArchive(Runtime& rt, std::string_view fileName, std::string_view prefix,
                           const MemberFilter& take = {}, const MemberMove& beforeMove = {});
// The same, for the result alone.
UnpackResult Unpack(Runtime& rt, std::string_view fileName, std::string_view prefix);

}  // namespace suite
