// The nodelist's form: its first line (year, day number, check value), file
// names, the fields of an entry and the modem class; and the application of
// a nodediff, which must give exactly the list the diff describes or nothing.

#include "fido/nodelist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fido/netlist_line.h"
#include "fido/nodediff.h"
#include "suite/crc16.h"
#include "suite/line_reader.h"

namespace {

// A missing year or day is reported as 0, while a missing check value is an empty optional,
// because 0 is itself a possible check value. Leading zeros are decimal, so 00017 must give 17 and
// not the octal 15. The label matches in either case, and a trailing carriage return must not
// spoil the number before it.
TEST(NodelistHeader, YearDayAndCheckValue) {
  struct Case {
    std::string line;
    int year, day;
    std::optional<int> check;
  } cases[] = {
      {";A FidoNet Nodelist for Friday, November 4, 1994 -- Day number 308 : 12345", 1994, 308, 12345},
      {";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 00017\r", 2026, 2, 17},
      // The year is the date's: a day number or check value that looks like a year does not count.
      {";A Friday, July 17, 1992 -- Day number 198 : 19876", 1992, 198, 19876},
      {";A Friday, July 17, 1992 -- DAY NUMBER 199 : 1987", 1992, 199, 1987},
      {";A FidoNet Nodelist for Friday, December 31, 2099 -- Day number 365", 2099, 365, std::nullopt},
      // A time is no check value; a number too large for 16 bits neither.
      {";A Nodelist of 12:00, 2030 -- Day number 5", 2030, 5, std::nullopt},
      {";A Nodelist 2030 -- Day number 5 : 70000", 2030, 5, std::nullopt},
      {";A Nodelist 2030 -- Day number 5 : 12x", 2030, 5, std::nullopt},
      {";A Nodelist of some day -- Day number 5 : 1", 0, 5, 1},
      {"", 0, 0, std::nullopt},
      {";A 1994 with no day", 1994, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const fido::NodelistHeader h = fido::ReadNodelistHeader(c.line);
    EXPECT_EQ(h.year, c.year) << c.line;
    EXPECT_EQ(h.day, c.day) << c.line;
    // Both sides become optional<int>, so an absent value matches only nullopt and a present one
    // is compared as a plain number.
    EXPECT_EQ(h.checkValue ? std::optional<int>(*h.checkValue) : std::nullopt, c.check) << c.line;
  }
}

TEST(NodelistNames, ExtensionsAndDiffBase) {
  EXPECT_EQ(fido::ListExtensionNumber("NODELIST.308", "NODELIST"), 308);
  // The base name matches without regard to case, and 008 is decimal: read as octal it would not
  // be a number at all.
  EXPECT_EQ(fido::ListExtensionNumber("nodelist.008", "NODELIST"), 8);
  EXPECT_EQ(fido::ListExtensionNumber("NODELIST.Z08", "NODELIST"), -1);  // an archive
  EXPECT_EQ(fido::ListExtensionNumber("NODELIST.308.new", "NODELIST"), -1);
  EXPECT_EQ(fido::ListExtensionNumber("NODELISTX.308", "NODELIST"), -1);
  EXPECT_EQ(fido::ListExtensionNumber("NODELIST", "NODELIST"), -1);
  EXPECT_EQ(fido::DiffBaseName("NODELIST"), "NODEDIFF");
  // Only the ending "List" is replaced, found in any case and written back as DIFF, while the
  // letters before it stay as they are. A name without that ending gives an empty string.
  EXPECT_EQ(fido::DiffBaseName("FNetList"), "FNetDIFF");
  EXPECT_EQ(fido::DiffBaseName("NODES"), "");
}

TEST(NodelistEntry, FieldsAndModemClass) {
  // The keyword comes back in upper case and underscores in the three text fields become spaces.
  // Everything after the speed stays together as flags, commas included.
  const fido::NodelistEntry e = fido::SplitEntry("hub,100,Hub_Board,Ham_burg,Sam_Sysop,49-40-100,9600,CM,XA,H16");
  EXPECT_EQ(e.keyword, "HUB");
  EXPECT_EQ(fido::EntryNumber(e.number), 100);
  EXPECT_EQ(e.name, "Hub Board");
  EXPECT_EQ(e.location, "Ham burg");
  EXPECT_EQ(e.sysop, "Sam Sysop");
  EXPECT_EQ(e.phone, "49-40-100");
  EXPECT_EQ(e.speed, "9600");
  EXPECT_EQ(e.flags, "CM,XA,H16");
  EXPECT_EQ(e.speedAndFlags, "9600,CM,XA,H16");
  // The leading comma makes the keyword empty but still holds its place, so 8 is the number and
  // Few the name. Fields past the end of the line are empty.
  const fido::NodelistEntry few = fido::SplitEntry(",8,Few");
  EXPECT_EQ(few.name, "Few");
  EXPECT_EQ(few.phone, "");
  EXPECT_EQ(few.flags, "");
  // The result -1 marks text that is not wholly a number or lies out of range; 32768 is one more
  // than the largest signed 16-bit value.
  for (const char* bad : {"x9", "", "-1", "32768", "1 2", "123456"}) EXPECT_EQ(fido::EntryNumber(bad), -1) << bad;

  // The rows fix the precedence among flags. HST together with V32B gives HST/DS, yet VFC wins
  // over that same pair. A flag can also outrank the speed, as 300 with V22 gives 1200. Text that
  // fits no class gives six question marks.
  struct Case {
    const char* text;
    const char* modemClass;
  } classes[] = {
      {"9600,CM,XA,V32B,V42B", "V32bis"}, {"9600,HST,V32B", "HST/DS"}, {"9600,v32,h14", "HST/DS"},
      {"28800,VFC,V32B,HST", "VFast"},    {"9600,H16", "HST"},         {"9600,ZYX", "V32bis"},
      {"9600,MAX", "V32"},                {"9600,V32", "V32"},         {"9600,H96", "Hayes"},
      {"9600,CSP", "CmpCom"},             {"2400,MNP", "2400"},        {"300,V22", "1200"},
      {"1200", "1200"},                   {"33600,CM,XA,V34", "??????"}, {"", "??????"},
  };
  for (const Case& c : classes) EXPECT_EQ(fido::ModemClass(c.text), c.modemClass) << c.text;
}

TEST(NetlistLine, WorkLineAndItsNetlistForm) {
  // The name and the phone number are both too long on purpose: the line must keep its fixed
  // length by cutting them, or the columns after them would shift.
  const std::string work = fido::WorkLine(2, 250, 100, "  ", "A Board With A Name Longer Than Its Column",
                                          "49-40-100-200-300-400", "HST");
  ASSERT_EQ(work.size(), fido::kNetlistLineLength);
  EXPECT_EQ(work.substr(0, 21), "00002:00250/00100    ");
  // The phone column holds 18 characters, so the 21 given lose their last three.
  EXPECT_EQ(fido::PhoneOfLine(work), "49-40-100-200-300-");
  const std::optional<std::string> shown = fido::NetlistLineOf(work);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->substr(0, 18), "2:250/100         ");
  // The address fills 17 characters in both forms. Without its zeros, 2:250/100 takes 9 and is
  // padded with 8 spaces, so everything from offset 17 on must be unchanged.
  EXPECT_EQ(shown->substr(17), work.substr(17));
  EXPECT_FALSE(fido::NetlistLineOf("0000x:00250/00100 rest"));
  EXPECT_FALSE(fido::NetlistLineOf("short"));
}

// A list with a first line carrying the check value of its other lines.
std::string List(std::string_view day, std::string_view body, std::string_view eol = "\r\n") {
  // The check value is taken over the body with its line ends and leaves out the first line, which
  // could not contain a sum over itself.
  return ";A FidoNet Nodelist for Friday, January " + std::string(day) + ", 2026 -- Day number " + std::string(day) +
         " : " + std::to_string(suite::Crc16(body)) + std::string(eol) + std::string(body);
}

struct Applied {
  fido::NodediffResult result;
  std::string out;
};
// The limit goes to both readers. Output is gathered piece by piece in a string the result owns,
// so callers may pass temporaries. Bytes delivered before a refusal would stay in it, so look at
// applied first.
Applied Apply(std::string_view oldList, std::string_view diff, std::size_t limit = suite::LineReader::kDefaultLimit) {
  suite::LineReader o(oldList, limit), d(diff, limit);
  Applied a;
  a.result = fido::ApplyNodediff(o, d, [&](std::string_view bytes) { a.out += bytes; });
  return a;
}

TEST(Nodediff, GivesExactlyTheListItDescribes) {
  for (const std::string eol : {"\r\n", "\n"}) {
    const std::string oldBody = "Zone,2,Z" + eol + "Host,250,N" + eol + ",1,One" + eol + ",2,Two" + eol;
    const std::string newBody = "Zone,2,Z" + eol + "Host,250,N" + eol + ",1,One" + eol + ",3,Three" + eol;
    const std::string oldList = List("2", oldBody, eol);
    const std::string newList = List("9", newBody, eol);
    // The first line is taken with its line end, since a diff opens with a copy of the old list's
    // first line to show which list it belongs to.
    const std::string header = oldList.substr(0, oldList.find('\n') + 1);
    const std::string newHeader = newList.substr(0, newList.find('\n') + 1);
    // An old list with an end-of-file mark, a diff with a comment, blank
    // counts and one of its own.
    const std::string diff = header + "D1" + eol + "A1" + eol + newHeader + ";comment" + eol + "C 3" + eol + "D1" +
                             eol + "A1" + eol + ",3,Three" + eol + "\x1a";
    const Applied a = Apply(oldList + "\x1a", diff);
    ASSERT_TRUE(a.result.applied) << a.result.why;
    EXPECT_EQ(a.out, newList);
    EXPECT_EQ(a.result.newHeader, newHeader.substr(0, newHeader.size() - eol.size()));
    // The counts include the first lines: D1 and A1 swap the header, C 3 copies Zone, Host and
    // entry 1, then D1 and A1 swap entry 2 for entry 3. The comment line counts as nothing.
    EXPECT_EQ(a.result.added, 2);
    EXPECT_EQ(a.result.copied, 3);
    EXPECT_EQ(a.result.deleted, 2);
  }
}

TEST(Nodediff, ALineLongerThanTheReadersLimitIsCopiedWhole) {
  const std::string longLine = ",1," + std::string(10000, 'x') + "\r\n";
  const std::string oldList = List("2", "Host,250,N\r\n" + longLine);
  const std::string newList = List("9", "Host,250,N\r\n" + longLine + ",2,Two\r\n");
  const std::string header = oldList.substr(0, oldList.find('\n') + 1);
  const std::string newHeader = newList.substr(0, newList.find('\n') + 1);
  // C2 means Host and the long line. That line has 10005 bytes against a limit of 256, so its
  // pieces must count as one line, or copying would stop inside it.
  const Applied a = Apply(oldList, header + "D1\r\nA1\r\n" + newHeader + "C2\r\nA1\r\n,2,Two\r\n", 256);
  ASSERT_TRUE(a.result.applied) << a.result.why;
  EXPECT_EQ(a.out, newList);
}

TEST(Nodediff, RefusesWhatItCannotApply) {
  // This list has three lines. After D1 two remain, so C5 asks for too many, C1 leaves one over,
  // and D3 at the start removes everything.
  const std::string oldList = List("2", "Host,250,N\r\n,1,One\r\n");
  const std::string header = oldList.substr(0, oldList.find('\n') + 1);
  const std::string goodHeader = List("9", "Host,250,N\r\n,1,One\r\n,2,Two\r\n").substr(0, header.size());
  // With no check value here, the cases using this line can fail only for the reason they name.
  const std::string noCheck = ";A FidoNet Nodelist for Friday, January 9, 2026 -- Day number 9\r\n";
  struct Case {
    std::string what, diff, why;
  } cases[] = {
      {"another first line", ";A FidoNet Nodelist for Friday, January 1, 2026 -- Day number 1 : 1\r\nC3\r\n",
       "its first line is not"},
      {"an empty diff", "", "it is empty"},
      {"a count past the old list", header + "D1\r\nA1\r\n" + noCheck + "C5\r\n", "runs past the end of the old list"},
      {"a count past the diff", header + "D1\r\nA3\r\n" + noCheck + ",2,Two\r\n", "it ends inside the lines"},
      {"a count that is no number", header + "D1\r\nA1\r\n" + noCheck + "Cx\r\n", "has no count"},
      {"a line that is no command", header + "D1\r\nA1\r\n" + noCheck + "C2\r\nX1\r\n", "is no command"},
      {"lines of the old list left over", header + "D1\r\nA1\r\n" + noCheck + "C1\r\n", "left over"},
      {"the wrong check value", header + "D1\r\nA1\r\n" + goodHeader + "C2\r\nA1\r\n,2,Too\r\n", "check value"},
      {"nothing but deletions", header + "D3\r\n", "empty list"},
  };
  for (const Case& c : cases) {
    const Applied a = Apply(oldList, c.diff);
    EXPECT_FALSE(a.result.applied) << c.what;
    // Only a fragment of the reason is searched for, so the wording around it may change but the
    // fragment must stay.
    EXPECT_NE(a.result.why.find(c.why), std::string::npos) << c.what << ": " << a.result.why;
  }
  // Without a check value in its first line the new list is taken as the diff makes it.
  const Applied a = Apply(oldList, header + "D1\r\nA1\r\n" + noCheck + "C2\r\nA1\r\n,2,Two\r\n");
  EXPECT_TRUE(a.result.applied) << a.result.why;
  EXPECT_EQ(a.out, noCheck + "Host,250,N\r\n,1,One\r\n,2,Two\r\n");
}

}  // namespace
