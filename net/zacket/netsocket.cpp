/*
 * Gives one socket interface to TCP streams, UDP datagrams and zlocal links, which join two
 * sockets inside the process. NetAddress turns a text into a family, address bytes and flags, and
 * NetSocket::open picks its path from those flags. Incoming connections take two steps: accept()
 * parks one in the listening socket, and takeAccepted() on another socket moves it out. A zlocal
 * end keeps its outgoing bytes in its own queue, which the other end reads through its peer
 * pointer, so close() has to unlink both ends. Failures leave a code in error, the platform's own
 * in osError, or both.
 */
#include "net/zacket/netsocket.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pnet.h"
#include "shell/trace.h"

namespace {

// Client ends of zlocal links waiting for their listener.
NetSocket* zlocalWaiting[ZLOCAL_SLOTS] = {};

// Spare room added whenever a zlocal queue grows, so that a run of small sends does not reallocate
// each time.
constexpr int ZLOCAL_QUEUE_SLACK = 1024;

uint16_t portToNet(int port)
{
    // Swapping the bytes gives network order on a little-endian machine: 8080 is 0x1F90 and
    // becomes 0x901F. Bits above the lower 16 are dropped.
    uint16_t p = (uint16_t)port;
    return (uint16_t)((p >> 8) | (p << 8));
}
int portFromNet(uint16_t p) { return (uint16_t)((p >> 8) | (p << 8)); }

bool isHexDigits(const char* s, int n)
{
    // A shorter text fails at its ending zero, so nothing past the end is read.
    for (int i = 0; i < n; ++i)
        if (!isxdigit((unsigned char)s[i]))
            return false;
    return s[n] == 0;
}

int hexValue(char c)
{
    // Expects a character that isHexDigits has accepted; any other gives a meaningless number.
    if (c >= '0' && c <= '9')
        return c - '0';
    return (tolower((unsigned char)c) - 'a') + 10;
}

}  // namespace

// ---------------------------------------------------------------- addresses

void NetAddress::parse(const char* text, int portArgument)
{
    // The form is protocol,host:port,options. For example "tcp,myhost:2000,sn" names a TCP server
    // end at port 2000 without send delay. Text beyond 79 characters is cut off.
    clear();
    char copy[80];
    snprintf(copy, sizeof copy, "%s", text ? text : "");

    char* protocol = copy;
    char* hostPort = copy;
    const char* options = "";
    char* comma = strchr(copy, ',');
    if (comma) {
        *comma = 0;
        hostPort = comma + 1;
        char* second = strchr(hostPort, ',');
        if (second) {
            *second = 0;
            options = second + 1;
        }
    }

    // With no comma the one text is both protocol and host: read the word
    // before the port is cut off.
    char word[80];
    snprintf(word, sizeof word, "%s", protocol);
    if (!strcmp(word, "tcp"))
        flags |= NA_TCP;
    else if (!strcmp(word, "udp"))
        flags |= NA_UDP;
    else if (!strcmp(word, "spx"))
        flags |= NA_SPX;
    else if (!strcmp(word, "ipx"))
        flags |= NA_IPX;
    else if (!strcmp(word, "zlocal"))
        flags |= NA_ZLOCAL;
    // Unknown letters are skipped. Giving both c and s is not refused here but in open().
    for (const char* o = options; *o; ++o) {
        switch (*o) {
        case 'c': flags |= NA_CLIENT; break;
        case 's': flags |= NA_SERVER | NA_ACCEPTS; break;
        case 'n': flags |= NA_NODELAY; break;
        case 'b': flags |= NA_NONBLOCKING; break;
        case 'r': flags |= NA_NO_RETRY; break;
        default: break;
        }
    }

    int parsedPort = 0;
    char* colon = strchr(hostPort, ':');
    if (colon) {
        *colon = 0;
        parsedPort = atoi(colon + 1);
    }

    if (flags & (NA_TCP | NA_UDP))
        family = NA_FAMILY_IP;
    else if (flags & (NA_SPX | NA_IPX))
        family = NA_FAMILY_IPX;
    else if (flags & NA_ZLOCAL)
        family = NA_FAMILY_ZLOCAL;
    // A port argument other than 0 wins over the one in the text: "*:2000" with argument 3000
    // gives 3000, with 0 it gives 2000.
    int port = portArgument ? portArgument : parsedPort;

    // A star alone, with no protocol named, means a zlocal address. The family has to be settled
    // before setPort, which places the port by family.
    if (!strcmp(hostPort, "*")) {
        if (family == NA_FAMILY_NONE) {
            family = NA_FAMILY_ZLOCAL;
            flags |= NA_ZLOCAL;
        }
        setPort(port);
        return;
    }

    // An IPX host: only for the IPX protocols, and only with a full node
    // (a host name with one dot is an IP host).
    const char* dot = strchr(hostPort, '.');
    if (family == NA_FAMILY_IPX && dot && !strchr(dot + 1, '.') && isHexDigits(dot + 1, 12)) {
        memset(data, 0, 4);  // network 0: the local network
        // Two hex digits make one byte of the node, so "1F" gives 1 * 16 + 15 = 31.
        for (int i = 0; i < 6; ++i)
            data[4 + i] = (uint8_t)(hexValue(dot[1 + 2 * i]) * 16 + hexValue(dot[2 + 2 * i]));
        setPort(port);
        return;
    }

    // Any other host is looked up as an IP name, whatever protocol was named, so the family
    // changes to IP here while the protocol flags stay.
    uint32_t host = plat::netLookupName(hostPort, NAME_LOOKUP_TIMEOUT_MS);
    family = NA_FAMILY_IP;
    memcpy(data + 2, &host, 4);
    setPort(port);
}

