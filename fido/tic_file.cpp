/*
 * Reads the text of a TIC file into values, vets the file name it gives, and turns the lines that
 * travel on into board message text and back. ReadTicValues, TicSender and SplitStoredTicText all
 * cut their input with TicLines, so they agree on what a line is. SplitStoredTicText relies on the
 * order in which StoredTicText writes its groups, so a change to one needs the same change in the
 * other. The functions keep no state between calls.
 */
#include "fido/tic_file.h"

#include <cstdio>

#include "fido/outbound_names.h"
#include "fido/side_files.h"
#include "suite/msgbase.h"
#include "suite/text.h"

namespace fido {

namespace {

// Whether a line begins with the keyword, ignoring case.
bool Keyword(std::string_view line, std::string_view key) {
  return line.size() >= key.size() && suite::EqualNoCase(line.substr(0, key.size()), key);
}

// The text after the first blank, trimmed; "" without a blank.
std::string AfterFirstBlank(std::string_view line) {
  const std::size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::string() : suite::Trim(line.substr(blank + 1));
}

std::string FirstWord(std::string_view text) {
  const std::string t = suite::LTrim(text);
  return t.substr(0, t.find(' '));
}

bool HiddenKeyword(std::string_view line, std::string_view key) {
  // The mark is tested first because substr throws when its start lies beyond the end of a shorter
  // line.
  return line.starts_with(suite::kHiddenMark) && Keyword(line.substr(suite::kHiddenMark.size()), key);
}

std::string Unhidden(std::string_view line) {
  return std::string(line.starts_with(suite::kHiddenMark) ? line.substr(suite::kHiddenMark.size()) : line);
}

}  // namespace

std::string TicFileName(std::int32_t number) {
  char name[16];
  // The remainder keeps a larger number within six digits: 1000005 gives "TK000005.TIC".
  std::snprintf(name, sizeof name, "TK%06d.TIC", static_cast<int>(number % kTicNumbers));
  return name;
}

bool IsTicFileName(std::string_view name) { return suite::Upper(name).ends_with(".TIC"); }

std::vector<std::string> TicLines(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(at, end - at));
    // CR LF is stepped over as one end, otherwise each such line would be followed by an empty
    // one. Blank lines are kept, but a line end that closes the text adds no further line.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

TicValues ReadTicValues(std::string_view text) {
  TicValues v;
  for (const std::string& line : TicLines(text)) {
    // A keyword that lacks its blank, such as a bare "FROM", fails these tests and ends up in
    // otherLines.
    if (Keyword(line, "FROM ")) v.from = AfterFirstBlank(line);
    else if (Keyword(line, "ORIGIN ")) v.origin = AfterFirstBlank(line);
    else if (Keyword(line, "AREA ")) v.area = AfterFirstBlank(line);
    else if (Keyword(line, "FILE ")) v.file = FirstWord(line.substr(5));
    else if (Keyword(line, "MAGIC ")) {
      v.magic = AfterFirstBlank(line);
      v.magicLine = line;
    } else if (Keyword(line, "DESC")) v.description = AfterFirstBlank(line);
    else if (Keyword(line, "PATH ")) v.pathLines.push_back(line);
    else if (Keyword(line, "SEENBY ")) v.seenByLines.push_back(line);
    else if (Keyword(line, "PW ")) v.password = AfterFirstBlank(line);
    else if (Keyword(line, "CRC ")) v.crc = AfterFirstBlank(line);
    else if (Keyword(line, "CREATED ")) continue;
    else v.otherLines.push_back(line);
  }
  return v;
}

std::string TicSender(std::string_view text) {
  std::string sender;
  // No blank is needed after the keyword here, unlike in ReadTicValues, so a later bare "From"
  // line empties the sender again.
  for (const std::string& line : TicLines(text))
    if (Keyword(line, "FROM")) sender = suite::Upper(AfterFirstBlank(line));
  return sender;
}

std::optional<std::uint32_t> ParseTicCrc(std::string_view text) {
  // Eight digits of four bits fill the 32-bit value exactly, so the shift below loses nothing.
  // "1aF" runs through 1 and 26 to 431.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string RefusedTicFileName(std::string_view name) {
  if (name.empty()) return "no file name";
  // The first test that fits gives the reason, so "../x" is reported for its dots and not for its
  // directory.
  if (name.find("..") != std::string_view::npos) return "a name with \"..\"";
  if (name.find(':') != std::string_view::npos) return "a name with a drive";
  if (name.find_first_of("/\\") != std::string_view::npos) return "a name with a directory";
  if (name.find_first_of("*?") != std::string_view::npos) return "a name with wildcards";
  for (const char c : name) {
    // Where char is signed, bytes from 128 up would be negative and count as control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return "a name with control characters";
  }
  if (name.front() == '-') return "a name that starts with \"-\"";
  // Two dots in a row were refused above, so this catches the single ".".
  if (name.find_first_not_of('.') == std::string_view::npos) return "no file name";
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string_view::npos ? "" : suite::Upper(name.substr(dot + 1));
  if (IsPacketName(name) || IsMailBundleName(name) || IsTicFileName(name) || IsSideFileName(name) ||
      extension.starts_with("BAD"))
    return "the name of a mail or side file";
  return "";
}

std::string StoredTicText(const TicValues& v, bool deadMail) {
  std::string text;
  const auto line = [&](std::string_view l) { text.append(l).append("\r\n"); };
  if (deadMail) line("AREA:" + v.area);
  if (!v.magicLine.empty()) line(v.magicLine);
  for (const std::string& l : v.pathLines) line(std::string(suite::kHiddenMark) + l);
  for (const std::string& l : v.seenByLines) line(std::string(suite::kHiddenMark) + l);
  for (const std::string& l : v.otherLines) line(l);
  return text;
}

StoredTicParts SplitStoredTicText(std::string_view text) {
  StoredTicParts parts;
  enum { kBefore, kPaths, kRest } part = kBefore;
  for (const std::string& line : TicLines(text)) {
    // The part only moves forward. A hidden seen-by line with no path line before it goes straight
    // to the rest, leaving paths empty, and a path line met after that stays in the rest. Without
    // any hidden line of either kind, the whole text is in before.
    if (part == kBefore && HiddenKeyword(line, "PATH ")) part = kPaths;
    else if (part == kBefore && HiddenKeyword(line, "SEENBY ")) part = kRest;
    else if (part == kPaths && !HiddenKeyword(line, "PATH ")) part = kRest;
    switch (part) {
      case kBefore: parts.before.push_back(line); break;
      case kPaths: parts.paths.push_back(Unhidden(line)); break;
      // The rest mixes hidden seen-by lines with plain ones, which Unhidden passes through
      // unchanged.
      case kRest: parts.rest.push_back(Unhidden(line)); break;
    }
  }
  return parts;
}

}  // namespace fido
