// Clock services: a monotonic millisecond counter and the calendar time.
#pragma once
#include <cstdint>

namespace plat {

// Milliseconds of a monotonic clock; wraps every 2^32 ms like any 32-bit tick.
uint32_t tickMs();
// Seconds since 1970 (the calendar time).
int64_t calendarSeconds();
// The second field of the current calendar time (0..59).
int calendarSecondField();
// Milliseconds since 1970 (the calendar time to the millisecond).
int64_t calendarMs();
// Seconds of the monotonic clock to the nanosecond (the frame limiter's
// clock); it does not follow the tick source below.
double monotonicSeconds();
void sleepMs(uint32_t ms);
void sleepUs(uint32_t us);

// Replaces the tick source (tests drive the clock by hand); null restores it.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);

}  // namespace plat