void NetAddress::setInet(uint32_t host, int port)
{
    // The host is expected in network byte order, the port in host order. Starting from clear()
    // means the protocol flags must be set after this call, as accept() and recvFrom() do.
    clear();
    family = NA_FAMILY_IP;
    memcpy(data + 2, &host, 4);
    setPort(port);
}

void NetAddress::setPort(int port)
{
    // An IP address keeps its port in bytes 0 and 1 and its host in bytes 2 to 5. An IPX address
    // has the network in bytes 0 to 3, the node in 4 to 9 and the port in 10 and 11.
    uint16_t p = portToNet(port);
    if (family == NA_FAMILY_IPX)
        memcpy(data + 10, &p, 2);
    else
        memcpy(data, &p, 2);
}

int NetAddress::port() const
{
    uint16_t p;
    memcpy(&p, family == NA_FAMILY_IPX ? data + 10 : data, 2);
    return portFromNet(p);
}

uint32_t NetAddress::hostNet() const
{
    // Returned in network order as stored; 0 stands for any host and is what toText() prints as a
    // star.
    uint32_t h;
    memcpy(&h, data + 2, 4);
    return h;
}

// The result lies in one of five static buffers used in turn, so it is overwritten by the fifth
// call after it; copy it to keep it longer. Several results can therefore be used in one trace
// call.
const char* NetAddress::toText(int withPort, int withProtocol, int withOptions) const
{
    static char buffers[5][30];
    static int next = 0;
    char* out = buffers[next];
    next = (next + 1) % 5;

    char text[128];
    size_t n = 0;
    auto add = [&](const char* s) {
        size_t len = strlen(s);
        // A piece that does not fit is left out whole, which keeps room for the ending zero.
        if (n + len < sizeof text) {
            memcpy(text + n, s, len);
            n += len;
        }
        text[n] = 0;
    };
    text[0] = 0;
    if (withProtocol) {
        const char* word = (flags & NA_TCP)      ? "tcp"
                           : (flags & NA_UDP)    ? "udp"
                           : (flags & NA_SPX)    ? "spx"
                           : (flags & NA_IPX)    ? "ipx"
                           : (flags & NA_ZLOCAL) ? "zlocal"
                                                 : nullptr;
        if (word) {
            add(word);
            add(",");
        }
    }
    char part[40];
    if (family == NA_FAMILY_IPX) {
        uint32_t network = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) |
                           ((uint32_t)data[3] << 24);
        snprintf(part, sizeof part, "%X.%02X%02X%02X%02X%02X%02X", network, data[4], data[5], data[6], data[7],
                 data[8], data[9]);
    } else if (hostNet() == 0) {
        snprintf(part, sizeof part, "*");
    } else {
        snprintf(part, sizeof part, "%d.%d.%d.%d", data[2], data[3], data[4], data[5]);
    }
    add(part);
    if (withPort) {
        snprintf(part, sizeof part, ":%d", port());
        add(part);
    }
    // Protocol bits count as flags too, so an address with only NA_TCP ends in a bare comma, which
    // parse() reads as no options.
    if (withOptions && flags) {
        add(",");
        if (flags & NA_CLIENT)
            add("c");
        if (flags & NA_SERVER)
            add("s");
        if (flags & NA_NODELAY)
            add("n");
        if (flags & NA_NONBLOCKING)
            add("b");
        if (flags & NA_NO_RETRY)
            add("r");
    }
    // Longer texts are cut to 29 characters, the buffer size less the ending zero.
    size_t keep = n < 29 ? n : 29;
    memcpy(out, text, keep);
    out[keep] = 0;
    return out;
}

