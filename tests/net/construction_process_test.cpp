// Construction between two processes: this process holds the game-server
// role (its own player logs in over the in-process link), a client peer
// logs in over TCP on 127.0.0.1, takes the board and drops pieces through
// its piece cursor.  Both boards must hold the same piece under the same
// server sid, built on both machines; a refused build comes back to the
// client as its Vorm Power and takes its prediction away.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../peer/boardHash.h"
#include "../world/terrainFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/money.h"
#include "core/placement.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/template.h"
#include "display/music.h"
#include "game/zacketHandlers.h"
#include "net/serverboard.h"
#include "net/zacket/netclock.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "serverLinks.h"
#include "serverPeerTalk.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/CanonDecoder.h"
#include "screens/cursor.h"
#include "game/ClientDebug.h"
#include "world/Damageable.h"
#include "world/construction.h"
#include "world/gem.h"
#include "world/graph.h"
#include "world/nugget.h"
#include "world/worldServices.h"

namespace {

constexpr int HOST_SUB = 2001, PEER_SUB = 2002;

// Word i of a reply, "" when the reply is shorter.
std::string word(const std::vector<std::string>& w, size_t i) { return i < w.size() ? w[i] : std::string(); }

class ConstructionProcessTest : public TerrainTest, protected ServerPeerTalk {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        FullTime::calibrate();
        FullTime::frameStep();
        theConfiguration.clear();
        theConfiguration.appendText("simulconnect = 0");
        allocZacketTables();
        registerZacketTypes();
        initTransceivers();
        createPlayers();
        installWorldServices();
        registerServerBoardHandlers();
        setZacketHandler(ZTerminated, &playerLinkEnded);
        netClockServe();
        savedServices = playerServices;
        savedTheme = musicTheme;
        playerServices.setStatusNotice = [](int, int, int, int) {};
        playerServices.tell = [](const char*) {};
        playerServices.refreshVormPowerDisplay = [] {};
        resetLoginCounters();
        inBattleMode = 1;
        server = boss = 1;
        mySubId = HOST_SUB;
        snprintf(myName, sizeof myName, "Host");
        struct Seat {
            int id, sub;
            const char* name;
            const char* address;
        } seats[] = {{1, HOST_SUB, "Host", ""}, {2, PEER_SUB, "Peer", "127.0.0.1"}};
        for (const Seat& s : seats) {
            players[s.id].subId = s.sub;
            snprintf(players[s.id].name, sizeof players[s.id].name, "%s", s.name);
            snprintf(players[s.id].address, sizeof players[s.id].address, "%s", s.address);
        }
        homeCanon = canonOfSize(3, 3);
        ASSERT_GE(homeCanon, 0);
        battleCentralIsland = terr(canonOfSize(3, 3), 0, 0, 88);
        Template& mine = templates[1];
        mine.create("hostfort", 1);
        mine.writeSubscriber(HOST_SUB, "Host");
        Terr list[TERRITORY_COUNT];
        list[0] = terr(canonOfSize(2, 2), 0, 0, 55, 1 | 2 | 4);
        mine.writeTerritory(list);
        setMyPlayerId(0, 1);
        playerIdKnown = 0;
        listener = new ListeningTransceiver("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        ASSERT_TRUE(listener->socket.isOpen());
        port = listener->socket.address.port();
    }

    void TearDown() override
    {
        if (peer)
            peer->stop();
        peer.reset();
        releaseTransceiver(listener);
        resetTransceiversForTest();
        closeAllTemplates();
        Kernel::killAll();
        netClockStop();
        // What installWorldServices put in goes again, as other fixtures expect.
        canonPlacementCells = nullptr;
        graphIdAtHook = nullptr;
        placementServices = PlacementServices();
        templateServices = TemplateServices();
        debugServices.dumpGraph = nullptr;
        damageableServices = DamageableServices();
        gemServices = GemServices();
        squidServices = SquidServices();
        cursorServices = CursorServices();
        for (int i = 0; i < MAX_PLAYERS; ++i)
            setMoney(i, 0);
        createPlayers();
        playerServices = savedServices;
        musicTheme = savedTheme;
        resetLoginCounters();
        setMyPlayerId(0, 0);
        playerIdKnown = 0;
        mySubId = 0;
        myName[0] = 0;
        allocZacketTables();
        registerZacketTypes();
        theConfiguration.clear();
        TerrainTest::TearDown();
    }

