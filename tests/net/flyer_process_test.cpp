// An aviary of the game server's player launches a flyer that attacks a
// piece of a client that is a separate process: the client follows the
// aviary and the flyer from their process data and both boards agree.
// The test process holds the game-server role (its own client logs in over
// the in-process link); the client is the test peer in its "client" mode,
// logged in over TCP on 127.0.0.1 and running game frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../peer/boardHash.h"
#include "../world/terrainFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/ProcessData.h"
#include "core/money.h"
#include "core/template.h"
#include "display/music.h"
#include "net/serverboard.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "serverLinks.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/aviary.h"
#include "world/flyer.h"
#include "world/worldTick.h"

namespace {

constexpr int HOST_SUB = 2111, PEER_SUB = 2112;

bool ownClientReady = false;
ZacketTypeEntry readyFlagsEntry;
void noteReady(int linkId, const uint8_t* z, size_t size)
{
    if (linkId == GAME_SERVER_ID)
        ownClientReady = true;
    readyFlagsEntry.handler(linkId, z, size);
}

class FlyerProcessTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        // The piece and gun classes, as the game's start-up installs them.
        for (int i = 0; i < NUM_TYPES; ++i)
            savedFactories[i] = registeredTypeFactory(i);
        savedCreators = processDataCreators;
        savedSquidServices = squidServices;
        installDamageable();
        installGuns();

        // Both machines read the calendar clock: no offset and no pause
        // that an earlier test left here.
        savedClock = Clock::now();
        clockOffsetMs = 0;
        pauseCount = 0;
        pausedOffset = frozenGameTime = 0;
        FullTime::calibrate();
        FullTime::frameStep();
        theConfiguration.clear();
        theConfiguration.appendText("simulconnect = 0");
        allocZacketTables();
        registerZacketTypes();
        initTransceivers();
        createPlayers();
        registerServerBoardHandlers();
        setZacketHandler(Z_TERMINATED, &playerLinkEnded);
        readyFlagsEntry = zacketTypes[110];
        ownClientReady = false;
        if (readyFlagsEntry.handler)
            zacketTypes[110].handler = &noteReady;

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
        homeCanon = canonOfSize(2, 2);
        ASSERT_GE(homeCanon, 0);
        battleCentralIsland = terr(canonOfSize(3, 3), 0, 0, 88);
        Template& mine = templates[1];
        mine.create("hostfort", 1);
        mine.writeSubscriber(HOST_SUB, "Host");
        Terr list[TERRITORY_COUNT];
        list[0] = terr(homeCanon, 0, 0, 55, 1 | 2 | 4);
        mine.writeTerritory(list);
        setMyPlayerId(0, 1);
        playerIdKnown = 0;
        listener = new ListeningTransceiver("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        ASSERT_TRUE(listener->socket.isOpen());
        port = listener->socket.address.port();
    }

    void TearDown() override
    {
        EXPECT_EQ(assertReports(), "");
        if (peer)
            peer->stop();
        peer.reset();
        releaseTransceiver(listener);
        resetTransceiversForTest();
        closeAllTemplates();
        Kernel::killAll();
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
        for (int i = 0; i < NUM_TYPES; ++i)
            registerTypeFactory(i, savedFactories[i]);
        processDataCreators = savedCreators;
        squidServices = savedSquidServices;
        resetDamageableState();
        savedClock.restore();
        TerrainTest::TearDown();
    }

    // One pass of the game server's main loop: the links, and with frames
    // on, the clock and the kernel as the battle's main loop runs them.
    bool pump(const std::function<bool()>& done, double seconds = 20.0)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (frames) {
                FullTime::frameStep();
                Kernel::runAll();
                updateGeysers();
            } else {
                frameRealTime = FullTime::realTime();
            }
            listener->receive();
            tickTransceivers();
            flushTransceivers();
            std::string line;
            while (peer && peer->readLine(line, 0.002))
                lines.push_back(line);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
    }
    bool peerSaw(const std::string& prefix)
    {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    size_t countLines(const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::string peerLines(const std::string& prefix)
    {
        std::string out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                out += l + "|";
        return out;
    }
    std::string myHash()
    {
        int n = 0;
        uint64_t h = sharedBoardHash(&n);
        char text[64];
        snprintf(text, sizeof text, "hash %016llx %d", (unsigned long long)h, n);
        return text;
    }
    std::string lastHash()
    {
        std::string h;
        for (const std::string& l : lines)
            if (l.rfind("hash ", 0) == 0)
                h = l;
        return h;
    }
    // Sends a command to the peer and waits for its answer.
    bool command(const std::string& line, const std::function<bool()>& done)
    {
        peer->writeLine(line);
        if (pump(done, 10.0))
            return true;
        ADD_FAILURE() << line << ": the peer printed " << peerLines("");
        return false;
    }

    // Both the own client and the peer's are logged in and hold the board.
    void bothLogIn()
    {
        startLocalLoopback();
        sendLoginRequest();
        ASSERT_TRUE(pump([] { return ownClientReady; }));
        peer = std::make_unique<PeerProcess>();
        ASSERT_TRUE(peer->start({QM_ZACKET_PEER, "client", std::to_string(port), std::to_string(PEER_SUB), "Peer",
                                 std::to_string(homeCanon)}));
        ASSERT_TRUE(pump([&] { return !lastHash().empty(); }, 60.0));
        ASSERT_EQ(lastHash(), myHash());
    }

    TypeFactory savedFactories[NUM_TYPES] = {};
    ProcessDataCreators savedCreators;
    SquidServices savedSquidServices;
    PlayerServices savedServices;
    ListeningTransceiver* listener = nullptr;
    int savedTheme = 0;
    // The game clock's state, put back after the test.
    struct Clock {
        uint32_t baseTick;
        int32_t baseSeconds, clockOffsetMs, pauseCount, frameCounter;
        double frozenGameTime, pausedOffset, frameGameTime, frameRealTime, frameDelta;
        static Clock now()
        {
            return {::baseTick,       ::baseSeconds,  ::clockOffsetMs,  ::pauseCount,    ::frameCounter,
                    ::frozenGameTime, ::pausedOffset, ::frameGameTime, ::frameRealTime, ::frameDelta};
        }
        void restore() const
        {
            ::baseTick = baseTick;
            ::baseSeconds = baseSeconds;
            ::clockOffsetMs = clockOffsetMs;
            ::pauseCount = pauseCount;
            ::frameCounter = frameCounter;
            ::frozenGameTime = frozenGameTime;
            ::pausedOffset = pausedOffset;
            ::frameGameTime = frameGameTime;
            ::frameRealTime = frameRealTime;
            ::frameDelta = frameDelta;
        }
    } savedClock{};
    int port = 0;
    int homeCanon = -1;
    bool frames = false;
    std::unique_ptr<PeerProcess> peer;
    std::vector<std::string> lines;
};

// The live squid of a type and owner whose position is (x, y), 0 none.
int pieceAt(int type, int owner, float x, float y)
{
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->isForm() || s->getType() != type)
            continue;
        MainSquid* m = mainSquidAt(sid);
        if (m->playerId == owner && m->x == x && m->y == y)
            return sid;
    }
    return 0;
}