void NetAddress::setStreamProtocol()
{
    // Only the protocol bits are exchanged; options and address bytes stay, so one address can
    // serve both a stream and a datagram socket. Families other than IP and IPX are left alone.
    if (family == NA_FAMILY_IP)
        flags = (flags & ~NA_PROTOCOLS) | NA_TCP;
    else if (family == NA_FAMILY_IPX)
        flags = (flags & ~NA_PROTOCOLS) | NA_SPX;
}

void NetAddress::setDatagramProtocol()
{
    if (family == NA_FAMILY_IP)
        flags = (flags & ~NA_PROTOCOLS) | NA_UDP;
    else if (family == NA_FAMILY_IPX)
        flags = (flags & ~NA_PROTOCOLS) | NA_IPX;
}

int NetAddress::hostName(char* buffer, int size) const
{
    if (family != NA_FAMILY_IP)
        return 0;
    char name[256];
    int len = plat::netReverseLookup(hostNet(), name, sizeof name, NAME_LOOKUP_TIMEOUT_MS);
    if (len < 0)
        return 0;
    // Size 0 asks for the room needed, ending zero included: a nine-letter name returns 10. A
    // buffer that is too small gets nothing and the result is 0, the same as for a failed lookup.
    if (size == 0)
        return len + 1;
    if (!buffer || size < len + 1)
        return 0;
    memcpy(buffer, name, (size_t)len + 1);
    return len + 1;
}

int NetAddress::setLocalIp()
{
    char name[256];
    uint32_t host = plat::netHostName(name, sizeof name) ? plat::netLookupName(name, NAME_LOOKUP_TIMEOUT_MS) : 0;
    if (host == 0) {
        // On failure only the family is reset; the other fields keep their old values.
        family = NA_FAMILY_NONE;
        return 0;
    }
    setInet(host, 0);
    return 1;
}

int localIpxAddress(NetAddress* out)
{
    out->clear();
    NetAddress a;
    a.parse("spx,*:0,s");
    NetSocket s;
    // Without an IPX stack the socket never opens: there is no address to read.
    s.open(a);
    return 0;
}

// ---------------------------------------------------------------- sockets

NetSocket::~NetSocket() { close(); }

int NetSocket::fail(int code)
{
    // Undoes a half-finished open. The platform's error is read before netClose, which could
    // replace it, and the result 0 lets open() return this call directly.
    error = code;
    osError = plat::netLastError();
    if (handle >= 0)
        plat::netClose(handle);
    handle = -1;
    leaveZlocalRegistry();
    flags &= ~NS_OPEN;
    return 0;
}

void NetSocket::leaveZlocalRegistry()
{
    // The table holds plain pointers, so a socket must be out of it before it is destroyed, or
    // accept() would follow a dead one.
    for (NetSocket*& slot : zlocalWaiting)
        if (slot == this)
            slot = nullptr;
}

