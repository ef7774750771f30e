// A captured priest sacrificed between two machines: this process is the
// game server and player 1, a client peer process is player 2.  Player 1's
// walker picks up player 2's wounded priest, carries it to player 1's dais,
// and player 1's priest sacrifices it; both machines pay the reward and end
// the battle, the loser at once, the game server once the loser is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../peer/boardHash.h"
#include "../world/terrainFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/money.h"
#include "platform/ptime.h"
#include "core/spot.h"
#include "core/template.h"
#include "display/music.h"
#include "net/serverboard.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "serverLinks.h"
#include "serverPeerTalk.h"
#include "screens/commandTable.h"
#include "game/ClientDebug.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/hookTable.h"
#include "shell/options.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/addRandom.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/graph.h"
#include "world/priest.h"
#include "world/unit.h"
#include "world/unitOrders.h"
#include "world/worldServices.h"
#include "world/worldTick.h"

namespace {

constexpr int HOST_SUB = 2001, PEER_SUB = 2002;

std::vector<std::pair<intptr_t, intptr_t>>& leaves()
{
    static std::vector<std::pair<intptr_t, intptr_t>> list;
    return list;
}

TypeFactory suiteFactories[NUM_TYPES];

class PriestSacrificeProcessTest : public ServedBattleTest {
protected:
    // The classes of the pieces are registered before the types load, as
    // the game's start-up does.
    static void SetUpTestSuite()
    {
        for (int t = 0; t < NUM_TYPES; ++t)
            suiteFactories[t] = registeredTypeFactory(t);
        registerPieceFactories();
        registerCarrierFactories();
        TerrainTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        TerrainTest::TearDownTestSuite();
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, suiteFactories[t]);
    }

    void SetUp() override
    {
        TerrainTest::SetUp();
        for (const HookSet& set : hookSets())
            savedHooks.emplace_back(static_cast<char*>(set.base), static_cast<char*>(set.base) + set.size);
        FullTime::calibrate();
        frameRealTime = FullTime::realTime();
        openZackets();
        Kernel::reset();
        graphsEnabled = 1;
        // The world as start-up installs it.
        installDamageable();
        installCarriers();
        installPriestsAndAltars();
        installWorldServices();
        serveBoard();
        squidServices.send = [](int destination, const uint8_t* z) {
            if (destination == -1)
                broadcastZacket(z);
            else
                sendZacket(destination, z);
        };
        squidServices.postCommand = [](uint32_t c, intptr_t p1, intptr_t p2) {
            if (c == Cmd::LeaveBattle)
                leaves().push_back({p1, p2});
        };
        leaves().clear();
        squidServices.tell = [](const char*) {};
        savedQuickBuild = quickBuild;
        battleOutcome = battleOver = 0;
        battleEndDelay = 0;
        earlyCaptureTimer = 0;
        inBattleMode = 1;
        // This machine's client is in the running battle, as its state
        // machine would be once the login completes.
        savedState = curState.state;
        curState.state = S_BATT_RUNNING;
        ASSERT_NO_FATAL_FAILURE(seatHostAndPeer(HOST_SUB, PEER_SUB));
    }

    void TearDown() override
    {
        curState.state = savedState;
        closeLinks();
        plat::setTickSource(nullptr);
        FullTime::calibrate();
        resetPriests();
        closeSeats();
        size_t i = 0;
        for (const HookSet& set : hookSets())
            memcpy(set.base, savedHooks[i++].data(), set.size);
        quickBuild = savedQuickBuild;
        battleOutcome = battleOver = 0;
        battleEndDelay = 0;
        earlyCaptureTimer = 0;
        leaves().clear();
        clearSpotArray();
        TerrainTest::TearDown();
    }

