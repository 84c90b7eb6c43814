// Dates and times in the board's forms: date text mm-dd-yyyy, time text
// hh:mm:ss, day numbers from 01-01-1900 = 1, message stamps in seconds from
// 12-31-1969, and the date texts of headers and reports. Local time only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace suite {

// The date text (mm-dd-yyyy) and the time text (hh:mm:ss) of a local time
// (the clock's readings are in suite/clock.h).
std::string DateText(const std::tm& local);
std::string TimeText(const std::tm& local);

// Day number of a date text; code word "MM-DD-YYYY" or "YYMMDD" (any case); 0 for any other.
std::int32_t DateSerial(std::string_view date, std::string_view code = "MM-DD-YYYY");
std::string DayName(std::string_view date, std::string_view code = "MM-DD-YYYY");
std::string MonthName(int month);
std::int32_t MessageStamp(std::string_view date, std::string_view time);
std::string LongDateText(std::string_view date, std::string_view time);
std::string ShortDateText(std::string_view date);
std::string Clock12Text(std::string_view time);

}  // namespace suite
