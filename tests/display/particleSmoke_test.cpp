/*
 * Runs the smoke and trail effects frame by frame and checks what they emit, where it appears and
 * when it stops. Smoke with a puff count uses it up and then fades out, a count of -1 keeps
 * emitting by the nextEmission time, and a trail made by a type's factory lasts until its squid is
 * destroyed. The factories return null even when they have made a system, so the tests find it by
 * dynamic type in the global table. Emission intervals and positions vary, hence the ranges and
 * tolerances.
 */
#include <gtest/gtest.h>

#include "display/effectsSmoke.h"
#include "tests/display/particleFixture.h"

namespace {

class SmokeTest : public ParticleTest {
protected:
    // Gives the first match by index and also accepts derived classes, so two effects of one
    // family must not be alive together when it is called.
    template <class T>
    static T* find()
    {
        for (int i = 0; i < totalSystemsAllocated; ++i)
            if (auto* s = dynamic_cast<T*>(systems[i]))
                return s;
        return nullptr;
    }
    // totalParticles also covers slots whose particle has died, so the remaining life decides.
    static int liveParticles(const ParticleSystem* s)
    {
        int n = 0;
        for (int i = 0; i < s->pool.totalParticles; ++i)
            n += s->pool.particles[i].life > 0;
        return n;
    }
};

}  // namespace

TEST_F(SmokeTest, SpawnSmokeEmitsEightPuffsThenEnds)
{
    MainSquid* s = make(TYPE_ISLE, 40, 40);
    s->z = 10;
    spawnSmoke(s->getSid(), 4, -20);
    SmokeSystem* smoke = find<SmokeSystem>();
    ASSERT_NE(smoke, nullptr);
    // One below the squid's z of 10.
    EXPECT_EQ(smoke->zOrder, 9);
    EXPECT_EQ(smoke->pool.maxParticles, 200);
    frame(0.001);  // set-up
    EXPECT_EQ(smoke->pool.totalParticles, 0);
    // After the set-up frame each step gives off one puff, even though a millisecond is far
    // shorter than a timed interval.
    for (int k = 1; k <= 8; ++k) {
        frame(0.001);
        EXPECT_EQ(smoke->puffs, 8 - k);
    }
    EXPECT_GE(smoke->pool.totalParticles, 8);
    const Particle& first = smoke->pool.particles[0];
    // The expected start is 644 by 420 pixels: the squid's position plus the offsets passed to
    // spawnSmoke.
    EXPECT_NEAR(first.x, 40 * 16 + 4, 4.6);
    EXPECT_NEAR(first.y, 40 * 11 - 20, 4.6);
    double nextEmission = smoke->nextEmission;
    int frames = 0;
    while (alive(smoke) && frames < 1000) {
        EXPECT_EQ(smoke->nextEmission, nextEmission);  // no timed puffs
        frame(0.05);
        ++frames;
    }
    EXPECT_FALSE(alive(smoke));
    // no puff outlives its hundred tenths; splitting shortens them
    EXPECT_GE(frames, 20);
    // A hundred tenths are ten seconds, or 200 frames of 0.05; two more are allowed for.
    EXPECT_LE(frames, 202);
    EXPECT_TRUE(reports().empty());
}

TEST_F(SmokeTest, EndlessSmokePuffsAboutOncePerPeriod)
{
    MainSquid* s = make(TYPE_ISLE, 40, 40);
    // A count of -1 means no end, and 5 is the period in tenths of a second.
    spawnSmokeWith(s->getSid(), 0, 0, -1, 5.0f);
    SmokeSystem* smoke = find<SmokeSystem>();
    ASSERT_NE(smoke, nullptr);
    frame(0.05);
    int emissions = 0;
    double next = smoke->nextEmission;
    for (int f = 0; f < 400; ++f) {  // 20 seconds, 200 tenths
        frame(0.05);
        // A changed time stands for one emission. A frame is half a tenth and the shortest
        // interval 3.75 tenths, so two emissions cannot fall into one comparison.
        if (smoke->nextEmission != next)
            ++emissions;
        next = smoke->nextEmission;
    }
    EXPECT_TRUE(alive(smoke));
    // one puff per 0.75 x 5 + randomFloat(0, 1.25) tenths: 200 / 4.375 = 46
    EXPECT_GE(emissions, 40);
    // The limits come from the extreme intervals: 200 / 5 = 40 puffs at the slowest and 200 / 3.75
    // = 53.3 at the fastest.
    EXPECT_LE(emissions, 54);
    requestFullRedraw();
    r->render();
    int drawn = 0;
    for (int c = 77; c <= 88; ++c)
        drawn += countDrawn((uint8_t)c);
    EXPECT_GT(drawn, 10);
}

