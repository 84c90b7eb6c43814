/*
 * Reshapes, searches, converts and measures byte strings, keeping nothing between calls.
 * Comparisons without case go through UpperChar, and the cutting and replacing functions share
 * FindNoCase, so a key matches in either case. A missing key or an unreadable number gives a plain
 * value, such as the whole text or 0, instead of a failure. StripCodes, ColourToAnsi and WrapAt80
 * rewrite the caller's string in place and return a reference to it; the other functions that
 * yield text build a new string.
 */
#include "suite/text.h"

#include <cmath>
#include <cstdlib>

namespace suite {

// Only a to z change; bytes above 127 stay as they are, whatever the locale.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = UpperChar(c);
  return s;
}

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// Blanks alone are trimmed here and in LTrim; tabs and line ends stay.
std::string RTrim(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string LTrim(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string Trim(std::string_view text) { return LTrim(RTrim(text)); }

namespace {
// 0-based position of key in text at or after `from`, ignoring case; npos when absent.
std::size_t FindNoCase(std::string_view text, std::string_view key, std::size_t from = 0) {
  // An empty key matches at the starting point itself, even at the very end of the text.
  if (key.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (key.size() > text.size()) return std::string_view::npos;
  const char first = UpperChar(key[0]);
  for (std::size_t i = from; i + key.size() <= text.size(); ++i) {
    if (UpperChar(text[i]) != first) continue;
    std::size_t j = 1;
    while (j < key.size() && UpperChar(text[i + j]) == UpperChar(key[j])) ++j;
    if (j == key.size()) return i;
  }
  return std::string_view::npos;
}
}  // namespace

// Positions count from 1 so that 0 can mean absent; an empty key therefore gives 1.
int InStrNoCase(std::string_view text, std::string_view key) {
  const std::size_t at = FindNoCase(text, key);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string TextBefore(std::string_view text, std::string_view key) {
  const std::size_t at = FindNoCase(text, key);
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string TextAfter(std::string_view text, std::string_view key) {
  const std::size_t at = FindNoCase(text, key);
  return std::string(at == std::string_view::npos ? text : text.substr(at + key.size()));
}

// A missing key1 leaves the search at the start of the text, and a missing key2 lets the result
// run to the end. With "a=b;c", "=" and ";" the result is "b".
std::string TextBetween(std::string_view text, std::string_view key1, std::string_view key2) {
  return TextBefore(TextAfter(text, key1), key2);
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty key would match at pos without moving it on, and the loop would never end.
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = FindNoCase(text, find, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(replacement);
    // The search resumes behind the match in the source text, so a replacement that contains the
    // key is not replaced again.
    pos = at + find.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string PadRight(std::string_view text, int width) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  std::string s(text.substr(0, std::min(w, text.size())));
  s.resize(w, ' ');
  return s;
}

// Text that is too long loses its front, so PadLeft("12345", 3) is "345", where PadRight keeps
// "123".
std::string PadLeft(std::string_view text, int width) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(text.size() - w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

std::string IntStr(std::int16_t n) { return std::to_string(n); }
std::string LongStr(std::int32_t n) { return std::to_string(n); }

// Unlike PadLeft, this never cuts: ZeroPad(7, 3) is "007", but ZeroPad(1234, 2) stays "1234".
std::string ZeroPad(std::int16_t n, int width) {
  std::string s = IntStr(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// Trailing blanks go first, so that a backslash before them is found; only one backslash is
// removed.
std::string PathNoSlash(std::string_view path) {
  std::string s = RTrim(path);
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

std::string TwoCharCode(std::int16_t n) {
  if (n < 100) {
    const std::string s = "00" + IntStr(n);
    return s.substr(s.size() - 2);
  }
  // From 100 on the code is two letters counted in base 26: 100 gives "AA", 126 gives k = 26 and
  // so "BA", and 775 gives "ZZ", the last pair within A to Z.
  const int k = n - 100;
  return std::string{static_cast<char>(65 + k / 26), static_cast<char>(65 + k % 26)};
}

// The length limit is the only one: an empty text passes too.
bool IsHexName(std::string_view text) {
  if (text.size() > 8) return false;
  for (char c : text) {
    const char u = UpperChar(c);
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) return false;
  }
  return true;
}

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Only a sign, digits and one point are copied, so strtod never meets an exponent or a
  // hexadecimal prefix: "12e3" is 12.
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool digits = false, point = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
    ++i;
  }
  if (!digits) return 0.0;
  return std::strtod(number.c_str(), nullptr);
}

std::int64_t LeadingNumber(std::string_view text) {
  constexpr std::int64_t kCap = 1'000'000'000'000LL;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Once the value reaches kCap, further digits are read but not added. It stays below ten times
    // kCap, which cannot overflow 64 bits, yet is still too large for 32 bits, so a caller can
    // clamp it, as ParseConnect does.
    if (magnitude < kCap) magnitude = magnitude * 10 + (text[i] - '0');
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    int first = -1;
    bool restNonZero = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (first < 0) first = text[i] - '0';
      else if (text[i] != '0') restNonZero = true;
      ++i;
    }
    // Rounds to nearest, with an exact half going to the even number: "2.5" gives 2, "3.5" gives
    // 4, and "2.51" gives 3 because of the digit after the 5.
    if (first > 5 || (first == 5 && (restNonZero || magnitude % 2 != 0))) ++magnitude;
  }
  return negative ? -magnitude : magnitude;
}

// A value outside the range becomes 0, not the nearest limit: "40000" gives 0. The range is tested
// after rounding and before the cast, which would be undefined for such a value.
std::int16_t Int16Value(std::string_view text) {
  const double v = std::nearbyint(NumericValue(text));
  if (v < -32768.0 || v > 32767.0) return 0;
  return static_cast<std::int16_t>(v);
}

std::int32_t Int32Value(std::string_view text) {
  const double v = std::nearbyint(NumericValue(text));
  if (v < -2147483648.0 || v > 2147483647.0) return 0;
  return static_cast<std::int32_t>(v);
}

// Counts the columns a text takes on screen. Bytes 3 and 4 hide themselves and the next character,
// an escape hides everything up to "m" (or the end of the text if none follows), and byte 1 hides
// only itself.
int DisplayLength(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 3 || c == 4) {
      ++i;  // the code character
    } else if (c == 27) {
      while (i < text.size() && text[i] != 'm') ++i;
    } else if (c != 1) {
      ++n;
    }
  }
  return n;
}

std::string& ColourToAnsi(std::string& text) {
  // The three tables run in parallel: one index picks the matching digit from each, so they must
  // keep the same length of 36.
  static constexpr std::string_view kBold = "011011110001111011111010000111100011";
  static constexpr std::string_view kFore = "763572143625736741436770014714700077";
  static constexpr std::string_view kBack = "000040000000111123344456777777014526";
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 3) {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;  // a code byte at the very end is dropped
    // "0" to "9" give 1 to 10. Above that, 7 is taken off to step over the characters between "9"
    // and "A": "A" is 65 - 47 = 18, then 11, which reads index 10, and "Z" ends at 36.
    int k = static_cast<unsigned char>(text[i + 1]) - 47;
    if (k < 1 || k > 43) k = 1;
    else if (k > 10) k -= 7;
    if (k < 1) k = 1;  // ":" to "@" land on 4..10, lower case beyond the table on 1
    if (k > 36) k = 1;
    const auto at = static_cast<std::size_t>(k - 1);
    out += "\x1b[";
    out += kBold[at];
    out += ";3";
    out += kFore[at];
    out += ";4";
    out += kBack[at];
    out += 'm';
    // Steps over the code character, which the sequence has replaced.
    ++i;
  }
  text = std::move(out);
  return text;
}

namespace {
// Removes every `code` byte together with the character after it (only the
// byte itself when it is the last one).
void RemoveCodes(std::string& text, char code) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == code) {
      ++i;  // the code character goes with it
      continue;
    }
    out += text[i];
  }
  text = std::move(out);
}

