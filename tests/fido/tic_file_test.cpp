// TIC files: the reader's keywords, the names it refuses, the stored text it
// keeps and how the writer splits that text again.

#include "fido/tic_file.h"

#include <gtest/gtest.h>

#include "suite/crc32.h"

namespace {

// The mark in front of a hidden line of the stored text. The literal is split because a hex escape
// takes every hex digit that follows: "\x040" would be the single character 0x40.
const std::string kHide = "\x04" "0";

TEST(TicFile, NamesAndCrc) {
  // The number is filled with zeros to six digits, which with the two letters makes an
  // eight-character DOS name.
  EXPECT_EQ(fido::TicFileName(4711), "TK004711.TIC");
  EXPECT_EQ(fido::TicFileName(0), "TK000000.TIC");
  EXPECT_EQ(fido::TicFileName(999999), "TK999999.TIC");
  EXPECT_EQ(suite::Crc32(std::string_view("123456789")), 0xCBF43926u);
  // The second argument is the CRC of the bytes before, so a file can be read in pieces: "12345"
  // and then "6789" gives the same value as the whole text.
  EXPECT_EQ(suite::Crc32(std::string_view("6789"), suite::Crc32(std::string_view("12345"))), 0xCBF43926u);
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {{"CBF43926", 0xCBF43926u}, {"cbf43926", 0xCBF43926u}, {"1A", 0x1Au},
               {"", std::nullopt},        {"CBF439261", std::nullopt}, {"XYZ", std::nullopt}, {"-1", std::nullopt}};
  // One to eight hex digits in either case are a CRC. An empty text, a ninth digit, a sign or
  // another letter gives no value instead of 0, which could be a real CRC.
  for (const Case& c : cases) EXPECT_EQ(fido::ParseTicCrc(c.text), c.value) << c.text;
}

// A TIC as other FidoNet software writes it, with line ends of three kinds,
// keywords in several cases and a DOS end marker.
TEST(TicFile, ReaderTakesTheKeywords) {
  const std::string text =
      "Area NEWFILES\r\n"
      "Origin 1:105/7\r\n"
      "From 1:105/3\n"
      "file NODELIST.Z01 extra words\r"
      "desc First description\r\n"
      "Description Weekly list\r\n"
      "LDesc A longer one\r\n"
      "Magic OLD\r\n"
      "MAGIC WEEKLY\r\n"
      "Size 1234\r\n"
      "Crc 0ABC1234\r\n"
      "Created by Someone 1.0\r\n"
      "Path 1:105/7 787654321 Sun Nov 06 13:05:22 1994 UTC\r\n"
      "PATH 1:105/3 787654400 Sun Nov 06 13:06:40 1994 UTC\r\n"
      "Seenby 1:105/7\r\n"
      "SEENBY 1:105/3\r\n"
      "Pw  Secret \r\n"
      "\r\n"
      "\x1A junk after the end";
  const fido::TicValues v = fido::ReadTicValues(text);
  EXPECT_EQ(v.area, "NEWFILES");
  EXPECT_EQ(v.origin, "1:105/7");
  EXPECT_EQ(v.from, "1:105/3");
  // Only the first word is the file name; the rest of the line is dropped.
  EXPECT_EQ(v.file, "NODELIST.Z01");
  // Where a keyword comes twice the last one counts, and "desc" and "Description" are the same
  // keyword. MAGIC follows the same rule.
  EXPECT_EQ(v.description, "Weekly list");
  EXPECT_EQ(v.magic, "WEEKLY");
  EXPECT_EQ(v.magicLine, "MAGIC WEEKLY");
  EXPECT_EQ(v.password, "Secret");
  EXPECT_EQ(v.crc, "0ABC1234");
  EXPECT_EQ(v.pathLines, (std::vector<std::string>{"Path 1:105/7 787654321 Sun Nov 06 13:05:22 1994 UTC",
                                                   "PATH 1:105/3 787654400 Sun Nov 06 13:06:40 1994 UTC"}));
  EXPECT_EQ(v.seenByLines, (std::vector<std::string>{"Seenby 1:105/7", "SEENBY 1:105/3"}));
  // Lines without a field of their own are kept in order, the empty one included. The "Created"
  // line is dropped, and so is everything behind the end marker.
  EXPECT_EQ(v.otherLines, (std::vector<std::string>{"LDesc A longer one", "Size 1234", ""}));
  EXPECT_EQ(fido::TicSender(text), "1:105/3");
  // The keyword must be a whole word, so "Fromage" does not count as "From".
  EXPECT_EQ(fido::TicSender("Fromage 2:1/1\r\nfrom  1:105/4 \r\n"), "1:105/4");
  EXPECT_EQ(fido::TicSender("Area X\r\n"), "");

  // The order is fixed: magic line, path lines, seen-by lines, then the others. Only path and
  // seen-by lines get the mark. The password is not in the text.
  EXPECT_EQ(fido::StoredTicText(v, false), "MAGIC WEEKLY\r\n" + kHide + "Path 1:105/7 787654321 Sun Nov 06 13:05:22 1994 UTC\r\n" +
                                              kHide + "PATH 1:105/3 787654400 Sun Nov 06 13:06:40 1994 UTC\r\n" + kHide +
                                              "Seenby 1:105/7\r\n" + kHide + "SEENBY 1:105/3\r\n" +
                                              "LDesc A longer one\r\nSize 1234\r\n\r\n");
  EXPECT_TRUE(fido::StoredTicText(v, true).starts_with("AREA:NEWFILES\r\nMAGIC WEEKLY\r\n"));
}

// The first marked line ends "before", and marked path lines fill "paths" until another kind of
// line comes; everything from there on is "rest". The mark decides, not the word: an unmarked
// "Path x" is ordinary text. The writer can put its own path line between "paths" and "rest".
TEST(TicFile, StoredTextSplitForTheWriter) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> before, paths, rest;
  } cases[] = {
      {"as the pass stores it", "MAGIC W\r\n" + kHide + "Path a\r\n" + kHide + "path b\r\n" + kHide + "Seenby c\r\n" +
                                    kHide + "SEENBY d\r\nLDesc e\r\n",
       {"MAGIC W"}, {"Path a", "path b"}, {"Seenby c", "SEENBY d", "LDesc e"}},
      {"no hidden lines", "Just text\r\nPath x\r\n", {"Just text", "Path x"}, {}, {}},
      {"seen-by lines only", "A\r\n" + kHide + "Seenby c\r\n", {"A"}, {}, {"Seenby c"}},
      {"a path line after the seen-by lines", kHide + "Seenby c\r\n" + kHide + "Path a\r\n", {}, {}, {"Seenby c", "Path a"}},
      {"no seen-by lines: the kept lines after ours", "M\r\n" + kHide + "Path a\r\nLDesc e\r\n", {"M"}, {"Path a"}, {"LDesc e"}},
  };
  for (const Case& c : cases) {
    const fido::StoredTicParts p = fido::SplitStoredTicText(c.text);
    EXPECT_EQ(p.before, c.before) << c.what;
    EXPECT_EQ(p.paths, c.paths) << c.what;
    EXPECT_EQ(p.rest, c.rest) << c.what;
  }
}

