// Bridges: cracking, repair, hardening and their cycle; a free-hanging stub
// lowered one level per sweep until it falls; hard bridges and small graphs;
// the cut back to an end piece; connectors and the claim of a neutral
// island; a fallen bridge splitting the surface graphs for the path finder.
#include <gtest/gtest.h>

#include "bridgeFixture.h"
#include "core/path.h"
#include "core/regular.h"
#include "world/graph.h"
#include "net/zacket/zacket.h"
#include "shell/byteorder.h"

namespace {

class BridgeTest : public BridgeWorldTest {
protected:
    // A row of island tiles from x0 to x1 on row y, open east and west.
    static void tiles(int x0, int x1, int y)
    {
        for (int x = x0; x <= x1; ++x)
            tileAt(x, y, 'K');
    }
    static int graphSizeOf(int sid)
    {
        Graph* g = graphRecord(graphOf(sid));
        return g ? g->numSurface : -1;
    }
};

TEST_F(BridgeTest, CrackRepairHardenAndTheirCycle)
{
    int b = bridge(30, 30, 'J');
    EXPECT_EQ(bridgeMaskOfLetter('J'), 5);
    EXPECT_EQ(bridgeMaskOfLetter('O'), 2);
    EXPECT_EQ(bridgeLetterOfMask(12), 'G');

    EXPECT_EQ(crackBridge(b), 1);
    EXPECT_EQ(mainSquidAt(b)->frame, bridgeFrame('J', CRACKED));
    EXPECT_EQ(level(b), 4);
    EXPECT_TRUE(isBridgeCracked(b));
    EXPECT_TRUE(isCrackedBridgeAt(29.5f, 29.5f));
    EXPECT_FALSE(isCrackedBridgeAt(31.5f, 29.5f));
    EXPECT_FALSE(isCrackedBridgeAt(-3.0f, 400.0f));
    // already cracked: the picture stays, the level is set again
    bridgeAt(b)->setSupportLevel(2);
    EXPECT_EQ(crackBridge(b), 0);
    EXPECT_EQ(level(b), 4);

    repairBridge(b);
    EXPECT_EQ(mainSquidAt(b)->frame, bridgeFrame('J'));
    EXPECT_EQ(level(b), 0);
    EXPECT_FALSE(isBridgeCracked(b));

    hardenBridge(b);
    EXPECT_EQ(mainSquidAt(b)->frame, bridgeFrame('J', HARD));
    EXPECT_TRUE(isBridgeHard(b));
    EXPECT_EQ(level(b), 0);

    // the input pass's cycle: hard -> cracked (a hard picture counts as
    // variant 1) -> repaired -> hard
    cycleBridgeState(b);
    EXPECT_EQ(mainSquidAt(b)->frame, bridgeFrame('J', CRACKED, 1));
    cycleBridgeState(b);
    EXPECT_EQ(mainSquidAt(b)->frame, bridgeFrame('J', INTACT, 1));
    cycleBridgeState(b);
    EXPECT_TRUE(isBridgeHard(b));
    // a hard piece with no cracked picture of its own is repaired instead
    VeltType& t = *getType(TYPE_BRIDGE);
    t.frames[bridgeFrame('J', CRACKED, 1)].flags = 0;
    cycleBridgeState(b);
    EXPECT_EQ(mainSquidAt(b)->frame, bridgeFrame('J', INTACT, 1));
    t.frames[bridgeFrame('J', CRACKED, 1)].flags = FF_CRACKED;

    // the developer command over every bridge
    int other = bridge(40, 40, 'K');
    crackBridge(other);
    bridgeAt(other)->setSupportLevel(1);
    setAllBridges(0);
    EXPECT_EQ(mainSquidAt(other)->frame, bridgeFrame('K', CRACKED));
    EXPECT_EQ(level(other), 4);
    EXPECT_TRUE(isBridgeCracked(b));
    setAllBridges(1);
    EXPECT_FALSE(isBridgeCracked(b) || isBridgeCracked(other));
    setAllBridges(2);
    EXPECT_TRUE(isBridgeHard(b) && isBridgeHard(other));

    // other genera and sid 0 are no bridges
    EXPECT_FALSE(isBridgeCracked(0));
    EXPECT_FALSE(isBridgeHard(tileAt(60, 60, 'P')));
}

TEST_F(BridgeTest, AHangingStubLosesOneLevelPerSweepAndFalls)
{
    tiles(20, 23, 20);
    int stub = bridge(24, 20, 'M');  // open to the east
    ASSERT_EQ(graphSizeOf(stub), 5);
    resetBridgeSweep();
    sweepFor(1.0);
    EXPECT_EQ(level(stub), 7);
    EXPECT_TRUE(isBridgeWeakened(stub) == false);  // 7 is not yet weakened
    int expected[] = {6, 5, 4, 3, 2, 1};
    for (int want : expected) {
        sweepFor(10.0);
        ASSERT_EQ(level(stub), want);
        EXPECT_TRUE(isBridgeWeakened(stub));
        bool cracked = want < 5;
        EXPECT_EQ(isBridgeCracked(stub), cracked) << "at level " << want;
        EXPECT_EQ(soundCount("bridgeCrack.wav"), cracked ? 1 : 0) << "at level " << want;
    }
    sweepFor(10.0);
    EXPECT_TRUE(gone(stub));
    EXPECT_EQ(soundCount("bridgeFall.wav"), 1);
    // the island stays
    EXPECT_FALSE(gone(sidAtCell(23, 20)));
}

TEST_F(BridgeTest, ASupportedBridgeAndAHardOneAreNotSwept)
{
    tiles(20, 22, 20);
    int between = bridge(23, 20, 'K');
    tiles(24, 26, 20);
    tiles(20, 23, 30);
    int hardStub = bridge(24, 30, 'M', HARD);
    ASSERT_EQ(graphSizeOf(hardStub), 5);
    resetBridgeSweep();
    sweepFor(35.0);
    EXPECT_EQ(level(between), 0);
    EXPECT_FALSE(gone(hardStub));
    EXPECT_EQ(level(hardStub), 0);
}

TEST_F(BridgeTest, DestroyOnTheGameServerKeepsHardBridgesOfLargeGraphs)
{
    struct Case {
        const char* name;
        int tileCount;  // tiles beside the bridge: the graph holds one more
        Kind kind;
        const char* noDeath;
        bool survives;
    } cases[] = {
        {"hard on a graph of 5", 4, HARD, "0", true},
        {"hard on a graph of 4", 3, HARD, "0", false},
        {"intact on a graph of 5", 4, INTACT, "0", false},
        {"intact, noBridgeDeath", 4, INTACT, "1", true},
        {"intact, noBridgeDeath, graph of 3", 2, INTACT, "1", false},
    };
    int row = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configSetString("noBridgeDeath", c.noDeath);
        tiles(20, 20 + c.tileCount - 1, row);
        int b = bridge(20 + c.tileCount, row, 'M', c.kind);
        ASSERT_EQ(graphSizeOf(b), c.tileCount + 1);
        mainSquidAt(b)->destroy(0);
        EXPECT_EQ(!gone(b), c.survives);
        row += 4;
    }
    // a client and the fort editor destroy them all the same
    configSetString("noBridgeDeath", "0");
    tiles(20, 23, 60);
    int hard = bridge(24, 60, 'M', HARD);
    boss = 0;
    mainSquidAt(hard)->destroy(pfSERVER_POP);
    boss = 1;
    EXPECT_TRUE(gone(hard));
    // the sweep takes a hard bridge whose graph is small
    tiles(40, 42, 60);
    int small = bridge(43, 60, 'M', HARD);
    resetBridgeSweep();
    sweepFor(1.0);
    EXPECT_TRUE(gone(small));
}

