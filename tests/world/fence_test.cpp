// Fences: sun fence posts linking into shields, the shots a shield stops,
// the relink across a removed post, paralysis dropping and restoring the
// shield, rain fences dissolving and thunder fences zapping what stands
// between a pair.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "defenceFixture.h"

namespace {

// Places small groups of fence posts on the fixture's board and reads the result from outside:
// marks between two posts, shields on the board, the point where a shot is stopped, and the hit
// points of pieces in the strip. Linking happens as a post is placed and unlinking as it is
// destroyed or paralysed, so the order in which a test makes its posts is part of what it sets up.
// Sun fence tests check state straight after a call, while rain and thunder fences act on timers
// and need run() first. Tests that loop over cases reuse the same cells and so clear their pieces
// at the end of each turn.
class FenceTest : public DefenceTest {};

}  // namespace

TEST_F(FenceTest, PostsInLineWithinReachLinkUnlessAForeignPostStandsBetween)
{
    // The first post stands at x 20, so the rows put the second one 4, 6 or 7 cells away: 6 still
    // links and 7 does not. Of the two middle posts, the enemy's sun post breaks the link and the
    // player's own rain post does not.
    struct Case {
        const char* what;
        float bx;          // the second own post, on the first one's row
        int middleType;    // a third post at x 22 (0: none)
        int middleOwner;
        bool linked;
    } cases[] = {
        {"alone in reach", 24, 0, 0, true},
        {"at the end of the reach", 26, 0, 0, true},
        {"out of reach", 27, 0, 0, false},
        {"a foreign sun post between", 24, TYPE_SUN_FENCE, 2, false},
        {"an own rain post between", 24, TYPE_RAIN_FENCE, 1, true},
    };
    for (const Case& c : cases) {
        MainSquid* a = make(TYPE_SUN_FENCE, 20, 20, 1);
        // The middle post has to stand before the second own post is placed, because that
        // placement is what makes the link. Made later, it would meet a finished link instead of
        // preventing one.
        MainSquid* m = c.middleType ? make(c.middleType, 22, 20, c.middleOwner) : nullptr;
        MainSquid* b = make(TYPE_SUN_FENCE, c.bx, 20, 1);
        EXPECT_EQ(marksBetween(a->getSid(), b->getSid()) > 0, c.linked) << c.what;
        EXPECT_EQ(countType(TYPE_FENCE_SHIELD) > 0, c.linked) << c.what;
        b->destroy(0);
        if (m)
            m->destroy(0);
        a->destroy(0);
        EXPECT_EQ(countType(TYPE_FENCEMARK), 0) << c.what;
        EXPECT_EQ(countType(TYPE_FENCE_SHIELD), 0) << c.what;
    }
}

TEST_F(FenceTest, ShieldStopsEnemyShotsAcrossItAndLetsAlliedOnesThrough)
{
    make(TYPE_SUN_FENCE, 20, 20, 1);
    make(TYPE_SUN_FENCE, 24, 20, 1);
    // The fence line runs between the posts' cell middles: y 19.5, x 19.5..23.5.
    MainSquid* enemy = make(TYPE_SUN_WALKER, 22, 15, 2);
    MainSquid* ally = make(TYPE_SUN_WALKER, 21, 15, 3);
    // The alliance is entered in both directions, so the result does not depend on which player
    // the shield code uses as the first index.
    allianceMatrix[3][1] = allianceMatrix[1][3] = 1;
    MainSquid* target = make(TYPE_SUN_WALKER, 22, 25, 1);
    MainSquid* nearTarget = make(TYPE_SUN_WALKER, 22, 17, 1);
    MainSquid* wideTarget = make(TYPE_SUN_WALKER, 35, 25, 1);

    BoardCoord stop = fenceStopPoint(enemy->getSid(), target->getSid());
    ASSERT_FALSE(stop.equals(invalidCoord));
    // Muzzle (22, 15) to the target's corner (21.5, 24.5) meets y 19.5 at
    // x = 22 - 0.5 * 4.5 / 9.5.
    EXPECT_NEAR(stop.y, 19.5f, 1e-4);
    // The shot runs 0.5 to the left over a drop of 9.5, and the fence line lies 4.5 down, so x is
    // 22 - 0.237 = 21.763, well inside the span 19.5..23.5.
    EXPECT_NEAR(stop.x, 22.0f - 0.5f * 4.5f / 9.5f, 1e-4);

    EXPECT_TRUE(fenceStopPoint(ally->getSid(), target->getSid()).equals(invalidCoord));
    // This target stands at y 17, so the shot ends before it gets to the line at y 19.5.
    EXPECT_TRUE(fenceStopPoint(enemy->getSid(), nearTarget->getSid()).equals(invalidCoord));
    // Aimed at the corner (34.5, 24.5), this shot crosses y 19.5 at x = 22 + 12.5 * 4.5 / 9.5,
    // about 27.9, which is past the shield's end at 23.5.
    EXPECT_TRUE(fenceStopPoint(enemy->getSid(), wideTarget->getSid()).equals(invalidCoord));
    shootMyFriends = 1;
    EXPECT_FALSE(fenceStopPoint(ally->getSid(), target->getSid()).equals(invalidCoord));
}

