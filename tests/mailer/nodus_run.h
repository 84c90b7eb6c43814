// nodus as the board starts it, on a board made by the board maker: the
// real program in the board directory with DSZLOG set (or not), its output
// captured, and its keyboard a pseudo-terminal the test can type on. Output
// is captured until every program holding it has ended, so the tosser that
// nodus starts at its end has run when this returns.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/board.h"

namespace mailertest {

struct NodusOptions {
  // DSZLOG's value; empty: not set.
  std::string dszlog = "dszlog.txt";
  // A key typed on the keyboard once the predicate holds (polled while nodus runs).
  std::function<bool()> typeWhen;
  char key = ' ';
  int timeoutSeconds = 120;
  // The program to run; empty: the project's nodus.
  std::filesystem::path program;
  // Further environment variables.
  std::vector<std::pair<std::string, std::string>> env;
};

inline std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = text.find_first_not_of(' ', at);
    if (from == std::string_view::npos) break;
    std::size_t to = text.find(' ', from);
    if (to == std::string_view::npos) to = text.size();
    words.emplace_back(text.substr(from, to - from));
    at = to;
  }
  return words;
}

inline orintest::RunResult RunNodus(const orintest::Board& board, std::string_view arguments,
                                    const NodusOptions& options = {}) {
  orintest::RunResult result;
  std::vector<std::string> argv{options.program.empty() ? orintest::BinPath("nodus").string()
                                                        : options.program.string()};
  for (auto& w : SplitWords(arguments)) argv.push_back(w);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
  const std::string slaveName = ::ptsname(master);
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int keys = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(keys, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (options.dszlog.empty()) {
      ::unsetenv("DSZLOG");
    } else {
      ::setenv("DSZLOG", options.dszlog.c_str(), 1);
    }
    ::setenv("TERM", "dumb", 1);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(board.dir().c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool typed = !options.typeWhen;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    const int n = ::poll(fds, 2, typed ? static_cast<int>(left.count()) : 50);
    if (!typed && options.typeWhen()) {
      (void)!::write(master, &options.key, 1);
      typed = true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// How often text occurs in a text.
inline int Count(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace mailertest
