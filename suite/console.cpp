#include "suite/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "suite/dates.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

namespace {

// Code page 437 as Unicode. The control bytes show their glyphs, except NUL
// and tab (a blank) and line feed and carriage return (kept).
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x0020, 0x000A, 0x2642, 0x2640, 0x000D, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Palette colour 0-7 (black, blue, green, cyan, red, magenta, brown, white)
// to the ANSI colour number (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Scheme {
  std::string_view name;
  int foreground, background;
  int monoForeground, monoBackground;
};
constexpr Scheme kSchemes[] = {
    {"Normal", 11, 0, 7, 0},  {"Title", 15, 1, 0, 7},     {"Bar", 14, 4, 0, 7},
    {"Edit", 14, 1, 0, 7},    {"Copyright", 10, 0, 7, 0}, {"Program", 14, 0, 7, 0},
};

// How long the bytes after an Escape may take to arrive and still count as
// one key (a cursor key) rather than Escape followed by other keys.
constexpr int kSequenceWaitMs = 40;

// The keys' terminal settings before raw mode, put back at the end. Read by
// the signal handler too.
termios gSavedTermios{};
int gSavedFd = STDIN_FILENO;
volatile sig_atomic_t gTermiosSaved = 0;
// Standard output while the console has drawn on it with escape sequences
// (colours, a scrolling region) that a stopped program must take back; -1 when not.
volatile sig_atomic_t gDrawnFd = -1;

void RestoreTerminal() {
  if (!gTermiosSaved) return;
  ::tcsetattr(gSavedFd, TCSANOW, &gSavedTermios);
  gTermiosSaved = 0;
}

// What Console::Finish sends, for the signal handler: default colours, the
// whole screen scrolling, the cursor on the last row, cleared.
constexpr char kScreenReset[] = "\x1b[0m\x1b[r\x1b[25;1H\x1b[2K";

constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalOnSignal(int signal) {
  // Only async-signal-safe calls: tcsetattr, write, sigaction, raise.
  if (gTermiosSaved) ::tcsetattr(gSavedFd, TCSANOW, &gSavedTermios);
  if (const int fd = gDrawnFd; fd >= 0) {
    const ssize_t n = ::write(fd, kScreenReset, sizeof kScreenReset - 1);
    (void)n;  // nothing more can be done for a terminal that is gone
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  // Blocked while the handler runs, the signal ends the program right after it.
  ::raise(signal);
}

// The extended key of a terminal's CSI or SS3 sequence: its parameters (the
// first number counts; a modifier after ";" is ignored) and its final byte.
int SequenceKey(std::string_view parameters, char final) {
  struct Letter {
    char final;
    int key;
  };
  static constexpr Letter kLetters[] = {
      {'A', kKeyUp},      {'B', kKeyDown},       {'C', kKeyRight},      {'D', kKeyLeft},
      {'H', kKeyHome},    {'F', kKeyEnd},        {'Z', kKeyBackTab},    {'P', kKeyF1},
      {'Q', kKeyF1 + 1},  {'R', kKeyF1 + 2},     {'S', kKeyF1 + 3},
  };
  // CSI number "~" (VT220 keys).
  struct Numbered {
    int number;
    int key;
  };
  static constexpr Numbered kNumbered[] = {
      {1, kKeyHome},      {2, kKeyInsert},       {3, kKeyDelete},       {4, kKeyEnd},
      {5, kKeyPageUp},    {6, kKeyPageDown},     {7, kKeyHome},         {8, kKeyEnd},
      {11, kKeyF1},       {12, kKeyF1 + 1},      {13, kKeyF1 + 2},      {14, kKeyF1 + 3},
      {15, kKeyF1 + 4},   {17, kKeyF1 + 5},      {18, kKeyF1 + 6},      {19, kKeyF1 + 7},
      {20, kKeyF1 + 8},   {21, kKeyF1 + 9},      {23, kKeyF11},         {24, kKeyF12},
  };
  if (final == '~') {
    int number = 0;
    for (const char c : parameters) {
      if (c < '0' || c > '9') break;
      number = std::min(number * 10 + (c - '0'), 1000);
    }
    for (const Numbered& n : kNumbered)
      if (n.number == number) return n.key;
    return kExtendedKey;
  }
  for (const Letter& l : kLetters)
    if (l.final == final) return l.key;
  return kExtendedKey;
}

std::string Csi(int a, int b, char final) {
  return "\x1b[" + std::to_string(a) + ";" + std::to_string(b) + final;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (const char ch : text) AppendUtf8(out, kCp437[static_cast<unsigned char>(ch)]);
  return out;
}

int UnicodeToCp437(char32_t c) {
  for (int i = 32; i < 256; ++i)
    if (kCp437[i] == c) return i;
  for (int i = 0; i < 32; ++i)
    if (kCp437[i] == c) return i;
  return -1;
}

// ------------------------------------------------------------- output

Console::~Console() {
  if (out_ == stdout) Finish();
  if (rawSet_) RestoreTerminal();
}

Console::Console(Console&& other) noexcept { *this = std::move(other); }

Console& Console::operator=(Console&& other) noexcept {
  out_ = other.out_;
  ansi_ = other.ansi_;
  mono_ = other.mono_;
  drawn_ = std::exchange(other.drawn_, false);
  row_ = other.row_;
  column_ = other.column_;
  top_ = other.top_;
  bottom_ = other.bottom_;
  foreground_ = other.foreground_;
  background_ = other.background_;
  keySource_ = std::move(other.keySource_);
  inFd_ = other.inFd_;
  pendingKey_ = std::exchange(other.pendingKey_, -1);
  inputBytes_ = std::move(other.inputBytes_);
  rawTried_ = other.rawTried_;
  rawSet_ = std::exchange(other.rawSet_, false);
  keysEnded_ = other.keysEnded_;
  return *this;
}

void Console::Setup(bool ansi, bool mono, std::FILE* out) {
  ansi_ = ansi;
  mono_ = mono;
  out_ = out ? out : stdout;
}

void Console::Emit(std::string_view bytes) {
  if (bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out_);
  if (!ansi_) return;
  drawn_ = true;
  if (gDrawnFd < 0 && out_ == stdout) {
    ArmTerminalRestore();
    gDrawnFd = STDOUT_FILENO;
  }
}

// Follows the cursor over written text the way the terminal moves it: the
// column after the last one means a wrap is pending until the next character.
void Console::Advance(std::string_view cp437) {
  for (const char ch : cp437) {
    if (ch == '\n') {
      NewLine();
    } else if (ch == '\r') {
      column_ = 1;
    } else {
      if (column_ > kColumns) NewLine();
      ++column_;
    }
  }
}

// A line end: column 1 of the next row; at the bottom of the scrolling region
// the region scrolls and the row stays; below the region the row advances to
// the last screen row.
void Console::NewLine() {
  column_ = 1;
  if (row_ == bottom_) return;
  if (row_ < kRows) ++row_;
}

void Console::Write(std::string_view text) {
  Emit(Cp437ToUtf8(text));
  Advance(text);
}

void Console::Line(std::string_view text) {
  Write(text);
  Emit("\n");
  NewLine();
}

void Console::MoveTo(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  if (ansi_) Emit(Csi(row_, column_, 'H'));
}

void Console::SetScrollRegion(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (bottom <= top) {
    top = 1;
    bottom = kRows;
  }
  top_ = top;
  bottom_ = bottom;
  if (!ansi_) return;
  // The terminal puts the cursor home when the region is set; the cursor
  // stays where it was, as the status lines expect.
  Emit(Csi(top_, bottom_, 'r'));
  column_ = std::min(column_, kColumns);
  if (row_ != 1 || column_ != 1) Emit(Csi(row_, column_, 'H'));
}

void Console::ClearScreen() {
  if (ansi_) {
    if (top_ == 1 && bottom_ == kRows) {
      Emit("\x1b[2J");
    } else {
      for (int r = top_; r <= bottom_; ++r) Emit(Csi(r, 1, 'H') + "\x1b[2K");
    }
  }
  MoveTo(top_, 1);
}

void Console::SetColours(int foreground, int background) {
  foreground_ = foreground & 15;
  background_ = background & 7;
  if (!ansi_) return;
  const int fg = foreground_ < 8 ? 30 + kAnsiOrder[foreground_] : 90 + kAnsiOrder[foreground_ - 8];
  const int bg = 40 + kAnsiOrder[background_];
  Emit(Csi(fg, bg, 'm'));
}

void Console::Beep() {
  if (ansi_) Emit("\a");
}

void Console::Flush() { std::fflush(out_); }

void Console::SetColourScheme(std::string_view scheme) {
  for (const Scheme& s : kSchemes) {
    if (s.name != scheme) continue;
    if (mono_)
      SetColours(s.monoForeground, s.monoBackground);
    else
      SetColours(s.foreground, s.background);
    return;
  }
}

void Console::FullScreenView() { SetScrollRegion(1, kRows); }

void Console::Finish() {
  if (!ansi_ || !drawn_) return;
  // The layout stays on the screen; what runs next goes on in the last row.
  Emit("\x1b[0m\x1b[r");
  MoveTo(kRows, 1);
  Emit("\x1b[2K");
  Flush();
  drawn_ = false;
  if (out_ == stdout) gDrawnFd = -1;
}

// ------------------------------------------------------------- keys

void Console::SetKeySource(std::function<int()> source) {
  keySource_ = std::move(source);
  pendingKey_ = -1;
}

bool Console::EnterRawMode() {
  if (rawTried_) return rawSet_;
  rawTried_ = true;
  if (!::isatty(inFd_)) return false;
  termios t{};
  if (::tcgetattr(inFd_, &t) != 0) return false;
  if (!gTermiosSaved) {
    gSavedTermios = t;
    gSavedFd = inFd_;
    gTermiosSaved = 1;
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(RestoreTerminal);
    }
    ArmTerminalRestore();
  }
  // No line editing, no echo, Enter as carriage return. Output processing and
  // the interrupt keys stay as they are.
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
  if (::tcsetattr(inFd_, TCSANOW, &t) != 0) return false;
  rawSet_ = true;
  return true;
}

