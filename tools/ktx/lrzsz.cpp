/*
 * Runs sz or rz as a child on the board line and brings back its end and its report. RunOnLine
 * finds the program, gives the child the line as input and output and a memory file as standard
 * error, makes the line blocking for the time of the run, then reads the report back. When the run
 * failed, the report's last lines are also told with Say.
 */
#include "tools/ktx/lrzsz.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "tools/ktx/lrzsz_report.h"

namespace ktx {

namespace {

// lrzsz reads the line with blocking reads and time-outs of its own; the
// line is open non-blocking for our waits (the flag is shared with the child).
class BlockingWhileChildRuns {
 public:
  // If the flags cannot be read, flags_ is negative and the destructor leaves the descriptor alone
  // too.
  explicit BlockingWhileChildRuns(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ & ~O_NONBLOCK);
  }
  ~BlockingWhileChildRuns() {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  }
  BlockingWhileChildRuns(const BlockingWhileChildRuns&) = delete;
  BlockingWhileChildRuns& operator=(const BlockingWhileChildRuns&) = delete;

 private:
  int fd_;
  int flags_;
};

std::string ReadAll(int fd) {
  std::string text;
  // The child wrote through the same file offset, which now stands behind its last byte.
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

LrzszRun RunOnLine(Session& s, const std::string& program, const std::vector<std::string>& args,
                   const std::string& directory, int sandbox) {
  LrzszRun run;
  std::string path = suite::FindProgram(program, false);
  if (path.empty()) path = suite::FindProgram("l" + program, false);
  if (path.empty()) {
    run.end.error = ENOENT;
    run.report = program + ": " + suite::kBadCommand.data() + "\n";
    return run;
  }
  // A pipe that nobody reads until the child ends could fill up and block it; a memory file does
  // not.
  const int reportFd = ::memfd_create("ktx-report", MFD_CLOEXEC);
  if (reportFd < 0) {
    run.end.error = errno;
    return run;
  }
  suite::ChildProgram child;
  child.program = path;
  // argv[0] stays "sz" even where the program found is "lsz".
  child.argv.push_back(program);
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.directory = directory;
  if (!directory.empty()) child.tmpDir = directory;
  child.sandbox = sandbox;
  child.input = suite::ChildStream::Descriptor(s.line.fd());
  child.output = suite::ChildStream::Descriptor(s.line.fd());
  child.error = suite::ChildStream::Descriptor(reportFd);
  {
    // The inner scope puts the old flags back as soon as the child has ended.
    BlockingWhileChildRuns blocking(s.line.fd());
    run.end = suite::Spawn(child);
  }
  run.report = ReadAll(reportFd);
  if (run.end.Failed()) {
    // its last words, for the SysOp (frame traces and progress left out)
    std::vector<std::string_view> last;
    for (const std::string_view l : ReportLines(run.report))
      if (!l.starts_with("zshhdr") && !l.starts_with("zgethdr") && !l.starts_with("zrdat") &&
          l.find(" ETA ") == std::string_view::npos)
        last.push_back(l);
    // At most the last three: of five lines kept, those from index 2 on.
    for (std::size_t i = last.size() > 3 ? last.size() - 3 : 0; i < last.size(); ++i)
      Say(program + ": " + std::string(last[i]));
  }
  ::close(reportFd);
  return run;
}

}  // namespace ktx
