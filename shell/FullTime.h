// The game clock: real time, which always runs, and game time, which stands
// still while paused (pauses nest) and from which the network's clock offset
// is taken away.  Game code reads "now" from the per-frame values.
#pragma once
#include <cstdint>

namespace FullTime {

void calibrate();        // once at start-up
double realTime();
double gameTime();
int isPaused();
int pause();             // answers the new count
int unpause();           // answers the new count; 0 and nothing when none is open
void resetOffset();
void frameStep();        // first thing of every main-loop pass

// Clears every value back to its state at load (tests, and a second run).
void resetForTest();

}  // namespace FullTime

extern uint32_t baseTick;
extern int32_t baseSeconds;
extern int32_t clockOffsetMs;
extern int32_t pauseCount;
extern double frozenGameTime;
extern double pausedOffset;

extern double frameGameTime;
extern double frameDelta;
extern double frameRealTime;
extern int32_t frameCounter;
extern double instantFps;
extern double averageFps;
extern double secondsPerFrame;
extern double frameTimeRing[10];

void sleepMs(uint32_t ms);
void sleepUs(uint32_t us);

// The local date and time now in the standard 24-character form with its
// line end ("Sun Dec  7 10:33:25 2026\n"), in a buffer of its own that the
// next call overwrites.
const char* currentDateText();

// The seconds between 1970 and 31 December 1996 00:00, the clock's epoch.
constexpr int64_t CLOCK_EPOCH_SECONDS = 851990400;

namespace FullTime {
// The seconds from `then` to `now` for two readings of the same clock, also
// across the clock's wrap from 2^32 ms back to 0.
double elapsed(double now, double then);
}  // namespace FullTime