    // One pass of the main loop: the network, then (once the battle runs)
    // a game frame; the peer's lines are collected. Once the battle runs,
    // both machines keep one hand-driven clock: each pass moves it on by a
    // step, and the peer runs its frame at the same time before the pass
    // ends. No result depends on how fast either process runs.
    bool pass() override
    {
        frameRealTime = FullTime::realTime();
        listener->receive();
        tickTransceivers();
        flushTransceivers();
        if (framesRun) {
            handTick() += STEP_MS;
            FullTime::frameStep();
            updateNetClock();
            Kernel::runAll();
            updateGeysers();
            checkDais();
            flushTransceivers();
        }
        if (framesRun && peer && peer->pid > 0 && !peerRunsTheFrame())
            return false;
        gather(0.002);
        return true;
    }
    // Player 1 (this process) logs in on its own game server, then the
    // peer, whose world is installed before anything of the board can come
    // (this side answers its login only after that); both hold the board.
    void bothLogInWithTheWorld()
    {
        startLocalLoopback();
        sendLoginRequest();
        ASSERT_TRUE(pump([] { return (players[1].flags & PF_READY) != 0; }, 20));
        ASSERT_NO_FATAL_FAILURE(startPeerClient());
        ASSERT_NO_FATAL_FAILURE(peerSetsUp("world"));
        ASSERT_TRUE(pump([&] { return !lastLine("hash ").empty(); }, 40)) << peerLog();
    }
    // Frames from now on, on the hand-driven clock, which goes on from the
    // real tick of this moment.
    void startFrames()
    {
        handTick() = plat::tickMs();
        plat::setTickSource(readHandTick);
        framesRun = true;
    }
    bool saw(const std::string& l) const
    {
        for (const std::string& s : lines)
            if (s == l)
                return true;
        return false;
    }
    // Asks the peer and waits for its answer.
    std::string ask(const std::string& question, const std::string& answerPrefix, double seconds = 10)
    {
        size_t from = lines.size();
        peer->writeLine(question);
        std::string answer;
        pump(
            [&] {
                for (size_t i = from; i < lines.size(); ++i)
                    if (lines[i].rfind(answerPrefix, 0) == 0) {
                        answer = lines[i];
                        return true;
                    }
                return false;
            },
            seconds);
        return answer;
    }
    // A free spot of the island for a piece of the type: every cell of the
    // island in turn, the first one the placement rules take.
    static bool freeSpot(int type, int island, float* x, float* y, const std::function<bool(float, float)>& also)
    {
        BoardRect r = islandList.rect(island);
        for (int cy = (int)r.y0 + 2; cy < (int)r.y1 - 2; ++cy)
            for (int cx = (int)r.x0 + 2; cx < (int)r.x1 - 2; ++cx) {
                float px = (float)cx, py = (float)cy;
                // Ground under the cell and its neighbours, and what the
                // random placement itself asks.
                if ((spotFlagsAndInRect(cx - 1, cy - 1, cx + 1, cy + 1) & SPOT_ISLAND) &&
                    (spotAtPoint(px + 0.9999f, py + 0.9999f) & 0x3f) && typeOf(type).canPlaceAt(0, px, py, 0, 0, 0) &&
                    also(px, py)) {
                    *x = px;
                    *y = py;
                    return true;
                }
            }
        return false;
    }
    // A piece of the owner placed by the random placement at a chosen spot.
    static int placeAt(int type, float x, float y, int island, int owner)
    {
        SeededRandom rng;
        rng.seed = 7;
        addRandomOwner = owner;
        int sid = placeRandomSquid(rng, type, x, y, island, false, false);
        addRandomOwner = 0;
        return sid > 1 ? sid : 0;
    }
    // A priest of the player at a free spot, given its home player as a
    // fort's priest is at load.
    static int priestAt(float x, float y, int player, int island)
    {
        ++duringLoad;
        int sid = placeAt(TYPE_PRIEST, x, y, island, player);
        --duringLoad;
        return sid;
    }
    // A spot at least `gap` cells from every piece in `away`.
    static std::function<bool(float, float)> awayFrom(std::vector<int> away, float gap)
    {
        return [away, gap](float x, float y) {
            for (int sid : away)
                if (std::hypot(mainSquidAt(sid)->x - x, mainSquidAt(sid)->y - y) < gap)
                    return false;
            return true;
        };
    }
    static double distance(int a, int b)
    {
        return std::hypot(mainSquidAt(a)->x - mainSquidAt(b)->x, mainSquidAt(a)->y - mainSquidAt(b)->y);
    }
    static std::string myPieces()
    {
        std::string out = "pieces";
        for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (s->isFree() || s->isForm() || (s->getGenus() & gISLAND))
                continue;
            out += " " + std::to_string(sid) + ":" + std::to_string(s->getType()) + ":" + std::to_string(s->playerId);
        }
        return out;
    }
    static bool live(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

    std::vector<std::vector<char>> savedHooks;
    int savedQuickBuild = 0;
    int savedState = 0;
    bool framesRun = false;
};

