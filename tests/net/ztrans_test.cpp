#include <gtest/gtest.h>

#include "netFixture.h"
#include "shell/options.h"

namespace {

class TransceiverTableTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        createPlayers();
        setMyPlayerId(1, 1);
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_PLAYERS; ++i)
            players[i].flags = 0;
        setMyPlayerId(0, 1);
        playerIdKnown = 0;
        NetTest::TearDown();
    }
    // Table slot `id` holds the client end of a zlocal pair; the answer is
    // the far end, which the test reads.
    Transceiver* linkAt(int id, int port)
    {
        Transceiver* client = nullptr;
        Transceiver* far = nullptr;
        zlocalPair(port, 4096, &client, &far, 20 + id);
        disown(client);
        setTransceiver(id, client);
        return far;
    }
    // What the far ends of the given links received, by link id of the far end.
    std::vector<int> receivers()
    {
        std::vector<int> ids;
        for (const Received& r : received())
            ids.push_back(r.linkId - 20);
        return ids;
    }
    void drainAll(const std::vector<Transceiver*>& ends)
    {
        for (Transceiver* t : ends)
            for (int i = 0; i < 10; ++i)
                t->receive();
    }
};

TEST_F(TransceiverTableTest, SendsReachOnlyPlayersThatArePresent)
{
    std::vector<Transceiver*> ends;
    for (int id = 1; id <= 4; ++id)
        ends.push_back(linkAt(id, 4500 + id));
    players[1].flags = players[2].flags = players[4].flags = PF_LOGGED_IN;

    sendZacket(3, fixedZacket(1).data());  // player 3 has not logged in
    drainAll(ends);
    EXPECT_TRUE(received().empty());

    broadcastZacket(fixedZacket(2).data());  // not to myself (1), not to 3
    drainAll(ends);
    EXPECT_EQ(receivers(), (std::vector<int>{2, 4}));

    received().clear();
    server = 1;
    broadcastExcept(4, fixedZacket(3).data());
    drainAll(ends);
    EXPECT_EQ(receivers(), (std::vector<int>{2}));

    received().clear();
    sendZacket(17, fixedZacket(4).data());  // an empty slot: nothing, no report
    server = 0;
    broadcastExcept(2, fixedZacket(5).data());
    EXPECT_EQ(assertions().size(), 1u);
    EXPECT_NE(assertions()[0].find("server"), std::string::npos);
}

TEST_F(TransceiverTableTest, ConnectSendsTheFirstZacketAfterTheConnect)
{
    NetAddress a;
    a.parse("tcp,127.0.0.1:0,s");
    NetSocket listener;
    ASSERT_EQ(listener.open(a), 1);
    int port = listener.address.port();
    std::vector<uint8_t> first = fixedZacket(77);

    // The text's own port is replaced by the port argument.
    ASSERT_EQ(connectTransceiver(ROOT_SERVER_ID, "tcp,127.0.0.1:1234", port, first.data()), 1);
    Transceiver* link = getTransceiver(ROOT_SERVER_ID);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->bufferSize, SERVER_LINK_BUFFER);
    EXPECT_TRUE(link->flags & TF_BUFFERED);
    NetSocket accepted;
    ASSERT_TRUE(waitFor([&] { return listener.accept() == 1; }));
    accepted.takeAccepted(listener);
    uint8_t in[64];
    flushTransceivers();  // still connecting: nothing goes out
    EXPECT_EQ(accepted.recv(in, sizeof in, 1), 0);

    // A second connect on a connected id changes nothing.
    ASSERT_TRUE(waitFor([&] { return link->socket.isConnected() == 1; }));
    EXPECT_EQ(connectTransceiver(ROOT_SERVER_ID, "tcp,127.0.0.1", port + 1, nullptr), 1);
    EXPECT_EQ(getTransceiver(ROOT_SERVER_ID), link);

    tickTransceivers();  // sees the connect: the first zacket is written
    flushTransceivers();
    int n = 0;
    ASSERT_TRUE(waitFor([&] { return (n += std::max(0, accepted.recv(in + n, (int)sizeof in - n, 1))) >= 16; }));
    EXPECT_EQ(n, 16);
    EXPECT_EQ(in[1], ZBundle);
    EXPECT_EQ(Zacket::length(in), 16);
    EXPECT_EQ(memcmp(in + 4, first.data(), FIXED_LENGTH), 0);

    // Links other than 10 and 11 get the large buffers.
    ASSERT_EQ(connectTransceiver(GAME_SERVER_ID, "tcp,127.0.0.1", port, nullptr), 1);
    EXPECT_EQ(getTransceiver(GAME_SERVER_ID)->bufferSize, LINK_BUFFER);
    closeTransceiver(GAME_SERVER_ID);
    EXPECT_EQ(getTransceiver(GAME_SERVER_ID), nullptr);
}

