// The console: the fixed screen layout (title block, section title on row 9,
// status lines in rows 10-24, the ruler on row 25) drawn with ANSI sequences
// on a terminal, and plain lines when the output is not a terminal. Texts are
// code page 437 bytes; they are shown as UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace suite {

struct Runtime;

class Console {
 public:
  // ansi: draw with escape sequences; mono: the monochrome colour pairs.
  void Setup(bool ansi, bool mono, std::FILE* out = stdout);
  bool ansi() const { return ansi_; }
  bool mono() const { return mono_; }

  // Low-level output: text without and with a line end (code page 437 shown as UTF-8).
  void Write(std::string_view text);
  void Line(std::string_view text);
  void MoveTo(int row, int column);
  int Row() const { return row_; }
  void SetScrollRegion(int top, int bottom);
  void ClearScreen();
  void SetColours(int foreground, int background);
  void Beep();
  void Flush();

  // Named colour schemes: "Normal", "Title", "Bar", "Edit", "Copyright", "Program".
  void SetColourScheme(std::string_view scheme);
  void FullScreenView();

 private:
  std::FILE* out_ = stdout;
  bool ansi_ = false;
  bool mono_ = false;
  int row_ = 1;
  int column_ = 1;
  int top_ = 1, bottom_ = 25;
};

// Code page 437 bytes as UTF-8 for display.
std::string Cp437ToUtf8(std::string_view text);

// The title block: program title and version, date, a rule, the 12-hour clock.
// With a file number above 0 the lines also go into that open file.
void ProgramHeader(Runtime& rt, int fileNumber);
void SectionTitle(Runtime& rt, std::string_view title);
void PercentBar(Runtime& rt, double percent);
// Lets the operator edit text at the cursor (width characters); Escape restores it.
void EditField(Runtime& rt, std::string& text, int width);

}  // namespace suite
