// quellmar-root against peers that try to shut others out: connections that
// never log in, a flood of them, a broken LAN datagram, a claimed
// subscriber id, and battle rooms that must start again.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "rootPeer.h"

using namespace rootpeer;

namespace {

class RootLockoutTest : public ::testing::Test {
protected:
    bool startServer(std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--bind", "127.0.0.1", "--port", "0"});
        return server.start(args);
    }
    void TearDown() override
    {
        if (server.port > 0) {
            EXPECT_EQ(server.stop(), 0) << server.allOutput();
        }
    }
    // A version query answered on the link shows the server has read
    // everything the link sent before it.
    static bool answersVersion(RawClient& c)
    {
        Bytes q = zacket(11, 12);
        set16(q.data() + 4, 10);
        set16(q.data() + 6, 62);
        return c.send(q) && !c.waitFor(12).empty();
    }

    RootProcess server;
};

int lanPortOf(RootProcess& server)
{
    std::string line;
    if (!server.waitForLine("lan port ", 10, &line))
        return 0;
    return atoi(line.c_str() + 9);
}

TEST_F(RootLockoutTest, TheLanSearchOutlivesADatagramWhoseBundleOverruns)
{
    ASSERT_TRUE(startServer({"lan", "--lan-port", "0"}));
    int lanPort = lanPortOf(server);
    ASSERT_GT(lanPort, 0);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)lanPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto ask = [&](const Bytes& z) {
        return sendto(fd, z.data(), z.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == (ssize_t)z.size();
    };
    // Twelve bytes: a bundle whose inner zacket claims 40.
    Bytes bad = zacket(4, 12);
    bad[4] = 1;
    bad[5] = 102;
    set16(bad.data() + 6, 40);
    Bytes query = zacket(102, 12);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ask(bad));
        ASSERT_TRUE(server.waitForLine("bundle overrun", 10)) << server.allOutput();
        ASSERT_TRUE(ask(query));
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "round " << round << ": the search is still answered";
        uint8_t buf[64];
        ASSERT_EQ(recv(fd, buf, sizeof buf, 0), 12);
        EXPECT_EQ(le32(buf + 8), (uint32_t)server.port);
    }
    ::close(fd);
}

TEST_F(RootLockoutTest, ConnectionsWithoutLoginAreCappedPerAddressAndClosedAfterTheirTime)
{
    ASSERT_TRUE(startServer({"--login-timeout", "3", "--max-unlogged", "8"}));
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->connectTo(server.port));
    }
    // Seen by the server in order: the eight are held when the ninth comes.
    ASSERT_TRUE(answersVersion(*idle.back()));
    RawClient ninth;
    ASSERT_TRUE(ninth.connectTo(server.port));
    EXPECT_TRUE(ninth.closedWithin(10)) << "a ninth connection from one address is closed at once";

    // Another address logs in meanwhile, and a player who logged in is not
    // counted against its address.
    RawClient other;
    ASSERT_TRUE(other.connectFrom("127.0.0.2", server.port));
    EXPECT_EQ(logIn(other, "alice").code, 1);

    for (auto& c : idle)
        EXPECT_TRUE(c->closedWithin(15)) << "an idle connection ends after the login time";
    EXPECT_TRUE(answersVersion(other)) << "the logged-in player stays";
    RawClient again;
    ASSERT_TRUE(again.connectTo(server.port));
    EXPECT_EQ(logIn(again, "bob").code, 1) << "the address is free again";
}

TEST_F(RootLockoutTest, AFloodOfConnectionsFromOneAddressNeverShutsOutAnother)
{
    ASSERT_TRUE(startServer());
    RawClient player;
    ASSERT_TRUE(player.connectFrom("127.0.0.2", server.port));
    ASSERT_EQ(logIn(player, "alice").code, 1);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 5000; ++i) {
        // Some are held open, most come and go.
        auto c = std::make_unique<RawClient>();
        if (!c->connectTo(server.port))
            continue;  // the backlog is full for a moment
        if (i % 100 == 0 && held.size() < 40)
            held.push_back(std::move(c));
        if (i % 500 == 499) {
            ASSERT_TRUE(answersVersion(player)) << "after " << i + 1 << " connections";
            RawClient newcomer;
            ASSERT_TRUE(newcomer.connectFrom("127.0.0.3", server.port));
            ASSERT_TRUE(newcomer.send(rootRequest(0, {})));
            ASSERT_FALSE(newcomer.waitFor(15).empty()) << "after " << i + 1 << " connections";
        }
    }
}

