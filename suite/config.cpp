/*
 * Decodes the board's fixed-length configuration records and builds the run's start-up state from
 * them. Each record type keeps its raw bytes, or the nine directory texts, and reads or writes
 * fields at fixed offsets, so bytes without a named field survive a round trip. The start-up fills
 * the shared Runtime in a fixed order: main.cfg and the paths first, then the network list, then
 * the NET file, since the later steps find their files through the paths. The mailer's line set-up
 * builds on that state, while the statistics file stays open between its own open and close calls.
 */
#include "suite/config.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

namespace {

// A record of `length` bytes from a shorter (or longer) view: missing bytes are zero.
Bytes FullRecord(ByteView record, std::size_t length) {
  // The vector starts zeroed and the copy stops at the shorter of the two lengths, so the field
  // loads can index any offset below the record length even when the file was cut short.
  Bytes full(length);
  std::copy_n(record.begin(), std::min(record.size(), length), full.begin());
  return full;
}

// Record 1 of a record file, as much of it as the file holds.
Bytes ReadFirstRecord(Runtime& rt, std::string_view name, std::int32_t length) {
  const int ch = rt.files.NextFree();
  OpenedFile& f = OpenFile(rt, name, "RANDOM", "READ", ch, length);
  Bytes record(static_cast<std::size_t>(length));
  f.Seek(0);
  // Shrinks the buffer to the bytes actually read; the Decode functions bring it back to full
  // length with zeros.
  record.resize(f.Read(record));
  rt.files.Close(ch);
  return record;
}

// The first line of a text file, or an empty text when it has none.
std::string FirstLine(Runtime& rt, std::string_view name) {
  const int ch = rt.files.NextFree();
  OpenedFile& f = OpenFile(rt, name, "INPUT", "READ", ch, 0);
  std::string line;
  f.ReadLine(line);
  rt.files.Close(ch);
  return line;
}

// A text cut to the width of its field, without the padding.
std::string FieldText(std::string_view text, std::size_t width) { return RTrim(text.substr(0, std::min(text.size(), width))); }

std::string WithBackslash(std::string_view path) { return RTrim(path) + "\\"; }

}  // namespace

// ------------------------------------------------------------ syspaths.cfg

std::string SystemPaths::Dir(Index i) const { return PathNoSlash(dirs[static_cast<std::size_t>(i)]); }

SystemPaths SystemPaths::Decode(ByteView record) {
  const Bytes full = FullRecord(record, kRecordLength);
  SystemPaths p;
  // The text keeps its blanks here; trimming waits until Dir() is asked for a directory.
  for (std::size_t i = 0; i < 9; ++i) p.dirs[i] = LoadText(full, i * kFieldWidth, kFieldWidth);
  return p;
}

Bytes SystemPaths::Encode() const {
  Bytes out(kRecordLength);
  // A directory replaced in memory may have any length: StoreText cuts it at 40 bytes or pads it
  // with blanks, so one entry cannot run into the next.
  for (std::size_t i = 0; i < 9; ++i) StoreText(out, i * kFieldWidth, kFieldWidth, dirs[i]);
  return out;
}

// ----------------------------------------------------------------- main.cfg

