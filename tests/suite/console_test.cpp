// The console: code page 437 display, the plain and ANSI screens, colour
// schemes, the ruler and the field editor.

#include "suite/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "suite/dates.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace {

using suite::Console;
using suite::Cp437ToUtf8;
using suite::Runtime;

// Console output caught in memory.
class Capture {
 public:
  // open_memstream keeps writing through the addresses of buf_ and len_, so both must be declared
  // before file_. Members are initialised in declaration order, and with file_ first the defaults
  // of the other two would overwrite what the stream had just stored.
  Capture() : file_(open_memstream(&buf_, &len_)) {}
  ~Capture() {
    // fclose may still write to the buffer, so it comes before free. The buffer belongs to the
    // caller of open_memstream, not to the stream.
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string All() {
    // buf_ and len_ are current only after a flush, and the buffer may move as it grows. Hence the
    // flush first and a copy as the result, never a pointer into buf_.
    std::fflush(file_);
    return std::string(buf_, len_);
  }
  // What was written since the last call.
  std::string Next() {
    std::string all = All();
    std::string part = all.substr(mark_);
    // The mark moves to the end of everything read so far. Tests also call Next() and drop the
    // result, to forget setup output before the step they check.
    mark_ = all.size();
    return part;
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* file_;
  std::size_t mark_ = 0;
};

std::string Esc(const std::string& s) { return "\x1b[" + s; }

// The lines between line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      std::string l = text.substr(start, i - start);
      // One '\r' before the line end is dropped, so text ended with LF and text ended with CR LF
      // give the same lines.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out.push_back(l);
      start = i + 1;
    }
  // An unfinished last line is kept, but a closing line end adds no empty entry: "a\n" gives one
  // line and "a\n\nb" gives three.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Keys from a list; -1 once it is used up.
std::function<int()> Keys(std::vector<int> keys) {
  // std::function copies its target, so the position lives behind a shared pointer. Copies of the
  // key source then go on from the same place instead of each starting over.
  auto at = std::make_shared<std::size_t>(0);
  return [keys, at]() { return *at < keys.size() ? keys[(*at)++] : -1; };
}

class ConsoleTest : public ::testing::Test {
 protected:
  void Ansi(bool mono = false) { rt.console.Setup(true, mono, out.file()); }
  void Plain() { rt.console.Setup(false, false, out.file()); }
  // Declared before rt and so destroyed after it: the stream handed to the console stays open for
  // as long as the console exists.
  Capture out;
  Runtime rt;
};

TEST(Cp437, Glyphs) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {'A', "A"},         {' ', " "},          {196, "\u2500"},      {179, "\u2502"},  {205, "\u2550"},
      {128, "\u00C7"},    {0x9E, "\u20A7"},    {0xE1, "\u00DF"},     {0xFF, "\u00A0"}, {0x7F, "\u2302"},
      {0x01, "\u263A"},   {0x03, "\u2665"},    {0x1B, "\u2190"},     {0x07, "\u2022"}, {0x08, "\u25D8"},
      {0x00, " "},        {0x09, " "},         {'\r', "\r"},         {'\n', "\n"},
  };
  // The string is built with a length of one because byte 0x00 in a C string would give an empty
  // text, and its case expects a blank.
  for (const auto& c : cases)
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << "byte " << int(c.byte);
}

TEST(Cp437, NoControlBytesReachTheTerminalAndPrintableBytesAreDistinct) {
  for (int b = 0; b < 256; ++b) {
    const std::string u = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    ASSERT_FALSE(u.empty());
    if (b != '\r' && b != '\n') {
      // In UTF-8 the bytes of a multi-byte character are 0x80 or higher, so this check can fail
      // only for a real control byte or DEL. CR and LF are left out because they pass through
      // unchanged.
      for (unsigned char ch : u) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "byte " << b;
    }
    // The way back is checked from 32 up. Below that it can't hold for every byte, as 0x00 and
    // 0x09 are both shown as a space.
    if (b >= 32) {
      // Back from the shown character to the byte: every glyph is its own.
      char32_t c = 0;
      const auto* p = reinterpret_cast<const unsigned char*>(u.data());
      // Decodes one UTF-8 character by its length. Byte 128 is shown as C3 87, which gives (3 <<
      // 6) | 7 = 0xC7; byte 196 is shown as E2 94 80, which gives 0x2000 | 0x500 = 0x2500.
      if (u.size() == 1) c = p[0];
      else if (u.size() == 2) c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      else c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      EXPECT_EQ(suite::UnicodeToCp437(c), b);
    }
  }
}

