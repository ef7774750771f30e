// The game server's side of a talk with one test peer over a real link:
// frames of the server's loop that gather what the peer prints, and
// commands asked of the peer with the line that answers them.
#pragma once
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
#include "core/ProcessData.h"
#include "core/money.h"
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
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/worldTick.h"

inline std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

class ServerPeerTalk {
public:
    virtual ~ServerPeerTalk() = default;

protected:
    // Work of the server's frame just before the kernel's sweep.
    virtual void beforeKernel() {}

    // Frames of the game server (the clock, its links, the kernel, the
    // flush), the peer's output gathered, until done() holds or the
    // deadline passes.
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

    // One frame of the server's loop; false ends the pump at once.
    virtual bool pass()
    {
        FullTime::frameStep();
        listener->receive();
        tickTransceivers();
        beforeKernel();
        Kernel::runAll();
        flushTransceivers();
        gather(0.003);
        return true;
    }

    // The lines the peer printed by now, each waited for at most `seconds`.
    void gather(double seconds)
    {
        std::string line;
        while (peer && peer->readLine(line, seconds))
            lines.push_back(line);
    }

    // Sends a command to the peer and answers its reply: the first new line
    // that starts with `reply`.
    std::vector<std::string> ask(const std::string& command, const std::string& reply, double seconds = 20.0)
    {
        size_t from = lines.size();
        peer->writeLine(command);
        std::vector<std::string> got;
        pump([&] {
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind(reply, 0) == 0) {
                    got = words(lines[i]);
                    return true;
                }
            return false;
        }, seconds);
        if (got.empty())
            ADD_FAILURE() << "no \"" << reply << "\" after \"" << command << "\"; the peer printed:\n" << printed();
        return got;
    }

    // What the peer printed, but for the zackets it got.
    std::string printed() const
    {
        std::string s;
        for (const std::string& l : lines)
            if (l.rfind("got ", 0) != 0)
                s += l + "\n";
        return s;
    }

    // Whether the peer printed a line that starts with `prefix`; how many
    // such lines; those lines joined by '|'; the last of them ("" none).
    bool peerSaw(const std::string& prefix) const { return countLines(prefix) > 0; }
    size_t countLines(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::string peerLines(const std::string& prefix) const
    {
        std::string out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                out += l + "|";
        return out;
    }
    std::string lastLine(const std::string& prefix) const
    {
        std::string found;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                found = l;
        return found;
    }
    // The peer's last thirty lines, for a failure's message.
    std::string peerLog() const
    {
        std::string all;
        for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i)
            all += lines[i] + "|";
        return all;
    }

    // Sends a command to the peer and waits (ten seconds at most) for done().
    bool command(const std::string& line, const std::function<bool()>& done)
    {
        peer->writeLine(line);
        if (pump(done, 10.0))
            return true;
        ADD_FAILURE() << line << ": the peer printed " << peerLines("");
        return false;
    }

    // This board's shared hash as the peer prints its own: "hash H N".
    static std::string myHash()
    {
        int n = 0;
        uint64_t h = sharedBoardHash(&n);
        char text[64];
        snprintf(text, sizeof text, "hash %016llx %d", (unsigned long long)h, n);
        return text;
    }

    // The hand-driven clock that both machines share once frames run: each
    // frame moves it on by a step, and the peer runs the same frame before
    // the server's frame ends, so no result depends on how fast either
    // process runs.
    static constexpr uint32_t STEP_MS = 20;
    static uint32_t& handTick()
    {
        static uint32_t tick = 0;
        return tick;
    }
    static uint32_t readHandTick() { return handTick(); }
    // Tells the peer the clock's base and the hand tick; the line it
    // answers once it has run that frame.
    std::string tellPeerTheTick()
    {
        peer->writeLine("tick " + std::to_string(baseTick) + " " + std::to_string(baseSeconds) + " " +
                        std::to_string(handTick()));
        return "tick " + std::to_string(handTick());
    }
    // The peer's frame at the hand tick, what it printed before it gathered.
    bool peerRunsTheFrame()
    {
        std::string want = tellPeerTheTick(), line;
        for (;;) {
            if (!peer->readLine(line, 30.0)) {
                ADD_FAILURE() << "the peer ran no frame at " << want << ": " << peerLog();
                return false;
            }
            if (line == want)
                return true;
            lines.push_back(line);
        }
    }

    std::unique_ptr<PeerProcess> peer;
    std::vector<std::string> lines;
    ListeningTransceiver* listener = nullptr;
};