// The hit points the peer printed for a squid, in order.
std::vector<int> peerHitPoints(const std::vector<std::string>& lines, int sid)
{
    std::vector<int> out;
    std::string prefix = "hp " + std::to_string(sid) + " ";
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0 && l.compare(prefix.size(), 4, "gone") != 0)
            out.push_back(atoi(l.c_str() + prefix.size()));
    return out;
}

TEST_F(FlyerProcessTest, ServerAviaryLaunchesAFlyerThatAttacksAClientPieceAndBothBoardsAgree)
{
    ASSERT_NO_FATAL_FAILURE(bothLogIn());
    // On the battle island: the client's outpost, and north of it a rain
    // aviary of the server's player; the flyer starts two cells above the
    // aviary, within its range of the outpost.
    createAtCommand("(121x 117) outpost # 2");
    int target = pieceAt(TYPE_OUTPOST, 2, 121, 117);
    ASSERT_NE(target, 0);
    int full = mainSquidAt(target)->hitPoints;
    ASSERT_GT(full, 0);
    ASSERT_TRUE(command("watch " + std::to_string(target),
                        [&] { return peerHitPoints(lines, target) == std::vector<int>{full}; }));
    ASSERT_TRUE(command("run", [&] { return peerSaw("running"); }));
    frames = true;
    createAtCommand("(121x 112) rainAviary # 1");
    int aviary = pieceAt(TYPE_RAIN_AVIARY, 1, 121, 112);
    ASSERT_NE(aviary, 0);
    ASSERT_NE(aviaryProcessOf(aviary), nullptr);

    // The aviary builds and launches; the flyer takes the outpost and hurts
    // it on both machines.
    int flyer = 0;
    ASSERT_TRUE(pump(
        [&] {
            flyer = squidAt(aviary)->getQ();
            FlyerProcess* p = flyer ? flyerProcessOf(flyer) : nullptr;
            return p && p->attacking && mainSquidAt(target)->hitPoints < full &&
                   peerHitPoints(lines, target).size() >= 2;
        },
        30.0))
        << peerLines("");
    FlyerProcess* p = flyerProcessOf(flyer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTargetSid(), target);
    EXPECT_EQ(p->getHomeSid(), aviary);
    EXPECT_TRUE(peerSaw("got 115"));
    EXPECT_TRUE(peerSaw("got 57"));
    EXPECT_TRUE(peerSaw("flyerprocess " + std::to_string(flyer) + " 0"));
    EXPECT_LT(peerHitPoints(lines, target).back(), full);

    // Once the flyer hovers at its attack point, the client's flyer is where
    // the server's is, with the same target and home.
    float lastX = -1, lastY = -1;
    int still = 0;
    ASSERT_TRUE(pump(
        [&] {
            MainSquid* m = mainSquidAt(flyer);
            still = m->x == lastX && m->y == lastY ? still + 1 : 0;
            lastX = m->x;
            lastY = m->y;
            return still > 30;
        },
        10.0));
    std::string f = std::to_string(flyer);
    ASSERT_TRUE(command("flyer " + f, [&] { return peerSaw("flyer " + f + " "); }));
    char mine[128];
    snprintf(mine, sizeof mine, "flyer %d 0 %d %d %.3f %.3f|", flyer, target, aviary, (double)squidAt(flyer)->x,
             (double)squidAt(flyer)->y);
    EXPECT_EQ(peerLines("flyer " + f + " "), mine);
    ASSERT_TRUE(command("aviary " + std::to_string(aviary), [&] { return peerSaw("aviary "); }));
    EXPECT_EQ(peerLines("aviary "), "aviary " + std::to_string(aviary) + " 5 0|");
    // And the same board.
    size_t hashes = countLines("hash ");
    ASSERT_TRUE(command("hash", [&] { return countLines("hash ") > hashes; }));
    EXPECT_EQ(lastHash(), myHash());
}

}  // namespace
