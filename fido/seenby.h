// SEEN-BY and PATH lines of outgoing EchoMail: reading the lines a message
// carries, merging in this board and the systems it goes to, and writing the
// merged lines back in place.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/status.h"

namespace suite {
struct Runtime;
class OpenedFile;
}  // namespace suite

namespace fido {

struct Tables;

// One entry of a SEEN-BY or PATH line (no zones, no points).
struct NetNode {
  std::int16_t net = 0;
  std::int16_t node = 0;
  auto operator<=>(const NetNode&) const = default;
};

struct SeenByPath {
  std::vector<NetNode> seenBy;
  std::vector<NetNode> path;
};

// Collects the SEEN-BY and PATH entries of text read in pieces. Lines end at
// carriage returns; a line beginning "SEEN-BY: " feeds the SEEN-BY list, one
// beginning byte 1 + "PATH: " the PATH list; other lines are ignored. The
// entries of a long line are taken as they arrive, so memory stays bounded
// by the entries, not by the line.
class SeenByReader {
 public:
  void Feed(std::string_view piece);
  // The last line, when it has no carriage return.
  void Finish();
  const SeenByPath& lists() const { return lists_; }
  SeenByPath& lists() { return lists_; }

 private:
  enum class Kind { Unknown, SeenBy, Path, Other };
  void Decide();
  void TakeWords(bool all);
  void EndLine();

  SeenByPath lists_;
  std::string line_;
  Kind kind_ = Kind::Unknown;
  bool skipWord_ = false;
};

// A list holds at most this many entries read from a message: what its
// lines hold beyond that is dropped, so that the memory a message needs does
// not grow with the size of its SEEN-BY and PATH lines.
inline constexpr std::size_t kMaxListEntries = 65536;

// The entries of the blank-separated words of a SEEN-BY or PATH line, added
// to `list` while it has fewer than kMaxListEntries. A word net/node gives
// that pair, a bare node takes the net of the last pair of the list (and is
// ignored while there is none); numbers of 32768 and above, and words that
// are not numbers, are dropped.
void AddLineWords(std::string_view words, std::vector<NetNode>& list);

// Puts one pair into the SEEN-BY list: nothing when an equal entry comes
// first, before the first greater entry, else at the end.
void InsertSeenBy(std::vector<NetNode>& list, NetNode pair);

// The own addresses added to every outgoing SEEN-BY: net/node of each alias
// entry in the zone of the selected network's SystemId with point 0,
// blank-separated.
std::string OwnSeenByAddresses(const suite::Runtime& rt, const Tables& tables);

// Merges `toAdd` (blank-separated net/node words, a bare node continuing the
// net before it) and the own addresses into the SEEN-BY list, and the own
// net/node into PATH when the SystemId is not a point.
void MergeSeenByAndPath(const suite::Runtime& rt, const Tables& tables, std::string_view toAdd, SeenByPath& lists);

// The lines for a list: `prefix` + entries, each line below 80 characters and
// ended by CR, each line beginning with a full net/node pair. Empty for an
// empty list.
std::string FormatSeenByLines(std::string_view prefix, const std::vector<NetNode>& list);
inline constexpr std::string_view kSeenByPrefix = "SEEN-BY: ";
inline constexpr std::string_view kPathPrefix = "\x01PATH: ";

// Reads the SEEN-BY and PATH lines of the open packet from `from` (0-based)
// to its end, in pieces of at most 1024 bytes, merges, and writes the new
// lines from `from` on; without a position the lists start empty and the
// lines are written at the packet's current position. The packet is left
// positioned after the written lines. The write's failure is the result.
suite::Status RewriteSeenByAndPath(suite::Runtime& rt, const Tables& tables, suite::OpenedFile& packet,
                          std::optional<std::int64_t> from, std::string_view toAdd);

}  // namespace fido
