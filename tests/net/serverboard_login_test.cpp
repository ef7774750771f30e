// The game server's login in this process: its own client logs in over the
// in-process link, and a second client is a separate process that logs in
// over TCP on 127.0.0.1 and prints every zacket it receives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../world/terrainFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/money.h"
#include "core/template.h"
#include "display/music.h"
#include "game/zacketHandlers.h"
#include "net/battleOptions.h"
#include "net/serverboard.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "../peer/boardHash.h"
#include "peerProcess.h"
#include "serverLinks.h"
#include "shell/config.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "world/CanonDecoder.h"
#include "world/technology.h"

namespace {

constexpr int HOST_SUB = 1001, PEER_SUB = 1002, FAR_SUB = 1003, UNKNOWN_SUB = 9999;

struct Got {
    int link;
    int type;
    std::vector<uint8_t> bytes;
};

std::vector<Got>& got()
{
    static std::vector<Got> list;
    return list;
}

// Every registered handler runs behind a recorder.
ZacketTypeEntry originals[maxZacketType + 1];

void recordAndHandle(int linkId, Transceiver* link, const uint8_t* z, size_t size)
{
    int type = Zacket::type(z);
    got().push_back({linkId, type, std::vector<uint8_t>(z, z + size)});
    if (originals[type].linkHandler)
        originals[type].linkHandler(linkId, link, z, size);
    else if (originals[type].handler)
        originals[type].handler(linkId, z, size);
}

bool isBoardType(int t)
{
    return t == 44 || t == 45 || t == 46 || t == 101 || t == 122 || (t >= 55 && t <= 60) || t == 106 || t == 115 ||
           t == 116 || t == 48 || t == 126;
}

// The received types as one line; runs of board states become "B", a fort
// shows its player ("42:P").
std::string sequenceOf(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens) {
        bool board = t == "B";
        if (board && out.size() >= 1 && out.compare(out.size() - 1, 1, "B") == 0)
            continue;
        if (!out.empty())
            out += ' ';
        out += t;
    }
    return out;
}

std::string tokenOf(int type, const std::vector<uint8_t>& bytes)
{
    if (isBoardType(type))
        return "B";
    if (type == 42 && bytes.size() >= 8)
        return "42:" + std::to_string(get32(bytes.data() + 4));
    return std::to_string(type);
}

class ServerLoginTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        FullTime::calibrate();
        frameRealTime = FullTime::realTime();
        got().clear();
        theConfiguration.clear();
        theConfiguration.appendText("simulconnect = 0");
        allocZacketTables();
        registerZacketTypes();
        initTransceivers();
        createPlayers();
        registerServerBoardHandlers();
        for (int t = FIRST_MESSAGE_ZACKET; t <= maxZacketType; ++t) {
            originals[t] = zacketTypes[t];
            if (zacketTypeInfo(t))
                setZacketHandler(t, &recordAndHandle);
        }
        setZacketHandler(ZTerminated, &playerLinkEnded);

        // Pages and notices have no screen here.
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
        } seats[] = {{1, HOST_SUB, "Host", ""}, {2, PEER_SUB, "Peer", "127.0.0.1"}, {3, FAR_SUB, "Far", "10.9.8.7"}};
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
        for (auto& p : peers)
            p->stop();
        peers.clear();
        releaseTransceiver(listener);
        resetTransceiversForTest();
        closeAllTemplates();
        Kernel::killAll();  // the player squid's timer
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
        got().clear();
        theConfiguration.clear();
        TerrainTest::TearDown();
    }

    // The main loop's network steps, with what the peers print collected.
    bool pump(const std::function<bool()>& done, double seconds = 20.0)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            frameRealTime = FullTime::realTime();
            listener->receive();
            tickTransceivers();
            flushTransceivers();
            for (size_t i = 0; i < peers.size(); ++i) {
                std::string line;
                while (peers[i]->readLine(line, 0.003))
                    lines[i].push_back(line);
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
    }

    void hostLogsIn()
    {
        startLocalLoopback();
        sendLoginRequest();
        ASSERT_TRUE(pump([] {
            for (const Got& g : got())
                if (g.link == GAME_SERVER_ID && g.type == 110)
                    return true;
            return false;
        }));
    }

    int startPeer(const std::vector<std::string>& args)
    {
        auto p = std::make_unique<PeerProcess>();
        std::vector<std::string> argv = {QM_ZACKET_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(p->start(argv));
        peers.push_back(std::move(p));
        lines.emplace_back();
        return (int)peers.size() - 1;
    }
    int login(int sub)
    {
        return startPeer({"login", std::to_string(port), std::to_string(sub), "Peer", std::to_string(homeCanon)});
    }
    int client(int sub)
    {
        return startPeer({"client", std::to_string(port), std::to_string(sub), "Peer", std::to_string(homeCanon)});
    }
    // The board hash line the client printed last.
    std::string lastHash(int peer)
    {
        std::string h;
        for (const std::string& l : lines[(size_t)peer])
            if (l.rfind("hash ", 0) == 0)
                h = l;
        return h;
    }
    std::string myHash()
    {
        int n = 0;
        uint64_t h = sharedBoardHash(&n);
        char text[64];
        snprintf(text, sizeof text, "hash %016llx %d", (unsigned long long)h, n);
        return text;
    }
    // Where this board and a client peer's part, for a failure message.
    std::string boardDiff(int peer)
    {
        std::vector<std::string>& seen = lines[(size_t)peer];
        size_t from = seen.size();
        peers[(size_t)peer]->writeLine("board");
        std::string theirs;
        pump(
            [&] {
                for (size_t i = from; i < seen.size(); ++i)
                    if (seen[i].rfind("board", 0) == 0) {
                        theirs = seen[i].substr(5);
                        return true;
                    }
                return false;
            },
            10.0);
        std::string mine = sharedBoardText();
        if (mine == theirs)
            return "the boards' entries are the same";
        return theirs.empty() ? "the peer showed no board" : boardDifference(mine, theirs);
    }
    int rejoin(int sub) { return startPeer({"rejoin", std::to_string(port), std::to_string(sub)}); }
    bool peerSaw(int peer, const std::string& line)
    {
        for (const std::string& l : lines[(size_t)peer])
            if (l == line)
                return true;
        return false;
    }
    bool waitPeer(int peer, const std::string& line)
    {
        if (pump([&] { return peerSaw(peer, line); }))
            return true;
        std::string seen;
        for (const std::string& l : lines[(size_t)peer])
            seen += l + "|";
        std::string t = traced();
        ADD_FAILURE() << "peer printed: " << seen << "\ntrace: " << t.substr(t.size() > 3000 ? t.size() - 3000 : 0);
        return false;
    }
    std::string peerSequence(int peer)
    {
        std::vector<std::string> tokens;
        for (const std::string& l : lines[(size_t)peer]) {
            if (l.rfind("got ", 0) != 0)
                continue;
            int type = atoi(l.c_str() + 4);
            if (isBoardType(type))
                tokens.push_back("B");
            else if (type == 42)
                tokens.push_back("42:" + l.substr(7));
            else
                tokens.push_back(std::to_string(type));
        }
        return sequenceOf(tokens);
    }
    std::string linkSequence(int link)
    {
        std::vector<std::string> tokens;
        for (const Got& g : got())
            if (g.link == link)
                tokens.push_back(tokenOf(g.type, g.bytes));
        return sequenceOf(tokens);
    }
    // Ends a peer and waits until its player's link has ended here.
    void endPeer(int peer, int playerId)
    {
        peers[(size_t)peer]->stop();
        ASSERT_TRUE(pump([&] { return !(players[playerId].flags & PF_LOGGED_IN); }));
    }

    ListeningTransceiver* listener = nullptr;
    PlayerServices savedServices;
    int savedTheme = 0;
    int port = 0;
    int homeCanon = -1;
    std::vector<std::unique_ptr<PeerProcess>> peers;
    std::vector<std::vector<std::string>> lines;
};

