/*
 * Reads the system's monotonic and calendar clocks and sleeps for whole durations; only tickMs can
 * be redirected to a replacement source.
 */
#include "platform/ptime.h"

#include <ctime>
#include <time.h>

namespace plat {

static TickSource tickSource = nullptr;

static uint32_t monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits, then cut to the low 32, so unsigned differences between ticks stay
    // right across the wrap.
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    return (uint32_t)ms;
}

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

uint32_t tickMs() { return tickSource ? tickSource() : monotonicMs(); }

int64_t calendarSeconds() { return (int64_t)::time(nullptr); }

int calendarSecondField()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int)(ts.tv_sec % 60);
}

int64_t calendarMs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(uint32_t ms)
{
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps on for
    // just that.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void sleepUs(uint32_t us)
{
    timespec ts{(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void setTickSource(TickSource source) { tickSource = source; }

}  // namespace plat
