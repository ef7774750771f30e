// Unit operations on squids in the list: timed damage, hits and facing.
#include <gtest/gtest.h>

#include "../core/squidFixture.h"
#include "shell/FullTime.h"
#include "world/unit.h"

namespace {

constexpr int CANNON = 130;
constexpr int TARGET = 131;
constexpr int WALL = 132;

// Gives each test a cannon that deals 4 points per second and a target with 1000 hit points, both
// already on the board. The wall type uses the same Unit factory but gets no group, which makes it
// a unit that is not allowed a shot timer.
class UnitTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        VeltType& c = defineType(CANNON, 0, 1, 1);
        c.group = grCANNON;
        c.hpPerSec = 4.0f;
        c.factory = &squidFactory<Unit>;
        VeltType& t = defineType(TARGET, 0, 1, 1);
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = 1000;
        defineType(WALL, 0, 1, 1).factory = &squidFactory<Unit>;
        squidServices.send = [](int, const uint8_t*) {};
        cannon = static_cast<Unit*>(createSquid(CANNON, ALLOC_SERVER));
        cannon->popAt(10.0f, 10.0f, 0);
        target = mainSquidAt(createSquid(TARGET, ALLOC_SERVER)->getSid());
        target->popAt(14.0f, 10.0f, 0);
    }
    Unit* cannon = nullptr;
    MainSquid* target = nullptr;
};

}  // namespace

TEST_F(UnitTest, TimedDamageFollowsTheClockAcrossItsWrap)
{
    cannon->q = 1;  // the kind's bit stays
    frameGameTime = 100.0;
    cannon->resetShotTimer();
    frameGameTime = 100.5;
    cannon->dealTimedDamage(target->getSid());
    EXPECT_EQ(target->hitPoints, 998);
    // The first shot dealt 0.5 s * 4 = 2 points. This one comes 45 s later, beyond the 30 s limit,
    // and counts as three seconds: 12 points, so 998 becomes 986.
    frameGameTime = 145.5;
    cannon->dealTimedDamage(target->getSid());
    EXPECT_EQ(target->hitPoints, 986);
    EXPECT_EQ(cannon->q & 1, 1);
    EXPECT_DOUBLE_EQ(cannon->getLastShotTime(), 145.5);

    frameGameTime = 4095.5;
    cannon->resetShotTimer();
    frameGameTime = 4096.25;
    cannon->dealTimedDamage(target->getSid());
    EXPECT_EQ(target->hitPoints, 986);  // the gap runs back across the wrap
    EXPECT_DOUBLE_EQ(cannon->getLastShotTime(), 0.25);

    // Below one point nothing is dealt, but the timer still moves.
    frameGameTime = 4096.375;
    // The gap is 0.125 s, worth half a point.
    cannon->dealTimedDamage(target->getSid());
    EXPECT_EQ(target->hitPoints, 986);
    EXPECT_DOUBLE_EQ(cannon->getLastShotTime(), 0.375);
    EXPECT_TRUE(reports().empty());
}

TEST_F(UnitTest, HitsOnFreeOrDeadTargetsDoNothing)
{
    // Sid 0 stands for no target and must be passed over without touching the list.
    cannon->hitTarget(0, 50);
    int sid = target->getSid();
    target->flags |= SF_DEAD;
    cannon->hitTarget(sid, 50);
    EXPECT_EQ(target->hitPoints, 1000);
    target->flags &= (uint8_t)~SF_DEAD;
    cannon->hitTarget(sid, 50);
    EXPECT_EQ(target->hitPoints, 950);
    target->destroy(0);
    // The sid now names a free slot; a late hit must leave it free.
    cannon->hitTarget(sid, 50);
    EXPECT_TRUE(squidAt(sid)->isFree());
}

TEST_F(UnitTest, OtherUnitsMayNotKeepAShotTimerAndNoUnitCallsTheReservedSlot)
{
    Unit* wall = static_cast<Unit*>(createSquid(WALL, ALLOC_SERVER));
    wall->setLastShotTime(3.0);
    EXPECT_TRUE(reported("(getGenus() & gFLYER) || group == grCANNON || group == grARCHER"));
    // Clears the first report, so that the search for "false" below can only match the new one.
    clearTrace();
    EXPECT_EQ(wall->getFacingAngle(), 0.0f);
    EXPECT_TRUE(reported("false"));
}

TEST_F(UnitTest, FacingComesFromTheSequenceLetter)
{
    static FrameDescriptor frames[5] = {{'A', 'P', 0, 0}, {'L', 'P', 0, 0}, {'M', 'P', 0, 0}, {'N', 'P', 0, 0},
                                        {'O', 'P', 0, 0}};
    VeltType& c = *getType(CANNON);
    c.frames = frames;
    c.numFrames = 5;
    // A and L both give direction 0, and M, N and O follow in steps of two.
    const int want[5] = {0, 0, 2, 4, 6};
    for (int f = 0; f < 5; ++f) {
        cannon->frame = (uint8_t)f;
        EXPECT_EQ(cannon->getDirection(), want[f]) << f;
    }
    EXPECT_EQ(cannon->getPosition().x, 10.0f);
    EXPECT_EQ(cannon->getHpPerSec(0), 4.0f);
    // The array belongs to this test, so the type gives it up before the fixture is torn down.
    c.frames = nullptr;
}
