#include "world/unit.h"

#include <cmath>

#include "core/VeltType.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "world/GunProcess.h"
#include "world/Missile.h"
#include "world/aviary.h"
#include "world/battery.h"
#include "world/blocker.h"
#include "world/bomb.h"
#include "world/carrier.h"
#include "world/dude.h"
#include "world/fence.h"
#include "world/flyer.h"
#include "world/gem.h"
#include "world/dais.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/vortex.h"

int encodeShotTime(double seconds)
{
    double whole = std::floor(seconds);
    double eighths = std::floor((seconds - whole) * 8.0);
    if (!std::isfinite(whole))
        return 0;
    int64_t v = (int64_t)std::fmod(whole, SHOT_TIME_WRAP) * 8 + (int64_t)eighths;
    return (int)(v & SHOT_TIME_MASK);
}

double decodeShotTime(int stored)
{
    stored &= SHOT_TIME_MASK;
    return (double)(stored >> 3) + (double)(stored & 7) * 0.125;
}

uint16_t storeShotTime(uint16_t q, double seconds)
{
    return (uint16_t)((encodeShotTime(seconds) << 1) | (q & 1));
}

double shotTimeOf(uint16_t q) { return decodeShotTime(q >> 1); }

TimedDamage timedDamage(double lastShot, double now, float rate)
{
    float gap = (float)(now - lastShot);
    float amount = gap * rate;
    if (!(amount >= 1.0f))
        return TimedDamage{false, 0};
    if (gap < 0.0f || gap > 30.0f)
        amount = 3.0f * rate;
    return TimedDamage{true, (int)amount};
}

int frameForDirection(int typeNum, int direction)
{
    int quarter = direction / 2;
    if (quarter < 0 || quarter > 3)
        quarter = 0;
    if (typeNum == TYPE_SUN_CANNON) {
        static const int sunCannonFrames[4] = {1, 3, 0, 2};
        return sunCannonFrames[quarter];
    }
    if (typeNum == TYPE_SUN_FENCE)
        return quarter;
    if (!typeTable || typeNum < 0 || typeNum >= NUM_TYPES)
        return 0;
    // The quarters show the sequences 'L', 'M', 'N' and 'O'.
    int frame = typeTable[typeNum].firstFrame['L' - 'A' + quarter];
    return frame < 0 ? 0 : frame;
}

// ------------------------------------------------------------ Unit

BoardCoord Unit::getPosition() { return BoardCoord{x, y}; }

int Unit::frameForDirection(int direction) { return ::frameForDirection(typeNum, direction); }

float Unit::getHpPerSec(int) { return getVeltType().getHpPerSec(); }

void Unit::hitTarget(int targetSid, int amount)
{
    if (!targetSid || !isValidSid(targetSid))
        return;
    Squid* t = squidAt(targetSid);
    if (t->isFree() || t->isDead() || t->isForm())
        return;
    mainSquidAt(targetSid)->takeDamage(amount, playerId, getSid());
}

float Unit::getFacingAngle()
{
    assertFailed("false", __FILE__, __LINE__);
    return 0.0f;
}

void Unit::checkShotTimerKind() const
{
    int group = getGroup();
    if (!((getGenus() & gFLYER) || group == grCANNON || group == grARCHER))
        assertFailed("(getGenus() & gFLYER) || group == grCANNON || group == grARCHER", __FILE__, __LINE__);
}

double Unit::getLastShotTime() const
{
    checkShotTimerKind();
    return shotTimeOf(q);
}

void Unit::setLastShotTime(double seconds)
{
    checkShotTimerKind();
    q = storeShotTime(q, seconds);
}

void Unit::resetShotTimer() { setLastShotTime(frameGameTime); }

void Unit::dealTimedDamage(int targetSid)
{
    float rate = getHpPerSec(targetSid);
    double now = decodeShotTime(encodeShotTime(frameGameTime));
    TimedDamage d = timedDamage(getLastShotTime(), now, rate);
    if (d.hits)
        hitTarget(targetSid, d.amount);
    setLastShotTime(frameGameTime);
}

int Unit::getDirection() const
{
    if (typeNum == TYPE_WIND_ARCHER && !isAstral())
        return graphNumber * 2;
    switch (getFrameSequence()) {
    case 'L':
        return 0;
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

void registerPieceFactories()
{
    static const int pieces[] = {
        TYPE_SUN_FACTORY, TYPE_WIND_FACTORY, TYPE_RAIN_FACTORY,
        TYPE_THUNDER_FACTORY, TYPE_OUTPOST,
    };
    for (int t : pieces)
        registerTypeFactory(t, &squidFactory<Damageable>);
    // The pieces with classes of their own.
    static const struct {
        int type;
        TypeFactory factory;
    } own[] = {
        {TYPE_GEYSER, &Geyser::create},           {TYPE_NUGGET, &Nugget::create},
        {TYPE_GEYSER_BRIGHTENER, &GeyserBrightener::create}, {TYPE_BURIED, &Buried::create},
        {TYPE_TREE_TWO, &Tree::create},           {TYPE_TREE_THREE, &Tree::create},
        {TYPE_EDGE_FARM, &EdgeFarm::create},
        {TYPE_PRIEST, &createPriest},             {TYPE_DAIS, &createDais},
        {TYPE_ALTAR, &createAltar},               {TYPE_RUNE, &createRune},
        {TYPE_FORCE_FIELD, &createForceField},    {TYPE_DAIS_EXTRA_FRAMES, &createDaisExtraFrames},
        {TYPE_SUN_CANNON, &createCannon},         {TYPE_RAIN_CANNON, &createCannon},
        {TYPE_THUNDER_CANNON, &createThunderCannon}, {TYPE_WIND_ARCHER, &createWindArcher},
        {TYPE_THUNDER_ARCHER, &createThunderArcher}, {TYPE_SUN_ARCHER, &createSunArcher},
        {TYPE_WIND_VORTEX, &createWindVortex},    {TYPE_RAIN_VORTEX, &createRainVortex},
        {TYPE_THUNDER_VORTEX, &createThunderVortex},
        {TYPE_SUN_DISC, &createSunDisc},          {TYPE_THUNDER_CANNON_MISSILE, &createSunDisc},
    };
    for (const auto& o : own)
        registerTypeFactory(o.type, o.factory);
    registerCarrierFactories();
    registerFenceFactories();
    registerBlockerFactories();
    registerBombFactories();
    registerBatteryFactories();
    installFlyers();
    installAviaries();
    installDudes();
}
