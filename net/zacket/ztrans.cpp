/*
 * Keeps the table of links, one slot per id, through which zackets are sent and received, with the
 * listening links beside it and negative ids passed on to the pending links. A link gets its slot
 * by connecting out, by the local loopback, by the LAN search, or by moving over from the pending
 * links once its id is known. tickTransceivers does the receiving and flushTransceivers the
 * flushing for whatever stands in the slots. The handlers for ZConnected and ZTerminated, set by
 * initTransceivers, send a waiting first zacket and clear up after a lost link. A slot is emptied
 * before its link is released.
 */
#include "net/zacket/ztrans.h"

#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/state.h"
#include "net/zacket/netclock.h"
#include "shell/options.h"
#include "shell/trace.h"

namespace {

Transceiver* transceivers[NUM_TRANSCEIVERS] = {};
// Holds at most one first zacket per id, as a copy owned here and freed with delete[], until the
// link under the same id is connected.
uint8_t* deferredZackets[NUM_TRANSCEIVERS] = {};
ListeningTransceiver* listeningTcp = nullptr;
ListeningTransceiver* listeningSpx = nullptr;
ListeningTransceiver* listeningZLocal = nullptr;

void freeDeferred(int id)
{
    // delete[] accepts null, so this may be called when nothing is waiting.
    delete[] deferredZackets[id];
    deferredZackets[id] = nullptr;
}

bool validId(int id) { return id >= 0 && id < NUM_TRANSCEIVERS; }

// Having a link is not enough to be sent game zackets: the player must be logged in too. Clearing
// PF_LOGGED_IN therefore stops the traffic to that id at once.
bool playerPresent(int id)
{
    const Player* p = getPlayer(id);
    return p && (p->flags & PF_LOGGED_IN);
}

// The format must hold exactly one %d, for the port. A listener whose socket did not open is
// released here, so the caller gets either an open one or nullptr.
ListeningTransceiver* makeListener(const char* format, int port)
{
    char text[64];
    snprintf(text, sizeof text, format, port);
    ListeningTransceiver* l = new ListeningTransceiver(text, 0, LINK_BUFFER);
    if (!l->socket.isOpen()) {
        releaseTransceiver(l);
        return nullptr;
    }
    return l;
}

void releaseListener(ListeningTransceiver*& l)
{
    // The variable is emptied first, so anything that looks at it during the release finds null
    // and not a half-destroyed listener.
    ListeningTransceiver* held = l;
    l = nullptr;
    releaseTransceiver(held);
}

}  // namespace

void initTransceivers()
{
    // The slots are overwritten, not released, so this belongs at the start, before there are
    // links to lose.
    for (int i = 0; i < NUM_TRANSCEIVERS; ++i) {
        transceivers[i] = nullptr;
        deferredZackets[i] = nullptr;
    }
    listeningTcp = nullptr;
    listeningSpx = nullptr;
    setZacketHandler(ZConnected, &handleConnected);
    setZacketHandler(ZTerminated, &handleTerminated);
}

Transceiver* getTransceiver(int id)
{
    QM_ASSERT(-zaMAX_PENDING <= id && id < NUM_TRANSCEIVERS);
    if (id < 0)
        return getPendingLink(id);
    // Tested again apart from the assertion, so that an id past the table gives nullptr even where
    // an assertion does not stop the program.
    if (id >= NUM_TRANSCEIVERS)
        return nullptr;
    return transceivers[id];
}

// May be called again: only listeners that are not there yet are made, so one that already runs
// keeps the port it was opened with. Ports 1 to 65535 are accepted.
void serveOnPort(int port)
{
    QM_ASSERT(port > 0 && port < 0x10000);
    if (port <= 0 || port >= 0x10000)
        return;
    trace(TRACE_GENERAL, "Serving on port %d\n\n", port);
    if (!listeningTcp) {
        listeningTcp = makeListener("tcp,*:%d,sn", port);
        // Another program may hold the port: nobody could reach this
        // machine's game server there.
        if (!listeningTcp)
            trace(TRACE_ERROR, "ERROR in serveOnPort: cannot listen on TCP port %d\n", port);
    }
    if (!listeningSpx)
        listeningSpx = makeListener("spx,*:%d,sn", port);
    if (!listeningZLocal)
        listeningZLocal = makeListener("zlocal,*:%d,s", port);
}

