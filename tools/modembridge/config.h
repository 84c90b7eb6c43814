// The bridge's configuration: its lines, the phone book and the timings,
// read from a small TOML file.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modembridge {

using Millis = std::int64_t;

// A numeric socket address ("127.0.0.1:2323", "[::1]:2323").
struct TcpAddress {
  std::string text;  // as configured
  sockaddr_storage addr{};
  socklen_t length = 0;
};

struct LineConfig {
  std::string name;
  std::filesystem::path link;         // symbolic link to the line's device; empty: none
  std::optional<TcpAddress> listen;   // a TCP call to this address rings the line
  int autoAnswer = 0;                 // rings before answering by itself (S0); 0 never
  std::string connect;                // the line's connect result ("CONNECT FAST"); empty: "CONNECT <speed>"
};

struct PhoneEntry {
  std::string number;                 // normalised (see NormaliseNumber)
  std::string lineName;               // a line of this bridge, or
  std::optional<TcpAddress> tcp;      // a TCP peer
};

struct Config {
  std::vector<LineConfig> lines;
  std::vector<PhoneEntry> phoneBook;
  std::filesystem::path log;          // empty: standard error
  int connectSpeed = 33600;
  Millis noAnswer = 30000;            // a call nobody answers ends with NO CARRIER
  Millis ringInterval = 6000;         // between two RINGs on a called line
  Millis guardTime = 1000;            // silence around "+++"
  Millis carrierDropDelay = 500;      // from NO CARRIER to the loss of carrier

  const PhoneEntry* Find(std::string_view dialled) const;
  int LineIndex(std::string_view name) const;  // -1 when there is no such line
};

// The dialled number as the phone book compares it: blanks, "-", "(", ")",
// "/", "." and the dial modifiers "," "W" "@" "!" ";" removed, upper case.
std::string NormaliseNumber(std::string_view number);

// "host:port" or "[v6]:port" with a numeric host; a bare port number means
// 127.0.0.1. Empty on a malformed text.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text);

// Reads the configuration; on failure the error text names the file and the
// key, and nothing is returned.
std::optional<Config> LoadConfig(const std::filesystem::path& file, std::string& error);
std::optional<Config> ParseConfig(std::string_view text, std::string& error);

}  // namespace modembridge