namespace {
//   offset  width  field
//        0     40  system name
//       40     40  SysOp name
//       80      4  value raised to 90 by the mailer
//      108      2  off-hook method
//      201      2  serial set-up value
//      210      2  number of board lines
//      212      5  window start
//      217      5  window end
//      222      2  dialling value
//      226     12  dialling text
//      302     12  text value
namespace main_cfg {
constexpr std::size_t kSystemName = 0, kSystemNameWidth = 40;
constexpr std::size_t kSysopName = 40, kSysopNameWidth = 40;
constexpr std::size_t kValue80 = 80;
constexpr std::size_t kOffHook = 108;
constexpr std::size_t kSerialSetup = 201;
constexpr std::size_t kBoardLines = 210;
constexpr std::size_t kWindowStart = 212, kWindowEnd = 217, kTimeWidth = 5;
constexpr std::size_t kDialValue = 222;
constexpr std::size_t kDialText = 226, kDialTextWidth = 12;
constexpr std::size_t kText302 = 302, kText302Width = 12;
// The assertions tie the offsets to the widths at compile time: 0 + 40 = 40 and 40 + 40 = 80 here,
// then 212 + 5 = 217 and 217 + 5 = 222 for the window. A changed width that makes fields overlap
// stops the build.
static_assert(kSystemName + kSystemNameWidth == kSysopName && kSysopName + kSysopNameWidth == kValue80);
static_assert(kWindowStart + kTimeWidth == kWindowEnd && kWindowEnd + kTimeWidth == kDialValue);
static_assert(kDialText + kDialTextWidth <= kText302 && kText302 + kText302Width <= MainConfig::kRecordLength);
}  // namespace main_cfg
}  // namespace

std::string MainConfig::SystemName() const {
  // The stored name is padded with blanks to 40 bytes, so it is trimmed on the way out.
  return RTrim(LoadText(raw, main_cfg::kSystemName, main_cfg::kSystemNameWidth));
}
std::string MainConfig::SysopName() const { return RTrim(LoadText(raw, main_cfg::kSysopName, main_cfg::kSysopNameWidth)); }
std::int32_t MainConfig::Value80() const { return LoadI32(raw, main_cfg::kValue80); }
std::int16_t MainConfig::OffHookMethod() const { return LoadI16(raw, main_cfg::kOffHook); }
std::int16_t MainConfig::SerialSetup() const { return LoadI16(raw, main_cfg::kSerialSetup); }
std::int16_t MainConfig::BoardLines() const { return LoadI16(raw, main_cfg::kBoardLines); }
// The window times, like the dialling text and the text at 302, come back at full width with their
// padding; a caller that compares them must allow for trailing blanks.
std::string MainConfig::WindowStart() const { return LoadText(raw, main_cfg::kWindowStart, main_cfg::kTimeWidth); }
std::string MainConfig::WindowEnd() const { return LoadText(raw, main_cfg::kWindowEnd, main_cfg::kTimeWidth); }
std::int16_t MainConfig::DialValue() const { return LoadI16(raw, main_cfg::kDialValue); }
std::string MainConfig::DialText() const { return LoadText(raw, main_cfg::kDialText, main_cfg::kDialTextWidth); }
std::string MainConfig::Text302() const { return LoadText(raw, main_cfg::kText302, main_cfg::kText302Width); }

void MainConfig::SetSystemName(const std::string& s) {
  // Text longer than the field is cut and shorter text is padded, so the neighbouring fields stay
  // untouched whatever the length. The other text setters work the same way.
  StoreText(raw, main_cfg::kSystemName, main_cfg::kSystemNameWidth, s);
}
void MainConfig::SetSysopName(const std::string& s) { StoreText(raw, main_cfg::kSysopName, main_cfg::kSysopNameWidth, s); }
void MainConfig::SetOffHookMethod(std::int16_t v) { StoreI16(raw, main_cfg::kOffHook, v); }
void MainConfig::SetBoardLines(std::int16_t v) { StoreI16(raw, main_cfg::kBoardLines, v); }
void MainConfig::SetWindow(const std::string& start, const std::string& end) {
  StoreText(raw, main_cfg::kWindowStart, main_cfg::kTimeWidth, start);
  StoreText(raw, main_cfg::kWindowEnd, main_cfg::kTimeWidth, end);
}
void MainConfig::SetValue80(std::int32_t v) { StoreI32(raw, main_cfg::kValue80, v); }
void MainConfig::SetSerialSetup(std::int16_t v) { StoreI16(raw, main_cfg::kSerialSetup, v); }
void MainConfig::SetDialValue(std::int16_t v) { StoreI16(raw, main_cfg::kDialValue, v); }
void MainConfig::SetDialText(const std::string& s) { StoreText(raw, main_cfg::kDialText, main_cfg::kDialTextWidth, s); }
void MainConfig::SetText302(const std::string& s) { StoreText(raw, main_cfg::kText302, main_cfg::kText302Width, s); }