TEST_F(ServerLoginTest, OwnClientLogsInOverTheLoopbackAndGetsNoBoard)
{
    hostLogsIn();
    EXPECT_EQ(myPlayerId(), 1);
    EXPECT_TRUE(players[1].flags & PF_LOGGED_IN);
    EXPECT_TRUE(players[1].flags & PF_READY);
    EXPECT_EQ(players[1].loginOrder, 0);
    EXPECT_TRUE(hackBountyMade);
    // Its fort is its own file: the slot still holds "hostfort".
    EXPECT_TRUE(templates[1].isOpen() && templates[1].isCalled("hostfort"));
    EXPECT_EQ(linkSequence(GAME_SERVER_ID), "41 103 43 43 43 43 43 40 129 42:1 50 110");
    EXPECT_EQ(islandList.getTotal(), 2);  // the central island and my home
}

// The player squid of a battle is made new when my fort is loaded for it:
// it knows what every player knows at a game's start (the sun walker, archer
// and cannon), so the priest can build a sun workshop and guns can be made.
TEST_F(ServerLoginTest, MyBattlePlayerKnowsTheStartTechnologies)
{
    ASSERT_FALSE(inSingle);
    hostLogsIn();
    ASSERT_EQ(myPlayerId(), 1);
    ASSERT_NE(myPlayerSid(), 0);
    for (int type : {TYPE_SUN_WALKER, TYPE_SUN_ARCHER, TYPE_SUN_CANNON})
        EXPECT_TRUE(hasLearned(1, type)) << "type " << type;
    EXPECT_TRUE(hasTechnologyOfTheme(THEME_SUN));
    EXPECT_FALSE(hasTechnologyOfTheme(THEME_WIND));
}

// What the fort has learned (its Technology section) its battle player
// knows too, beside the start technologies.
TEST_F(ServerLoginTest, MyBattlePlayerKnowsWhatMyFortLearned)
{
    // The fort's player learns the wind archer and the fort keeps it.
    setMyPlayerId(1, 1);
    playerIdKnown = 1;
    int fortPlayer = createPlayerSquid(1);
    ASSERT_NE(fortPlayer, 0);
    learnTechnologyQuietly(TYPE_WIND_ARCHER);
    ASSERT_TRUE(hasLearned(1, TYPE_WIND_ARCHER));
    templates[1].writeTechnology();
    squidAt(fortPlayer)->destroy(0);
    ASSERT_EQ(getPlayer(1)->playerSquidSid, 0);
    setMyPlayerId(0, 1);
    playerIdKnown = 0;

    hostLogsIn();
    ASSERT_EQ(myPlayerId(), 1);
    ASSERT_NE(myPlayerSid(), 0);
    EXPECT_TRUE(hasLearned(1, TYPE_WIND_ARCHER));
    EXPECT_TRUE(hasTechnologyOfTheme(THEME_WIND));
    EXPECT_TRUE(hasLearned(1, TYPE_SUN_CANNON));
    EXPECT_FALSE(hasTechnologyOfTheme(THEME_RAIN));
}