TEST(Ruler, MarksSetIntoTheLine) {
  const std::string r = suite::RulerText();
  // The length is taken in code page bytes, one per screen column. After conversion each line
  // character takes three bytes and the size no longer says how wide the ruler is.
  ASSERT_EQ(r.size(), 70u);
  EXPECT_EQ(Cp437ToUtf8(r),
            "──05%────15%────25%────35%────45%────55%────65%────75%────85%────95%──");
}

TEST_F(ConsoleTest, PlainModeWritesOnlyTheLines) {
  Plain();
  rt.ProgramTitle = "ORIN Fido Tosser";
  // The header prints the time of day, and the second may change while it runs. The clock is read
  // on both sides and either reading is accepted below.
  const std::string before = suite::Clock12Text(rt.clock->TimeText());
  suite::ProgramHeader(rt, 0);
  const std::string after = suite::Clock12Text(rt.clock->TimeText());
  suite::SectionTitle(rt, "Tossing Mail");
  suite::PercentBar(rt, 50);
  rt.console.Line("  Packet 0001ABCD.PKT");
  suite::PercentBar(rt, -1);
  rt.console.SetColourScheme("Title");
  rt.console.Beep();
  rt.console.MoveTo(5, 5);

  const std::string text = out.All();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\a'), std::string::npos);
  const auto lines = Lines(text);
  // Four lines come from the header, one from the section title and one from Line. The percent
  // bar, the colour scheme, the beep and the cursor move must add nothing in plain mode.
  ASSERT_EQ(lines.size(), 6u);
  const std::string title = "ORIN Fido Tosser 7.00.05";
  // The title is padded to 68 columns and the date takes 11, so the line is 79 wide. The 12-hour
  // time below is 11 characters as well and ends in the same column.
  EXPECT_EQ(lines[0], suite::PadRight(title, 68) + suite::ShortDateText(rt.clock->DateText()));
  const std::string rule = suite::PadRight(std::string(title.size(), '='), 68);
  EXPECT_TRUE(lines[1] == rule + before || lines[1] == rule + after) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Tossing Mail");
  EXPECT_EQ(lines[5], "  Packet 0001ABCD.PKT");
}

TEST_F(ConsoleTest, ProgramHeaderAlsoGoesIntoTheOpenFile) {
  Plain();
  rt.ProgramTitle = "ORIN Fido Mailer";
  // The process number in the name keeps test runs going on at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("orin-console-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "nodus1.tos").string();
  suite::OpenFile(rt, name, "OUTPUT", "WRITE", suite::kTossLogFile, 0);
  suite::ProgramHeader(rt, suite::kTossLogFile);
  // The log is closed before it is read back, so the comparison sees the finished file.
  rt.files.CloseAll();
  auto file = suite::ReadWholeText(rt, name);
  ASSERT_TRUE(file.ok());
  std::string console = out.All();
  // The same four lines, ended with CR LF in the file.
  std::string expected;
  for (const auto& l : Lines(console)) expected += l + "\r\n";
  EXPECT_EQ(*file, expected);
  // Without this count the comparison above would also pass if both the console and the file were
  // empty.
  EXPECT_EQ(Lines(console).size(), 4u);
  std::filesystem::remove_all(dir);
}