MainConfig MainConfig::Decode(ByteView record) {
  MainConfig c;
  // Every accessor relies on raw having the full record length, and this is where a record read
  // from a file gets it.
  c.raw = FullRecord(record, kRecordLength);
  return c;
}

// ------------------------------------------------------------- channels.cfg

namespace {
//   offset  width  field
//        0     40  modem initialisation string
//       40      4  locked port speed
//       46      2  line state
//       48      2  serial port number
//       52      2  second serial value
namespace channel_cfg {
constexpr std::size_t kInit = 0, kInitWidth = 40;
constexpr std::size_t kSpeed = 40;
constexpr std::size_t kLineState = 46;
constexpr std::size_t kPort = 48;
constexpr std::size_t kSecondSerial = 52;
// The locked speed takes four bytes, 40 to 43, and the two bytes before the line state at 46 are
// left as the board wrote them.
static_assert(kInit + kInitWidth == kSpeed && kSpeed + 4 <= kLineState);
static_assert(kLineState + 2 == kPort && kSecondSerial + 2 <= ChannelRecord::kRecordLength);
}  // namespace channel_cfg
}  // namespace

std::string ChannelRecord::InitString() const { return RTrim(LoadText(raw, channel_cfg::kInit, channel_cfg::kInitWidth)); }
std::int32_t ChannelRecord::LockedSpeed() const { return LoadI32(raw, channel_cfg::kSpeed); }
std::int16_t ChannelRecord::LineState() const { return LoadI16(raw, channel_cfg::kLineState); }
std::int16_t ChannelRecord::PortNumber() const { return LoadI16(raw, channel_cfg::kPort); }
std::int16_t ChannelRecord::SecondSerialValue() const { return LoadI16(raw, channel_cfg::kSecondSerial); }

void ChannelRecord::SetInitString(const std::string& s) { StoreText(raw, channel_cfg::kInit, channel_cfg::kInitWidth, s); }
void ChannelRecord::SetLockedSpeed(std::int32_t v) { StoreI32(raw, channel_cfg::kSpeed, v); }
void ChannelRecord::SetLineState(std::int16_t v) { StoreI16(raw, channel_cfg::kLineState, v); }
void ChannelRecord::SetPortNumber(std::int16_t v) { StoreI16(raw, channel_cfg::kPort, v); }
void ChannelRecord::SetSecondSerialValue(std::int16_t v) { StoreI16(raw, channel_cfg::kSecondSerial, v); }

ChannelRecord ChannelRecord::Decode(ByteView record) {
  ChannelRecord c;
  c.raw = FullRecord(record, kRecordLength);
  return c;
}

// ------------------------------------------------------------- STATORIN.DAT

namespace {
//   offset  width  field
//        8      4  counter 0
//       12      4  counter 1
//       16      4  counter 2
//       20      4  counter 3
//   (the other bytes are the board's 16-bit words)
constexpr std::size_t kCounterOffset = 8;
constexpr int kCounters = 4;
static_assert(kCounterOffset + 4 * kCounters <= BoardStatistics::kRecordLength && BoardStatistics::kRecordLength == 38 * 2);
// The file number is fixed because the closing call finds the open file again by this number
// alone.
constexpr int kStatisticsFile = 1;
}  // namespace

std::int32_t BoardStatistics::Counter(int index) const {
  // An index outside 0..3 reads as 0 and is ignored when set, which keeps the access on the
  // counters: index 3 gives 8 + 4 * 3 = 20.
  if (index < 0 || index >= kCounters) return 0;
  return LoadI32(raw, kCounterOffset + 4 * static_cast<std::size_t>(index));
}