TEST_F(ServerLoginTest, SecondClientSeesTheExchangeInOrder)
{
    hostLogsIn();
    int predictableBefore = predictableCount;
    int peer = login(PEER_SUB);
    ASSERT_TRUE(waitPeer(peer, "got 110"));
    // The newcomer's islands may send board states of their own after its fort.
    std::string seen = peerSequence(peer);
    EXPECT_TRUE(seen == "41 103 43 43 43 114 43 43 43 40 129 42:1 B 42:2 50 110" ||
                seen == "41 103 43 43 43 114 43 43 43 40 129 42:1 B 42:2 B 50 110")
        << seen;
    EXPECT_TRUE(peerSaw(peer, "got 40 1"));
    EXPECT_TRUE(players[2].flags & PF_LOGGED_IN);
    EXPECT_EQ(players[2].loginOrder, 1);
    EXPECT_EQ(players[2].predictableCount, predictableBefore);
    EXPECT_EQ(islandList.getTotal(), 3);
    // The own client got the newcomer's fort, taken at the count before its islands.
    bool fortOf2 = false;
    for (const Got& g : got())
        if (g.link == GAME_SERVER_ID && g.type == 42 && get32(g.bytes.data() + 4) == 2) {
            fortOf2 = true;
            EXPECT_EQ((int)get32(g.bytes.data() + 8), predictableBefore);
        }
    EXPECT_TRUE(fortOf2);
}

TEST_F(ServerLoginTest, RejoinGetsItsOwnFortBackAndSendsNoNewOne)
{
    hostLogsIn();
    int first = login(PEER_SUB);
    ASSERT_TRUE(waitPeer(first, "got 110"));
    endPeer(first, 2);
    EXPECT_TRUE(players[2].flags & PF_DISCONNECTED);
    int fortsBefore = 0;
    for (const Got& g : got())
        fortsBefore += g.link == GAME_SERVER_ID && g.type == 42;
    int islands = islandList.getTotal();

    int again = login(PEER_SUB);
    ASSERT_TRUE(waitPeer(again, "got 110"));
    EXPECT_EQ(peerSequence(again), "41 103 43 43 43 114 43 43 43 40 129 42:1 42:2 B 50 110");
    int fortsAfter = 0;
    for (const Got& g : got())
        fortsAfter += g.link == GAME_SERVER_ID && g.type == 42;
    EXPECT_EQ(fortsAfter, fortsBefore);
    EXPECT_EQ(islandList.getTotal(), islands);
    EXPECT_FALSE(players[2].flags & PF_DISCONNECTED);
    EXPECT_EQ(players[2].loginOrder, 1);
}

