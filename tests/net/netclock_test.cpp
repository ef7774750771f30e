// The net clock on a hand-driven clock: pings, the offset from the fastest
// answers, and the game time that follows it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net/zacket/netclock.h"
#include "netFixture.h"
#include "tests/support/fakeClock.h"

namespace {

class NetClockTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        clockOwner = new FakeClock(1000.0);
        zlocalPair(6510, 4096, &client, &serverEnd, 1);
        client->id = GAME_SERVER_ID;
    }
    void TearDown() override
    {
        netClockStop();
        delete clockOwner;
        NetTest::TearDown();
    }

    static double readDouble(const uint8_t* p)
    {
        uint64_t bits = get64(p);
        double d;
        memcpy(&d, &bits, 8);
        return d;
    }
    static void writeDouble(uint8_t* p, double d)
    {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        put64(p, bits);
    }
    static std::vector<uint8_t> ping(double sent, double serverTime, double received = 0)
    {
        std::vector<uint8_t> z(CLOCK_PING_LENGTH, 0);
        Zacket::initHeader(ZClockPing, CLOCK_PING_LENGTH, 1, 0, z.data());
        writeDouble(z.data() + 8, sent);
        writeDouble(z.data() + 16, serverTime);
        writeDouble(z.data() + 24, received);
        return z;
    }
    // The server end sends an answer; the client reads and handles it.
    void answer(const std::vector<uint8_t>& z)
    {
        ASSERT_EQ(serverEnd->write(z.data()), 1);
        ASSERT_NE(client->receive(), nullptr);
    }
    // The pings that reached the server end so far (taken off its link).
    std::vector<std::vector<uint8_t>> pingsAtServer()
    {
        setZacketHandler(ZClockPing, &record);
        size_t before = received().size();
        for (;;) {
            const uint8_t* z = serverEnd->receive();
            if (!z || Zacket::length(z) == 0)
                break;
        }
        std::vector<std::vector<uint8_t>> got;
        for (size_t i = before; i < received().size(); ++i)
            got.push_back(received()[i].bytes);
        received().resize(before);
        setZacketHandler(ZClockPing, &handleClockPing);
        return got;
    }

    FakeClock* clockOwner = nullptr;
    Transceiver* client = nullptr;
    Transceiver* serverEnd = nullptr;
};

TEST_F(NetClockTest, OffsetComesFromTheFasterHalfOfTheAnswers)
{
    netClockStart(client);
    // Round trips of 100, 300, 120 and 2500 ms; each answer says the server
    // runs a different amount behind, so the one used shows in the offset.
    struct Ping {
        double roundTrip, behind;
    };
    const Ping pings[] = {{0.1, 2.05}, {0.3, 5.0}, {0.12, 7.0}};
    for (const Ping& p : pings) {
        double sent = FakeClock::now();
        netClockUpdate();
        ASSERT_EQ(pingsAtServer().size(), 1u);
        clockOwner->advance(p.roundTrip);
        answer(ping(sent, sent + p.roundTrip - p.behind));
        clockOwner->advance(1.0 - p.roundTrip);
    }
    double slowSent = FakeClock::now();
    netClockUpdate();
    clockOwner->advance(2.5);
    answer(ping(slowSent, slowSent + 2.5 - 9.0));
    netClockUpdate();

    NetClockStatus s = netClockStatus();
    EXPECT_EQ(s.answers, 4);
    EXPECT_EQ(s.samples, 3);  // the 2500 ms answer is no sample
    EXPECT_EQ(s.halfRoundTripMs, 50);
    // Half of 3 samples is 1: the 100 ms answer alone, 2.05 s - 50 ms.
    EXPECT_EQ(s.offsetMs, 2000);
    EXPECT_EQ(clockOffsetMs, 2000);
    // The game time follows the server's; the real time does not move.
    EXPECT_NEAR(FullTime::gameTime(), FullTime::realTime() - 2.0, 1e-6);
    netClockStop();
    EXPECT_EQ(clockOffsetMs, 0);
}

