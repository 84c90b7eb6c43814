/*
 * Builds the text lines of the board's logs and appends them to files in the data directory. A
 * failed append is shown on the console and does not stop the caller. NetworkLog also feeds the
 * daily report, whose dated first line is written when the file is absent; DailyReportCheck reads
 * that date back and hands a report of another day to the poster. StopWorkLeft uses the same log
 * functions before it ends the run by an exception.
 */
#include "suite/logs.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "suite/board_paths.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

namespace {

// The channel as the board's second form writes it: a blank in the sign
// position of a non-negative number.
std::string SignedChannel(const Runtime& rt) {
  // Channel 3 gives " 3" and -1 gives "-1", so behind "CH" the log reads "CH 3" or "CH-1".
  const std::string digits = IntStr(rt.ChannelNumber);
  return rt.ChannelNumber >= 0 ? " " + digits : digits;
}

std::string ColourCode(char code) { return std::string("\x03") + code; }

// A failure goes to the console alone; writing it to a log would lead back here.
void Append(Runtime& rt, std::string_view name, std::string_view line) {
  if (Status s = AppendLine(rt, name, line); !s) rt.console.Line(s.message());
}

}  // namespace

std::string DailyReportName(const Runtime& rt) { return DataFile(rt, rt.ProgramWord + ".REP"); }

std::string DailyReportFirstLine(const Runtime& rt, std::string_view shortDate) {
  return rt.ProgramWord + " Daily Report for " + std::string(shortDate);
}

void ShowAndLog(Runtime& rt, std::string_view text, int fileNumber) {
  rt.console.Line(text);
  if (fileNumber > 0)
    if (OpenedFile* f = rt.files.Get(fileNumber)) {
      if (Status s = f->WriteLine(text); !s) rt.console.Line(s.message());
    }
}

void NetworkLog(Runtime& rt, std::string_view text) {
  Append(rt, DataFile(rt, "network.log"),
         "CH " + IntStr(rt.ChannelNumber) + " " + rt.ProgramWord + " " + std::string(text));

  // A report is begun with a line that ends with the day it was begun on, so
  // that the start-up check mails it once the day is over. The dated line and
  // the first event go in one write.
  const std::string report = DailyReportName(rt);
  std::string entry;
  // Only the existence of the report is checked, not its date, so events join an older report
  // until that file is gone.
  if (!FileExists(rt, report)) entry = DailyReportFirstLine(rt, ShortDateText(rt.clock->DateText())) + "\r\n";
  entry += std::string(text) + "\r\n";
  if (Status s = AppendEntry(rt, report, ToBytes(entry)); !s) rt.console.Line(s.message());
}

void StopWorkLeft(Runtime& rt, std::string_view message) {
  // Both log calls must come before CloseAll, because ShowAndLog finds the toss log among the open
  // files.
  ShowAndLog(rt, "    *** " + std::string(message) + " ***", kTossLogFile);
  NetworkLog(rt, message);
  rt.console.Flush();
  rt.files.CloseAll();
  throw ProgramStop{kExitWorkLeft};
}

void NetworkLog2(Runtime& rt, std::string_view text) {
  Append(rt, DataFile(rt, "network.log"), "CH" + SignedChannel(rt) + " " + std::string(text));
}

void BoardLog(Runtime& rt, std::string_view text) {
  Append(rt, DataFile(rt, "bbs.log"), "CH" + SignedChannel(rt) + " " + std::string(text));
}

std::string CallersListLine(Runtime& rt, std::string_view flag, std::int32_t callerNumber,
                            std::string_view callerText, std::string_view locationText, std::string_view remark,
                            std::string_view timeText) {
  std::string line = ColourCode('2') + PadLeft(LongStr(callerNumber), 7) + ColourCode('5') + ": ";
  line += flag == "N" ? ColourCode('6') + "@" : ColourCode('7') + "#";
  // The location gets at least 9 columns and more when it is longer: 4 characters take 9 columns,
  // 14 take 14. Trailing blanks do not widen it.
  const int width = std::max(static_cast<int>(RTrim(locationText).size()), 9);
  line += PadRight(locationText, width);
  line += ColourCode('5') + " " + PadRight(callerText, 30);
  line += ColourCode('1') + "Ch " + PadLeft(IntStr(rt.ChannelNumber), 2) + " " + ColourCode('6') +
          std::string(timeText.substr(0, std::min<std::size_t>(5, timeText.size()))) + " " + ColourCode('5') +
          std::string(remark) + ColourCode('0');
  return line;
}

void CallersListEntry(Runtime& rt, std::string_view flag, std::int32_t callerNumber, std::string_view callerText,
                      std::string_view locationText, std::string_view remark) {
  const std::string line =
      CallersListLine(rt, flag, callerNumber, callerText, locationText, remark, rt.clock->TimeText());
  Append(rt, DataFile(rt, "CALLERS.LST"), line);
  BoardLog(rt, LTrim(line));
}

void DailyReportCheck(Runtime& rt) {
  const std::string report = DailyReportName(rt);
  if (!FileExists(rt, report)) return;
  std::string first;
  {
    const int ch = rt.files.NextFree();
    OpenedFile& in = OpenFile(rt, report, "INPUT", "READ", ch, 0);
    (void)in.ReadLine(first);
    // Closed before the report is posted, because the poster deletes the file.
    CloseFile(rt, ch);
  }
  // The date is compared as text, so it must have the very form ShortDateText gives. A line of 11
  // characters or fewer is taken whole; an empty one differs from today's date, and the report is
  // posted.
  const std::string date = first.size() > 11 ? first.substr(first.size() - 11) : first;
  if (date == ShortDateText(rt.clock->DateText())) return;
  // The poster removes the file once it is posted, and keeps it for the next
  // start when LOCAL.NET cannot take it.
  PostFileToSysop(rt, DailyReportFirstLine(rt, date), report);
}

namespace {

// A count of kilobytes in 5 columns with its unit.
std::string KilobyteColumn(double kilobytes) {
  static constexpr const char* kUnits[] = {"Kb", "Mb", "Gb", "Tb"};
  std::size_t unit = 0;
  double value = std::floor(kilobytes + 0.5);
  // Each step divides the unrounded figure, so rounding does not add up: 123456 Kb becomes
  // 120.5625 and is shown as "  121Mb". Behind Tb there is no larger unit, and the number may then
  // outgrow its 5 columns.
  while (value > 99999.0 && unit + 1 < std::size(kUnits)) {
    kilobytes /= 1024.0;
    value = std::floor(kilobytes + 0.5);
    ++unit;
  }
  std::string s = std::to_string(static_cast<long long>(value));
  if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
  return s + kUnits[unit];
}

}  // namespace

std::string PerformanceFigures(std::int64_t bytes, double seconds) {
  const double kilobytes = static_cast<double>(bytes) / 1024.0;
  // Without a positive time the rate is 0 instead of a division by zero. For 1048576 bytes in 30
  // seconds the figures are 1024 Kb and 1024 / 30 * 60 = 2048 Kb a minute.
  return KilobyteColumn(kilobytes) + "  " + KilobyteColumn(seconds > 0 ? kilobytes / seconds * 60.0 : 0.0) + "/Minute";
}

}  // namespace suite