TEST_F(ConsoleTest, AnsiSectionTitle) {
  Ansi();
  suite::SectionTitle(rt, "Tossing Mail");
  // The region is opened to all 25 rows to write the title on row 9, then narrowed to rows 10-24.
  // Colour numbers follow the PC order, so Title, 15 on 1, is sent as 97;44 and Normal, 11 on 0,
  // as 96;40.
  std::string expected = Esc("1;25r") + Esc("9;1H") + std::string(80, ' ') + Esc("9;1H") + Esc("97;44m") +
                         suite::PadRight("Tossing Mail", 79) + "\n" + Esc("96;40m") + Esc("10;24r") +
                         Esc("10;1H");
  // The rows are erased one at a time, which leaves row 25, the row of the percent ruler,
  // untouched.
  for (int r = 10; r <= 24; ++r) expected += Esc(std::to_string(r) + ";1H") + Esc("2K");
  expected += Esc("10;1H");
  // All() starts at the first byte, so this also shows that Setup itself writes nothing.
  EXPECT_EQ(out.All(), expected);
  EXPECT_EQ(rt.console.Row(), 10);
  EXPECT_EQ(rt.console.RegionTop(), 10);
  EXPECT_EQ(rt.console.RegionBottom(), 24);
}

TEST_F(ConsoleTest, AnsiPercentBarAtHalf) {
  Ansi();
  suite::SectionTitle(rt, "Packing Mail");
  for (int i = 0; i < 3; ++i) rt.console.Line("status");
  // The title leaves the cursor on row 10 and three status lines move it to 13, the row the bar
  // has to return to.
  ASSERT_EQ(rt.console.Row(), 13);
  out.Next();
  suite::PercentBar(rt, 50);
  // Half of the 70 ruler characters is 35 in the bar colours, with the rest in 92;40. Five blanks
  // before and four after make 79 columns. A terminal homes its cursor when the region changes,
  // which is why 13;1H follows both region commands.
  const std::string expected = Esc("1;25r") + Esc("13;1H") + Esc("25;1H") + Esc("97;44m") + "     " + Esc("93;41m") +
                               "──05%────15%────25%────35%────45%──" + Esc("92;40m") +
                               "──55%────65%────75%────85%────95%──" + Esc("97;44m") + "    " + Esc("96;40m") +
                               Esc("13;1H") + Esc("10;24r") + Esc("13;1H");
  EXPECT_EQ(out.Next(), expected);
  EXPECT_EQ(rt.console.Row(), 13);
}

// How many ruler characters the bar colours for a share.
int BarLength(const std::string& drawn) {
  const std::string bar = Esc("93;41m"), rest = Esc("92;40m");
  const auto a = drawn.find(bar), b = drawn.find(rest);
  if (a == std::string::npos || b == std::string::npos) return -1;
  int n = 0;
  for (std::size_t i = a + bar.size(); i < b; ++i)
    if ((static_cast<unsigned char>(drawn[i]) & 0xC0) != 0x80) ++n;
  return n;
}

TEST_F(ConsoleTest, PercentBarRounding) {
  Ansi();
  const struct {
    double percent;
    int coloured;
  } cases[] = {{0, 0}, {0.7, 0}, {0.72, 1}, {1, 1}, {50, 35}, {99.4, 70}, {100, 70}, {250, 70}};
  for (const auto& c : cases) {
    out.Next();
    suite::PercentBar(rt, c.percent);
    EXPECT_EQ(BarLength(out.Next()), c.coloured) << c.percent;
  }
}

TEST_F(ConsoleTest, PercentBarBelowZeroBlanksTheRuler) {
  Ansi();
  suite::SectionTitle(rt, "Packing Mail");
  // Five lines from row 10 leave the cursor on 15, so a return to the top of the region would show
  // up as a difference.
  for (int i = 0; i < 5; ++i) rt.console.Line("status");
  suite::PercentBar(rt, 40);
  out.Next();
  suite::PercentBar(rt, -1);
  // Row 25 blanked; the status lines go on scrolling in rows 10-24 from where they were.
  EXPECT_EQ(out.Next(), Esc("1;25r") + Esc("15;1H") + Esc("25;1H") + std::string(79, ' ') + Esc("15;1H") +
                            Esc("10;24r") + Esc("15;1H"));
  EXPECT_EQ(rt.console.Row(), 15);
  EXPECT_EQ(rt.console.RegionTop(), 10);
  EXPECT_EQ(rt.console.RegionBottom(), 24);
}

