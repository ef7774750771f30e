/*
 * Checks how address texts turn into NetAddress fields and back, and how NetSocket opens, listens,
 * accepts and fails on those addresses. The first half works on addresses and, apart from name
 * lookups, opens nothing: a text goes through parse(), the fields are compared, and toText()
 * writes them out again. The second half feeds parsed addresses to open() and reads the outcome
 * from its return value together with the socket's error field. Tests that need a real TCP port
 * listen on port 0 first and read the assigned number back from the socket's address, so no port
 * number is fixed in advance.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "net/zacket/netsocket.h"
#include "netFixture.h"

namespace {

// Gives a dotted quad as the network-order word that hostNet() is compared with. The result of
// inet_pton is not looked at, so pass only well-formed literals.
uint32_t quad(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// One row of the parse table. The text doubles as a printf format: a row with %d gets its port
// written into the text, while a row without it hands the port to parse() as an argument.
struct AddressCase {
    const char* text;
    int port;
    int family;
    uint32_t host;  // network order (IP families)
    int expectPort;
    // Written as plain bits so that the rows pin the values themselves. From the rows, tcp is
    // 0x10, udp 0x20 and zlocal 0x8; the letters add c 0x4, s 0x82 (two bits), n 0x100, b 0x1 and
    // r 0x800.
    uint32_t flags;
    const char* back;  // toText(1, 1, 1), null: not checked
};

TEST(NetAddress, TextFormsParseToTheirFields)
{
    const AddressCase cases[] = {
        {"tcp,*:%d,sn", 6799, NA_FAMILY_IP, 0, 6799, 0x10 | 0x82 | 0x100, "tcp,*:6799,sn"},
        {"zlocal,*:%d,c", 6799, NA_FAMILY_ZLOCAL, 0, 6799, 0x8 | 0x4, "zlocal,*:6799,c"},
        {"udp,127.0.0.1:5000,c", 0, NA_FAMILY_IP, quad("127.0.0.1"), 5000, 0x20 | 0x4, "udp,127.0.0.1:5000,c"},
        // A non-zero port argument replaces the text's.
        {"tcp,10.1.2.3:1234,cnb", 5000, NA_FAMILY_IP, quad("10.1.2.3"), 5000, 0x10 | 0x4 | 0x100 | 0x1,
         "tcp,10.1.2.3:5000,cnb"},
        // Every option letter, written back in the order c s n b r.
        {"tcp,*:1,rbnsc", 0, NA_FAMILY_IP, 0, 1, 0x10 | 0x800 | 0x1 | 0x100 | 0x82 | 0x4, "tcp,*:1,csnbr"},
        // An unknown protocol with the host "*" becomes zlocal.
        {"foo,*:7,c", 0, NA_FAMILY_ZLOCAL, 0, 7, 0x8 | 0x4, "zlocal,*:7,c"},
        // No comma: the whole text is protocol and host.
        {"0.0.0.0", 0, NA_FAMILY_IP, 0, 0, 0, nullptr},
        // A host with one dot is an IP host name, never an IPX node.
        {"tcp,nosuchhost.invalid:80,c", 0, NA_FAMILY_IP, 0, 80, 0x10 | 0x4, nullptr},
        {"udp,localhost:99,s", 0, NA_FAMILY_IP, quad("127.0.0.1"), 99, 0x20 | 0x82, nullptr},
    };
    for (const AddressCase& c : cases) {
        char text[80];
        snprintf(text, sizeof text, c.text, c.port);
        NetAddress a;
        a.parse(text, strstr(c.text, "%d") ? 0 : c.port);
        EXPECT_EQ(a.family, c.family) << text;
        if (c.family == NA_FAMILY_IP) {
            EXPECT_EQ(a.hostNet(), c.host) << text;
        }
        EXPECT_EQ(a.port(), c.expectPort) << text;
        EXPECT_EQ(a.flags, c.flags) << text;
        if (c.back) {
            EXPECT_STREQ(a.toText(1, 1, 1), c.back) << text;
        }
    }
    NetAddress withArgument;
    withArgument.parse("tcp,10.1.2.3:1234,c", 4321);
    EXPECT_EQ(withArgument.port(), 4321);
}

// An IPX address needs both an ipx or spx protocol and a node of twelve hex digits. The two texts
// at the end each miss one of these conditions.
TEST(NetAddress, IpxHostNeedsItsProtocolAndAFullNode)
{
    NetAddress a;
    a.parse("spx,1A2B.0000C0FFEE01:5000,c");
    EXPECT_EQ(a.family, NA_FAMILY_IPX);
    const uint8_t network[4] = {0, 0, 0, 0};
    const uint8_t node[6] = {0x00, 0x00, 0xC0, 0xFF, 0xEE, 0x01};
    // The network number in the text, 1A2B, is not taken over: the four network bytes stay zero,
    // which is why the text written back starts with "0." instead.
    EXPECT_EQ(memcmp(a.ipxNetwork(), network, 4), 0);
    EXPECT_EQ(memcmp(a.ipxNode(), node, 6), 0);
    EXPECT_EQ(a.port(), 5000);
    // 5000 is 0x1388, so byte 10 holds 0x13 and byte 11 holds 0x88.
    EXPECT_EQ(a.data[10], 5000 >> 8);  // the socket field, network order
    EXPECT_EQ(a.data[11], 5000 & 0xFF);
    EXPECT_STREQ(a.toText(1, 1, 0), "spx,0.0000C0FFEE01:5000");

    // The node text prints the network number as a little-endian word.
    a.data[0] = 0x2B;
    a.data[1] = 0x1A;
    EXPECT_STREQ(a.toText(0, 0, 0), "1A2B.0000C0FFEE01");

    // C0FFEE is six digits where a node has twelve, so even the ipx prefix does not make this an
    // IPX address.
    NetAddress shortNode;
    shortNode.parse("ipx,1A2B.C0FFEE:5,c");
    EXPECT_NE(shortNode.family, NA_FAMILY_IPX);
    NetAddress ipOneDot;
    ipOneDot.parse("tcp,1A2B.0000C0FFEE01:5,c");
    EXPECT_EQ(ipOneDot.family, NA_FAMILY_IP);
}

// toText() hands out five buffers in turn. A returned pointer therefore keeps its text through
// four further calls and is overwritten by the fifth, so callers must copy a text they want to
// keep longer.
TEST(NetAddress, SixthTextReusesTheFirstBuffer)
{
    NetAddress a;
    a.setInet(quad("1.2.3.4"), 1);
    const char* first = a.toText(1, 0, 0);
    EXPECT_STREQ(first, "1.2.3.4:1");
    const char* texts[4];
    for (int i = 0; i < 4; ++i) {
        // Ports 2 to 5 fill the other four buffers; the first must still read port 1 afterwards.
        a.setPort(2 + i);
        texts[i] = a.toText(1, 0, 0);
        EXPECT_NE(texts[i], first);
    }
    EXPECT_STREQ(first, "1.2.3.4:1");
    a.setPort(6);
    const char* sixth = a.toText(1, 0, 0);
    EXPECT_EQ(sixth, first);
    EXPECT_STREQ(first, "1.2.3.4:6");
}

// Switching between stream and datagram replaces only the protocol bits: the c option survives, IP
// moves between tcp and udp, IPX goes to spx, and zlocal has a single protocol that stays.
TEST(NetAddress, ProtocolSwitchesKeepTheFamily)
{
    NetAddress ip;
    ip.parse("udp,1.2.3.4:5,c");
    ip.setStreamProtocol();
    EXPECT_EQ(ip.flags, NA_TCP | NA_CLIENT);
    ip.setDatagramProtocol();
    EXPECT_EQ(ip.flags, NA_UDP | NA_CLIENT);
    NetAddress ipx;
    ipx.parse("ipx,0.000000000001:5,s");
    ipx.setStreamProtocol();
    EXPECT_EQ(ipx.flags & NA_PROTOCOLS, NA_SPX);
    NetAddress local;
    local.parse("zlocal,*:5,c");
    local.setStreamProtocol();
    EXPECT_EQ(local.flags & NA_PROTOCOLS, NA_ZLOCAL);
}

TEST(NetAddress, LoopbackHasAReverseName)
{
    NetAddress a;
    a.setInet(quad("127.0.0.1"), 0);
    // A null buffer asks for the size needed. The same size must then succeed and return itself,
    // while one byte less returns 0 rather than a shortened name. The name comes from the
    // machine's resolver, so its text is not compared.
    int needed = a.hostName(nullptr, 0);
    ASSERT_GT(needed, 1);
    std::string name((size_t)needed, '\0');
    EXPECT_EQ(a.hostName(name.data(), needed), needed);
    EXPECT_EQ(a.hostName(name.data(), needed - 1), 0);
}

// ---------------------------------------------------------------- sockets

class NetSocketTest : public NetTest {};

// The four texts give both options or neither, over different protocols. open() must refuse each
// before anything is left open.
TEST_F(NetSocketTest, ClientOrServerMustBeExactlyOne)
{
    for (const char* text : {"tcp,127.0.0.1:1,cs", "tcp,127.0.0.1:1", "zlocal,*:5,", "udp,*:0,sc"}) {
        NetAddress a;
        a.parse(text);
        NetSocket s;
        EXPECT_EQ(s.open(a), 0) << text;
        EXPECT_EQ(s.error, zeBAD_CLIENT_SERVER_OPTION) << text;
        EXPECT_FALSE(s.isOpen());
    }
}

// These addresses parse but have no socket behind them here, so the failure shows at open(), and
// the probes report IP as present and IPX as absent.
TEST_F(NetSocketTest, IpxAndSpxDoNotOpenHere)
{
    for (const char* text : {"spx,*:5000,s", "ipx,*:5000,s", "spx,0.000000000001:5,c"}) {
        NetAddress a;
        a.parse(text);
        NetSocket s;
        EXPECT_EQ(s.open(a), 0) << text;
        EXPECT_EQ(s.error, zeUNABLE_TO_OPEN_SOCKET) << text;
    }
    EXPECT_EQ(probeIpx(), 0);
    EXPECT_EQ(probeIp(), 1);
    NetAddress ipx;
    EXPECT_EQ(localIpxAddress(&ipx), 0);
    // A failed lookup leaves the caller's address without a family.
    EXPECT_EQ(ipx.family, NA_FAMILY_NONE);
}

TEST_F(NetSocketTest, SecondListenerOnABoundPortIsRefusedAfterOneWarning)
{
    NetAddress a;
    a.parse("tcp,*:0,sn");
    NetSocket first;
    ASSERT_EQ(first.open(a), 1);
    // Port 0 let the system choose; the socket's own address now holds the real number, which the
    // next two listeners must collide with.
    int port = first.address.port();
    ASSERT_GT(port, 0);
    NetAddress again;
    again.parse("tcp,*:0,sn", port);
    NetSocket second;
    EXPECT_EQ(second.open(again), 0);
    EXPECT_EQ(second.error, zeUNABLE_TO_BIND);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.handle, -1);
    EXPECT_EQ(countIn(traced(), "WARNING: Bind failed (port " + std::to_string(port) +
                                    "), retying with reuseaddr option.\n"),
              1);
    // With r there is no second try and no warning.
    NetAddress final;
    final.parse("tcp,*:0,snr", port);
    NetSocket third;
    EXPECT_EQ(third.open(final), 0);
    EXPECT_EQ(third.error, zeUNABLE_TO_BIND);
    EXPECT_EQ(countIn(traced(), "WARNING: Bind failed"), 1);
}

// A zlocal client occupies one slot from open() until it is accepted or closed. Nobody accepts
// here, so the slots run out, and closing any one of them lets the refused socket open on a second
// attempt.
TEST_F(NetSocketTest, TenZlocalClientsWaitAndTheEleventhIsRefused)
{
    NetSocket waiting[ZLOCAL_SLOTS];
    NetAddress a;
    a.parse("zlocal,*:4000,c");
    for (NetSocket& s : waiting)
        ASSERT_EQ(s.open(a), 1);
    NetSocket eleventh;
    EXPECT_EQ(eleventh.open(a), 0);
    EXPECT_EQ(eleventh.error, zeUNABLE_TO_CONNECT);
    waiting[3].close();
    EXPECT_EQ(eleventh.open(a), 1);
}

// Follows a zlocal connection from waiting client to closed pair. accept() returns 0 while no
// client of its own port waits, and takeAccepted() then moves the new connection out of the
// listener into a socket of its own.
TEST_F(NetSocketTest, ZlocalEndsCarryBytesBothWaysUntilOneCloses)
{
    NetAddress listen;
    listen.parse("zlocal,*:4100,s");
    NetSocket server;
    ASSERT_EQ(server.open(listen), 1);
    EXPECT_EQ(server.accept(), 0);
    NetAddress other;
    other.parse("zlocal,*:4101,c");
    NetSocket stranger;
    ASSERT_EQ(stranger.open(other), 1);
    EXPECT_EQ(server.accept(), 0);  // another port's client is not taken
    NetAddress a;
    a.parse("zlocal,*:4100,c");
    NetSocket client;
    ASSERT_EQ(client.open(a), 1);
    EXPECT_EQ(client.isConnected(), 0);
    const uint8_t early[] = {1, 2, 3};
    EXPECT_EQ(client.send(early, 3, 1), 3);  // queued before the accept
    ASSERT_EQ(server.accept(), 1);
    NetSocket accepted;
    accepted.takeAccepted(server);
    EXPECT_EQ(client.isConnected(), 1);
    EXPECT_STREQ(accepted.peerAddress().toText(1, 1, 0), "zlocal,*:4100");
    uint8_t in[8];
    // Reads need not match sends: taking 2 of the 3 queued bytes leaves the last one for the next
    // call.
    EXPECT_EQ(accepted.recv(in, 2, 1), 2);
    EXPECT_EQ(accepted.recv(in + 2, 8, 1), 1);
    EXPECT_EQ(memcmp(in, early, 3), 0);
    // 0 means that the link is open but has nothing to read; once the other end has closed, both
    // send and recv return -1.
    EXPECT_EQ(accepted.recv(in, 8, 1), 0);
    EXPECT_EQ(accepted.send(early, 3, 1), 3);
    EXPECT_EQ(client.recv(in, 8, 1), 3);
    accepted.close();
    EXPECT_EQ(client.send(early, 3, 1), -1);
    EXPECT_EQ(client.recv(in, 8, 1), -1);
}

TEST_F(NetSocketTest, ConnectToAClosedPortFailsThroughTheSocketError)
{
    // A port that was just free: bind it, learn it, let it go.
    NetAddress probe;
    probe.parse("tcp,127.0.0.1:0,s");
    NetSocket holder;
    ASSERT_EQ(holder.open(probe), 1);
    int port = holder.address.port();
    holder.close();

    NetAddress a;
    a.parse("tcp,127.0.0.1:0,cnb", port);
    NetSocket s;
    // The refusal may come at once from open() or later through isConnected(), which turns -1 and
    // closes the socket. Both ways must end in the same error code.
    if (s.open(a)) {
        int state = 0;
        ASSERT_TRUE(waitFor([&] { return (state = s.isConnected()) != 0; }));
        EXPECT_EQ(state, -1);
        EXPECT_FALSE(s.isOpen());
    }
    EXPECT_EQ(s.error, zeUNABLE_TO_CONNECT);
}

}  // namespace
