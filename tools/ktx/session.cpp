/*
 * Ties a run to the board it works for: the channel's configuration becomes an open serial line,
 * and results go to the console and the transfer log. The line is opened first; its speed is then
 * carried in the Session, from which LogFile copies it into each log entry.
 */
#include "tools/ktx/session.h"

#include <cstdio>

#include "mailer/transfer_log.h"
#include "suite/files.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace ktx {

void Say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::unique_ptr<suite::SerialDevice> OpenChannelLine(suite::Runtime& rt, std::int32_t& speed, std::string& error) {
  if (!suite::FileExists(rt, "channels.cfg")) {
    error = "channels.cfg not found: ktx runs in the board's main directory";
    return nullptr;
  }
  const suite::ChannelRecord channel = suite::ReadChannelRecord(rt);
  const std::int16_t port = channel.PortNumber();
  // Checked before the device lookup, so a channel without a port gets its own message instead of
  // a failed open.
  if (port < 1) {
    error = "no serial port configured for line " + suite::IntStr(rt.ChannelNumber);
    return nullptr;
  }
  const suite::HostPath device = suite::SerialDeviceFor(rt, port);
  auto opened = suite::SerialDevice::Open(device);
  if (!opened) {
    error = "COM" + suite::IntStr(port) + " " + opened.message();
    return nullptr;
  }
  std::unique_ptr<suite::SerialDevice> line = std::move(*opened);
  // The call is connected while we run: a hang-up must end the transfer.
  line->WatchCarrier(true);
  // Set only on success; on the error returns above the caller's value stays as it was.
  speed = channel.LockedSpeed();
  return line;
}

bool LogFile(Session& s, char code, std::int64_t bytes, std::int64_t perSecond, std::string_view path, int errors) {
  // No log counts as success: SendList turns a false from here into kFilesFailed, even for a file
  // that went whole.
  if (s.transferLog.empty()) return true;
  mailer::TransferLogLine line;
  line.code = code;
  line.bytes = bytes;
  line.speed = s.speed;
  line.cps = perSecond;
  line.errors = errors;
  line.path = std::string(path);
  const std::string text = mailer::TransferLogLineText(line) + "\r\n";
  const suite::Status st = suite::AppendEntry(s.rt, s.transferLog, suite::ToBytes(text), true);
  if (!st) Say("Transfer log not written: " + st.message());
  return st.ok();
}

}  // namespace ktx