void BoardStatistics::SetCounter(int index, std::int32_t value) {
  if (index < 0 || index >= kCounters) return;
  StoreI32(raw, kCounterOffset + 4 * static_cast<std::size_t>(index), value);
}

BoardStatistics BoardStatistics::Decode(ByteView record) {
  BoardStatistics s;
  s.raw = FullRecord(record, kRecordLength);
  return s;
}

BoardStatistics OpenBoardStatistics(Runtime& rt) {
  OpenedFile& f = OpenFile(rt, DataFile(rt, "STATORIN.DAT"), "RANDOM", "", kStatisticsFile,
                           static_cast<std::int32_t>(BoardStatistics::kRecordLength));
  // A newly made file has no record 1 yet, so a zero record is written before the caller gets its
  // zero counters. The file stays open on both paths, ready for CloseBoardStatistics.
  if (f.Length() == 0) {
    const BoardStatistics empty;
    if (Status s = f.WriteRecord(1, empty.Encode()); !s) FileErrorStop(rt, f.name(), s);
    return empty;
  }
  Bytes record(BoardStatistics::kRecordLength);
  // Seek takes a byte position counted from 0, while WriteRecord counts records from 1; both mean
  // the first record here.
  f.Seek(0);
  record.resize(f.Read(record));
  return BoardStatistics::Decode(record);
}

void CloseBoardStatistics(Runtime& rt, const BoardStatistics& stats) {
  OpenedFile* f = rt.files.Get(kStatisticsFile);
  // With nothing open on the number there is nowhere to write, and the statistics passed in are
  // dropped without an error.
  if (f == nullptr) return;
  if (Status s = f->WriteRecord(1, stats.Encode()); !s) {
    // The name is copied before the close, since f must not be used once its file number has been
    // closed.
    const std::string name = f->name();
    rt.files.Close(kStatisticsFile);
    FileErrorStop(rt, name, s);
  }
  rt.files.Close(kStatisticsFile);
}

// ------------------------------------------------------------ command line

std::int16_t ChannelFromCommandLine(std::string_view commandLine) {
  const double v = NumericValue(TextBefore(LTrim(commandLine), " "));
  // The range is tested on the double, because converting a value that does not fit 16 bits is
  // undefined. 256 is kept, 257 gives 0, and a negative number down to -32768 passes through.
  if (v > 256 || v < -32768) return 0;
  return static_cast<std::int16_t>(v);
}

std::int16_t TossRunChannel(std::string_view commandLine) {
  // Unlike ChannelFromCommandLine there is no limit at 256: a leading 300 stays 300 here and
  // becomes 0 there.
  return Int16Value(TextBefore(LTrim(commandLine), " "));
}

std::int16_t NetworkFromCommandLine(std::string_view commandLine) {
  if (InStrNoCase(commandLine, "NETWORKID=") == 0) return 1;
  return Int16Value(TextAfter(commandLine, "networkid="));
}

// ------------------------------------------------------------ start-up

bool ParseNetworkLine(std::string_view line, std::int16_t& number, std::int16_t& type, std::string& name) {
  // Only the first two commas divide the line, so the name may hold commas itself:
  // "2,4,North,East" gives 2, 4 and "North,East". The outputs are set only after both commas are
  // found, so a rejected line leaves them as they were.
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return false;
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  number = Int16Value(line.substr(0, first));
  type = Int16Value(line.substr(first + 1, second - first - 1));
  name = std::string(line.substr(second + 1));
  return true;
}