ListeningTransceiver* listeningTcpLink() { return listeningTcp; }
ListeningTransceiver* listeningZLocalLink() { return listeningZLocal; }

// Sets up both ends of a link inside this machine: a fresh zlocal listener, and then a client link
// to the same port in the game server's slot. The listener comes first so that the client has
// something to connect to. The slot must be empty beforehand.
void startLocalLoopback()
{
    if (listeningZLocal)
        releaseListener(listeningZLocal);
    char text[64];
    snprintf(text, sizeof text, "zlocal,*:%d,s", gameServerPort);
    listeningZLocal = new ListeningTransceiver(text, 0, LINK_BUFFER);
    QM_ASSERT(listeningZLocal->isOpen());
    QM_ASSERT(!transceivers[GAME_SERVER_ID]);
    if (transceivers[GAME_SERVER_ID])
        return;
    snprintf(text, sizeof text, "zlocal,*:%d,c", gameServerPort);
    Transceiver* link = new Transceiver(GAME_SERVER_ID, text, LINK_BUFFER);
    transceivers[GAME_SERVER_ID] = link;
    QM_ASSERT(transceivers[GAME_SERVER_ID]->isOpen());
}

// Returns 1 when the slot holds a link and 0 on failure. If the link there is already connected,
// nothing is changed and firstZacket is not used, so the caller has to send it by itself.
int connectTransceiver(int id, const char* addressText, int port, const uint8_t* firstZacket)
{
    if (!validId(id))
        return 0;
    Transceiver* held = transceivers[id];
    if (held && held->socket.isConnected() != 0)
        return 1;
    NetAddress address;
    address.parse(addressText);
    address.setStreamProtocol();
    // The socket does not block, so a return of 1 can come before the connection stands. That is
    // why the first zacket waits for handleConnected instead of being written here.
    address.flags |= NA_CLIENT | NA_NODELAY | NA_NONBLOCKING;
    address.setPort(port);
    int size = (id == ROOT_SERVER_ID || id == CHALLENGE_SERVER_ID) ? SERVER_LINK_BUFFER : LINK_BUFFER;
    Transceiver* link = new Transceiver(0, address, size);
    if (!link->socket.isOpen() || (link->flags & TF_TERMINATED)) {
        releaseTransceiver(link);
        return 0;
    }
    link->setBuffered(1);
    // The old link is replaced only now that the new one has opened; after a failure above, the
    // slot still holds what it held before.
    if (Transceiver* old = transceivers[id]) {
        transceivers[id] = nullptr;
        releaseTransceiver(old);
    }
    transceivers[id] = link;
    link->id = id;
    // A zacket left from an earlier attempt must not go out on the new link.
    freeDeferred(id);
    if (firstZacket)
        deferredZackets[id] = copyZacket(firstZacket, 0, nullptr);
    return 1;
}

void handleConnected(int linkId, Transceiver* link, const uint8_t*, size_t)
{
    if (!validId(linkId) || !deferredZackets[linkId] || !link)
        return;
    uint8_t* z = deferredZackets[linkId];
    // Taken out of its slot before the write, so a second ZConnected for this id finds nothing and
    // cannot send it twice.
    deferredZackets[linkId] = nullptr;
    link->write(z);
    delete[] z;
}

