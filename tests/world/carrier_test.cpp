// Carriers: the fall of a walker off the ground and the captured priest it
// lets go of, picking up (the item's own contents move along, a second
// spell replaces the first), the rain walkers' shared theft counter and the
// balloon's shadow.
#include "carrierFixture.h"
#include "world/dais.h"

namespace {

class CarrierTest : public CarrierWorldTest {
protected:
    void SetUp() override
    {
        CarrierWorldTest::SetUp();
        squidServices.tell = [](const char*) {};
        givePriestFrames();
        defineType(TYPE_FORCE_FIELD, 0, 1, 1).factory = &createForceField;
        for (int t : {(int)TYPE_BOMB_HEAL, (int)TYPE_BOMB_PARALYZE})
            defineType(t, gBOMB, 1, 1).factory = &squidFactory<Damageable>;
    }
    static int priestAtCell(float x, float y)
    {
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == TYPE_PRIEST && s->x == x && s->y == y)
                return sid;
        }
        return 0;
    }
};

TEST_F(CarrierTest, AWalkerOffTheGroundFallsFor101StepsAndLetsItsCaptiveGo)
{
    island(20, 20, 3, 1, 1);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 20, 1);
    int w = walker->getSid();
    int captive = addContent(w, TYPE_PRIEST, 2, CFF_CARGO, 0, 0);
    ASSERT_NE(captive, 0);
    // The ground goes: the walker stands over open sky at (25.4, 20.2).
    walker->unpop(0);
    walker->popAt(25.4f, 20.2f, 0);
    EXPECT_EQ(walker->checkFooting(), 1);
    ASSERT_NE(unitFallTimer(w), nullptr);
    // The game server lets the captive go at once, without an owner, where
    // the fall began (rounded up).
    EXPECT_EQ(findContained(w, 0, TYPE_PRIEST, 0), 0);
    EXPECT_EQ(getPlayer(2)->priestPos.x, 26.0f);
    EXPECT_EQ(getPlayer(2)->priestPos.y, 21.0f);
    int freed = priestAtCell(26, 21);
    ASSERT_NE(freed, 0);
    EXPECT_EQ(squidAt(freed)->playerId, 0);
    EXPECT_EQ(squidAt(freed)->getQ() & 0x7F, 2);
    // A second footing check changes nothing.
    EXPECT_EQ(walker->checkFooting(), 1);

    // Steps n = 0..100, at least 0.05 s apart, each (0.5 n + 1) / 16 further
    // down; the step after the last removes the unit.
    int steps = 0;
    float y = 20.2f, lastY = walker->y;
    double stepStart = frameGameTime;
    bool removed = runUntil(
        [&] {
            if (squidAt(w)->isFree() || squidAt(w)->isDead())
                return true;
            if (walker->y != lastY) {
                y += (0.5f * (float)steps + 1.0f) * 0.0625f;
                EXPECT_NEAR(walker->y, y, 0.01) << "step " << steps;
                EXPECT_EQ(walker->x, 25.4f);
                EXPECT_EQ(walker->z == 20, steps >= 10) << "step " << steps;
                EXPECT_GE(frameGameTime - stepStart, steps ? 0.05 : 0.0);
                stepStart = frameGameTime;
                lastY = walker->y;
                ++steps;
            }
            return false;
        },
        20);
    EXPECT_TRUE(removed);
    EXPECT_EQ(steps, FALL_STEPS + 1);
}

TEST_F(CarrierTest, OnAClientTheFallingUnitWaitsForTheServer)
{
    boss = server = 0;
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 25, 20, 1);
    int w = walker->getSid();
    int captive = addContent(w, TYPE_PRIEST, 2, CFF_CARGO, pfCLIENT_POP, 0);
    EXPECT_EQ(walker->checkFooting(), 1);
    runFor(8);
    EXPECT_FALSE(squidAt(w)->isFree());
    EXPECT_EQ(findContained(w, 0, TYPE_PRIEST, 0), captive);
    // All 101 steps, then the unit waits where it is.
    EXPECT_NEAR(walker->y, 20.0f + 2626.0f / 16.0f, 0.01);
}

