// Zackets between this process and a separate peer process over 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "net/zacket/netclock.h"
#include "netFixture.h"
#include "peerProcess.h"

namespace {

// Adds real time and a second process to NetTest. Peers either listen and report their port as a
// line of text, or receive our listener's port as an argument and connect to it; the tests then
// drive this side through pump().
class NetProcessTest : public NetTest {
protected:
    // Returns the port the peer announces as "port N", or 0 when it does not start or says
    // something else, so callers only need to check for a positive number.
    int startListeningPeer(PeerProcess& peer, const char* mode)
    {
        if (!peer.start({QM_ZACKET_PEER, mode}))
            return 0;
        std::string line;
        if (!peer.readLine(line) || line.rfind("port ", 0) != 0)
            return 0;
        return atoi(line.c_str() + 5);
    }
    // Runs the main loop's network steps until done() or the deadline.
    bool pump(const std::function<bool()>& done, double seconds = 10.0)
    {
        return waitFor(
            [&] {
                // NetTest leaves frameRealTime fixed at 100, so it has to be advanced by hand on
                // every pass. Flushing before ticking sends what the test has queued before the
                // links are read.
                frameRealTime = FullTime::realTime();
                flushTransceivers();
                tickTransceivers();
                return done();
            },
            seconds);
    }
    // A listener of our own on a free loopback port.
    ListeningTransceiver* listen()
    {
        // The system picks the port; tests read it from the socket's address and pass it to the
        // peer. The fixture releases the listener at the end.
        ListeningTransceiver* l = new ListeningTransceiver("tcp,127.0.0.1:0,sn", 0, 4096);
        own(l);
        return l;
    }
    // Waits for the peer's connection and gives it link id 3.
    Transceiver* acceptAs3(ListeningTransceiver* l)
    {
        // A new connection first appears in the pending table under a negative id. It is removed
        // from there before it gets slot 3, so it is never in both tables. Returns null when no
        // peer connects within waitFor's ten seconds.
        Transceiver* link = nullptr;
        waitFor([&] {
            l->receive();
            for (int i = 1; i < zaMAX_PENDING && !link; ++i) {
                if ((link = getPendingLink(-i)) != nullptr)
                    removePendingLink(-i);
            }
            return link != nullptr;
        });
        if (link)
            setTransceiver(3, link);
        return link;
    }
    void SetUp() override
    {
        // Must come first: the base rebuilds the handler table and installs its own ZTerminated
        // handler, which would otherwise replace the one set below.
        NetTest::SetUp();
        FullTime::calibrate();
        // The table's own handler closes a failed link; record it first.
        setZacketHandler(ZTerminated, [](int id, Transceiver* link, const uint8_t* z, size_t n) {
            // Recorded before the real handler runs, because that one clears the link's slot.
            recordTermination(id, link, z, n);
            handleTerminated(id, link, z, n);
        });
    }
};

// Covers the life of one TCP link: a zacket handed over at connect time, a burst in both
// directions, and the end when the peer leaves.
TEST_F(NetProcessTest, TcpExchangeWithAnotherProcess)
{
    PeerProcess peer;
    int port = startListeningPeer(peer, "echo-tcp");
    ASSERT_GT(port, 0);
    std::vector<uint8_t> first = fixedZacket(1000);
    ASSERT_EQ(connectTransceiver(GAME_SERVER_ID, "tcp,127.0.0.1", port, first.data()), 1);
    // The first zacket waits for the connect, then comes back.
    ASSERT_TRUE(pump([] { return received().size() == 1; }));
    EXPECT_EQ(get32(received()[0].bytes.data() + 4), 1000u);
    EXPECT_EQ(received()[0].linkId, GAME_SERVER_ID);
    EXPECT_EQ(isTransceiverConnected(GAME_SERVER_ID), 1);
    EXPECT_STREQ(transceiverAddressText(GAME_SERVER_ID), "127.0.0.1");
    // Many zackets of one pass travel as one bundle each way.
    for (uint32_t tag = 0; tag < 500; ++tag)
        sendZacket(GAME_SERVER_ID, fixedZacket(tag).data());
    sendZacket(GAME_SERVER_ID, variableZacket(3000).data());
    // One echo from the connect, 500 tagged zackets and the variable one make 502, so tag n sits
    // at index 1 + n and the variable zacket at 501.
    ASSERT_TRUE(pump([] { return received().size() == 502; }));
    for (uint32_t tag = 0; tag < 500; ++tag)
        EXPECT_EQ(get32(received()[1 + tag].bytes.data() + 4), tag);
    EXPECT_EQ(received()[501].bytes, variableZacket(3000));
    EXPECT_TRUE(terminations().empty());
    // The peer goes away: our link ends once and its slot is cleared.
    EXPECT_EQ(peer.stop(), 0);
    ASSERT_TRUE(pump([] { return !terminations().empty(); }));
    // The condition never holds, so this simply runs the loop for 0.2 s more to give a second,
    // unwanted termination time to show up.
    pump([] { return false; }, 0.2);
    EXPECT_EQ(terminations().size(), 1u);
    EXPECT_EQ(getTransceiver(GAME_SERVER_ID), nullptr);
}

// Uses one unconnected UDP socket in a table slot, with the destination given on each write. The
// expected tag order relies on loopback delivering these few datagrams in sequence.
TEST_F(NetProcessTest, UdpExchangeWithAnotherProcess)
{
    PeerProcess peer;
    int port = startListeningPeer(peer, "echo-udp");
    ASSERT_GT(port, 0);
    Transceiver* lan = new Transceiver(0, "udp,127.0.0.1:0,s", SERVER_LINK_BUFFER);
    ASSERT_TRUE(lan->socket.isOpen());
    setTransceiver(LAN_SEARCH_UDP_ID, lan);
    NetAddress to;
    to.parse("udp,127.0.0.1", port);
    for (uint32_t tag = 1; tag <= 5; ++tag)
        ASSERT_EQ(lan->writeTo(fixedZacket(tag).data(), to), 1);
    ASSERT_TRUE(pump([] { return received().size() == 5; }));
    for (uint32_t tag = 1; tag <= 5; ++tag)
        EXPECT_EQ(get32(received()[tag - 1].bytes.data() + 4), tag);
    EXPECT_EQ(received()[0].linkId, LAN_SEARCH_UDP_ID);
    // The link's peer address is that of the sender of the datagram it received, here the echoing
    // process.
    EXPECT_EQ(lan->peer.port(), port);
    // A datagram whose header lies is dropped by the peer, which goes on.
    std::vector<uint8_t> lying = fixedZacket(9);
    // The header claims 16 bytes while only 12 are sent. It goes straight through the socket, and
    // the next reply carrying tag 6 shows that the bad datagram brought no echo.
    Zacket::setLength(lying.data(), 16);
    lan->socket.sendTo(lying.data(), 12, 1, to);
    lan->writeTo(fixedZacket(6).data(), to);
    ASSERT_TRUE(pump([] { return received().size() == 6; }));
    EXPECT_EQ(get32(received()[5].bytes.data() + 4), 6u);
    EXPECT_TRUE(terminations().empty());
    EXPECT_EQ(peer.stop(), 0);
}

// The peer sends one byte for each line it is given, so this side sees each possible split of
// three 12-byte zackets.
TEST_F(NetProcessTest, StreamDeliveredOneByteAtATime)
{
    ListeningTransceiver* l = listen();
    PeerProcess peer;
    ASSERT_TRUE(peer.start({QM_ZACKET_PEER, "drip", std::to_string(l->socket.address.port())}));
    Transceiver* link = acceptAs3(l);
    ASSERT_NE(link, nullptr);
    std::vector<size_t> dispatchedAt;
    std::string line;
    for (size_t at = 1; at <= 36; ++at) {
        peer.writeLine("1");
        ASSERT_TRUE(peer.readLine(line));
        ASSERT_EQ(line, "sent " + std::to_string(at));
        // Between bytes the read position equals the count within the current zacket: after byte
        // 17 it is 5. Bytes 12, 24 and 36 complete one and bring the position back to 0, so the
        // wait also ends when a new zacket was dispatched.
        size_t before = received().size();
        // The byte has left the peer: wait until this side has read it.
        ASSERT_TRUE(pump([&] { return link->readPosition() == (int)(at % 12) || received().size() != before; }));
        EXPECT_LE(received().size(), before + 1);
        if (received().size() != before)
            dispatchedAt.push_back(at);
    }
    EXPECT_EQ(dispatchedAt, (std::vector<size_t>{12, 24, 36}));
    ASSERT_EQ(received().size(), 3u);
    for (uint32_t tag = 1; tag <= 3; ++tag)
        EXPECT_EQ(get32(received()[tag - 1].bytes.data() + 4), tag);
    EXPECT_TRUE(terminations().empty());
    EXPECT_EQ(peer.stop(), 0);
}

// A stream that ends inside a zacket must dispatch nothing of the unfinished part, report a single
// termination under id 3 and leave the slot empty.
TEST_F(NetProcessTest, PeerClosingMidZacketTerminatesOnce)
{
    ListeningTransceiver* l = listen();
    PeerProcess peer;
    ASSERT_TRUE(peer.start({QM_ZACKET_PEER, "half", std::to_string(l->socket.address.port())}));
    Transceiver* link = acceptAs3(l);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(pump([] { return !terminations().empty(); }));
    EXPECT_EQ(peer.stop(), 0);
    pump([] { return false; }, 0.2);
    ASSERT_EQ(terminations().size(), 1u);
    EXPECT_EQ(terminations()[0].linkId, 3);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(getTransceiver(3), nullptr);
}

// Calls receive() on the link directly instead of using pump(), since the test needs to look at
// the returned bundle itself. At 4 + 300 * 12 = 3604 bytes it stays below the 4096 given to the
// listener.
TEST_F(NetProcessTest, BundleOfManyZacketsArrivesWhole)
{
    ListeningTransceiver* l = listen();
    PeerProcess peer;
    ASSERT_TRUE(peer.start({QM_ZACKET_PEER, "burst", std::to_string(l->socket.address.port()), "300"}));
    Transceiver* link = acceptAs3(l);
    ASSERT_NE(link, nullptr);
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "flushed 4");
    // One zacket from the wire, the bundle, dispatches all 300 in one step.
    const uint8_t* z = nullptr;
    // A null result or a length of 0 means that no whole zacket is there yet, so keep reading.
    ASSERT_TRUE(waitFor([&] {
        z = link->receive();
        return z && Zacket::length(z) != 0;
    }));
    EXPECT_EQ(Zacket::type(z), ZBundle);
    EXPECT_EQ(Zacket::length(z), 4 + 300 * FIXED_LENGTH);
    ASSERT_EQ(received().size(), 300u);
    for (uint32_t tag = 0; tag < 300; ++tag)
        EXPECT_EQ(get32(received()[tag].bytes.data() + 4), tag);
    EXPECT_EQ(peer.stop(), 0);
}

