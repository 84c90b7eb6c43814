/*
 * Checks the suite's text helpers against fixed inputs and expected results. Most tests are tables
 * of cases walked by a loop, so one failing row is reported and the remaining rows still run.
 * Helpers that edit their argument and also return it are given a named copy, and some tests
 * compare both results. Wrapping gets the closest look: hand-made edge cases, then random texts
 * compared with a slow reference that uses DisplayLength itself, and finally a long text checked
 * only for its size and longest line.
 */
#include "suite/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using suite::DisplayLength;

const std::string kEsc = "\x1b";
// Joins the code byte and its character at run time. Inside one literal a hex escape takes every
// hex digit that follows, so "\x031" would be the single character "1" and not a code.
std::string Code(char c) { return std::string("\x03") + c; }

TEST(TextTest, SearchingAndCutting) {
  struct Case {
    std::string what, got, want;
  };
  // The calls run while the table is being built, so the loop below only compares strings. The
  // first column is the label printed when a row fails.
  const Case cases[] = {
      {"TextAfter found", suite::TextAfter("netdir=C:\\FIDO", "NETDIR="), "C:\\FIDO"},
      {"TextAfter missing key", suite::TextAfter("nothing here", "NETDIR="), "nothing here"},
      {"TextBefore", suite::TextBefore("A,B,C", ","), "A"},
      {"TextBefore missing key", suite::TextBefore("A;B", ","), "A;B"},
      {"TextBefore ignores case", suite::TextBefore("abcXdef", "x"), "abc"},
      {"TextBetween", suite::TextBetween("x <a> y", "<", ">"), "a"},
      {"TextBetween missing first key", suite::TextBetween("x a> y", "<", ">"), "x a"},
      {"ReplaceAll not searching insertions", suite::ReplaceAll("aXbxc", "x", "xx"), "axxbxxc"},
      {"ReplaceAll growing", suite::ReplaceAll("aaa", "A", "aa"), "aaaaaa"},
      {"ReplaceAll shrinking", suite::ReplaceAll("a--b----c", "--", "-"), "a-b--c"},
      {"ReplaceAll absent", suite::ReplaceAll("abc", "x", "y"), "abc"},
      {"PadRight cuts", suite::PadRight("ABCDEF", 4), "ABCD"},
      {"PadRight pads", suite::PadRight("AB", 4), "AB  "},
      {"PadLeft keeps the end", suite::PadLeft("ABCDEF", 4), "CDEF"},
      {"PadLeft pads", suite::PadLeft("7", 3), "  7"},
      {"IntStr negative", suite::IntStr(-5), "-5"},
      {"IntStr positive", suite::IntStr(5), "5"},
      {"LongStr", suite::LongStr(-2147483647 - 1), "-2147483648"},
      {"ZeroPad", suite::ZeroPad(7, 3), "007"},
      {"ZeroPad never cuts", suite::ZeroPad(1234, 2), "1234"},
      {"PathNoSlash backslash", suite::PathNoSlash("C:\\BBS\\"), "C:\\BBS"},
      {"PathNoSlash blanks", suite::PathNoSlash("C:\\BBS   "), "C:\\BBS"},
      {"PathNoSlash one backslash only", suite::PathNoSlash("C:\\BBS\\\\"), "C:\\BBS\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // Positions count from 1, which leaves 0 free to mean "not found": in "xx AREA:y" the key starts
  // at the fourth character.
  EXPECT_EQ(suite::InStrNoCase("netdir=C:\\FIDO", "NETDIR="), 1);
  EXPECT_EQ(suite::InStrNoCase("nothing here", "NETDIR="), 0);
  EXPECT_EQ(suite::InStrNoCase("xx AREA:y", "area:"), 4);
  // Only a..z fold: code page 437 letters are compared as they are.
  EXPECT_EQ(suite::InStrNoCase("\x81", "\x9a"), 0);
}

TEST(TextTest, LeadingNumber) {
  // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 is past the
  // half and gives 3. Leading blanks are skipped but a tab is not, so "\t5" counts as text without
  // a number and gives 0.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"42", 42},  {"  -7x", -7}, {"+3/5", 3}, {"2.5", 2},  {"3.5", 4},  {"2.51", 3},
      {"1:105", 1}, {"\t5", 0},   {"", 0},     {"abc", 0}, {"-", 0},    {".6", 1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(suite::LeadingNumber(text), want) << text;
  // A long run of digits saturates instead of overflowing.
  EXPECT_GE(suite::LeadingNumber(std::string(400, '9')), 1'000'000'000'000LL);
  EXPECT_LE(suite::LeadingNumber("-" + std::string(400, '9')), -1'000'000'000'000LL);
}

TEST(TextTest, TwoCharCodeAndHexNames) {
  // Up to 99 the code is two decimal digits. From 100 on it is a base 26 number in letters,
  // counted from 100: 125 is 25 past it and gives AZ, 126 gives BA, and 775 is 675 past it (25 *
  // 26 + 25), which is the last pair, ZZ.
  const std::pair<std::int16_t, const char*> codes[] = {{0, "00"},   {5, "05"},   {99, "99"},  {100, "AA"},
                                                        {125, "AZ"}, {126, "BA"}, {127, "BB"}, {775, "ZZ"}};
  for (const auto& [n, want] : codes) EXPECT_EQ(suite::TwoCharCode(n), want) << n;

  // Either letter case passes, and so does the empty name. Nine digits are too many, and a dot is
  // not a hex digit, so a name with its extension fails.
  EXPECT_TRUE(suite::IsHexName("0000FFFF"));
  EXPECT_TRUE(suite::IsHexName("00ab12cd"));
  EXPECT_TRUE(suite::IsHexName(""));
  EXPECT_FALSE(suite::IsHexName("0000FFFFF"));
  EXPECT_FALSE(suite::IsHexName("00G0"));
  EXPECT_FALSE(suite::IsHexName("0000.PKT"));
}

TEST(TextTest, DisplayLengthSkipsCodes) {
  EXPECT_EQ(DisplayLength(Code('1') + "Hello" + kEsc + "[0m"), 5);
  // The literal is split because "\x040A" would be read as one long hex escape.
  EXPECT_EQ(DisplayLength("\x04"
                          "0AREA"),
            4);                                        // hidden line marker and its character
  EXPECT_EQ(DisplayLength("ab" + kEsc + "[1;31"), 2);  // no "m": the rest is the sequence
  EXPECT_EQ(DisplayLength("\x01PID\r\n"), 5);          // byte 1 hidden, line ends counted
  EXPECT_EQ(DisplayLength("x\x03"), 1);                // a code at the very end
}

TEST(TextTest, ColourToAnsi) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {Code('4') + "X", kEsc + "[1;37;44mX"},
      {"ab\x03", "ab"},  // a code byte at the end is dropped
      {Code('0'), kEsc + "[0;37;40m"},
      {Code('O'), kEsc + "[0;30;47m"},
      {Code('Z'), kEsc + "[1;37;46m"},
      {Code('a'), kEsc + "[0;37;40m"},            // lower case: the first entry
      {Code(':'), kEsc + "[0;35;40m"},            // ":" shares the entry of "3"
      {Code('\x03') + "X", kEsc + "[0;37;40mX"},  // a code byte as code character
      {"A" + Code('1') + "B" + Code('C') + "C", "A" + kEsc + "[1;36;40mB" + kEsc + "[1;37;41mC"},
  };
  for (const auto& c : cases) {
    // ColourToAnsi changes the string it is given and returns the result as well, so each row
    // works on a copy and both outcomes are compared.
    std::string text = c.in;
    EXPECT_EQ(suite::ColourToAnsi(text), c.want);
    EXPECT_EQ(text, c.want);
  }
}

TEST(TextTest, StripCodes) {
  // The explicit length of 3 keeps the zero byte, where a plain literal would end at "a".
  // StripCodes turns that byte into a blank. The byte-4 pair goes in both calls below, but the
  // colour code becomes an ANSI sequence with 33 and disappears with 1.
  const std::string text = std::string("a\0b", 3) + Code('4') +
                           "X\x04"
                           "0Y";
  std::string ansi = text;
  EXPECT_EQ(suite::StripCodes(ansi, 33), "a b" + kEsc + "[1;37;44mXY");
  std::string plain = text;
  EXPECT_EQ(suite::StripCodes(plain, 1), "a bXY");
  EXPECT_EQ(plain, "a bXY");

  // Byte-3 codes go first, then byte-4 codes.
  std::string order = "\x04\x03X";
  // Here the order shows: the byte-3 pass takes "\x03X" and leaves a lone "\x04", which is then
  // dropped too. With byte 4 first, the pair "\x04\x03" would go and "X" would stay.
  EXPECT_EQ(suite::StripCodes(order, 1), "");
  std::string trailing = "end\x03";
  EXPECT_EQ(suite::StripCodes(trailing, 2), "end");
}

// The wrapping rule as first written, measuring each line from its start.
std::string WrapReference(std::string text) {
  // lastBlank is the latest blank of the current line, or npos when there is none to break at. It
  // must be reset whenever lineStart moves, or a break could land in a line that is already
  // finished.
  std::size_t lineStart = 0, lastBlank = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lineStart = i + 1;
      lastBlank = std::string::npos;
      continue;
    }
    if (text[i] == ' ') lastBlank = i;
    // The measured piece includes character i, so the test first succeeds at the 81st visible
    // character of the line.
    if (DisplayLength(std::string_view(text).substr(lineStart, i - lineStart + 1)) > 80) {
      if (lastBlank != std::string::npos) {
        text[lastBlank] = '\r';
        lineStart = lastBlank + 1;
        lastBlank = std::string::npos;
        // Stepping back to the replaced blank makes the loop's increment resume at the first
        // character of the new line, so the word that moved down is measured there.
        i = lineStart - 1;
      } else {
        // The insertion pushes the character that did not fit to i + 1. The loop's increment then
        // lands on it, and it counts as the first of the new line.
        text.insert(i, 1, '\r');
        lineStart = i + 1;
      }
    }
  }
  return text;
}

