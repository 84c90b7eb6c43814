/*
 * Starts the modembridge program on a configuration in a temporary directory and takes its
 * standard output through a pipe until it says "ready". From then on the bridge is followed
 * through its log file, which WaitForLog polls. The free functions at the end work on a line from
 * the program's side, byte by byte, and need a started bridge for the link to lead anywhere.
 */
#include "support/modem_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/board.h"
#include "support/files.h"

extern char** environ;

namespace orintest {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

ModemBridgeProcess::ModemBridgeProcess() {
  std::string pattern = (fs::temp_directory_path() / "modembridge-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

ModemBridgeProcess::~ModemBridgeProcess() {
  // The bridge must be gone before its directory is, as it keeps its log there.
  Stop();
  std::error_code ec;
  if (!dir_.empty() && std::getenv("ORIN_KEEP_BOARDS") == nullptr) fs::remove_all(dir_, ec);
}

std::string ModemBridgeProcess::Start(std::string_view configuration) {
  if (dir_.empty()) return "no temporary directory";
  const fs::path conf = dir_ / "bridge.toml";
  // The log key comes first because in TOML a key after a "[[line]]" header would belong to that
  // table.
  WriteFile(conf, "log = \"" + (dir_ / "bridge.log").string() + "\"\n" + std::string(configuration));

  int out[2];
  // Both ends close on exec, but the copy made on descriptor 1 does not inherit that flag and
  // stays open as the bridge's output.
  if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string bin = BinPath("modembridge").string();
  const std::string confText = conf.string();
  char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>(confText.c_str()), nullptr};
  const int spawned = ::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    // A failed spawn may leave any value in pid_, and Stop would signal it.
    pid_ = -1;
    return "cannot start " + bin;
  }
  // Its description, up to "ready".
  description_.clear();
  const auto end = SteadyClock::now() + milliseconds(10000);
  // "ready\n" may arrive split over two reads, so the whole text so far is searched. The short
  // poll lets the deadline be checked while the bridge is silent.
  while (description_.find("ready\n") == std::string::npos && SteadyClock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // End of output: the bridge has closed its side, so waiting longer is useless.
    if (n <= 0) break;
    description_.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // A bridge that is merely late still runs after this error; Stop or the destructor ends it.
  if (description_.find("ready\n") == std::string::npos) return "the bridge is not ready: " + description_ + Log();
  return "";
}

int ModemBridgeProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  // Waits without a time limit for the bridge to end; a second Stop finds no pid and returns -1.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ModemBridgeProcess::Log() const { return ReadFile(dir_ / "bridge.log"); }

bool ModemBridgeProcess::WaitForLog(std::string_view text, int ms) const {
  const auto end = SteadyClock::now() + milliseconds(ms);
  for (;;) {
    // The log is searched before the clock is checked, so even 0 ms gives one look.
    if (Log().find(text) != std::string::npos) return true;
    if (SteadyClock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::unique_ptr<suite::SerialDevice> OpenBridgeLine(const fs::path& link) {
  auto d = suite::SerialDevice::Open(link);
  if (!d) return nullptr;
  (*d)->SetTimeouts(5, 100);
  return std::move(*d);
}

void Send(suite::SerialDevice& line, std::string_view text) { line.Write(suite::ToBytes(text)); }

std::string ReadUntil(suite::SerialDevice& line, std::string_view text, int ms) {
  std::string got;
  const auto end = SteadyClock::now() + milliseconds(ms);
  while (SteadyClock::now() < end && got.find(text) == std::string::npos) {
    // Carrier is asked for only when no byte came, so text received before a hang-up is still
    // returned.
    const int c = line.ReadByte();
    if (c >= 0) {
      got += static_cast<char>(c);
    } else if (!line.Carrier()) {
      break;
    }
  }
  return got;
}

}  // namespace orintest