TEST_F(ConsoleTest, RowFollowsTheScrollingRegion) {
  Ansi();
  suite::SectionTitle(rt, "Tossing Mail");
  // Fourteen lines reach row 24; the other 26 must scroll the region without raising the row
  // count.
  for (int i = 0; i < 40; ++i) rt.console.Line("status line");
  EXPECT_EQ(rt.console.Row(), 24);  // the region scrolls, the row stays at its bottom
  // Changing the region leaves the cursor where the status lines were (the
  // terminal would put it home, over the title block).
  out.Next();
  rt.console.FullScreenView();
  EXPECT_EQ(out.Next(), Esc("1;25r") + Esc("24;1H"));
  EXPECT_EQ(rt.console.Row(), 24);
  // A line of exactly 80 characters and its line end take one row.
  suite::SectionTitle(rt, "Tossing Mail");
  rt.console.Line(std::string(80, 'x'));
  // The terminal stays on the row after its 80th character and wraps only when another one comes.
  // Counting a wrap here would put the tracked row one too far down.
  EXPECT_EQ(rt.console.Row(), 11);
  // A longer one wraps.
  rt.console.Line(std::string(81, 'x'));
  // Character 81 goes onto a second row, and the line end moves on from there: 11 becomes 13.
  EXPECT_EQ(rt.console.Row(), 13);
}

TEST_F(ConsoleTest, ColourSchemes) {
  const struct {
    const char* scheme;
    int fg, bg, monoFg, monoBg;
  } table[] = {{"Normal", 11, 0, 7, 0}, {"Title", 15, 1, 0, 7},     {"Bar", 14, 4, 0, 7},
               {"Edit", 14, 1, 0, 7},   {"Copyright", 10, 0, 7, 0}, {"Program", 14, 0, 7, 0}};
  // "/MONO" anywhere in the command line, in any case, picks the monochrome pairs.
  for (const char* line : {"1 NETWORKID=2 /T", "1 NETWORKID=2 /t /mono", "1 /Mono NETWORKID=2 /T"}) {
    rt.commandLine = line;
    suite::StartConsole(rt);
    // Looking for "ono" skips the one letter whose case differs between "/mono" and "/Mono".
    const bool mono = std::string(line).find("ono") != std::string::npos;
    EXPECT_EQ(rt.console.mono(), mono) << line;
    // Setup is called again to turn ANSI on and send the output to the capture, passing on the
    // mono flag that StartConsole has just worked out.
    rt.console.Setup(true, rt.console.mono(), out.file());
    for (const auto& s : table) {
      rt.console.SetColourScheme(s.scheme);
      EXPECT_EQ(rt.console.Foreground(), mono ? s.monoFg : s.fg) << s.scheme << " " << line;
      EXPECT_EQ(rt.console.Background(), mono ? s.monoBg : s.bg) << s.scheme << " " << line;
      rt.console.SetColourScheme("Bright");  // unknown: nothing changes
      // Scheme names are matched with their case, so "title" is unknown too. If it were accepted,
      // the Normal row would show 15 here instead of 11.
      rt.console.SetColourScheme("title");
      EXPECT_EQ(rt.console.Foreground(), mono ? s.monoFg : s.fg);
    }
  }
  out.Next();
  rt.console.SetColourScheme("Title");
  rt.console.SetColourScheme("Normal");
  // The last command line in the loop had "/Mono", so these are the monochrome pairs: 0 on 7, then
  // 7 on 0.
  EXPECT_EQ(out.Next(), Esc("30;47m") + Esc("37;40m"));
}

struct EditCase {
  const char* name;
  std::string text;
  int width;
  std::vector<int> keys;
  std::string result;
  int beeps;
};

