// The mailer's file work on a real board: a board made by the board maker,
// mail packed into it by the real tosser, and then the mailer's start-up run
// in-process (system start-up and Fido configuration load) so that its
// steps can be called one by one, with a clock the test sets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fido/config.h"
#include "suite/config.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/scripted_line.h"

namespace mailtest {

namespace fs = std::filesystem;

class InProcess {
 public:
  // commandLine as nodus gets it ("1 NETWORKID=2 /POLL"); the channel is its first word.
  InProcess(const orintest::Board& board, std::string_view commandLine, std::int32_t secondsOfDay = 12 * 3600)
      : board_(board), cwd_(fs::current_path()), clock_(secondsOfDay) {
    fs::current_path(board.dir());
    console_ = ::open_memstream(&consoleText_, &consoleSize_);
    rt.commandLine = std::string(commandLine);
    rt.console.Setup(false, false, console_);
    rt.clock = &clock_;
    std::string trace;
    suite::TraceFile(rt, trace, "OPEN");
    suite::SystemStartUp(rt);
    fido::LoadFidoConfiguration(rt, fido);
  }
  ~InProcess() {
    rt.files.CloseAll();
    std::fclose(console_);
    std::free(consoleText_);
    fs::current_path(cwd_);
  }
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;

  // Opens the session log (file 8) as a call does.
  void OpenSessionLog() {
    suite::OpenFile(rt, SessionLogName(), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  }
  // Closes it and gives its lines without their leading time ("hh:mm:ss ").
  std::vector<std::string> SessionLogLines() {
    rt.files.Close(suite::kSessionLogFile);
    std::vector<std::string> lines;
    const std::string text = board_.Read(SessionLogName());
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      lines.push_back(line.size() > 9 && line[2] == ':' && line[8] == ' ' ? line.substr(9) : line);
      pos = end + 2;
    }
    return lines;
  }
  std::string Console() {
    std::fflush(console_);
    return std::string(consoleText_, consoleSize_);
  }
  orintest::FakeClock& clock() { return clock_; }

  suite::Runtime rt;
  fido::FidoNet fido;

 private:
  std::string SessionLogName() const { return "kelsi" + suite::IntStr(rt.ChannelNumber) + ".log"; }

  const orintest::Board& board_;
  fs::path cwd_;
  orintest::FakeClock clock_;
  std::FILE* console_ = nullptr;
  char* consoleText_ = nullptr;
  std::size_t consoleSize_ = 0;
};

// The lines of a board text file (CR LF ends), without the line ends.
inline std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

}  // namespace mailtest
