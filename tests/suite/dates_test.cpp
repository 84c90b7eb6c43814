// Dates and times.

#include "suite/dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

using suite::Clock12Text;
using suite::DateSerial;
using suite::DayName;
using suite::LongDateText;
using suite::MessageStamp;
using suite::MonthName;
using suite::ShortDateText;

// Days are numbered from 01-01-1900 as day 1; 0 is also the answer for a code word that isn't
// known.
struct SerialCase {
  const char* date;
  const char* code;
  std::int32_t expected;
};

TEST(DateSerial, KnownDays) {
  // 11-06-1994 is 94 years of 365 days, 34310, plus 23 leap days from 1904 to 1992, plus day 310
  // of its year: 34643. A two-digit year is put after "19", so "000101" is the first day of 1900.
  // The code word is matched in any case.
  const SerialCase cases[] = {
      {"01-01-1900", "MM-DD-YYYY", 1},
      {"12-31-1969", "MM-DD-YYYY", 25567},
      {"01-01-1970", "MM-DD-YYYY", 25568},
      {"11-06-1994", "MM-DD-YYYY", 34643},
      {"11-06-1994", "mm-dd-yyyy", 34643},
      {"11-06-1994", "Mm-Dd-YyYy", 34643},
      {"941106", "YYMMDD", 34643},
      {"941106", "yymmdd", 34643},
      {"700101", "YYMMDD", 25568},
      {"000101", "YYMMDD", 1},
      {"12-31-1899", "MM-DD-YYYY", 334 + 31},  // year 1899 adds no years, only its months
      {"", "MM-DD-YYYY", 0},
      {"", "YYMMDD", 19},  // w = "19": year 19, month 0, day = the last two characters "19"
      {"11-06-1994", "DD-MM-YYYY", 0},
      {"11-06-1994", "", 0},
      {"941106", "YYYYMMDD", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DateSerial(c.date, c.code), c.expected) << c.date << " " << c.code;
}

// Without a code word the date is read as MM-DD-YYYY.
TEST(DateSerial, DefaultCodeWord) { EXPECT_EQ(DateSerial("11-06-1994"), 34643); }

TEST(DateSerial, LeapYears) {
  // A difference of 2 means that February 29 lies between the dates. 1900 and 2100 give 1 because
  // a century year is a leap year only when 400 divides it.
  EXPECT_EQ(DateSerial("03-01-2000") - DateSerial("02-28-2000"), 2);
  EXPECT_EQ(DateSerial("03-01-1900") - DateSerial("02-28-1900"), 1);
  EXPECT_EQ(DateSerial("03-01-1996") - DateSerial("02-28-1996"), 2);
  EXPECT_EQ(DateSerial("03-01-2100") - DateSerial("02-28-2100"), 1);
  EXPECT_EQ(DateSerial("01-01-2001") - DateSerial("01-01-2000"), 366);
  EXPECT_EQ(DateSerial("01-01-1901") - DateSerial("01-01-1900"), 365);
}

TEST(DateSerial, ConsecutiveDaysOverManyYears) {
  // Walk every real day from 1900 to 2100 and check the numbers run on by one.
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int32_t expected = 1;
  for (int y = 1900; y <= 2100; ++y) {
    // The leap rule is worked out here on its own, so the test doesn't lean on the code it checks.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      const int n = lengths[m - 1] + (m == 2 && leap ? 1 : 0);
      for (int d = 1; d <= n; ++d) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", m, d, y);
        // ASSERT stops at the first wrong day; after one slip the following days would be off as
        // well and bury the first message.
        ASSERT_EQ(DateSerial(text), expected) << text;
        ++expected;
      }
    }
  }
}

TEST(DateSerial, NoValidityCheck) {
  // The day is simply added to the days of the months before it: February 30 is 31 + 30 = 61, the
  // same as March 2 with 59 + 2.
  EXPECT_EQ(DateSerial("02-30-1994"), DateSerial("03-02-1994"));
  EXPECT_EQ(DateSerial("01-32-1994"), DateSerial("02-01-1994"));
  // Month 0 adds no days and neither does day 0, which leaves the last day of the year before.
  EXPECT_EQ(DateSerial("00-00-1994"), DateSerial("01-01-1994") - 1);
}

TEST(DateSerial, GarbageNeverHangs) {
  // Year 9999: bounded computation, result still fits.
  EXPECT_GT(DateSerial("12-31-9999"), 2'900'000);
  // 9999 is a common year, so its first and last days are 364 apart.
  EXPECT_EQ(DateSerial("01-01-9999") + 364, DateSerial("12-31-9999"));
  // Years below 1900 add no years.
  EXPECT_EQ(DateSerial("01-05--999"), 5);
  EXPECT_EQ(DateSerial("01-05-0000"), 5);
  // Month lengths still count below 1900, but year 1000 gets no February 29: 31 + 28 + 1 = 60.
  EXPECT_EQ(DateSerial("03-01-1000"), 31 + 28 + 1);
  // Non-numbers count 0.
  EXPECT_EQ(DateSerial("xx-yy-zzzz"), 0);
  EXPECT_EQ(DateSerial("ab-05-1900"), 5);
  // Month 99 counts as twelve full months, so the result is 365 + 99 = 464.
  EXPECT_EQ(DateSerial("99-99-1900"), 365 + 99);  // months 13.. add nothing
  EXPECT_EQ(DateSerial("1"), 1);  // w = "1": year 1, month 0, day 1
  EXPECT_EQ(DateSerial("-"), 0);
  EXPECT_EQ(DateSerial("xyz", "YYMMDD"), 0);
  // Month and day are read from fixed places and the year from the last four characters, so the
  // length of the text in between makes no difference.
  EXPECT_EQ(DateSerial(std::string(1000, '9')), DateSerial("99-99-9999"));
  EXPECT_EQ(DateSerial(std::string(1000, '9'), "YYMMDD"), DateSerial("99-99-1999"));
}