TEST_F(PriestSacrificeProcessTest, ACapturedPriestIsSacrificedOnBothMachinesAndTheBattleEnds)
{
    ASSERT_NO_FATAL_FAILURE(bothLogInWithTheWorld());
    peer->writeLine("run");
    startFrames();

    // The scene, on the central island: player 1's dais with a drop point
    // on the ground, player 1's priest and walker, player 2's priest.
    int central = NO_ISLAND;
    for (int i = 0; i < islandList.getTotal(); ++i)
        if (islandList.exists(i) && islandList.ownerOf(i) == 0)
            central = i;
    ASSERT_NE(central, NO_ISLAND);
    rebuildGraphs(false);
    // Player 1's priest, then its dais: at the first spot whose rungs the
    // priest can walk up one after the other and whose drop point stands
    // on the ground.
    float x = 0, y = 0;
    ASSERT_TRUE(freeSpot(TYPE_SUN_ARCHER, central, &x, &y, [](float, float) { return true; }));
    int myPriest = priestAt(x, y, 1, central);
    ASSERT_NE(myPriest, 0);
    int dais = 0;
    std::vector<BoardCoord> tried;
    for (int attempt = 0; attempt < 40 && !dais; ++attempt) {
        float dx = 0, dy = 0;
        ASSERT_TRUE(freeSpot(TYPE_DAIS, central, &dx, &dy, [&](float px, float py) {
            for (const BoardCoord& t : tried)
                if (std::hypot(t.x - px, t.y - py) < 3)
                    return false;
            return awayFrom({myPriest}, 6)(px, py) &&
                   (spotFlagsAndInRect((int)px - 4, (int)py - 4, (int)px - 2, (int)py - 2) & SPOT_ISLAND) != 0;
        }));
        tried.push_back(BoardCoord{dx, dy});
        int sid = placeAt(TYPE_DAIS, dx, dy, central, 1);
        if (!sid)
            continue;
        bool walkable = true;
        for (int k = 0; k <= 4 && walkable; ++k) {
            BoardCoord r = daisAtSid(sid)->rungPosition(k);
            PathProcess* walk = startPathProcess(myPriest, r.x, r.y, 0, 0, 0, 0);
            walkable = walk != nullptr;
            if (walk)
                walk->kill(0);
        }
        if (walkable)
            dais = sid;
        else
            squidAt(sid)->destroy(0);
    }
    ASSERT_NE(dais, 0);
    EXPECT_NE(daisAtSid(dais)->altarSid(), 0);
    // The others on the walking graph of the dais's drop point.
    float dropX = mainSquidAt(dais)->x - 3, dropY = mainSquidAt(dais)->y - 3;
    auto reaches = [&](std::function<bool(float, float)> also) {
        return [=](float px, float py) { return also(px, py) && sameGraphAt(px, py, dropX, dropY); };
    };
    ASSERT_TRUE(freeSpot(TYPE_SUN_ARCHER, central, &x, &y, reaches(awayFrom({dais, myPriest}, 8))));
    int captive = priestAt(x, y, 2, central);
    ASSERT_NE(captive, 0);
    ASSERT_EQ(mainSquidAt(captive)->getPlayerId(), 2);
    float cx = mainSquidAt(captive)->x, cy = mainSquidAt(captive)->y;
    ASSERT_TRUE(freeSpot(TYPE_SUN_WALKER, central, &x, &y, [&](float px, float py) {
        return awayFrom({dais, myPriest, captive}, 3)(px, py) && std::hypot(px - cx, py - cy) < 8 &&
               sameGraphAt(px, py, cx, cy);
    }));
    int walker = placeAt(TYPE_SUN_WALKER, x, y, central, 1);
    ASSERT_NE(walker, 0);
    rebuildGraphs(false);
    updateAllPlayerPriestStates();

    // Both machines hold the same board, and the peer sees the captive.
    ASSERT_TRUE(pump([&] { return ask("hash", "hash ") == myHash(); }, 20))
        << myHash() << " / " << lastLine("hash ") << "\n" << myPieces() << "\n" << ask("pieces", "pieces");

    // Player 2's priest is wounded to 1 hit point (the console's damage
    // command): immobile in its field, it can be captured.
    char text[64];
    snprintf(text, sizeof text, "applydamage %d %d", captive, (int)mainSquidAt(captive)->hitPoints + 10);
    consoleCommand(text);
    EXPECT_EQ(mainSquidAt(captive)->hitPoints, 1);
    ASSERT_TRUE(isPriestCapturable(captive));
    std::string wounded = "squid " + std::to_string(captive) + " " + std::to_string(TYPE_PRIEST) + " 2 1";
    EXPECT_TRUE(pump([&] { return ask("squid " + std::to_string(captive), "squid ") == wounded; }, 30))
        << lastLine("squid ");

    // The walker is sent onto the captive (the unit-order click) and takes it.
    consoleCommand("quickbuild 1");
    commandSelectedUnit(walker, mainSquidAt(captive)->x, mainSquidAt(captive)->y);
    ASSERT_TRUE(pump([&] { return !live(captive) && findContained(walker, 0, TYPE_PRIEST, 0); }, 30))
        << "walker at " << mainSquidAt(walker)->x << "," << mainSquidAt(walker)->y;
    updatePlayerPriestState(2);
    EXPECT_TRUE(isPlayerPriestHeld(2));

    // ... then onto the dais, where the captive is set down on the altar.
    commandSelectedUnit(walker, mainSquidAt(dais)->x, mainSquidAt(dais)->y);
    ASSERT_TRUE(pump([&] { return daisAtSid(dais)->captiveSid() != 0; }, 30));
    EXPECT_TRUE(daisHoldsCaptiveOf(2, dais));

    // Player 1 chooses Vorm Power and sends its priest to the dais.
    activeDaisSid = dais;
    sendAltarRequest(dais, TYPE_NUGGET);
    ASSERT_TRUE(pump([&] { return daisAtSid(dais)->rewardType() == TYPE_NUGGET; }, 5));
    ASSERT_TRUE(pump([&] { return daisAtSid(dais)->canSacrifice(myPriest); }, 5));
    // The peer's dais holds the same captive and reward.
    std::string chosen = "dais " + std::to_string(dais) + " " + std::to_string(TYPE_NUGGET) + " 1 0";
    EXPECT_TRUE(pump([&] { return ask("dais " + std::to_string(dais), "dais ") == chosen; }, 30)) << lastLine("dais ");
    // Each machine's Vorm Power of player 1 before, to see both add the reward.
    std::string before = ask("altar 1", "altar 1");
    ASSERT_EQ(before.rfind("altar 1 ", 0), 0u);
    float peerMoneyBefore = strtof(before.c_str() + 8, nullptr);
    float moneyBefore = getMoney(1);
    commandSelectedUnit(myPriest, mainSquidAt(dais)->x, mainSquidAt(dais)->y);

    // The ceremony: five rungs, then the dais burns and is gone.
    ASSERT_TRUE(pump([&] { return !live(dais); }, 60)) << "rungs missing " << daisAtSid(dais)->numBridgesMissing();
    // The reward: 5000 Vorm Power, on both machines.
    EXPECT_FLOAT_EQ(getMoney(1), moneyBefore + 5000.0f);
    EXPECT_TRUE(isPlayerOut(2));
    std::string expected = "altar 1 " + std::to_string((int)(peerMoneyBefore + 5000.0f)) + " 0";
    EXPECT_TRUE(pump([&] { return ask("altar 1", "altar 1") == expected; }, 30)) << peerLog();
    // Player 2's end reaches the peer in zackets of its own, which may come
    // a frame after the reward's.
    EXPECT_TRUE(pump([&] { return ask("altar 2", "altar 2") == "altar 2 0 2"; }, 30))
        << lastLine("altar 2") << ": player 2 is out on the peer too";
    EXPECT_FALSE(lastLine("page MultiplayerPriestDead(Host,").empty()) << "the loser is told: " << peerLog();

    // The loser's machine ends its battle at once with a defeat; the game
    // server stays while the loser is logged in.
    ASSERT_TRUE(pump([&] { return saw("outcome 2"); }, 30)) << peerLog();
    EXPECT_TRUE(pump([&] { return saw("leave 1 1"); }, 5)) << peerLog();
    EXPECT_EQ(battleOutcome, 0);
    EXPECT_TRUE(leaves().empty());

    // The loser leaves: the game server's battle ends with a victory.
    peer->stop();
    ASSERT_TRUE(pump([] { return !(players[2].flags & PF_LOGGED_IN); }, 30));
    ASSERT_TRUE(pump([] { return !leaves().empty(); }, 5));
    EXPECT_EQ(battleOutcome, 1);
    EXPECT_EQ(leaves()[0], std::make_pair((intptr_t)1, (intptr_t)1));
}

}  // namespace

