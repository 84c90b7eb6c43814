#include "suite/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "suite/files.h"
#include "suite/runtime.h"

namespace suite {

namespace {

bool WriteAllFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void SyncHostDirectory(const HostPath& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

Status Failed(const std::string& name, int error) { return Status::Error(name + ": " + HostErrorText(error)); }

}  // namespace

bool AddJournalLine(const std::string& hostPath, std::string_view line) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text(line);
  text += '\n';
  const bool ok = WriteAllFd(fd, text) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

void SyncDirectory(Runtime& rt, std::string_view dosDirectory) { SyncHostDirectory(rt.host.Resolve(dosDirectory)); }

bool Journal::Exists() const {
  struct stat st {};
  return ::stat(rt_.host.Resolve(name_).c_str(), &st) == 0;
}

Result<std::vector<std::string>> Journal::Lines() const {
  std::vector<std::string> lines;
  const int fd = ::open(rt_.host.Resolve(name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return lines;
    return Failed(name_, errno);
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Failed(name_, error);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

Status Journal::Begin(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return ReplaceFile(rt_, name_, text);
}

Status Journal::Add(std::string_view line) {
  if (!AddJournalLine(rt_.host.Resolve(name_).string(), line)) return Failed(name_, errno);
  return Status::Ok();
}

Status Journal::Remove() {
  const HostPath path = rt_.host.Resolve(name_);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Failed(name_, errno);
  SyncHostDirectory(path.parent_path());
  return Status::Ok();
}

}  // namespace suite