TEST_F(NetClockTest, AServerThatNeverAnswersGetsThirtyOnePings)
{
    netClockStart(client);
    for (int second = 0; second < 100; ++second) {
        netClockUpdate();
        clockOwner->advance(1.0);
    }
    EXPECT_EQ(netClockStatus().pingsSent, 31);
    EXPECT_EQ(pingsAtServer().size(), 31u);
    EXPECT_EQ(clockOffsetMs, 0);
}

TEST_F(NetClockTest, SixtyPingsThenTheOffsetGoesOnFromTheSlots)
{
    netClockStart(client);
    for (int second = 0; second < 80; ++second) {
        netClockUpdate();
        for (const auto& z : pingsAtServer()) {
            clockOwner->advance(0.1);
            double sent = readDouble(z.data() + 8);
            answer(ping(sent, sent + 0.1 - 1.55));
            clockOwner->advance(0.9);
        }
        if (second >= 60)
            clockOwner->advance(1.0);
    }
    NetClockStatus s = netClockStatus();
    EXPECT_EQ(s.pingsSent, 60);
    EXPECT_EQ(s.answers, 60);
    EXPECT_EQ(s.nextPing, 0.0);
    EXPECT_EQ(clockOffsetMs, 1500);
    clockOffsetMs = 0;
    netClockUpdate();
    EXPECT_EQ(clockOffsetMs, 1500);
    EXPECT_TRUE(pingsAtServer().empty());
}

TEST_F(NetClockTest, PingsThatAreNoNumberAreDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    netClockStart(client);
    double sent = FakeClock::now();
    netClockUpdate();
    clockOffsetMs = 0;
    size_t before = traced().size();
    answer(ping(sent, nan));
    answer(ping(sent, -inf));
    answer(ping(inf, 900.0));
    answer(ping(sent, 990.0, nan));
    EXPECT_EQ(countIn(traced().substr(before), "ERROR in "), 4);
    EXPECT_EQ(netClockStatus().answers, 0);
    netClockUpdate();
    EXPECT_EQ(clockOffsetMs, 0);
    // An answer to a ping never sent, and one of the wrong length, change nothing.
    answer(ping(sent + 0.5, 990.0));
    std::vector<uint8_t> longer = ping(sent, 990.0);
    longer.push_back(0);
    Zacket::setLength(longer.data(), (int)longer.size());
    ASSERT_EQ(serverEnd->socket.send(longer.data(), (int)longer.size(), 1), (int)longer.size());
    client->receive();
    EXPECT_NE(traced().find("type 5 zacket do not fit its length 33"), std::string::npos);
    EXPECT_EQ(netClockStatus().answers, 0);
    // The server does not answer a ping that is no number either.
    pingsAtServer();
    netClockServe();
    std::vector<uint8_t> bad = ping(nan, 0.0);
    client->write(bad.data());
    serverEnd->receive();
    setZacketHandler(ZClockPing, &record);
    client->receive();
    EXPECT_TRUE(received().empty());
}

TEST_F(NetClockTest, TheServerStampsItsGameTimeAndSendsThePingBack)
{
    netClockServe();
    FullTime::pause();
    clockOwner->advance(5.0);
    FullTime::unpause();  // the server's game time is now 5 s behind its real time
    std::vector<uint8_t> z = ping(1234.5, 0.0);
    ASSERT_EQ(client->write(z.data()), 1);
    ASSERT_NE(serverEnd->receive(), nullptr);
    setZacketHandler(ZClockPing, &record);
    ASSERT_NE(client->receive(), nullptr);
    ASSERT_EQ(received().size(), 1u);
    const std::vector<uint8_t>& back = received()[0].bytes;
    ASSERT_EQ(back.size(), (size_t)CLOCK_PING_LENGTH);
    EXPECT_EQ(readDouble(back.data() + 8), 1234.5);
    EXPECT_NEAR(readDouble(back.data() + 16), FakeClock::now() - 5.0, 1e-6);
    EXPECT_EQ(readDouble(back.data() + 24), 0.0);
}

TEST_F(NetClockTest, ALinkThatEndsIsForgotten)
{
    netClockStart(client);
    EXPECT_EQ(netClockStatus().link, client);
    disown(client);
    releaseTransceiver(client);
    EXPECT_EQ(netClockStatus().link, nullptr);
    netClockUpdate();  // nothing to ping on
    EXPECT_EQ(netClockStatus().pingsSent, 0);
}

}  // namespace
