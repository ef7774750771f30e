// quellmar-root as a separate process on 127.0.0.1: the root list, the
// lobby login, the LAN answer, its lock, hostile zackets, the lobby's own
// rules and the battle it starts by itself.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "platform/psystem.h"
#include "rootPeer.h"

using namespace rootpeer;

namespace {

constexpr const char* TITLE = "Quellmar Root Server";

class RootServerTest : public ::testing::Test {
protected:
    bool startServer(std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--bind", "127.0.0.1", "--port", "0"});
        return server.start(args);
    }
    // Connects and logs in; the client stays connected.
    LobbyLogin join(RawClient& c, const std::string& name)
    {
        EXPECT_TRUE(c.connectTo(server.port));
        return logIn(c, name);
    }
    void TearDown() override
    {
        if (server.port > 0) {
            EXPECT_EQ(server.stop(), 0) << server.allOutput();
        }
    }

    RootProcess server;
};

// The list block of a root reply: big-endian count, then big-endian length
// and text per entry.
std::vector<std::string> listEntries(const Bytes& reply)
{
    std::vector<std::string> out;
    size_t len = le32(reply.data() + 12);
    const uint8_t* block = reply.data() + 20;
    if (20 + len > reply.size() || len < 2)
        return out;
    size_t count = ((size_t)block[0] << 8) | block[1];
    size_t at = 2;
    for (size_t i = 0; i < count && at + 2 <= len; ++i) {
        size_t n = ((size_t)block[at] << 8) | block[at + 1];
        at += 2;
        if (at + n > len)
            break;
        out.emplace_back(reinterpret_cast<const char*>(block + at), n);
        at += n;
    }
    return out;
}

TEST_F(RootServerTest, RootRequestIsAnsweredWithTheServerList)
{
    ASSERT_TRUE(startServer({"--name", "Test Root"}));
    RawClient lobby;
    LobbyLogin alice = join(lobby, "alice");
    ASSERT_EQ(alice.code, 1);

    RawClient c;
    ASSERT_TRUE(c.connectTo(server.port));
    // One friend key that is in the lobby, one that is not.
    ASSERT_TRUE(c.send(rootRequest(2, {alice.subId, 424242})));
    Bytes reply = c.waitFor(15);
    ASSERT_GE(reply.size(), 20u);
    EXPECT_EQ(le16(reply.data() + 4), 10u);
    EXPECT_EQ(le16(reply.data() + 6), 62u);
    EXPECT_EQ(reply[9], 1) << "the challenge area to enter";
    int numChals = reply[10], numFriends = reply[11];
    size_t listLen = le32(reply.data() + 12);
    EXPECT_EQ(le32(reply.data() + 16), 1u) << "the user count";
    ASSERT_EQ(reply.size(), 20 + listLen + 3 * (size_t)numChals + 5 * (size_t)numFriends);
    std::vector<std::string> entries = listEntries(reply);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "127.0.0.1:" + std::to_string(server.port) + ";Test Root;1");
    ASSERT_EQ(numChals, 1);
    const uint8_t* area = reply.data() + 20 + listLen;
    EXPECT_EQ(area[0], 1);
    EXPECT_EQ(area[1], 1) << "players in the area";
    ASSERT_EQ(numFriends, 1);
    EXPECT_EQ(area[3], 1);
    EXPECT_EQ(le32(area + 4), alice.subId);

    // A root link is no lobby link.
    ASSERT_TRUE(c.send(chalLogin("bob")));
    EXPECT_TRUE(server.waitForLine("ERROR in handleChalLogin", 10));
    EXPECT_TRUE(c.waitFor(29, 0.5).empty());
}

TEST_F(RootServerTest, VersionQueryIsAnswered)
{
    ASSERT_TRUE(startServer());
    RawClient c;
    ASSERT_TRUE(c.connectTo(server.port));
    Bytes q = zacket(11, 12);
    set16(q.data() + 4, 10);
    set16(q.data() + 6, 62);
    ASSERT_TRUE(c.send(q));
    Bytes reply = c.waitFor(12);
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(le16(reply.data() + 4), 10u);
    EXPECT_EQ(le16(reply.data() + 6), 62u);
    EXPECT_EQ(le32(reply.data() + 8), 0u);
}