int NetSocket::open(const NetAddress& a)
{
    // Lets a used socket be opened again. The error fields are cleared afterwards because close()
    // can write osError itself.
    close();
    error = zeNO_ERROR;
    osError = 0;
    address = a;
    // Option flags and socket state share one word, so state bits that came along with the address
    // are removed.
    flags = a.flags & ~(NS_OPEN | NS_PEER_CLOSED | NS_FAILED);
    peer = nullptr;

    bool client = (flags & NA_CLIENT) != 0;
    bool serverEnd = (flags & NA_SERVER) != 0;
    // Exactly one of the two ends must be chosen; both and neither are refused alike.
    if (client == serverEnd)
        return fail(zeBAD_CLIENT_SERVER_OPTION);

    if (flags & (NA_TCP | NA_UDP)) {
        if (a.family != NA_FAMILY_IP)
            return fail(zeBAD_IP_ADDRESS);
        bool tcp = (flags & NA_TCP) != 0;
        handle = plat::netOpen(tcp ? plat::NET_STREAM : plat::NET_DATAGRAM);
        if (handle < 0)
            return fail(zeUNABLE_TO_OPEN_SOCKET);
        // The system refuses to send to a broadcast address unless this option is set.
        if (!tcp && !plat::netSetOption(handle, plat::NET_BROADCAST, 1))
            return fail(zeUNABLE_TO_SET_OPTION);
        if (tcp && (flags & NA_NODELAY) && !plat::netSetOption(handle, plat::NET_NODELAY, 1))
            return fail(zeUNABLE_TO_SET_OPTION);
        // Set before connecting, so that the connect of a non-blocking client need not wait;
        // isConnected() then follows its progress.
        if ((flags & NA_NONBLOCKING) && !plat::netSetNonBlocking(handle, 1))
            return fail(zeUNABLE_TO_SET_OPTION);
        uint16_t portNet = portToNet(a.port());
        if (serverEnd) {
            if (a.hostNet() == 0)
                plat::netSetOption(handle, plat::NET_REUSEADDR, 1);
            if (!plat::netBind(handle, a.hostNet(), portNet)) {
                if (flags & NA_NO_RETRY)
                    return fail(zeUNABLE_TO_BIND);
                trace(TRACE_ERROR, "WARNING: Bind failed (port %d), retying with reuseaddr option.\n", a.port());
                plat::netSetOption(handle, plat::NET_REUSEADDR, 1);
                // Linux refuses a second listener even so: the socket is
                // then closed, never left half open.
                if (!plat::netBind(handle, a.hostNet(), portNet))
                    return fail(zeUNABLE_TO_BIND);
            }
            if (tcp && !plat::netListen(handle, 4))
                return fail(zeUNABLE_TO_LISTEN);
            // With port 0 the system picks a free port, so the one really bound is read back into
            // address.
            uint32_t host = 0;
            uint16_t bound = 0;
            if (plat::netLocalAddress(handle, &host, &bound))
                address.setPort(portFromNet(bound));
        } else if (tcp) {
            if (plat::netConnect(handle, a.hostNet(), portNet) < 0)
                return fail(zeUNABLE_TO_CONNECT);
        }
    } else if (flags & (NA_SPX | NA_IPX)) {
        // No IPX on this system.
        return fail(zeUNABLE_TO_OPEN_SOCKET);
    } else if (flags & NA_ZLOCAL) {
        if (client) {
            // The client end only enters itself in the table, and a server end does nothing here,
            // so either may open first. Opening succeeds with no listener present; isConnected()
            // stays 0 until takeAccepted() joins the two.
            NetSocket** free = nullptr;
            for (NetSocket*& slot : zlocalWaiting) {
                if (!slot) {
                    free = &slot;
                    break;
                }
            }
            if (!free)
                return fail(zeUNABLE_TO_CONNECT);
            *free = this;
        }
    } else {
        return fail(zeUNSUPPORED_OR_BAD_PROTOCOL);
    }
    flags |= NS_OPEN;
    return 1;
}

void NetSocket::close()
{
    leaveZlocalRegistry();
    // The other end reads from this socket's queue, so its pointer has to go before the queue is
    // deleted. Bytes it has not read yet are lost.
    if (peer) {
        peer->flags |= NS_PEER_CLOSED;
        peer->peer = nullptr;
        peer = nullptr;
    }
    // This client was accepted but not taken over, so it has no pointer back to clear and is only
    // told that the link has ended.
    if (acceptedPeer) {
        acceptedPeer->flags |= NS_PEER_CLOSED;
        acceptedPeer = nullptr;
    }
    delete[] queue;
    queue = nullptr;
    queueStart = queueEnd = queueCapacity = 0;
    if (acceptedHandle >= 0)
        plat::netClose(acceptedHandle);
    acceptedHandle = -1;
    if (handle >= 0) {
        plat::netClose(handle);
        osError = plat::netLastError();
    }
    handle = -1;
    flags &= ~NS_OPEN;
}

