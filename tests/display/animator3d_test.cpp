// The meta map's camera and movers: steps of 1/30 s on the real-time clock,
// arrival in z, the planar snap, perspective scale and the island animators.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "display/Renderer.h"
#include "display/animator3d.h"
#include "platform/ptime.h"
#include "screens/ubergump.h"
#include "shell/FullTime.h"
#include "tests/core/squidFixture.h"

namespace {

// A clock in milliseconds that moves only when a test adds to it, so the animation steps do not
// depend on how fast the test runs.
uint32_t fakeMs = 0;
uint32_t fakeTick() { return fakeMs; }

class MoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeMs = 100000;
        plat::setTickSource(fakeTick);
        camera3d = Camera3D(3.14159265f / 4.0f);
    }
    void TearDown() override { plat::setTickSource(nullptr); }
    // Rounds to whole milliseconds. The 1/30 + 0.0001 s used by the glide test becomes 33 ms,
    // slightly less than a step, so an update there may run no step and leave its time to the
    // next.
    void advance(double seconds) { fakeMs += (uint32_t)std::lround(seconds * 1000.0); }
};

}  // namespace

TEST_F(MoverTest, StepsRunOnlyForWholeThirtiethsOfASecond)
{
    Mover3D m;
    m.setPosition(0, 0, 0);
    m.setTarget(0, 0, 5, MOVE_Z);
    advance(0.02);
    // 20 ms is less than the 33.3 ms of one step, so update() reports no movement and the time
    // stays owed.
    EXPECT_FALSE(m.update());
    EXPECT_EQ(m.z, 0.0f);
    advance(0.1);  // 0.12 s behind: three steps, 0.02 s carried over
    EXPECT_TRUE(m.update());
    // z moves by vz / 30 with vz growing by 0.5 / 30 each step: 0, 1/1800, 2/1800.
    EXPECT_NEAR(m.z, 3.0 / 1800.0, 1e-6);
    EXPECT_NEAR(FullTime::realTime() - m.lastTime, 0.02, 1e-3);
}

TEST_F(MoverTest, AZTargetEqualToTheHeightArrivesAtOnce)
{
    Mover3D m;
    m.setPosition(3, 4, 2);
    m.setTarget(0, 0, 2, MOVE_Z);
    advance(0.04);
    m.update();
    EXPECT_TRUE(m.flags & MOVE_Z_ARRIVED);
    // Only MOVE_Z was requested, so the mover counts as arrived although x and y differ from the
    // target's 0, 0.
    EXPECT_TRUE(m.arrived());
    // Going down toward a lower target: the rate is negative.
    m.setTarget(0, 0, -1, MOVE_Z);
    EXPECT_LT(m.zRate, 0);
}

TEST_F(MoverTest, GlidesAtMostEightCellsASecondAndSnapsNearTheTarget)
{
    Mover3D m;
    m.setPosition(10, 10, 0);
    m.setTarget(40, 10, 0, MOVE_XY);
    // The limit of 600 updates, nearly 20 s on the fake clock, ends the loop if the mover never
    // arrives. Thirty cells at no more than 8 a second take at least 3.75 s.
    for (int i = 0; i < 30 * 20 && !(m.flags & MOVE_XY_ARRIVED); ++i) {
        advance(1.0 / 30.0 + 0.0001);
        m.update();
        EXPECT_LE(std::sqrt(m.vx * m.vx + m.vy * m.vy), 8.0f + 1e-4f);
        if (!(m.flags & MOVE_XY_ARRIVED)) {
            EXPECT_GE(std::fabs(m.targetX - m.x), 0.18f);  // closer than that it snaps
        }
    }
    EXPECT_TRUE(m.flags & MOVE_XY_ARRIVED);
    EXPECT_EQ(m.x, 40.0f);
    EXPECT_EQ(m.y, 10.0f);
}

TEST_F(MoverTest, PerspectiveScaleAndTheCameraBehind)
{
    playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
    EXPECT_EQ(camera3d.scaleForZ(), 15);
    camera3d.setHeight(25);
    EXPECT_EQ(camera3d.scaleForZ(), 1);
    camera3d.setHeight(0);
    // The scale is 1 / (z * cos 45° + 1), about 0.105 at z 12. At -1.5 the divisor is 1 - 1.061,
    // below zero, so the point is behind the camera; at -1.4 it is still about 0.01. A point
    // behind gets scale 0 and keeps its x.
    Camera3D::Projection far = camera3d.project(10, 10, 12);
    EXPECT_NEAR(far.scale, 1.0 / (12 * 0.70710678 + 1), 1e-4);
    EXPECT_FALSE(far.behind);
    Camera3D::Projection near = camera3d.project(10, 10, -1.5f);
    EXPECT_TRUE(near.behind);
    EXPECT_EQ(near.scale, 0.0f);
    EXPECT_EQ(near.point.x, 10.0f);
    EXPECT_FALSE(camera3d.project(10, 10, -1.4f).behind);
}

