// The modem bridge as the tests run it: the real program on real
// pseudo-terminals in a temporary directory, and the line helpers that drive
// a line as a program does.
//
//   orintest::ModemBridgeProcess bridge;
//   ASSERT_EQ(bridge.Start("[[line]]\nname = \"line1\"\nlink = \"" +
//                          bridge.Link("line1").string() + "\"\n"), "");
//   auto line = orintest::OpenBridgeLine(bridge.Link("line1"));
//   orintest::Send(*line, "ATZ\r");
//   EXPECT_EQ(orintest::ReadUntil(*line, "OK\r\n"), "ATZ\r\r\nOK\r\n");
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "suite/serial.h"

namespace orintest {

// The longest any expected event of the bridge may take, in milliseconds.
inline constexpr int kBridgeWait = 5000;

class ModemBridgeProcess {
 public:
  ModemBridgeProcess();  // a fresh temporary directory
  ~ModemBridgeProcess();  // stops the bridge, removes the directory
  ModemBridgeProcess(const ModemBridgeProcess&) = delete;
  ModemBridgeProcess& operator=(const ModemBridgeProcess&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Where a line's symbolic link goes ("link = ..." in the configuration).
  std::filesystem::path Link(std::string_view line) const { return dir_ / std::string(line); }

  // Writes bridge.toml (a log line in the directory and the configuration),
  // starts the bridge and waits for its "ready". Empty when it is ready,
  // else what went wrong with what the bridge said.
  std::string Start(std::string_view configuration);
  // What the bridge printed before "ready".
  const std::string& description() const { return description_; }
  // SIGTERM; its exit code (-1 when it was not running or was killed).
  int Stop();
  // The bridge's log so far.
  std::string Log() const;
  // Waits until the log holds the text; the log at that moment or at the end.
  bool WaitForLog(std::string_view text, int ms = kBridgeWait) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string description_;
};

// A line as a program opens it: raw, CLOCAL, short read time-outs.
std::unique_ptr<suite::SerialDevice> OpenBridgeLine(const std::filesystem::path& link);
void Send(suite::SerialDevice& line, std::string_view text);
// Reads until text has come, the time is up or carrier is lost; everything read.
std::string ReadUntil(suite::SerialDevice& line, std::string_view text, int ms = kBridgeWait);

}  // namespace orintest