int NetSocket::isConnected()
{
    // The result is 1 when connected, 0 when not yet connected, not open or a datagram socket, and
    // -1 when the connection failed or ended.
    if (!isOpen() || isDatagram())
        return 0;
    if (flags & NA_ZLOCAL) {
        if (flags & NS_PEER_CLOSED)
            return -1;
        return peer ? 1 : 0;
    }
    int state = plat::netConnectState(handle);
    if (state < 0) {
        error = zeUNABLE_TO_CONNECT;
        // close() overwrites osError, so the cause of the failure is kept aside and put back.
        int os = plat::netLastError();
        close();
        osError = os;
        return -1;
    }
    return state;
}

int NetSocket::accept()
{
    if (!isOpen() || !(flags & NA_SERVER))
        return -1;
    if (isDatagram())
        return 0;
    if (flags & NA_ZLOCAL) {
        // One connection is parked at a time, and the answer stays 1 until takeAccepted() fetches
        // it.
        if (acceptedPeer)
            return 1;
        int myPort = address.port();
        for (NetSocket*& slot : zlocalWaiting) {
            if (slot && slot->address.port() == myPort) {
                acceptedPeer = slot;
                // Clearing the slot keeps a second listener on the same port from accepting this
                // client too.
                slot = nullptr;
                return 1;
            }
        }
        return 0;
    }
    if (acceptedHandle >= 0)
        return 1;
    uint32_t host = 0;
    uint16_t port = 0;
    int r = plat::netAccept(handle, &host, &port);
    if (r < 0) {
        flags |= NS_FAILED;
        osError = plat::netLastError();
        return -1;
    }
    if (r == 0)
        return 0;
    acceptedHandle = r;
    acceptedAddress.setInet(host, portFromNet(port));
    acceptedAddress.flags = NA_TCP;
    return 1;
}

void NetSocket::takeAccepted(NetSocket& from)
{
    // Whatever this socket held is ended first. If nothing is parked in the other one, this socket
    // simply stays closed.
    close();
    error = zeNO_ERROR;
    if (from.flags & NA_ZLOCAL) {
        if (!from.acceptedPeer)
            return;
        peer = from.acceptedPeer;
        from.acceptedPeer = nullptr;
        // From here on both ends point at each other, and the waiting client sees itself
        // connected.
        peer->peer = this;
        flags = NA_ZLOCAL | NS_OPEN;
        address.clear();
        address.family = NA_FAMILY_ZLOCAL;
        address.flags = NA_ZLOCAL;
        address.setPort(from.address.port());
        return;
    }
    if (from.acceptedHandle < 0)
        return;
    handle = from.acceptedHandle;
    // Ownership of the handle moves here; left in place, it would be closed when the listener
    // closes.
    from.acceptedHandle = -1;
    address = from.acceptedAddress;
    // The server flag is not carried over, so accept() on the new connection returns -1.
    flags = (from.flags & (NA_TCP | NA_SPX | NA_NODELAY)) | NS_OPEN;
    if (flags & NA_NODELAY)
        plat::netSetOption(handle, plat::NET_NODELAY, 1);
}

int NetSocket::recv(uint8_t* buffer, int size, int poll)
{
    if (!isOpen() || size < 0)
        return -1;
    if (flags & NA_ZLOCAL) {
        if (flags & NS_PEER_CLOSED)
            return -1;
        if (!peer || size == 0)
            return 0;
        // Reads from the other end's outgoing queue. With 10 bytes waiting and room for 4, three
        // calls return 4, 4 and 2, and the last one sets both marks back to 0.
        int avail = peer->queueEnd - peer->queueStart;
        int n = avail < size ? avail : size;
        if (n > 0) {
            memcpy(buffer, peer->queue + peer->queueStart, (size_t)n);
            peer->queueStart += n;
            if (peer->queueStart == peer->queueEnd)
                peer->queueStart = peer->queueEnd = 0;
        }
        return n;
    }
    if (isDatagram())
        return 0;
    int n = plat::netRecv(handle, buffer, (size_t)size);
    if (n < 0) {
        flags |= NS_FAILED;
        osError = plat::netLastError();
        return -1;
    }
    return n;
}