TEST_F(RootServerTest, LoginAssignsASubscriberAndSendsTheOwnRecord)
{
    ASSERT_TRUE(startServer());
    RawClient a;
    ASSERT_TRUE(a.connectTo(server.port));
    ASSERT_TRUE(a.send(chalLogin("alice")));
    Bytes reply = a.waitFor(29);
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(le16(reply.data() + 4), 10u);
    EXPECT_EQ(le16(reply.data() + 6), 62u);
    EXPECT_EQ(reply[12], 1);
    uint32_t aliceSub = le32(reply.data() + 8);
    EXPECT_NE(aliceSub, 0u);
    EXPECT_NE(aliceSub, 0xFFFFFFFFu) << "the id the client sent is not taken";

    Bytes own = a.waitFor(32);
    ASSERT_EQ(own.size(), 53u + 6);
    EXPECT_EQ(le32(own.data() + 5), aliceSub);
    int aliceId = own[4];
    EXPECT_GE(aliceId, 1);
    EXPECT_LE(aliceId, 39);
    EXPECT_EQ(own[18], 6) << "the name's length with its zero";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.data() + 53)), "alice");
    EXPECT_EQ(own[19], 5) << "the territory entry of the login";
    EXPECT_EQ(own[22], 77);
    EXPECT_EQ(le32(own.data() + 35) & 0x1, 1u) << "in use";
    Bytes addr = a.waitFor(123);
    ASSERT_GE(addr.size(), 11u);
    EXPECT_EQ(addr[4], aliceId);
    EXPECT_EQ(le32(addr.data() + 5), aliceSub);
    EXPECT_EQ(addr.size(), 10u + addr[9]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(addr.data() + 10)), "127.0.0.1");

    // A second player hears of both; the first hears of the second.
    RawClient b;
    LobbyLogin bob = join(b, "bob");
    ASSERT_EQ(bob.code, 1);
    EXPECT_NE(bob.subId, aliceSub);
    EXPECT_NE(bob.lobbyId, aliceId);
    bool bobSawAlice = false;
    for (const Bytes& z : b.seen)
        bobSawAlice = bobSawAlice || (z[1] == 32 && le32(z.data() + 5) == aliceSub);
    EXPECT_TRUE(bobSawAlice);
    Bytes news = a.waitFor(32);
    ASSERT_FALSE(news.empty());
    EXPECT_EQ(le32(news.data() + 5), bob.subId);

    // Leaving: the others get the delete.
    b.close();
    Bytes del = a.waitFor(33);
    ASSERT_EQ(del.size(), 6u);
    EXPECT_EQ(del[4], 1);
    EXPECT_EQ(del[5], bob.lobbyId);

    // The same handle later gets its subscriber id again.
    RawClient b2;
    LobbyLogin again = join(b2, "Bob");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.subId, bob.subId);
}

// A client that comes with its own positive id keeps it unless a live
// login holds it; the others get an id nobody holds.
TEST_F(RootServerTest, LoginKeepsTheClientsOwnIdUnlessAnotherPlayerHoldsIt)
{
    ASSERT_TRUE(startServer());
    auto loginWith = [&](RawClient& c, const std::string& name, uint32_t ownId) {
        EXPECT_TRUE(c.connectTo(server.port));
        EXPECT_TRUE(c.send(chalLogin(name, ownId)));
        Bytes reply = c.waitFor(29);
        EXPECT_EQ(reply.size(), 13u) << name;
        EXPECT_EQ(reply.size() == 13 ? reply[12] : 0, 1) << name;
        return reply.size() == 13 ? le32(reply.data() + 8) : 0u;
    };
    RawClient alice, claim, none, zero, negative, early, fresh, later;
    EXPECT_EQ(loginWith(alice, "alice", 4711), 4711u) << "a registered player keeps its id";
    // 1001 is the first id the server would hand out itself.
    EXPECT_EQ(loginWith(early, "early", 1001), 1001u);
    std::vector<uint32_t> given = {4711, 1001};
    struct Case {
        RawClient* client;
        const char* name;
        uint32_t ownId;
    } cases[] = {
        {&claim, "claim", 4711},           // held by alice
        {&none, "none", 0xFFFFFFFF},       // no id
        {&zero, "zero", 0},                // no id either
        {&negative, "neg", 0x80000000u},   // not a positive id
        {&fresh, "fresh", 0xFFFFFFFF},     // a new one never repeats early's
    };
    for (const Case& k : cases) {
        uint32_t id = loginWith(*k.client, k.name, k.ownId);
        EXPECT_GT((int32_t)id, 0) << k.name;
        for (uint32_t g : given)
            EXPECT_NE(id, g) << k.name << " got an id another login holds";
        given.push_back(id);
    }
    // Once alice has gone, her id is free for the player who owns it.
    alice.close();
    ASSERT_FALSE(claim.waitFor(33).empty());
    EXPECT_EQ(loginWith(later, "Alice", 4711), 4711u);
}

