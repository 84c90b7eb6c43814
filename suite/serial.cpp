/*
 * Drives the modem line of a run: opening finds the channel's port and device, and the line kept
 * in the runtime then carries sending, receiving, carrier tests and hanging up. Without an
 * attached port these calls do nothing or report no input and no carrier. Waiting is measured in
 * seconds of the day, with Elapsed carrying a wait across midnight. What goes out through SendLine
 * and comes in through ReceiveLine is also logged, after password masking.
 */
#include "suite/serial.h"

#include <algorithm>
#include <cmath>

#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/program.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

// ------------------------------------------------------------------ clock

std::int32_t Elapsed(std::int32_t now, std::int32_t start) { return now >= start ? now - start : 86400 - start + now; }

// ------------------------------------------------------------ the line

namespace {
// " 100 " as the board printed a number: sign place, digits, a blank.
std::string NumberField(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

// The reason goes to the console and the trace before the files are closed, and the throw means
// callers need no path for a failed open.
[[noreturn]] void SerialOpenStop(Runtime& rt, std::string_view detail) {
  rt.console.Line("Error Opening Serial Port");
  rt.console.Line("  " + std::string(detail));
  rt.console.Flush();
  TraceLine(rt, detail);
  rt.files.CloseAll();  // the trace file stays behind
  throw ProgramStop{2};
}
}  // namespace

// The first line of ports.cfg that names the port wins, in any letter case. Without one the number
// is counted from zero, so COM1 becomes /dev/ttyS0.
HostPath SerialDeviceFor(Runtime& rt, int portNumber) {
  const std::string com = "COM" + std::to_string(portNumber);
  const std::string cfg = MainFile(rt, "ports.cfg");
  if (FileExists(rt, cfg)) {
    if (auto text = ReadWholeText(rt, cfg)) {
      std::size_t at = 0;
      const std::string& t = *text;
      while (at < t.size()) {
        std::size_t end = t.find_first_of("\r\n", at);
        if (end == std::string::npos) end = t.size();
        const std::string line = Trim(std::string_view(t).substr(at, end - at));
        // A CR LF pair leaves an empty line between its two characters, which the next test skips.
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) continue;
        if (EqualNoCase(line.substr(0, blank), com)) return HostPath(Trim(line.substr(blank)));
      }
    }
  }
  return HostPath("/dev/ttyS" + std::to_string(portNumber - 1));
}

// Takes ownership of the port and replaces the one before; no channel record is read and no speed
// set here.
void AttachSerialPort(Runtime& rt, std::unique_ptr<ByteChannel> port, std::int16_t portNumber) {
  rt.line.SerialPort = std::move(port);
  rt.line.portNumber = portNumber;
}

ChannelRecord ReadChannelRecord(Runtime& rt) {
  const int ch = rt.files.NextFree();
  OpenedFile& f = OpenFile(rt, "channels.cfg", "RANDOM", "READ", ch, static_cast<std::int32_t>(ChannelRecord::kRecordLength));
  Bytes record(ChannelRecord::kRecordLength);
  // Records lie one after another from channel 1, so channel 3 starts at two record lengths;
  // channel 0 or below reads the first record.
  f.Seek(static_cast<std::int64_t>(std::max<int>(rt.ChannelNumber - 1, 0)) * static_cast<std::int64_t>(ChannelRecord::kRecordLength));
  // Cut to what was really read, so a short file hands Decode a short record.
  record.resize(f.Read(record));
  rt.files.Close(ch);
  return ChannelRecord::Decode(record);
}

void OpenSerialPort(Runtime& rt) {
  SerialLine& line = rt.line;
  line.channel = ReadChannelRecord(rt);
  const std::int16_t port = line.channel.PortNumber();
  if (port > 8) rt.line.SerialSetup = 2;
  const std::string com = "COM" + IntStr(port);
  // Must come before the device lookup, which subtracts one from the port number.
  if (port < 1) SerialOpenStop(rt, com + ": no serial port configured for line " + IntStr(rt.ChannelNumber));
  const HostPath device = SerialDeviceFor(rt, port);
  TraceLine(rt, com + " " + device.string());
  auto opened = SerialDevice::Open(device);
  if (!opened) SerialOpenStop(rt, com + " " + opened.message());
  std::unique_ptr<SerialDevice> dev = std::move(*opened);

  dev->SetDtr(true);
  // The time-outs before and after setting them to one second.
  const int ch = rt.files.NextFree();
  OpenedFile& t = OpenFile(rt, "timeouts.txt", "OUTPUT", "", ch, 0);
  (void)t.WriteLine(NumberField(dev->ReadTimeout()) + NumberField(dev->WriteTimeout()));
  dev->SetTimeouts(100, 100);
  (void)t.WriteLine(NumberField(dev->ReadTimeout()) + NumberField(dev->WriteTimeout()));
  rt.files.Close(ch);

  // The runtime gets the port only now, so a failed open leaves the line's old port in place.
  line.SerialPort = std::move(dev);
  line.portNumber = port;
}

