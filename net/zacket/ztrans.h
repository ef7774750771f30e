// The table of network links: every link of the program under a small id,
// the listeners of the game-server role, the first zacket waiting for a
// connect, and the main loop's tick (every 0.2 s) and flush (every pass).
//
// Ids: 1..8 the game server's links to its players, 9 a client's link to
// its game server, 10 the root server, 11 the challenge server, 12 and 13
// the UDP and IPX LAN search; -1..-31 links that have not logged in.
#pragma once
#include <cstdint>

#include "net/zacket/netsocket.h"
#include "net/zacket/transceiver.h"

constexpr int GAME_SERVER_ID = 9;
constexpr int ROOT_SERVER_ID = 10;
constexpr int CHALLENGE_SERVER_ID = 11;
constexpr int LAN_SEARCH_UDP_ID = 12;
constexpr int LAN_SEARCH_IPX_ID = 13;
constexpr int NUM_TRANSCEIVERS = 22;
constexpr int SERVER_LINK_BUFFER = 4096;
constexpr int LINK_BUFFER = 65536;

void initTransceivers();
Transceiver* getTransceiver(int id);

// The game-server role's listeners (TCP and zlocal; SPX never opens here).
void serveOnPort(int port);
ListeningTransceiver* listeningTcpLink();
ListeningTransceiver* listeningZLocalLink();
// Fort mode: link 9 to this machine's own zlocal listener.
void startLocalLoopback();
// Starts a connect on link id; the first zacket (when given) goes out once
// the connect completes.  0 when the connect could not start.
int connectTransceiver(int id, const char* addressText, int port, const uint8_t* firstZacket);
void handleConnected(int linkId, Transceiver* link, const uint8_t* zacket, size_t size);
// The table's own termination handler (type 2): closes the link that
// failed, except link 9 on the game server itself; a client that loses its
// game server marks the host gone and writes the battle state file; the
// game server marks the player of a lost link disconnected and tells the
// others; a root server lost before its reply ends the lobby login.
void handleTerminated(int linkId, Transceiver* link, const uint8_t* zacket, size_t size);
int assignPendingId(int pendingId, int id);
void setTransceiver(int id, Transceiver* link);
// Clears any slot that holds the link (a link being destroyed).
void forgetTransceiver(Transceiver* link);

void tickTransceivers();
void flushTransceivers();
void closeTransceiver(int id);
void closeAllTransceivers();
void closeAllPending();
void closePlayerLinks();

NetAddress transceiverAddress(int id);
const char* transceiverAddressText(int id);
int isTransceiverOpen(int id);
int isTransceiverConnected(int id);
void openLanSearch();
void closeLanSearch();
NetAddress localNetAddress();

void sendZacket(int id, const uint8_t* zacket);
void broadcastZacket(const uint8_t* zacket);
void broadcastExcept(int exceptId, const uint8_t* zacket);

// Tests only: releases every link and listener and empties every slot.
void resetTransceiversForTest();
