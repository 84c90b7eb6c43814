// The fixed moment the tests date their packets and messages with.
#pragma once

#include <ctime>

namespace orintest {

// Sunday, 6 November 1994, 13:05:22 as a broken-down time.
inline std::tm Nov6th1994() {
  std::tm t{};
  t.tm_year = 94;
  t.tm_mon = 10;
  t.tm_mday = 6;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 22;
  return t;
}

}  // namespace orintest