void OpenModemPort(Runtime& rt) {
  const double v = NumericValue(rt.commandLine);
  // Anything outside 1 to 64 falls back to channel 1; a fraction is rounded, so 2.6 selects
  // channel 3.
  rt.ChannelNumber = (v >= 1 && v <= 64) ? static_cast<std::int16_t>(std::lround(v)) : 1;
  OpenSerialPort(rt);
  rt.line.sessionStart = TimeOfDay(rt);
  SetPortSpeed(rt, rt.line.channel.LockedSpeed());
}

void WatchCarrier(Runtime& rt, bool on) {
  if (rt.line.SerialPort) rt.line.SerialPort->WatchCarrier(on);
}

void SetDtr(Runtime& rt, bool on) {
  if (rt.line.SerialPort) rt.line.SerialPort->SetDtr(on);
}

// Speeds are taken whole: the host's drivers take 32-bit rates.
void SetPortSpeed(Runtime& rt, std::int32_t speed) {
  if (rt.line.SerialPort) rt.line.SerialPort->SetSpeed(speed);
}

void SendText(Runtime& rt, std::string_view text) {
  if (rt.line.SerialPort) rt.line.SerialPort->Write(ToBytes(text));
}

void CheckCarrier(Runtime& rt) {
  rt.line.CarrierPresent = rt.line.SerialPort && rt.line.SerialPort->Carrier() ? 1 : 0;
}

int CharsWaiting(Runtime& rt) { return rt.line.SerialPort && rt.line.SerialPort->Waiting() > 0 ? 1 : 0; }

int ReadByte(Runtime& rt) { return rt.line.SerialPort ? rt.line.SerialPort->ReadByte() : -1; }

void SleepSeconds(Runtime& rt, int seconds) { rt.clock->Sleep(seconds); }

std::int32_t TimeOfDay(Runtime& rt) { return rt.clock->SecondsOfDay(); }

std::string TimeOfDayText(Runtime& rt) {
  const std::int32_t t = TimeOfDay(rt);
  const auto part = [](std::int32_t n) { return ZeroPad(static_cast<std::int16_t>(n), 2); };
  return part(t / 3600) + ":" + part(t / 60 % 60) + ":" + part(t % 60);
}

namespace {
// A line of the session log, when it is open: the time, a blank, the text.
void SessionLog(Runtime& rt, std::string_view text) {
  if (OpenedFile* f = rt.files.Get(kSessionLogFile)) (void)f->WriteLine(TimeOfDayText(rt) + " " + std::string(text));
}

// Blocks until the line or the keyboard has input, or the milliseconds are
// over. Keys already read from the terminal but not yet taken need no wait.
void WaitForInput(Runtime& rt, int milliseconds) {
  if (rt.console.KeyWaiting()) return;
  if (rt.line.SerialPort) {
    // Watches the keyboard along with the line, so a key press ends the wait too. With no port
    // there is only a plain sleep, in whole seconds and at least one.
    rt.line.SerialPort->WaitForInput(milliseconds, rt.console.KeyDescriptor());
  } else {
    SleepSeconds(rt, std::max(1, milliseconds / 1000));
  }
}

// Milliseconds until more than limit seconds have passed since start.
int MillisecondsUntilPast(Runtime& rt, std::int32_t start, double limit) {
  // With a limit of 10, start 100 and the clock at 103.4, 3 seconds have passed and 11 are needed:
  // 7 whole seconds plus 600 ms to the next tick give 7600 ms, ending just as the count passes the
  // limit.
  const auto passed = Elapsed(TimeOfDay(rt), start);
  const double whole = std::floor(limit) + 1;  // the first count of seconds above limit
  const double seconds = std::max(whole - passed, 1.0);
  return static_cast<int>(std::min(seconds - 1, 86400.0) * 1000) + rt.clock->MillisecondsToNextSecond();
}
}  // namespace

