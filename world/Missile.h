// Missiles: a local process that owns a small missile squid, flies it in a
// straight line from a gun's muzzle toward the target, tests each pass
// whether its swept path meets the target, and settles the damage through
// the firing gun.  Made on every machine under client sids; never sent.
#pragma once
#include <cstdint>

#include "core/BaseProcess.h"
#include "core/Squid.h"

class Missile : public BaseProcess {
public:
    Missile(int firingSid, int targetSid, float speed, int missileType, int trailType, BoardCoord targetPos,
            BoardCoord stopPos, int riccochet, BoardCoord firingPosOverride);
    void run() override;
    // Launches a missile; null when it could not start (no squid slot left),
    // in which case nothing is left behind.
    static Missile* launch(int firingSid, int targetSid, float speed, int missileType, int trailType,
                           BoardCoord targetPos, BoardCoord stopPos, int riccochet, BoardCoord firingPosOverride);
    void ricochet();
    BoardCoord bouncePoint(BoardCoord* out);

    int riccochet = 0;
    int dodged = 0;
    int firingSid = 0;
    int targetSid = 0;
    int stopped = 0;
    float speed = 0;
    float margin = 0;
    BoardCoord firingPos{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    BoardCoord targetPoint{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    BoardCoord targetCenter{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    BoardRect hitRect{INVALID_COORD_VALUE, INVALID_COORD_VALUE, INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    double arrivalTime = 0;
    double launchTime = 0;
    BoardCoord previousPos{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    // The firing squid's corner and range at launch, kept for a gun that is
    // gone when the flight ends.
    BoardCoord firingTopLeft{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    float firingRange = 0;
    // The outcome of the last pass, for the tests.
    enum Outcome { FLYING, HIT, REACHED, LEFT_BOARD } lastOutcome = FLYING;

private:
    void renewHitRect();
    bool hitTest(const BoardCoord& pos) const;
    bool reachTest(const BoardCoord& pos, float slop) const;
    void impact(const BoardCoord& at);
    void outcome(bool hit, const BoardCoord& pos);
};

// Where a cannon's shot toward aim ends on the cannon's firing axis.
BoardCoord cannonLanePoint(BoardCoord firingPos, BoardCoord aim, int firingSid);
BoardCoord muzzlePoint(int sid);
BoardRect muzzleBox(int sid);

// The spinning disc (sunDisc, thunderCannonMissile).
class SunDisc : public MainSquid {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int param, float lastValue) override;
};

// The factories of the missile squid classes.
Squid* createSunDisc(int sid, int);
Squid* createNothing(int sid, int);

void installMissiles();
