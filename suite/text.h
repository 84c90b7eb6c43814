// Text routines of the board: case-insensitive searching and cutting,
// fixed-width formatting, and the colour codes of stored message text.
// Texts are byte strings of code page 437; case folding touches a..z only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

char UpperChar(char c);
std::string Upper(std::string_view text);
std::string Lower(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string RTrim(std::string_view text);
std::string LTrim(std::string_view text);
std::string Trim(std::string_view text);

// 1-based position of key in text ignoring case, 0 when absent (1 for an empty key).
int InStrNoCase(std::string_view text, std::string_view key);
// The part before / after the first occurrence of key; the whole text when key is absent.
std::string TextBefore(std::string_view text, std::string_view key);
std::string TextAfter(std::string_view text, std::string_view key);
std::string TextBetween(std::string_view text, std::string_view key1, std::string_view key2);
// Every occurrence of find (ignoring case) replaced, left to right; insertions are not searched again.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);

std::string PadRight(std::string_view text, int width);
std::string PadLeft(std::string_view text, int width);
std::string IntStr(std::int16_t n);
std::string LongStr(std::int32_t n);
std::string ZeroPad(std::int16_t n, int width);
std::string PathNoSlash(std::string_view path);
std::string TwoCharCode(std::int16_t n);
bool IsHexName(std::string_view text);

// Calls f(word) for every non-empty word of text, left to right; words are
// separated by blanks only (tabs belong to the word).
template <typename F>
void ForEachWord(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) f(text.substr(start, i - start));
  }
}

// The numeric value of a text as the board reads numbers: leading blanks skipped,
// an optional sign, digits with an optional fraction; 0 when no number starts the text.
double NumericValue(std::string_view text);
// The number a text starts with, as a whole number: leading blanks (not
// tabs) skipped, an optional sign, digits with an optional fraction, rounded
// to the nearest integer (halves to even); 0 when no number starts the text.
// The magnitude saturates far outside every range the records use, so a long
// run of digits cannot overflow.
std::int64_t LeadingNumber(std::string_view text);
// NumericValue rounded to the nearest integer and cut to 16 or 32 bits the way the records keep them.
std::int16_t Int16Value(std::string_view text);
std::int32_t Int32Value(std::string_view text);

// Visible width of message text: colour codes (byte 3 or 4 and the next byte),
// ESC sequences up to "m" and byte 1 do not count.
int DisplayLength(std::string_view text);
// Byte-3 colour codes turned into ANSI sequences; changes text and returns it.
std::string& ColourToAnsi(std::string& text);
// Text prepared to leave the board: NULs become blanks, colour codes are
// removed (or turned into ANSI for network 33), byte-4 codes removed.
std::string& StripCodes(std::string& text, std::int16_t networkNumber);
// Carriage returns inserted so that no line shows more than 80 characters.
std::string& WrapAt80(std::string& text);

// The lines of a text: each ends at a line feed, a carriage return before it
// dropped; a last line without a line feed counts too.
std::vector<std::string> TextLines(std::string_view text);

}  // namespace suite
