// modembridge CONFIG.toml
//
// Plays a Hayes modem on each of its lines (pseudo-terminals) and connects
// calls between them and to TCP peers; see bridge.h and the README. Prints
// one line per line ("line NAME DEVICE [link PATH] [listen ADDRESS]") and
// "ready" on standard output once every line is there, logs its events to
// the configured log or standard error, and stops on SIGTERM or SIGINT,
// removing its links. Exit code 0 after a stop (or --help or --version
// shown), 2 on a bad configuration, 1 when the lines cannot be made.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "suite/version.h"
#include "tools/modembridge/bridge.h"
#include "tools/modembridge/config.h"
#include "tools/modembridge/log.h"

namespace {
constexpr const char* kUsage = "usage: modembridge CONFIG.toml\n";
constexpr const char* kHelp =
    "  Plays a Hayes modem on each line of CONFIG.toml (pseudo-terminals), rings\n"
    "  lines and TCP peers on a dial, prints the lines and \"ready\", and runs\n"
    "  until SIGTERM or SIGINT. See modembridge(1) for the configuration.\n"
    "  --help       shows this text\n"
    "  --version    shows the version\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(suite::VersionLine("modembridge").c_str(), stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  auto config = modembridge::LoadConfig(argv[1], error);
  if (!config) {
    std::fprintf(stderr, "modembridge: %s\n", error.c_str());
    return 2;
  }

  // The stop signals arrive as a descriptor in the loop.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) return 1;
  const int stopFd = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  if (stopFd < 0) {
    std::perror("modembridge: signalfd");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);

  modembridge::EventLog log;
  if (!log.Open(config->log, error)) {
    std::fprintf(stderr, "modembridge: %s\n", error.c_str());
    return 2;
  }
  modembridge::Bridge bridge(std::move(*config), log);
  if (!bridge.Start(error)) {
    std::fprintf(stderr, "modembridge: %s\n", error.c_str());
    log.Event("bridge", error);
    return 1;
  }
  bridge.Describe(stdout);
  bridge.Run(stopFd);
  signalfd_siginfo info{};
  const std::string why = ::read(stopFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)
                              ? std::string(strsignal(static_cast<int>(info.ssi_signo)))
                              : std::string("stopped");
  bridge.Stop();
  log.Event("bridge", "stopped (" + why + ")");
  return 0;
}