void handleTerminated(int linkId, Transceiver* link, const uint8_t*, size_t)
{
    // Done while the pointer still stands for this link, before the closing below may release it.
    netClockForget(link);
    // A client that loses its game server: the host is gone, and the
    // battle's state is kept for a rejoin.
    if (linkId == GAME_SERVER_ID && !server) {
        for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id) {
            Player* p = getPlayer(id);
            if (p && (p->flags & 0x8)) {
                p->flags &= ~(PF_LOGGED_IN | PF_READY);
                p->flags |= PF_DISCONNECTED;
            }
        }
        saveStateFile();
    }
    // The game server's own client link stays: the server goes on.
    if (!(linkId == GAME_SERVER_ID && server)) {
        // The id alone is not enough: the slot may have been given a newer link in the meantime,
        // and a late notice about the old one must not close it.
        if (linkId < 0 && getPendingLink(linkId) == link)
            closePendingLink(linkId);
        else if (validId(linkId) && transceivers[linkId] == link)
            closeTransceiver(linkId);
    }
    // The game server tells everyone that a player's link is gone.
    if (server && linkId >= FIRST_REAL_PLAYER && linkId < END_REAL_PLAYERS) {
        if (Player* p = getPlayer(linkId)) {
            // The flags change before the sending, so playerPresent is already false for this id
            // and the broadcasts leave the lost player out.
            p->flags |= PF_DISCONNECTED;
            p->flags &= ~(PF_LOGGED_IN | PF_READY);
            sendAllPlayerData(*p);
        }
        clearHeartbeat(linkId);
    }
    // Losing the root server while waiting for its reply leads back to the unconnected state,
    // unless the reply or a version difference has already been requested as the next state; that
    // request must not be overwritten.
    if (linkId == ROOT_SERVER_ID && curState.state == S_META_ROOT_AWAITING_REPLY &&
        reqState.state != S_META_ROOT_REPLY && reqState.state != S_VERSION_DIFF)
        reqState.state = S_META_UNCONNECTED;
}

// Moves a pending link to its final slot: a real player's on the server, the game server's on a
// client. It returns transId whether or not the move took place, so the result does not tell
// success.
int assignPendingId(int pendingId, int transId)
{
    if (server)
        QM_ASSERT(FIRST_REAL_PLAYER <= transId && transId < END_REAL_PLAYERS);
    else
        QM_ASSERT(transId == GAME_SERVER_ID);
    bool idOk = server ? (FIRST_REAL_PLAYER <= transId && transId < END_REAL_PLAYERS) : transId == GAME_SERVER_ID;
    if (idOk)
        QM_ASSERT(transceivers[transId] == NULL);
    QM_ASSERT(pendingId < 0);
    Transceiver* link = pendingId < 0 ? getPendingLink(pendingId) : nullptr;
    if (!idOk || transceivers[transId] || !link)
        return transId;
    // Taken off the pending list before it enters the table, so that the link is never in both,
    // where it could be received from or closed twice.
    removePendingLink(pendingId);
    transceivers[transId] = link;
    link->id = transId;
    link->setBuffered(1);
    return transId;
}

void setTransceiver(int id, Transceiver* link)
{
    QM_ASSERT(validId(id) && transceivers[id] == NULL);
    if (!validId(id) || transceivers[id])
        return;
    transceivers[id] = link;
    if (link)
        link->id = id;
}

// Only drops the pointers to the link and does not release it. Every slot and listener is
// compared, so nothing here goes on pointing to a link that is going away.
void forgetTransceiver(Transceiver* link)
{
    netClockForget(link);
    for (Transceiver*& slot : transceivers)
        if (slot == link)
            slot = nullptr;
    if (listeningTcp == link)
        listeningTcp = nullptr;
    if (listeningSpx == link)
        listeningSpx = nullptr;
    if (listeningZLocal == link)
        listeningZLocal = nullptr;
}

void tickTransceivers()
{
    if (listeningZLocal)
        listeningZLocal->receive();
    if (listeningTcp)
        listeningTcp->receive();
    if (listeningSpx)
        listeningSpx->receive();
    tickPendingLinks();
    for (int id = 0; id < NUM_TRANSCEIVERS; ++id) {
        // The limit keeps one busy link from holding up the others; what is left over waits for
        // the next tick.
        for (int n = 0; n < MAX_RECEIVES_PER_TICK; ++n) {
            // The slot is read anew each time round: should the link be closed while it receives,
            // the next round finds null and not a released link.
            Transceiver* link = transceivers[id];
            if (!link)
                break;
            const uint8_t* z = link->receive();
            if (!z || Zacket::length(z) == 0)
                break;
        }
    }
}

void flushTransceivers()
{
    for (int id = 0; id < NUM_TRANSCEIVERS; ++id)
        if (Transceiver* link = transceivers[id])
            link->flush();
}