    void startGame()
    {
        startLocalLoopback();
        sendLoginRequest();
        ASSERT_TRUE(pump([] { return (players[1].flags & PF_READY) != 0; }));
        setMoney(2, 1000);
        peer = std::make_unique<PeerProcess>();
        ASSERT_TRUE(peer->start({QM_ZACKET_PEER, "client", std::to_string(port), std::to_string(PEER_SUB), "Peer",
                                 std::to_string(homeCanon)}));
        ASSERT_TRUE(pump([&] {
            for (const std::string& l : lines)
                if (l.rfind("hash ", 0) == 0)
                    return true;
            return false;
        }, 60.0)) << printed();
        ASSERT_FALSE(ask("clock", "clock").empty());
        ASSERT_FALSE(ask("run", "running").empty());
    }

    // A free place on player 2's home island for a piece of the type.
    BoardCoord spotFor(int type, int skip = 0)
    {
        for (int i = 0; i < islandList.getTotal(); ++i) {
            BoardRect r = islandList.rect(i);
            for (int y = (int)r.y0 + 2; y < r.y1 - 2; ++y)
                for (int x = (int)r.x0 + 2; x < r.x1 - 2; ++x)
                    if (typeOf(type).canPlaceAt(0, (float)x, (float)y, 0, 2, 0) && skip-- <= 0)
                        return BoardCoord{(float)x, (float)y};
        }
        return BoardCoord{-1, -1};
    }

    static int pieceAt(int type, float x, float y)
    {
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && !s->isForm() && s->getType() == type && s->x == x && s->y == y)
                return sid;
        }
        return 0;
    }

    static std::string myHash()
    {
        int n = 0;
        uint64_t h = sharedBoardHash(&n);
        char text[64];
        snprintf(text, sizeof text, "hash %016llx %d", (unsigned long long)h, n);
        return text;
    }

    static std::string at(int type, BoardCoord c)
    {
        return std::to_string(type) + " " + std::to_string((int)c.x) + " " + std::to_string((int)c.y);
    }

    PlayerServices savedServices;
    int savedTheme = 0;
    int port = 0;
    int homeCanon = -1;
};

// What the peer says of the piece of a type at a place: sid, hit points,
// maximum, building, build seconds (empty when there is none).
struct PeerPiece {
    int sid = 0, hp = 0, max = 0, building = 0;
    double span = 0;
};

