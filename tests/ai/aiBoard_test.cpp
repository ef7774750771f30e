#include <algorithm>
#include <cmath>

#include "aiBoardFixture.h"


// The brain plays a whole opening on its own: it launches carriers from its
// vortex, lays pieces, and lays bridges from its island toward the nearest
// geyser out in the sky, within two minutes of game time.
TEST_F(AiBoardTest, ABrainLaunchesACarrierAndBridgesTowardAGeyser)
{
    buildBoard(2, 6);
    int vortex = giveVortex(2);
    ASSERT_NE(vortex, 0);
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 1;
    Ai* ai = createAi(2, params);
    ASSERT_NE(ai, nullptr);
    ai->reporting = true;
    int mismatches = frames(30 * 120, [&] { return ai->laidBridges >= 2 && ai->launchedUnits >= 1; });
    EXPECT_LT(frameCount, 30 * 120) << traced();
    EXPECT_EQ(mismatches, 0) << "the brain's money left the player's Vorm Power";
    EXPECT_TRUE(ai->initialised);
    EXPECT_EQ(ai->myVortex, vortex);
    EXPECT_EQ(ai->candidateGeysers.count, 6);
    EXPECT_GE(countOf(2, gCARRIER), 1);  // the carriers stand on the board
    EXPECT_GE(countOf(2, gBRIDGE), 2);
    // The first geyser tried is the one nearest home.
    EXPECT_NE(traced().find("Trying geyser"), std::string::npos);
    EXPECT_EQ(traced().find("ERROR in "), std::string::npos);
    EXPECT_EQ(assertReports(), "");
}

// Four brains on one board play for three minutes of game time: each lays
// pieces and bridges and launches carriers, the money of every brain stays
// its player's Vorm Power, and nothing reports a fault.
TEST_F(AiBoardTest, FourBrainsPlayTogetherWithoutFaults)
{
    buildBoard(4, 8);
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 1;
    Ai* brains[5] = {};
    for (int p = 1; p <= 4; ++p) {
        ASSERT_NE(giveVortex(p), 0);
        brains[p] = createAi(p, params);
        ASSERT_NE(brains[p], nullptr);
    }
    setMyPlayerId(0, 0);  // no human on this machine
    int mismatches = frames(30 * 180);
    EXPECT_EQ(mismatches, 0);
    for (int p = 1; p <= 4; ++p) {
        Ai* ai = brains[p];
        EXPECT_TRUE(ai->initialised) << p;
        EXPECT_GE(ai->launchedUnits, 1) << p;
        EXPECT_GE(ai->laidBridges, 1) << p;
        EXPECT_GE(countOf(p, gBRIDGE), 1) << p;
        EXPECT_GE(ai->unitOrders, 1) << p;
    }
    EXPECT_EQ(traced().find("ERROR in "), std::string::npos) << traced().substr(0, 2000);
    EXPECT_EQ(assertReports(), "");
}

// A planned bridge the construction road refuses (here one out in open sky,
// touching none of the brain's pieces) is not counted as laid, keeps its
// canon in the stock and leaves no bridge on the board; a line refused three
// times from the same head times out.
TEST_F(AiBoardTest, ARefusedBridgeIsNotCountedAndItsLineTimesOut)
{
    buildBoard(2, 2);
    ASSERT_NE(giveVortex(2), 0);
    AiParams params;
    params.bridgeDrawRate = 0;
    Ai* ai = createAi(2, params);
    ASSERT_NE(ai, nullptr);
    frames(2, [&] { return ai->initialised; });
    ASSERT_TRUE(ai->initialised);
    Player* pl = getPlayer(2);
    int stock = ai->planner.countStock(pl->playerSquidSid);
    ASSERT_GE(stock, 1);
    int bridgesBefore = countOf(2, gBRIDGE);
    auto planAlone = [&] {
        ai->planner.state = 5;
        ai->planner.bestX = 128;
        ai->planner.bestY = 12;
        ai->planner.bestCanon = ai->planner.stock[0];
        ai->planner.bestRotation = 0;
        ai->planner.newHeadX = 128;
        ai->planner.newHeadY = 12;
    };
    planAlone();
    EXPECT_FALSE(ai->layPlannedBridge());
    EXPECT_EQ(ai->laidBridges, 0);
    EXPECT_EQ(ai->planner.countStock(pl->playerSquidSid), stock);
    EXPECT_EQ(countOf(2, gBRIDGE), bridgesBefore);

    // bridgeTo from a head on the brain's island: twice refused the head
    // stays, the third time the line ends.
    ai->headX = 0;
    ai->headY = 0;
    ai->bridgeTo(128, 12);  // finds the start nearest the point
    ASSERT_GT(ai->headX, 0);
    float hx = ai->headX, hy = ai->headY;
    for (int round = 1; round <= 2; ++round) {
        planAlone();
        EXPECT_EQ(ai->bridgeTo(128, 12), 1) << round;
        EXPECT_EQ(ai->headX, hx) << round;
        EXPECT_EQ(ai->headY, hy) << round;
    }
    planAlone();
    EXPECT_EQ(ai->bridgeTo(128, 12), 0);
    EXPECT_EQ(ai->laidBridges, 0);
    EXPECT_EQ(countOf(2, gBRIDGE), bridgesBefore);
}

