// A clock that tests set and move (suite::Clock): it stands still until the
// test, a pause of the program or a scripted line moves it.
//
//   orintest::FakeClock clock(1994, 11, 6, 13, 5, 22);
//   rt.clock = &clock;
//   clock.Advance(1500);  // milliseconds
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "suite/clock.h"

namespace orintest {

class FakeClock final : public suite::Clock {
 public:
  // At a time of day (seconds since midnight) of Sunday 11-06-1994.
  explicit FakeClock(std::int32_t secondsOfDay = 0) : FakeClock(1994, 11, 6, 0, 0, 0) {
    ms_ = static_cast<std::int64_t>(secondsOfDay) * 1000;
  }
  // At a local date (month 1..12) and time.
  FakeClock(int year, int month, int day, int hour, int minute, int second) {
    Set(year, month, day, hour, minute, second);
  }

  suite::LocalTime Now() override {
    const std::time_t t = static_cast<std::time_t>(midnight_ + ms_ / 1000);
    suite::LocalTime reading;
    ::gmtime_r(&t, &reading.tm);  // the fields as they are: no time zone
    reading.nanosecond = static_cast<long>(ms_ % 1000) * 1000000L;
    return reading;
  }
  void Sleep(int seconds) override {
    sleeps.push_back(seconds);
    ms_ += static_cast<std::int64_t>(std::max(seconds, 0)) * 1000;
  }
  // Whole seconds as they pass, not rounded.
  std::int32_t SecondsOfDay() override { return static_cast<std::int32_t>((ms_ / 1000) % 86400); }
  int MillisecondsToNextSecond() override { return static_cast<int>(1000 - ms_ % 1000); }

  // Sets the date and time; now() counts from the new date's midnight.
  void Set(int year, int month, int day, int hour, int minute, int second) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    midnight_ = static_cast<std::int64_t>(::timegm(&date));
    ms_ = ((hour * 60LL + minute) * 60LL + second) * 1000LL;
  }
  void Advance(std::int64_t ms) { ms_ += ms; }
  // Milliseconds since the midnight of the clock's date (days go on counting).
  std::int64_t now() const { return ms_; }
  std::vector<int> sleeps;

 private:
  std::int64_t midnight_ = 0;  // seconds from 01-01-1970 to the date's midnight
  std::int64_t ms_ = 0;
};

}  // namespace orintest