void LoadNetworkList(Runtime& rt) {
  SectionTitle(rt, "Loading Network Configuration");
  const std::string listName = DataFile(rt, "networks.lst");

  // First pass: the number of networks.
  std::int16_t count = 0;
  {
    const int ch = rt.files.NextFree();
    OpenedFile& f = OpenFile(rt, listName, "INPUT", "READ", ch, 0);
    std::string line, name;
    std::int16_t number = 0, type = 0;
    // The count is the highest number in the list, not the number of lines: a list with networks 2
    // and 5 gives 5, and entries 3 and 4 exist but stay blank.
    while (f.ReadLine(line))
      if (ParseNetworkLine(line, number, type, name)) count = std::max(count, number);
    rt.files.Close(ch);
  }
  // An empty list, or one with only numbers below 1, still leaves room for network 1, which is
  // filled in below.
  if (count < 1) count = 1;
  rt.networkCount = count;
  // One extra element lets the network number serve as the index directly; element 0 is unused.
  rt.networks.assign(static_cast<std::size_t>(count) + 1, NetworkEntry{});
  rt.networks[1].NetName = "HearthLink";
  rt.networks[1].NetType = kNativeNetwork;

  // Second pass: the entries; network 1 stays the native network.
  {
    const int ch = rt.files.NextFree();
    OpenedFile& f = OpenFile(rt, listName, "INPUT", "READ", ch, 0);
    std::string line, name;
    std::int16_t number = 0, type = 0;
    while (f.ReadLine(line)) {
      // The upper limit matters because the list is opened a second time: a line added between the
      // passes could otherwise index past the table. When a number appears twice, the later line
      // wins.
      if (!ParseNetworkLine(line, number, type, name) || number < 2 || number > count) continue;
      NetworkEntry& e = rt.networks[static_cast<std::size_t>(number)];
      e.NetType = type;
      e.NetName = FieldText(name, 12);
    }
    rt.files.Close(ch);
  }

  // Each network's own address: the first line of net.N after its "=".
  for (int n = 1; n <= count; ++n) {
    const std::string netName = DataFile(rt, "net." + IntStr(static_cast<std::int16_t>(n)));
    NetworkEntry& e = rt.networks[static_cast<std::size_t>(n)];
    e.SystemId.clear();
    // A network without its file keeps an empty address, and that is not an error here.
    if (FileExists(rt, netName)) e.SystemId = FieldText(TextAfter(FirstLine(rt, netName), "="), 80);
  }
  rt.console.FullScreenView();
}

void SelectNetFile(Runtime& rt) {
  auto netFile = [&](int n) { return DataFile(rt, "NET." + IntStr(static_cast<std::int16_t>(n))); };
  // The network asked for is kept if its file exists. Otherwise the lowest number with a file
  // takes its place in rt.NetworkNumber, and with no file at all the number stays unchanged.
  if (!FileExists(rt, netFile(rt.NetworkNumber))) {
    for (int n = 1; n <= rt.networkCount; ++n) {
      if (FileExists(rt, netFile(n))) {
        rt.NetworkNumber = static_cast<std::int16_t>(n);
        break;
      }
    }
  }
  // No NET file at all: the network directory stays empty and the Fido
  // configuration load reports the missing file. (No empty file is made.)
  std::string text;
  const std::string name = DataFile(rt, "net." + IntStr(rt.NetworkNumber));
  if (FileExists(rt, name)) {
    const int ch = rt.files.NextFree();
    OpenedFile& f = OpenFile(rt, name, "BINARY", "READ", ch, 0);
    // The whole file is read as one text, because the search below looks for the key and its line
    // end across lines.
    text = f.ReadText(static_cast<std::size_t>(f.Length()));
    rt.files.Close(ch);
  }
  // The value runs to the end of its line. Without a "netdir=" line this is
  // the text of the first line.
  std::string dir = TextBetween(text, "netdir=", "\r");
  // Cuts at a line feed too, so a file whose lines end without a carriage return does not pull the
  // following lines into the directory. Without a line feed, find gives npos and the text stays
  // whole.
  dir = dir.substr(0, dir.find('\n'));
  // Replaces the directory that syspaths.cfg gave, in memory only; rt.paths must therefore be
  // decoded before this function runs.
  rt.paths.dirs[SystemPaths::kNetwork] = dir;
}