TEST_F(BridgeTest, ACutLeavesTheEndPieceFacingAwayFromThePoint)
{
    struct Case {
        char shape;
        int dx, dy;  // the point, from the bridge
        char becomes;
    } cases[] = {
        {'J', 0, -1, 'L'}, {'J', 3, 0, 'L'}, {'J', 0, 1, 'N'},
        {'K', -1, 0, 'O'}, {'K', 0, 4, 'O'}, {'K', 1, 0, 'M'},
    };
    int x = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.shape) + " toward (" + std::to_string(c.dx) + "," + std::to_string(c.dy) + ")");
        // island tiles on both open sides, so the end piece keeps a neighbour
        if (c.shape == 'J') {
            tileAt(x, 19, 'J');
            tileAt(x, 21, 'J');
        } else {
            tileAt(x - 1, 20, 'K');
            tileAt(x + 1, 20, 'K');
        }
        int b = bridge(x, 20, c.shape);
        cutBridgeNow(b, (float)(x + c.dx), (float)(20 + c.dy));
        EXPECT_TRUE(gone(b));
        int now = sidAtCell(x, 20);
        ASSERT_TRUE(bridgeAt(now));
        EXPECT_EQ(letterOf(now), c.becomes);
        EXPECT_EQ(level(now), 4);
        EXPECT_EQ(mainSquidAt(now)->getPlayerId(), 1);
        x += 5;
    }

    // a bent piece stays as it is; a straight one without neighbours falls
    int bent = bridge(80, 20, 'F');
    cutBridgeNow(bent, 80.0f, 19.0f);
    EXPECT_FALSE(gone(bent));
    EXPECT_EQ(letterOf(bent), 'F');
    int alone = bridge(90, 20, 'J');
    cutBridgeNow(alone, 90.0f, 19.0f);
    EXPECT_TRUE(gone(alone));

    // the scheduled cut runs at once through the timer
    tileAt(100, 19, 'J');
    tileAt(100, 21, 'J');
    int later = bridge(100, 20, 'J');
    scheduleBridgeCut(later, 100.0f, 25.0f);
    EXPECT_TRUE(isBridgeCutScheduled(later));
    runFor(0.1);
    ASSERT_TRUE(bridgeAt(sidAtCell(100, 20)));
    EXPECT_EQ(letterOf(sidAtCell(100, 20)), 'N');

    // "noBridgeDeath" stops cuts
    configSetString("noBridgeDeath", "1");
    tileAt(110, 19, 'J');
    tileAt(110, 21, 'J');
    int kept = bridge(110, 20, 'J');
    cutBridgeNow(kept, 110.0f, 19.0f);
    EXPECT_FALSE(gone(kept));
    EXPECT_EQ(letterOf(kept), 'J');
}

