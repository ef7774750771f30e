// Blockers: walls that draw enemy fire.  A new blocker turns nearby enemy
// guns on itself; a thunder blocker shrugs off flyers, a wind blocker the
// ground attacks from the side it faces, and a rain blocker grows back
// after it is destroyed: a growing rain blocker takes its place and becomes
// a rain blocker again after 40 seconds.
#pragma once
#include <cstdint>

#include "world/unit.h"

constexpr int BLOCKER_GROW_EVENT = 934;
constexpr float BLOCKER_GROW_SECONDS = 40.0f;

class Blocker : public Unit {
public:
    void postDestroy(uint32_t flags) override;
    uint32_t postPop(uint32_t popFlags) override;
};
static_assert(sizeof(Blocker) == SQUID_SLOT_SIZE);

class ThunderBlocker : public Blocker {
public:
    int takeDamage(int amount, int attackerPlayer, int attackerSid) override;
};

class WindBlocker : public Blocker {
public:
    bool isImmuneTo(int attackerSid) override;
    // 0 north, 2 east, 4 south, 6 west by the frame's sequence letter.
    int facing() const;
};

class GrowingRainBlocker : public MainSquid {
public:
    void postDestroy(uint32_t flags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int count, float lastValue) override;
    void buildMenu() override;
};
static_assert(sizeof(GrowingRainBlocker) == SQUID_SLOT_SIZE);

// Whether a wind blocker standing at (x, y) facing dir would be immune to
// the squid's attack.
bool windBlockerLineTest(float x, float y, int dir, int sid);

void registerBlockerFactories();
