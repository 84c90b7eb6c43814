#include "suite/console.h"

#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

void Console::Setup(bool ansi, bool mono, std::FILE* out) {
  ansi_ = ansi;
  mono_ = mono;
  out_ = out;
}

std::string Cp437ToUtf8(std::string_view text) { return std::string(text); }

void Console::Write(std::string_view text) { std::fputs(Cp437ToUtf8(text).c_str(), out_); }
void Console::Line(std::string_view text) {
  Write(text);
  std::fputc('\n', out_);
}
void Console::MoveTo(int row, int column) {
  row_ = row;
  column_ = column;
}
void Console::SetScrollRegion(int top, int bottom) {
  top_ = top;
  bottom_ = bottom;
}
void Console::ClearScreen() {}
void Console::SetColours(int, int) {}
void Console::Beep() {}
void Console::Flush() { std::fflush(out_); }
void Console::SetColourScheme(std::string_view) {}
void Console::FullScreenView() { SetScrollRegion(1, 25); }

void ProgramHeader(Runtime& rt, int) { rt.console.Line(rt.ProgramTitle + " " + rt.ProgramVersion); }
void SectionTitle(Runtime& rt, std::string_view title) { rt.console.Line(title); }
void PercentBar(Runtime&, double) {}
void EditField(Runtime&, std::string&, int) {}

}  // namespace suite