bool Console::UseTerminalKeys() { return !keySource_ && EnterRawMode(); }

// One byte from standard input: -1 when none came within the time (-1 waits
// for ever), -2 at the end of the input.
int Console::ReadTerminalByte(int timeoutMs) {
  if (!inputBytes_.empty()) {
    const int b = inputBytes_.front();
    inputBytes_.pop_front();
    return b;
  }
  for (;;) {
    pollfd p{inFd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) {
      if (timeoutMs < 0) continue;
      return -1;
    }
    if (r < 0) return EndOfKeys();
    if (r == 0) return -1;
    if (!(p.revents & POLLIN)) return EndOfKeys();
    unsigned char b = 0;
    const ssize_t n = ::read(inFd_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (timeoutMs < 0) continue;
      return -1;
    }
    return EndOfKeys();
  }
}

// One key from the terminal: cursor and function key sequences become one
// extended key, Delete-as-backspace becomes Backspace, line feed becomes
// carriage return, and UTF-8 characters become their code page 437 byte.
int Console::ReadTerminalKey(int timeoutMs) {
  const int b = ReadTerminalByte(timeoutMs);
  if (b < 0) return b;
  if (b == kKeyEscape) {
    const int next = ReadTerminalByte(kSequenceWaitMs);
    if (next < 0) return kKeyEscape;
    if (next == '[' || next == 'O') {
      // CSI or SS3: parameter bytes (digits, ";") up to the final byte. The
      // Linux console sends its F1-F5 as CSI "[" and a letter.
      std::string parameters;
      int f = ReadTerminalByte(kSequenceWaitMs);
      if (next == '[' && f == '[') {
        f = ReadTerminalByte(kSequenceWaitMs);
        return f >= 'A' && f <= 'E' ? kKeyF1 + (f - 'A') : kExtendedKey;
      }
      while (f >= 0x20 && f < 0x40) {
        parameters += static_cast<char>(f);
        f = ReadTerminalByte(kSequenceWaitMs);
      }
      if (f < 0x40 || f > 0x7E) return kExtendedKey;  // broken off
      return SequenceKey(parameters, static_cast<char>(f));
    }
    inputBytes_.push_front(next);
    return kKeyEscape;
  }
  if (b == 127) return kKeyBackspace;
  if (b == '\n') return kKeyReturn;
  if (b >= 0x80 && b < 0xC0) return kExtendedKey;  // a stray continuation byte
  if (b >= 0xC0) {
    const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = static_cast<char32_t>(b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F));
    for (int i = 0; i < more; ++i) {
      const int n = ReadTerminalByte(kSequenceWaitMs);
      if (n < 0 || (n & 0xC0) != 0x80) {
        if (n >= 0) inputBytes_.push_front(n);
        return kExtendedKey;
      }
      c = (c << 6) | static_cast<char32_t>(n & 0x3F);
    }
    const int cp = UnicodeToCp437(c);
    return cp >= 32 ? cp : kExtendedKey;
  }
  return b;
}

bool Console::KeyWaiting() {
  Flush();
  if (pendingKey_ >= 0) return true;
  if (keySource_) {
    const int k = keySource_();
    if (k < 0) return false;
    pendingKey_ = k;
    return true;
  }
  if (!EnterRawMode()) return false;
  const int k = ReadTerminalKey(0);
  if (k < 0) return false;
  pendingKey_ = k;
  return true;
}

int Console::KeyDescriptor() {
  if (keySource_ || keysEnded_ || !EnterRawMode()) return -1;
  return inFd_;
}

int Console::EndOfKeys() {
  keysEnded_ = true;
  return -2;
}

int Console::ReadKey() {
  Flush();
  if (pendingKey_ >= 0) return std::exchange(pendingKey_, -1);
  if (keySource_) return std::max(keySource_(), -1);
  if (!EnterRawMode()) return -1;
  for (;;) {
    const int k = ReadTerminalKey(-1);
    if (k >= 0) return k;
    if (k == -2) return -1;
  }
}

// ------------------------------------------------------------- screens