void SendLine(Runtime& rt, std::string_view text) {
  SendText(rt, std::string(text) + "\r");
  SessionLog(rt, "SENT:" + MaskEmsiPassword(text));
}

// Takes at most one byte per pass, then runs every test, even after a finished line. A later test
// overwrites the result of an earlier one: time-out replaces lost carrier, and the operator's
// blank replaces both.
void ReceiveLine(Runtime& rt, std::string& line, std::string_view timeout, std::string_view checkCarrier) {
  const double limit = NumericValue(timeout);
  const std::int32_t start = TimeOfDay(rt);
  const bool carrier = checkCarrier == "Yes";
  line.clear();
  bool done = false;
  while (!done) {
    const bool input = CharsWaiting(rt) != 0;
    if (input) {
      const int b = ReadByte(rt);
      if (b == 13) {
        done = true;
      } else if (b >= 0) {
        line += static_cast<char>(b);
      }
    }
    // These sequences end the line at once, without waiting for a CR.
    if (IsEmsiSequence(line)) done = true;
    if (carrier) {
      CheckCarrier(rt);
      if (rt.line.CarrierPresent == 0) {
        line = kCarrierLost;
        done = true;
      }
    }
    if (Elapsed(TimeOfDay(rt), start) > limit) {
      line = kTimeOut;
      done = true;
    }
    // The key is consumed whatever it is, so keys other than the blank are lost while a line is
    // awaited.
    if (rt.console.KeyWaiting() && rt.console.ReadKey() == ' ') {
      line = kOperatorCancelled;
      done = true;
    }
    // Sleeps only after a pass that found no input, so bytes already waiting are read without
    // delay.
    if (!done && !input) WaitForInput(rt, MillisecondsUntilPast(rt, start, limit));
  }
  // Drops the LF that a CR LF sender leaves in front of the next line: LF followed by "OK" gives
  // "OK". LFs further in stay.
  const std::size_t text = line.find_first_not_of('\n');
  line.erase(0, text == std::string::npos ? line.size() : text);
  SessionLog(rt, "RECV:" + MaskEmsiPassword(line));
}

// May return early on input, so the caller has to look at the time again.
void WaitUntilPast(Runtime& rt, std::int32_t start, double limit) {
  WaitForInput(rt, MillisecondsUntilPast(rt, start, limit));
}

void DrainInput(Runtime& rt) {
  const std::int32_t start = TimeOfDay(rt);
  while (CharsWaiting(rt) != 0) {
    (void)ReadByte(rt);
    // Ends the loop on a line that never stops sending.
    if (Elapsed(TimeOfDay(rt), start) >= 5) break;
  }
}

// "~" pauses a second and "{" sends a CR: "ATZ{~ATE0" sends ATZ and CR, waits, then sends ATE0 and
// the closing CR. An empty string still sends one CR.
void SendInitString(Runtime& rt, std::string_view init) {
  // Trailing blanks must go first, or the test for a closing "{" below would miss it and send a
  // second CR.
  const std::string text = RTrim(init);
  for (const char c : text) {
    if (c == '~') {
      SleepSeconds(rt, 1);
    } else if (c == '{') {
      SendText(rt, "\r");
    } else {
      SendText(rt, std::string_view(&c, 1));
    }
  }
  if (text.empty() || text.back() != '{') SendText(rt, "\r");
}

void InitModem(Runtime& rt) {
  OpenModemPort(rt);
  ShowAndLog(rt, TimeOfDayText(rt) + " " + "  Initialising Modem", kSessionLogFile);
  SendInitString(rt, rt.line.channel.InitString());
  SleepSeconds(rt, 1);
  // Throws away what the modem answered during the pause, so that it is not read as the start of a
  // later line.
  DrainInput(rt);
}

// Port number 0 marks a closed line, so a second call does nothing. DTR is dropped only while a
// carrier is present, and the command gets a second before the port is released.
void HangUp(Runtime& rt) {
  if (rt.line.portNumber == 0) return;
  CheckCarrier(rt);
  if (rt.line.CarrierPresent != 0) {
    SetDtr(rt, false);
    SleepSeconds(rt, 1);
  }
  SendText(rt, "ATH0V1\r");
  SleepSeconds(rt, 1);
  rt.line.SerialPort.reset();
  rt.line.portNumber = 0;
}

}  // namespace suite