TEST_F(ServerLoginTest, RefusedLogins)
{
    hostLogsIn();
    int live = login(PEER_SUB);
    ASSERT_TRUE(waitPeer(live, "got 110"));
    struct Case {
        int sub;
        bool closed;
        const char* why;
    } cases[] = {
        {UNKNOWN_SUB, false, "the subscriber is not a player of this battle"},
        {PEER_SUB, true, "the player is on a live link"},
        {FAR_SUB, true, "not from the address the lobby gave"},
        {HOST_SUB, true, "the player is on a live link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        int peer = login(c.sub);
        ASSERT_TRUE(waitPeer(peer, "got 40 0"));
        if (c.closed) {
            EXPECT_TRUE(waitPeer(peer, "closed"));
        }
        EXPECT_FALSE(peerSaw(peer, "got 41"));
        EXPECT_NE(traced().find(std::string("ERROR in handleLoginRequest: ") + c.why), std::string::npos);
    }
    // The live player keeps its link and its records.
    EXPECT_TRUE(players[2].flags & PF_LOGGED_IN);
    EXPECT_TRUE(isTransceiverOpen(2));
    EXPECT_FALSE(players[3].flags & PF_EVER_LOGGED_IN);
}

TEST_F(ServerLoginTest, ReconnectRules)
{
    hostLogsIn();
    // A rejoin is no first login: the player has never been in the battle.
    int early = rejoin(PEER_SUB);
    ASSERT_TRUE(waitPeer(early, "got 40 0"));
    EXPECT_TRUE(waitPeer(early, "closed"));
    EXPECT_NE(traced().find("ERROR in handleReconnect: the player has not been in this battle"), std::string::npos);
    EXPECT_FALSE(players[2].flags & PF_LOGGED_IN);

    int first = login(PEER_SUB);
    ASSERT_TRUE(waitPeer(first, "got 110"));

    // A live player cannot be taken over by a rejoin.
    int thief = rejoin(PEER_SUB);
    ASSERT_TRUE(waitPeer(thief, "got 40 0"));
    EXPECT_TRUE(waitPeer(thief, "closed"));
    EXPECT_TRUE(isTransceiverOpen(2));

    // Neither a stranger nor a player from another address.
    for (int sub : {UNKNOWN_SUB, FAR_SUB}) {
        int peer = rejoin(sub);
        std::string why =
            sub == UNKNOWN_SUB ? "the subscriber is not a player of this battle" : "the player has not been in this battle";
        ASSERT_TRUE(pump([&] { return traced().find("ERROR in handleReconnect: " + why) != std::string::npos; }));
        EXPECT_FALSE(peerSaw(peer, "got 40 1"));
    }

    // The player that lost its link comes back.
    endPeer(first, 2);
    int back = rejoin(PEER_SUB);
    ASSERT_TRUE(waitPeer(back, "got 110"));
    EXPECT_TRUE(peerSaw(back, "got 40 1"));
    EXPECT_TRUE(players[2].flags & PF_LOGGED_IN);
    EXPECT_FALSE(players[2].flags & PF_DISCONNECTED);
}

// A hundred connections that never log in take every pending slot and the
// listen queue; they are closed after the login time, so a player who lost
// its link still gets back in.
TEST_F(ServerLoginTest, IdleConnectionsNeverKeepAPlayerFromRejoining)
{
    struct Restore {
        double seconds = pendingLoginTimeout;
        ~Restore() { pendingLoginTimeout = seconds; }
    } restore;
    pendingLoginTimeout = 600.0;
    hostLogsIn();
    int first = login(PEER_SUB);
    ASSERT_TRUE(waitPeer(first, "got 110"));

    std::vector<int> idle;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto connectIdle = [&] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0)
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);  // completes in the background
        idle.push_back(fd);
    };
    // Every pending slot, one after the other, then the listen queue and more.
    for (int i = 0; i < zaMAX_PENDING - 1; ++i) {
        connectIdle();
        ASSERT_TRUE(pump([&] { return pendingLinkCount() == i + 1; })) << i;
    }
    for (int i = zaMAX_PENDING - 1; i < 100; ++i)
        connectIdle();

    // Every slot is held; the login time is short now.
    pendingLoginTimeout = 1.0;
    endPeer(first, 2);
    int back = rejoin(PEER_SUB);
    EXPECT_TRUE(pump([&] { return peerSaw(back, "got 40 1"); }, 120.0)) << "the rejoin is accepted";
    EXPECT_TRUE(players[2].flags & PF_LOGGED_IN);
    EXPECT_NE(traced().find("no login within"), std::string::npos);
    for (int fd : idle)
        close(fd);
}