TEST_F(ConsoleTest, EditField) {
  // In the first case X and Y beep at the full width, 8 removes the H, Z takes its place and 13
  // accepts. In the second, d and four Backspaces empty the field, the fifth beeps, and 27 throws
  // the typed x away and brings back "abc".
  const EditCase cases[] = {
      {"full field beeps, Backspace makes room", "ABCDEFGH", 8, {'X', 'Y', 8, 'Z', 13}, "ABCDEFGZ", 2},
      {"Escape restores", "abc", 8, {'d', 8, 8, 8, 8, 8, 'x', 27}, "abc", 1},
      {"Backspace on empty beeps", "", 4, {8, 'a', 13}, "a", 1},
      {"extended and control keys ignored", "ab", 8, {suite::kExtendedKey + 'A', 1, 31, 'c', 13}, "abc", 0},
      {"upper half of the code page accepted", "", 8, {0x81, 0xE1, 255, 13}, "\x81\xE1\xFF", 0},
      {"keys running out cancel", "keep", 8, {8, 8}, "keep", 0},
  };
  for (const auto& c : cases) {
    Ansi();
    rt.console.MoveTo(12, 20);
    rt.console.SetKeySource(Keys(c.keys));
    // Drops the output of the cursor move, so the bells and the drawing below belong to EditField
    // alone.
    out.Next();
    std::string text = c.text;
    suite::EditField(rt, text, c.width);
    const std::string drawn = out.Next();
    EXPECT_EQ(text, c.result) << c.name;
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\a'), c.beeps) << c.name;
    // The field as it ends is shown in the "Edit" scheme at the cursor, and the cursor is back.
    const std::string last = Esc("12;20H") + Esc("93;44m") + Cp437ToUtf8(suite::PadRight(c.result, c.width)) +
                             Esc("96;40m") + Esc("12;20H");
    // Only the end of the output is compared: how often the field is redrawn in between is left
    // open, but the final drawing and the cursor position are not.
    EXPECT_TRUE(drawn.size() >= last.size() && drawn.substr(drawn.size() - last.size()) == last) << c.name;
    EXPECT_EQ(rt.console.Row(), 12);
    EXPECT_EQ(rt.console.Column(), 20);
  }
}

TEST_F(ConsoleTest, KeyWaitingDoesNotLoseTheKey) {
  Plain();
  rt.console.SetKeySource(Keys({' '}));
  EXPECT_TRUE(rt.console.KeyWaiting());
  // Finding out whether a key waits means taking it from the source, so the console has to hold
  // it. A second call that fetched again would get -1 and the space would be lost.
  EXPECT_TRUE(rt.console.KeyWaiting());
  EXPECT_EQ(rt.console.ReadKey(), ' ');
  EXPECT_FALSE(rt.console.KeyWaiting());
  EXPECT_EQ(rt.console.ReadKey(), -1);
}


// ------------------------------------------------------- the terminal itself

