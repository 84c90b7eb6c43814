// Before the receiver of a turnaround starts: the sending side of a WaZOO
// session ends its batch with ZFIN and "OO", and some partners send one more
// ZFIN a moment later. A receiver that reads such a stale ZFIN as its first
// frame answers it and ends at once, before the other side's batch has begun.
// So what waits on the line is thrown away until the line has been quiet for
// a moment. Nothing of the next batch is lost by this: its sender repeats its
// opening (ZRQINIT) until the receiver answers, and the receiver speaks first
// anyway (ZRINIT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "suite/serial_channel.h"

namespace ktx {

inline constexpr int kQuietMilliseconds = 1000;
inline constexpr int kDrainLimitMilliseconds = 5000;

// Reads and drops bytes until none has come for quietMs, or limitMs have
// passed in all; the count dropped. `now` gives milliseconds on any steady scale.
std::size_t DrainStaleInput(suite::ByteChannel& line, const std::function<std::int64_t()>& now,
                            int quietMs = kQuietMilliseconds, int limitMs = kDrainLimitMilliseconds);

}  // namespace ktx