// A battle this process serves as game server and player 1 ("Host"), with a
// seat for a client peer ("Peer" on 127.0.0.1) that logs in over TCP on a
// free port.  SetUp and TearDown of a test call the steps in the order its
// start-up needs; closeSeats() puts back what the seats changed.
class ServedBattleTest : public TerrainTest, protected ServerPeerTalk {
protected:
    // The zacket tables, the links and the players as start-up makes them,
    // simultaneous connects off.
    static void openZackets()
    {
        theConfiguration.clear();
        theConfiguration.appendText("simulconnect = 0");
        allocZacketTables();
        registerZacketTypes();
        initTransceivers();
        createPlayers();
    }
    // The server board's handlers; a link that ends logs its player out.
    static void serveBoard()
    {
        registerServerBoardHandlers();
        setZacketHandler(ZTerminated, &playerLinkEnded);
    }

    // The ready flags (zacket 110) that come back to this machine's own
    // client over the in-process link are noted in ownClientReady().
    static bool& ownClientReady()
    {
        static bool ready = false;
        return ready;
    }
    static ZacketTypeEntry& readyEntry()
    {
        static ZacketTypeEntry entry;
        return entry;
    }
    static void noteReady(int linkId, Transceiver* link, const uint8_t* z, size_t size)
    {
        if (linkId == GAME_SERVER_ID)
            ownClientReady() = true;
        if (readyEntry().linkHandler)
            readyEntry().linkHandler(linkId, link, z, size);
        else if (readyEntry().handler)
            readyEntry().handler(linkId, z, size);
    }
    static void watchOwnReady()
    {
        readyEntry() = zacketTypes[110];
        ownClientReady() = false;
        setZacketHandler(110, &noteReady);
    }

