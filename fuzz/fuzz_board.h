// What the fuzz targets that work on a whole board share: a board made once
// in a private temporary directory by the board maker's own writers, the
// tosser started up on it as notos does, work done in the board's main
// directory, and the board put back as it was after each input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "mkboard.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "tosser/tosser.h"

namespace orinfuzz {

namespace fs = std::filesystem;

// Ends the run with the broken promise on standard error; libFuzzer keeps the input.
[[noreturn]] inline void Broken(std::string_view who, const std::string& what) {
  std::fprintf(stderr, "%.*s broke a promise: %s\n", static_cast<int>(who.size()), who.data(), what.c_str());
  std::abort();
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A board from a TOML description and the tosser started up on it with the
// command line given. The console goes to a scratch file: Console() gives
// what was shown since the last Reset (a fatal message, say).
class ScratchBoard {
 public:
  ScratchBoard(std::string_view who, const char* description, const char* commandLine) : who_(who) {
    std::string pattern = (fs::temp_directory_path() / "orin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Broken(who_, "mkdtemp");
    root = pattern;
    board = root / "board";
    fs::create_directories(board);
    try {
      const toml::table desc = toml::parse(description);
      const mkboard::Board b{board, desc};
      mkboard::WriteCore(b);
      mkboard::WriteUsers(b);
      mkboard::WriteFido(b);
    } catch (const std::exception& e) {
      Broken(who_, std::string("the board cannot be made: ") + e.what());
    } catch (const suite::ProgramStop&) {
      Broken(who_, "the board maker stopped");
    }
    console_ = std::tmpfile();
    if (console_ == nullptr) Broken(who_, "tmpfile");
    rt.console.Setup(false, false, console_);
    rt.commandLine = commandLine;
    InBoard([&] {
      try {
        tosser::StartUp(tosser);
      } catch (const suite::ProgramStop&) {
        Broken(who_, "the tosser does not start on the board: " + Console());
      }
      // No trace file: it would grow with every input.
      std::string trace = rt.traceName;
      suite::TraceFile(rt, trace, "CLOSE");
    });
    for (const auto& e : fs::recursive_directory_iterator(board))
      if (e.is_regular_file()) files_[e.path()] = Kept{ReadFile(e.path()), e.last_write_time()};
    ClearConsole();
  }
  ScratchBoard(const ScratchBoard&) = delete;
  ScratchBoard& operator=(const ScratchBoard&) = delete;

  // Runs work in the board's main directory, where the programs run; the
  // fuzzer's own paths are relative to where it was started, so the
  // directory is changed only meanwhile.
  template <typename Work>
  void InBoard(Work work) {
    const fs::path previous = fs::current_path();
    fs::current_path(board);
    work();
    rt.files.CloseAll();
    fs::current_path(previous);
  }

  // What the console showed since the last Reset.
  std::string Console() {
    std::fflush(console_);
    std::string text;
    std::rewind(console_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, console_)) > 0;) text.append(buf, n);
    std::fseek(console_, 0, SEEK_END);
    return text;
  }

  // Removes what the work made and puts back every file it changed.
  void Reset() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(board, ec)) {
      if (!e.is_regular_file()) continue;
      if (files_.find(e.path()) == files_.end()) fs::remove(e.path(), ec);
    }
    for (const auto& [path, kept] : files_) {
      if (fs::exists(path, ec) && fs::file_size(path, ec) == kept.bytes.size() &&
          fs::last_write_time(path, ec) == kept.stamp)
        continue;
      fs::create_directories(path.parent_path(), ec);
      WriteFile(path, kept.bytes);
      fs::last_write_time(path, kept.stamp, ec);
    }
    ClearConsole();
  }

  // Removes the temporary directory when the fuzzer ends.
  void RemoveAtExit() {
    static const fs::path* doomed = nullptr;
    doomed = &root;
    std::atexit([] {
      std::error_code ec;
      if (doomed != nullptr) fs::remove_all(*doomed, ec);
    });
  }

  fs::path root, board;
  suite::Runtime rt;
  tosser::Tosser tosser{rt, {}, false};

 private:
  struct Kept {
    std::string bytes;
    fs::file_time_type stamp;
  };
  void ClearConsole() {
    std::fflush(console_);
    if (::ftruncate(::fileno(console_), 0) != 0) Broken(who_, "ftruncate");
    std::rewind(console_);
  }

  std::string who_;
  std::FILE* console_ = nullptr;
  std::map<fs::path, Kept> files_;  // what the board holds after start-up
};

// The small board of the toss and pack targets: two Fido networks, areas
// that are forwarded, kept locally, held for validation, passed through and
// gated between the networks, users for NetMail.
inline constexpr const char* kFuzzBoard = R"(
[system]
name = "Fuzz Board"
sysop = "Sam Sysop"
off_hook = 0
lines = 2

[paths]
data = "DATA"
network = "NETMAIL"
mailtag = "DATA"
temp = "TEMP"
message = "MSGS"

[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "100"

[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "NETMAIL"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "ECHOMAIL"
nodelist = "NODELIST"
origin = "Fuzz Board"
zones = "1-6"
route = ["1:105/1 1:*/*", "1:105/1 *:*/*.*"]
dial = ["1:105/1 555-1001 H E secret/fixpw/allpw/3"]

[[network]]
number = 3
type = 4
name = "OtherNet"
systemid = "21:1/100"
server = "21:1/1"
netdir = "OTHERNET"
archive = "ARJ"
frontend = "Standalone"
netdir2 = "OTHERECH"
nodelist = "OTHERLST"
origin = "Fuzz Board"
zones = "21"
route = ["21:1/1 21:*/*"]

[[user]]
name = "Sam Sysop"

[[user]]
name = "Dan Carver"

[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["1:105/1", "1:105/7"]

[[area]]
name = "ORINCHAT"
network = 2
tag = "ORIN.CHAT"
links = ["1:105/1"]

[[area]]
name = "HELD"
network = 2
tag = "HELD.ECHO"
links = ["1:105/1"]
validation = 1

[[area]]
name = "TRANSIT"
network = 2
tag = "TRANSIT.ECHO"
links = ["1:105/1", "1:105/7"]
passthrough = true

[[area]]
name = "SHARED"
network = 2
tag = "SHARED.ECHO"
links = ["1:105/1"]

[[area]]
name = "SHARED"
network = 3
tag = "SHARED.ECHO"
links = ["21:1/1"]
)";

// The board of a target, made on first use and removed when the fuzzer ends.
template <typename Board>
Board& Once() {
  static Board* board = [] {
    auto* b = new Board;
    b->RemoveAtExit();
    return b;
  }();
  return *board;
}

}  // namespace orinfuzz
