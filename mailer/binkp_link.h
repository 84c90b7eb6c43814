// The connection a binkp session runs on: a TCP connection (a socket, or the
// standard input and output that inetd or systemd hand over), or in tests a
// scripted byte channel with a clock that the test moves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "suite/bytes.h"
#include "suite/serial_channel.h"

namespace mailer::binkp {

inline constexpr int kDefaultPort = 24554;

class Link {
 public:
  virtual ~Link() = default;
  // Writes all the bytes; false when the connection is gone or took nothing
  // for the write time-out. What arrives meanwhile is kept for Read, so two
  // sides that both send never wait for each other.
  virtual bool Write(suite::ByteView bytes) = 0;
  // What has come, up to out.size() bytes, waiting at most ms for the first:
  // the count, 0 when nothing came, -1 when the other side has closed.
  virtual std::ptrdiff_t Read(suite::ByteSpan out, int ms) = 0;
};

// Descriptors of a connection: the same socket twice, or inetd's 0 and 1.
class SocketLink final : public Link {
 public:
  // own: the descriptors are closed with the link.
  SocketLink(int readFd, int writeFd, bool own, int writeTimeoutSeconds = 120);
  ~SocketLink() override;
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;
  bool Write(suite::ByteView bytes) override;
  std::ptrdiff_t Read(suite::ByteSpan out, int ms) override;

 private:
  bool Pull();  // reads what is there into the kept bytes; false at the end
  int readFd_, writeFd_;
  bool own_;
  int writeTimeoutMs_;
  bool closed_ = false;
  suite::Bytes kept_;
  std::size_t keptAt_ = 0;
};

// A byte channel (its WaitForInput waits on the channel's clock).
class ChannelLink final : public Link {
 public:
  explicit ChannelLink(suite::ByteChannel& channel) : channel_(channel) {}
  bool Write(suite::ByteView bytes) override;
  std::ptrdiff_t Read(suite::ByteSpan out, int ms) override;

 private:
  suite::ByteChannel& channel_;
};

// "host", "host:port" or "[v6 address]:port": the host and the port
// (kDefaultPort when none is given); port 0 when the port is not a number
// from 1 to 65535.
struct HostPort {
  std::string host;
  int port = kDefaultPort;
};
HostPort ParseHostPort(std::string_view text);

// Connects within the seconds; the descriptor, or -1 and the reason.
struct Connection {
  int fd = -1;
  std::string error;
};
Connection ConnectTcp(const HostPort& where, int seconds);

}  // namespace mailer::binkp