// Zackets that arrive where they must not act: each is dropped with its
// "ERROR in " line and changes nothing.
TEST_F(ServerLoginTest, MisplacedAndMalformedZacketsAreDropped)
{
    hostLogsIn();
    auto zacket = [](int type, std::vector<uint8_t> body) {
        std::vector<uint8_t> z(4 + body.size());
        std::copy(body.begin(), body.end(), z.begin() + 4);
        Zacket::initHeader(type, (int)z.size(), 1, 0, z.data());
        return z;
    };
    std::vector<uint8_t> loginBegin = zacket(41, std::vector<uint8_t>(30, 0));
    put32(loginBegin.data() + 4, 2);
    std::vector<uint8_t> fort = zacket(42, std::vector<uint8_t>(12, 0));
    std::vector<uint8_t> money = zacket(129, {9, 0, 0, 0});
    money.resize(8 + 18, 0);
    Zacket::setLength(money.data(), (int)money.size());
    std::vector<uint8_t> archipelago = zacket(114, {0, 20, 8, 0, 0, 0, '$', 'R', 'a', 'n', 'd', 'o', 'm', 0});
    std::vector<uint8_t> ready = zacket(110, {0x06, 0, 0, 0});
    std::vector<uint8_t> leave = zacket(82, {0});
    std::vector<uint8_t> move = zacket(51, std::vector<uint8_t>(14, 0));
    std::vector<uint8_t> login = zacket(39, {0xFF, 0xFF, 0xFF, 0xFF, 0xEA, 0x03, 0, 0, 2, 0, 0, 0, 0, 'P', 'x'});
    struct Case {
        const char* what;
        void (*handler)(int, const uint8_t*, size_t);
        int link;
        std::vector<uint8_t>* z;
        const char* line;
    } cases[] = {
        {"begin from a player", handleLoginBegin, 2, &loginBegin, "ERROR in handleLoginBegin: not from the game server"},
        {"fort from a player", handleFortDataPacket, 2, &fort, "ERROR in handleFortDataPacket: not from the game server"},
        {"money from a player", handleMoneyTable, 2, &money, "ERROR in handleMoneyTable: not from the game server"},
        {"islands from a player", handleCreateArchipelago, 2, &archipelago,
         "ERROR in handleCreateArchipelago: not from the game server"},
        {"islands twice", handleCreateArchipelago, GAME_SERVER_ID, &archipelago,
         "ERROR in handleCreateArchipelago: the islands are built already"},
        {"ready from a pending link", handleReadyFlags, -3, &ready, "ERROR in handleReadyFlags: from a link that has not"},
        {"leave from a pending link", handleLeaveBattle, -3, &leave, "ERROR in handleLeaveBattle: from a link that has not"},
        {"leave from the own link", handleLeaveBattle, GAME_SERVER_ID, &leave, "ERROR in handleLeaveBattle: not from a player"},
        {"move from the server", handleSquidMove, GAME_SERVER_ID, &move, "ERROR in handleSquidMove"},
        {"move from a player", handleSquidMove, 2, &move, "ERROR in handleSquidMove"},
        {"move from a pending link", handleSquidMove, -1, &move, "ERROR in handleSquidMove"},
        {"handle without its end", handleLoginRequest, -1, &login, "ERROR in handleLoginRequest: handle without its end"},
    };
    int flags[MAX_PLAYERS];
    for (int i = 0; i < MAX_PLAYERS; ++i)
        flags[i] = players[i].flags;
    float money2 = getMoney(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = traced().size();
        c.handler(c.link, c.z->data(), c.z->size());
        EXPECT_NE(traced().find(c.line, before), std::string::npos);
    }
    for (int i = 0; i < MAX_PLAYERS; ++i)
        EXPECT_EQ(players[i].flags, flags[i]) << i;
    EXPECT_EQ(getMoney(2), money2);
    EXPECT_EQ(myPlayerId(), 1);
    // Only the login zackets pass a link that has not logged in.
    for (auto [type, allowed] : {std::pair{39, true}, {99, true}, {110, false}, {82, false}, {41, false}, {51, false}})
        EXPECT_EQ(zacketAllowedBeforeLogin(type), allowed) << type;
    // ZSquidMove has a handler only to trace the drop.
    EXPECT_TRUE(hasZacketHandler(51));
}

