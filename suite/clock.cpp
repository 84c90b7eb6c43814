/*
 * Derives rounded and precise times of day from a clock's Now(), and supplies the system's own
 * clock. SecondsOfDay and MillisecondsToNextSecond must keep the same half-second rounding, or
 * waits would wake at the wrong moment.
 */
#include "suite/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "suite/dates.h"

namespace suite {

namespace {
std::int64_t WholeSecondsOfDay(const LocalTime& t) { return t.tm.tm_hour * 3600LL + t.tm.tm_min * 60LL + t.tm.tm_sec; }

std::int64_t MillisecondsOfDay(const LocalTime& t) { return WholeSecondsOfDay(t) * 1000LL + t.nanosecond / 1000000; }
}  // namespace

std::string Clock::DateText() { return suite::DateText(Local()); }

std::string Clock::TimeText() { return suite::TimeText(Local()); }

std::int32_t Clock::SecondsOfDay() {
  // Adding 500 ms rounds to the nearest second, and the remainder wraps midnight: 23:59:59.600
  // gives 86400100 / 1000 = 86400, which becomes 0.
  return static_cast<std::int32_t>(((MillisecondsOfDay(Now()) + 500) / 1000) % 86400);
}

double Clock::PreciseSecondsOfDay() {
  const LocalTime t = Now();
  return static_cast<double>(WholeSecondsOfDay(t)) + static_cast<double>(t.nanosecond) / 1e9;
}

int Clock::MillisecondsToNextSecond() {
  // The rounded reading changes at every half second of the clock.
  const std::int64_t ms = MillisecondsOfDay(Now());
  // At 1200 ms the next change is at 1500, 300 ms away; at exactly 1500 it is 2500.
  const std::int64_t next = ((ms + 500) / 1000) * 1000 + 500;
  return static_cast<int>(std::clamp<std::int64_t>(next - ms, 1, 1000));
}

LocalTime SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalTime t;
  localtime_r(&ts.tv_sec, &t.tm);
  t.nanosecond = ts.tv_nsec;
  return t;
}

void SystemClock::Sleep(int seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace suite
