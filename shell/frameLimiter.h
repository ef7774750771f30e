// The frame limiter's wait: presents follow a schedule of one frame time
// each, read on a microsecond clock, so the mean interval is the frame time
// itself rather than the next whole millisecond above it.
#pragma once

// What the wait reads and how it sleeps (the game passes the monotonic
// clock; tests pass a clock of their own).
struct FrameClock {
    double (*now)(void* ctx);           // seconds, monotonic
    void (*sleep)(void* ctx, double s); // sleeps about s seconds (may overshoot)
    void* ctx;
};

// The last millisecond before a present is spun on the clock; everything
// before it is slept.
constexpr double FRAME_SPIN_SECONDS = 0.001;

// Waits until the next present is due and answers the instant it was due.
// `due` is the last answer (0 before the first present).  A present that
// comes late within one frame time keeps the schedule, so the next wait is
// shorter; one that comes later starts the schedule again from now.
double waitForFrame(double frameTime, double due, const FrameClock& clock);

// The real clock: CLOCK_MONOTONIC in seconds and nanosleep.
const FrameClock& monotonicFrameClock();
