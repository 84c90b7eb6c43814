// Status lines and the board's shared text logs: show-and-log, the network
// log in its two forms (with the daily report), the board log, the callers
// list, and the daily report check at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace suite {

struct Runtime;

// Prints text on the console; with a file number above 0 also into that open file.
void ShowAndLog(Runtime& rt, std::string_view text, int fileNumber);
// "CH " + channel + " " + ProgramWord + " " + text to network.log, and the text
// alone to the daily report (ProgramWord + ".REP").
void NetworkLog(Runtime& rt, std::string_view text);
// "CH" + channel with a leading blank + " " + text to network.log.
void NetworkLog2(Runtime& rt, std::string_view text);
// "CH" + channel with a leading blank + " " + text to bbs.log.
void BoardLog(Runtime& rt, std::string_view text);
// One coloured line to CALLERS.LST and the same line (leading blanks removed) to bbs.log.
void CallersListEntry(Runtime& rt, std::string_view flag, std::int32_t callerNumber, std::string_view callerText,
                      std::string_view locationText, std::string_view remark);
// The line CallersListEntry writes (without the line end), for tests and the viewer.
std::string CallersListLine(Runtime& rt, std::string_view flag, std::int32_t callerNumber,
                            std::string_view callerText, std::string_view locationText, std::string_view remark,
                            std::string_view timeText);
// The figures of a performance line: kilobytes right-aligned in 5 columns,
// "Kb  ", kilobytes per minute right-aligned in 5 columns, "Kb/Minute"; each
// rounded half up. A figure too wide for its 5 columns is given in the next
// larger unit ("Mb", then "Gb") instead, so the line keeps its width.
std::string PerformanceFigures(std::int64_t bytes, double seconds);

// Ends the run on a failure that leaves work for the next run (a full disk,
// a file that cannot be deleted, a missing directory): the message is shown,
// written to the toss log and the network log, the open files are closed (the
// trace file stays behind) and the program ends with kExitWorkLeft, the exit
// code of FileErrorStop.
inline constexpr int kExitWorkLeft = 2;
[[noreturn]] void StopWorkLeft(Runtime& rt, std::string_view message);

// At start-up: posts yesterday's daily report to the SysOp when its date is not today's.
// The report's date is the last 11 characters of its first line.
void DailyReportCheck(Runtime& rt);

// The daily report: ProgramWord + ".REP" in the data directory. The network
// log begins a new report with DailyReportFirstLine of today's ShortDateText
// (ProgramWord + " Daily Report for " + date), so the check knows its day.
std::string DailyReportName(const Runtime& rt);
std::string DailyReportFirstLine(const Runtime& rt, std::string_view shortDate);

}  // namespace suite
