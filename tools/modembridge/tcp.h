// The TCP side of the bridge: a line may listen on a port (a connection rings
// it) and a phone-book number may name a peer (the dial connects to it). The
// stream is raw: bytes pass as they are, without telnet negotiation.
#pragma once

#include <string>

#include "tools/modembridge/config.h"

namespace modembridge {

// A listening socket (non-blocking), or -1 with the reason.
int TcpListen(const TcpAddress& address, std::string& error);
// The address a socket is bound to ("127.0.0.1:40123").
std::string TcpLocalAddress(int fd);
// Takes a waiting connection (non-blocking), or -1; peer names it.
int TcpAccept(int listenFd, std::string& peer);
// Starts a non-blocking connection, or -1 with the reason; the socket turns
// writable when the connection is made or has failed.
int TcpConnect(const TcpAddress& address, std::string& error);
// After the socket turned writable: whether the connection stands.
bool TcpConnected(int fd, std::string& error);

}  // namespace modembridge