TEST_F(RootServerTest, LoginCodes)
{
    ASSERT_TRUE(startServer());
    RawClient first;
    ASSERT_EQ(join(first, "alice").code, 1);
    struct Case {
        std::string name;
        uint32_t ownId;  // the id the client comes with (-1: none)
        int code;
    } cases[] = {
        {"alice", 4711, 3},                     // already here
        {"ALICE", 0xFFFFFFFF, 3},               // handles ignore letter case
        {"", 4712, 4},                          // empty
        {std::string(32, 'x'), 4713, 4},        // one longer than the lists hold
        {std::string(31, 'y'), 0xFFFFFFFF, 1},  // the longest handle
    };
    for (const Case& k : cases) {
        RawClient c;
        ASSERT_TRUE(c.connectTo(server.port));
        ASSERT_TRUE(c.send(chalLogin(k.name, k.ownId)));
        Bytes reply = c.waitFor(29);
        ASSERT_EQ(reply.size(), 13u) << k.name;
        EXPECT_EQ(reply[12], k.code) << k.name;
        if (k.code != 1) {
            EXPECT_EQ(le32(reply.data() + 8), k.ownId == 0xFFFFFFFF ? 0u : k.ownId) << "a refusal keeps the id";
            EXPECT_TRUE(c.waitFor(32, 0.3).empty()) << "a refused login gets no lobby: " << k.name;
        }
    }
}

TEST_F(RootServerTest, AFullLobbyRefusesAndNoBundleOutgrowsTheClientsBuffer)
{
    ASSERT_TRUE(startServer());
    // 39 players with the longest handles: the last one's lobby is the
    // largest the server ever sends at once.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 39; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        std::string name = "player" + std::to_string(100 + i) + std::string(22, 'x');
        ASSERT_EQ(name.size(), 31u);
        LobbyLogin l = join(*clients.back(), name);
        ASSERT_EQ(l.code, 1) << i;
    }
    RawClient& last = *clients.back();
    auto adds = [&] {
        int n = 0;
        for (const Bytes& z : last.seen)
            n += z[1] == 32 ? 1 : 0;
        return n;
    };
    while (adds() < 39 && !last.waitFor(32, 10).empty()) {
    }
    EXPECT_EQ(adds(), 39) << "every player's record, its own included";
    EXPECT_LT(last.largestFrame, 4096u);

    RawClient extra;
    EXPECT_EQ(join(extra, "latecomer").code, 5);
}

TEST_F(RootServerTest, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    // The limit of all links at once, with one address allowed to reach it.
    ASSERT_TRUE(startServer({"--max-unlogged", "256"}));
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 256; ++i) {
        held.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(held.back()->connectTo(server.port)) << i;
    }
    // Every one of them is served...
    ASSERT_TRUE(held.back()->send(rootRequest(0, {})));
    ASSERT_FALSE(held.back()->waitFor(15).empty());
    // ...the next is not, until one goes.
    RawClient over;
    ASSERT_TRUE(over.connectTo(server.port));
    EXPECT_TRUE(over.closedWithin(10));
    EXPECT_TRUE(server.waitForLine("ERROR in accept", 10));
    held.front()->close();
    // The server notices the closed link on its next pass.
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            RawClient again;
            if (!again.connectTo(server.port) || !again.send(rootRequest(0, {})))
                return false;
            return !again.waitFor(15, 1).empty();
        },
        std::chrono::seconds(20)));
}

