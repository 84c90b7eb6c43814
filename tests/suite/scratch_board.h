// A runtime over a fresh temporary directory for the suite's tests: drive C:
// is the directory itself, the board lives in C:\ORIN with DATA, TEMP and
// NETMAIL below it, and the test runs with C:\ORIN as current directory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "suite/runtime.h"
#include "support/files.h"

namespace suite_test {

namespace fs = std::filesystem;

class ScratchBoard {
 public:
  ScratchBoard() {
    std::string pattern = (fs::temp_directory_path() / "orin-suite-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    main = root / "ORIN";
    for (const char* d : {"DATA", "TEMP", "NETMAIL"}) fs::create_directories(main / d);
    rt.host.SetDrive('C', root);
    rt.paths.dirs[suite::SystemPaths::kMain] = "C:\\ORIN\\";
    rt.paths.dirs[suite::SystemPaths::kData] = "C:\\ORIN\\DATA";
    rt.paths.dirs[suite::SystemPaths::kNetwork] = "C:\\ORIN\\NETMAIL";
    rt.paths.dirs[suite::SystemPaths::kTemp] = "C:\\ORIN\\TEMP";
    console = std::tmpfile();
    rt.console.Setup(false, false, console);
    previous = fs::current_path();
    fs::current_path(main);
  }
  ~ScratchBoard() {
    rt.files.CloseAll();
    std::error_code ec;
    fs::current_path(previous, ec);
    fs::remove_all(root, ec);
    if (console != nullptr) std::fclose(console);
  }
  ScratchBoard(const ScratchBoard&) = delete;
  ScratchBoard& operator=(const ScratchBoard&) = delete;

  static void Write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    orintest::WriteFile(path, content);
  }
  static std::string Read(const fs::path& path) { return orintest::ReadFile(path); }
  // The bytes of a file named the board's way (any case); empty when absent.
  std::string ReadBoard(std::string_view dosName) { return Read(rt.host.Resolve(dosName)); }
  // What the program printed on its console so far.
  std::string ConsoleText() const {
    std::fflush(console);
    std::string text;
    std::rewind(console);
    for (int c; (c = std::fgetc(console)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  fs::path root;  // drive C:
  fs::path main;  // C:\ORIN, the current directory
  fs::path previous;
  std::FILE* console = nullptr;
  suite::Runtime rt;
};

}  // namespace suite_test
