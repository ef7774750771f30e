#include "shell/FullTime.h"

#include <cstdio>
#include <ctime>

#include "platform/ptime.h"

uint32_t baseTick = 0;
int32_t baseSeconds = 0;
int32_t clockOffsetMs = 0;
int32_t pauseCount = 0;
double frozenGameTime = 0;
double pausedOffset = 0;

double frameGameTime = 0;
double frameDelta = 0;
double frameRealTime = 0;
int32_t frameCounter = 0;
double instantFps = 0;
double averageFps = 0;
double secondsPerFrame = 0;
double frameTimeRing[10];

// The millisecond count behind both times.  Everything is unsigned 32-bit
// arithmetic, so the count wraps every 2^32 ms at the same calendar instant
// on every machine; callers take differences of the per-frame values.
static double clockReading(bool withOffset)
{
    uint32_t ms = (uint32_t)baseSeconds * 1000u + (plat::tickMs() - baseTick);
    if (withOffset)
        ms -= (uint32_t)clockOffsetMs;
    uint32_t seconds = ms / 1000u;
    uint32_t millis = ms % 1000u;
    return (double)seconds + (double)millis * 0.001;
}

namespace FullTime {

void calibrate()
{
    // The calendar time and the tick at one instant: the tick at which the
    // current calendar second began is the base, so real time counts
    // calendar seconds from the clock's epoch. A tick that moves while the
    // calendar is read is read again.
    uint32_t tick = 0;
    int64_t calendar = 0;
    for (int tries = 0; tries < 5; ++tries) {
        tick = plat::tickMs();
        calendar = plat::calendarMs();
        if (plat::tickMs() == tick)
            break;
    }
    baseTick = tick - (uint32_t)(calendar % 1000);
    baseSeconds = (int32_t)(calendar / 1000 - CLOCK_EPOCH_SECONDS);
    frameStep();
}

double realTime() { return clockReading(false); }

double gameTime()
{
    if (pauseCount > 0)
        return frozenGameTime;
    return clockReading(true) - pausedOffset;
}

int isPaused() { return pauseCount > 0 ? 1 : 0; }

int pause()
{
    if (pauseCount == 0)
        frozenGameTime = gameTime();
    return ++pauseCount;
}

int unpause()
{
    if (pauseCount <= 0)
        return 0;
    if (--pauseCount == 0)
        pausedOffset += gameTime() - frozenGameTime;
    return pauseCount;
}

void resetOffset() { pausedOffset = 0; }

void frameStep()
{
    double previous = frameGameTime;
    frameGameTime = gameTime();
    frameRealTime = realTime();
    frameDelta = frameGameTime - previous;
    frameTimeRing[frameCounter % 10] = frameRealTime;
    if (frameCounter > 0) {
        double span = frameRealTime - frameTimeRing[(frameCounter + 9) % 10];
        instantFps = span > 0 ? 1.0 / span : -1;
    }
    if (frameCounter > 10) {
        double span = frameRealTime - frameTimeRing[(frameCounter + 1) % 10];
        averageFps = span > 0 ? 10.0 / span : -1;
        secondsPerFrame = 1.0 / averageFps;
    }
    frameCounter += 1;
}

void resetForTest()
{
    baseTick = 0;
    baseSeconds = 0;
    clockOffsetMs = 0;
    pauseCount = 0;
    frozenGameTime = pausedOffset = 0;
    frameGameTime = frameDelta = frameRealTime = 0;
    frameCounter = 0;
    instantFps = averageFps = secondsPerFrame = 0;
    for (double& t : frameTimeRing)
        t = 0;
}

}  // namespace FullTime

void sleepMs(uint32_t ms) { plat::sleepMs(ms); }

const char* currentDateText()
{
    static char text[32];
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) ||
        strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) != 25)
        snprintf(text, sizeof text, "%s", "Thu Jan 01 00:00:00 1970\n");
    return text;
}
void sleepUs(uint32_t us) { plat::sleepUs(us); }

namespace FullTime {
double elapsed(double now, double then)
{
    constexpr double wrapSeconds = 4294967.296;  // 2^32 ms
    double d = now - then;
    if (d < 0)
        d += wrapSeconds;
    return d;
}
}  // namespace FullTime
