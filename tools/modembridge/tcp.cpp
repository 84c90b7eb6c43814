/*
 * Wraps the socket calls for listening, accepting and connecting, and gives every socket it
 * creates or accepts as non-blocking and close-on-exec. The descriptors are plain integers that
 * the caller must close. An outgoing call takes two steps: TcpConnect starts it, and TcpConnected
 * gives the outcome once the socket is writable.
 */
#include "tools/modembridge/tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modembridge {

namespace {

std::string AddressText(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (a.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    // Brackets keep the port apart from the colons of the address, as in "[::1]:40123".
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return "?";
}

// Turns off Nagle's algorithm, so small writes such as single keystrokes go out without waiting
// for earlier data to be acknowledged.
void NoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

int TcpListen(const TcpAddress& address, std::string& error) {
  const int fd = ::socket(address.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = address.text + ": " + std::strerror(errno);
    return -1;
  }
  // Must precede bind; it lets a restarted program take the port while old connections linger in
  // TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0 || ::listen(fd, 8) != 0) {
    error = address.text + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string TcpLocalAddress(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  // Asks the kernel instead of repeating the configured address, so a socket bound to port 0 shows
  // the port it was given.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "?";
  return AddressText(a);
}

int TcpAccept(int listenFd, std::string& peer) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  // On Linux an accepted socket doesn't inherit the listener's non-blocking mode, so the flags are
  // given again.
  const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  NoDelay(fd);
  peer = AddressText(a);
  return fd;
}

int TcpConnect(const TcpAddress& address, std::string& error) {
  const int fd = ::socket(address.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  NoDelay(fd);
  // EINPROGRESS is the usual answer of a non-blocking connect and counts as started.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0 && errno != EINPROGRESS) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TcpConnected(int fd, std::string& error) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a failure is reported by the first call only.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    error = std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace modembridge
