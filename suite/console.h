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
// extended keys (cursor, editing and function keys) as kExtendedKey plus the
// key's scan code, the number the PC keyboard sends after a zero character
// for them (Up 72, Down 80, Insert 82, Delete 83 ...). A key the console
// cannot name is kExtendedKey alone.
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kExtendedKey = 256;
inline constexpr int kKeyF1 = kExtendedKey + 59;  // F1-F10 are 59-68
inline constexpr int kKeyHome = kExtendedKey + 71;
inline constexpr int kKeyUp = kExtendedKey + 72;
inline constexpr int kKeyPageUp = kExtendedKey + 73;
inline constexpr int kKeyLeft = kExtendedKey + 75;
inline constexpr int kKeyRight = kExtendedKey + 77;
inline constexpr int kKeyEnd = kExtendedKey + 79;
inline constexpr int kKeyDown = kExtendedKey + 80;
inline constexpr int kKeyPageDown = kExtendedKey + 81;
inline constexpr int kKeyInsert = kExtendedKey + 82;
inline constexpr int kKeyDelete = kExtendedKey + 83;
inline constexpr int kKeyBackTab = kExtendedKey + 15;
inline constexpr int kKeyF11 = kExtendedKey + 133;
inline constexpr int kKeyF12 = kExtendedKey + 134;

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
  // terminal and without a source there are no keys. The terminal's key
  // sequences (xterm, the Linux console, tmux: CSI A, SS3 A, CSI 2~ ...)
  // become the extended keys above; an Escape not followed at once by the
  // rest of a sequence is Escape. Keys typed ahead are kept, in order.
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
  // Puts the terminal into raw mode now (before the first key is read), so
  // that keys typed while the screen is drawn are neither echoed nor held
  // back as a line. False when the keys' descriptor is no terminal.
  bool UseTerminalKeys();
  // Reads keys from another terminal than standard input (a test's
  // pseudo-terminal); set before the first key is read.
  void SetKeyTerminal(int fd) { inFd_ = fd; }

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
  int inFd_ = 0;  // standard input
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

// Whether standard input and output are one terminal that can show a full
// screen of at least columns x rows and send keys: empty when they are, else
// what is wrong, in the operator's words. A terminal that does not tell its
// size counts as large enough.
std::string FullScreenTerminalProblem(int columns, int rows);

// The terminal is put back as it was found (the settings raw mode changed,
// colours, the scrolling region) when the program ends, and also when it is
// stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT: the handler restores the
// terminal and the signal then ends the program as it would have. Signals
// the program handles itself or ignores are left alone. Armed by the console
// when it enters raw mode or first draws on standard output.
void ArmTerminalRestore();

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