TEST_F(NetProcessTest, ConnectToAClosedPortEndsWithinOneTick)
{
    NetAddress probe;
    probe.parse("tcp,127.0.0.1:0,s");
    NetSocket holder;
    ASSERT_EQ(holder.open(probe), 1);
    int port = holder.address.port();
    holder.close();

    // Static because a handler without captures is the only kind that converts to a function
    // pointer; it is set again on each run since a static is initialised just once.
    static int errorSeen;
    errorSeen = -1;
    setZacketHandler(ZTerminated, [](int id, Transceiver* link, const uint8_t* z, size_t n) {
        // The error is read while the link still exists, before handleTerminated() clears it away.
        errorSeen = link->socket.error;
        recordTermination(id, link, z, n);
        handleTerminated(id, link, z, n);
    });
    // Linux answers a non-blocking connect with "in progress"; the refusal
    // shows as a writable socket whose own error is set.
    ASSERT_EQ(connectTransceiver(GAME_SERVER_ID, "tcp,127.0.0.1", port, nullptr), 1);
    // A single tick and no pump(): over loopback the refusal is already waiting on the socket, so
    // this one pass has to find it.
    tickTransceivers();
    ASSERT_EQ(terminations().size(), 1u);
    EXPECT_EQ(errorSeen, zeUNABLE_TO_CONNECT);
    EXPECT_EQ(getTransceiver(GAME_SERVER_ID), nullptr);
}