TEST_F(CarrierTest, BalloonsPriestsAndGroundedWalkersNeverFall)
{
    island(20, 20, 3, 1, 1);
    struct Case {
        const char* what;
        int type;
        float x;
    } cases[] = {
        {"a balloon over the sky", TYPE_SUN_BALLOON, 30},
        {"a priest over the sky", TYPE_PRIEST, 32},
        {"a walker on the island", TYPE_WIND_WALKER, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Carrier* u = makeCarrier(c.type, c.x, 20, 1);
        EXPECT_EQ(u->checkFooting(), 0);
        EXPECT_EQ(findRegularProcess(u->getSid(), UNIT_FALL_EVENT), nullptr);
    }
}

TEST_F(CarrierTest, APickUpTakesTheItemWithEverythingItHolds)
{
    island(20, 20, 5, 1, 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 20, 1);
    int w = walker->getSid();
    // The own priest is never cargo, even when capturable.
    MainSquid* own = woundedPriest(22, 20, 1);
    EXPECT_EQ(walker->findPickUpCandidate(22, 20).sid, 0);
    own->destroy(0);

    MainSquid* enemy = woundedPriest(22, 20, 2);
    int enemySid = enemy->getSid();
    int load = addContent(enemySid, TYPE_NUGGET, 7, CFF_CARGO, 0, 0);
    ASSERT_NE(load, 0);
    Carrier::PickUpCandidate c = walker->findPickUpCandidate(22, 20);
    EXPECT_EQ(c.sid, enemySid);
    EXPECT_EQ(c.isBuried, 0);
    walker->requestPickUp();

    int captive = findContained(w, CFF_CARGO, TYPE_PRIEST, 0);
    ASSERT_NE(captive, 0);
    EXPECT_EQ(squidAt(captive)->getQ(), 2);
    EXPECT_TRUE(squidAt(enemySid)->isFree() || squidAt(enemySid)->isDead());
    EXPECT_EQ(squidAt(load)->getParentSid(), captive) << "the priest's own load moved along";
    EXPECT_EQ(squidAt(load)->getQ(), 7);
}

TEST_F(CarrierTest, ASecondSpellReplacesTheFirst)
{
    island(20, 20, 5, 1, 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 20, 1);
    int w = walker->getSid();
    int first = addContent(w, TYPE_BOMB_HEAL, 0, CFF_CAST, 0, 0);
    ASSERT_NE(first, 0);
    make(TYPE_BOMB_PARALYZE, 22, 20, 0);
    // A bomb is no pick-up candidate by itself; the server takes it when told.
    carrierTakeItem(w, findTypeAt(22, 20, TYPE_BOMB_PARALYZE));
    EXPECT_TRUE(squidAt(first)->isFree() || squidAt(first)->isDead());
    int spell = findContained(w, CFF_CAST, 0, 0);
    ASSERT_NE(spell, 0);
    EXPECT_EQ(contentFormAt(spell)->getContentType(), TYPE_BOMB_PARALYZE);
    EXPECT_EQ(countContained(w, CFF_CAST, 0), 1);
    EXPECT_EQ(findTypeAt(22, 20, TYPE_BOMB_PARALYZE), 0);
}

TEST_F(CarrierTest, EveryFourthHaltCheckOfAnyRainWalkerIsATheftCheck)
{
    island(20, 20, 12, 1, 0);
    Carrier* victim = makeCarrier(TYPE_WIND_WALKER, 22, 20, 1);
    int nugget = addContent(victim->getSid(), TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
    Carrier* thief = makeCarrier(TYPE_RAIN_WALKER, 22, 20, 2);
    Carrier* other = makeCarrier(TYPE_RAIN_WALKER, 30, 20, 2);
    resetCarriers();
    // The other rain walker takes the counter's theft turn: nothing to rob there.
    EXPECT_EQ(other->shouldHalt(), haltNO);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(thief->shouldHalt(), haltNO);
        EXPECT_EQ(squidAt(nugget)->getParentSid(), victim->getSid());
    }
    EXPECT_EQ(thief->shouldHalt(), haltALREADY_DEAD);
    EXPECT_EQ(squidAt(nugget)->getParentSid(), thief->getSid());
    // A thief with cargo steals no more; an ally is never robbed.
    int second = addContent(victim->getSid(), TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
    EXPECT_EQ(rainWalkerSteal(thief->getSid()), 0);
    squidAt(nugget)->destroy(0);
    allianceMatrix[1][2] = allianceMatrix[2][1] = 1;
    EXPECT_EQ(rainWalkerSteal(thief->getSid()), 0);
    EXPECT_EQ(squidAt(second)->getParentSid(), victim->getSid());
}

TEST_F(CarrierTest, ABalloonCarriesItsShadowAndTakesItAlong)
{
    VeltType& t = *getType(TYPE_SUN_BALLOON);
    t.typeFlags |= TYPE_FLAG_FLYER_SHADOW;
    t.numFrames = 2;
    Balloon* b = static_cast<Balloon*>(makeCarrier(TYPE_SUN_BALLOON, 40, 40, 1));
    int shadow = b->shadowSid();
    ASSERT_TRUE(isClientSid(shadow));
    MainSquid* s = mainSquidAt(shadow);
    EXPECT_EQ(s->getType(), TYPE_SUN_BALLOON);
    EXPECT_TRUE(s->isAstral());
    EXPECT_EQ(s->frame, b->frame + 2);
    EXPECT_FALSE(s->isSaveable());
    EXPECT_TRUE(b->isSaveable());
    // On the ground: balloon 236 over open ground, shadow 236.
    EXPECT_EQ(b->z, 236);
    EXPECT_EQ(s->z, 236);
    // Aloft (height 22): the shadow lies down and to the right of it.
    b->unpop(0);
    b->setGraphNumber(22);
    b->popAt(41, 40, 0);
    EXPECT_EQ(b->z, 226);
    EXPECT_EQ(s->z, 230);
    EXPECT_NEAR(s->x, 41 + 1.0 + 0.1, 1e-4);
    EXPECT_NEAR(s->y, 40 + 2.0 - 0.3, 1e-4);
    b->destroy(0);
    EXPECT_TRUE(squidAt(shadow)->isFree() || squidAt(shadow)->isDead());
}

// A priest wounded down to one hit point is let go by whatever watched it.
TEST_F(CarrierTest, AWoundedPriestIsLetGoByItsWatchers)
{
    island(20, 20, 5, 1, 0);
    Priest* priest = static_cast<Priest*>(woundedPriest(22, 20, 2));
    priest->hitPoints = 30;
    Carrier* watcher = makeCarrier(TYPE_WIND_WALKER, 24, 20, 1);
    ASSERT_NE(addDependency(priest->getSid(), watcher->getSid()), 0);
    ASSERT_EQ(hasDependency(priest->getSid(), watcher->getSid()), 1);
    EXPECT_EQ(priest->takeDamage(100, 1, watcher->getSid()), 0);
    EXPECT_EQ(priest->hitPoints, 1);
    EXPECT_EQ(hasDependency(priest->getSid(), watcher->getSid()), 0);
}

}  // namespace