TEST_F(FenceTest, RemovingTheMiddlePostLinksTheOuterTwoWhenTheyReachEachOther)
{
    // With posts at 20, 23 and 26 the outer two are 6 apart and can link once the middle is gone.
    // With 20, 25 and 30 each neighbour is 5 away, but the outer two are 10 apart and stay
    // unlinked.
    struct Case {
        float middle, far;
        bool linked;
    } cases[] = {{23, 26, true}, {25, 30, false}};
    for (const Case& c : cases) {
        MainSquid* a = make(TYPE_SUN_FENCE, 20, 20, 1);
        MainSquid* b = make(TYPE_SUN_FENCE, c.middle, 20, 1);
        MainSquid* d = make(TYPE_SUN_FENCE, c.far, 20, 1);
        EXPECT_GT(marksBetween(a->getSid(), b->getSid()), 0);
        EXPECT_GT(marksBetween(b->getSid(), d->getSid()), 0);
        // Even in the first case, where the outer posts reach each other, they hold no direct link
        // while the middle one stands.
        EXPECT_EQ(marksBetween(a->getSid(), d->getSid()), 0);
        b->destroy(0);
        EXPECT_EQ(marksBetween(a->getSid(), d->getSid()) > 0, c.linked) << c.far;
        EXPECT_EQ(countType(TYPE_FENCE_SHIELD) > 0, c.linked) << c.far;
        // The shield spans the gap: a shot through the old middle is stopped.
        MainSquid* shooter = make(TYPE_SUN_WALKER, c.middle, 15, 2);
        MainSquid* target = make(TYPE_SUN_WALKER, c.middle, 25, 1);
        EXPECT_EQ(!fenceStopPoint(shooter->getSid(), target->getSid()).equals(invalidCoord), c.linked);
        for (MainSquid* s : {shooter, target, d, a})
            s->destroy(0);
        EXPECT_EQ(countType(TYPE_FENCEMARK), 0);
        EXPECT_EQ(countType(TYPE_FENCE_SHIELD), 0);
    }
}

TEST_F(FenceTest, ParalysisDropsTheShieldUntilItEnds)
{
    MainSquid* a = make(TYPE_SUN_FENCE, 50, 50, 1);
    MainSquid* b = make(TYPE_SUN_FENCE, 50, 54, 1);
    int shields = countType(TYPE_FENCE_SHIELD);
    ASSERT_GT(shields, 0);
    MainSquid* bomb = static_cast<MainSquid*>(createSquid(TYPE_BOMB_PARALYZE, ALLOC_SERVER));
    bomb->setPlayerId(2);
    bomb->popAt(50.5f, 50.5f, pfFIRST_POP);
    // The bomb's list names one post of the pair; that alone must bring down the whole link, since
    // a shield needs both ends working.
    int list[] = {a->getSid()};
    applyBombList(bomb->getSid(), list, 1);
    EXPECT_TRUE(a->displayFlags & DF_PARALYSED);
    EXPECT_EQ(marksBetween(a->getSid(), b->getSid()), 0);
    EXPECT_EQ(countType(TYPE_FENCE_SHIELD), 0);
    // The extra half second carries the run past the end of the paralysis, after which the link
    // must return without any call from the test.
    run(PARALYSIS_SECONDS + 0.5);
    EXPECT_FALSE(a->displayFlags & DF_PARALYSED);
    EXPECT_GT(marksBetween(a->getSid(), b->getSid()), 0);
    EXPECT_GT(countType(TYPE_FENCE_SHIELD), 0);
}