// Logs a short exchange, then has the separate decoder program list the file and compares each
// line with the traffic. A second decoding covers a damaged end.
TEST_F(NetProcessTest, ZacketLogReadsBackThroughTheDecoder)
{
    PeerProcess peer;
    int port = startListeningPeer(peer, "echo-tcp");
    ASSERT_GT(port, 0);
    const char* base = getenv("QM_TEST_TMP");
    std::string dir = base ? base : "/tmp";
    mkdir(dir.c_str(), 0700);
    // The process id keeps test processes that run at the same time from writing to the same file.
    std::string path = dir + "/zacketlog_" + std::to_string(getpid()) + ".dat";
    // Opened before the connect so that the very first zacket is logged as well.
    ASSERT_EQ(openZacketLog(path.c_str()), 1);
    std::vector<uint8_t> first = fixedZacket(7);
    ASSERT_EQ(connectTransceiver(GAME_SERVER_ID, "tcp,127.0.0.1", port, first.data()), 1);
    ASSERT_TRUE(pump([] { return received().size() == 1; }));
    sendZacket(GAME_SERVER_ID, variableZacket(10).data());
    // A type nobody receives: it goes out and is dropped at the peer.
    std::vector<uint8_t> reserved(12, 0);
    Zacket::initHeader(17, 12, 1, 0, reserved.data());
    sendZacket(GAME_SERVER_ID, reserved.data());
    ASSERT_TRUE(pump([] { return received().size() == 2; }));
    // The log has to be closed before the decoder reads it, or its last records might still be in
    // a buffer.
    closeZacketLog();
    EXPECT_EQ(peer.stop(), 0);

    struct Expected {
        const char* direction;
        int type, length;
    };
    // Both later sends belong to the same stretch before the echo is awaited, so they precede the
    // second receive. Type 17 has no received line, and 18 is the 8 fixed bytes plus a count of
    // 10.
    const Expected expected[] = {
        {"sent", FIXED_TYPE, FIXED_LENGTH}, {"received", FIXED_TYPE, FIXED_LENGTH}, {"sent", VARIABLE_TYPE, 18},
        {"sent", 17, 12},                   {"received", VARIABLE_TYPE, 18},
    };
    // Appends the decoder's output to lines and returns what stop() reports, or -2 when the
    // program could not be started, which differs from both results expected below.
    auto decode = [&](std::vector<std::string>& lines) {
        PeerProcess decoder;
        if (!decoder.start({QM_ZACKETLOG, path}))
            return -2;
        std::string line;
        while (decoder.readLine(line))
            lines.push_back(line);
        return decoder.stop();
    };
    std::vector<std::string> lines;
    EXPECT_EQ(decode(lines), 0);
    ASSERT_EQ(lines.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        int n = 0, link = 0, type = 0, length = 0;
        char direction[16] = "", name[64] = "";
        // The widths 15 and 63 leave room for the terminator in the two buffers. All six fields
        // must be read before the values mean anything.
        ASSERT_EQ(sscanf(lines[i].c_str(), "%d %15s link %d type %d %63s length %d", &n, direction, &link, &type, name,
                         &length),
                  6);
        EXPECT_EQ(n, (int)i + 1);
        EXPECT_STREQ(direction, expected[i].direction);
        EXPECT_EQ(link, GAME_SERVER_ID);
        EXPECT_EQ(type, expected[i].type);
        EXPECT_STREQ(name, zacketTypeName(type));
        EXPECT_EQ(length, expected[i].length);
        if (zacketLengths[type] != ZACKET_VARIABLE) {
            EXPECT_EQ(length, zacketLengths[type]);
        }
    }
    // A record cut short ends the listing with its error.
    FILE* f = fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    // Ten bytes are too few for a record. The decoder must still list the five good ones, then
    // name record 6 in its error and end with status 1.
    const uint8_t partial[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fwrite(partial, 1, sizeof partial, f);
    fclose(f);
    lines.clear();
    EXPECT_EQ(decode(lines), 1);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].rfind("ERROR in zacketlog: record 6", 0), 0u) << lines[5];
    remove(path.c_str());
}