TEST_F(SmokeTest, TrailsComeFromTheirFactoriesAndLiveWithTheSquid)
{
    MainSquid* missile = make(TYPE_ISLE, 20, 20);
    struct Case {
        int processType;
        bool fiery;
        // The longest remaining life, in tenths of a second, that a particle of this trail may
        // show.
        float life;
        int offset;
        int z;
    } cases[] = {
        {fieryTailSystemProcessType, true, 4.0f, 0, -25},
        {thunderArcherSystemProcessType, true, 4.0f, 0, -25},
        {streakSystemProcessType, false, 2.0f, -8, -20},
    };
    for (const Case& c : cases) {
        TypeFactory f = typeOf(c.processType).factory;
        ASSERT_NE(f, nullptr);
        // Null is the normal result here, and the system is registered all the same.
        EXPECT_EQ(f(missile->getSid(), 0), nullptr);
        TrailSystem* t = c.fiery ? static_cast<TrailSystem*>(find<FieryTailSystem>())
                                 : static_cast<TrailSystem*>(find<StreakSystem>());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->zOrder, c.z);
        EXPECT_EQ(t->offset, c.offset);
        EXPECT_EQ(t->colorList->count, 11);
        frame(1.0 / 30);
        // Unlike smoke, a trail emits in its very first frame.
        EXPECT_EQ(liveParticles(t), 10);
        for (int k = 0; k < 60; ++k) {  // the missile stands still for two seconds
            frame(1.0 / 30);
            for (int i = 0; i < t->pool.totalParticles; ++i)
                EXPECT_LE(t->pool.particles[i].life, c.life);
        }
        EXPECT_TRUE(alive(t));
        EXPECT_LE(t->pool.totalParticles, 120);
        // Two seconds are twenty tenths, far more than the longest life of 4, so these particles
        // were emitted while the missile stood still.
        EXPECT_GT(liveParticles(t), 0);
        requestFullRedraw();
        r->render();
        int drawn = 0;
        for (int i = 0; i < t->colorList->count; ++i)
            drawn += countDrawn(t->colorList->colors[i]);
        EXPECT_GT(drawn, 0);
        // The first two cases are both looked up as FieryTailSystem, so a surviving trail would be
        // found again in the next round.
        t->kill(pfCLIENT_POP);
    }
    typeOf(fieryTailSystemProcessType).factory(missile->getSid(), 0);
    TrailSystem* t = find<FieryTailSystem>();
    frame(0.05);
    missile->destroy(0);
    // The trail ends inside destroy(), with no further frame needed.
    EXPECT_FALSE(alive(t));
    EXPECT_TRUE(reports().empty());
}

TEST_F(SmokeTest, ProcessTypesWithoutAKindMakeNothing)
{
    MainSquid* s = make(TYPE_ISLE, 20, 20);
    // Compared again at the end, because a null result alone does not show that nothing was made.
    int before = Kernel::countProcesses();
    for (int type : {evilRaySystemProcessType, ropeSystemProcessType, fountainSystemProcessType}) {
        TypeFactory f = typeOf(type).factory;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f(s->getSid(), 0), nullptr);
    }
    EXPECT_EQ(Kernel::countProcesses(), before);
}

TEST_F(SmokeTest, SmokeAtSquidRisesFromTheFramesAnchor)
{
    MainSquid* s = make(TYPE_SUN_FACTORY, 30, 30);
    const ShapeTable* st = typeOf(TYPE_SUN_FACTORY).shapeTable;
    spawnSmokeAtSquid(s->getSid());
    SmokeSystem* smoke = find<SmokeSystem>();
    ASSERT_NE(smoke, nullptr);
    // The offsets come from the anchor of the frame the squid shows at the moment of the call.
    EXPECT_EQ(smoke->xOffset, frameAnchorX(st, s->frame));
    EXPECT_EQ(smoke->yOffset, frameAnchorY(st, s->frame));
    EXPECT_EQ(smoke->puffs, 10);
    EXPECT_FLOAT_EQ(smoke->period, 3.0f);
}

TEST_F(SmokeTest, NoEffectWhileTheKernelHoldsMoreThanThreeThousandProcesses)
{
    class Idle : public BaseProcess {};
    MainSquid* s = make(TYPE_ISLE, 30, 30);
    MainSquid* t = make(TYPE_ISLE, 35, 30);
    // Stops at one above the limit, the first count at which effects are refused. The squids are
    // made beforehand.
    while (Kernel::countProcesses() <= MAX_EFFECT_PROCESSES)
        Kernel::registerProcess(new Idle);
    spawnSmoke(s->getSid(), 0, 0);
    typeOf(fieryTailSystemProcessType).factory(s->getSid(), 0);
    typeOf(streakSystemProcessType).factory(s->getSid(), 0);
    for (int i = 0; i < totalSystemsAllocated; ++i)
        EXPECT_EQ(systems[i], nullptr);
    (void)t;
}
