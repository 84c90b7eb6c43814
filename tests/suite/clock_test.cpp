// The programs' clock: the system clock's readings in the board's forms, and
// the readings a test's clock gives for the time it is set to.

#include "suite/clock.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "suite/dates.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "support/fake_clock.h"

namespace {

using suite::DateSerial;

TEST(Clock, TextForms) {
  suite::Clock& clock = suite::TheSystemClock();
  EXPECT_TRUE(std::regex_match(clock.DateText(), std::regex(R"(\d\d-\d\d-\d\d\d\d)"))) << clock.DateText();
  EXPECT_TRUE(std::regex_match(clock.TimeText(), std::regex(R"(\d\d:\d\d:\d\d)"))) << clock.TimeText();
  const double s = clock.PreciseSecondsOfDay();
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 86400.0);
  const std::int32_t t = clock.SecondsOfDay();
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 86400);
  EXPECT_GT(DateSerial(clock.DateText()), 40000);  // after 1994
}

TEST(Clock, ReadingsOfASetClock) {
  orintest::FakeClock clock(1994, 11, 6, 13, 5, 22);
  EXPECT_EQ(clock.DateText(), "11-06-1994");
  EXPECT_EQ(clock.TimeText(), "13:05:22");
  EXPECT_EQ(clock.Local().tm_wday, 0);  // a Sunday
  EXPECT_EQ(clock.SecondsOfDay(), 13 * 3600 + 5 * 60 + 22);
  clock.Advance(1250);
  EXPECT_DOUBLE_EQ(clock.PreciseSecondsOfDay(), 13 * 3600 + 5 * 60 + 23.25);
  EXPECT_EQ(clock.MillisecondsToNextSecond(), 750);
  // Midnight: the date goes on, the time of day starts again.
  clock.Set(1999, 12, 31, 23, 59, 59);
  clock.Advance(1000);
  EXPECT_EQ(clock.DateText(), "01-01-2000");
  EXPECT_EQ(clock.TimeText(), "00:00:00");
  EXPECT_EQ(clock.SecondsOfDay(), 0);
  EXPECT_EQ(suite::DayName(clock.DateText()), "Sat");
}

TEST(Clock, TheRuntimeReadsAndPausesThroughItsClock) {
  suite::Runtime rt;
  EXPECT_EQ(rt.clock, &suite::TheSystemClock());
  orintest::FakeClock clock(1994, 11, 6, 23, 59, 58);
  rt.clock = &clock;
  EXPECT_EQ(suite::TimeOfDay(rt), 86398);
  EXPECT_EQ(suite::TimeOfDayText(rt), "23:59:58");
  const std::int32_t start = suite::TimeOfDay(rt);
  suite::SleepSeconds(rt, 3);
  EXPECT_EQ(clock.sleeps, std::vector<int>{3});
  EXPECT_EQ(suite::TimeOfDayText(rt), "00:00:01");
  EXPECT_EQ(suite::Elapsed(suite::TimeOfDay(rt), start), 3);  // across midnight
  EXPECT_EQ(clock.DateText(), "11-07-1994");
}

}  // namespace
