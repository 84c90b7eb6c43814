// TIC files: the small text file that travels with a file of a file area and
// names the area, the file, its description, the systems it has passed and
// the systems that have seen it. Lines of a keyword, one blank and a value.
//
// We write, each line ended by CR LF and in this order (tosser/tick_entry.h):
//   Area <tag>          Origin <address>     From <own address>
//   File <name>         Desc <description>   Created by <program> <version>
//   Pw <password>       only when the receiving system has one
//   Magic <name>        a board-born file with a magic name
//   ...                 a passing file's kept lines
//   Path <address> <written time> <date text>   after the path lines it came with
//   Seenby <address>    after the seen-by lines it came with, one per address
// No Crc, Size or date line of our own.
//
// We read the lines of other systems' TIC files (CR LF, LF or a lone CR end
// a line; keywords in any case at the start of a line), see ReadTicValues.
// The board message that announces a received file keeps the lines that
// travel on: its Magic line, then the Path and the Seenby lines hidden (byte
// 4 and "0" in front), then every line the reader did not take; the writer
// continues them for the next system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fido {

// "TK" + the number in six digits + ".TIC" ("TK004711.TIC"); the number is
// drawn from 0 to 999,999.
std::string TicFileName(std::int32_t number);
inline constexpr std::int32_t kTicNumbers = 1000000;
// Whether a name has the form of a TIC file's ("*.TIC", any case).
bool IsTicFileName(std::string_view name);

// The lines of a TIC file: ended by CR LF, LF or a lone CR; the DOS end
// marker (byte 26) and what follows it are no part of the text.
std::vector<std::string> TicLines(std::string_view text);

// What the reader takes from a TIC file. Keywords are matched at the start
// of a line, in any case:
//   "FROM "    from         the sending system (text after the first blank)
//   "ORIGIN "  origin       where the file entered the network
//   "AREA "    area         the area tag
//   "FILE "    file         the first word after "FILE "
//   "MAGIC "   magic        text after the first blank; magicLine the whole line
//   "DESC"     description  text after the first blank (no blank needed after
//                           the keyword)
//   "PATH "    pathLines    kept, in their order
//   "SEENBY "  seenByLines  kept, in their order
//   "PW "      password     checked, not kept
//   "CRC "     crc          checked, not kept
//   "CREATED " -            dropped
//   others     otherLines   kept as they are
// For a keyword met more than once the last line counts. Values are trimmed.
struct TicValues {
  std::string from, origin, area, file, magic, magicLine, description;
  std::optional<std::string> password, crc;
  std::vector<std::string> pathLines, seenByLines, otherLines;
};
TicValues ReadTicValues(std::string_view text);

// The sender as the pass first reads it: every line in upper case, the last
// one that begins "FROM", the text after its first blank, trimmed; empty
// when there is none.
std::string TicSender(std::string_view text);

// The value of a Crc line: up to eight hexadecimal digits, any case; none
// when the text is not that.
std::optional<std::uint32_t> ParseTicCrc(std::string_view text);

// Why a File value from another system is refused, "" when it is not: it
// must be one bare name of the network directory that is no mail of ours
// and no side file. Refused: an empty name; "..", a drive, "/" or "\";
// wildcards ("*", "?"); control characters; a leading "-"; names of packets,
// mail bundles, TIC files and the mailer's side files.
std::string RefusedTicFileName(std::string_view name);

// The text of the board message for a received TIC file, each line ended
// by CR LF: for an unknown area ("DEADMAIL") first "AREA:" + tag; the Magic
// line; the path lines and the seen-by lines, hidden; the other lines.
std::string StoredTicText(const TicValues& values, bool deadMail);

// A stored text split as the writer continues it: the lines before the
// first hidden path line (byte 4, "0", "PATH ", any case) or hidden seen-by
// line ("SEENBY "), the hidden path lines from there on, and the lines after
// them to the end; the second and third part without their leading byte 4
// and "0". Our own path line goes between the second and the third part,
// right after the path lines the file came with.
struct StoredTicParts {
  std::vector<std::string> before, paths, rest;
};
StoredTicParts SplitStoredTicText(std::string_view text);

}  // namespace fido
