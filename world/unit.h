// Units: the pieces that shoot (flyers, cannons, archers, batteries) and
// their shared arithmetic: the last-shot time kept in the q word, damage
// over time, facing and the frame that shows a gun pointing a direction.
#pragma once
#include <cstdint>

#include "core/Squid.h"

// The last-shot time lives in bits 1..15 of q as unsigned fixed point with
// three fraction bits (bits 1..3 eighths of a second, bits 4..15 whole
// seconds), so whole seconds wrap every 4096 s.  Bit 0 belongs to the kind.
constexpr int SHOT_TIME_MASK = 0x7FFF;
constexpr double SHOT_TIME_WRAP = 4096.0;

// The 15-bit stored value of a time in seconds.
int encodeShotTime(double seconds);
// The seconds of a 15-bit stored value.
double decodeShotTime(int stored);
// q with the time stored in bits 1..15, keeping bit 0.
uint16_t storeShotTime(uint16_t q, double seconds);
// The time held in bits 1..15 of q.
double shotTimeOf(uint16_t q);

// The damage of one timed shot: rate per second over the gap from the last
// shot (stored format) to now (stored format).  Answers whether a hit is
// dealt and the amount.  A gap above 30 s, or one that runs across the
// wrap of the stored clock, deals three seconds' worth.
struct TimedDamage {
    bool hits;
    int amount;
};
TimedDamage timedDamage(double lastShot, double now, float rate);

// The frame of a type that shows it facing a direction 0..7.
int frameForDirection(int typeNum, int direction);

// The shooting base of flyers, cannons, archers and batteries.  (The hurt
// and wreck behaviour of the pieces sits between MainSquid and this class.)
class Unit : public MainSquid {
public:
    // Added after hitTest, in this order.
    virtual BoardCoord getAimPoint();
    virtual int frameForDirection(int direction);
    virtual float hpPerSec(int targetSid);
    virtual void hit(int targetSid, int amount);
    virtual int unitReserved();

    double getLastShotTime() const;
    void setLastShotTime(double seconds);
    // The last-shot time becomes now on the game clock.
    void resetShotTimer();
    // One timed shot at the target: the damage since the last shot.
    void dealTimedDamage(int targetSid);
    // The direction 0, 2, 4 or 6 the unit faces.
    int getDirection() const;

private:
    void checkShotTimerKind() const;
};
static_assert(sizeof(Unit) == SQUID_SLOT_SIZE);
