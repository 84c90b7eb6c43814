// The console: the fixed screen layout (title block, section title on row 9,
// status lines in rows 10-24, the ruler on row 25) drawn with ANSI sequences
// on a terminal, and plain lines when the output is not a terminal. Texts are
// code page 437 bytes; they are shown as UTF-8.
//
// Colours are the 16 of the text palette (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 white, 8-15 their bright forms). On a
// terminal they are drawn as SGR codes: foreground 0-7 as 30-37 and 8-15 as
// 90-97 (the bright colours, no bold), background 0-7 as 40-47, each through
// the palette-to-ANSI order (blue 1 is ANSI 4, red 4 is ANSI 1, ...).
//
// In plain mode nothing but text and line ends is written: no colours, no
// cursor moves, no ruler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace suite {

struct Runtime;

// Keys as ReadKey returns them: the bytes 0-255 (code page 437), and
// extended keys (cursor and function keys) from kExtendedKey up.
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kExtendedKey = 256;

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Console() = default;
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&& other) noexcept;
  Console& operator=(Console&& other) noexcept;

  // ansi: draw with escape sequences; mono: the monochrome colour pairs.
  void Setup(bool ansi, bool mono, std::FILE* out = stdout);
  bool ansi() const { return ansi_; }
  bool mono() const { return mono_; }

  // Low-level output: text without and with a line end (code page 437 shown as UTF-8).
  void Write(std::string_view text);
  void Line(std::string_view text);
  void MoveTo(int row, int column);
  // The cursor row (1-25) and column (1-80) as far as the console has moved it.
  int Row() const { return row_; }
  int Column() const { return column_ > kColumns ? kColumns : column_; }
  // Sets the scrolling region; the cursor stays where it is.
  void SetScrollRegion(int top, int bottom);
  int RegionTop() const { return top_; }
  int RegionBottom() const { return bottom_; }
  // Clears the scrolling region and puts the cursor on its first row, column 1.
  void ClearScreen();
  void SetColours(int foreground, int background);
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  void Beep();
  void Flush();

  // Named colour schemes: "Normal", "Title", "Bar", "Edit", "Copyright", "Program".
  // A name not among them leaves the colours as they are.
  void SetColourScheme(std::string_view scheme);
  void FullScreenView();

  // Leaves a terminal usable at the end of a run: default colours, the whole
  // screen scrolling, the cursor on the last row (cleared). Nothing in plain mode.
  void Finish();

  // Keys. From the terminal (standard input in raw mode without echo, entered
  // on first use and left at the end) unless a key source is set; without a
  // terminal and without a source there are no keys.
  // A key source returns the next key, or -1 when none is waiting.
  void SetKeySource(std::function<int()> source);
  // True when a key can be read at once (does not wait).
  bool KeyWaiting();
  // The next key; waits for it. -1 when no key can ever come (no terminal,
  // end of input, a key source with nothing left).
  int ReadKey();
  // The descriptor keys arrive on, for a wait on the line and the keyboard
  // together: standard input while keys come from the terminal, else -1.
  int KeyDescriptor();

 private:
  void Emit(std::string_view bytes);
  void Advance(std::string_view cp437);
  void NewLine();
  bool EnterRawMode();
  int ReadTerminalByte(int timeoutMs);
  int ReadTerminalKey(int timeoutMs);
  int EndOfKeys();

  std::FILE* out_ = stdout;
  bool ansi_ = false;
  bool mono_ = false;
  bool drawn_ = false;
  int row_ = 1;
  int column_ = 1;  // kColumns + 1: the last column was written, the wrap is pending
  int top_ = 1, bottom_ = kRows;
  int foreground_ = 7, background_ = 0;

  std::function<int()> keySource_;
  int pendingKey_ = -1;
  std::deque<int> inputBytes_;
  bool rawTried_ = false;
  bool rawSet_ = false;
  bool keysEnded_ = false;  // the terminal's input ended
};

// Code page 437 bytes as UTF-8 for display. Every byte has its glyph, the
// control bytes too (so a text can never move the cursor or start an escape
// sequence), except line feed and carriage return, which stay, and NUL and
// tab, which show as a blank.
std::string Cp437ToUtf8(std::string_view text);
// The code page 437 byte of a Unicode character; -1 when it has none.
int UnicodeToCp437(char32_t c);

// Sets up rt.console for a run: ANSI when standard output is a terminal,
// monochrome when "/MONO" occurs in the command line (any case).
void StartConsole(Runtime& rt);

// The title block: program title and version, date, a rule, the 12-hour clock.
// With a file number above 0 the lines also go into that open file.
void ProgramHeader(Runtime& rt, int fileNumber);
void SectionTitle(Runtime& rt, std::string_view title);
// The ruler on row 25 with the share done (0-100) coloured; below 0 blanks it.
void PercentBar(Runtime& rt, double percent);
// The ruler text: 70 bytes of the horizontal line (byte 196) with "05%" .. "95%".
std::string RulerText();
// Lets the operator edit text at the cursor (width characters); Escape restores it.
void EditField(Runtime& rt, std::string& text, int width);

}  // namespace suite
