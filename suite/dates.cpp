// Dates and times: local times as date and time texts, day
// numbers from 01-01-1900 = 1, message stamps and the date texts of the board.

#include "suite/dates.h"

#include <array>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "suite/text.h"

namespace suite {

namespace {

// MID$(text, start, length) with a 1-based start, clamped to the text.
std::string_view Mid(std::string_view text, std::size_t start, std::size_t length) {
  if (start < 1 || start > text.size()) return {};
  return text.substr(start - 1, length);
}

std::string_view Left(std::string_view text, std::size_t length) { return text.substr(0, length); }

std::string_view Right(std::string_view text, std::size_t length) {
  return length >= text.size() ? text : text.substr(text.size() - length);
}

// Number of leap years among the years 1..y (y >= 0), Gregorian rule.
std::int64_t LeapsThrough(std::int64_t y) { return y / 4 - y / 100 + y / 400; }

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthLength(std::int64_t month, bool leap) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return leap ? 29 : 28;
    default:
      return 0;  // not a month: the algorithm adds nothing for it
  }
}

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string DateText(const std::tm& local) {
  return fmt::format("{:02}-{:02}-{:04}", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

std::string TimeText(const std::tm& local) {
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

std::int32_t DateSerial(std::string_view date, std::string_view code) {
  const std::string word = Upper(code);
  std::string w;
  if (word == "YYMMDD") {
    w = "19";
    w += date;
  } else if (word == "MM-DD-YYYY") {
    w += Mid(date, 7, 4);
    w += Mid(date, 1, 2);
    w += Mid(date, 4, 2);
  } else {
    return 0;
  }
  const std::int64_t y = LeadingNumber(Left(w, 4));
  const std::int64_t m = LeadingNumber(Mid(w, 5, 2));
  const std::int64_t d = LeadingNumber(Right(w, 2));

  // The years 1900..y-1, counted in closed form instead of a loop.
  std::int64_t days = 0;
  if (y > 1900) days += 365 * (y - 1900) + LeapsThrough(y - 1) - LeapsThrough(1899);
  const bool leap = IsLeap(y);
  for (std::int64_t month = 1; month < m; ++month) days += MonthLength(month, leap);  // m < 100
  days += d;
  return static_cast<std::int32_t>(days);  // at most a few million: always fits
}

std::string DayName(std::string_view date, std::string_view code) {
  const std::int32_t n = DateSerial(date, code);
  const int k = ((n % 7) + 7) % 7;  // a negative day number still names a day
  return kDayNames[static_cast<std::size_t>(k)];
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) return {};
  return kMonthNames[static_cast<std::size_t>(month - 1)];
}

std::int32_t MessageStamp(std::string_view date, std::string_view time) {
  const std::int64_t days = static_cast<std::int64_t>(DateSerial(date, "MM-DD-YYYY")) -
                            DateSerial("12-31-1969", "MM-DD-YYYY");
  const std::int64_t seconds = LeadingNumber(Mid(time, 1, 2)) * 3600 + LeadingNumber(Mid(time, 4, 2)) * 60 +
                               LeadingNumber(Mid(time, 7, 2));
  const std::int64_t sum = days * 86400 + seconds;
  // Cut to signed 32 bits with wraparound, as the record keeps it.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum)));
}

std::string LongDateText(std::string_view date, std::string_view time) {
  std::string s = DayName(date, "MM-DD-YYYY");
  s += ' ';
  s += MonthName(static_cast<int>(LeadingNumber(Mid(date, 1, 2))));
  s += ' ';
  s += Mid(date, 4, 2);
  s += ", ";
  s += Mid(date, 7, 4);
  s += ' ';
  s += time;
  return s;
}

std::string ShortDateText(std::string_view date) {
  std::string s(Mid(date, 4, 2));
  s += ' ';
  s += MonthName(static_cast<int>(LeadingNumber(Mid(date, 1, 2))));
  s += ' ';
  s += Mid(date, 7, 4);
  return s;
}

std::string Clock12Text(std::string_view time) {
  const std::int64_t h = LeadingNumber(Left(time, 2));
  std::string s;
  if (h < 12) {
    s = time;
    s += " am";
  } else if (h == 12) {
    s = time;
    s += " pm";
  } else {
    s = ZeroPad(static_cast<std::int16_t>(h - 12), 2);  // h has at most two digits
    s += Mid(time, 3, std::string_view::npos);
    s += " pm";
  }
  return s;
}

}  // namespace suite