// Besides paths, drives, wildcards, control characters and a leading dash, names shaped like the
// mailer's own files (packets, bundles, TICs, requests) are refused. Otherwise a received file
// could be taken for one of them.
TEST(TicFile, RefusedFileNames) {
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {
      {"NEWS.ZIP", false},     {"nodelist.z01", false},  {"NODEDIFF.A05", false}, {"README", false},
      {".hidden", false},      {"", true},               {"..", true},           {"...", true},
      {"..\\NET.2", true},     {"a..b", true},           {"C:NEWS.ZIP", true},   {"/etc/passwd", true},
      {"dir/NEWS.ZIP", true},  {"dir\\NEWS.ZIP", true},  {"*.*", true},          {"NEWS.?IP", true},
      {"-rf", true},           {"A\x01" "B", true},      {"06130522.PKT", true}, {"00000027.MO1", true},
      {"TK004711.TIC", true},  {"06130522.LST", true},   {"0069002A.REQ", true}, {"00690003.FLO", true},
      {"X.BAD", true},         {"X.BAD2", true},
  };
  // The function returns the reason for refusing, so an empty text means that the name is
  // accepted.
  for (const Case& c : cases) EXPECT_EQ(!fido::RefusedTicFileName(c.name).empty(), c.refused) << c.name;
}

}  // namespace
