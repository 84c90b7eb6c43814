/*
 * Gives a binkp session one way to read and write, over descriptors (SocketLink) or over a serial
 * channel (ChannelLink), and opens TCP connections for calls. Both Read methods return the number
 * of bytes, 0 when nothing has come yet, and -1 when the other side is gone. SocketLink works
 * without blocking: while Write waits for room it lets Pull gather incoming bytes in kept_, and
 * Read hands those out before it turns to the descriptor again. ParseHostPort and ConnectTcp work
 * as a pair, with port 0 as the sign of a port that could not be read.
 */
#include "mailer/binkp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace mailer::binkp {
namespace {

// What the link keeps of the other side's bytes while its own write waits.
constexpr std::size_t kKeepAtMost = 8 << 20;

void NonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE that would end
// the process. send() works on sockets only, so a pipe or other descriptor falls back to write().
ssize_t WriteSome(int fd, const std::byte* data, std::size_t n) {
  const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
  if (sent < 0 && errno == ENOTSOCK) return ::write(fd, data, n);
  return sent;
}

}  // namespace

SocketLink::SocketLink(int readFd, int writeFd, bool own, int writeTimeoutSeconds)
    : readFd_(readFd), writeFd_(writeFd), own_(own), writeTimeoutMs_(writeTimeoutSeconds * 1000) {
  NonBlocking(readFd_);
  if (writeFd_ != readFd_) NonBlocking(writeFd_);
}

SocketLink::~SocketLink() {
  if (!own_) return;
  ::close(readFd_);
  // With one descriptor for both directions, a second close could hit an unrelated file that had
  // been given the same number.
  if (writeFd_ != readFd_) ::close(writeFd_);
}

bool SocketLink::Pull() {
  // A full store counts as success: the bytes stay with the system until Read has made room. As
  // the test comes before the read, the store can pass the limit by less than one chunk.
  if (kept_.size() - keptAt_ >= kKeepAtMost) return true;
  if (keptAt_ > 0 && keptAt_ == kept_.size()) {
    kept_.clear();
    keptAt_ = 0;
  }
  std::byte chunk[65536];
  const ssize_t n = ::read(readFd_, chunk, sizeof chunk);
  if (n > 0) {
    kept_.insert(kept_.end(), chunk, chunk + n);
    return true;
  }
  if (n == 0) {
    // Marks only the end of input; bytes already kept are still delivered by Read.
    closed_ = true;
    return false;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
  closed_ = true;
  return false;
}

// The timeout runs from the last progress, not from the start, so a slow but moving transfer may
// take any length of time. Reading while waiting matters when both sides send at once: if neither
// took in the other's bytes, both writes would stall.
bool SocketLink::Write(suite::ByteView bytes) {
  std::size_t done = 0;
  std::int64_t lastMove = NowMs();
  while (done < bytes.size()) {
    const ssize_t n = WriteSome(writeFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastMove = NowMs();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const std::int64_t left = writeTimeoutMs_ - (NowMs() - lastMove);
    if (left <= 0) return false;
    pollfd fds[2] = {{writeFd_, POLLOUT, 0}, {readFd_, POLLIN, 0}};
    // With the store full or the input ended, only the write side is polled; otherwise the
    // readable input would wake poll() at once, over and over.
    const bool keep = !closed_ && kept_.size() - keptAt_ < kKeepAtMost;
    (void)::poll(fds, keep ? 2 : 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    if (keep && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) (void)Pull();
  }
  return true;
}

std::ptrdiff_t SocketLink::Read(suite::ByteSpan out, int ms) {
  // `out` must have room for at least one byte, as a read of 0 bytes would be taken for the end of
  // the connection.
  if (keptAt_ == kept_.size() && !closed_) {
    // Straight into the caller's buffer when nothing is kept.
    ssize_t n = ::read(readFd_, out.data(), out.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && ms > 0) {
      pollfd fd{readFd_, POLLIN, 0};
      if (::poll(&fd, 1, ms) <= 0) return 0;
      n = ::read(readFd_, out.data(), out.size());
    }
    if (n > 0) return n;
    if (n == 0) {
      closed_ = true;
      return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    closed_ = true;
    return -1;
  }
  // Kept bytes are used up and the input has ended.
  if (keptAt_ == kept_.size()) return -1;
  const std::size_t n = std::min(out.size(), kept_.size() - keptAt_);
  std::memcpy(out.data(), kept_.data() + keptAt_, n);
  keptAt_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool ChannelLink::Write(suite::ByteView bytes) {
  if (!channel_.Carrier()) return false;
  channel_.Write(bytes);
  return true;
}

std::ptrdiff_t ChannelLink::Read(suite::ByteSpan out, int ms) {
  if (channel_.Waiting() == 0) {
    if (!channel_.Carrier()) return -1;
    channel_.WaitForInput(ms, -1);
  }
  std::size_t n = 0;
  while (n < out.size() && channel_.Waiting() > 0) {
    const int b = channel_.ReadByte();
    if (b < 0) break;
    out[n++] = static_cast<std::byte>(b);
  }
  // Loss of carrier is reported only when no byte was read, so what arrived before the line
  // dropped still reaches the session.
  if (n == 0 && !channel_.Carrier()) return -1;
  return static_cast<std::ptrdiff_t>(n);
}

// "[::1]:24555" gives host "::1" and port 24555. Without brackets, a text with more than one colon
// is taken whole as an IPv6 address, since its last part could not be told from a port.
HostPort ParseHostPort(std::string_view text) {
  HostPort out;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    out.host = std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':')
      port = text.substr(close + 2);
  } else if (const std::size_t colon = text.find(':');
             colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    out.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  } else {
    out.host = std::string(text);
  }
  if (!port.empty()) {
    int p = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    // A port with trailing characters or outside 1 to 65535 becomes 0; with no port text,
    // HostPort's default stays.
    out.port = (ec == std::errc{} && end == port.data() + port.size() && p >= 1 && p <= 65535) ? p : 0;
  }
  return out;
}

// Tries the addresses in turn until one connects. The timeout holds for each address, so a host
// with several may take a multiple of it. On failure, the error is that of the last address tried,
// and the socket returned on success is still non-blocking.
Connection ConnectTcp(const HostPort& where, int seconds) {
  Connection c;
  if (where.host.empty() || where.port == 0) {
    c.error = "no host and port";
    return c;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  if (const int rc = ::getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    c.error = ::gai_strerror(rc);
    return c;
  }
  c.error = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      c.error = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, seconds * 1000);
      if (rc == 0) {
        errno = ETIMEDOUT;
        rc = -1;
      } else if (rc > 0) {
        // Being writable means only that the attempt is over; SO_ERROR tells whether it succeeded.
        // The result goes into errno so that the common error line below can name it.
        int error = 0;
        socklen_t len = sizeof error;
        (void)::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        errno = error;
        rc = error == 0 ? 0 : -1;
      }
    }
    if (rc == 0) {
      c.fd = fd;
      c.error.clear();
      break;
    }
    c.error = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return c;
}

}  // namespace mailer::binkp
