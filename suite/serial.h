// The line to the modem: a byte channel with a clock. A board line's modem
// sits on a serial device ("COM" + n, mapped to a host device through
// ports.cfg in the main directory); tests and demos use a pseudo-terminal in
// its place. The routines below are the board's serial procedures over the
// program-wide line values in Runtime::line. Nothing runs in the background:
// a wait looks at the line, the keyboard and the clock in turn, and blocks in
// poll() on the line and the keyboard until one of them has something or the
// time is up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "suite/bytes.h"
#include "suite/config.h"
#include "suite/host.h"
#include "suite/serial_channel.h"
#include "suite/serial_device.h"
#include "suite/serial_words.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

// The program-wide values of the line.
struct SerialLine {
  std::int16_t portNumber = 0;  // 0 while no port is open
  std::unique_ptr<ByteChannel> SerialPort;
  std::int16_t CarrierPresent = 0;
  std::int32_t sessionStart = 0;  // time of day when the port was opened
  std::int32_t ConnectSpeed = 0;
  std::int16_t SerialSetup = 0;  // main.cfg offset 201; 2 for a port above 8
  ChannelRecord channel;  // the channel's record read at the open
};

// The host device of "COM" + n: the line "COMn device" of ports.cfg in the
// main directory, else /dev/ttyS<n-1>.
HostPath SerialDeviceFor(Runtime& rt, int portNumber);

// The mailer's session log: the open file number 8 (the toss log in the
// tosser). SendLine, ReceiveLine and InitModem write into it when it is open.
inline constexpr int kSessionLogFile = 8;

// The record of channel ChannelNumber in channels.cfg of the main directory
// (a refused open ends the run).
ChannelRecord ReadChannelRecord(Runtime& rt);

// Sets ChannelNumber from the command line (1..64, else 1), opens the port,
// notes the session start and sets the locked speed.
void OpenModemPort(Runtime& rt);
// Reads the channel's record of channels.cfg and opens its port: 8N1, DTR and
// RTS on, one-second time-outs (timeouts.txt records them). A port that cannot
// be opened shows "Error Opening Serial Port" and ends the program.
void OpenSerialPort(Runtime& rt);
// Puts an already open channel in place of the port (the mailer's tests).
void AttachSerialPort(Runtime& rt, std::unique_ptr<ByteChannel> port, std::int16_t portNumber);
// Once the call is connected (the modem said CONNECT, or the board answered
// the call): a hang-up of the other side ends the carrier from now on
// (CLOCAL cleared; SIGHUP counts as a hang-up instead of ending the program).
void WatchCarrier(Runtime& rt, bool on);

// OpenModemPort, then the channel's initialisation string: "~" pauses one
// second, "{" sends a carriage return, a carriage return ends it unless its
// last character is "{"; a second later the modem's answers are drained.
void InitModem(Runtime& rt);
// The initialisation string's walk alone (its characters one write each).
void SendInitString(Runtime& rt, std::string_view init);
// Drops carrier when present, sends "ATH0V1", closes the port.
void HangUp(Runtime& rt);

void SetDtr(Runtime& rt, bool on);
void SetPortSpeed(Runtime& rt, std::int32_t speed);
void CheckCarrier(Runtime& rt);
// 1 when a received byte is waiting, else 0.
int CharsWaiting(Runtime& rt);
// The next received byte (call after CharsWaiting said 1); -1 when none came.
int ReadByte(Runtime& rt);
// The text as it stands, in one write.
void SendText(Runtime& rt, std::string_view text);
// The text and a carriage return; the session log gets "SENT:" and the text.
void SendLine(Runtime& rt, std::string_view text);
// One line from the modem or the remote, up to a carriage return (not kept),
// or a whole EMSI control sequence; leading line feeds removed. "Time Out"
// when more than timeout (whole seconds, a decimal text) have passed,
// "Carrier Lost" without carrier when checkCarrier is "Yes", "Operator
// Cancelled" for the space bar. The session log gets "RECV:" and the line.
void ReceiveLine(Runtime& rt, std::string& line, std::string_view timeout, std::string_view checkCarrier);
// Blocks until a received byte or a key is waiting, or until more than limit
// seconds have passed since start (a time of day); it may return earlier.
void WaitUntilPast(Runtime& rt, std::int32_t start, double limit);
// Throws away waiting input, for at most 5 seconds; returns at once when none waits.
void DrainInput(Runtime& rt);
void SleepSeconds(Runtime& rt, int seconds);

// The time of day in whole seconds, from the runtime's clock, and as hh:mm:ss.
std::int32_t TimeOfDay(Runtime& rt);
std::string TimeOfDayText(Runtime& rt);
// Seconds from start to now, across one midnight.
std::int32_t Elapsed(std::int32_t now, std::int32_t start);

}  // namespace suite