// Measures the clock offset over a delayed link, applies it, and then compares both processes'
// game time directly.
TEST_F(NetProcessTest, TwoProcessesAgreeOnGameTimeThroughLag)
{
    // The game server runs 5 s behind; both ends delay what they receive
    // by 400 to 499 ms.  This side starts unpaused with no paused time, as
    // a battle does.
    while (FullTime::isPaused())
        FullTime::unpause();
    FullTime::resetOffset();
    PeerProcess peer;
    ASSERT_TRUE(peer.start({QM_ZACKET_PEER, "clock", "5", "2"}));
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    ASSERT_EQ(line.rfind("port ", 0), 0u);
    int port = atoi(line.c_str() + 5);
    setLagPattern(2);
    ASSERT_EQ(connectTransceiver(GAME_SERVER_ID, "tcp,127.0.0.1", port, nullptr), 1);
    ASSERT_TRUE(pump([] { return isTransceiverConnected(GAME_SERVER_ID) == 1; }));
    getTransceiver(GAME_SERVER_ID)->setBuffered(1);
    netClockStart(getTransceiver(GAME_SERVER_ID));
    // The clock is updated in the condition so that it runs once per pass, after the links were
    // read. Three answers are awaited, with a longer limit because each takes close to a second.
    bool answered = pump(
        [] {
            netClockUpdate();
            return netClockStatus().answers >= 3;
        },
        30.0);
    // Copied before the clock is stopped, so that the checks below work on the values of the
    // running measurement.
    NetClockStatus s = netClockStatus();
    netClockStop();
    ASSERT_TRUE(answered) << s.pingsSent << " pings, " << s.answers << " answers";
    // Every round trip holds both delays: 0.8 to 1 s.
    EXPECT_GE(s.halfRoundTripMs, 400);
    EXPECT_LT(s.halfRoundTripMs, 1000);
    // The offset can be wrong by at most half the round trip; here the two
    // delays nearly cancel.
    double bound = s.halfRoundTripMs / 1000.0;
    EXPECT_NEAR(s.offsetMs / 1000.0, 5.0, bound);
    // From here on this side's game time includes the measured offset. The two readings around the
    // request enclose the moment at which the peer reads its own clock.
    clockOffsetMs = s.offsetMs;
    double before = FullTime::gameTime();
    peer.writeLine("time");
    ASSERT_TRUE(peer.readLine(line));
    double after = FullTime::gameTime();
    ASSERT_EQ(line.rfind("time ", 0), 0u);
    double serverTime = atof(line.c_str() + 5);
    EXPECT_GE(serverTime, before - bound);
    EXPECT_LE(serverTime, after + bound);
    // Tighter than the bound above: the peer's reading lies between ours, so their midpoint is the
    // best estimate, with 0.2 s left for error in the offset.
    EXPECT_NEAR(serverTime, (before + after) / 2, 0.2);
    // This is a global that the fixture does not reset, so it is put back here for the tests that
    // follow.
    clockOffsetMs = 0;
    EXPECT_EQ(peer.stop(), 0);
}

}  // namespace