void StartConsole(Runtime& rt) {
  const char* term = std::getenv("TERM");
  const bool ansi = ::isatty(STDOUT_FILENO) && !(term && std::string_view(term) == "dumb");
  rt.console.Setup(ansi, InStrNoCase(rt.commandLine, "/MONO") > 0, stdout);
}

std::string FullScreenTerminalProblem(int columns, int rows) {
  if (!::isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return "the terminal (TERM=dumb) cannot draw screens";
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
      (size.ws_col < columns || size.ws_row < rows))
    return "the terminal has " + std::to_string(size.ws_col) + " columns and " + std::to_string(size.ws_row) +
           " rows; at least " + std::to_string(columns) + " columns and " + std::to_string(rows) +
           " rows are needed";
  return {};
}

void ArmTerminalRestore() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  for (const int signal : kRestoredSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;  // the program's own, or ignored
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalOnSignal;
    sigemptyset(&sa.sa_mask);
    for (const int other : kRestoredSignals) sigaddset(&sa.sa_mask, other);
    ::sigaction(signal, &sa, nullptr);
  }
}

void ProgramHeader(Runtime& rt, int fileNumber) {
  Console& c = rt.console;
  c.FullScreenView();
  c.ClearScreen();
  c.SetColourScheme("Program");
  const std::string title = rt.ProgramTitle + " " + rt.ProgramVersion;
  ShowAndLog(rt, PadRight(title, 68) + ShortDateText(rt.clock->DateText()), fileNumber);
  ShowAndLog(rt, PadRight(std::string(title.size(), '='), 68) + Clock12Text(rt.clock->TimeText()), fileNumber);
  ShowAndLog(rt, "", fileNumber);
  ShowAndLog(rt, "", fileNumber);
  c.SetColourScheme("Normal");
  c.Flush();
}

void SectionTitle(Runtime& rt, std::string_view title) {
  Console& c = rt.console;
  if (!c.ansi()) {
    c.Line(title);
    c.Flush();
    return;
  }
  c.FullScreenView();
  c.MoveTo(9, 1);
  c.Write(std::string(80, ' '));
  c.MoveTo(9, 1);
  c.SetColourScheme("Title");
  c.Line(PadRight(title, 79));
  c.SetColourScheme("Normal");
  c.SetScrollRegion(10, 24);
  c.ClearScreen();
  c.Flush();
}

std::string RulerText() {
  const std::string line4(4, '\xC4');
  std::string r = "\xC4\xC4" "05%";
  for (int mark = 15; mark <= 95; mark += 10) r += line4 + std::to_string(mark) + "%";
  r += "\xC4\xC4";
  return r;
}

void PercentBar(Runtime& rt, double percent) {
  Console& c = rt.console;
  if (!c.ansi()) return;
  const int remembered = c.Row();
  c.FullScreenView();
  c.MoveTo(25, 1);
  if (percent < 0) {
    c.Write(std::string(79, ' '));
  } else {
    const double v = std::floor(70.0 * percent / 100.0 + 0.5);
    const int n = v > 70 ? 70 : v > 0 ? static_cast<int>(v) : 0;
    const std::string ruler = RulerText();
    c.SetColourScheme("Title");
    c.Write("     ");
    c.SetColourScheme("Bar");
    c.Write(std::string_view(ruler).substr(0, static_cast<std::size_t>(n)));
    c.SetColourScheme("Copyright");
    c.Write(std::string_view(ruler).substr(static_cast<std::size_t>(n)));
    c.SetColourScheme("Title");
    c.Write("    ");
    c.SetColourScheme("Normal");
  }
  // The status lines keep scrolling in rows 10-24, also once the ruler is gone.
  c.MoveTo(remembered, 1);
  c.SetScrollRegion(10, 24);
  c.Flush();
}

void EditField(Runtime& rt, std::string& text, int width) {
  Console& c = rt.console;
  const std::string saved = text;
  const int row = c.Row();
  const int column = c.Column();
  const auto draw = [&] {
    if (!c.ansi()) return;
    c.MoveTo(row, column);
    c.SetColourScheme("Edit");
    c.Write(PadRight(text, width));
    c.SetColourScheme("Normal");
    c.MoveTo(row, column);
  };
  for (;;) {
    draw();
    const int key = c.ReadKey();
    if (key == kKeyReturn) break;
    if (key == kKeyEscape || key < 0) {  // no more keys: the edit is cancelled
      text = saved;
      break;
    }
    if (key == kKeyBackspace) {
      if (text.empty())
        c.Beep();
      else
        text.pop_back();
    } else if (key >= 32 && key <= 255) {
      if (static_cast<int>(text.size()) < width)
        text += static_cast<char>(key);
      else
        c.Beep();
    }
  }
  draw();
  c.Flush();
}

}  // namespace suite