TEST_F(FenceTest, RainPairDissolvesEnemiesBetweenButHurtsPriestsAndSparesFriends)
{
    make(TYPE_RAIN_FENCE, 40, 40, 1);
    make(TYPE_RAIN_FENCE, 40, 44, 1);
    // The strip of a north-south pair: the cells of x 39, y 39..43.
    MainSquid* enemy = make(TYPE_SUN_WALKER, 39.5f, 41.5f, 2);
    MainSquid* priest = make(TYPE_PRIEST, 39.5f, 42.5f, 2);
    MainSquid* friendly = make(TYPE_SUN_WALKER, 39.5f, 43.5f, 1);
    MainSquid* outside = make(TYPE_SUN_WALKER, 37.5f, 41.5f, 2);
    int enemySid = enemy->getSid();
    run(0.35);  // one scan
    EXPECT_FALSE(alive(enemySid));
    // The exact value also shows that a single scan fell into the 0.35 s: a second loss of 1000
    // would leave the priest with 0.
    EXPECT_EQ(priest->hitPoints, 2000 - 1000);
    EXPECT_TRUE(alive(friendly->getSid()));
    EXPECT_TRUE(alive(outside->getSid()));
}

TEST_F(FenceTest, ParalysedRainPostDoesNothing)
{
    MainSquid* a = make(TYPE_RAIN_FENCE, 40, 40, 1);
    make(TYPE_RAIN_FENCE, 40, 44, 1);
    // The flag is set by hand on one post, without a bomb, so it stays until the test clears it.
    // One paralysed post is enough to idle the pair.
    a->displayFlags |= DF_PARALYSED;
    MainSquid* enemy = make(TYPE_SUN_WALKER, 39.5f, 41.5f, 2);
    run(1.0);
    EXPECT_TRUE(alive(enemy->getSid()));
    a->displayFlags &= (uint8_t)~DF_PARALYSED;
    run(0.35);
    EXPECT_FALSE(alive(enemy->getSid()));
}

TEST_F(FenceTest, ThunderPairZapsOneEnemyWithTheWholeDamageAndSplitsItBetweenTwo)
{
    // 30 hit points a second over the 1 s period.
    for (int enemies = 1; enemies <= 3; ++enemies) {
        MainSquid* a = make(TYPE_THUNDER_FENCE, 60, 60, 1);
        MainSquid* b = make(TYPE_THUNDER_FENCE, 60, 64, 1);
        std::vector<MainSquid*> victims;
        // The victims stand in the strip at y 60.5, 61.5 and 62.5, one to a cell.
        for (int i = 0; i < enemies; ++i)
            victims.push_back(make(TYPE_SUN_WALKER, 59.5f, 60.5f + (float)i, 2));
        run(2.5);  // the second call of the timer (about 2 s in) is the only scan
        std::vector<int> lost;
        for (MainSquid* v : victims)
            lost.push_back(400 - v->hitPoints);
        // One victim takes all 30. With two or three, two of them lose 15 each and a third loses
        // nothing; the test counts the losses instead of naming victims, so it does not matter
        // which two are hit.
        if (enemies == 1) {
            EXPECT_EQ(lost, std::vector<int>{30});
        } else {
            int halves = 0, untouched = 0;
            for (int l : lost) {
                halves += l == 15;
                untouched += l == 0;
            }
            EXPECT_EQ(halves, 2) << enemies;
            EXPECT_EQ(untouched, enemies - 2) << enemies;
        }
        for (MainSquid* v : victims)
            v->destroy(0);
        a->destroy(0);
        b->destroy(0);
        // Ends the processes that remain, so the next round's posts on the same cells start with
        // timers of their own.
        Kernel::killAll();
    }
}

TEST_F(FenceTest, RepeatedUnlinkAndRelinkLeavesNoStrayShieldsOrMarks)
{
    make(TYPE_SUN_FENCE, 20, 20, 1);
    SunFence* middle = static_cast<SunFence*>(make(TYPE_SUN_FENCE, 23, 20, 1));
    make(TYPE_SUN_FENCE, 26, 20, 1);
    // One cycle runs before the counts are taken, so the baseline is itself a relinked state and
    // not the one left by placing the posts.
    middle->unlinkPosts();
    middle->linkPosts();
    int shields = countType(TYPE_FENCE_SHIELD), marks = countType(TYPE_FENCEMARK);
    // The outer posts are 6 apart and reach each other, so a direct link left behind by unlinking
    // would raise the counts from one cycle to the next.
    for (int i = 0; i < 5; ++i) {
        middle->unlinkPosts();
        middle->linkPosts();
        EXPECT_EQ(countType(TYPE_FENCE_SHIELD), shields) << "cycle " << i;
        EXPECT_EQ(countType(TYPE_FENCEMARK), marks) << "cycle " << i;
    }
}
