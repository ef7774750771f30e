// Batteries: the reach of a battery's mana (the place's radius added square
// to square to the generator range), the battery as a mana source while it
// stands, and the "Meltdown!" rule of more than half the hit points.
#include <gtest/gtest.h>

#include "defenceFixture.h"

namespace {

class BatteryTest : public DefenceTest {};

}  // namespace

TEST_F(BatteryTest, RangeCoversExactlyTheCentresWithinTheGeneratorRangeOfTheCorner)
{
    generatorRangeSq = 14.0f * 14.0f;
    // A 2 by 2 battery at (100, 100): its point is (99, 99).
    Battery* b = static_cast<Battery*>(make(TYPE_WIND_BATTERY, 100, 100, 1));
    struct Case {
        float dx, dy, r2;
        bool covered;
    } cases[] = {
        {15, 0, 28.0f, false}, {15, 0, 29.0f, false}, {15, 0, 29.5f, true},  // 15^2 - 14^2 = 29
        {0, -15, 29.5f, true}, {13, 0, 0.0f, true},   {14, 0, 0.0f, false},
        {9, 10, 0.0f, true},   {10, 10, 0.0f, false},  // 181 and 200 against 196
    };
    for (const Case& c : cases)
        EXPECT_EQ(b->isNearPlacement(0, 0, 0, 0, 99 + c.dx, 99 + c.dy, c.r2, 0), c.covered)
            << c.dx << "," << c.dy << " r2 " << c.r2;
}

TEST_F(BatteryTest, StandingBatteryGivesItsOwnerOneLetterOfItsElement)
{
    getType(TYPE_WIND_BATTERY)->theme = THEME_WIND;
    generatorRangeSq = 14.0f * 14.0f;
    MainSquid* b = make(TYPE_WIND_BATTERY, 100, 100, 1);
    EXPECT_EQ(manaSourceCount(), 1);
    // A 1 by 1 piece 10 cells from the battery's point is covered, one 15
    // cells away is not.
    ManaString near, far, foreign;
    EXPECT_EQ(near.gather(109.5f, 99.5f, TYPE_SUN_WALKER, 1, -1), 1);
    EXPECT_STREQ(near.text(), "w");
    EXPECT_EQ(far.gather(114.5f, 99.5f, TYPE_SUN_WALKER, 1, -1), 0);
    EXPECT_EQ(foreign.gather(109.5f, 99.5f, TYPE_SUN_WALKER, 2, -1), 0);
    b->destroy(0);
    EXPECT_EQ(manaSourceCount(), 0);
}

TEST_F(BatteryTest, MeltdownNeedsMoreThanHalfTheHitPoints)
{
    struct Case {
        int hp, max;
        bool allowed;
    } cases[] = {{100, 200, false}, {101, 200, true}, {50, 101, false}, {51, 101, true}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(meltdownAllowed(c.hp, c.max), c.allowed) << c.hp << "/" << c.max;
}
