/*
 * Paces presents against a clock passed in by the caller; each answer goes back in as `due`, so
 * small delays do not add up.
 */
#include "shell/frameLimiter.h"

#include <time.h>

#include "platform/ptime.h"

double waitForFrame(double frameTime, double due, const FrameClock& clock)
{
    double now = clock.now(clock.ctx);
    if (frameTime <= 0)
        return now;
    // With frameTime 0.020 and due 1.000 the target is 1.020: a call at 1.030 answers 1.020 at
    // once, a call at 1.050 restarts at 1.050.
    double next = due + frameTime;
    // Far behind (or the first frame): no catching up with a burst.
    if (due <= 0 || now - next > frameTime || next - now > frameTime)
        next = now;
    for (;;) {
        double left = next - now;
        if (left <= 0)
            break;
        if (left > FRAME_SPIN_SECONDS)
            clock.sleep(clock.ctx, left - FRAME_SPIN_SECONDS);
        now = clock.now(clock.ctx);
    }
    return next;
}

static double monotonicNow(void*) { return plat::monotonicSeconds(); }
static void monotonicSleep(void*, double s)
{
    if (s > 0)
        plat::sleepUs((uint32_t)(s * 1e6));
}

const FrameClock& monotonicFrameClock()
{
    static const FrameClock clock{monotonicNow, monotonicSleep, nullptr};
    return clock;
}
