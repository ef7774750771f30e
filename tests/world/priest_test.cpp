// The priest: the damage floor, the wounded threshold and its force field,
// healing in 50 s and the temple rule, the prayer and its spell, ownership
// in a battle, the capture notices and the hostile prayer requests.
#include <gtest/gtest.h>

#include <cstring>

#include "net/zacket/zacket.h"
#include "priestFixture.h"

namespace {

class PriestTest : public PriestWorldTest {};

std::vector<uint8_t> prayerZacket(int sid, int length = PRIEST_COMMAND_LENGTH)
{
    std::vector<uint8_t> z((size_t)length, 0);
    Zacket::initHeader(ZPriestCommand, length, PRIEST_ZACKET_VERSION, 0, z.data());
    if (length >= 6)
        put16(z.data() + 4, (uint32_t)sid);
    return z;
}

TEST_F(PriestTest, DamageFloorsAtOneAndAWoundedPriestTurnsImmobileInItsField)
{
    Priest* p = makePriest(10, 10, 1);
    EXPECT_EQ(p->hitPoints, 60);
    EXPECT_FALSE(p->isImmobile());
    EXPECT_EQ(p->findForceField(), 0);

    p->takeDamage(29, 2, 0);  // 31: not below half (30)
    EXPECT_EQ(p->hitPoints, 31);
    EXPECT_FALSE(p->isWounded());
    EXPECT_FALSE(p->isImmobile());

    p->takeDamage(5, 2, 0);  // 26 < 30
    EXPECT_TRUE(p->isWounded());
    EXPECT_TRUE(p->isImmobile());
    EXPECT_NE(p->findForceField(), 0);
    EXPECT_TRUE(isPriestCapturable(p->getSid()));

    EXPECT_EQ(p->takeDamage(1000, 2, 0), 0);  // the boss lets the watchers go at 1
    EXPECT_EQ(p->hitPoints, 1);
    EXPECT_FALSE(p->isDead());
}

TEST_F(PriestTest, APriestGivenItsHitPointsBeforeItsFirstPopStartsWhole)
{
    // As the random placement makes one: no temple, hit points set first.
    getPlayer(1)->setTempleSids(0, 0);
    standOnIsland(10, 10);
    Priest* p = static_cast<Priest*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
    p->hitPoints = 0;  // a fresh squid
    p->setHitPoints(p->getMaxHitPoints());
    EXPECT_EQ(p->hitPoints, 60);
    duringLoad = 1;
    p->setPlayerId(1);
    duringLoad = 0;
    p->popAt(10, 10, pfFIRST_POP);
    EXPECT_FALSE(p->isWounded());
    EXPECT_FALSE(p->isImmobile());
    EXPECT_EQ(p->findForceField(), 0);
    EXPECT_FALSE(isPriestCapturable(p->getSid()));
}

TEST_F(PriestTest, AClientStaysOnItsSideOfTheHalfThreshold)
{
    Priest* p = makePriest(10, 10, 1);
    boss = 0;
    server = 0;
    p->setHitPoints(10);
    EXPECT_EQ(p->hitPoints, 30);  // max / 2: still not wounded until the boss's update
    p->hitPoints = 10;
    p->setHitPoints(50);
    EXPECT_EQ(p->hitPoints, 29);  // max / 2 - 1: still wounded
}

TEST_F(PriestTest, HealingTakesFiftySecondsAndNeedsATempleAboveHalf)
{
    struct Case {
        bool temple;
        int after50;
    } cases[] = {{true, 60}, {false, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temple);
        getPlayer(1)->setTempleSids(c.temple ? 4321 : 0, 0);
        Priest* p = makePriest(10, 10, 1);
        p->setHitPoints(1);
        ASSERT_TRUE(p->isWounded());
        // (60 / 6) * 50 / 60 seconds a tick, 10 hit points a tick.
        EXPECT_NEAR(p->healPeriod(), 50.0 / 6.0, 1e-4);
        runFor(49.5);
        EXPECT_LT(p->hitPoints, 60);
        runFor(1.0);
        EXPECT_EQ(p->hitPoints, c.after50);
        EXPECT_EQ(p->isWounded(), !c.temple);
        p->destroy(pfDONT_TRANSMIT);
        Kernel::killAll();  // deletes them: a reset would only forget them
    }
}

TEST_F(PriestTest, PrayerGivesTheSpellAfterSixtyTicksAndEndsWhenMoved)
{
    Priest* p = makePriest(10, 10, 1);
    auto z = prayerZacket(p->getSid());
    Priest::handleStartPrayer(1, z.data(), z.size());  // the owner's own link
    EXPECT_TRUE(p->isPraying());
    EXPECT_EQ(p->getFrameSequence(), 'O');
    // Asked again while praying: nothing changes.
    Priest::handleStartPrayer(1, z.data(), z.size());
    runFor(59.5);
    EXPECT_EQ(findContainedType(p->getSid(), 0, TYPE_BOMB_SPECIAL_ONE, 0), 0);
    runFor(1.0);
    EXPECT_NE(findContainedType(p->getSid(), 0, TYPE_BOMB_SPECIAL_ONE, 0), 0);
    EXPECT_FALSE(p->isPraying());

    // A priest that starts walking stops praying without a spell.
    Priest* q = makePriest(20, 20, 1);
    auto z2 = prayerZacket(q->getSid());
    Priest::handleStartPrayer(1, z2.data(), z2.size());
    runFor(5);
    q->pathStarted();
    EXPECT_FALSE(q->isPraying());
    runFor(60);
    EXPECT_EQ(findContainedType(q->getSid(), 0, TYPE_BOMB_SPECIAL_ONE, 0), 0);
}

TEST_F(PriestTest, HostilePrayerRequestsAreDropped)
{
    Priest* mine = makePriest(10, 10, 1);
    MainSquid* altar = make(TYPE_ALTAR, 30, 30, 2);
    struct Case {
        const char* what;
        int link;
        std::vector<uint8_t> z;
    } cases[] = {
        {"another player's priest", 2, prayerZacket(mine->getSid())},
        {"a link of no player", 14, prayerZacket(mine->getSid())},
        {"not a priest", 2, prayerZacket(altar->getSid())},
        {"sid outside the list", 1, prayerZacket(40000)},
        {"short", 1, prayerZacket(mine->getSid(), 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTrace();
        Priest::handleStartPrayer(c.link, c.z.data(), c.z.size());
        EXPECT_NE(traced().find("ERROR in handleStartPrayer"), std::string::npos);
        EXPECT_FALSE(mine->isPraying());
        EXPECT_TRUE(reports().empty());
    }
    // A wounded (immobile) priest does not pray.
    mine->takeDamage(40, 2, 0);
    auto z = prayerZacket(mine->getSid());
    Priest::handleStartPrayer(1, z.data(), z.size());
    EXPECT_FALSE(mine->isPraying());
}

TEST_F(PriestTest, InABattleAPriestAlwaysBelongsToItsHomePlayer)
{
    Priest* p = makePriest(10, 10, 2);
    EXPECT_EQ(p->getQ() & 0x7F, 2);
    p->setPlayerId(1);
    EXPECT_EQ(p->getPlayerId(), 2);
    p->setPlayerId(0);
    EXPECT_EQ(p->getPlayerId(), 2);
    EXPECT_EQ(p->getQ() & 0x80, 0);  // not mine
    Priest* mine = makePriest(12, 12, 1);
    EXPECT_NE(mine->getQ() & 0x80, 0);
}

TEST_F(PriestTest, OneCaptureNoticePerTwentySeconds)
{
    MainSquid* enemyCarrier = make(TYPE_PRIEST, 40, 40, 2, 2);  // any squid of player 2
    MainSquid* myCarrier = make(TYPE_PRIEST, 42, 42, 1, 1);
    warnPriestTaken(enemyCarrier->getSid(), 1);
    ASSERT_EQ(pages().size(), 1u);
    EXPECT_EQ(pages()[0], "WarnYourPriestTaken(1,P2,P1)");
    EXPECT_EQ(sounds().back(), "ourPriestCaptured.wav");

    frameRealTime += 19.9;
    warnPriestTaken(enemyCarrier->getSid(), 1);
    EXPECT_EQ(pages().size(), 1u);  // the sound plays, the page waits
    EXPECT_EQ(soundCount("ourPriestCaptured.wav"), 2);
    frameRealTime += 20.1;
    warnPriestTaken(enemyCarrier->getSid(), 1);
    EXPECT_EQ(pages().size(), 2u);

    // Another owner has a clock of its own; a neutral priest makes no sound.
    warnPriestTaken(enemyCarrier->getSid(), 0);
    EXPECT_EQ(pages().back(), "WarnNeutralPriestTaken(0,P2,SOMEONE)");
    EXPECT_EQ(soundCount("ourPriestCaptured.wav") + soundCount("enemyPriestCaptured.wav"), 3);
    // A capture by my own unit shows nothing.
    size_t before = pages().size();
    warnPriestTaken(myCarrier->getSid(), 2);
    EXPECT_EQ(pages().size(), before);
}

TEST_F(PriestTest, ANoticeIsCutAtTheLimit)
{
    std::string longName(400, 'n');
    char out[NOTICE_TEXT_MAX + 1 + 16];
    memset(out, 'x', sizeof out);
    int n = formatPriestNotice(out, "WarnPriestTaken", 3, longName.c_str(), "P1");
    EXPECT_EQ(n, NOTICE_TEXT_MAX);
    EXPECT_EQ(strlen(out), (size_t)NOTICE_TEXT_MAX);
    EXPECT_EQ(out[NOTICE_TEXT_MAX + 1], 'x');  // nothing written past the end
}

TEST_F(PriestTest, AWanderingPriestWithNoReachableTargetGivesUpForThisCall)
{
    // A neutral priest where no target qualifies: the call ends.
    Priest* p = makePriest(10, 10, 2);
    inBattleMode = 0;
    p->playerId = 0;
    EXPECT_TRUE(p->shouldWander());
    EXPECT_FALSE(p->wander());
}

TEST_F(PriestTest, BattleStatesFollowThePriests)
{
    Priest* p1 = makePriest(10, 10, 1);
    makePriest(20, 20, 2);
    updateAllPlayerPriestStates();
    EXPECT_TRUE(isPlayerInPlay(1));
    EXPECT_TRUE(isPlayerInPlay(2));
    EXPECT_TRUE(isPlayerOut(3));  // takes no part
    EXPECT_EQ(findPriestOfPlayer(1), p1->getSid());
    p1->destroy(pfDONT_TRANSMIT);
    updatePlayerPriestState(1);
    EXPECT_TRUE(isPlayerOut(1));
    EXPECT_EQ(priestCount(), 1);
}

}  // namespace

namespace {

TEST_F(PriestTest, StartUpBindsTheHandlersAndTheCaptureWarning)
{
    FormServices savedForms = formServices;
    PlayerServices savedPlayers = playerServices;
    installPriestsAndAltars();
    EXPECT_EQ(formServices.priestCaptured, &warnPriestTaken);
    EXPECT_EQ(zacketHandler(ZPriestCommand), &Priest::handleStartPrayer);
    EXPECT_EQ(zacketHandler(ZAltarRequest), &handleAltarRequest);
    EXPECT_EQ(zacketHandler(ZDaisProcessData), &receiveDaisProcessData);
    EXPECT_EQ(playerServices.altarReward, &applyAltarReward);
    formServices = savedForms;
    playerServices = savedPlayers;
}

}  // namespace