TEST_F(RootServerTest, HostileZacketsAreDroppedAndTheServerGoesOn)
{
    ASSERT_TRUE(startServer());
    RawClient c;
    ASSERT_TRUE(c.connectTo(server.port));
    // A root request whose friend count runs past its length.
    Bytes longCount = rootRequest(0, {});
    longCount[5] = 3;
    // A login whose name has no zero.
    Bytes unterminated = chalLogin(Bytes{'e', 'v', 'e'}, 3);
    // A login whose name count runs past the zacket.
    Bytes overLong = chalLogin(Bytes{'e', 'v', 'e', 0}, 200);
    // A login with a zero inside its counted name.
    Bytes innerZero = chalLogin(Bytes{'e', 0, 'e', 0}, 4);
    // A lobby move before any login.
    Bytes chalMoveBeforeLogin = playerMove(1, 2, 0, 0);
    for (const Bytes* z : {&longCount, &unterminated, &overLong, &innerZero, &chalMoveBeforeLogin})
        ASSERT_TRUE(c.send(*z));
    Bytes unknown = zacket(44, 24);
    ASSERT_TRUE(c.send(unknown));  // a type this server does not take
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(server.waitForLine("ERROR in ", 10)) << "zacket " << i << "\n" << server.allOutput();

    // The same link still logs in, and a new one is answered too.
    LobbyLogin ok = logIn(c, "eve");
    EXPECT_EQ(ok.code, 1);
    for (const Bytes& z : c.seen)
        EXPECT_NE(z[1], 15) << "nothing answered the bad root request";
    RawClient d;
    ASSERT_TRUE(d.connectTo(server.port));
    ASSERT_TRUE(d.send(rootRequest(0, {})));
    EXPECT_FALSE(d.waitFor(15).empty());
}

TEST_F(RootServerTest, RandomZacketsOfEveryTakenTypeNeverStopTheServer)
{
    ASSERT_TRUE(startServer({"lan", "--lan-port", "0", "--battle", "2"}));
    // Logged-in players, so that lobby requests reach their handlers.  A
    // bundle that overruns ends its link (the transport's rule): that
    // player comes back on a new one.
    std::unique_ptr<RawClient> players[2];
    int logins = 0;
    auto comeBack = [&](int i) {
        players[i] = std::make_unique<RawClient>();
        return join(*players[i], "player" + std::to_string(logins++)).code == 1;
    };
    ASSERT_TRUE(comeBack(0));
    ASSERT_TRUE(comeBack(1));
    const int types[] = {11, 12, 22, 28, 30, 31, 65, 102, 103, 113, 2, 1, 4};
    std::mt19937 random(20261219);
    for (int round = 0; round < 3000; ++round) {
        size_t length = 4 + random() % 120;
        Bytes z(length);
        for (uint8_t& byte : z)
            byte = (uint8_t)random();
        z[0] = 1;
        z[1] = (uint8_t)types[random() % (sizeof types / sizeof types[0])];
        set16(z.data() + 2, (uint32_t)length);
        // Counts that fit now and then, so that the handlers' own checks run.
        if (z[1] == 28 && length > 46)
            z[45] = (uint8_t)(length - 46);
        if (z[1] == 22 && length >= 14)
            z[5] = (uint8_t)((length - 14) / 4);
        int i = round % 2;
        if (!players[i]->send(z) || players[i]->closedWithin(0)) {
            ASSERT_TRUE(comeBack(i)) << round;
        }
    }
    EXPECT_LT(logins, 1000) << "links end only for overrunning bundles";
    // Each link answers in order: a version query after the noise shows
    // that all of it was read (or that a last bad bundle ended the link).
    for (int i = 0; i < 2; ++i) {
        Bytes q = zacket(11, 12);
        bool answered = players[i]->send(q) && !players[i]->waitFor(12, 20).empty();
        if (!answered) {
            ASSERT_TRUE(players[i]->closedWithin(0));
            ASSERT_TRUE(comeBack(i));
            ASSERT_TRUE(players[i]->send(q));
            EXPECT_FALSE(players[i]->waitFor(12, 20).empty()) << server.allOutput();
        }
    }
    RawClient c;
    ASSERT_TRUE(c.connectTo(server.port));
    ASSERT_TRUE(c.send(rootRequest(0, {})));
    EXPECT_FALSE(c.waitFor(15, 20).empty()) << server.allOutput();
}