TEST_F(ConstructionProcessTest, PieceDroppedOnTheClientStandsOnBothBoardsUnderOneSidAndIsBuiltInTenSeconds)
{
    startGame();
    BoardCoord a = spotFor(TYPE_SUN_FLYER);
    ASSERT_GT(a.x, 0) << "no place for a flyer on the client's island";
    const int cost = (int)typeOf(TYPE_SUN_FLYER).cost;

    std::vector<std::string> dropped = ask("build " + at(TYPE_SUN_FLYER, a), "dropped");
    ASSERT_EQ(dropped.size(), 3u) << printed();
    int ghost = atoi(dropped[1].c_str());
    EXPECT_TRUE(ghost >= 5 && ghost < FIRST_SERVER_SID) << "the prediction stands under a client sid: " << ghost;
    EXPECT_EQ(atoi(dropped[2].c_str()), 1000 - cost) << "the cursor takes the price";

    // The game server places it under a server sid and charges it once.
    int sid = 0;
    ASSERT_TRUE(pump([&] { return (sid = pieceAt(TYPE_SUN_FLYER, a.x, a.y)) != 0; }));
    EXPECT_GE(sid, FIRST_SERVER_SID);
    EXPECT_LT(sid, FIRST_PREDICTABLE_SID);
    MainSquid* m = mainSquidAt(sid);
    EXPECT_EQ(m->getPlayerId(), 2);
    EXPECT_TRUE(m->isAbstract());
    ConstructionProcess* build = constructionOf(sid);
    ASSERT_TRUE(build);
    EXPECT_NEAR(build->endTime - build->startTime, DEFAULT_BUILD_SECONDS, 1e-9);
    const double started = build->startTime;  // the process ends with the build

    // The client's prediction gave way to the same sid, building for 10 s,
    // and the owner was not charged again there.
    PeerPiece seen;
    auto look = [&] {
        std::vector<std::string> w = ask("piece " + at(TYPE_SUN_FLYER, a), "piece");
        seen = PeerPiece();
        if (w.size() == 6)
            seen = PeerPiece{atoi(w[1].c_str()), atoi(w[2].c_str()), atoi(w[3].c_str()), atoi(w[4].c_str()),
                             atof(w[5].c_str())};
        return seen;
    };
    ASSERT_TRUE(pump([&] { return look().sid == sid && seen.span > 0; })) << printed();
    EXPECT_EQ(seen.building, 1);
    EXPECT_NEAR(seen.span, DEFAULT_BUILD_SECONDS, 1e-3);
    EXPECT_EQ(ask("money 2", "money"), (std::vector<std::string>{"money", "2", std::to_string(1000 - cost)}));
    EXPECT_FLOAT_EQ(getMoney(2), (float)(1000 - cost));

    // Ten seconds on, both machines hold it finished at full hit points.
    ASSERT_TRUE(pump([&] { return !m->isAbstract(); }, 15.0));
    EXPECT_EQ(m->hitPoints, m->getMaxHitPoints());
    EXPECT_GE(frameGameTime - started, DEFAULT_BUILD_SECONDS - 0.05);
    ASSERT_TRUE(pump([&] { return look().building == 0; }, 10.0)) << printed();
    EXPECT_EQ(seen.sid, sid);
    EXPECT_EQ(seen.hp, m->getMaxHitPoints());
    EXPECT_EQ(seen.max, m->getMaxHitPoints());
    EXPECT_EQ(ask("hash", "hash "), words(myHash()));
}

TEST_F(ConstructionProcessTest, BuildTheServerRefusesIsRefundedAndItsGhostRemoved)
{
    startGame();
    BoardCoord a = spotFor(TYPE_SUN_FLYER);
    ASSERT_GT(a.x, 0);
    const int sunCost = (int)typeOf(TYPE_SUN_FLYER).cost, windCost = (int)typeOf(TYPE_WIND_FLYER).cost;
    ASSERT_EQ(ask("build " + at(TYPE_SUN_FLYER, a), "dropped").size(), 3u);
    int sid = 0;
    ASSERT_TRUE(pump([&] { return (sid = pieceAt(TYPE_SUN_FLYER, a.x, a.y)) != 0; }));
    ASSERT_TRUE(pump([&] { return word(ask("piece " + at(TYPE_SUN_FLYER, a), "piece"), 1) == std::to_string(sid); }));

    // Over the piece still being built the client's cursor lets another
    // type down; the game server refuses it (a piece under construction
    // of another type stands there).
    std::vector<std::string> dropped = ask("build " + at(TYPE_WIND_FLYER, a), "dropped");
    ASSERT_EQ(dropped.size(), 3u) << printed();
    int ghost = atoi(dropped[1].c_str());
    EXPECT_TRUE(ghost >= 5 && ghost < FIRST_SERVER_SID) << ghost;
    EXPECT_EQ(atoi(dropped[2].c_str()), 1000 - sunCost - windCost);

    // The refund comes back and the ghost goes; nothing of it on the server.
    std::string back = std::to_string(1000 - sunCost);
    ASSERT_TRUE(pump([&] { return word(ask("money 2", "money"), 2) == back; })) << printed();
    EXPECT_EQ(ask("piece " + at(TYPE_WIND_FLYER, a), "piece"), (std::vector<std::string>{"piece", "none"}));
    EXPECT_EQ(pieceAt(TYPE_WIND_FLYER, a.x, a.y), 0);
    EXPECT_FLOAT_EQ(getMoney(2), (float)(1000 - sunCost)) << "the refused build was never charged here";
    EXPECT_EQ(word(ask("piece " + at(TYPE_SUN_FLYER, a), "piece"), 1), std::to_string(sid)) << "the first piece stays";
    EXPECT_EQ(ask("hash", "hash "), words(myHash()));
}

}  // namespace
