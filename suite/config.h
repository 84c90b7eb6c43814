// The board's configuration records read at start-up, the network table and
// the system start-up itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"

namespace suite {

struct Runtime;

// syspaths.cfg, record 1: nine directories of 40 bytes.
//   offset  width  field
//        0     40  main directory
//       40     40  second directory (not used)
//       80     40  data directory
//      120     40  network directory (replaced by the NET file's netdir=)
//      160     40  mail-tag directory
//      200     40  sixth directory (not used)
//      240     40  temporary directory
//      280     40  message directory
//      320     40  ninth directory (not used)
struct SystemPaths {
  static constexpr std::size_t kRecordLength = 360;
  static constexpr std::size_t kFieldWidth = 40;
  static_assert(9 * kFieldWidth == kRecordLength);
  enum Index { kMain = 0, kSecond, kData, kNetwork, kMailTag, kSixth, kTemp, kMessage, kNinth };

  std::array<std::string, 9> dirs;  // as stored (blank-padded)

  // The directory right-trimmed and without one trailing backslash.
  std::string Dir(Index i) const;
  std::string Main() const { return Dir(kMain); }
  std::string Data() const { return Dir(kData); }
  std::string Network() const { return Dir(kNetwork); }
  std::string MailTag() const { return Dir(kMailTag); }
  std::string Temp() const { return Dir(kTemp); }
  std::string Message() const { return Dir(kMessage); }

  static SystemPaths Decode(ByteView record);  // a short record leaves zero bytes
  Bytes Encode() const;
};

// main.cfg, record 1 (362 bytes). Only the fields these programs use are
// named; every other byte is kept as read.
//   offset  width  field
//        0     40  system name
//       40     40  SysOp name
//       80      4  (raised to 90 by the mailer's line set-up)
//      108      2  off-hook method
//      201      2  serial set-up value
//      210      2  number of board lines
//      212      5  window start hh:mm
//      217      5  window end hh:mm
//      222      2  dialling value
//      226     12  dialling text
//      302     12  text value of the mailer's line set-up
struct MainConfig {
  static constexpr std::size_t kRecordLength = 362;
  Bytes raw = Bytes(kRecordLength);

  std::string SystemName() const;
  std::string SysopName() const;
  std::int32_t Value80() const;
  std::int16_t OffHookMethod() const;
  std::int16_t SerialSetup() const;
  std::int16_t BoardLines() const;
  std::string WindowStart() const;
  std::string WindowEnd() const;
  std::int16_t DialValue() const;
  std::string DialText() const;
  std::string Text302() const;

  void SetSystemName(const std::string& s);
  void SetSysopName(const std::string& s);
  void SetOffHookMethod(std::int16_t v);
  void SetBoardLines(std::int16_t v);
  void SetWindow(const std::string& start, const std::string& end);
  void SetValue80(std::int32_t v);
  void SetSerialSetup(std::int16_t v);
  void SetDialValue(std::int16_t v);
  void SetDialText(const std::string& s);
  void SetText302(const std::string& s);

  static MainConfig Decode(ByteView record);
  Bytes Encode() const { return raw; }
};

// channels.cfg, record = channel number, 64 bytes.
//   offset  width  field
//        0     40  modem initialisation string
//       40      4  locked port speed
//       44      2  (the board's)
//       46      2  line state: 0 off, 1 on, 2 slow
//       48      2  serial port number (0: none)
//       50      2  (the board's)
//       52      2  second serial value
//       54     10  (the board's)
struct ChannelRecord {
  static constexpr std::size_t kRecordLength = 64;
  Bytes raw = Bytes(kRecordLength);

  std::string InitString() const;
  std::int32_t LockedSpeed() const;
  std::int16_t LineState() const;
  std::int16_t PortNumber() const;
  std::int16_t SecondSerialValue() const;

  void SetInitString(const std::string& s);
  void SetLockedSpeed(std::int32_t v);
  void SetLineState(std::int16_t v);
  void SetPortNumber(std::int16_t v);
  void SetSecondSerialValue(std::int16_t v);

  static ChannelRecord Decode(ByteView record);
  Bytes Encode() const { return raw; }
};

// STATORIN.DAT, one record of 76 bytes: 38 16-bit words; the counters at 8,
// 12, 16 and 20 are 32-bit.
struct BoardStatistics {
  static constexpr std::size_t kRecordLength = 76;
  Bytes raw = Bytes(kRecordLength);
  std::int32_t Counter(int index) const;           // index 0..3: offsets 8, 12, 16, 20
  void SetCounter(int index, std::int32_t value);
  static BoardStatistics Decode(ByteView record);
  Bytes Encode() const { return raw; }
};

// One board network (networks.lst and net.N).
struct NetworkEntry {
  std::string SystemId;  // this board's address in that network
  std::int16_t NetType = 0;
  std::string NetName;
};

// Network types.
inline constexpr std::int16_t kNativeNetwork = 1;
inline constexpr std::int16_t kFidoNetwork = 4;

// The channel number a command line names: its leading number, 0 when the
// line does not start with a number or the number is above 256.
std::int16_t ChannelFromCommandLine(std::string_view commandLine);
// The leading number of a command line as it stands (0 without one): the
// toss run's channel, which names the line whatever its number.
std::int16_t TossRunChannel(std::string_view commandLine);
// The network a command line names: the number after "NETWORKID=" (any
// case), 1 without the key.
std::int16_t NetworkFromCommandLine(std::string_view commandLine);

// The system start-up (network selection, main-directory check, main.cfg,
// syspaths.cfg, the network list, the NET file, the daily report check).
// Ends the run with the fatal message when syspaths.cfg is missing.
void SystemStartUp(Runtime& rt);

// A networks.lst line: number, comma, type, comma, name. False for a line
// without two commas (it does not count).
bool ParseNetworkLine(std::string_view line, std::int16_t& number, std::int16_t& type, std::string& name);

// Reads networks.lst and the net.N files into rt.networks.
void LoadNetworkList(Runtime& rt);

// Picks the NET file and reads the network directory from it.
void SelectNetFile(Runtime& rt);

// STATORIN.DAT: opened shared on file number 1 and record 1 read (an empty file
// is first given a zero record); the caller updates it and calls the writer.
BoardStatistics OpenBoardStatistics(Runtime& rt);
void CloseBoardStatistics(Runtime& rt, const BoardStatistics& stats);

// The mailer's own values, set by its line set-up after the system start-up
// (the tosser does not run it).
struct MailerLine {
  // The nine directories of syspaths.cfg, right-trimmed and ending in "";
  // the eighth (the message directory) without the backslash.
  std::array<std::string, 9> pathTexts;
  std::int32_t SystemNumber = 0;  // systemid= of NET.1
  std::string NetDirText;         // netdir= of NET.1, right-trimmed, ending in ""
  std::int32_t Value80 = 0;       // main.cfg offset 80, raised to 90 when lower
  std::int16_t BoardLines = 4;    // main.cfg offset 210; outside 1..64 it is 4
  std::string Text302;            // main.cfg offset 302, right-trimmed
};

// Fills the mailer's values and the line's serial set-up value (main.cfg
// offset 201), and reseeds the random generator from the command line.
void MailerLineSetUp(Runtime& rt, MailerLine& m);

}  // namespace suite