TEST_F(RootLockoutTest, EveryBattleRoomStartsAgainOnceItsPlayersHaveLeft)
{
    ASSERT_TRUE(startServer({"--battle", "2"}));
    auto firstSeat = [](const Bytes& host) { return host.size() > 15 ? (int)host[15] : -1; };
    RawClient a, b, c, d, e, f;
    for (auto* x : {&a, &b, &c, &d, &e, &f})
        ASSERT_TRUE(x->connectTo(server.port));
    ASSERT_EQ(logIn(a, "alice").code, 1);
    ASSERT_EQ(logIn(b, "bob").code, 1);
    Bytes first = a.waitFor(26);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(b.waitFor(27).empty());
    EXPECT_EQ(firstSeat(first), 0) << "alice holds seat 0";

    // Two more players get a battle of their own while the first runs.
    ASSERT_EQ(logIn(c, "carol").code, 1);
    ASSERT_EQ(logIn(d, "dave").code, 1);
    Bytes second = c.waitFor(26);
    ASSERT_FALSE(second.empty()) << server.allOutput();
    Bytes join = d.waitFor(27);
    ASSERT_FALSE(join.empty());
    EXPECT_NE(le32(second.data() + 10), le32(first.data() + 10)) << "each battle has its own key";
    EXPECT_EQ(le32(join.data() + 4), le32(second.data() + 10));
    EXPECT_TRUE(server.waitForLine("in room 2", 10));

    // The first battle's players leave the lobby: room 1 is free again and
    // the next two start there.
    a.close();
    b.close();
    ASSERT_TRUE(server.waitForLine("battle room 1 is free again", 10)) << server.allOutput();
    ASSERT_EQ(logIn(e, "eve").code, 1);
    ASSERT_EQ(logIn(f, "frank").code, 1);
    ASSERT_FALSE(e.waitFor(26).empty()) << server.allOutput();
    ASSERT_FALSE(f.waitFor(27).empty());
    EXPECT_TRUE(server.waitForLine("in room 1", 10));
}

TEST_F(RootLockoutTest, ASubscriberIdStaysWithTheHandleItWasFirstGiven)
{
    ASSERT_TRUE(startServer());
    uint32_t aliceId = 0;
    {
        RawClient a;
        ASSERT_TRUE(a.connectTo(server.port));
        LobbyLogin alice = logIn(a, "alice");
        ASSERT_EQ(alice.code, 1);
        aliceId = alice.subId;
    }
    ASSERT_TRUE(server.waitForLine("logout: alice", 10));

    // Nobody holds the id now; another handle claims it.
    RawClient m;
    ASSERT_TRUE(m.connectTo(server.port));
    ASSERT_TRUE(m.send(chalLogin("mallory", aliceId)));
    Bytes reply = m.waitFor(29);
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply[12], 1) << "mallory logs in";
    EXPECT_NE(le32(reply.data() + 8), aliceId) << "under an id of her own";
    EXPECT_TRUE(server.waitForLine("belongs to another handle", 10));

    // Alice comes back with her id and keeps it.
    RawClient a2;
    ASSERT_TRUE(a2.connectTo(server.port));
    ASSERT_TRUE(a2.send(chalLogin("Alice", aliceId)));
    reply = a2.waitFor(29);
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply[12], 1);
    EXPECT_EQ(le32(reply.data() + 8), aliceId);
}

TEST(RootServerHelp, ListsEveryOption)
{
    std::string command = gamecopy::rootProgram() + " --help";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0)
        text.append(buf, n);
    EXPECT_EQ(pclose(out), 0);
    for (const char* option : {"lan", "--port", "--lan-port", "--bind", "--name", "--battle ", "--battle-port",
                               "--login-timeout", "--max-unlogged", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option << "\n" << text;
}

}  // namespace
