/*
 * Keeps a battery listed as a mana source from its pop until its destruction, and lets its owner
 * ask for a meltdown. The menu command only sends a request; the server checks it again and starts
 * the fire. Abstract and astral batteries are not listed.
 */
#include "world/battery.h"

#include "core/Player.h"
#include "core/VeltType.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "screens/commandTable.h"
#include "shell/xlat.h"
#include "world/Mana.h"
#include "world/bomb.h"

namespace {
constexpr uint32_t COMMAND_BITS = 0x3FFFFFF;
}

// Integer division rounds the half down: 51 of 101 is enough, 50 of 100 is not.
bool meltdownAllowed(int hitPoints, int maxHitPoints) { return hitPoints > maxHitPoints / 2; }

BoardCoord Battery::rangePoint() const
{
    int footX = 1, footY = 1;
    getVeltType().getFootprint(&footX, &footY, false);
    return BoardCoord{x - (float)footX / 2.0f, y - (float)footY / 2.0f};
}

bool Battery::isNearPlacement(float, float, float, float, float cx, float cy, float r2, uint32_t)
{
    // The distance runs from rangePoint, so the first four coordinates and the genus play no part.
    BoardCoord b = rangePoint();
    float dx = b.x - cx, dy = b.y - cy;
    return dx * dx + dy * dy < r2 + generatorRangeSq;
}

uint32_t Battery::postPop(uint32_t popFlags)
{
    if (!isAbstract() && !isAstral())
        addManaSource(getSid());
    return Damageable::postPop(popFlags);
}

void Battery::onDestroy(uint32_t popFlags)
{
    // Done before the base class tears the piece down, while its sid still names this battery.
    removeManaSource(getSid());
    Damageable::onDestroy(popFlags);
}

int Battery::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    if ((event & COMMAND_BITS) == (Cmd::Meltdown & COMMAND_BITS))
        sendMeltdownRequest(getSid());
    return MainSquid::handleCommand(event, param1, param2);
}

void Battery::buildMenu()
{
    if (!inMission && playerId == myPlayerId())
        addMenuItem(translate("Meltdown!"), Cmd::Meltdown, getSid(), 1, meltdownAllowed(hitPoints, getMaxHitPoints()));
    Damageable::buildMenu();
}

void registerBatteryFactories()
{
    registerTypeFactory(TYPE_WIND_BATTERY, &squidFactory<Battery>);
    registerTypeFactory(TYPE_RAIN_BATTERY, &squidFactory<Battery>);
    registerTypeFactory(TYPE_THUNDER_BATTERY, &squidFactory<Battery>);
}
