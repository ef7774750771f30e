// The badge table: its fixed kinds, counts only for badge types, the icon
// frame with its fallback.
#include <gtest/gtest.h>

#include <cstring>

#include "core/VeltType.h"
#include "screens/badges.h"

namespace {

// The table's order, by type name.
const char* const badgeNames[MAX_BADGES - 1] = {
    "sunArcher",     "sunAviary",      "sunFlyer",       "sunBlocker",     "sunCannon",  "sunBalloon",
    "sunFence",      "sunWalker",      "windArcher",     "windAviary",     "windFlyer",  "windBattery",
    "windBlocker",   "windBalloon",    "windWalker",     "thunderArcher",  "thunderBattery",
    "thunderBlocker", "thunderCannon", "bulf",           "rainAviary",     "rainFlyer",  "rainBattery",
    "rainBlocker",   "rainCannon",     "rainBalloon",    "rainFence",
};

int typeNamed(const char* name)
{
    for (int k = 0; k < NUM_WORLD_TYPES; ++k)
        if (strcmp(worldTypeNames[k], name) == 0)
            return FIRST_WORLD_TYPE + k;
    return -1;
}

class BadgeTest : public ::testing::Test {
protected:
    void SetUp() override { resetBadgeCounts(); }
    void TearDown() override { resetBadgeCounts(); }
};

TEST_F(BadgeTest, EveryKindIsFoundAtItsPlaceAndOtherTypesHaveNone)
{
    for (int i = 0; i < MAX_BADGES - 1; ++i) {
        int type = typeNamed(badgeNames[i]);
        ASSERT_GT(type, 0) << badgeNames[i];
        EXPECT_EQ(findBadge(type), i) << badgeNames[i];
        EXPECT_EQ(badgeType(i), type) << i;
    }
    EXPECT_EQ(badgeType(MAX_BADGES - 1), 0);
    for (int type : {0, -1, 255, 1000, typeNamed("priest"), typeNamed("thunderFence"), typeNamed("bridge")})
        EXPECT_EQ(findBadge(type), -1) << type;
    // Outside the table: an answer, not a crash.
    EXPECT_EQ(badgeType(-1), 0);
    EXPECT_EQ(badgeType(MAX_BADGES), 0);
    EXPECT_EQ(badgeIconFrame(-1), -1);
    EXPECT_EQ(badgeIconFrame(MAX_BADGES), -1);
}

TEST_F(BadgeTest, CountsAreKeptOnlyForBadgeTypesAndOnlyInsideAByte)
{
    const int archer = typeNamed("sunArcher"), fence = typeNamed("rainFence"), priest = typeNamed("priest");
    setBadgeCount(archer, 255);
    setBadgeCount(fence, 1);
    EXPECT_EQ(badgeCount(archer), 255);
    EXPECT_EQ(badgeCount(fence), 1);

    // A type without a badge, and the empty last record's type 0.
    setBadgeCount(priest, 9);
    setBadgeCount(0, 9);
    EXPECT_EQ(badgeCount(priest), 0);
    EXPECT_EQ(badgeCount(0), 0);
    // Counts outside 0..255 leave the old count.
    setBadgeCount(archer, 256);
    setBadgeCount(archer, -1);
    EXPECT_EQ(badgeCount(archer), 255);

    // The reset clears the counts of every kind, whatever its type number.
    for (int i = 0; i < MAX_BADGES - 1; ++i)
        setBadgeCount(badgeType(i), 7);
    resetBadgeCounts();
    for (int i = 0; i < MAX_BADGES - 1; ++i)
        EXPECT_EQ(badgeCount(badgeType(i)), 0) << badgeNames[i];
}

TEST_F(BadgeTest, TheIconFrameFallsBackToTheHelpFrame)
{
    VeltType* saved = typeTable;
    VeltType* table = new VeltType[NUM_TYPES];
    typeTable = table;
    VeltType& archer = table[typeNamed("sunArcher")];
    archer.gumpFrame = -1;
    archer.helpFrame = 6;
    table[typeNamed("sunAviary")].gumpFrame = 3;
    table[typeNamed("sunAviary")].helpFrame = 9;
    EXPECT_EQ(badgeIconFrame(0), 6);
    EXPECT_EQ(badgeIconFrame(1), 3);
    EXPECT_EQ(badgeIconFrame(MAX_BADGES - 1), -1);  // no type
    typeTable = saved;
    delete[] table;
}

}  // namespace
