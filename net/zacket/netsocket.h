// Network addresses as one line of text, and one socket endpoint over TCP,
// UDP or zlocal (the in-process loop-back that needs no operating-system
// socket).  SPX and IPX do not exist on this system: they fail to open.
//
// Text form: protocol,host:port,options - e.g. "tcp,*:6799,sn".
//   protocol  tcp | udp | spx | ipx | zlocal
//   host      "*" (any), a dotted quad or a host name; for spx/ipx the
//             network number, a dot and a 12-hex-digit node
//   options   c client, s server, n no delay, b non-blocking, r no bind retry
// Nothing here ever waits for the network: reads, accepts and the connect
// test answer at once.
#pragma once
#include <cstddef>
#include <cstdint>

// Address families.
enum { NA_FAMILY_NONE = 0, NA_FAMILY_IP = 2, NA_FAMILY_IPX = 6, NA_FAMILY_ZLOCAL = 20 };

// Address flags, shared with the socket's flags.
constexpr uint32_t NA_NONBLOCKING = 0x1;  // b
constexpr uint32_t NA_SERVER = 0x2;       // s (sets NA_SERVER | NA_ACCEPTS)
constexpr uint32_t NA_CLIENT = 0x4;       // c
constexpr uint32_t NA_ZLOCAL = 0x8;
constexpr uint32_t NA_TCP = 0x10;
constexpr uint32_t NA_UDP = 0x20;
constexpr uint32_t NA_ACCEPTS = 0x80;
constexpr uint32_t NA_NODELAY = 0x100;  // n
constexpr uint32_t NA_IPX = 0x200;
constexpr uint32_t NA_SPX = 0x400;
constexpr uint32_t NA_NO_RETRY = 0x800;  // r
constexpr uint32_t NA_PROTOCOLS = NA_ZLOCAL | NA_TCP | NA_UDP | NA_IPX | NA_SPX;

// Socket-only flags.
constexpr uint32_t NS_OPEN = 0x40;
constexpr uint32_t NS_PEER_CLOSED = 0x1000;
constexpr uint32_t NS_FAILED = 0x2000;

enum NetError {
    zeNO_ERROR = 0,
    zeUNSUPPORED_OR_BAD_PROTOCOL = 1,
    zeBAD_ADDRESS = 2,
    zeBAD_CLIENT_SERVER_OPTION = 3,
    zeBAD_IP_ADDRESS = 4,
    zeBAD_IPX_ADDRESS = 5,
    zeUNABLE_TO_START_WINDOWS = 6,
    zeUNABLE_TO_OPEN_SOCKET = 7,
    zeUNABLE_TO_LOOKUP_NAME = 8,
    zeUNABLE_TO_CONNECT = 9,
    zeUNABLE_TO_BIND = 10,
    zeUNABLE_TO_LISTEN = 11,
    zeUNABLE_TO_SET_OPTION = 12,
};

constexpr int ZLOCAL_SLOTS = 10;
// How long a host-name look-up may hold the main loop.
constexpr int NAME_LOOKUP_TIMEOUT_MS = 1500;

// 20 bytes: the 16-byte socket address (family, then for IP and zlocal the
// port and host in network order, for IPX network, node and socket), then
// the address flags.
struct NetAddress {
    uint16_t family = 0;
    uint8_t data[14] = {};
    uint32_t flags = 0;

    void clear() { *this = NetAddress(); }
    // Fills the address from its text form; a non-zero port replaces the
    // text's.
    void parse(const char* text, int port = 0);
    void setInet(uint32_t hostNet, int port);
    // The text form in one of 5 rotating buffers (the sixth call reuses the
    // first).
    const char* toText(int withPort, int withProtocol, int withOptions) const;
    void setPort(int port);
    int port() const;
    // IP: the host address in network order (bytes 4..7).
    uint32_t hostNet() const;
    void setStreamProtocol();
    void setDatagramProtocol();
    // Length + 1 of the reverse-looked-up name, 0 when unknown or when it
    // does not fit (size 0 asks for the length only).
    int hostName(char* buffer, int size) const;
    // This machine's own IP address with port 0; 0 (and family 0) when not found.
    int setLocalIp();
    // IPX fields.
    const uint8_t* ipxNetwork() const { return data; }
    const uint8_t* ipxNode() const { return data + 4; }
};
static_assert(sizeof(NetAddress) == 20, "the address is 20 bytes");

// 1 when the IPX address of a temporary SPX socket was read (never here).
int localIpxAddress(NetAddress* out);

class NetSocket {
public:
    NetSocket() = default;
    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    int open(const NetAddress& address);
    void close();
    // 1 connected, 0 not yet, -1 failed (the socket is closed then).
    int isConnected();
    // 1 when a new endpoint waits in `accepted`, 0 when nobody waits, -1 on
    // failure; only for a server end.
    int accept();
    // Takes the endpoint the last accept produced (marked open).
    void takeAccepted(NetSocket& from);
    // Bytes read, 0 when nothing waits, -1 on failure or when the peer closed.
    int recv(uint8_t* buffer, int size, int poll);
    // Bytes written (maybe fewer), 0 when it would block, -1 on failure.
    int send(const uint8_t* data, int length, int poll);
    // Datagram sockets only; others answer 0.  recvFrom answers the
    // datagram's own size, which may exceed `size` (the rest is lost).
    int recvFrom(uint8_t* buffer, int size, int poll, NetAddress* from);
    int sendTo(const uint8_t* data, int length, int poll, const NetAddress& to);
    NetAddress peerAddress() const;
    int setNonBlocking(int on);

    bool isOpen() const { return (flags & NS_OPEN) != 0; }
    bool isStream() const { return (flags & (NA_TCP | NA_SPX | NA_ZLOCAL)) != 0; }
    bool isDatagram() const { return (flags & (NA_UDP | NA_IPX)) != 0; }

    uint32_t flags = 0;
    int handle = -1;
    NetSocket* peer = nullptr;  // zlocal: the other end (null while waiting or once gone)
    NetAddress address;         // server end: local; client end: remote
    int acceptedHandle = -1;
    NetSocket* acceptedPeer = nullptr;
    NetAddress acceptedAddress;
    uint8_t* queue = nullptr;  // zlocal send queue
    int queueStart = 0, queueEnd = 0, queueCapacity = 0;
    int error = zeNO_ERROR;
    int osError = 0;

private:
    int fail(int code);
    void leaveZlocalRegistry();
};

// 1 when a socket on "udp,*:0,s" (resp. "ipx,*:0,s") opens.
int probeIp();
int probeIpx();
