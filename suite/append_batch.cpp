#include "suite/append_batch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "suite/files.h"
#include "suite/journal.h"
#include "suite/runtime.h"

namespace suite {

namespace {

// Where one append of a batch went: [start, end) of the file.
struct Written {
  std::string path;
  off_t start = 0;
  off_t end = 0;
};

void SyncParent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// How the writer's work ended: 0, or the error number and the append that
// failed (appends.size() for the journal).
struct Outcome {
  int error = 0;
  std::size_t failed = 0;
};

Outcome WriteBatch(const std::vector<std::string>& paths, const std::vector<Append>& appends,
                   const std::string& journalPath, std::string_view mark) {
  std::vector<Written> done;
  const auto undo = [&](int error, std::size_t failed) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const int fd = ::open(it->path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;
      TakeBackAppend(fd, it->start, it->end);
      ::close(fd);
    }
    return Outcome{error, failed};
  };
  for (std::size_t i = 0; i < appends.size(); ++i) {
    if (appends[i].bytes.empty()) continue;
    const int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return undo(errno, i);
    std::int64_t start = 0, end = 0;
    int error = AppendAllOrNothing(fd, appends[i].bytes, &start, &end);
    if (error == 0 && ::fsync(fd) != 0) {
      error = errno;
      TakeBackAppend(fd, start, end);
    }
    ::close(fd);
    if (error != 0) return undo(error, i);
    done.push_back({paths[i], static_cast<off_t>(start), static_cast<off_t>(end)});
  }
  for (const Written& w : done) SyncParent(w.path);
  if (!journalPath.empty() && !AddJournalLine(journalPath, mark))
    return undo(errno != 0 ? errno : EIO, appends.size());
  return {};
}

}  // namespace

Status AppendBatch(Runtime& rt, const std::vector<Append>& appends, const std::string& journalPath,
                          std::string_view mark) {
  std::vector<std::string> paths;
  for (const Append& a : appends) {
    TraceLine(rt, a.name + ",APPEND,,0,0");
    paths.push_back(rt.host.Resolve(a.name).string());
  }
  // The error names the file that failed; all of them when the writer could not say.
  const auto failed = [&](Outcome outcome) {
    std::string names;
    if (outcome.failed < appends.size()) names = appends[outcome.failed].name;
    else if (outcome.failed == appends.size() && !journalPath.empty()) names = journalPath;
    else
      for (const Append& a : appends) names += (names.empty() ? "" : ", ") + a.name;
    errno = outcome.error;
    return Status::Error(names + ": " + HostErrorText(outcome.error));
  };
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  const auto closeReport = [&] {
    for (int& fd : report)
      if (fd >= 0) ::close(fd), fd = -1;
  };
  const pid_t writer = ::fork();
  if (writer < 0) {
    closeReport();
    const Outcome outcome = WriteBatch(paths, appends, journalPath, mark);
    return outcome.error == 0 ? Status::Ok() : failed(outcome);
  }
  if (writer == 0) {
    ::setsid();
    const Outcome outcome = WriteBatch(paths, appends, journalPath, mark);
    if (report[1] >= 0) {
      const std::uint64_t words[2] = {static_cast<std::uint64_t>(outcome.error), outcome.failed};
      (void)!::write(report[1], words, sizeof words);
    }
    const int error = outcome.error;
    ::_exit(error > 0 && error < 256 ? error : (error == 0 ? 0 : EIO));
  }
  if (report[1] >= 0) ::close(report[1]), report[1] = -1;
  int status = 0;
  while (::waitpid(writer, &status, 0) < 0) {
    if (errno != EINTR) {
      const int error = errno;
      closeReport();
      return failed({error, appends.size() + 1});
    }
  }
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : EIO, appends.size() + 1};
  std::uint64_t words[2] = {0, 0};
  if (report[0] >= 0 && ::read(report[0], words, sizeof words) == static_cast<ssize_t>(sizeof words))
    outcome = {static_cast<int>(words[0]), static_cast<std::size_t>(words[1])};
  closeReport();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::Ok();
  if (outcome.error == 0) outcome.error = EIO;
  return failed(outcome);
}

Status AppendWhole(Runtime& rt, std::string_view name, ByteView bytes) {
  return AppendBatch(rt, {Append{std::string(name), bytes}});
}

}  // namespace suite