namespace {

// A dais process made on the game server reaches the client peer as the
// full state of zacket 106 under the server's form sid, and a new end time
// set on the server follows as an update: the client's dais holds the same
// process with the same end time.
TEST_F(PriestSacrificeProcessTest, ADaisProcessReachesTheClientAndMatchesTheServers)
{
    ASSERT_NO_FATAL_FAILURE(bothLogInWithTheWorld());

    int central = NO_ISLAND;
    for (int i = 0; i < islandList.getTotal(); ++i)
        if (islandList.exists(i) && islandList.ownerOf(i) == 0)
            central = i;
    ASSERT_NE(central, NO_ISLAND);
    float x = 0, y = 0;
    ASSERT_TRUE(freeSpot(TYPE_DAIS, central, &x, &y, [](float, float) { return true; }));
    int dais = placeAt(TYPE_DAIS, x, y, central, 1);
    ASSERT_NE(dais, 0);
    std::string daisLine = "squid " + std::to_string(dais) + " " + std::to_string(TYPE_DAIS) + " 1";
    ASSERT_TRUE(pump([&] { return ask("squid " + std::to_string(dais), "squid ").rfind(daisLine, 0) == 0; }, 30))
        << lastLine("squid ");
    EXPECT_EQ(ask("daisproc " + std::to_string(dais), "daisproc "), "daisproc " + std::to_string(dais) + " none");

    auto expected = [&](const DaisProcess* p) {
        char text[96];
        snprintf(text, sizeof text, "daisproc %d %d %.17g", dais, p->formSid, p->endTime);
        return std::string(text);
    };
    DaisProcess* p = new DaisProcess;
    p->init(daisProcessType, dais, 0, 0);
    ASSERT_NE(Kernel::pidOf(p), 0);
    ASSERT_GE(p->formSid, FIRST_SERVER_SID);
    EXPECT_DOUBLE_EQ(p->endTime, frameGameTime + 1.0) << "made one second ahead";
    std::string want = expected(p);
    EXPECT_TRUE(pump([&] { return ask("daisproc " + std::to_string(dais), "daisproc ") == want; }, 30))
        << "server " << want << ", client " << lastLine("daisproc ");

    p->setEndTime(frameGameTime + 12.375);
    want = expected(p);
    EXPECT_TRUE(pump([&] { return ask("daisproc " + std::to_string(dais), "daisproc ") == want; }, 30))
        << "server " << want << ", client " << lastLine("daisproc ");
    EXPECT_EQ(lastLine("ERROR in validateZacket"), "") << peerLog();
}

}  // namespace