void closeTransceiver(int id)
{
    if (id < 0) {
        closePendingLink(id);
        return;
    }
    QM_ASSERT(id < NUM_TRANSCEIVERS);
    if (id >= NUM_TRANSCEIVERS)
        return;
    if (Transceiver* link = transceivers[id]) {
        transceivers[id] = nullptr;
        releaseTransceiver(link);
    }
    // Without this, a first zacket still waiting would go out on the next link that connects under
    // this id.
    freeDeferred(id);
}

void closeAllTransceivers()
{
    for (int id = 0; id < NUM_TRANSCEIVERS; ++id) {
        if (Transceiver* link = transceivers[id]) {
            transceivers[id] = nullptr;
            releaseTransceiver(link);
        }
    }
}

void closeAllPending() { closeAllPendingLinks(); }

// Does nothing on a client. On the server only the real players' slots are emptied; the other
// links, the listeners and the pending links stay.
void closePlayerLinks()
{
    if (!server)
        return;
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id) {
        if (Transceiver* link = transceivers[id]) {
            transceivers[id] = nullptr;
            releaseTransceiver(link);
        }
    }
}

NetAddress transceiverAddress(int id)
{
    Transceiver* link = getTransceiver(id);
    if (link)
        return link->peer;
    NetAddress none;
    none.parse("0.0.0.0");
    return none;
}

const char* transceiverAddressText(int id) { return transceiverAddress(id).toText(0, 0, 0); }

int isTransceiverOpen(int id)
{
    Transceiver* link = getTransceiver(id);
    return link && link->isOpen() ? 1 : 0;
}

// Passes on the socket's own value, which is not reduced to 0 or 1 as in isTransceiverOpen.
int isTransceiverConnected(int id)
{
    Transceiver* link = getTransceiver(id);
    return link ? link->socket.isConnected() : 0;
}

void openLanSearch()
{
    int id = useIPAsLanProtocol ? LAN_SEARCH_UDP_ID : LAN_SEARCH_IPX_ID;
    // The old search link is closed before the new one is made, as both would use the same port.
    closeTransceiver(id);
    char text[64];
    snprintf(text, sizeof text, useIPAsLanProtocol ? "udp,*:%d,s" : "ipx,*:%d,s", rootServerBroadcastPort);
    Transceiver* link = new Transceiver(id, text, SERVER_LINK_BUFFER);
    if (!link->socket.isOpen()) {
        releaseTransceiver(link);
        return;
    }
    transceivers[id] = link;
}

// Closes both slots, because useIPAsLanProtocol may have changed since the search was opened.
void closeLanSearch()
{
    closeTransceiver(LAN_SEARCH_UDP_ID);
    closeTransceiver(LAN_SEARCH_IPX_ID);
}

NetAddress localNetAddress()
{
    NetAddress a;
    a.parse("0.0.0.0");
    if (useIPAsLanProtocol)
        a.setLocalIp();
    else
        localIpxAddress(&a);
    return a;
}

void sendZacket(int id, const uint8_t* zacket)
{
    // Only real player ids need a logged-in player. Servers and pending links, with their negative
    // ids, pass without that test, so they can be written to before any login.
    if (id >= FIRST_REAL_PLAYER && id < END_REAL_PLAYERS && !playerPresent(id))
        return;
    Transceiver* link = getTransceiver(id);
    if (link)
        link->write(zacket);
}

void broadcastZacket(const uint8_t* zacket)
{
    int me = myPlayerId();
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
        if (id != me && playerPresent(id) && transceivers[id])
            transceivers[id]->write(zacket);
}

// For the server only. An exceptId that belongs to no player leaves nobody out, and the call then
// does the same as broadcastZacket.
void broadcastExcept(int exceptId, const uint8_t* zacket)
{
    QM_ASSERT(server);
    int me = myPlayerId();
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
        if (id != me && id != exceptId && playerPresent(id) && transceivers[id])
            transceivers[id]->write(zacket);
}

void resetTransceiversForTest()
{
    closeAllTransceivers();
    closeAllPendingLinks();
    if (listeningTcp)
        releaseListener(listeningTcp);
    if (listeningSpx)
        releaseListener(listeningSpx);
    if (listeningZLocal)
        releaseListener(listeningZLocal);
    // closeAllTransceivers leaves the waiting first zackets alone, so they are freed here.
    for (int id = 0; id < NUM_TRANSCEIVERS; ++id)
        freeDeferred(id);
}
