/*
 * Parses nodelist text without keeping state between calls: the first line gives year, day and
 * check value, file names give a list number or the matching diff name, and an entry line is cut
 * into fields. SplitEntry checks nothing and leaves the number as text, which EntryNumber can turn
 * into a value, while ModemClass judges the speed and flags. Unusable input shows in the result: 0
 * or an unset check value in the header, -1 for numbers.
 */
#include "fido/nodelist.h"

#include <array>
#include <utility>

#include "suite/text.h"

namespace fido {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first run of exactly four digits in the text, or 0.
int FourDigitYear(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    // The run is measured to its end before it is judged, so 19941 is passed over whole and not
    // read as 1994.
    std::size_t end = i;
    while (end < text.size() && IsDigit(text[end])) ++end;
    if (end - i == 4)
      return (text[i] - '0') * 1000 + (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    i = end;
  }
  return 0;
}

// The number of at most 9 digits that starts the text after blanks, or 0.
int LeadingDigits(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int n = 0;
  // Stopping after nine digits keeps n within a 32-bit int; further digits are ignored.
  for (int count = 0; i < text.size() && IsDigit(text[i]) && count < 9; ++i, ++count) n = n * 10 + (text[i] - '0');
  return n;
}

}  // namespace

NodelistHeader ReadNodelistHeader(std::string_view firstLine) {
  NodelistHeader h;
  const int at = suite::InStrNoCase(firstLine, "Day number");
  // The position counts from 1, with 0 for not found. Cutting the date here keeps a four-digit
  // check value such as 1234 from being taken for the year.
  const std::string_view date = at > 0 ? firstLine.substr(0, static_cast<std::size_t>(at - 1)) : firstLine;
  h.year = FourDigitYear(date);
  if (at > 0) h.day = LeadingDigits(firstLine.substr(static_cast<std::size_t>(at - 1) + 10));
  if (const std::size_t colon = firstLine.rfind(':'); colon != std::string_view::npos) {
    std::string_view rest = firstLine.substr(colon + 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    bool digits = !rest.empty() && rest.size() <= 5;
    for (const char c : rest) digits = digits && IsDigit(c);
    if (digits) {
      // Five digits can reach 99999, so the range still has to be tested: 65535 is kept, 70000
      // leaves the check value unset.
      const int value = LeadingDigits(rest);
      if (value <= 0xFFFF) h.checkValue = static_cast<std::uint16_t>(value);
    }
  }
  return h;
}

int ListExtensionNumber(std::string_view fileName, std::string_view base) {
  // The length test guards the index of the dot and demands at least one character after it: with
  // base NODELIST, "NODELIST.308" gives 308 and "NODELIST." gives -1.
  if (fileName.size() <= base.size() + 1 || !suite::EqualNoCase(fileName.substr(0, base.size()), base) ||
      fileName[base.size()] != '.')
    return -1;
  const std::string_view ext = fileName.substr(base.size() + 1);
  if (ext.size() > 9) return -1;
  for (const char c : ext)
    if (!IsDigit(c)) return -1;
  return LeadingDigits(ext);
}

std::string DiffBaseName(std::string_view nodelistName) {
  const int at = suite::InStrNoCase(nodelistName, "LIST");
  if (at == 0) return {};
  return std::string(nodelistName.substr(0, static_cast<std::size_t>(at - 1))) + "DIFF";
}

NodelistEntry SplitEntry(std::string_view line) {
  NodelistEntry e;
  std::string_view rest = line;
  bool more = true;
  // Takes the next field off rest. Once a field without a following comma has been handed out,
  // later calls return empty text, which is how short lines get empty fields.
  const auto next = [&]() -> std::string_view {
    if (!more) return {};
    const std::size_t comma = rest.find(',');
    std::string_view field = rest.substr(0, comma);
    if (comma == std::string_view::npos) {
      more = false;
      rest = {};
    } else {
      rest.remove_prefix(comma + 1);
    }
    return field;
  };
  const auto blanks = [](std::string_view text) {
    std::string s(text);
    for (char& c : s)
      if (c == '_') c = ' ';
    return s;
  };
  // These calls must stay in field order, as each one consumes a field.
  e.keyword = suite::Upper(next());
  e.number = std::string(next());
  e.name = blanks(next());
  e.location = blanks(next());
  e.sysop = blanks(next());
  e.phone = std::string(next());
  // Copied before the speed is taken off: from "9600,CM,V32" this keeps everything, then speed
  // becomes "9600" and flags "CM,V32".
  e.speedAndFlags = more ? std::string(rest) : std::string();
  e.speed = std::string(next());
  e.flags = more ? std::string(rest) : std::string();
  return e;
}

int EntryNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Leading zeros count towards the five characters, so "000250" is refused although its value
  // would fit.
  if (text.empty() || text.size() > 5) return -1;
  for (const char c : text)
    if (!IsDigit(c)) return -1;
  const int n = LeadingDigits(text);
  return n <= 32767 ? n : -1;
}

std::string ModemClass(std::string_view speedAndFlags) {
  const std::string t = suite::Upper(speedAndFlags);
  const auto has = [&](std::string_view word) { return t.find(word) != std::string::npos; };
  const bool hst = has("HST") || has("H14") || has("H16");
  // The first match wins, so order matters: V32B contains V32 and must be tested before it, and
  // V32 together with an HST word must come before HST alone.
  if (has("VFC")) return "VFast";
  if (has("V32") && hst) return "HST/DS";
  if (hst) return "HST";
  if (has("V32B") || has("ZYX")) return "V32bis";
  if (has("V32") || has("MAX")) return "V32";
  if (has("H96")) return "Hayes";
  if (has("CSP")) return "CmpCom";
  if (has("2400")) return "2400";
  if (has("1200") || has("V22")) return "1200";
  return "??????";
}

}  // namespace fido
