// Blockers: a destroyed rain blocker grows back in 40 s unless salvaged or
// lost while loading; a thunder blocker ignores flyers; a wind blocker
// wards off ground attacks from the side it faces, and a hit with no known
// attacker always counts.
#include <gtest/gtest.h>

#include "defenceFixture.h"

namespace {

// The tests look for pieces by type and position, not by pointer, because destroying a blocker and
// regrowing it each create a new squid with a new sid. `facings` replaces a type's frame table
// with a bare one for tests in which the facing decides the outcome.
class BlockerTest : public DefenceTest {
protected:
    // The four facings 'L'..'O' as frames 0..3.
    static void facings(int type)
    {
        VeltType& t = *getType(type);
        t.numFrames = 4;
        t.frames = new FrameDescriptor[4]();
        // Sequences left at -1 count as absent, so only 'L' to 'O' can be found. With one frame
        // each, the frame number is also the facing: frame 1 is 'M'.
        for (int i = 0; i < NUM_SEQUENCES; ++i)
            t.firstFrame[i] = -1;
        for (int q = 0; q < 4; ++q) {
            t.firstFrame['L' - 'A' + q] = q;
            t.frameCount['L' - 'A' + q] = 1;
            t.frames[q].sequence = (char)('L' + q);
        }
    }
    static int typeAt(int type, float x, float y)
    {
        // Sid 0 is skipped, which leaves 0 free to mean "none found". The exact float comparison
        // works because the tests use whole-number coordinates.
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == type && s->x == x && s->y == y)
                return sid;
        }
        return 0;
    }
};

}  // namespace

TEST_F(BlockerTest, RainBlockerGrowsBackAfterFortySecondsUnlessSalvagedOrLoading)
{
    struct Case {
        const char* what;
        uint32_t flags;
        int loading;
        bool regrows;
    } cases[] = {{"gunfire", DESTROY_BY_DAMAGE | flagsForKiller(2), 0, true},
                 {"salvage", DESTROY_SALVAGED, 0, false},
                 {"while loading", DESTROY_BY_DAMAGE, 1, false}};
    for (const Case& c : cases) {
        MainSquid* b = make(TYPE_RAIN_BLOCKER, 30, 30, 1);
        // The flag is raised only around `destroy`, so the blocker is made, and any regrowth runs,
        // under normal conditions.
        duringLoad = c.loading;
        b->destroy(c.flags);
        duringLoad = 0;
        // No frame has run yet: the growing piece must appear within `destroy` itself.
        int growing = typeAt(TYPE_GROWING_RAIN_BLOCKER, 30, 30);
        EXPECT_EQ(growing != 0, c.regrows) << c.what;
        if (!growing)
            continue;
        EXPECT_EQ(mainSquidAt(growing)->getPlayerId(), 1);
        // Eight frames at 5 s each; the replacement comes with the frame
        // after the next-to-last, 35 s in, and by 40 s at the latest.
        run(34.9);
        EXPECT_TRUE(alive(growing)) << c.what;
        EXPECT_EQ(typeAt(TYPE_RAIN_BLOCKER, 30, 30), 0);
        // 34.9 + 5.15 = 40.05 s, just past the latest moment at which the replacement may come.
        run(5.15);
        EXPECT_FALSE(alive(growing));
        int again = typeAt(TYPE_RAIN_BLOCKER, 30, 30);
        ASSERT_NE(again, 0) << c.what;
        EXPECT_EQ(mainSquidAt(again)->getPlayerId(), 1);
        // Salvage leaves nothing growing, so the spot is empty for the next case and the count at
        // the end can be zero.
        mainSquidAt(again)->destroy(DESTROY_SALVAGED);
    }
    EXPECT_EQ(countType(TYPE_GROWING_RAIN_BLOCKER), 0);
}

TEST_F(BlockerTest, ParalysedGrowingBlockerStopsGrowing)
{
    MainSquid* b = make(TYPE_RAIN_BLOCKER, 30, 30, 1);
    b->destroy(DESTROY_BY_DAMAGE);
    int growing = typeAt(TYPE_GROWING_RAIN_BLOCKER, 30, 30);
    ASSERT_NE(growing, 0);
    // The flag is set by hand, with no bomb and so no effect timer that would clear it during the
    // run.
    mainSquidAt(growing)->displayFlags |= DF_PARALYSED;
    // 60 s is well past the 40 s of a normal regrowth, so a growing blocker that only slowed down
    // would not pass unnoticed.
    run(60);
    EXPECT_TRUE(alive(growing));
    EXPECT_EQ(mainSquidAt(growing)->frame, 0);
}

TEST_F(BlockerTest, ThunderBlockerIgnoresFlyersOnly)
{
    MainSquid* b = make(TYPE_THUNDER_BLOCKER, 40, 40, 1);
    MainSquid* flyer = make(TYPE_RAIN_FLYER, 42, 40, 2);
    MainSquid* cannon = make(TYPE_SUN_CANNON, 44, 40, 2);
    // The flyer's hit leaves all 300 points. The cannon's hit and the one with sid 0 then take 50
    // each: 300, 250, 200.
    b->takeDamage(50, 2, flyer->getSid());
    EXPECT_EQ(b->hitPoints, 300);
    b->takeDamage(50, 2, cannon->getSid());
    EXPECT_EQ(b->hitPoints, 250);
    b->takeDamage(50, 2, 0);
    EXPECT_EQ(b->hitPoints, 200);
}

TEST_F(BlockerTest, WindBlockerFacingEastWardsOffGroundAttacksFromTheEastOnly)
{
    // The table must be in place before `setFrame(1, 0)`, which relies on frame 1 being the east
    // facing.
    facings(TYPE_WIND_BLOCKER);
    MainSquid* b = make(TYPE_WIND_BLOCKER, 50, 50, 1);
    b->setFrame(1, 0);  // 'M': east
    // Each attacker stands 4 cells from the blocker at (50, 50); x grows to the east and y to the
    // south. The last case repeats the warded position with a flyer, so only the kind of attacker
    // differs.
    struct Case {
        const char* what;
        int type;
        float x, y;
        bool hurt;
    } cases[] = {{"ground from the east", TYPE_SUN_CANNON, 54, 50, false},
                 {"ground from the west", TYPE_SUN_CANNON, 46, 50, true},
                 {"ground from the north", TYPE_SUN_CANNON, 50, 46, true},
                 {"ground from the south", TYPE_SUN_CANNON, 50, 54, true},
                 {"flyer from the east", TYPE_RAIN_FLYER, 54, 50, true}};
    for (const Case& c : cases) {
        MainSquid* a = make(c.type, c.x, c.y, 2);
        // Read again in each round, since the hits that count keep lowering the same blocker's
        // points.
        int before = b->hitPoints;
        b->takeDamage(10, 2, a->getSid());
        EXPECT_EQ(b->hitPoints < before, c.hurt) << c.what;
        // The line test is true when the attack is warded off, so it must be the opposite of the
        // damage seen.
        EXPECT_EQ(windBlockerLineTest(b->x, b->y, 2, a->getSid()), !c.hurt) << c.what;
        a->destroy(0);
    }
    // No attacker known: the hit counts.
    int before = b->hitPoints;
    b->takeDamage(10, 2, 0);
    EXPECT_LT(b->hitPoints, before);
    EXPECT_FALSE(b->isImmuneTo(0));
    // A sid with no squid behind it is treated like sid 0: no direction can be judged, so there is
    // no immunity.
    EXPECT_FALSE(b->isImmuneTo(31999));
}
