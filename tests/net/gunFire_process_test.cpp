// A cannon of the game server's player fires at a piece of a client that is
// a separate process: both machines show the shot and take the same damage.
// The test process holds the game-server role (its own client logs in over
// the in-process link); the client is the test peer in its "client" mode,
// logged in over TCP on 127.0.0.1 and running game frames.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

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
#include "platform/ptime.h"
#include "serverLinks.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/worldTick.h"

namespace {

constexpr int HOST_SUB = 2101, PEER_SUB = 2102;

bool ownClientReady = false;
ZacketTypeEntry readyFlagsEntry;
void noteReady(int linkId, const uint8_t* z, size_t size)
{
    if (linkId == GAME_SERVER_ID)
        ownClientReady = true;
    readyFlagsEntry.handler(linkId, z, size);
}

class GunFireProcessTest : public TerrainTest {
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
        plat::setTickSource(nullptr);
        savedClock.restore();
        TerrainTest::TearDown();
    }

    // One pass of the game server's main loop: the links, and once frames
    // run, a frame on the hand-driven clock that both machines share: the
    // clock moves on by a step, the frame runs, and the peer runs its frame
    // at the same time before the pass ends. No result depends on how fast
    // either process runs.
    bool pass()
    {
        frameRealTime = FullTime::realTime();
        listener->receive();
        tickTransceivers();
        flushTransceivers();
        std::string line;
        if (frames) {
            handTick() += STEP_MS;
            FullTime::frameStep();
            Kernel::runAll();
            updateGeysers();
            flushTransceivers();
            // What this frame sent must be in the peer's socket before the
            // peer runs the same frame, or it would take it a frame later.
            if (!delivered())
                return false;
            std::string want = "tick " + std::to_string(handTick());
            peer->writeLine("tick " + std::to_string(baseTick) + " " + std::to_string(baseSeconds) + " " +
                            std::to_string(handTick()));
            for (;;) {
                if (!peer->readLine(line, 30.0)) {
                    ADD_FAILURE() << "the peer ran no frame at " << want << ": " << peerLines("");
                    return false;
                }
                if (line == want)
                    break;
                lines.push_back(line);
            }
        }
        while (peer && peer->readLine(line, 0.002))
            lines.push_back(line);
        return true;
    }
    // Every byte the links sent has reached the other end (the stream
    // sockets hold nothing unacknowledged).
    bool delivered()
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            bool empty = true;
            for (int id = 0; id < NUM_TRANSCEIVERS && empty; ++id) {
                Transceiver* link = getTransceiver(id);
                if (!link || !link->isStream() || link->socket.handle < 0)
                    continue;
                int unsent = 0;
                if (link->socket.queueEnd != link->socket.queueStart ||
                    (ioctl(link->socket.handle, SIOCOUTQ, &unsent) == 0 && unsent > 0)) {
                    empty = false;
                    link->flush();
                }
            }
            if (empty)
                return true;
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "what the server sent did not reach the peer";
                return false;
            }
            plat::sleepMs(1);
        }
    }
    bool pump(const std::function<bool()>& done, double seconds = 20.0)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (!pass())
                return false;
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
    }
    // Frames from now on, on the hand-driven clock, which goes on from the
    // real tick of this moment; the peer takes the same clock first.
    bool startFrames()
    {
        handTick() = plat::tickMs();
        plat::setTickSource(readHandTick);
        FullTime::frameStep();
        std::string want = "tick " + std::to_string(handTick());
        peer->writeLine("tick " + std::to_string(baseTick) + " " + std::to_string(baseSeconds) + " " +
                        std::to_string(handTick()));
        if (!command("run", [&] { return peerSaw(want) && peerSaw("running"); }))
            return false;
        frames = true;
        return true;
    }
    static constexpr uint32_t STEP_MS = 20;
    static uint32_t& handTick()
    {
        static uint32_t tick = 0;
        return tick;
    }
    static uint32_t readHandTick() { return handTick(); }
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

