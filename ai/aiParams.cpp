/*
 * Fills a computer player's settings with defaults and switches single abilities on or off by
 * name. The table is in bit order, so the index where setAbility finds a name is the bit it
 * changes.
 */
#include "ai/aiParams.h"

#include <cstring>

#include "shell/options.h"
#include "shell/trace.h"

const char* const aiAbilityNames[AI_ABILITY_COUNT] = {
    "FOCUS_ON_THINGS_THAT_ATTACK_BUILDINGS",
    "BUILD_BLOCKERS_WHEN_BUILDINGS_HARMED",
    "ATTACH_TO_ENEMY_ISLAND",
    "STOP_COLLECTING_FROM_DANGEROUS_GEYSERS",
    "COLLECT_VORM_POWER",
    "ENCIRCLE_ENEMY_ISLAND",
    "CONCENTRATE_FIRE",
    "REPEAT_SUCCESSFUL_DROPS",
    "CAPTURE_ENEMY_PRIEST",
    "BUILD_DAIS",
    "SACRIFICE_ENEMY_PRIEST",
    "USE_PRIEST_TO_COLLECT",
    "BUILD_BRIDGES",
};

AiParams::AiParams()
{
    // Zeroing first lets strncpy, limited to one byte less than the buffer, leave a terminated
    // string.
    memset(name, 0, sizeof name);
    memset(tech, 0, sizeof tech);
    strncpy(tech, "sunWalker;windBattery;sunCannon;sunBalloon;sunBlocker;sunArcher;windArcher", sizeof tech - 1);
    bridgeDrawRate = 6.0f;
    stuffRefreshRate = (float)::stuffRefreshRate;
    timeBetweenMoves = 3.0f;
    startMoney = 2500 + 4000;
    geyserAttachments = 3;
    collectors = 3;
    maxInHand = 4;
    allyList = 0;
    enemy = 0;
    noTemple = 0;
    // Bits 0 to 15 are set, so all 13 abilities start on.
    abilities = 0xFFFF;
    moneyRechargeRate = 0;
    color = 0;
    off = 0;
}

void AiParams::setAbility(const char* abilityName, int on)
{
    if (!abilityName || !*abilityName)
        return;
    for (int i = 0; i < AI_ABILITY_COUNT; ++i) {
        if (strcmp(abilityName, aiAbilityNames[i]) == 0) {
            // BUILD_DAIS sits at index 9, so it changes bit 0x200.
            if (on)
                abilities |= 1 << i;
            else
                abilities &= ~(1 << i);
            return;
        }
    }
    trace(29, "Ability %s Not Found\n", abilityName);
}
