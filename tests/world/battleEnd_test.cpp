// The battle end check: one side left (alliances both ways), the draw, the
// five-frame delay, the modal dialog, the host that waits for the others,
// and the outcome posted with LeaveBattle.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>

#include "gumps/Gump.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/ztrans.h"
#include "priestFixture.h"
#include "screens/commandTable.h"
#include "tests/support/ownConfiguration.h"

namespace {

// The client's link to its game server: an in-process pair, held open for
// the test and closed by it.
struct GameServerLink {
    Transceiver* client = nullptr;
    Transceiver* far = nullptr;
    void open()
    {
        constexpr int PORT = 7301;
        ListeningTransceiver listener("zlocal,*:0,s", PORT, 1024);
        char text[64];
        snprintf(text, sizeof text, "zlocal,*:%d,c", PORT);
        client = new Transceiver(0, text, 1024);
        listener.receive();
        for (int i = 1; i < zaMAX_PENDING && !far; ++i)
            if (Transceiver* t = getPendingLink(-i)) {
                far = t;
                removePendingLink(-i);
            }
        setTransceiver(GAME_SERVER_ID, client);
    }
    void close()
    {
        for (Transceiver** t : {&client, &far})
            if (*t) {
                forgetTransceiver(*t);
                releaseTransceiver(*t);
                *t = nullptr;
            }
    }
};

class BattleEndTest : public PriestWorldTest {
protected:
    void SetUp() override
    {
        PriestWorldTest::SetUp();
        Gump::modalTop = nullptr;
        link.open();
        ASSERT_TRUE(getTransceiver(GAME_SERVER_ID) && getTransceiver(GAME_SERVER_ID)->isOpen());
        savedState = curState.state;
        savedServer = server;
        savedBoss = boss;
        curState.state = S_BATT_RUNNING;
        battleEndDelay = 0;
        battleOver = 0;
        server = 0;
        boss = 0;
        for (int p = 1; p <= 3; ++p) {
            Player* pl = getPlayer(p);
            pl->subId = 100 + p;
            pl->flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
            PlayerBattleState[p] = PBS_IN_PLAY;
        }
    }
    void TearDown() override
    {
        Gump::modalTop = nullptr;
        curState.state = savedState;
        link.close();
        PriestWorldTest::TearDown();
        server = savedServer;
        boss = savedBoss;
    }
    // The pages told at the end read the configuration.
    OwnConfiguration config;
    GameServerLink link;
    int savedState = 0, savedServer = 0, savedBoss = 0;
    int leaves() const { return (int)std::count(commands().begin(), commands().end(), Cmd::LeaveBattle); }
    // Runs the check n frames.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            checkBattleEnd();
    }
};