TEST_F(RootServerTest, LobbyRequestsActOnlyForTheLinksPlayer)
{
    ASSERT_TRUE(startServer());
    RawClient a, b;
    LobbyLogin alice = join(a, "alice");
    LobbyLogin bob = join(b, "bob");
    ASSERT_EQ(alice.code, 1);
    ASSERT_EQ(bob.code, 1);

    // Alice takes seat 3 of room 2 and becomes its master; both see it.
    ASSERT_TRUE(a.send(playerMove(0, 0, 2, 3)));
    for (RawClient* c : {&a, &b}) {
        Bytes up;
        do
            up = c->waitFor(34);
        while (!up.empty() && up[4] != alice.lobbyId);
        ASSERT_EQ(up.size(), 17u);
        EXPECT_EQ(up[15], 2);
        EXPECT_EQ(up[16], 3);
        EXPECT_EQ(le16(up.data() + 5) & 0x4, 0x4u) << "the first in a room is its master";
    }
    // Bob may not take the same seat, and a room that does not exist is refused.
    struct Case {
        int battle, seat, notice;
    } cases[] = {{2, 3, 3}, {9, 0, 2}, {2, 8, 3}};
    for (const Case& k : cases) {
        ASSERT_TRUE(b.send(playerMove(0, 0, k.battle, k.seat)));
        Bytes notice = b.waitFor(37);
        ASSERT_EQ(notice.size(), 8u);
        EXPECT_EQ(le16(notice.data() + 6), (uint32_t)k.notice) << k.battle << "/" << k.seat;
    }

    // Flags naming another subscriber, and options for a room bob is not
    // master of, are dropped.
    Bytes flags = zacket(31, 12);
    set32(flags.data() + 4, alice.subId);
    set32(flags.data() + 8, 0x2000);
    ASSERT_TRUE(b.send(flags));
    ASSERT_TRUE(server.waitForLine("ERROR in handleChalPlayerFlags", 10));
    Bytes options = zacket(103, 7 + 16);
    options[4] = 2;
    set16(options.data() + 5, 16);
    ASSERT_TRUE(b.send(options));
    ASSERT_TRUE(server.waitForLine("ERROR in handleBattleOptions", 10));

    // Chat goes to each recipient under the sender of the link.
    ASSERT_TRUE(a.send(chat(bob.subId, "alice", "alice> hi", {bob.subId, alice.subId})));
    Bytes line = b.waitFor(65);
    ASSERT_EQ(line.size(), 15u + 6 + 10 + 4);
    EXPECT_EQ(le32(line.data() + 6), alice.subId) << "the sender is the link's player";
    EXPECT_EQ(line[14], 1);
    EXPECT_EQ(le32(line.data() + 31), bob.subId);
    Bytes echo = a.waitFor(65);
    ASSERT_FALSE(echo.empty());
    EXPECT_EQ(le32(echo.data() + 31), alice.subId);

    // The master's options reach the other player.
    options[4] = 2;
    options[7] = 0x5A;
    ASSERT_TRUE(a.send(options));
    Bytes relayed = b.waitFor(103);
    ASSERT_EQ(relayed.size(), options.size());
    EXPECT_EQ(relayed[7], 0x5A);
    EXPECT_EQ(server.countOf("ERROR in handleBattleOptions"), 1);
}

// The next update about one player, skipping those about others.
Bytes updateAbout(RawClient& c, int lobbyId)
{
    for (;;) {
        Bytes up = c.waitFor(34);
        if (up.empty() || up[4] == lobbyId)
            return up;
    }
}

