/*
 * Handles the walls that draw fire: a fresh blocker pulls guns on itself, two kinds refuse some
 * attacks, and a rain blocker cycles between two types. When a rain blocker is destroyed the
 * server pops a growing one in its place; a regular timer steps that one through its frames and
 * then swaps it for a full rain blocker. Salvaging breaks the cycle.
 */
#include "world/blocker.h"

#include <cmath>

#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/regular.h"
#include "net/state.h"
#include "world/GunProcess.h"
#include "world/IslandDropper.h"

namespace {

constexpr uint32_t gISLAND_3X3_BIT = 0x1000000;

// Squid lookups here go through this test first, so a freed slot, a dying squid or a form is never
// treated as a piece.
bool live(int sid)
{
    if (sid <= 0 || !isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

bool isFlyer(int sid) { return live(sid) && (squidAt(sid)->getGenus() & gFLYER); }

// The axis direction from a point to a squid's top-left corner.
int axisDirectionTo(BoardCoord from, int sid)
{
    BoardCoord tl = mainSquidAt(sid)->getTopLeft();
    return from.directionTo(tl.x, tl.y, 1);
}

// At least 1, because the growth period is divided by it.
int growSteps() { return std::max(1, typeOf(TYPE_GROWING_RAIN_BLOCKER).numFrames); }

}  // namespace

// ------------------------------------------------------------ Blocker

uint32_t Blocker::postPop(uint32_t popFlags)
{
    // Only a first pop in play pulls the guns; blockers restored by a load leave targets as they
    // are.
    if (server && (popFlags & pfFIRST_POP) && duringLoad == 0)
        retargetOnWall(getSid());
    return Damageable::postPop(popFlags);
}

void Blocker::postDestroy(uint32_t flags)
{
    if (typeNum == TYPE_RAIN_BLOCKER && !isAbstract() && !isAstral() && !(flags & DESTROY_SALVAGED) &&
        duringLoad == 0) {
        // Rounds up to the cell index: 4.5 gives 5 and 4.0 stays 4. The bounds are tested before
        // the cell is read, and off the board counts as no island.
        int cx = (int)std::trunc(x + 0.9999f), cy = (int)std::trunc(y + 0.9999f);
        int under = cx >= 0 && cx < 256 && cy >= 0 && cy < 256 ? sidAtCell(cx, cy) : 0;
        bool onNoIsland = live(under) && squidAt(under)->getType() == TYPE_NO_ISLAND;
        if (onNoIsland && (flags & DESTROY_BY_BOMB)) {
            islandDrop(x, y, flags, playerId);
        } else if (server) {
            // The old blocker leaves the board before its successor pops on the same spot.
            if (!isVoid())
                unpop(0);
            Squid* s = createSquid(TYPE_GROWING_RAIN_BLOCKER, ALLOC_SERVER);
            if (s) {
                MainSquid* g = static_cast<MainSquid*>(s);
                g->setQ(q);
                g->z = z;
                g->setPlayerId(playerId);
                g->frame = 0;
                g->popAt(x, y, 0);
            }
        }
    }
    Damageable::postDestroy(flags);
}

int ThunderBlocker::takeDamage(int amount, int attackerPlayer, int attackerSid)
{
    if (attackerSid != 0 && isFlyer(attackerSid))
        return 0;
    return Damageable::takeDamage(amount, attackerPlayer, attackerSid);
}

int WindBlocker::facing() const
{
    switch (getFrameSequence()) {
    case 'M':
        return 2;
    case 'N':
        return 4;
    case 'O':
        return 6;
    default:
        return 0;
    }
}

bool WindBlocker::isImmuneTo(int attackerSid)
{
    // A hit without a known attacker (sid 0, a freed slot) is never warded off.
    if (!live(attackerSid) || isFlyer(attackerSid))
        return false;
    return axisDirectionTo(getTopLeft(), attackerSid) == facing();
}

// The same rule as WindBlocker::isImmuneTo, but for a point and direction the caller supplies, so
// no blocker need stand there.
bool windBlockerLineTest(float x, float y, int dir, int sid)
{
    if (!live(sid) || isFlyer(sid))
        return false;
    return axisDirectionTo(BoardCoord{x, y}, sid) == dir;
}

// ------------------------------------------------------------ GrowingRainBlocker

uint32_t GrowingRainBlocker::postPop(uint32_t popFlags)
{
    if (popFlags & pfFIRST_POP)
        startRegularTimer(getSid(), BLOCKER_GROW_EVENT, BLOCKER_GROW_SECONDS / (float)growSteps(), false);
    return MainSquid::postPop(popFlags);
}

// Each return value is the wait until the next tick, and -1 comes back once the piece is gone.
// Paralysis keeps the timer running without advancing the frame.
float GrowingRainBlocker::regularUpdate(int event, int count, float lastValue)
{
    if (event != BLOCKER_GROW_EVENT)
        return Squid::regularUpdate(event, count, lastValue);
    float period = BLOCKER_GROW_SECONDS / (float)growSteps();
    if (displayFlags & DF_PARALYSED)
        return period;
    int f = frame, n = growSteps();
    // With 8 frames the period is 5 seconds, and the tick that finds frame 6 makes the swap.
    if (f + 1 < n - 1) {
        setFrame(f + 1, 0);
        return period;
    }
    if (!boss)
        return period;
    // Created before the old piece is destroyed, so a failed creation leaves that piece to try
    // again next tick.
    Squid* s = createSquid(TYPE_RAIN_BLOCKER, ALLOC_SERVER);
    if (!s)
        return period;
    // Position and owner are copied because destroy(0) comes before the new blocker pops.
    float px = x, py = y;
    int owner = playerId;
    MainSquid* b = static_cast<MainSquid*>(s);
    b->setPlayerId(owner);
    b->setHitPoints(b->getMaxHitPoints());
    destroy(0);
    b->popAt(px, py, 0);
    return -1.0f;
}

void GrowingRainBlocker::postDestroy(uint32_t flags)
{
    if (!isAbstract() && !isAstral() && (flags & DESTROY_SALVAGED) && findGenusAt(x, y, gISLAND_3X3_BIT))
        islandDrop(x, y, flags, playerId);
    MainSquid::postDestroy(flags);
}

void GrowingRainBlocker::buildMenu()
{
    addSalvageMenuItem(getSid(), typeNum, getLevel());
    MainSquid::buildMenu();
}

void registerBlockerFactories()
{
    registerTypeFactory(TYPE_SUN_BLOCKER, &squidFactory<Blocker>);
    registerTypeFactory(TYPE_RAIN_BLOCKER, &squidFactory<Blocker>);
    registerTypeFactory(TYPE_THUNDER_BLOCKER, &squidFactory<ThunderBlocker>);
    registerTypeFactory(TYPE_WIND_BLOCKER, &squidFactory<WindBlocker>);
    registerTypeFactory(TYPE_GROWING_RAIN_BLOCKER, &squidFactory<GrowingRainBlocker>);
}