TEST_F(TransceiverTableTest, ListenersOpenOnceAndWithoutIpx)
{
    serveOnPort(0);
    EXPECT_EQ(assertions().size(), 1u);
    EXPECT_EQ(listeningTcpLink(), nullptr);

    NetAddress probe;
    probe.parse("tcp,*:0,s");
    NetSocket holder;
    ASSERT_EQ(holder.open(probe), 1);
    int port = holder.address.port();
    holder.close();
    serveOnPort(port);
    ListeningTransceiver* tcp = listeningTcpLink();
    ListeningTransceiver* local = listeningZLocalLink();
    ASSERT_NE(tcp, nullptr);
    ASSERT_NE(local, nullptr);
    serveOnPort(port);
    EXPECT_EQ(listeningTcpLink(), tcp);
    EXPECT_EQ(listeningZLocalLink(), local);
    EXPECT_EQ(countIn(traced(), "Serving on port " + std::to_string(port) + "\n"), 2);

    // The LAN search over IPX does not open; over IP it does.
    int savedLan = useIPAsLanProtocol, savedPort = rootServerBroadcastPort;
    rootServerBroadcastPort = port;
    useIPAsLanProtocol = 0;
    openLanSearch();
    EXPECT_EQ(getTransceiver(LAN_SEARCH_IPX_ID), nullptr);
    useIPAsLanProtocol = 1;
    openLanSearch();
    ASSERT_NE(getTransceiver(LAN_SEARCH_UDP_ID), nullptr);
    EXPECT_TRUE(getTransceiver(LAN_SEARCH_UDP_ID)->socket.isDatagram());
    closeLanSearch();
    EXPECT_EQ(getTransceiver(LAN_SEARCH_UDP_ID), nullptr);
    useIPAsLanProtocol = savedLan;
    rootServerBroadcastPort = savedPort;
}

TEST_F(TransceiverTableTest, LocalLoopbackPromotesItsServerSide)
{
    int savedPort = gameServerPort;
    gameServerPort = 4600;
    startLocalLoopback();
    Transceiver* nine = getTransceiver(GAME_SERVER_ID);
    ASSERT_NE(nine, nullptr);
    EXPECT_FALSE(nine->flags & TF_BUFFERED);
    tickTransceivers();  // the listener takes it: a pending link
    ASSERT_EQ(pendingLinkCount(), 1);
    Transceiver* pending = getTransceiver(-1);
    ASSERT_NE(pending, nullptr);

    // Before its login only the login zackets reach it.
    registerZacketHandler(99, 1, &record);
    std::vector<uint8_t> reconnect(8, 0);
    Zacket::initHeader(99, 8, 1, 0, reconnect.data());
    put32(reconnect.data() + 4, 1234);
    sendZacket(GAME_SERVER_ID, fixedZacket(1).data());
    sendZacket(GAME_SERVER_ID, reconnect.data());
    tickTransceivers();  // a pending link reads one zacket per tick
    tickTransceivers();
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].linkId, -1);
    EXPECT_EQ(received()[0].link, pending);

    // Promoted to a player id, it is buffered and reaches every handler.
    assignPendingId(-1, 2);
    EXPECT_EQ(assertions().size(), 1u);  // without the server role only link 9
    server = 1;
    EXPECT_EQ(assignPendingId(-1, 2), 2);
    EXPECT_EQ(getTransceiver(2), pending);
    EXPECT_EQ(getTransceiver(-1), nullptr);
    EXPECT_EQ(pending->id, 2);
    EXPECT_TRUE(pending->flags & TF_BUFFERED);
    players[2].flags = PF_LOGGED_IN;
    sendZacket(GAME_SERVER_ID, fixedZacket(3).data());
    tickTransceivers();
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[1].linkId, 2);
    // And back: the server's answer goes out with the next flush.
    sendZacket(2, fixedZacket(4).data());
    tickTransceivers();
    EXPECT_EQ(received().size(), 2u);
    flushTransceivers();
    tickTransceivers();
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[2].linkId, GAME_SERVER_ID);
    gameServerPort = savedPort;
}

TEST_F(TransceiverTableTest, HandlerClosingItsLinkLetsTheTickGoOn)
{
    Transceiver* farThree = linkAt(3, 4701);
    Transceiver* farFour = linkAt(4, 4702);
    // The far ends write to the table's links 3 and 4.
    farThree->write(fixedZacket(30).data());
    farThree->write(fixedZacket(31).data());
    farFour->write(fixedZacket(40).data());
    registerZacketHandler(FIXED_TYPE, 1, [](int id, Transceiver* link, const uint8_t* z, size_t n) {
        record(id, link, z, n);
        if (id == 3)
            closeTransceiver(3);
    });
    tickTransceivers();
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[0].linkId, 3);
    EXPECT_EQ(received()[1].linkId, 4);
    EXPECT_EQ(getTransceiver(3), nullptr);
    EXPECT_EQ(isTransceiverOpen(3), 0);
    EXPECT_EQ(isTransceiverOpen(4), 1);
    EXPECT_STREQ(transceiverAddressText(3), "*");
}

TEST_F(TransceiverTableTest, TerminationClosesTheLinkExceptTheServersOwn)
{
    Transceiver* far = linkAt(5, 4801);
    Transceiver* farNine = linkAt(GAME_SERVER_ID, 4802);
    setZacketHandler(ZTerminated, &handleTerminated);
    disown(far);
    disown(farNine);
    releaseTransceiver(far);
    releaseTransceiver(farNine);
    server = 1;
    tickTransceivers();
    EXPECT_EQ(getTransceiver(5), nullptr);
    ASSERT_NE(getTransceiver(GAME_SERVER_ID), nullptr);
    EXPECT_EQ(isTransceiverOpen(GAME_SERVER_ID), 0);
    getTransceiver(25);
    EXPECT_EQ(assertions().size(), 1u);
}

}  // namespace