void SystemStartUp(Runtime& rt) {
  rt.host.LoadDrives(rt.host.disk().CurrentDirectory());
  rt.random.seed(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));

  // Set before SelectNetFile, which takes it as its first choice and may change it.
  rt.NetworkNumber = NetworkFromCommandLine(rt.commandLine);

  // The name is given without a directory because rt.paths is still empty: the file must lie in
  // the current directory, and that is how the main directory is recognised.
  if (!FileExists(rt, "syspaths.cfg")) FatalStop(rt, "    *** Fatal Error - Not being run from main ORIN directory ***");

  rt.mainConfig = MainConfig::Decode(ReadFirstRecord(rt, "main.cfg", MainConfig::kRecordLength));
  rt.paths = SystemPaths::Decode(ReadFirstRecord(rt, "syspaths.cfg", SystemPaths::kRecordLength));

  // The list must come before SelectNetFile, which searches up to the rt.networkCount set here.
  LoadNetworkList(rt);
  SelectNetFile(rt);
  DailyReportCheck(rt);
}

// ------------------------------------------------------- mailer line set-up

void MailerLineSetUp(Runtime& rt, MailerLine& m) {
  if (FileExists(rt, "syspaths.cfg")) {
    // Reads the record again instead of using rt.paths, so the network entry is the one stored in
    // syspaths.cfg, not the netdir value that SelectNetFile put in its place.
    const SystemPaths p = SystemPaths::Decode(ReadFirstRecord(rt, "syspaths.cfg", SystemPaths::kRecordLength));
    for (std::size_t i = 0; i < 9; ++i)
      m.pathTexts[i] = i == SystemPaths::kMessage ? RTrim(p.dirs[i]) : WithBackslash(p.dirs[i]);
  }

  const std::string net1 = DataFile(rt, "NET.1");
  if (FileExists(rt, net1)) {
    const int ch = rt.files.NextFree();
    OpenedFile& f = OpenFile(rt, net1, "INPUT", "READ", ch, 0);
    std::string line;
    while (f.ReadLine(line)) {
      // A result of 1 means the key starts the line, and 9 is the length of "systemid=", as 7 is
      // of "netdir=" below. If a key is repeated, the last line counts.
      if (InStrNoCase(line, "systemid=") == 1) m.SystemNumber = Int32Value(line.substr(9));
      if (InStrNoCase(line, "netdir=") == 1) m.NetDirText = WithBackslash(line.substr(7));
    }
    rt.files.Close(ch);
  }

  // Only the first four characters of the command line count: "2" gives 7 * 2 + 7 = 21. The same
  // start therefore repeats the same random sequence, replacing the time-based seed of the system
  // start-up.
  const double seed = 7.0 * NumericValue(std::string_view(rt.commandLine).substr(0, std::min<std::size_t>(4, rt.commandLine.size()))) + 7.0;
  // The step through a signed 64-bit integer keeps a negative seed defined: -7 wraps to
  // 4294967289, whereas converting a negative double straight to unsigned is undefined.
  rt.random.seed(static_cast<std::uint32_t>(static_cast<std::int64_t>(seed)));

  const MainConfig c = MainConfig::Decode(ReadFirstRecord(rt, "main.cfg", MainConfig::kRecordLength));
  m.Value80 = std::max<std::int32_t>(c.Value80(), 90);
  rt.line.SerialSetup = c.SerialSetup();
  // A line count outside 1..64, including the 0 of a record cut short before offset 210, falls
  // back to 4.
  m.BoardLines = c.BoardLines() >= 1 && c.BoardLines() <= 64 ? c.BoardLines() : 4;
  m.Text302 = RTrim(c.Text302());
}

}  // namespace suite
