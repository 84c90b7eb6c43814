// The programs' one clock: the local date and time, and the program's pauses.
// The runtime holds it (Runtime::clock, the system clock unless a test puts
// its own in place), and every reading of the time goes through it: message
// stamps and date texts, packet dates and names, bundle weekdays, the times of
// day of the line's waits and time-outs, elapsed times across midnight, and
// the pauses. Tests set a clock of their own and script all of these without
// sleeping.
//
// Time is local time; there is no time zone anywhere. Waits inside the host
// layer on the operating system's own objects (a device's read time-out, a
// child's time limit, a lock) keep to the host's monotonic clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace suite {

// One reading of the clock: the local calendar time (std::tm fields, the
// weekday included) and the nanoseconds within its second.
struct LocalTime {
  std::tm tm{};
  long nanosecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Pauses the program for whole seconds.
  virtual void Sleep(int seconds) = 0;

  // The time of day in whole seconds for the line's waits: the system clock
  // rounds to the nearest second (0..86399); a clock that counts whole
  // seconds otherwise says so here.
  virtual std::int32_t SecondsOfDay();
  // Milliseconds until SecondsOfDay next changes (1..1000).
  virtual int MillisecondsToNextSecond();

  // Readings made from Now(), each from one reading.
  std::tm Local() { return Now().tm; }
  // Today's date text (mm-dd-yyyy) and the time text (hh:mm:ss).
  std::string DateText();
  std::string TimeText();
  // Seconds since midnight with their fraction.
  double PreciseSecondsOfDay();
};

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  void Sleep(int seconds) override;
};
SystemClock& TheSystemClock();

}  // namespace suite
