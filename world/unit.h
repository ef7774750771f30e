// Units: the pieces that shoot (flyers, cannons, archers, batteries) and
// their shared arithmetic: the last-shot time kept in the q word, damage
// over time, facing and the frame that shows a gun pointing a direction.
#pragma once
#include <cstdint>

#include "world/Damageable.h"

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
// dealt and the amount.  A gap above 30 s deals three seconds' worth; a gap
// that runs back across the wrap of the stored clock is negative and deals
// nothing.
struct TimedDamage {
    bool hits;
    int amount;
};
TimedDamage timedDamage(double lastShot, double now, float rate);

// The frame of a type that shows it facing a direction 0..7.
int frameForDirection(int typeNum, int direction);

// The base of everything that fires or moves: flyers, cannons, archers,
// batteries, fences, blockers, carriers and the priest.
class Unit : public Damageable {
public:
    // Added after hitTest, in this order.
    // The point shots leave from.
    virtual BoardCoord getPosition();
    virtual int frameForDirection(int direction);
    virtual float getHpPerSec(int targetSid);
    virtual void hitTarget(int targetSid, int amount);
    // Compass degrees; only the kinds that turn freely have it.
    virtual float getFacingAngle();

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

// Installs the piece classes of the world types whose own classes are not
// built yet: Unit for what fires or moves, Damageable for the other pieces.
void registerPieceFactories();
