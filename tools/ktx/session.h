// One run of the transfer program: the board's runtime, the channel's line
// and the transfer log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "suite/runtime.h"
#include "suite/serial_device.h"

namespace ktx {

// Exit codes.
inline constexpr int kAllDone = 0;       // every file went (or came) whole
inline constexpr int kFilesFailed = 1;   // some file did not
inline constexpr int kCannotRun = 2;     // wrong command line, no line, no list, no program

struct Session {
  suite::Runtime& rt;
  suite::SerialDevice& line;
  std::int32_t speed = 0;  // the line's bit rate for the log lines
  std::string transferLog;  // DSZLOG; empty: none
};

// Opens the channel's line as the mailer finds it: the channel's record of
// channels.cfg names the port, ports.cfg maps "COMn" to the device. Raw, and
// a hang-up of the other side ends the carrier. Nothing, and the reason in
// error, when it cannot be opened.
std::unique_ptr<suite::SerialDevice> OpenChannelLine(suite::Runtime& rt, std::int32_t& speed, std::string& error);

// Appends the transfer log line of one file (when there is a log); false,
// and a console line, when it could not be written.
bool LogFile(Session& s, char code, std::int64_t bytes, std::int64_t perSecond, std::string_view path,
             int errors = 0);

// A console line (standard output), flushed.
void Say(std::string_view text);

}  // namespace ktx
