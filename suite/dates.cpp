#include "suite/dates.h"

namespace suite {
std::string DateText() { return "01-01-1990"; }
std::string TimeText() { return "00:00:00"; }
double SecondsOfDay() { return 0; }
std::int32_t TimeOfDaySeconds() { return 0; }
std::int32_t DateSerial(std::string_view, std::string_view) { return 0; }
std::string DayName(std::string_view, std::string_view) { return {}; }
std::string MonthName(int) { return {}; }
std::int32_t MessageStamp(std::string_view, std::string_view) { return 0; }
std::string LongDateText(std::string_view, std::string_view) { return {}; }
std::string ShortDateText(std::string_view) { return {}; }
std::string Clock12Text(std::string_view) { return {}; }
}  // namespace suite