TEST(TextTest, WrapAt80) {
  std::string noBlanks(100, 'x');
  EXPECT_EQ(suite::WrapAt80(noBlanks), std::string(80, 'x') + "\r" + std::string(20, 'x'));

  // The blank is column 80 and the first "b" would be column 81, so the break replaces the blank
  // and the whole word moves down.
  std::string words = std::string(79, 'a') + " bbbbb";
  EXPECT_EQ(suite::WrapAt80(words), std::string(79, 'a') + "\rbbbbb");

  // The blank itself is the 81st character here. It is turned into the line end, so the next line
  // does not begin with a blank.
  std::string blankAt81 = std::string(80, 'a') + " b";
  EXPECT_EQ(suite::WrapAt80(blankAt81), std::string(80, 'a') + "\rb");

  std::string sentence;
  for (int i = 0; i < 30; ++i) sentence += "word" + std::to_string(i) + " ";
  std::string wrapped = sentence;
  suite::WrapAt80(wrapped);
  std::size_t start = 0;
  while (start < wrapped.size()) {
    std::size_t end = wrapped.find('\r', start);
    if (end == std::string::npos) end = wrapped.size();
    // The sentence holds no codes, so bytes and visible columns are the same number.
    EXPECT_LE(end - start, 80u);
    start = end + 1;
  }
  EXPECT_NE(wrapped.find('\r'), std::string::npos);
  std::string unwrapped = wrapped;
  std::replace(unwrapped.begin(), unwrapped.end(), '\r', ' ');
  EXPECT_EQ(unwrapped, sentence);  // every break is a blank turned into a line end

  // The first line is 82 bytes long but only 80 columns wide, which a count of bytes would wrongly
  // break.
  std::string coloured = Code('1') + std::string(80, 'c') + "\r" + std::string(80, 'd');
  const std::string before = coloured;
  EXPECT_EQ(suite::WrapAt80(coloured), before);  // codes do not count; lines already short
}

