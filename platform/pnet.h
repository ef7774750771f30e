// IPv4 sockets over the BSD socket calls.
//
// Every call answers at once: reads and writes never wait (MSG_DONTWAIT),
// sends never raise SIGPIPE, and a connect that cannot finish at once
// answers "in progress" and is tested later with netConnectState.  Host
// addresses and ports are passed in network byte order, as they stand in a
// socket address.  The last error of a failed call is netLastError().
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

enum NetKind { NET_STREAM = 1, NET_DATAGRAM = 2 };
enum NetOption { NET_REUSEADDR = 1, NET_BROADCAST = 2, NET_NODELAY = 3 };

// A new IPv4 socket (close-on-exec), or -1.
int netOpen(NetKind kind);
void netClose(int handle);
int netLastError();

// 1 when set, 0 on failure.
int netSetOption(int handle, NetOption option, int on);
int netSetNonBlocking(int handle, int on);

// 1 when bound / listening, 0 on failure.
int netBind(int handle, uint32_t hostNet, uint16_t portNet);
int netListen(int handle, int backlog);
// 1 connected, 0 under way, -1 failed.
int netConnect(int handle, uint32_t hostNet, uint16_t portNet);
// The state of a connect under way: 1 connected, 0 not yet, -1 failed (the
// socket's own error, SO_ERROR, decides; a refused connect is -1 although
// the socket shows as writable).
int netConnectState(int handle);
// The new handle, 0 when nobody waits, -1 on failure.  from: the peer.
int netAccept(int handle, uint32_t* fromHost, uint16_t* fromPort);

// Bytes moved; 0 when the call would wait; -1 on failure or, for recv on a
// stream, when the peer has closed.
int netSend(int handle, const void* data, size_t length);
int netRecv(int handle, void* buffer, size_t size);
int netSendTo(int handle, const void* data, size_t length, uint32_t hostNet, uint16_t portNet);
int netRecvFrom(int handle, void* buffer, size_t size, uint32_t* fromHost, uint16_t* fromPort);

// The socket's own address and its peer's; 1 when known.
int netLocalAddress(int handle, uint32_t* hostNet, uint16_t* portNet);
int netPeerAddress(int handle, uint32_t* hostNet, uint16_t* portNet);

// A dotted quad parsed without any look-up; 1 when the text is one.
int netParseDottedQuad(const char* text, uint32_t* hostNet);
// The first IPv4 address of a host name, looked up at most once per name
// and never for longer than timeoutMs (the look-up runs on its own thread);
// 0 when unknown or too slow.
uint32_t netLookupName(const char* name, int timeoutMs);
// The name of an address (reverse look-up, bounded the same way) into
// buffer; the name's length, or -1 when unknown.
int netReverseLookup(uint32_t hostNet, char* buffer, size_t size, int timeoutMs);
// This machine's host name; 0 when it cannot be read.
int netHostName(char* buffer, size_t size);

// Waits until one of the sockets has something to read (or was closed or
// failed), at most timeoutMs; handles below 0 are skipped.  Answers the
// number of sockets ready, 0 on time-out or when a signal came.
int netWaitReadable(const int* handles, int count, int timeoutMs);

}  // namespace plat