TEST_F(RootServerTest, RoomMastersAndTheLimitsOfRoomData)
{
    ASSERT_TRUE(startServer());
    RawClient a, b;
    LobbyLogin alice = join(a, "alice");
    LobbyLogin bob = join(b, "bob");
    ASSERT_EQ(bob.code, 1);
    ASSERT_TRUE(a.send(playerMove(0, 0, 3, 0)));
    ASSERT_FALSE(updateAbout(b, alice.lobbyId).empty());
    ASSERT_TRUE(b.send(playerMove(0, 0, 3, 1)));
    Bytes bobSeated = updateAbout(a, bob.lobbyId);
    ASSERT_EQ(bobSeated.size(), 17u);
    EXPECT_EQ(le16(bobSeated.data() + 5) & 0x4, 0u) << "the second in a room is no master";

    // Option data up to 160 bytes and descriptions up to 40 characters pass.
    struct Case {
        int type;
        size_t dataLen;
        bool passes;
    } cases[] = {{103, 160, true}, {103, 161, false}, {113, 41, true}, {113, 42, false}};
    for (const Case& k : cases) {
        Bytes z;
        if (k.type == 103) {
            z = zacket(103, 7 + k.dataLen);
            set16(z.data() + 5, (uint32_t)k.dataLen);
        } else {
            z = zacket(113, 10 + k.dataLen);
            z[9] = (uint8_t)k.dataLen;
            memset(z.data() + 10, 'd', k.dataLen - 1);
        }
        z[4] = 3;
        ASSERT_TRUE(a.send(z));
        if (k.passes) {
            Bytes relayed = b.waitFor(k.type);
            EXPECT_EQ(relayed, z) << k.type << "/" << k.dataLen;
        } else {
            EXPECT_TRUE(server.waitForLine("ERROR in ", 10)) << k.type << "/" << k.dataLen;
        }
    }
    EXPECT_TRUE(b.waitFor(103, 0.3).empty() && b.waitFor(113, 0.1).empty()) << "nothing too long was relayed";

    // A description without its zero is dropped.
    Bytes open = zacket(113, 10 + 5);
    open[4] = 3;
    open[9] = 5;
    memset(open.data() + 10, 'e', 5);
    ASSERT_TRUE(a.send(open));
    EXPECT_TRUE(server.waitForLine("ERROR in handleChalBattleUpdate", 10));

    // The master leaves the room: the next one seated takes over.
    ASSERT_TRUE(a.send(playerMove(10, 20, 0, 0)));
    Bytes aliceLeft = updateAbout(b, alice.lobbyId);
    ASSERT_EQ(aliceLeft.size(), 17u);
    EXPECT_EQ(aliceLeft[15], 0);
    Bytes bobMaster = updateAbout(b, bob.lobbyId);
    ASSERT_EQ(bobMaster.size(), 17u);
    EXPECT_EQ(le16(bobMaster.data() + 5) & 0x4, 0x4u);
    EXPECT_EQ(bobMaster[15], 3);
}

TEST_F(RootServerTest, LanServerAnswersTheSearchWithItsPort)
{
    ASSERT_TRUE(startServer({"lan", "--lan-port", "0"}));
    std::string line;
    int lanPort = 0;
    ASSERT_TRUE(server.waitForLine("lan port ", 10, &line));
    lanPort = atoi(line.c_str() + 9);
    ASSERT_GT(lanPort, 0);

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)lanPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Another server's answer is not answered; a query is.
    Bytes answer = zacket(102, 12);
    set32(answer.data() + 4, 1);
    set32(answer.data() + 8, 9999);
    Bytes query = zacket(102, 12);
    set32(query.data() + 8, 0x12345678);
    for (const Bytes* z : {&answer, &query})
        sendto(fd, z->data(), z->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    uint8_t buf[64];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_EQ(n, 12);
    EXPECT_EQ(buf[1], 102);
    EXPECT_EQ(le32(buf + 4), 1u);
    EXPECT_EQ(le32(buf + 8), (uint32_t)server.port);
    EXPECT_EQ(poll(&p, 1, 300), 0) << "one answer only";
    ::close(fd);
}

TEST_F(RootServerTest, PortsComeFromTheGamesConfigurationUnlessGiven)
{
    int tcp = freeLoopbackPort(), udp = freeLoopbackUdpPort();
    ASSERT_GT(tcp, 0);
    ASSERT_GT(udp, 0);
    // The game's keys in its working directory's d/, the saved options
    // over the shipped ones.
    server.writeDataFile("setup.cfg", "rootServerBasePort = 1\nrootServerBroadcastPort = " + std::to_string(udp) + "\n");
    server.writeDataFile("options.cfg", "rootServerBasePort = " + std::to_string(tcp) + "\n");
    ASSERT_TRUE(server.start({"lan", "--bind", "127.0.0.1"}));
    EXPECT_EQ(server.port, tcp);
    EXPECT_TRUE(server.waitForLine("lan port " + std::to_string(udp), 10)) << server.allOutput();
    RawClient c;
    ASSERT_TRUE(c.connectTo(tcp));
    ASSERT_TRUE(c.send(rootRequest(0, {})));
    EXPECT_FALSE(c.waitFor(15).empty());
}