TEST_F(BridgeTest, ConnectorsJoinIslandPiecesAndANeutralIslandIsClaimed)
{
    VeltType& isle = *getType(TYPE_ISLAND);
    isle.genus = 0;  // the island's own squid, beside the tile in its cell
    frames(isle, {{'A', 9}});
    int tile = tileAt(41, 40, 'K');
    MainSquid* island = static_cast<MainSquid*>(createSquid(TYPE_ISLAND, ALLOC_SERVER));
    island->popAt(41.0f, 40.0f, pfFIRST_POP | pfDONT_TRANSMIT);
    int b = bridge(40, 40, 'K', INTACT, 2);

    int connector = 0, count = 0;
    for (int sid = 1; sid < numSquids; ++sid)
        if (!squidAt(sid)->isFree() && squidAt(sid)->getType() == TYPE_BRIDGE_CONNECTOR) {
            connector = sid;
            ++count;
        }
    ASSERT_EQ(count, 1);
    MainSquid* c = mainSquidAt(connector);
    EXPECT_EQ(c->frame, 1);  // east
    EXPECT_EQ(c->x, 41.0f);
    EXPECT_EQ(c->q, b);
    EXPECT_EQ(c->islandId, tile);
    EXPECT_TRUE(isClientSid(connector));
    EXPECT_EQ(island->getPlayerId(), 2);
    EXPECT_EQ(island->frame, playerColorIndex(2));

    // the preview's list: placed, not popped
    int list[4] = {};
    EXPECT_EQ(connectBridge(b, list, 4), 1);
    EXPECT_FALSE(mainSquidAt(list[0])->isInWorld());
    EXPECT_EQ(mainSquidAt(list[0])->screenX, (int)(41 * 16 + 0.5f));
    freeSid(list[0]);

    // an owned island is not claimed by another player's bridge
    int b3 = bridge(42, 40, 'M', INTACT, 3);
    EXPECT_EQ(island->getPlayerId(), 2);

    // the bridge's connectors go with it
    mainSquidAt(b)->destroy(0);
    EXPECT_TRUE(gone(connector));
    EXPECT_FALSE(gone(b3));
}

TEST_F(BridgeTest, AFallenBridgeSplitsTheGraphsAndNoPathCrossesIt)
{
    auto island = [](int x0, int y0) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                int m = (y > 0 ? 1 : 0) | (x < 3 ? 2 : 0) | (y < 3 ? 4 : 0) | (x > 0 ? 8 : 0);
                tileAt(x0 + x, y0 + y, connectivityLetter(m));
            }
    };
    island(20, 20);
    island(27, 20);
    int piece[3];
    for (int i = 0; i < 3; ++i)
        piece[i] = bridge(24 + i, 21, 'K');
    ASSERT_EQ(graphIdAt(20.0f, 20.0f), graphIdAt(30.0f, 23.0f));
    Path path;
    ASSERT_EQ(bexGo(&path, 20.0f, 20.0f, 30.0f, 23.0f, 0, 0), 1);

    // the middle piece runs out of support
    lowerSupport(piece[1], 1);
    ASSERT_TRUE(gone(piece[1]));
    EXPECT_NE(graphIdAt(20.0f, 20.0f), graphIdAt(30.0f, 23.0f));
    path.clear();
    EXPECT_EQ(bexGo(&path, 20.0f, 20.0f, 30.0f, 23.0f, 0, 0), 0);
    EXPECT_FALSE(sameGraphAt(20.0f, 20.0f, 30.0f, 23.0f));
}

TEST_F(BridgeTest, AClientsZacketsForAnotherPlayersBridgeAreDropped)
{
    tiles(20, 23, 20);
    int b = bridge(24, 20, 'M', INTACT, 1);
    uint8_t request[DESTROY_REQUEST_LENGTH], piece[DESTROY_PIECE_LENGTH];
    Zacket::initHeader(ZDestroyRequest, DESTROY_REQUEST_LENGTH, 1, 0, request);
    put16(request + 4, (uint32_t)b);
    put16(request + 6, 0);
    Zacket::initHeader(ZDestroyPiece, DESTROY_PIECE_LENGTH, 1, 0, piece);
    put16(piece + 4, (uint32_t)b);
    clearTrace();
    handleDestroyRequest(2, request, sizeof request);
    handleDestroyPiece(2, piece, sizeof piece);
    std::string t = traced();
    EXPECT_NE(t.find("ERROR in handleDestroyRequest"), std::string::npos) << t;
    EXPECT_NE(t.find("ERROR in handleDestroyPiece"), std::string::npos) << t;
    EXPECT_FALSE(gone(b));
    // its owner may take it away
    handleDestroyRequest(1, request, sizeof request);
    EXPECT_TRUE(gone(b));
}

}  // namespace