// The visible width of a line, counted character by character the way
// DisplayLength counts a whole text.
class WidthCounter {
 public:
  void Reset() {
    width_ = 0;
    state_ = State::kText;
  }
  // Characters arrive one at a time, so state_ remembers between calls that the next one belongs
  // to a code. Fed byte 3, "1" and "H", the width rises only at "H".
  void Feed(char c) {
    switch (state_) {
      case State::kCodeChar:
        state_ = State::kText;
        return;
      case State::kEscape:
        if (c == 'm') state_ = State::kText;
        return;
      case State::kText:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u == 3 || u == 4) {
      state_ = State::kCodeChar;
    } else if (u == 27) {
      state_ = State::kEscape;
    } else if (u != 1) {
      ++width_;
    }
  }
  int width() const { return width_; }

 private:
  enum class State { kText, kCodeChar, kEscape };
  int width_ = 0;
  State state_ = State::kText;
};
}  // namespace

std::string& StripCodes(std::string& text, std::int16_t networkNumber) {
  for (char& c : text)
    if (c == '\0') c = ' ';
  // Network 33 keeps its colours as ANSI sequences; for other networks the colour codes are
  // dropped. Byte 4 and its character go in both cases.
  if (networkNumber == 33) {
    ColourToAnsi(text);
  } else {
    RemoveCodes(text, 3);
  }
  RemoveCodes(text, 4);
  return text;
}

// Breaks lines with carriage returns so that none shows more than 80 columns, preferring the last
// blank. Codes take no width, so a line may hold more than 80 bytes.
std::string& WrapAt80(std::string& text) {
  std::size_t lineStart = 0;
  std::size_t lastBlank = std::string::npos;
  WidthCounter width;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      lineStart = i + 1;
      lastBlank = std::string::npos;
      width.Reset();
      continue;
    }
    // Noted before the width is tested, so a blank in column 81 can itself become the break and
    // leave a full line of 80.
    if (c == ' ') lastBlank = i;
    width.Feed(c);
    if (width.width() <= 80) continue;
    if (lastBlank != std::string::npos) {
      // The last blank ends the line; the rest of the line is walked again as
      // the start of the next one (it holds no blank, so this is done once).
      text[lastBlank] = '\r';
      lineStart = lastBlank + 1;
      lastBlank = std::string::npos;
      width.Reset();
      // The loop's own step then lands on lineStart, and the moved word is counted from zero.
      i = lineStart - 1;
    } else {
      // No blank: the present character starts a new line.
      text.insert(i, 1, '\r');
      lineStart = i + 1;
      // The index now stands on the inserted carriage return, so the next step meets the same
      // character again and counts it as column 1.
      width.Reset();
    }
  }
  return text;
}

// A line feed ends a line, and one carriage return before it is dropped. A final line feed adds no
// empty line: "a\r\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

}  // namespace suite