    // Player 1 (host) and the peer's player in their seats, this machine the
    // battle's game server and boss; status notices, tells and the Vorm
    // Power display go nowhere.  Then player 1's fort (one territory of a
    // 2x2 canon, homeCanon), the battle's central island, and the listener.
    void seatHostAndPeer(int hostSub, int peerSub, int peerPlayer = 2)
    {
        this->peerSub = peerSub;
        savedPlayerServices = playerServices;
        savedTheme = musicTheme;
        playerServices.setStatusNotice = [](int, int, int, int) {};
        playerServices.tell = [](const char*) {};
        playerServices.refreshVormPowerDisplay = [] {};
        resetLoginCounters();
        inBattleMode = 1;
        server = boss = 1;
        mySubId = hostSub;
        snprintf(myName, sizeof myName, "Host");
        struct Seat {
            int id, sub;
            const char* name;
            const char* address;
        } seats[] = {{1, hostSub, "Host", ""}, {peerPlayer, peerSub, "Peer", "127.0.0.1"}};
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
        mine.writeSubscriber(hostSub, "Host");
        Terr list[TERRITORY_COUNT];
        list[0] = terr(homeCanon, 0, 0, 55, 1 | 2 | 4);
        mine.writeTerritory(list);
        setMyPlayerId(0, 1);
        playerIdKnown = 0;
        listener = new ListeningTransceiver("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        ASSERT_TRUE(listener->socket.isOpen());
        port = listener->socket.address.port();
    }

    // This machine's own client logs in over the in-process link and takes
    // its ready flags.
    void hostLogsIn()
    {
        startLocalLoopback();
        sendLoginRequest();
        ASSERT_TRUE(pump([] { return ownClientReady(); }));
    }
    // The peer in its "client" mode, logging in with the seat's subscriber
    // and the home canon.
    void startPeerClient()
    {
        peer = std::make_unique<PeerProcess>();
        ASSERT_TRUE(peer->start({QM_ZACKET_PEER, "client", std::to_string(port), std::to_string(peerSub), "Peer",
                                 std::to_string(homeCanon)}));
    }
    // Asks the peer a set-up word before any of the board reaches it and
    // waits for the word to come back.
    void peerSetsUp(const std::string& word)
    {
        peer->writeLine(word);
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line != word) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "no answer to \"" << word << "\"";
            if (!peer->readLine(line, 1.0))
                line.clear();
        }
    }
    // Both the own client and the peer are logged in and hold one board.
    void bothLogIn()
    {
        ASSERT_NO_FATAL_FAILURE(hostLogsIn());
        ASSERT_NO_FATAL_FAILURE(startPeerClient());
        ASSERT_TRUE(pump([&] { return !lastLine("hash ").empty(); }, 60.0));
        ASSERT_EQ(lastLine("hash "), myHash());
    }

    // No assertion came; the peer stopped, the links, templates and the
    // kernel's processes gone.
    void closeLinks()
    {
        EXPECT_EQ(assertReports(), "");
        if (peer)
            peer->stop();
        peer.reset();
        releaseTransceiver(listener);
        listener = nullptr;
        resetTransceiversForTest();
        closeAllTemplates();
        Kernel::killAll();
    }
    // The money, the players, the services and theme, the login and the
    // zacket tables as they were.
    void closeSeats()
    {
        for (int i = 0; i < MAX_PLAYERS; ++i)
            setMoney(i, 0);
        createPlayers();
        playerServices = savedPlayerServices;
        musicTheme = savedTheme;
        resetLoginCounters();
        setMyPlayerId(0, 0);
        playerIdKnown = 0;
        mySubId = 0;
        myName[0] = 0;
        allocZacketTables();
        registerZacketTypes();
        theConfiguration.clear();
    }

    // A battle with the game's own piece and gun classes on the calendar
    // clock: `installMore` adds a test's own classes, `registerMore` its own
    // zacket handlers; then both seats.  closeGunBattle() undoes it.
    void openGunBattle(int hostSub, int peerSub, void (*installMore)() = nullptr, void (*registerMore)() = nullptr)
    {
        keepPieceClasses();
        installDamageable();
        installGuns();
        if (installMore)
            installMore();
        useCalendarClock();
        openZackets();
        serveBoard();
        if (registerMore)
            registerMore();
        watchOwnReady();
        ASSERT_NO_FATAL_FAILURE(seatHostAndPeer(hostSub, peerSub));
    }
    void closeGunBattle()
    {
        closeLinks();
        closeSeats();
        restorePieceClasses();
        savedClock.restore();
    }
    // One pass of the game server's main loop on the real clock: the links,
    // and with frames on, the clock and the kernel as the battle's main loop
    // runs them.
    bool realTimePass(bool frames)
    {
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
        gather(0.002);
        return true;
    }

    // The piece classes, the process-data creators and the squid services
    // as they are, for a test that installs the game's own; put back, with
    // the damage state emptied, by restorePieceClasses().
    void keepPieceClasses()
    {
        for (int i = 0; i < NUM_TYPES; ++i)
            savedFactories[i] = registeredTypeFactory(i);
        savedCreators = processDataCreators;
        savedSquidServices = squidServices;
    }
    void restorePieceClasses()
    {
        for (int i = 0; i < NUM_TYPES; ++i)
            registerTypeFactory(i, savedFactories[i]);
        processDataCreators = savedCreators;
        squidServices = savedSquidServices;
        resetDamageableState();
    }

    // Both machines read the calendar clock: no offset and no pause that an
    // earlier test left here.  The clock's state comes back with
    // savedClock.restore().
    void useCalendarClock()
    {
        savedClock = GameClock::now();
        clockOffsetMs = 0;
        pauseCount = 0;
        pausedOffset = frozenGameTime = 0;
        FullTime::calibrate();
        FullTime::frameStep();
    }

    // The live squid of a type and owner (any owner when negative) whose
    // position is (x, y), 0 none.
    static int pieceAt(int type, int owner, float x, float y)
    {
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (s->isFree() || s->isDead() || s->isForm() || s->getType() != type)
                continue;
            MainSquid* m = mainSquidAt(sid);
            if ((owner < 0 || m->playerId == owner) && m->x == x && m->y == y)
                return sid;
        }
        return 0;
    }
    // The hit points the peer printed for a squid ("hp SID N"), in order.
    static std::vector<int> peerHitPoints(const std::vector<std::string>& lines, int sid)
    {
        std::vector<int> out;
        std::string prefix = "hp " + std::to_string(sid) + " ";
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0 && l.compare(prefix.size(), 4, "gone") != 0)
                out.push_back(atoi(l.c_str() + prefix.size()));
        return out;
    }

    // The game clock's state, kept and put back by a test that moves it.
    struct GameClock {
        uint32_t baseTick;
        int32_t baseSeconds, clockOffsetMs, pauseCount, frameCounter;
        double frozenGameTime, pausedOffset, frameGameTime, frameRealTime, frameDelta;
        static GameClock now()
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
    };

    PlayerServices savedPlayerServices;
    TypeFactory savedFactories[NUM_TYPES] = {};
    ProcessDataCreators savedCreators;
    SquidServices savedSquidServices;
    GameClock savedClock{};
    int savedTheme = 0;
    int port = 0;
    int peerSub = 0;
    int homeCanon = -1;
};