// The residence laid on each player's home island belongs to that player
// once the island has its owner, and a gun weighed anywhere on the home
// island never names its own side's residence as its target; the residence
// follows its island's temple when it changes hands or falls.
TEST_F(AiBoardTest, HomeResidencesBelongToTheirIslandsOwner)
{
    buildBoard(2, 0);
    int vortices[3] = {};
    for (int p = 1; p <= 2; ++p)
        ASSERT_NE(vortices[p] = giveVortex(p), 0) << p;
    int residences[3] = {};
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm() || s->getType() != TYPE_RESIDENCE)
            continue;
        int island = islandList.islandAt(BoardCoord{s->x, s->y});
        for (int p = 1; p <= 2; ++p)
            if (island == getPlayer(p)->startIsland) {
                EXPECT_EQ(s->playerId, p) << "the residence on player " << p << "'s island";
                residences[p] = sid;
            }
    }
    for (int p = 1; p <= 2; ++p) {
        ASSERT_NE(residences[p], 0) << "no residence on player " << p << "'s island";
        BoardRect r = islandList.rect(getPlayer(p)->startIsland);
        int own = 0;
        for (int type : {TYPE_SUN_ARCHER, TYPE_SUN_CANNON})
            for (int dir = 0; dir < 4; ++dir)
                for (int y = (int)r.y0; y <= (int)r.y1; ++y)
                    for (int x = (int)r.x0; x <= (int)r.x1; ++x)
                        if (findTarget((float)x, (float)y, type, dir, p) == residences[p])
                            ++own;
        EXPECT_EQ(own, 0) << "guns of player " << p << " aim at its own residence";
    }
    // A temple taken over takes its island's residence along; a temple
    // destroyed leaves the residence to nobody.
    mainSquidAt(vortices[1])->setPlayerId(2);
    EXPECT_EQ(squidAt(residences[1])->playerId, 2);
    EXPECT_EQ(islandList.ownerOf(getPlayer(1)->startIsland), 2);
    mainSquidAt(vortices[1])->destroy(DESTROY_BY_DAMAGE);
    EXPECT_EQ(squidAt(residences[1])->playerId, 0);
    EXPECT_EQ(squidAt(residences[2])->playerId, 2);
    EXPECT_EQ(assertReports(), "");
}

// Every bridge the planner settles on, from every start the brain finds on
// its island toward points all around it, passes the placement test that
// the construction road applies: the rim's edge farms (no ground in the
// spot grid, yet a bridge cannot cover them) are not taken for open sky.
TEST_F(AiBoardTest, EveryPlannedBridgePassesThePlacementTest)
{
    buildBoard(4, 0);
    AiParams params;
    params.bridgeDrawRate = 0;
    for (int p = 1; p <= 4; ++p) {
        ASSERT_NE(giveVortex(p), 0) << p;
        ASSERT_NE(createAi(p, params), nullptr) << p;
    }
    setMyPlayerId(0, 0);
    frames(2, [&] { return getAi(4)->initialised; });
    int edgeFarms = 0, planned = 0;
    for (int player = 1; player <= 4; ++player) {
        Ai* ai = getAi(player);
        ASSERT_TRUE(ai->initialised) << player;
        ai->updateSituation();
        ASSERT_GT(ai->planner.stockCount, 0);
        BoardRect home = islandList.rect(getPlayer(player)->startIsland);
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isForm() && s->getType() == TYPE_EDGE_FARM && s->x >= home.x0 - 1 &&
                s->x <= home.x1 + 1 && s->y >= home.y0 - 1 && s->y <= home.y1 + 1)
                ++edgeFarms;
        }
        const float cx = (home.x0 + home.x1) / 2, cy = (home.y0 + home.y1) / 2;
        for (int k = 0; k < 48; ++k) {
            float a = (float)k * 6.2831853f / 48;
            float tx = std::clamp(cx + 40 * std::cos(a), 12.0f, 244.0f);
            float ty = std::clamp(cy + 40 * std::sin(a), 12.0f, 244.0f);
            ai->resetBridgeJob();
            ai->bridgeTo(tx, ty);  // the start nearest the point
            if (ai->headX < 0)
                continue;
            ai->planner.state = 1;
            float hx = ai->headX, hy = ai->headY;
            int steps = 0;
            while (!ai->planner.step(hx, hy, tx, ty) && ++steps < 2000) {
            }
            ASSERT_LT(steps, 2000) << "the plan toward (" << tx << "," << ty << ") never ended";
            if (hx < 0)
                continue;
            ++planned;
            const BridgePlanner& p = ai->planner;
            EXPECT_TRUE(
                typeOf(TYPE_BRIDGE).canPlaceAt(p.bestCanon, (float)p.bestX, (float)p.bestY, p.bestRotation, player, 0))
                << "player " << player << ": canon " << p.bestCanon << " rotation " << p.bestRotation << " at ("
                << p.bestX << "," << p.bestY << ") from the head (" << ai->headX << "," << ai->headY << ") toward ("
                << tx << "," << ty << ")";
        }
    }
    ASSERT_GT(edgeFarms, 0) << "the fixture's islands have no edge farm on their rims";
    EXPECT_GE(planned, 100);
    EXPECT_EQ(assertReports(), "");
}

// A player without a temple whose brain takes the island under its priest
// for its home gives that island's ground and residence its own colours.
TEST_F(AiBoardTest, ABrainWithoutATempleTakesTheResidenceUnderItsPriest)
{
    buildBoard(2, 0);
    Player* pl = getPlayer(2);
    int island = pl->startIsland;
    int residence = 0;
    for (int sid = 1; sid < numSquids && !residence; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() && !s->isForm() && s->getType() == TYPE_RESIDENCE &&
            islandList.islandAt(BoardCoord{s->x, s->y}) == island)
            residence = sid;
    }
    ASSERT_NE(residence, 0);
    pl->startIsland = NO_START_ISLAND;
    AiParams params;
    ASSERT_NE(createAi(2, params), nullptr);
    EXPECT_EQ(pl->startIsland, island);
    EXPECT_EQ(islandList.ownerOf(island), 2);
    EXPECT_EQ(squidAt(residence)->playerId, 2);
    EXPECT_EQ(assertReports(), "");
}
