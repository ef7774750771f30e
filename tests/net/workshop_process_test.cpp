// Workshops and bridges between two processes: this process holds the
// game-server role, a client peer logs in over TCP on 127.0.0.1.  An upgrade
// the client asks for runs its type's full time on both machines and is
// paid once; a bridge of the game server stands on both boards under one
// sid, its cut back to an end piece and its fall reach the client.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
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
#include "core/SquidHash.h"
#include "core/forms.h"
#include "core/regular.h"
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
#include "world/bridge.h"
#include "world/construction.h"
#include "world/factory.h"
#include "world/gem.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/worldServices.h"

namespace {

constexpr int HOST_SUB = 2011, PEER_SUB = 2012;

// Word i of a reply, "" when the reply is shorter.
std::string word(const std::vector<std::string>& w, size_t i) { return i < w.size() ? w[i] : std::string(); }

class WorkshopProcessTest : public TerrainTest, protected ServerPeerTalk {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        graphsEnabled = 1;  // a bridge is laid from ground a producer reaches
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
        // The classes of the game's own type table.
        for (int t : {(int)TYPE_WIND_FACTORY, (int)TYPE_OUTPOST, (int)TYPE_BRIDGE})
            savedFactory[t] = getType(t)->factory;
        getType(TYPE_WIND_FACTORY)->factory = &createFactory;
        getType(TYPE_OUTPOST)->factory = &createOutpost;
        getType(TYPE_BRIDGE)->factory = &createBridge;
        listener = new ListeningTransceiver("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        ASSERT_TRUE(listener->socket.isOpen());
        port = listener->socket.address.port();
    }

    void TearDown() override
    {
        if (peer)
            peer->stop();
        peer.reset();
        for (const auto& [t, f] : savedFactory)
            getType(t)->factory = f;
        releaseTransceiver(listener);
        resetTransceiversForTest();
        closeAllTemplates();
        Kernel::killAll();
        resetFactories();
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

    // The first new line that starts with either word.
    std::vector<std::string> askEither(const std::string& command, const std::string& a, const std::string& b)
    {
        size_t from = lines.size();
        peer->writeLine(command);
        std::vector<std::string> got;
        pump([&] {
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind(a, 0) == 0 || lines[i].rfind(b, 0) == 0) {
                    got = words(lines[i]);
                    return true;
                }
            return false;
        });
        return got;
    }