namespace {

// Adds the fake clock, the camera and one island type to the squid world. The base is set up first
// and torn down last, and processes are killed while the squids they animate still exist.
class IslandAnimatorTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        fakeMs = 100000;
        plat::setTickSource(fakeTick);
        camera3d = Camera3D(3.14159265f / 4.0f);
        playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
        defineType(TYPE_BATTLE_ISLAND, 0, 1, 1);
        // Replaces sending with a function that does nothing, so the islands can change without a
        // connection.
        squidServices.send = [](int, const uint8_t*) {};
    }
    void TearDown() override
    {
        Kernel::killAll();
        plat::setTickSource(nullptr);
        SquidWorldTest::TearDown();
    }
};

}  // namespace

TEST_F(IslandAnimatorTest, AnIslandSinkingAwayShrinksAndIsDestroyedOnArrival)
{
    MainSquid* isle = static_cast<MainSquid*>(createSquid(TYPE_BATTLE_ISLAND, ALLOC_CLIENT));
    isle->popAt(20, 20, 0);
    int sid = isle->getSid();
    animateIslandAway(sid);
    EXPECT_TRUE(isle->isAstral());
    EXPECT_EQ((uint16_t)isle->hitPoints & 0x8000, 0x8000);
    float smallest = 2;
    for (int i = 0; i < 30 * 60 && !squidAt(sid)->isFree(); ++i) {
        // 34 ms is just over a thirtieth of a second, so each pass gives the animator time for at
        // least one step.
        fakeMs += 34;
        Kernel::runAll();
        // The animator may have destroyed the island during runAll(), so its fields must not be
        // read as a scale any more.
        if (squidAt(sid)->isFree())
            break;
        // While the island is animated its scale is kept as a fixed-point number: the low 14 bits
        // of hitPoints are the whole part and islandId the fraction in 65536ths. A whole part of 0
        // and a fraction of 6909 give about 0.105, the scale expected at depth 12.
        float scale = (float)((uint16_t)isle->hitPoints & 0x3FFF) + (float)isle->islandId / 65536.0f;
        smallest = std::min(smallest, scale);
    }
    EXPECT_TRUE(squidAt(sid)->isFree() || squidAt(sid)->isDead());
    EXPECT_NEAR(smallest, 1.0 / (12 * 0.70710678 + 1), 0.01);
}

TEST_F(IslandAnimatorTest, ARisingIslandLandsWithItsZOrderAndASecondStarterReusesTheAnimator)
{
    MainSquid* isle = static_cast<MainSquid*>(createSquid(TYPE_BATTLE_ISLAND, ALLOC_CLIENT));
    isle->popAt(30, 30, 0);
    int sid = isle->getSid();
    animateIslandRise(sid, 17);
    // With an animator already running for this sid, the call returns that one; the equal pointer
    // after the second start shows that no other was made.
    IslandAnimator* first = findOrCreateIslandAnimator(sid, 0, 0);
    animateIslandRise(sid, 17);
    EXPECT_EQ(findOrCreateIslandAnimator(sid, 0, 0), first);
    // The animator's process disappears when the rise is complete, which ends the loop; the check
    // after it catches a rise that ran out of passes.
    for (int i = 0; i < 30 * 60 && findProcess(sid, islandAnimatorProcessType, 0, 0); ++i) {
        fakeMs += 34;
        Kernel::runAll();
    }
    EXPECT_EQ(findProcess(sid, islandAnimatorProcessType, 0, 0), 0);
    EXPECT_FALSE(squidAt(sid)->isFree());
    // The z order passed to animateIslandRise() is in place after landing, and hitPoints is back
    // to 0, so no scale or flag bit from the animation remains.
    EXPECT_EQ(isle->z, 17);
    EXPECT_FALSE(isle->isAstral());
    EXPECT_EQ(isle->hitPoints, 0);
}