TEST(DayName, Weekdays) {
  // The name follows the day number modulo 7, with 0 for Sunday: day 1 is a Monday, and 34643 = 7
  // * 4949 is a Sunday.
  EXPECT_EQ(DayName("01-01-1900"), "Mon");
  EXPECT_EQ(DayName("11-06-1994"), "Sun");
  EXPECT_EQ(DayName("941106", "YYMMDD"), "Sun");
  EXPECT_EQ(DayName("11-07-1994"), "Mon");
  EXPECT_EQ(DayName("11-12-1994"), "Sat");
  EXPECT_EQ(DayName("01-01-2000"), "Sat");
  EXPECT_EQ(DayName("12-31-1969"), "Wed");
  // Day number 0 (other code word) is Sunday; negative numbers name a day too.
  EXPECT_EQ(DayName("11-06-1994", "DD-MM-YYYY"), "Sun");
  // In C++ -1 % 7 is -1, so a negative remainder has to be brought into 0-6 before a name is
  // picked: -1 becomes 6, Saturday, and -6 becomes 1, Monday.
  EXPECT_EQ(DayName("01--1-1900"), "Sat");  // day -1
  EXPECT_EQ(DayName("01--6-1900"), "Mon");  // day -6
}

TEST(MonthName, Range) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(MonthName(m), names[m - 1]);
  // Numbers outside 1-12 give an empty name rather than reading past the table.
  EXPECT_EQ(MonthName(0), "");
  EXPECT_EQ(MonthName(13), "");
  EXPECT_EQ(MonthName(-1), "");
}

// The stamp counts seconds from 12-31-1969, day 25567, and so runs one day ahead of Unix time:
// 01-01-1970 at midnight is 86400, not 0. The result is kept in 32 bits and wraps.
TEST(MessageStamp, Values) {
  struct Case {
    const char* date;
    const char* time;
    std::int32_t expected;
  } cases[] = {
      {"01-01-1970", "00:00:00", 86400},
      {"12-31-1969", "00:00:01", 1},
      {"12-31-1969", "00:00:00", 0},
      {"12-31-1969", "23:59:59", 86399},
      {"12-30-1969", "00:00:00", -86400},
      {"11-06-1994", "13:05:22", (34643 - 25567) * 86400 + 13 * 3600 + 5 * 60 + 22},
      // 2^31 - 1 + 86400 seconds: wraps to a negative number as the record keeps it.
      {"01-19-2038", "03:14:07", static_cast<std::int32_t>(2147483647LL + 86400 - 4294967296LL)},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageStamp(c.date, c.time), c.expected) << c.date << " " << c.time;
  // The last second that fits and the first one that wraps.
  EXPECT_EQ(MessageStamp("01-18-2038", "03:14:07"), 2147483647);
  // The smallest 32-bit number is written as a difference because 2147483648 doesn't fit in an int
  // before the minus sign is applied.
  EXPECT_EQ(MessageStamp("01-18-2038", "03:14:08"), -2147483647 - 1);
  // Garbage: bounded, no crash.
  (void)MessageStamp("99-99-9999", "99:99:99");
  (void)MessageStamp("", "");
  // An empty time counts as midnight.
  EXPECT_EQ(MessageStamp("12-31-1969", ""), 0);
}

TEST(LongDateText, Example) {
  EXPECT_EQ(LongDateText("11-06-1994", "13:05:22"), "Sun Nov 06, 1994 13:05:22");
  // The length is fixed at 25 because the day and the hour keep their leading zeros.
  EXPECT_EQ(LongDateText("11-06-1994", "13:05:22").size(), 25u);
  EXPECT_EQ(LongDateText("01-01-1900", "00:00:00"), "Mon Jan 01, 1900 00:00:00");
  EXPECT_EQ(LongDateText("02-29-2000", "23:59:59"), "Tue Feb 29, 2000 23:59:59");
  (void)LongDateText("", "");
}

TEST(ShortDateText, Example) {
  EXPECT_EQ(ShortDateText("11-06-1994"), "06 Nov 1994");
  EXPECT_EQ(ShortDateText("01-31-2001"), "31 Jan 2001");
  EXPECT_EQ(ShortDateText("11-06-1994").size(), 11u);
  // With no date the day, month and year are empty, and the two spaces between them remain.
  EXPECT_EQ(ShortDateText(""), "  ");
}

TEST(Clock12Text, Cases) {
  struct Case {
    const char* time;
    const char* expected;
  } cases[] = {
      {"00:15:00", "00:15:00 am"}, {"12:00:00", "12:00:00 pm"}, {"23:59:59", "11:59:59 pm"},
      {"13:05:22", "01:05:22 pm"}, {"11:59:59", "11:59:59 am"}, {"12:59:59", "12:59:59 pm"},
      {"22:00:00", "10:00:00 pm"}, {"", " am"},
  };
  // From 13 on, 12 is taken off and the hour is padded again, so 13 becomes 01. Hour 00 stays 00
  // with "am" instead of turning into 12, and hour 12 is "pm". An empty time still gets its " am".
  for (const auto& c : cases) EXPECT_EQ(Clock12Text(c.time), c.expected) << c.time;
}

}  // namespace