    void startGame(float money = 1000)
    {
        startLocalLoopback();
        sendLoginRequest();
        ASSERT_TRUE(pump([] { return (players[1].flags & PF_READY) != 0; }));
        setMoney(2, money);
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
        ASSERT_FALSE(ask("classes", "classes").empty());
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
    std::map<int, TypeFactory> savedFactory;
};


TEST_F(WorkshopProcessTest, AnUpgradeTheClientAsksForRunsItsFullTimeOnBothMachines)
{
    const float cost = typeOf(TYPE_WIND_FACTORY).cost;
    startGame(2 * cost + 100);
    BoardCoord a = spotFor(TYPE_WIND_FACTORY);
    ASSERT_GT(a.x, 0) << "no place for a workshop on the client's island";
    MainSquid* w = static_cast<MainSquid*>(createSquid(TYPE_WIND_FACTORY, ALLOC_SERVER));
    w->setPlayerId(2);
    w->setHitPoints(w->getMaxHitPoints());
    w->popAt(a.x, a.y, pfFIRST_POP);
    const int sid = w->getSid();
    const std::string id = std::to_string(sid);
    ASSERT_TRUE(pump([&] { return word(ask("level " + id, "level"), 2) == "0"; })) << printed();

    EXPECT_EQ(ask("upgrade " + id, "upgrade"), (std::vector<std::string>{"upgrade", id, "asked"}));
    ASSERT_TRUE(pump([&] { return findRegularProcess(sid, FACTORY_UPGRADE_EVENT) != nullptr; })) << printed();
    const double asked = frameGameTime;
    EXPECT_FLOAT_EQ(getMoney(2), cost + 100) << "paid once, on the game server";
    ASSERT_TRUE(pump([&] { return word(ask("level " + id, "level"), 3) == "1"; })) << "the client runs it too";
    EXPECT_EQ(word(ask("money 2", "money"), 2), std::to_string((int)(cost + 100)));

    // The game server's workshop rises after the type's time, not before.
    ASSERT_TRUE(pump([&] { return w->getLevel() == 1; }, 25.0));
    EXPECT_GE(frameGameTime - asked, upgradeSecondsOf(TYPE_WIND_FACTORY) - 0.05);
    EXPECT_LT(frameGameTime - asked, upgradeSecondsOf(TYPE_WIND_FACTORY) + 1.0);
    // The client's rises on its own timer, at about the same time.
    auto upgradedOnPeer = [&] {
        for (const std::string& l : lines)
            if (l == "upgraded " + id + " 1")
                return true;
        return false;
    };
    ASSERT_TRUE(pump(upgradedOnPeer, 5.0)) << printed();
    EXPECT_GE(frameGameTime - asked, upgradeSecondsOf(TYPE_WIND_FACTORY) - 1.0);
    EXPECT_EQ(ask("level " + id, "level"), (std::vector<std::string>{"level", id, "1", "0"}));
}

TEST_F(WorkshopProcessTest, ABridgeTheClientLaysThroughTheCursorStandsOnBothBoards)
{
    startGame();
    // A bridge is laid from the player's own ground that one of its
    // producers reaches: an outpost of the client claims the island it
    // stands on (on both machines) and delivers there.
    BoardCoord a = spotFor(TYPE_OUTPOST);
    ASSERT_GT(a.x, 0) << "no place for an outpost";
    MainSquid* w = static_cast<MainSquid*>(createSquid(TYPE_OUTPOST, ALLOC_SERVER));
    w->setPlayerId(2);
    w->setHitPoints(w->getMaxHitPoints());
    w->popAt(a.x, a.y, pfFIRST_POP);
    ASSERT_EQ(islePlayerAt(BoardCoord{a.x, a.y}), 2) << "the outpost claims its island";
    const std::string outpost = std::to_string(w->getSid());
    ASSERT_TRUE(pump([&] { return word(ask("level " + outpost, "level"), 2) == "0"; })) << printed();

    // The first cell of open sky beside the island that the client's cursor
    // takes, east or west of its edge.
    int bx = -1, by = -1, sid = 0, tried = 0;
    std::string refusals;
    for (int y = 1; y < 255 && !sid && tried < 12; ++y)
        for (int x = 2; x < 254 && !sid && tried < 12; ++x) {
            int ground = sidAtCell(x, y);
            if (!ground || !(squidAt(ground)->getGenus() & gISLAND) || squidAt(ground)->getType() == TYPE_NO_ISLAND)
                continue;
            if (graphIdOfSquid(ground) != graphIdOfSquid(w->getSid()))
                continue;
            for (int side : {1, -1}) {
                int cx = x + side;
                if (sid || sidAtCell(cx, y) || sidAtCell(cx + side, y))
                    continue;
                ++tried;
                std::vector<std::string> got = askEither("build " + std::to_string(TYPE_BRIDGE) + " " +
                                                             std::to_string(cx) + " " + std::to_string(y),
                                                         "dropped", "refused");
                if (word(got, 0) != "dropped") {
                    for (const std::string& g : got)
                        refusals += g + " ";
                    refusals += "\n";
                    continue;
                }
                if (pump([&] { return bridgeAt(sidAtCell(cx, y)) != nullptr; }, 20.0))
                    bx = cx, by = y, sid = sidAtCell(cx, y);
            }
        }
    ASSERT_NE(sid, 0) << "no bridge of the client stands; refused:\n" << refusals << "the peer printed:\n" << printed();
    // The game server's piece, under its own sid, the client's.
    EXPECT_GE(sid, FIRST_SERVER_SID);
    EXPECT_LT(sid, FIRST_PREDICTABLE_SID);
    EXPECT_EQ(mainSquidAt(sid)->getPlayerId(), 2);
    const std::string cell = std::to_string(bx) + " " + std::to_string(by);
    // The client's board holds the same piece under the same sid (its own
    // prediction replaced), with the same shape.
    const std::string letter(1, (char)mainSquidAt(sid)->getFrameSequence());
    ASSERT_TRUE(pump([&] {
        std::vector<std::string> got = ask("bridge " + cell, "bridge");
        return word(got, 1) == std::to_string(sid) && word(got, 2) == letter;
    })) << printed();

    // Out of support on the game server: it falls on the client too.
    lowerSupport(sid, 100);
    EXPECT_FALSE(bridgeAt(sid));
    ASSERT_TRUE(pump([&] { return ask("bridge " + cell, "bridge") == std::vector<std::string>{"bridge", "none"}; }))
        << printed();
}

TEST_F(WorkshopProcessTest, ABridgeTheServerCutsAndDropsFollowsOnTheClient)
{
    startGame();
    // A cell of open sky east of one of the client's island tiles.
    int bx = -1, by = -1;
    for (int y = 1; y < 255 && bx < 0; ++y)
        for (int x = 1; x < 254 && bx < 0; ++x) {
            int ground = sidAtCell(x, y);
            if (!ground || !(squidAt(ground)->getGenus() & gISLAND) || sidAtCell(x + 1, y) || sidAtCell(x + 2, y))
                continue;
            int island = islandList.islandAt(BoardCoord{(float)x, (float)y});
            if (squidAt(ground)->playerId == 2 || islandList.ownerOf(island) == 2)
                bx = x + 1, by = y;
        }
    ASSERT_GT(bx, 0) << "no open sky beside the client's island";
    const VeltType& t = typeOf(TYPE_BRIDGE);
    MainSquid* b = static_cast<MainSquid*>(createSquid(TYPE_BRIDGE, ALLOC_SERVER));
    b->frame = (uint8_t)t.findFrameOrNone('K', 'P', 0);
    b->setPlayerId(2);
    b->popAt((float)bx, (float)by, pfFIRST_POP);
    const int sid = b->getSid();
    ASSERT_TRUE(bridgeAt(sid));
    const std::string cell = std::to_string(bx) + " " + std::to_string(by);
    ASSERT_TRUE(pump([&] { return word(ask("bridge " + cell, "bridge"), 1) == std::to_string(sid); })) << printed();
    EXPECT_EQ(word(ask("bridge " + cell, "bridge"), 2), "K");

    // Cut toward the open sky east of it: an end piece facing the island
    // takes its place on both boards.
    cutBridgeNow(sid, (float)bx + 1, (float)by);
    int now = sidAtCell(bx, by);
    ASSERT_TRUE(bridgeAt(now)) << "the cut leaves an end piece";
    EXPECT_NE(now, sid);
    EXPECT_EQ(mainSquidAt(now)->getFrameSequence(), 'M');
    EXPECT_EQ(bridgeAt(now)->supportLevel(), 4);
    ASSERT_TRUE(pump([&] {
        std::vector<std::string> w = ask("bridge " + cell, "bridge");
        return word(w, 1) == std::to_string(now) && word(w, 2) == "M";
    })) << printed();

    // Out of support on the game server: it falls on the client too.
    lowerSupport(now, 100);
    EXPECT_FALSE(bridgeAt(now));
    ASSERT_TRUE(pump([&] { return ask("bridge " + cell, "bridge") == std::vector<std::string>{"bridge", "none"}; }))
        << printed();
}

}  // namespace
