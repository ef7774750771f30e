/*
 * Checks the settings a brain is created from: the values a fresh AiParams holds, and how
 * setAbility turns a single bit of the abilities mask on or off by name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ai/aiParams.h"
#include "shell/options.h"

TEST(AiParams, DefaultsFollowTheTable)
{
    int saved = stuffRefreshRate;
    // The default refresh rate comes from this global when the object is constructed, so it is set
    // before p and put back straight after; p must still hold 5 then.
    stuffRefreshRate = 5;
    AiParams p;
    stuffRefreshRate = saved;
    EXPECT_STREQ(p.name, "");
    EXPECT_STREQ(p.tech, "sunWalker;windBattery;sunCannon;sunBalloon;sunBlocker;sunArcher;windArcher");
    EXPECT_FLOAT_EQ(p.bridgeDrawRate, 6.0f);
    EXPECT_FLOAT_EQ(p.stuffRefreshRate, 5.0f);
    EXPECT_FLOAT_EQ(p.timeBetweenMoves, 3.0f);
    EXPECT_EQ(p.startMoney, 6500);
    EXPECT_EQ(p.geyserAttachments, 3);
    EXPECT_EQ(p.collectors, 3);
    EXPECT_EQ(p.maxInHand, 4);
    EXPECT_EQ(p.allyList, 0);
    EXPECT_EQ(p.enemy, 0);
    EXPECT_EQ(p.noTemple, 0);
    EXPECT_EQ(p.abilities, 0xFFFF);
    EXPECT_EQ(p.moneyRechargeRate, 0);
    EXPECT_EQ(p.color, 0);
    EXPECT_EQ(p.off, 0);
}

TEST(AiParams, SetAbilityByExactName)
{
    // Each start mask is the opposite of the switch, so a wrongly matched name would show.
    // Clearing bit 12 of 0xFFFF leaves 0xEFFF; an unknown or empty name leaves the mask as it was.
    struct Case {
        const char* name;
        int on;
        int start;
        int expected;
    } cases[] = {
        {"FOCUS_ON_THINGS_THAT_ATTACK_BUILDINGS", 0, 0xFFFF, 0xFFFE},
        {"BUILD_BRIDGES", 0, 0xFFFF, 0xFFFF & ~(1 << 12)},
        {"BUILD_BRIDGES", 1, 0, 1 << 12},
        {"CAPTURE_ENEMY_PRIEST", 1, 0, 1 << 8},
        {"build_bridges", 0, 0xFFFF, 0xFFFF},  // letter case matters
        {"Build_Bridges", 1, 0, 0},
        {"", 0, 0xFFFF, 0xFFFF},
        {"NO_SUCH_ABILITY", 1, 0, 0},
    };
    for (const Case& c : cases) {
        AiParams p;
        p.abilities = c.start;
        p.setAbility(c.name, c.on);
        EXPECT_EQ(p.abilities, c.expected) << c.name << " " << c.on;
    }
}