TEST(TextTest, WrapAt80MatchesLineByLineMeasure) {
  // The fixed seed gives the same texts on every run, so a round number in a failure message can
  // be reproduced.
  std::mt19937 random(7);
  const std::string alphabet[] = {"a",
                                  "b",
                                  " ",
                                  " ",
                                  "\r",
                                  "\x03"
                                  "1",
                                  "\x04"
                                  "0",
                                  "\x1b[1;31m",
                                  "\x01",
                                  "\x03",
                                  "m"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int pieces = static_cast<int>(random() % 600);
    for (int i = 0; i < pieces; ++i) {
      const auto pick = random() % 100;
      // Four picks in five give a plain letter, which builds words and lines long enough to wrap.
      // The other picks, 80 to 99, map to entries 2 to 10: blanks, line ends, whole codes and
      // stray code bytes.
      text += pick < 80 ? alphabet[pick % 2] : alphabet[2 + pick % 9];
    }
    std::string fast = text;
    suite::WrapAt80(fast);
    ASSERT_EQ(fast, WrapReference(text)) << "round " << round;
  }
}

TEST(TextTest, WrapAt80LongText) {
  // A long message is wrapped in one walk (the old rule measured every line
  // again for each character).
  std::string text;
  // Each group is eight letters and a blank, so a blank is always near enough to break at. Every
  // break then replaces a character, and the size stays the same; an inserted line end would make
  // it grow.
  for (int i = 0; i < 200000; ++i) text += (i % 9 == 8) ? ' ' : 'x';
  std::string wrapped = text;
  suite::WrapAt80(wrapped);
  EXPECT_EQ(wrapped.size(), text.size());
  std::size_t start = 0, longest = 0;
  // The loop runs one step past the last character so that the final line, which has no line end
  // after it, is measured too.
  for (std::size_t i = 0; i <= wrapped.size(); ++i) {
    if (i == wrapped.size() || wrapped[i] == '\r') {
      longest = std::max(longest, i - start);
      start = i + 1;
    }
  }
  EXPECT_LE(longest, 80u);
}

}  // namespace
