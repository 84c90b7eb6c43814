/*
 * Turns each event into one timestamped line and writes it to a descriptor, which is standard
 * error until Open switches it to a file. Event builds the whole line in memory before writing,
 * and Printable makes raw bytes fit on such a line.
 */
#include "tools/modembridge/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace modembridge {

EventLog::~EventLog() {
  // own_ is set only by a successful Open, so standard error is left open.
  if (own_) ::close(fd_);
}

bool EventLog::Open(const std::filesystem::path& file, std::string& error) {
  if (file.empty()) return true;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = file.string() + ": " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  own_ = true;
  return true;
}

void EventLog::Event(std::string_view who, std::string_view what) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  std::string line = stamp;
  line += who;
  line += ": ";
  line += what;
  line += '\n';
  std::size_t done = 0;
  // A short write resumes at done and an interrupted one is retried; other failures silently drop
  // the rest of the line.
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // '<' is escaped too, so literal text can't pass for an escape: "A\r<" gives "A<0D><3C>".
    if (u >= 0x20 && u < 0x7F && c != '<') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", u);
      out += hex;
    }
  }
  return out;
}

}  // namespace modembridge