int NetSocket::send(const uint8_t* data, int length, int poll)
{
    if (!isOpen() || length < 0)
        return -1;
    if (flags & NA_ZLOCAL) {
        if (flags & NS_PEER_CLOSED)
            return -1;
        // No peer is needed to send: bytes written before the listener accepts wait in the queue
        // and are read once the ends are joined.
        if (length == 0)
            return 0;
        // Space already read is reclaimed before growing. With capacity 1124, start 1000 and end
        // 1100, 50 more bytes do not fit; the 100 unread ones move to the front and the new ones
        // end at 150.
        if (queueStart > 0 && queueEnd + length > queueCapacity) {
            memmove(queue, queue + queueStart, (size_t)(queueEnd - queueStart));
            queueEnd -= queueStart;
            queueStart = 0;
        }
        if (queueEnd + length > queueCapacity) {
            int capacity = queueEnd + length + ZLOCAL_QUEUE_SLACK;
            uint8_t* grown = new uint8_t[(size_t)capacity];
            if (queue)
                memcpy(grown, queue, (size_t)queueEnd);
            delete[] queue;
            queue = grown;
            queueCapacity = capacity;
        }
        memcpy(queue + queueEnd, data, (size_t)length);
        queueEnd += length;
        return length;
    }
    if (isDatagram())
        return 0;
    // A stream may take fewer bytes than offered, so the caller has to compare the result with the
    // length. The zlocal path above takes all of them.
    int n = plat::netSend(handle, data, (size_t)length);
    if (n < 0) {
        flags |= NS_FAILED;
        osError = plat::netLastError();
        return -1;
    }
    return n;
}

int NetSocket::recvFrom(uint8_t* buffer, int size, int poll, NetAddress* from)
{
    // A closed or non-UDP socket gives 0, just like an empty one.
    if (!isOpen() || !(flags & NA_UDP))
        return 0;
    uint32_t host = 0;
    uint16_t port = 0;
    int n = plat::netRecvFrom(handle, buffer, (size_t)size, &host, &port);
    if (n < 0) {
        flags |= NS_FAILED;
        osError = plat::netLastError();
        return -1;
    }
    // The sender is filled in only when bytes arrived; otherwise the caller's address stays
    // unchanged.
    if (n > 0 && from) {
        from->setInet(host, portFromNet(port));
        from->flags = NA_UDP;
    }
    return n;
}

int NetSocket::sendTo(const uint8_t* data, int length, int poll, const NetAddress& to)
{
    if (!isOpen() || !(flags & NA_UDP))
        return 0;
    int n = plat::netSendTo(handle, data, (size_t)length, to.hostNet(), portToNet(to.port()));
    if (n < 0) {
        flags |= NS_FAILED;
        osError = plat::netLastError();
        return -1;
    }
    return n;
}

NetAddress NetSocket::peerAddress() const
{
    NetAddress a;
    if (flags & NA_ZLOCAL) {
        a.parse("zlocal,*", address.port());
        return a;
    }
    if ((flags & NA_TCP) && handle >= 0) {
        uint32_t host = 0;
        uint16_t port = 0;
        // The system is asked for the real other end. If it knows none, the address this socket
        // holds is returned instead.
        if (plat::netPeerAddress(handle, &host, &port)) {
            a.setInet(host, portFromNet(port));
            a.flags = NA_TCP;
            return a;
        }
    }
    return address;
}

int NetSocket::setNonBlocking(int on)
{
    // Without a system handle there is nothing to set, which counts as success; zlocal calls never
    // wait.
    if (handle < 0)
        return 1;
    if (!plat::netSetNonBlocking(handle, on)) {
        error = zeUNABLE_TO_SET_OPTION;
        osError = plat::netLastError();
        return 0;
    }
    return 1;
}

int probeIp()
{
    NetAddress a;
    // Port 0 lets the system choose, so the probe does not collide with a port in use.
    a.parse("udp,*:0,s");
    NetSocket s;
    int ok = s.open(a);
    s.close();
    return ok;
}

int probeIpx()
{
    NetAddress a;
    a.parse("ipx,*:0,s");
    NetSocket s;
    // Ends in the IPX branch of open(), which fails, so the answer is 0.
    int ok = s.open(a);
    s.close();
    return ok;
}