TEST_F(GunFireProcessTest, ServerCannonHitsAClientPieceAndBothTakeTheSameDamage)
{
    ASSERT_NO_FATAL_FAILURE(bothLogIn());
    // Both on the battle island: the client's outpost, and six cells north
    // of it a cannon of the server's player, its barrel facing south.
    createAtCommand("(121x 118) outpost # 2");
    int target = pieceAt(TYPE_OUTPOST, 2, 121, 118);
    ASSERT_NE(target, 0);
    int full = mainSquidAt(target)->hitPoints;
    ASSERT_GT(full, 0);
    ASSERT_TRUE(command("watch " + std::to_string(target),
                        [&] { return peerHitPoints(lines, target) == std::vector<int>{full}; }));
    ASSERT_TRUE(startFrames());
    createAtCommand("(120x 112) sunCannon # 1");
    int cannon = pieceAt(TYPE_SUN_CANNON, 1, 120, 112);
    ASSERT_NE(cannon, 0);
    ASSERT_TRUE(command("timer " + std::to_string(cannon), [&] { return peerSaw("timer " + std::to_string(cannon) + " watched"); }));
    std::vector<int> mine{full};
    // The game times at which the cannon took its target and its shot hit.
    double targetTime = -1, hitTime = -1;
    ASSERT_TRUE(pump(
        [&] {
            GunProcess* g = gunProcessOf(cannon);
            if (targetTime < 0 && g && g->getTarget() == target)
                targetTime = frameGameTime;
            int hp = squidAt(target)->isFree() ? 0 : mainSquidAt(target)->hitPoints;
            if (mine.back() != hp) {
                mine.push_back(hp);
                if (hitTime < 0)
                    hitTime = frameGameTime;
            }
            return mine.size() >= 2 && peerHitPoints(lines, target).size() >= 2;
        },
        30.0))
        << peerLines("");
    GunProcess* gp = gunProcessOf(cannon);
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->getTarget(), target);

    // The client followed the server's gun and fired its own shot.
    std::string c = std::to_string(cannon), t = std::to_string(target);
    EXPECT_TRUE(peerSaw("got 58"));
    EXPECT_TRUE(peerSaw("fire " + c));
    EXPECT_TRUE(peerSaw("missile " + c + " " + t));
    ASSERT_TRUE(command("gun " + c, [&] { return peerSaw("gun " + c + " "); }));
    std::string gunLine = peerLines("gun " + c + " ");
    EXPECT_EQ(gunLine.substr(gunLine.rfind(' ') + 1), t + "|");
    // The damage of a first shot: the cannon's rate times the time from
    // taking the target to the hit, both times counted in whole eighths of
    // a second as the shot timer keeps them (three seconds' worth past
    // 30 s), cut to whole hit points; the same on both machines.
    ASSERT_GE(targetTime, 0);
    ASSERT_GE(hitTime, targetTime);
    const float rate = typeOf(TYPE_SUN_CANNON).hpPerSec;
    ASSERT_GT(rate, 0);
    auto eighths = [](double t) {
        double whole = std::floor(t);
        return (long long)std::fmod(whole, 4096.0) * 8 + (long long)std::floor((t - whole) * 8.0);
    };
    float dt = (float)((eighths(hitTime) - eighths(targetTime)) / 8.0);
    float amount = dt < 0 || dt > 30 ? 3 * rate : dt * rate;
    EXPECT_EQ(full - mine[1], (int)amount) << "taken at " << targetTime << ", hit at " << hitTime << ", rate " << rate << "; " << peerLines("timer") << peerLines("fire") << peerLines("missile");
    std::vector<int> theirs = peerHitPoints(lines, target);
    EXPECT_LT(mine[1], full);
    EXPECT_EQ(theirs[1], mine[1]) << std::fixed << "taken at " << targetTime << ", hit at " << hitTime << "; " << peerLines("timer") << peerLines("hp");
    // And the same board.
    size_t hashes = countLines("hash ");
    ASSERT_TRUE(command("hash", [&] { return countLines("hash ") > hashes; }));
    EXPECT_EQ(lastHash(), myHash());
}

}  // namespace
