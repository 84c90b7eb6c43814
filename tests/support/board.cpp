/*
 * Creates throwaway boards and runs the project's programs in them with a time limit. RunProgram
 * does the process work: it forks, collects both output streams through pipes and turns the ending
 * into a RunResult. Board uses it first to let mkboard build the board from the description, then
 * to start notos in the board directory. The file methods go through Path, so they share one way
 * of finding names, and the destructor removes the whole temporary directory.
 */
#include "support/board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "suite/host.h"

namespace fs = std::filesystem;

namespace orintest {

fs::path BinPath(std::string_view program) { return fs::path(ORIN_BIN_DIR) / std::string(program); }

RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& cwd, int timeoutSeconds) {
  RunResult result;
  int outPipe[2], errPipe[2];
  // Close-on-exec applies to the original pipe ends, not to the copies dup2 makes. The program
  // therefore keeps only its standard streams, and end of file arrives once every holder of those
  // has closed them.
  if (argv.empty() || ::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    // Reading /dev/null gives end of file at once, so a program that asks for input does not hang
    // on the terminal.
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // The directory changes before the program starts, so a relative argv[0] is looked up from
    // cwd. _exit leaves without running the test process's exit handlers or flushing its copied
    // buffers.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }

  // One deadline covers the whole run. The remaining time is worked out again in each pass, so a
  // program that keeps printing cannot extend it, and the steady clock ignores changes of the
  // system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      break;
    }
    // When poll times out, no revents are set; the inner loop does nothing and the next pass finds
    // the deadline reached.
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, because output may still be in the pipe. A
      // closed stream has fd -1, which poll ignores.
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
  // A program ended by a signal keeps the default exit code of -1, as does one that ran out of
  // time.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

Board::Board(std::string_view description) {
  char pattern[] = "/tmp/orin-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  // temp_ stays empty here, which tells the destructor that there is nothing to remove.
  if (made == nullptr) {
    mkboard_.err = "cannot make a temporary directory";
    return;
  }
  temp_ = made;
  dir_ = temp_ / "board";
  {
    // The inner block closes the stream, so the description is fully on disk before mkboard reads
    // it.
    std::ofstream out(temp_ / "board.toml", std::ios::binary);
    out << description;
  }
  mkboard_ = RunProgram({BinPath("mkboard").string(), (temp_ / "board.toml").string(), dir_.string()}, temp_);
  made_ = mkboard_.exitCode == 0;
}

Board::~Board() {
  if (temp_.empty() || std::getenv("ORIN_KEEP_BOARDS") != nullptr) return;
  std::error_code ec;
  fs::remove_all(temp_, ec);
}

fs::path Board::Path(std::string_view relative) const {
  const suite::Host host;
  return host.Resolve((dir_ / std::string(relative)).string());
}

bool Board::Exists(std::string_view relative) const {
  std::error_code ec;
  return fs::exists(Path(relative), ec);
}

std::string Board::Read(std::string_view relative) const {
  // A missing file only leaves the stream in a failed state; nothing is copied and the result is
  // empty.
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Board::Write(std::string_view relative, std::string_view bytes) const {
  const fs::path p = Path(relative);
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Board::Remove(std::string_view relative) const {
  std::error_code ec;
  fs::remove(Path(relative), ec);
}

std::vector<std::string> Board::Files(std::string_view relativeDir) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing directory gives an empty list instead of an exception. The
  // names are sorted afterwards because directories are read in no particular order.
  for (const auto& e : fs::directory_iterator(relativeDir.empty() ? dir_ : Path(relativeDir), ec))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult Board::Notos(std::string_view arguments, int timeoutSeconds) const {
  std::vector<std::string> words;
  std::istringstream in{std::string(arguments)};
  // Splitting knows no quotes, so an argument that contains a blank has to go through the overload
  // that takes a vector.
  for (std::string w; in >> w;) words.push_back(w);
  return Notos(words, timeoutSeconds);
}

RunResult Board::Notos(const std::vector<std::string>& arguments, int timeoutSeconds) const {
  std::vector<std::string> argv{BinPath("notos").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, dir_, timeoutSeconds);
}

}  // namespace orintest
