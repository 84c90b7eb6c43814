// A nodediff applied to the nodelist it was made for. The diff's first line
// is the old list's first line; after it, each line is a command:
//
//   "A" n   the next n lines of the diff are added to the new list
//   "C" n   the next n lines of the old list are copied to it
//   "D" n   the next n lines of the old list are left out
//
// Comment lines (";"), empty lines and an end-of-file mark (byte 26) are
// passed over. Lines are copied byte for byte with their line ends, so the
// new list is exactly what the diff describes. The diff is refused, and
// nothing it made may be used, when its first line is not the old list's,
// when a line is no command, when a count is missing or runs past the end of
// the old list or of the diff, when lines of the old list are left over at
// its end, and when the new list's first line carries a check value
// (fido/nodelist.h) that the new list does not have.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "suite/line_reader.h"

namespace fido {

struct NodediffResult {
  bool applied = false;
  std::string why;        // why not, when not applied
  std::string newHeader;  // the new list's first line, without its line end
  std::uint16_t crc = 0;  // of the new list after its first line
  std::int64_t added = 0, copied = 0, deleted = 0;
};

struct NodediffWatch {
  // Each command line of the diff, without its line end.
  std::function<void(std::string_view)> command;
  // After each command: the bytes of the old list consumed so far.
  std::function<void(std::int64_t)> progress;
};

// Reads both from their start and hands the new list's bytes to `out`.
NodediffResult ApplyNodediff(suite::LineReader& oldList, suite::LineReader& diff,
                             const std::function<void(std::string_view)>& out, const NodediffWatch& watch = {});

}  // namespace fido
