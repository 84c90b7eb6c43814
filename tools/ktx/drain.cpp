/*
 * Throws away waiting input in a loop that ends on a quiet spell, on the overall limit or on
 * hang-up.
 */
#include "tools/ktx/drain.h"

#include <algorithm>

namespace ktx {

std::size_t DrainStaleInput(suite::ByteChannel& line, const std::function<std::int64_t()>& now, int quietMs,
                            int limitMs) {
  const std::int64_t start = now();
  std::int64_t lastByte = start;
  std::size_t dropped = 0;
  for (;;) {
    while (line.Waiting() > 0 && now() - start < limitMs) {
      if (line.ReadByte() < 0) break;
      ++dropped;
      lastByte = now();
    }
    if (!line.Carrier()) break;  // hung up: nothing more comes
    const std::int64_t t = now();
    const std::int64_t quietLeft = lastByte + quietMs - t;
    const std::int64_t limitLeft = start + limitMs - t;
    if (quietLeft <= 0 || limitLeft <= 0) break;
    // Sleeps to the nearer end: with start 0, the last byte just come at 4500 and the defaults,
    // 1000 ms of quiet and 500 of the limit are left, so at most 500.
    line.WaitForInput(static_cast<int>(std::min(quietLeft, limitLeft)), -1);
  }
  return dropped;
}

}  // namespace ktx