// A pseudo-terminal: the test writes what the keyboard sends on the master
// side; the console reads keys from the slave side.
struct KeyTerminal {
  // The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pair from becoming
  // the controlling terminal of the test process. If a step fails, slave stays -1, and the tests
  // check for that before going on.
  KeyTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
      slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~KeyTerminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void Send(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  int master = -1;
  int slave = -1;
};

TEST(TerminalKeys, SequencesOfXtermTheLinuxConsoleAndTmuxBecomeScanCodeKeys) {
  KeyTerminal term;
  ASSERT_GE(term.slave, 0);
  Capture out;
  Console console;
  console.Setup(false, false, out.file());
  console.SetKeyTerminal(term.slave);
  // This has to come before the first Send: in line mode the terminal holds input back until a
  // line end, and a lone arrow key would never arrive.
  ASSERT_TRUE(console.UseTerminalKeys());
  using namespace suite;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  // Modifiers are dropped, so Ctrl+Up is plain Up. An unknown sequence is swallowed whole and
  // gives a bare kExtendedKey, leaving the x after it intact. An Escape that starts no sequence is
  // a key of its own, even as the last byte sent.
  const Case cases[] = {
      {"cursor keys, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"cursor keys, SS3 (application mode)", "\x1bOA\x1bOB", {kKeyUp, kKeyDown}},
      {"Insert and Delete", "\x1b[2~\x1b[3~", {kKeyInsert, kKeyDelete}},
      {"with a modifier", "\x1b[1;5A\x1b[3;2~", {kKeyUp, kKeyDelete}},
      {"Home and End, three ways", "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~", {kKeyHome, kKeyEnd, kKeyHome, kKeyHome, kKeyEnd}},
      {"function keys: xterm, VT220, the Linux console", "\x1bOP\x1b[15~\x1b[[B\x1b[24~",
       {kKeyF1, kKeyF1 + 4, kKeyF1 + 1, kKeyF12}},
      {"an unknown sequence is no key of ours", "\x1b[99~x", {kExtendedKey, 'x'}},
      {"Escape followed by a letter", "\x1bx", {kKeyEscape, 'x'}},
      {"Escape twice, then a sequence", "\x1b\x1b\x1b[A", {kKeyEscape, kKeyEscape, kKeyUp}},
      {"Tab, Backspace sent as DEL, Enter sent as line feed", "\t\x7f\n\r", {kKeyTab, kKeyBackspace, kKeyReturn, kKeyReturn}},
      {"a burst of keys, all in order", "D\x1b[B\x1b[2~t555\x1b[A\x1b[3~y\x1b\x1b",
       {'D', kKeyDown, kKeyInsert, 't', '5', '5', '5', kKeyUp, kKeyDelete, 'y', kKeyEscape, kKeyEscape}},
      {"a lone Escape", "\x1b", {kKeyEscape}},
  };
  for (const Case& c : cases) {
    term.Send(c.bytes);
    std::vector<int> keys;
    // Reads exactly as many keys as expected, since a further read would have no input to take.
    // Surplus keys are caught by KeyWaiting below.
    for (std::size_t i = 0; i < c.keys.size(); ++i) keys.push_back(console.ReadKey());
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_FALSE(console.KeyWaiting()) << c.name;
  }
}

// The terminal as a stopped program leaves it: a child draws and reads keys
// on a pseudo-terminal and is stopped by a signal.
TEST(TerminalKeys, StoppedBySignalTheProgramLeavesTheTerminalAsItFoundIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    KeyTerminal term;
    ASSERT_GE(term.slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(term.slave, &before), 0);
    // The terminal must start in line mode; otherwise finding it unchanged at the end would prove
    // nothing.
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    // fork copies unwritten stdio output. Without the flush the child would send the test's own
    // pending text to the pseudo-terminal as well.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(term.slave, STDIN_FILENO);
      ::dup2(term.slave, STDOUT_FILENO);
      Console console;
      console.Setup(true, false, stdout);
      // _exit leaves without running the exit handlers and buffers inherited from the test
      // process. The parent then fails because "ready" never appears.
      if (!console.UseTerminalKeys()) ::_exit(3);
      // Sets a region and colours that differ from the terminal's defaults, so there is something
      // to put back when the signal comes.
      console.SetScrollRegion(10, 24);
      console.SetColours(14, 1);
      console.Write("ready");
      console.Flush();
      for (;;) ::pause();
    }
    ASSERT_GT(child, 0);
    // What the child drew, until "ready"; then the signal, and what it wrote on the way out.
    std::string shown;
    // Collects output until the terminal has been silent for waitMs. The stop at "ready" spares
    // the first call its full five seconds; it can't end the second call early, as the text is
    // cleared before that.
    const auto readMaster = [&](int waitMs) {
      pollfd p{term.master, POLLIN, 0};
      while (::poll(&p, 1, waitMs) > 0) {
        char buf[512];
        const ssize_t n = ::read(term.master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<std::size_t>(n));
        if (shown.find("ready") != std::string::npos && waitMs > 100) break;
      }
    };
    readMaster(5000);
    ASSERT_NE(shown.find("ready"), std::string::npos) << shown;
    termios raw{};
    ::tcgetattr(term.slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);  // raw mode while it ran

    // Cleared so that the reset sequence found below must have been written after the signal.
    shown.clear();
    ::kill(child, signal);
    int status = 0;
    // Waiting for the child first means everything it wrote on the way out is already there to be
    // read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;  // still ended by the signal
    readMaster(200);
    EXPECT_NE(shown.find("\x1b[0m\x1b[r"), std::string::npos) << shown;  // colours and scrolling region reset
    termios after{};
    // The test still holds the slave open, so the settings can be read after the child has gone.
    ASSERT_EQ(::tcgetattr(term.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

}  // namespace