// The probe reads the lock of the home directory it is given.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home)
    {
        const char* old = getenv("HOME");
        had = old != nullptr;
        if (old)
            saved = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride()
    {
        if (had)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    bool had = false;
    std::string saved;
};

TEST_F(RootServerTest, HoldsItsTitleLockUntilStopped)
{
    {
        HomeOverride h(server.home());
        EXPECT_FALSE(plat::isProgramRunning(TITLE));
    }
    ASSERT_TRUE(startServer({"lan", "--lan-port", "0"}));
    {
        HomeOverride h(server.home());
        EXPECT_TRUE(plat::isProgramRunning(TITLE));
        EXPECT_FALSE(plat::isProgramRunning("Some Other Window"));
    }
    EXPECT_EQ(server.stop(), 0) << server.allOutput();
    HomeOverride h(server.home());
    EXPECT_FALSE(plat::isProgramRunning(TITLE));
}

TEST_F(RootServerTest, StopsWithStatusZeroWhileClientsAreConnected)
{
    for (int sig : {SIGTERM, SIGINT}) {
        RootProcess one;
        ASSERT_TRUE(one.start({"--bind", "127.0.0.1", "--port", "0"}));
        RawClient a;
        ASSERT_TRUE(a.connectTo(one.port));
        ASSERT_EQ(logIn(a, "alice").code, 1);
        EXPECT_EQ(one.stopWith(sig), 0) << sig << "\n" << one.allOutput();
        EXPECT_TRUE(a.closedWithin(10));
    }
}

TEST_F(RootServerTest, BattleOptionSeatsTheFirstPlayersAndSendsHostAndJoin)
{
    ASSERT_TRUE(startServer({"--battle", "2", "--battle-port", "4567"}));
    RawClient a, b, c;
    LobbyLogin alice = join(a, "alice");
    ASSERT_EQ(alice.code, 1);
    EXPECT_TRUE(a.waitFor(26, 0.3).empty()) << "one player is no battle yet";
    LobbyLogin bob = join(b, "bob");
    ASSERT_EQ(bob.code, 1);

    Bytes host = a.waitFor(26);
    ASSERT_EQ(host.size(), 15u + 2 * 71);
    EXPECT_EQ(host[14], 2);
    int32_t key = (int32_t)le32(host.data() + 10);
    const uint8_t* rec = host.data() + 15;
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(le32(rec + 1), alice.subId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 9)), "alice");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 41)), "127.0.0.1");
    rec += 71;
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(le32(rec + 1), bob.subId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 9)), "bob");

    Bytes joinList = b.waitFor(27);
    ASSERT_EQ(joinList.size(), 38u);
    EXPECT_EQ((int32_t)le32(joinList.data() + 4), key);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joinList.data() + 8)), "127.0.0.1:4567");
    EXPECT_TRUE(a.waitFor(27, 0.3).empty()) << "the host gets no join";

    // Both were seated in room 1 before the lists went out.
    int seatedSeen = 0;
    for (const Bytes& z : b.seen)
        if (z[1] == 34 && z[15] == 1)
            ++seatedSeen;
    EXPECT_EQ(seatedSeen, 2);

    // Room 1 takes nobody else; a third player gets no battle.
    LobbyLogin carol = join(c, "carol");
    ASSERT_EQ(carol.code, 1);
    ASSERT_TRUE(c.send(playerMove(0, 0, 1, 5)));
    Bytes notice = c.waitFor(37);
    ASSERT_EQ(notice.size(), 8u);
    EXPECT_EQ(le16(notice.data() + 6), 4u);
    EXPECT_TRUE(c.waitFor(26, 0.2).empty());
}

}  // namespace
