// A board directory built by hand in a temporary directory, with a Runtime
// set up as the start-up leaves it (paths, network table, selected network)
// and the console captured. For the Fido configuration tests that call the
// functions directly.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/runtime.h"
#include "support/files.h"

namespace fido_test {

namespace fs = std::filesystem;

class HandBoard {
 public:
  // Networks 1..count; network 1 is the native one.
  explicit HandBoard(int networkCount) : cwd_(fs::current_path()) {
    char pattern[] = "/tmp/fidocfg-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    for (const char* d : {"main", "data", "msgs", "temp", "netmail"}) fs::create_directories(dir_ / d);
    rt.paths.dirs[suite::SystemPaths::kMain] = (dir_ / "main").string();
    rt.paths.dirs[suite::SystemPaths::kData] = (dir_ / "data").string() + "\\";
    rt.paths.dirs[suite::SystemPaths::kTemp] = (dir_ / "temp").string();
    rt.paths.dirs[suite::SystemPaths::kMessage] = (dir_ / "msgs").string();
    rt.paths.dirs[suite::SystemPaths::kNetwork] = (dir_ / "netmail").string();
    rt.mainConfig.SetSystemName("The Test Board");
    rt.networkCount = static_cast<std::int16_t>(networkCount);
    rt.networks.assign(static_cast<std::size_t>(networkCount) + 1, {});
    rt.networks[1] = {"", 1, "HearthLink"};
    console_ = ::open_memstream(&consoleText_, &consoleSize_);
    rt.console.Setup(false, false, console_);
  }
  ~HandBoard() {
    rt.files.CloseAll();
    std::fclose(console_);
    std::free(consoleText_);
    fs::current_path(cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  HandBoard(const HandBoard&) = delete;
  HandBoard& operator=(const HandBoard&) = delete;

  // A Fido network n with its NET file (lines joined with CR LF); net.n is
  // the same file, so SystemId is taken from its first line as the start-up does.
  void FidoNetwork(int n, std::string name, const std::vector<std::string>& netLines) {
    rt.networks[static_cast<std::size_t>(n)].NetType = 4;
    rt.networks[static_cast<std::size_t>(n)].NetName = std::move(name);
    std::string text;
    for (const auto& l : netLines) text += l + "\r\n";
    WriteText("data/NET." + std::to_string(n), text);
    const std::string first = netLines.empty() ? std::string() : netLines.front();
    const auto eq = first.find('=');
    rt.networks[static_cast<std::size_t>(n)].SystemId = eq == std::string::npos ? first : first.substr(eq + 1);
  }

  fs::path Path(std::string_view relative) const { return dir_ / relative; }
  std::string Data(std::string_view name) const { return (dir_ / "data" / name).string(); }

  void WriteText(std::string_view relative, std::string_view text) const { orintest::WriteFile(Path(relative), text); }
  void WriteBytes(std::string_view relative, const suite::Bytes& bytes) const {
    orintest::WriteFile(Path(relative), suite::ToText(bytes));
  }
  suite::Bytes ReadBytes(std::string_view relative) const { return suite::ToBytes(orintest::ReadFile(Path(relative))); }
  std::string ReadText(std::string_view relative) const { return suite::ToText(ReadBytes(relative)); }
  bool Exists(std::string_view relative) const { return fs::exists(Path(relative)); }

  // Sets a file's last-write time to now + seconds.
  void Age(std::string_view relative, int seconds) const {
    fs::last_write_time(Path(relative), fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }

  // Everything printed on the console so far.
  std::string Console() {
    std::fflush(console_);
    return std::string(consoleText_, consoleSize_);
  }

  suite::Runtime rt;

 private:
  fs::path cwd_;
  fs::path dir_;
  std::FILE* console_ = nullptr;
  char* consoleText_ = nullptr;
  std::size_t consoleSize_ = 0;
};

// Concatenated records.
template <typename Codec, typename Entry>
suite::Bytes Records(const std::vector<Entry>& entries) {
  suite::Bytes out;
  for (const Entry& e : entries) {
    const suite::Bytes r = Codec::Encode(e);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace fido_test
