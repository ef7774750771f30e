// The shot timer in q, timed damage and the frames of the four quarters.
#include <gtest/gtest.h>

#include "core/VeltType.h"
#include "world/unit.h"

TEST(ShotTimer, StoresEighthsOfASecondBesideBitZero)
{
    uint16_t q = storeShotTime(1, 12.3);
    EXPECT_EQ(q >> 1, 98);
    EXPECT_EQ(q & 1, 1);
    EXPECT_DOUBLE_EQ(shotTimeOf(q), 12.25);
    EXPECT_EQ(storeShotTime(0, 12.3) & 1, 0);

    struct Case {
        double t;
        int stored;
    } cases[] = {
        {0.0, 0}, {0.124, 0}, {0.125, 1}, {4095.875, 0x7FFF}, {4096.0, 0}, {4097.5, 12}, {8192.25, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeShotTime(c.t), c.stored) << c.t;
    EXPECT_DOUBLE_EQ(decodeShotTime(0x7FFF), 4095.875);
}

TEST(TimedDamage, RateOverTheGapWithTheThirtySecondCap)
{
    struct Case {
        double last, now;
        float rate;
        bool hits;
        int amount;
    } cases[] = {
        {10.0, 10.5, 4.0f, true, 2},     // half a second at 4 per second
        {10.0, 55.0, 4.0f, true, 12},    // long ago: three seconds' worth
        {10.0, 10.125, 4.0f, false, 0},  // below one point: nothing
        {10.0, 40.0, 4.0f, true, 120},   // exactly 30 s is still counted
        {10.0, 10.0, 4.0f, false, 0},
    };
    for (const Case& c : cases) {
        TimedDamage d = timedDamage(c.last, c.now, c.rate);
        EXPECT_EQ(d.hits, c.hits) << c.last << " " << c.now;
        EXPECT_EQ(d.amount, c.amount) << c.last << " " << c.now;
    }
}

TEST(TimedDamage, FirstShotAfterTheClockWrapDealsNothing)
{
    // Last shot at 4095.5 s; now the clock stands at 4096.25, stored as 0.25:
    // the gap is negative, and the shot only stores the time.
    double last = shotTimeOf(storeShotTime(0, 4095.5));
    double now = shotTimeOf(storeShotTime(0, 4096.25));
    ASSERT_LT(now, last);
    EXPECT_FALSE(timedDamage(last, now, 4.0f).hits);
    EXPECT_FALSE(timedDamage(last, now, 0.0f).hits);
    // 45 s after the previous shot: three seconds' worth.
    TimedDamage d = timedDamage(100.0, 145.0, 4.0f);
    EXPECT_TRUE(d.hits);
    EXPECT_EQ(d.amount, 12);
}

TEST(FrameForDirection, SpecialTypesAndTheQuarterSequences)
{
    EXPECT_EQ(frameForDirection(TYPE_SUN_CANNON, 5), 0);
    EXPECT_EQ(frameForDirection(TYPE_SUN_CANNON, 2), 3);
    EXPECT_EQ(frameForDirection(TYPE_SUN_CANNON, 0), 1);
    EXPECT_EQ(frameForDirection(TYPE_SUN_CANNON, 7), 2);
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(frameForDirection(TYPE_SUN_FENCE, d), d / 2);

    initEmptyTypeTable();
    VeltType& t = *getType(TYPE_RAIN_CANNON);
    for (int i = 0; i < NUM_SEQUENCES; ++i)
        t.firstFrame[i] = -1;
    t.firstFrame['L' - 'A'] = 4;
    t.firstFrame['M' - 'A'] = 6;
    t.firstFrame['O' - 'A'] = 9;
    EXPECT_EQ(frameForDirection(TYPE_RAIN_CANNON, 1), 4);
    EXPECT_EQ(frameForDirection(TYPE_RAIN_CANNON, 3), 6);
    EXPECT_EQ(frameForDirection(TYPE_RAIN_CANNON, 4), 0);  // no 'N' frame
    EXPECT_EQ(frameForDirection(TYPE_RAIN_CANNON, 6), 9);
}