TEST_F(BattleEndTest, OneSideLeftDependsOnAlliancesBothWays)
{
    struct Case {
        const char* what;
        int out3;        // player 3 is out
        int ally12, ally21;
        int out2;
        bool decided;
    } cases[] = {
        {"three in play", 0, 0, 0, 0, false},
        {"two rivals left", 1, 0, 0, 0, false},
        {"a one-way alliance", 1, 1, 0, 0, false},
        {"two allies left", 1, 1, 1, 0, true},
        {"one player left", 1, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerBattleState[3] = c.out3 ? PBS_OUT : PBS_IN_PLAY;
        PlayerBattleState[2] = c.out2 ? PBS_OUT : PBS_IN_PLAY;
        allianceMatrix[1][2] = c.ally12;
        allianceMatrix[2][1] = c.ally21;
        EXPECT_EQ(isOneSideLeft() != 0, c.decided);
        EXPECT_EQ(isBattleDecided() != 0, c.decided);
    }
    // Only one player ever took part: never decided this way.
    getPlayer(2)->subId = getPlayer(3)->subId = 0;
    PlayerBattleState[2] = PlayerBattleState[3] = PBS_OUT;
    EXPECT_FALSE(isOneSideLeft());
    // Not in a battle, or in a single-player game.
    getPlayer(2)->subId = 102;
    inBattleMode = 0;
    EXPECT_FALSE(isOneSideLeft());
    inBattleMode = 1;
    inSingle = 1;
    EXPECT_FALSE(isOneSideLeft());
}

TEST_F(BattleEndTest, VictoryDefeatAndDrawAfterTheFirstFiveFrames)
{
    struct Case {
        const char* what;
        int outPlayer;  // 0: none
        bool drawOffers;
        int outcome;
    } cases[] = {
        {"victory", 2, false, 1},
        {"defeat", 1, false, 2},
        {"draw", 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands().clear();
        battleOutcome = 0;
        battleEndDelay = 0;
        for (int p = 1; p <= 3; ++p) {
            PlayerBattleState[p] = PBS_IN_PLAY;
            getPlayer(p)->flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN | (c.drawOffers ? PF_DRAW_OFFERED : 0);
        }
        PlayerBattleState[3] = PBS_OUT;
        if (c.outPlayer)
            PlayerBattleState[c.outPlayer] = PBS_OUT;
        frames(5);
        EXPECT_EQ(leaves(), 0);  // no decision in the first five frames
        EXPECT_EQ(battleOutcome, 0);
        frames(1);
        EXPECT_EQ(leaves(), 1);
        EXPECT_EQ(battleOutcome, c.outcome);
        EXPECT_EQ(battleEndDelay, 0);
        if (c.outPlayer) {
            EXPECT_EQ(getPlayer(1)->flags & PF_DRAW_OFFERED, 0);
        }
    }
}

TEST_F(BattleEndTest, ADrawNeedsEverySurvivorsOffer)
{
    PlayerBattleState[3] = PBS_OUT;  // out players need not offer
    getPlayer(1)->flags |= PF_DRAW_OFFERED;
    EXPECT_FALSE(isDrawAgreed(1));
    getPlayer(2)->flags |= PF_DRAW_OFFERED;
    EXPECT_TRUE(isDrawAgreed(1));
    // On the boss the strict test asks for exactly one counted player.
    boss = 1;
    EXPECT_FALSE(isDrawAgreed(1));
    EXPECT_TRUE(isDrawAgreed(0));
}

TEST_F(BattleEndTest, NoDecisionWhileAModalDialogIsOpenOrTheHostStillHasGuests)
{
    PlayerBattleState[2] = PlayerBattleState[3] = PBS_OUT;
    // Any gump on top of the modal stack holds the decision.
    alignas(Gump) static unsigned char stand[sizeof(Gump)];
    Gump::modalTop = reinterpret_cast<Gump*>(stand);
    frames(10);
    EXPECT_EQ(leaves(), 0);
    Gump::modalTop = nullptr;
    // The host stays while two or more are still logged in.
    server = 1;
    frames(3);
    EXPECT_EQ(leaves(), 0);
    getPlayer(2)->flags &= ~PF_LOGGED_IN;
    getPlayer(3)->flags &= ~PF_LOGGED_IN;
    frames(1);
    EXPECT_EQ(leaves(), 1);
    EXPECT_EQ(battleOutcome, 1);
}

TEST_F(BattleEndTest, TheBossWithdrawsOffersWhenTheWindowPasses)
{
    boss = server = 1;
    getPlayer(1)->flags |= PF_DRAW_OFFERED;
    drawDeadline = frameGameTime + 20;
    frames(5);
    frameGameTime += 19;
    frames(1);
    EXPECT_NE(getPlayer(1)->flags & PF_DRAW_OFFERED, 0);
    frameGameTime += 2;
    frames(1);
    EXPECT_EQ(drawDeadline, 0);
    EXPECT_EQ(getPlayer(1)->flags & PF_DRAW_OFFERED, 0);
    EXPECT_EQ(leaves(), 0);
}

TEST_F(BattleEndTest, ASacrificeOfTheLastRivalEndsTheBattle)
{
    PlayerBattleState[3] = PBS_OUT;
    server = 1;  // the game server made the priest
    makePriest(10, 10, 1);
    server = 0;
    updateAllPlayerPriestStates();
    EXPECT_TRUE(isPlayerOut(2));  // player 2 has no priest at all
    frames(6);
    EXPECT_EQ(leaves(), 1);
    EXPECT_EQ(battleOutcome, 1);
}

// The battle is judged only while this machine's link to the game server is
// open and its state machine is in the running battle.
TEST_F(BattleEndTest, NoDecisionWithoutTheServerLinkOrOutsideTheRunningBattle)
{
    PlayerBattleState[2] = PlayerBattleState[3] = PBS_OUT;
    EXPECT_TRUE(isOneSideLeft());
    curState.state = S_BATT_RUNNING - 1;
    frames(10);
    EXPECT_EQ(leaves(), 0);
    curState.state = S_BATT_RUNNING;
    link.close();
    EXPECT_FALSE(isOneSideLeft());
    EXPECT_FALSE(isBattleDecided());
    frames(10);
    EXPECT_EQ(leaves(), 0);
    link.open();
    frames(6);
    EXPECT_EQ(leaves(), 1);
    EXPECT_EQ(battleOutcome, 1);
}

}  // namespace
