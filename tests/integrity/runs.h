// Runs of the real notos started in the background, to be killed at a
// random moment or to run beside each other, and the randomness of the
// tests, seeded from the environment so that a failure can be replayed.
//
//   ORIN_SEED=N   replays the random moments and choices of a failed run
//   ORIN_KILLS=N  how many kills a kill test makes (its default otherwise)
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/files.h"

namespace integrity {

namespace fs = std::filesystem;

// The seed of a test: ORIN_SEED when set, else a fresh one; printed so that
// the run can be replayed.
inline unsigned Seed(const char* test) {
  unsigned seed = 0;
  if (const char* s = std::getenv("ORIN_SEED"); s != nullptr && *s != '\0')
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  else
    seed = std::random_device{}();
  std::printf("[ %s ] seed %u (replay with ORIN_SEED=%u)\n", test, seed, seed);
  std::fflush(stdout);
  return seed;
}

// ORIN_KILLS when set to a number above 0, else the test's default.
inline int Kills(int byDefault) {
  if (const char* s = std::getenv("ORIN_KILLS"); s != nullptr) {
    const long n = std::strtol(s, nullptr, 10);
    if (n > 0) return static_cast<int>(n);
  }
  return byDefault;
}

// A notos started in the background in the board directory, its standard
// output and error going to one file.
class Run {
 public:
  Run(const orintest::Board& board, const std::vector<std::string>& arguments, fs::path output)
      : output_(std::move(output)) {
    std::vector<std::string> argv{orintest::BinPath("notos").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const auto& a : arguments) line_ += (line_.empty() ? "" : " ") + a;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir(board.dir().c_str()) != 0) ::_exit(126);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Run() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Whether it has ended by itself (without waiting).
  bool Ended() {
    if (ended_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) Note(status);
    return ended_;
  }

  // Waits for the end; the exit code, or -1 when it did not end by itself
  // (a signal, or killed after the time limit) or could not be started.
  int Wait(int limitSeconds = 180) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        timedOut_ = true;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) != pid_ && errno == EINTR) {
        }
        Note(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
  }

  // Kills the process itself (SIGKILL to its id only: what it left running
  // is not touched) unless it has ended by itself; whether it was killed.
  bool Kill() {
    if (Ended()) return false;
    ::kill(pid_, SIGKILL);
    Wait();
    return killed_;
  }

  int exitCode() const { return exitCode_; }
  bool killed() const { return killed_; }
  bool timedOut() const { return timedOut_; }
  const std::string& line() const { return line_; }
  std::string output() const { return orintest::ReadFile(output_); }

 private:
  void Note(int status) {
    ended_ = true;
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  fs::path output_;
  std::string line_;
  pid_t pid_ = -1;
  bool ended_ = false;
  bool killed_ = false;
  bool timedOut_ = false;
  int exitCode_ = -1;
};

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Kill rounds: runs the arguments again and again, each killed after a
// random delay from 0 to maxDelayMs, until one ends by itself; the kills
// made and that last run's exit code, output and length. At most
// `maxKills` kills; then one more run is left to end by itself.
struct KillRound {
  int kills = 0;
  int exitCode = -1;
  std::string output;
  int lastMs = 0;  // how long the run that ended by itself took
};

inline KillRound RunWithKills(const orintest::Board& board, const std::vector<std::string>& arguments,
                              std::mt19937& random, int maxKills, int maxDelayMs = 300) {
  KillRound round;
  std::uniform_int_distribution<int> delay(0, std::max(1, maxDelayMs));
  const fs::path out = board.tempDir() / "killed-run.out";
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    Run run(board, arguments, out);
    if (round.kills < maxKills) {
      SleepMs(delay(random));
      if (run.Kill()) {
        ++round.kills;
        continue;
      }
    }
    round.exitCode = run.Wait();
    round.lastMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    round.output = run.output();
    return round;
  }
}

}  // namespace integrity
