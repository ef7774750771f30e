// Connections to a battle port that never log in: they hold a pending slot
// only for the login time, so that a dropped player can always get back in.
#include "netFixture.h"

namespace {

class PendingLinkTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        savedTimeout = pendingLoginTimeout;
    }
    void TearDown() override
    {
        closeAllPendingLinks();
        pendingLoginTimeout = savedTimeout;
        NetTest::TearDown();
    }
    Transceiver* connectTo(int port)
    {
        char text[64];
        snprintf(text, sizeof text, "zlocal,*:%d,c", port);
        return own(new Transceiver(0, text, 512));
    }
    double savedTimeout = 10.0;
};

TEST_F(PendingLinkTest, IdleConnectionsLeaveTheirSlotsAfterTheLoginTime)
{
    const int port = 7391;
    pendingLoginTimeout = 0.3;
    ListeningTransceiver listener("zlocal,*:0,s", port, 512);
    ASSERT_TRUE(listener.socket.isOpen());
    // Every slot taken by a connection that says nothing.
    std::vector<Transceiver*> idle;
    for (int i = 1; i < zaMAX_PENDING; ++i) {
        idle.push_back(connectTo(port));
        listener.receive();
    }
    const int held = pendingLinkCount();
    ASSERT_EQ(held, zaMAX_PENDING - 1);
    // A link this machine parked itself is no accepted connection: it stays.
    Transceiver* own = new Transceiver(0, "zlocal,*:0,c", 512);
    closePendingLink(-1);
    addPendingLink(own);
    ASSERT_EQ(getPendingLink(-1), own);

    // A player who comes back now finds no slot ...
    Transceiver* returning = connectTo(port);
    listener.receive();
    EXPECT_EQ(pendingLinkCount(), held);

    // ... until the idle ones have had their time.
    ASSERT_TRUE(waitFor([&] {
        tickPendingLinks();
        return pendingLinkCount() == 1;
    }));
    EXPECT_EQ(getPendingLink(-1), own) << "the link this machine opened is kept";
    EXPECT_GE(countIn(traced(), "no login within"), held - 1);
    listener.receive();
    EXPECT_EQ(pendingLinkCount(), 2) << "the returning player is accepted";
    (void)returning;
}

}  // namespace