// The handle of a login request: its count holds the text with its zero,
// at most the 32 bytes of a player's name, and the count, the fort size
// and the zacket's length agree. A request that passes these checks meets
// the subscriber check next (the subscriber here is no player).
TEST_F(ServerLoginTest, TheLoginHandleFitsItsCountAndTheNameField)
{
    hostLogsIn();
    // The handle's text and its zero, then `fortBytes` bytes of fort; the
    // count and the fort size as the request states them.
    auto request = [](const std::string& handle, int count, int fortSize, size_t fortBytes) {
        std::vector<uint8_t> z(LOGIN_REQUEST_FIXED_LENGTH + handle.size() + 1 + fortBytes, 0x5A);
        std::fill(z.begin(), z.begin() + LOGIN_REQUEST_FIXED_LENGTH, 0);
        put32(z.data() + 8, (uint32_t)UNKNOWN_SUB);
        z[12] = (uint8_t)count;
        put32(z.data() + 13, (uint32_t)fortSize);
        std::copy(handle.begin(), handle.end(), z.begin() + LOGIN_REQUEST_FIXED_LENGTH);
        z[LOGIN_REQUEST_FIXED_LENGTH + handle.size()] = 0;
        Zacket::initHeader(39, (int)z.size(), 1, 0, z.data());
        return z;
    };
    const std::string longest(PLAYER_NAME_LEN - 1, 'h');
    struct Case {
        const char* what;
        std::string handle;
        int count, fortSize;
        size_t fortBytes;
        bool passes;
    } cases[] = {
        {"the longest handle", longest, PLAYER_NAME_LEN, 4, 4, true},
        {"one byte longer than a name", longest + "h", PLAYER_NAME_LEN + 1, 4, 4, false},
        {"a short handle", "Px", 3, 0, 0, true},
        {"a count without the zero", "Px", 2, 2, 1, false},
        {"a count past the zero", "Px", 4, 3, 4, false},
        {"an empty count", "", 0, 2, 1, false},
        {"a byte beyond the fort", "Px", 3, 4, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> z = request(c.handle, c.count, c.fortSize, c.fortBytes);
        size_t before = traced().size();
        handleLoginRequest(-1, z.data(), z.size());
        std::string t = traced().substr(before);
        EXPECT_EQ(t.find("ERROR in handleLoginRequest: handle without its end or bad sizes") == std::string::npos,
                  c.passes)
            << t;
        EXPECT_EQ(t.find("ERROR in handleLoginRequest: the subscriber is not a player of this battle") !=
                      std::string::npos,
                  c.passes)
            << t;
    }
    EXPECT_FALSE(players[2].flags & PF_EVER_LOGGED_IN);
}

// What a client takes from its game server, and what it refuses.
TEST_F(ServerLoginTest, ClientHandlersTakeOnlyWhatFits)
{
    server = boss = 0;
    std::vector<uint8_t> money(8 + 18, 0);
    Zacket::initHeader(129, (int)money.size(), 1, 0, money.data());
    put32(money.data() + 4, 9);
    const int16_t values[9] = {-1, 500, -1, 32000, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        put16(money.data() + 8 + 2 * i, (uint16_t)values[i]);
    setMoney(2, 77);
    handleMoneyTable(GAME_SERVER_ID, money.data(), money.size());
    EXPECT_EQ(getMoney(1), 500);
    EXPECT_EQ(getMoney(2), 77);  // a negative entry is no value
    EXPECT_EQ(getMoney(3), 32000);

    // A table whose count does not fit its length changes nothing.
    put32(money.data() + 4, 12);
    put16(money.data() + 8 + 2, 9);
    handleMoneyTable(GAME_SERVER_ID, money.data(), money.size());
    EXPECT_EQ(getMoney(1), 500);
    EXPECT_NE(traced().find("ERROR in handleMoneyTable: bad player count"), std::string::npos);

    // A begin for a player id outside the table, and a fort taken at another
    // count than this machine's, are dropped.
    std::vector<uint8_t> begin(34, 0);
    Zacket::initHeader(41, 34, 1, 0, begin.data());
    put32(begin.data() + 4, 12);
    handleLoginBegin(GAME_SERVER_ID, begin.data(), begin.size());
    EXPECT_EQ(myPlayerId(), 0);
    put32(begin.data() + 4, 3);
    put32(begin.data() + 22, 2);
    begin[8] = 7;
    begin[9] = 1;
    handleLoginBegin(GAME_SERVER_ID, begin.data(), begin.size());
    EXPECT_EQ(myPlayerId(), 3);
    EXPECT_EQ(musicTheme, 2);
    EXPECT_EQ(battleCentralIsland.bytes[0], 7);

    hackBountyMade = 1;
    std::vector<uint8_t> fort(16, 0);
    Zacket::initHeader(42, 16, 1, 0, fort.data());
    put32(fort.data() + 4, 2);
    put32(fort.data() + 8, (uint32_t)predictableCount + 5);
    handleFortDataPacket(GAME_SERVER_ID, fort.data(), fort.size());
    EXPECT_NE(traced().find("ERROR in handleFortDataPacket: predictableCount == z->predictableCount"),
              std::string::npos);
    EXPECT_FALSE(templates[2].isOpen());
    EXPECT_EQ(fortLoadCount, 0);

    // A seed text without its end.
    hackBountyMade = 0;
    std::vector<uint8_t> islands = {0, 0, 0, 0, 0, 20, 3, 0, 0, 0, '$', 'R', 'a'};
    Zacket::initHeader(114, (int)islands.size(), 1, 0, islands.data());
    handleCreateArchipelago(GAME_SERVER_ID, islands.data(), islands.size());
    EXPECT_FALSE(hackBountyMade);
    EXPECT_EQ(islandList.getTotal(), 0);

    // The ready mask is the game server's word: from a player's link or a
    // link that has not logged in it marks nobody; from the game server it
    // marks the players it names, and this machine's own player.
    std::vector<uint8_t> ready(READY_FLAGS_LENGTH, 0);
    Zacket::initHeader(110, READY_FLAGS_LENGTH, 1, 0, ready.data());
    put32(ready.data() + 4, 1u << 2);
    for (int i = 0; i < MAX_PLAYERS; ++i)
        players[i].flags &= ~PF_READY;
    for (int link : {2, 5, -3}) {
        SCOPED_TRACE(link);
        size_t before = traced().size();
        handleReadyFlags(link, ready.data(), ready.size());
        EXPECT_NE(traced().find("ERROR in handleReadyFlags", before), std::string::npos);
        for (int i = 0; i < MAX_PLAYERS; ++i)
            EXPECT_FALSE(players[i].flags & PF_READY) << "player " << i;
    }
    handleReadyFlags(GAME_SERVER_ID, ready.data(), ready.size());
    EXPECT_TRUE(players[2].flags & PF_READY);
    EXPECT_TRUE(players[3].flags & PF_READY) << "this machine's player";
    EXPECT_FALSE(players[4].flags & PF_READY);
}

// A second machine that builds the board from the exchange holds the same
// shared board as the game server; after a drop and a rejoin it has it again.
TEST_F(ServerLoginTest, ClientProcessHoldsTheSameBoardAndGetsItAgainAfterARejoin)
{
    theConfiguration.appendText("boardHashTrace = 1");
    hostLogsIn();
    int first = client(PEER_SUB);
    ASSERT_TRUE(pump([&] { return !lastHash(first).empty(); }, 60.0));
    std::string mine = myHash();
    EXPECT_EQ(lastHash(first), mine) << boardDiff(first);
    // The developer trace of the game server names the same board.
    int n = 0;
    char line[64];
    snprintf(line, sizeof line, "board hash %016llx %d\n", (unsigned long long)sharedBoardHash(&n), 0);
    std::string expected(line);
    expected = expected.substr(0, expected.rfind(' ') + 1) + std::to_string(n) + "\n";
    EXPECT_NE(traced().rfind(expected), std::string::npos) << expected;
    EXPECT_EQ(n, atoi(mine.c_str() + 22));
    EXPECT_GT(atoi(mine.c_str() + 22), 1000);  // tiles of three islands and more

    endPeer(first, 2);
    int again = client(PEER_SUB);
    ASSERT_TRUE(pump([&] { return !lastHash(again).empty(); }, 60.0));
    EXPECT_EQ(lastHash(again), myHash()) << boardDiff(again);
}

}  // namespace
