/*
 * Accepts player links and dispatches their zackets to handlers that keep a lobby of players and
 * battle rooms, answer root requests, and tell seated players who hosts a battle and where to
 * join. Each pass of step() waits for input, accepts links, reads them (which runs the handlers),
 * may start a battle, flushes the collected replies, and sweeps ended links. Handlers find the
 * player through the link's Connection, change the shared players and rooms arrays, then send the
 * new state. They mark a dead link as gone and leave its deletion to sweep(). Index 0 means no
 * player or no room.
 */
#include "servers/RootServer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "platform/pnet.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"

namespace rootsrv {

// The registry takes plain functions as handlers, so they reach the server through this pointer.
// While it is null they drop what arrives.
Server* theServer = nullptr;

namespace {

constexpr int VERSION_MAJOR = 10;
constexpr int VERSION_MINOR = 62;
constexpr int LINK_READ_BUFFER = 16384;
// A client reads its root and lobby links with a 4096-byte buffer and ends
// a link on any zacket that does not fit it, bundles included: a bundle is
// closed before it would reach that size.
constexpr int CLIENT_READ_BUFFER = 4096;
// A bundle may grow to 4095 bytes; writeBounded() flushes before a zacket that would bring it to
// 4096.
constexpr int BUNDLE_LIMIT = CLIENT_READ_BUFFER - 1;
// Links held at once: the lobby's players and the root requests under way;
// a connection beyond them is closed at once.
constexpr size_t MAX_CONNECTIONS = 256;
constexpr int LISTEN_BACKLOG = 64;
// The lobby's layout: the rooms on a ring round the client's default ring
// centre, and the players' places in rows of five above and below the
// rooms, places 1-10 at room 1 and so on, so that the view a player starts
// with (centred on its own island) shows a room and the players who came
// just before.  On the screen a cell is 16 by 11 pixels.  A room's eight
// seats with their players' labels take 160 pixels either side of it and
// 106 above and below; a waiting player's island and label (up to 95 by 31
// pixels) sit 143 pixels above or below its room, 96 from the next place in
// its row.  Rooms lie 16 cells across and down from the centre
// (512 by 352 pixels apart), so no row meets a neighbouring room's row or
// seats.
constexpr float CENTRE_X = 79.627403f;
constexpr float CENTRE_Y = 66.627403f;
constexpr float ROOM_RING = 22.627417f;  // 16 cells across and down
constexpr float PLACE_ROW = 13.0f;       // cells above or below the room
constexpr float PLACE_STEP = 6.0f;       // cells between places of a row
constexpr int PLACES_PER_ROW = 5;
constexpr int PLACES_PER_ROOM = 2 * PLACES_PER_ROW;
static_assert(PLACES_PER_ROOM * OPEN_ROOMS >= LOBBY_PLAYERS - 1, "a place for every lobby player");

// Room ids count from 1. Room 1 stands at an eighth of a turn and the others follow at equal steps
// of a full turn divided by OPEN_ROOMS.
double roomAngle(int roomId) { return 2 * M_PI * (roomId - 1) / OPEN_ROOMS + M_PI / 4; }

// The place of lobby player `id` while it sits in no room: the first row
// above the room, the second below it, each from the middle outward.
void placeOf(int id, float* x, float* y)
{
    // Player 13 gives room 1 + 12 / 10 = 2 and k = 2, so row 0 and inRow 2: 13 cells above room 2
    // and one step of 6 cells to the right. Player 8 gives room 1, k = 7, the row below and the
    // same column. The id must be at least 1.
    int room = 1 + (id - 1) / PLACES_PER_ROOM, k = (id - 1) % PLACES_PER_ROOM;
    int row = k / PLACES_PER_ROW, inRow = k % PLACES_PER_ROW;
    // Steps from the middle of the row, in the order the places fill: middle, left, right, far
    // left, far right.
    static const int column[PLACES_PER_ROW] = {0, -1, 1, -2, 2};
    double r = roomAngle(room);
    *x = CENTRE_X + (float)(ROOM_RING * cos(r)) + PLACE_STEP * (float)column[inRow];
    *y = CENTRE_Y + (float)(ROOM_RING * sin(r)) + (row ? PLACE_ROW : -PLACE_ROW);
}
// Positions a client may move to.
constexpr float MAX_POSITION = 10000.0f;

// Sizes the buffer to the whole zacket, zeroes it and writes the header, so fields a sender does
// not set go out as 0. The pointer belongs to the vector: a second begin() on the same vector
// invalidates it, so send the first zacket before building the next.
uint8_t* begin(std::vector<uint8_t>& z, int type, size_t length)
{
    z.assign(length, 0);
    Zacket::initHeader(type, (int)length, 1, 0, z.data());
    return z.data();
}

// Fills a fixed field: the text is cut to field - 1 bytes and the rest zeroed, so a terminating
// zero is always there and no stale bytes are sent. A 40-character text in a 32-byte field keeps
// 31. The field must be at least 1 byte.
void putText(uint8_t* at, size_t field, const char* text)
{
    size_t n = strnlen(text, field - 1);
    memcpy(at, text, n);
    memset(at + n, 0, field - n);
}

// The cast to unsigned char matters: tolower() is undefined for the negative values that a plain
// char above 127 can give.
std::string lower(const char* text)
{
    std::string s(text);
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// The address is in network order, so its bytes in memory are already the four numbers from left
// to right, whatever the byte order of the machine.
std::string dotted(uint32_t hostNet)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&hostNet);
    char text[20];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// The handler forms the registry takes: they pass each zacket to the server.
template <void (Server::*Method)(Transceiver*, const uint8_t*, size_t)>
void forward(int, Transceiver* link, const uint8_t* z, size_t size)
{
    // The member function is a template argument, so each instance is an ordinary function that
    // fits the registry and needs no state of its own.
    if (theServer && link)
        (theServer->*Method)(link, z, size);
}

// A client's answer to a version query needs nothing more.
void versionReply(int, const uint8_t*, size_t) {}

void terminated(int, Transceiver* link, const uint8_t*, size_t)
{
    if (theServer && link)
        theServer->onTerminated(link);
}

// Writes one zacket, first sending the open bundle when this one would make
// it too long for the client.
void writeBounded(Transceiver* link, const uint8_t* z)
{
    // writeEnd - bundleStart is the size of the open bundle. With 4000 bytes waiting, a 95-byte
    // zacket still joins it (4095), while one of 96 bytes makes the bundle go out first and starts
    // a new one.
    int length = Zacket::length(z);
    if ((link->flags & TF_BUFFERED) && link->writeEnd - link->bundleStart + length > BUNDLE_LIMIT)
        link->flush();
    link->write(z);
}

}  // namespace

// Sets up the tables, then the catalogue's types, then the handlers. It does not need a Server to
// exist yet, since the handlers look up theServer when a zacket arrives.
void registerServerHandlers()
{
    // Only the catalogue's layouts and checks, and the handlers of this
    // program: no game handler may run here.
    allocZacketTables();
    int count = 0;
    const ZacketTypeInfo* table = zacketCatalogue(&count);
    for (int i = 0; i < count; ++i)
        registerZacketType(table[i]);
    registerZacketHandler(ZTerminated, 1, &terminated);
    registerZacketHandler(ZVersionQuery, 1, &forward<&Server::onVersionQuery>);
    registerZacketHandler(ZRootRequest, 1, &forward<&Server::onRootRequest>);
    registerZacketHandler(ZChalLogin, 1, &forward<&Server::onChalLogin>);
    registerZacketHandler(ZChalPlayerMove, 1, &forward<&Server::onPlayerMove>);
    registerZacketHandler(ZChalPlayerFlags, 1, &forward<&Server::onPlayerFlags>);
    registerZacketHandler(ZBattleOptions, 1, &forward<&Server::onBattleOptions>);
    registerZacketHandler(ZChalBattleUpdate, 1, &forward<&Server::onBattleUpdate>);
    registerZacketHandler(ZChat, 1, &forward<&Server::onChat>);
    registerZacketHandler(ZLanQuery, 1, &forward<&Server::onLanQuery>);
    registerZacketHandler(ZVersionReply, 1, &versionReply);
}

// ---------------------------------------------------------------- set-up

Server::Server(const Options& o) : options(o)
{
    // An empty name is replaced here, so the list entry in onRootRequest() has a name to show.
    if (options.name.empty())
        options.name = options.lan ? "LAN Server" : "Quellmar Root Server";
    // Rooms start at 1, because a battle number of 0 in a player's record or a move means that the
    // player sits in no room. The positions use the same ring as placeOf(), which keeps the
    // waiting places lined up with their rooms.
    for (int r = 1; r <= OPEN_ROOMS; ++r) {
        Room& room = rooms[r];
        room.open = true;
        double a = roomAngle(r);
        room.x = CENTRE_X + ROOM_RING * (float)cos(a);
        room.y = CENTRE_Y + ROOM_RING * (float)sin(a);
        // A territory entry: island index, the valid bits, a tag.
        room.territory[0] = (uint8_t)(2 + r);
        room.territory[1] = 0x3;
        // The tag stays within 1 to 254 and so is never 0: room 1 gets 62, room 2 gets 123, room 3
        // gets 184. 61 and 254 share no factor, so the rooms' tags differ from one another.
        room.territory[3] = (uint8_t)(1 + (r * 61) % 254);
    }
    // The mask clears the sign bit and the last bit is set, so the key is positive, odd and never
    // 0. It is only a seed: startBattle() steps it before the first battle uses it.
    battleKey = (int32_t)(((uint32_t)(FullTime::realTime() * 1000.0) & 0x7FFFFFFF) | 1);
}

Server::~Server() { close(); }

// Opens the records, then the TCP listener, then the LAN link if asked for, and stops at the first
// failure. What was opened before a failure stays open until close() or the destructor.
bool Server::open()
{
    if (!records.open(options.recordsPath)) {
        fprintf(stderr, "quellmar-root: cannot open the player records %s\n", options.recordsPath.c_str());
        return false;
    }
    char text[96];
    snprintf(text, sizeof text, "%s,%s:%d,snr", options.protocol.c_str(), options.bindHost.c_str(), options.port);
    NetAddress address;
    address.parse(text);
    if (!listener.open(address)) {
        fprintf(stderr, "quellmar-root: cannot listen on %s (error %d)\n", text, listener.error);
        return false;
    }
    // A server meets many connects at once: a longer queue than a game's.
    if (listener.handle >= 0)
        plat::netListen(listener.handle, LISTEN_BACKLOG);
    if (options.lan && !openLanLink())
        return false;
    return true;
}

// Called by open() and again by readLinks() when the LAN link has ended. On failure lanLink is
// null, which the other methods take as no LAN search.
bool Server::openLanLink()
{
    char text[96];
    snprintf(text, sizeof text, "udp,%s:%d,sr", options.bindHost.c_str(), options.lanPort);
    lanLink = new Transceiver(nextLinkId++, text, LINK_READ_BUFFER);
    if (!lanLink->socket.isOpen()) {
        fprintf(stderr, "quellmar-root: cannot open the LAN search port %s\n", text);
        releaseTransceiver(lanLink);
        lanLink = nullptr;
        return false;
    }
    // A port of 0 was a free one: later openings take the same.
    options.lanPort = lanLink->socket.address.port();
    return true;
}

// Read from the listening socket and not from the options, so that root and LAN replies give the
// port really in use.
int Server::tcpPort() const { return listener.address.port(); }

int Server::lanPort() const { return lanLink ? lanLink->socket.address.port() : 0; }

// Frees the links and connections, then clears the players, whose records point at those
// connections. This is a shutdown and not a logout: nobody is sent a player removal and no
// last-seen time is written.
void Server::close()
{
    for (Connection* c : connections) {
        if (c->link)
            releaseTransceiver(c->link);
        delete c;
    }
    connections.clear();
    for (LobbyPlayer& p : players)
        p = LobbyPlayer();
    if (lanLink)
        releaseTransceiver(lanLink);
    lanLink = nullptr;
    listener.close();
}

// ---------------------------------------------------------------- the pass

void Server::step(int waitMs)
{
    // The wait list is built anew each pass, since connections come and go between passes. Links
    // marked gone are left out: they have nothing more to be read for.
    std::vector<int> handles;
    handles.push_back(listener.handle);
    if (lanLink)
        handles.push_back(lanLink->socket.handle);
    for (Connection* c : connections)
        if (c->link && !c->gone)
            handles.push_back(c->link->socket.handle);
    plat::netWaitReadable(handles.data(), (int)handles.size(), waitMs);
    // Taken after the wait, so the time spent waiting counts towards the login timeout that
    // sweep() checks against this value.
    frameRealTime = FullTime::realTime();
    accept();
    readLinks();
    startBattleWhenReady();
    // Replies and lobby news of the whole pass leave here together. The flush comes before
    // sweep(), which releases links, and after the battle start, whose zackets would otherwise
    // wait for another pass.
    for (Connection* c : connections)
        if (c->link && !c->gone)
            c->link->flush();
    sweep();
}

void Server::accept()
{
    // Takes the connections that are waiting, until accept() reports none or an error, so a burst
    // of players does not need one pass each.
    while (listener.isOpen()) {
        int r = listener.accept();
        if (r <= 0)
            break;
        // The link is made before the limits are checked, because it takes over the accepted
        // connection: releasing it is how a refused one is closed.
        Transceiver* link = new Transceiver(nextLinkId++, listener, LINK_READ_BUFFER);
        if (connections.size() >= MAX_CONNECTIONS) {
            trace(TRACE_ERROR, "ERROR in accept: %zu links are open, the connection from %s is closed\n",
                  connections.size(), link->peer.toText(1, 0, 0));
            releaseTransceiver(link);
            continue;
        }
        // Limits the links one address may hold without a login; root requests count too, since
        // their links never get a lobby id. With a limit of 8, a ninth such link is closed. A
        // login, a lost link or the timeout in sweep() makes room again.
        uint32_t host = link->peer.hostNet();
        int unlogged = 0;
        for (const Connection* other : connections)
            if (!other->gone && other->lobbyId == 0 && other->host == host)
                ++unlogged;
        if (unlogged >= options.maxUnloggedPerAddress) {
            trace(TRACE_ERROR, "ERROR in accept: %s holds %d links that have not logged in, the new one is closed\n",
                  link->peer.toText(0, 0, 0), unlogged);
            releaseTransceiver(link);
            continue;
        }
        Connection* c = new Connection;
        c->link = link;
        c->host = host;
        c->openedAt = FullTime::realTime();
        // From here zackets collect in a bundle until step() or writeBounded() flushes it.
        c->link->setBuffered(1);
        connections.push_back(c);
    }
}

void Server::readLinks()
{
    if (lanLink) {
        for (int i = 0; i < MAX_RECEIVES_PER_TICK; ++i) {
            const uint8_t* z = lanLink->receive();
            if (!z || Zacket::length(z) == 0)
                break;
        }
        // The LAN search must never go deaf: a link that ended is opened
        // again on the same port.
        if (lanLink->flags & TF_TERMINATED) {
            trace(TRACE_ERROR, "ERROR in readLinks: the LAN link ended, it is opened again\n");
            releaseTransceiver(lanLink);
            lanLink = nullptr;
            openLanLink();
        }
    }
    // Handlers may add connections' zackets but never connections.
    for (size_t k = 0; k < connections.size(); ++k) {
        Connection* c = connections[k];
        // receive() runs the handler of the zacket it takes, and that handler may mark this
        // connection as gone, so the flag is tested before every read. The cap on reads per pass
        // keeps one busy link from holding up the others.
        for (int i = 0; i < MAX_RECEIVES_PER_TICK && c->link && !c->gone; ++i) {
            const uint8_t* z = c->link->receive();
            // Null means that the link has ended, unlike a zacket of length 0. The connection is
            // only marked, because sweep() does the logout and the deletion.
            if (!z) {
                c->gone = true;
                break;
            }
            // Nothing complete waits (or a dropped zacket): the next link.
            if (Zacket::length(z) == 0)
                break;
        }
    }
}

void Server::sweep()
{
    // Deletion waits until the handlers of the pass have finished, so none of them is left holding
    // a deleted connection. After an erase k stays put, since the next connection has moved into
    // its place.
    for (size_t k = 0; k < connections.size();) {
        Connection* c = connections[k];
        if (c->link && !c->link->isOpen())
            c->gone = true;
        // Applies to links with no lobby player, root request links included. A logged-in player
        // may stay silent for as long as it likes.
        if (!c->gone && c->lobbyId == 0 && frameRealTime - c->openedAt > options.loginTimeout) {
            trace(TRACE_GENERAL, "link %d from %s: no login within %g s, closed\n", c->link ? c->link->id : 0,
                  c->link ? c->link->peer.toText(0, 0, 0) : "?", options.loginTimeout);
            c->gone = true;
        }
        if (!c->gone) {
            ++k;
            continue;
        }
        // The player goes first: its record points at this connection, and its departure has to be
        // told to the others before the pointer dies.
        if (c->lobbyId)
            removePlayer(c->lobbyId);
        if (c->link)
            releaseTransceiver(c->link);
        delete c;
        connections.erase(connections.begin() + (long)k);
    }
}

// ---------------------------------------------------------------- lookups

Connection* Server::connectionOf(Transceiver* link)
{
    // Null for a link that is not a client's, such as the LAN link, so callers must check the
    // result.
    for (Connection* c : connections)
        if (c->link == link)
            return c;
    return nullptr;
}

LobbyPlayer* Server::playerOf(Connection* c)
{
    // A connection without a login has lobbyId 0 and so gives null.
    if (!c || c->lobbyId <= 0 || c->lobbyId >= LOBBY_PLAYERS || !players[c->lobbyId].used)
        return nullptr;
    return &players[c->lobbyId];
}

LobbyPlayer* Server::playerOfLink(Transceiver* link, const char* handler)
{
    // The gate of the lobby handlers: a zacket from a link without a login is traced and then
    // ignored by the caller.
    LobbyPlayer* p = playerOf(connectionOf(link));
    if (!p)
        trace(TRACE_ERROR, "ERROR in %s: the link %d has not logged in to the lobby\n", handler, link->id);
    return p;
}

// A link's first root request or login fixes its role. A lobby link may still send root requests,
// but a link that began with a root request cannot log in and needs a new connection for that. A
// null connection is refused without a trace.
bool Server::takeRole(Connection* c, Role role, const char* handler)
{
    if (!c)
        return false;
    if (c->role == Role::Unknown)
        c->role = role;
    if (c->role == role || (role == Role::Root && c->role == Role::Challenge))
        return true;
    trace(TRACE_ERROR, "ERROR in %s: the link %d is a root-server link\n", handler, c->link->id);
    return false;
}

int Server::playersInLobby() const
{
    int n = 0;
    for (int i = 1; i < LOBBY_PLAYERS; ++i)
        n += players[i].used ? 1 : 0;
    return n;
}

bool Server::subscriberHeld(uint32_t id) const
{
    for (int i = 1; i < LOBBY_PLAYERS; ++i)
        if (players[i].used && players[i].subId == id)
            return true;
    return false;
}

// Picks the subscriber id of a login in three steps: the id the client brings, the id the handle
// last used, then a new one. A brought id that has no record yet is bound to the handle and
// accepted. Returns 0 when no id could be bound, which the caller answers as a generic failure.
uint32_t Server::subscriberFor(const char* name, uint32_t ownId)
{
    // A registered player comes with its own id and keeps it (its fort and
    // the battle's game server know it by that id), unless another player
    // in the lobby holds it now.  An id stays bound to the handle it was
    // first given: another handle's claim of it is not honoured.
    if ((int32_t)ownId > 0 && !subscriberHeld(ownId)) {
        // The signed test above turns away 0 and values over 0x7FFFFFFF. When the record exists
        // under another handle no bind is tried, and the search goes on below.
        PlayerRecord owner;
        if (records.find(ownId, &owner)) {
            if (handleKey(owner.handle) == handleKey(name))
                return ownId;
        } else if (records.bind(ownId, name)) {
            return ownId;
        }
        trace(TRACE_ERROR, "ERROR in handleChalLogin: subscriber %u belongs to another handle, %s gets its own\n", ownId,
              name);
    }
    // The handle's usual id, for a client that brings none or one it may not use. If somebody in
    // the lobby holds it, a new id is sought instead.
    uint32_t latest = records.idOfHandle(name);
    if (latest && !subscriberHeld(latest))
        return latest;
    // A new id is one no handle has had and no live login holds.
    for (uint32_t id = records.nextFreeId(), tries = 0; tries < 1000; ++id, ++tries) {
        // Ids must stay positive as signed numbers, so a count that passes 0x7FFFFFFF starts again
        // at 1001, where the records are asked about each candidate. The limit of 1000 tries
        // bounds the time one login can take.
        if ((int32_t)id <= 0)
            id = FIRST_SUBSCRIBER;
        if (subscriberHeld(id) || records.find(id, nullptr))
            continue;
        if (records.bind(id, name))
            return id;
    }
    return 0;
}

// A battlePort of 0 or less leaves the address without a port, even when one is asked for.
std::string Server::addressText(const LobbyPlayer& p, bool withBattlePort) const
{
    std::string text = p.address;
    if (withBattlePort && options.battlePort > 0) {
        text += ':';
        text += std::to_string(options.battlePort);
    }
    return text;
}

// ---------------------------------------------------------------- senders

void Server::sendTo(int lobbyId, const uint8_t* z)
{
    // A free slot, an id out of range or a link already gone drops the zacket quietly, so callers
    // can loop over the lobby without checking each player.
    if (lobbyId <= 0 || lobbyId >= LOBBY_PLAYERS || !players[lobbyId].used)
        return;
    Connection* c = players[lobbyId].connection;
    if (c && c->link && !c->gone)
        writeBounded(c->link, z);
}

// Player ids start at 1, so an exceptId of 0 leaves nobody out.
void Server::sendToLobby(const uint8_t* z, int exceptId)
{
    for (int i = 1; i < LOBBY_PLAYERS; ++i)
        if (i != exceptId)
            sendTo(i, z);
}

// Writes to the link itself and not through sendTo(), because a refused client has no lobby player
// to address.
void Server::sendLoginReply(Transceiver* link, uint32_t subId, int code)
{
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalLoginReply, 13);
    put16(z + 4, VERSION_MAJOR);
    put16(z + 6, VERSION_MINOR);
    put32(z + 8, subId);
    z[12] = (uint8_t)code;
    writeBounded(link, z);
}

// Tells player toId about player aboutId. The name follows 53 fixed bytes and its count includes
// the closing zero: "Ann" gives a count of 4 and a zacket of 57 bytes. Bytes 14 to 17 are not set
// and stay 0.
void Server::sendPlayerAdd(int toId, int aboutId)
{
    const LobbyPlayer& p = players[aboutId];
    size_t nameLen = strlen(p.name) + 1;
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalPlayerAdd, 53 + nameLen);
    z[4] = (uint8_t)aboutId;
    put32(z + 5, p.subId);
    put16(z + 9, (uint16_t)p.versionHigh);
    put16(z + 11, (uint16_t)p.versionMinor);
    z[13] = p.language;
    z[18] = (uint8_t)nameLen;
    memcpy(z + 19, p.territory, 6);
    memcpy(z + 25, p.coreData, 10);
    // Players who were there before the newcomer appear without animation.
    bool wasThere = toId != aboutId && p.loginOrder < players[toId].loginOrder;
    put32(z + 35, p.flags | (wasThere ? LF_NO_ANIMATION : 0u));
    putFloat(z + 39, p.x);
    putFloat(z + 43, p.y);
    z[47] = (uint8_t)p.battle;
    z[48] = (uint8_t)p.seat;
    put32(z + 49, 0);
    memcpy(z + 53, p.name, nameLen);
    sendTo(toId, z);
}

void Server::sendPlayerAddr(int toId, int aboutId)
{
    const LobbyPlayer& p = players[aboutId];
    size_t addrLen = strlen(p.address) + 1;
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalPlayerAddr, 10 + addrLen);
    z[4] = (uint8_t)aboutId;
    put32(z + 5, p.subId);
    z[9] = (uint8_t)addrLen;
    memcpy(z + 10, p.address, addrLen);
    sendTo(toId, z);
}

// Sends a player's current state to the whole lobby, the player included, so change the record
// before calling this. The kicked bit comes from the argument and is not stored, so it shows in
// this one zacket and not in later ones. Of the flags only the low 16 bits fit.
void Server::sendPlayerUpdate(int aboutId, bool kicked)
{
    const LobbyPlayer& p = players[aboutId];
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalPlayerUpdate, 17);
    z[4] = (uint8_t)aboutId;
    put16(z + 5, (p.flags & 0xFFFF & ~LF_KICKED) | (kicked ? LF_KICKED : 0));
    putFloat(z + 7, p.x);
    putFloat(z + 11, p.y);
    z[15] = (uint8_t)p.battle;
    z[16] = (uint8_t)p.seat;
    sendToLobby(z, 0);
}

void Server::sendRoomAdd(int toId, int roomId)
{
    const Room& r = rooms[roomId];
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalBattleAdd, 20);
    z[4] = (uint8_t)roomId;
    z[5] = 0x2;  // already there: no arrival animation
    memcpy(z + 6, r.territory, 6);
    putFloat(z + 12, r.x);
    putFloat(z + 16, r.y);
    sendTo(toId, z);
}

// Brings a newcomer up to date with what a room's master has sent so far, in the same zacket types
// the others received. A room with no options and no description sends nothing.
void Server::sendRoomState(int toId, int roomId)
{
    const Room& r = rooms[roomId];
    std::vector<uint8_t> b;
    if (r.optionLen > 0) {
        uint8_t* z = begin(b, ZBattleOptions, 7 + (size_t)r.optionLen);
        z[4] = (uint8_t)roomId;
        put16(z + 5, (uint16_t)r.optionLen);
        memcpy(z + 7, r.options, (size_t)r.optionLen);
        sendTo(toId, z);
    }
    if (r.description[0]) {
        size_t descLen = strlen(r.description) + 1;
        uint8_t* z = begin(b, ZChalBattleUpdate, 10 + descLen);
        z[4] = (uint8_t)roomId;
        put32(z + 5, r.value);
        z[9] = (uint8_t)descLen;
        memcpy(z + 10, r.description, descLen);
        sendTo(toId, z);
    }
}

void Server::sendNotice(int toId, int code)
{
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalNotice, 8);
    put16(z + 6, (uint16_t)code);
    sendTo(toId, z);
}

// ---------------------------------------------------------------- handlers

void Server::onVersionQuery(Transceiver* link, const uint8_t*, size_t)
{
    // Answered on any link and without taking a role, so a client may ask its version first and
    // still choose between root request and login.
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZVersionReply, 12);
    put16(z + 4, VERSION_MAJOR);
    put16(z + 6, VERSION_MINOR);
    put32(z + 8, 0);
    writeBounded(link, z);
}

void Server::onRootRequest(Transceiver* link, const uint8_t* z, size_t size)
{
    Connection* c = connectionOf(link);
    if (!takeRole(c, Role::Root, "handleRootRequest"))
        return;
    // The one entry of the list: this server as the client reaches it.
    uint32_t host = 0;
    // The address of this end of the link is one the client has just reached. If it cannot be had,
    // the client's own address is used, which is right when both run on one machine.
    uint16_t portNet = 0;
    if (!plat::netLocalAddress(link->socket.handle, &host, &portNet) || host == 0)
        host = link->peer.hostNet();
    int users = playersInLobby();
    char entry[256];
    // The form is host:port;name;players, cut at 255 bytes.
    snprintf(entry, sizeof entry, "%s:%d;%s;%d", dotted(host).c_str(), tcpPort(), options.name.c_str(), users);
    size_t entryLen = strlen(entry);
    // An entry of 40 characters gives the bytes 0, 1, 0, 40 and then the text without a closing
    // zero, 44 bytes in all.
    std::vector<uint8_t> block(4 + entryLen);
    block[0] = 0;
    block[1] = 1;  // big-endian count, then big-endian length and text
    block[2] = (uint8_t)(entryLen >> 8);
    block[3] = (uint8_t)(entryLen & 0xFF);
    memcpy(block.data() + 4, entry, entryLen);

    // Friends: every requested key that is a subscriber in the lobby.
    int numFriends = z[5];
    std::vector<uint32_t> found;
    // The client's count is not enough: a key is read only if its four bytes lie inside the
    // zacket. With a size of 22 the keys at 14 and 18 are read and a third is not. The result
    // stops at 255 because its count is sent in one byte.
    for (int i = 0; i < numFriends && (size_t)(14 + 4 * i + 4) <= size; ++i) {
        uint32_t key = get32(z + 14 + 4 * i);
        for (int p = 1; p < LOBBY_PLAYERS; ++p)
            if (players[p].used && players[p].subId == key && found.size() < 255)
                found.push_back(key);
    }
    int levelSum = 0;
    for (int p = 1; p < LOBBY_PLAYERS; ++p)
        if (players[p].used)
            levelSum += players[p].techLevelSum;

    std::vector<uint8_t> b;
    // The reply is 20 fixed bytes, the server block, 3 bytes for the area and 5 per friend: a
    // block of 44 and two friends make 77.
    uint8_t* r = begin(b, ZRootReply, 20 + block.size() + 3 + 5 * found.size());
    put16(r + 4, VERSION_MAJOR);
    put16(r + 6, VERSION_MINOR);
    r[9] = 1;  // the challenge area to enter
    r[10] = 1;
    r[11] = (uint8_t)found.size();
    put32(r + 12, (uint32_t)block.size());
    put32(r + 16, (uint32_t)users);
    memcpy(r + 20, block.data(), block.size());
    uint8_t* area = r + 20 + block.size();
    // The area's player count is one byte and stops at 255; the full count is in the 32 bits at
    // offset 16.
    area[0] = 1;
    area[1] = (uint8_t)(users > 255 ? 255 : users);
    // The average tech level, rounded down: levels 5 and 8 give 13 / 2 = 6. An empty lobby gives 0
    // instead of a division by zero.
    area[2] = (uint8_t)(users ? levelSum / users : 0);
    uint8_t* friends = area + 3;
    for (size_t i = 0; i < found.size(); ++i) {
        friends[5 * i] = 1;
        put32(friends + 5 * i + 1, found[i]);
    }
    writeBounded(link, r);
}

void Server::onChalLogin(Transceiver* link, const uint8_t* z, size_t size)
{
    Connection* c = connectionOf(link);
    if (!takeRole(c, Role::Challenge, "handleChalLogin"))
        return;
    if (c->lobbyId) {
        trace(TRACE_ERROR, "ERROR in handleChalLogin: the link %d is logged in already\n", link->id);
        return;
    }
    // The count includes the closing zero, so "Ann" has nameLen 4 in a zacket of 50 bytes. The
    // tests below run in a fixed order: the count and size come before the last byte is read, and
    // strlen() runs only once that byte is known to be zero. A zero inside the name fails the last
    // test.
    size_t nameLen = z[45];
    const char* name = reinterpret_cast<const char*>(z + 46);
    // The counts fit (checked before this runs); the text must end at its count.
    if (nameLen == 0 || 46 + nameLen != size || name[nameLen - 1] != 0 || strlen(name) != nameLen - 1) {
        trace(TRACE_ERROR, "ERROR in handleChalLogin: the name is not a terminated text of its length\n");
        return;
    }
    // A refusal gives the client back the id it came with (the client
    // takes the reply's id in every case); -1 stands for none.
    uint32_t ownId = get32(z + 11) == 0xFFFFFFFFu ? 0 : get32(z + 11);
    if (nameLen - 1 == 0 || nameLen - 1 > (size_t)HANDLE_CHARS) {
        sendLoginReply(link, ownId, LOGIN_BAD_NAME_LENGTH);
        return;
    }
    // One handle may be in the lobby once, whatever its letter case: "ANN" is refused while "Ann"
    // is here.
    for (int i = 1; i < LOBBY_PLAYERS; ++i) {
        if (players[i].used && lower(players[i].name) == lower(name)) {
            sendLoginReply(link, ownId, LOGIN_ALREADY_HERE);
            return;
        }
    }
    // Takes the lowest free slot, so the id of a player who left is given out again.
    int id = 0;
    for (int i = 1; i < LOBBY_PLAYERS && !id; ++i)
        if (!players[i].used)
            id = i;
    if (!id) {
        sendLoginReply(link, ownId, LOGIN_SERVER_FULL);
        return;
    }

    // Asked for only after the refusals above, because it may bind a new id in the records for
    // good; a refused login should not use one up.
    uint32_t subId = subscriberFor(name, ownId);
    if (!subId) {
        sendLoginReply(link, ownId, LOGIN_GENERIC_FAILURE);
        return;
    }
    LobbyPlayer& p = players[id];
    // Clears what the slot's former player left behind; battle and seat must not carry over to the
    // new one.
    p = LobbyPlayer();
    p.used = true;
    p.connection = c;
    p.subId = subId;
    snprintf(p.name, sizeof p.name, "%s", name);
    p.versionMinor = (int16_t)get16(z + 6);
    p.versionHigh = (int16_t)get16(z + 8);
    p.language = z[10];
    memcpy(p.territory, z + 20, 6);
    memcpy(p.coreData, z + 26, 10);
    p.techLevelSum = z[36];
    // Of the client's flag word only the failed-diagnostics bit is taken, so nobody can log in as
    // a room's master.
    p.flags = LF_VALID | (get32(z + 37) & LF_FAILED_DIAGNOSTICS);
    placeOf(id, &p.x, &p.y);
    snprintf(p.address, sizeof p.address, "%s", link->peer.toText(0, 0, 0));
    // Lobby ids are reused, so this rising number is what tells who came first. It must be set
    // before the player adds below, which compare it, and startBattleWhenReady() picks players by
    // it.
    p.loginOrder = ++loginCount;
    // Ties the link to its player: the handlers accept the link from now on, and it no longer
    // counts as one without a login.
    c->lobbyId = id;
    records.loggedIn(p.subId, p.coreData, (int64_t)time(nullptr));

    // The client gets the reply first, then the rooms, then the players, whose records name a room
    // and seat, and last the rooms' options and descriptions.
    sendLoginReply(link, p.subId, LOGIN_ACCEPTED);
    for (int r = 1; r < LOBBY_ROOMS; ++r)
        if (rooms[r].open)
            sendRoomAdd(id, r);
    // The newcomer hears of everybody, itself included; the others of it.
    for (int i = 1; i < LOBBY_PLAYERS; ++i) {
        if (!players[i].used)
            continue;
        sendPlayerAdd(id, i);
        sendPlayerAddr(id, i);
        if (i != id) {
            sendPlayerAdd(i, id);
            sendPlayerAddr(i, id);
        }
    }
    for (int r = 1; r < LOBBY_ROOMS; ++r)
        if (rooms[r].open)
            sendRoomState(id, r);
    trace(TRACE_GENERAL, "login: %s is lobby player %d, subscriber %u\n", p.name, id, p.subId);
}

// Takes a player off its seat and returns the lobby id of the new master if the room got one, else
// 0. It sends nothing: the caller reports the player and, when the result is not 0, the new master
// too. The player's position is left for the caller to set.
int Server::leaveSeat(int lobbyId)
{
    LobbyPlayer& p = players[lobbyId];
    if (p.battle <= 0 || p.battle >= LOBBY_ROOMS) {
        p.battle = p.seat = 0;
        return 0;
    }
    Room& room = rooms[p.battle];
    bool wasMaster = (p.flags & LF_MASTER) != 0;
    // The seat is cleared only if it still holds this player, so a seat given to somebody else is
    // left alone.
    if (p.seat >= 0 && p.seat < ROOM_SEATS && room.seats[p.seat] == lobbyId)
        room.seats[p.seat] = 0;
    p.flags &= ~LF_MASTER;
    p.battle = p.seat = 0;
    bool empty = true;
    // Counted after the player's own seat was cleared, so the last one to leave finds the room
    // empty.
    for (int s : room.seats)
        empty = empty && s == 0;
    if (empty && room.began) {
        // Its battle is over for the lobby: the room takes players again.
        room.began = false;
        room.optionLen = 0;
        room.description[0] = 0;
        trace(TRACE_GENERAL, "battle room %d is free again\n", (int)(&room - rooms));
    }
    // The room keeps its master unless it was the master who left.
    if (!wasMaster)
        return 0;
    // The lowest occupied seat inherits the room: when the master leaves seat 0 and seats 2 and 5
    // are taken, the player in seat 2 becomes master.
    for (int s = 0; s < ROOM_SEATS; ++s) {
        if (int next = room.seats[s]) {
            players[next].flags |= LF_MASTER;
            return next;
        }
    }
    // An empty room starts afresh.
    room.optionLen = 0;
    room.description[0] = 0;
    return 0;
}

// Battle 0 is a move to a free position in the lobby, which also gives up a seat; any other number
// asks for a seat in that room. Refused moves change nothing, since the checks come before the
// first write.
void Server::onPlayerMove(Transceiver* link, const uint8_t* z, size_t)
{
    LobbyPlayer* p = playerOfLink(link, "handleChalPlayerMove");
    if (!p)
        return;
    int id = p->connection->lobbyId;
    float x, y;
    uint32_t bits = get32(z + 4);
    memcpy(&x, &bits, 4);
    bits = get32(z + 8);
    memcpy(&y, &bits, 4);
    int battle = z[12], seat = z[13];
    if (battle == 0) {
        // Written as a negated "within range" test so that a position that is not a number is
        // refused as well: every comparison with NaN is false.
        if (!(fabsf(x) <= MAX_POSITION && fabsf(y) <= MAX_POSITION)) {
            trace(TRACE_ERROR, "ERROR in handleChalPlayerMove: position (%g, %g) is off the lobby\n", x, y);
            return;
        }
        // This way out stays open during a battle, and it is how a room under way empties and
        // becomes free again.
        int master = leaveSeat(id);
        p->x = x;
        p->y = y;
        sendPlayerUpdate(id, false);
        if (master)
            sendPlayerUpdate(master, false);
        return;
    }
    if (battle >= LOBBY_ROOMS || !rooms[battle].open) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerMove: battle room %d does not exist\n", battle);
        sendNotice(id, NOTICE_INVALID_BATTLE);
        return;
    }
    Room& room = rooms[battle];
    // The seat number is checked before it is used as an index. Asking again for the seat one
    // already has is allowed.
    if (seat >= ROOM_SEATS || (room.seats[seat] && room.seats[seat] != id)) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerMove: seat %d of battle room %d is %s\n", seat, battle,
              seat >= ROOM_SEATS ? "not a seat" : "taken");
        sendNotice(id, NOTICE_INVALID_SEAT);
        return;
    }
    // Nobody takes or changes a seat once the battle has begun, not even a player of that room.
    if (room.began) {
        sendNotice(id, NOTICE_BATTLE_BEGAN);
        return;
    }
    int master = 0;
    // Read before the seat is given up. Somebody changing seats in the same room does not go
    // through leaveSeat(), which would hand the room to another player, or wipe its options if the
    // master is alone.
    bool keepsMaster = p->battle == battle && (p->flags & LF_MASTER);
    if (p->battle == battle) {
        if (p->seat >= 0 && p->seat < ROOM_SEATS && room.seats[p->seat] == id)
            room.seats[p->seat] = 0;
    } else {
        master = leaveSeat(id);
    }
    // Tested between freeing the old seat and taking the new one, so the first player to sit down
    // finds the room empty and becomes its master.
    bool empty = true;
    for (int s : room.seats)
        empty = empty && s == 0;
    room.seats[seat] = id;
    p->battle = battle;
    p->seat = seat;
    if (empty || keepsMaster)
        p->flags |= LF_MASTER;
    // Seated players share the room's position; their waiting place is set again by a kick.
    p->x = room.x;
    p->y = room.y;
    sendPlayerUpdate(id, false);
    if (master)
        sendPlayerUpdate(master, false);
}

void Server::onPlayerFlags(Transceiver* link, const uint8_t* z, size_t)
{
    LobbyPlayer* p = playerOfLink(link, "handleChalPlayerFlags");
    if (!p)
        return;
    // The zacket names a subscriber and a flag word. For the link's own player the word is its new
    // state, perhaps with a start request; for another player it can only be a kick.
    uint32_t subId = get32(z + 4), word = get32(z + 8);
    if (subId != p->subId) {
        // Only a room's master names another player: to kick it off its seat.
        if (word == FLAGS_KICK && (p->flags & LF_MASTER)) {
            kick(p, subId);
            return;
        }
        trace(TRACE_ERROR, "ERROR in handleChalPlayerFlags: subscriber %u is not the link's player %u\n", subId,
              p->subId);
        return;
    }
    // The lobby keeps its own bits: in use, master, kicked, no animation;
    // the start request is a request, not a state.
    const uint32_t serverBits = LF_VALID | LF_MASTER | LF_KICKED | LF_NO_ANIMATION;
    // The client's other bits replace the old ones as a whole, so leaving out the ready bit
    // withdraws it. The server's bits keep their stored values: a client that sends the master bit
    // does not become master, and a master that omits it stays one.
    p->flags = (word & ~(serverBits | LF_START)) | (p->flags & serverBits) | LF_VALID;
    // The new flags reach the lobby before a battle start that the same word may ask for.
    sendPlayerUpdate(p->connection->lobbyId, false);
    if (word & LF_START)
        startRequested(p);
}

// A master may remove somebody else from its own room until the battle begins. The caller has
// checked the master flag.
void Server::kick(LobbyPlayer* master, uint32_t subId)
{
    int masterId = master->connection->lobbyId;
    int target = 0;
    for (int i = 1; i < LOBBY_PLAYERS && !target; ++i)
        if (players[i].used && players[i].subId == subId)
            target = i;
    if (!target || target == masterId || players[target].battle != master->battle || master->battle <= 0 ||
        rooms[master->battle].began) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerFlags: player %d may not kick subscriber %u\n", masterId, subId);
        return;
    }
    // The kicked player's island leaves the room for its own place.
    LobbyPlayer& t = players[target];
    // The result can be ignored: the master is the one who kicks and is not the target, so the
    // room does not change hands.
    leaveSeat(target);
    placeOf(target, &t.x, &t.y);
    // The lobby sees the move with the kicked bit set, while the notice goes to the kicked player
    // alone.
    sendPlayerUpdate(target, true);
    sendNotice(target, NOTICE_KICKED);
    trace(TRACE_GENERAL, "%s kicked %s out of battle room %d\n", master->name, t.name, master->battle);
}

// Starts the battle of a waiting room at its master's request. A single other player who is not
// ready stops the start; the master's own ready bit is not asked for.
void Server::startRequested(LobbyPlayer* master)
{
    int masterId = master->connection->lobbyId;
    int roomId = master->battle;
    if (roomId <= 0 || roomId >= LOBBY_ROOMS || !(master->flags & LF_MASTER) || rooms[roomId].began) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerFlags: player %d is not the master of a waiting room\n",
              masterId);
        return;
    }
    Room& room = rooms[roomId];
    // startBattle() makes the first in this list the host, so the master leads whatever its seat.
    // With the master 7 in seat 2, player 4 in seat 0 and player 9 in seat 5, the list is 7, 4, 9.
    std::vector<int> seated = {masterId};
    for (int s = 0; s < ROOM_SEATS; ++s) {
        int id = room.seats[s];
        if (!id || id == masterId)
            continue;
        if (!(players[id].flags & LF_READY)) {
            trace(TRACE_ERROR, "ERROR in handleChalPlayerFlags: %s is not ready in battle room %d\n",
                  players[id].name, roomId);
            return;
        }
        seated.push_back(id);
    }
    startBattle(roomId, seated);
}

void Server::onBattleOptions(Transceiver* link, const uint8_t* z, size_t size)
{
    LobbyPlayer* p = playerOfLink(link, "handleBattleOptions");
    if (!p)
        return;
    int battle = z[4];
    int len = (int)get16(z + 5);
    if (battle != p->battle || battle <= 0 || battle >= LOBBY_ROOMS || !(p->flags & LF_MASTER)) {
        trace(TRACE_ERROR, "ERROR in handleBattleOptions: player %d is not the master of battle %d\n",
              p->connection->lobbyId, battle);
        return;
    }
    // Exactly ROOM_OPTION_BYTES bytes are still accepted.
    if (len >= ROOM_OPTION_BYTES + 1) {
        trace(TRACE_ERROR, "ERROR in handleBattleOptions: option data too long (%d bytes)\n", len);
        return;
    }
    Room& room = rooms[battle];
    memcpy(room.options, z + 7, (size_t)len);
    // Kept so that sendRoomState() can give the options to players who log in later.
    room.optionLen = len;
    // The others get the master's zacket as it came; the master has these options already.
    sendToLobby(z, p->connection->lobbyId);
}

void Server::onBattleUpdate(Transceiver* link, const uint8_t* z, size_t size)
{
    LobbyPlayer* p = playerOfLink(link, "handleChalBattleUpdate");
    if (!p)
        return;
    int battle = z[4];
    size_t descLen = z[9];
    if (battle != p->battle || battle <= 0 || battle >= LOBBY_ROOMS || !(p->flags & LF_MASTER)) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleUpdate: player %d is not the master of battle %d\n",
              p->connection->lobbyId, battle);
        return;
    }
    const char* text = reinterpret_cast<const char*>(z + 10);
    // The count includes the closing zero, so a count of 0 is refused and the longest text is one
    // less than ROOM_DESCRIPTION.
    if (descLen == 0 || descLen > (size_t)ROOM_DESCRIPTION || text[descLen - 1] != 0) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleUpdate: the description is not a terminated text of at most %d "
                           "characters\n",
              ROOM_DESCRIPTION - 1);
        return;
    }
    Room& room = rooms[battle];
    snprintf(room.description, sizeof room.description, "%s", text);
    room.value = get32(z + 5);
    // Unlike the options, this goes back to the master as well.
    sendToLobby(z, 0);
}

void Server::onChat(Transceiver* link, const uint8_t* z, size_t size)
{
    LobbyPlayer* p = playerOfLink(link, "handleChat");
    if (!p)
        return;
    size_t nameLen = (size_t)(int16_t)get16(z + 10);
    size_t bufferLen = (size_t)(int16_t)get16(z + 12);
    int count = z[14];
    // The name and the text follow 15 fixed bytes, then come the recipients, four bytes each. A
    // name of 4, a text of 12 and two recipients put the list at 31 and the end at 39.
    size_t listAt = 15 + nameLen + bufferLen;
    if (listAt + 4 * (size_t)count != size) {
        trace(TRACE_ERROR, "ERROR in handleChat: the counts do not fit the length %zu\n", size);
        return;
    }
    // One copy per recipient, each naming only that recipient; the sender
    // is the link's player.
    std::vector<uint8_t> copy(z, z + listAt + 4);
    // Overwrites whatever sender the client wrote, so a player cannot chat under another's id.
    put32(copy.data() + 6, p->subId);
    copy[14] = 1;
    Zacket::setLength(copy.data(), (int)copy.size());
    // A recipient named twice gets the text once: the list 1001, 1005, 1001 sends two copies. Ids
    // that are not in the lobby are passed over.
    std::vector<uint32_t> done;
    for (int i = 0; i < count; ++i) {
        uint32_t to = get32(z + listAt + 4 * (size_t)i);
        bool seen = false;
        for (uint32_t d : done)
            seen = seen || d == to;
        if (seen)
            continue;
        done.push_back(to);
        for (int q = 1; q < LOBBY_PLAYERS; ++q) {
            if (players[q].used && players[q].subId == to) {
                put32(copy.data() + listAt, to);
                sendTo(q, copy.data());
            }
        }
    }
}

void Server::onLanQuery(Transceiver* link, const uint8_t* z, size_t)
{
    if (link != lanLink)
        return;
    // A query carries 0 here and the answer below carries 1, so servers that hear each other's
    // answers do not reply to them endlessly.
    if ((int32_t)get32(z + 4) != 0)
        return;  // another server's answer
    std::vector<uint8_t> b;
    uint8_t* r = begin(b, ZLanQuery, 12);
    put32(r + 4, 1);
    put32(r + 8, (uint32_t)tcpPort());
    link->writeTo(r, link->peer);
}

// Runs while the link is still being read, so it must not release the link; the mark is enough for
// sweep().
void Server::onTerminated(Transceiver* link)
{
    if (Connection* c = connectionOf(link))
        c->gone = true;
}

// Logs a player out, in a fixed order: the seat, the records and the trace need the player's data,
// so the slot is cleared after them. The others then hear of the departure, and last of the room's
// new master.
void Server::removePlayer(int lobbyId)
{
    if (lobbyId <= 0 || lobbyId >= LOBBY_PLAYERS || !players[lobbyId].used)
        return;
    int master = leaveSeat(lobbyId);
    records.seen(players[lobbyId].subId, (int64_t)time(nullptr));
    trace(TRACE_GENERAL, "logout: %s (lobby player %d)\n", players[lobbyId].name, lobbyId);
    players[lobbyId] = LobbyPlayer();
    std::vector<uint8_t> b;
    uint8_t* z = begin(b, ZChalPlayerDel, 6);
    z[4] = 1;
    z[5] = (uint8_t)lobbyId;
    sendToLobby(z, lobbyId);
    if (master)
        sendPlayerUpdate(master, false);
}

// ---------------------------------------------------------------- the battle

void Server::startBattleWhenReady()
{
    // With a battleSize of 0 or less battles start only when a room's master asks.
    if (options.battleSize <= 0)
        return;
    // The room of the next battle: the first open one whose battle is not
    // under way.
    int roomId = 0;
    for (int r = 1; r < LOBBY_ROOMS && !roomId; ++r)
        if (rooms[r].open && !rooms[r].began)
            roomId = r;
    if (!roomId)
        return;
    // The first players by login order who are not in a battle already.
    auto inBattle = [&](int i) {
        const LobbyPlayer& p = players[i];
        return p.battle > 0 && p.battle < LOBBY_ROOMS && rooms[p.battle].began;
    };
    // Each round picks the earliest login among players not yet chosen and not in a battle under
    // way. Too few players end the method before any seat has changed, so it can be tried every
    // pass.
    std::vector<int> seated;
    for (int n = 0; n < options.battleSize; ++n) {
        int best = 0;
        for (int i = 1; i < LOBBY_PLAYERS; ++i) {
            if (!players[i].used || inBattle(i))
                continue;
            bool taken = false;
            for (int s : seated)
                taken = taken || s == i;
            if (!taken && (!best || players[i].loginOrder < players[best].loginOrder))
                best = i;
        }
        if (!best)
            return;  // not enough players yet
        seated.push_back(best);
    }
    Room& room = rooms[roomId];
    // All the chosen leave their old seats before anyone is seated. Seating them one by one would
    // let a later one, leaving a seat in this same room, disturb those already placed.
    for (size_t k = 0; k < seated.size(); ++k) {
        int id = seated[k];
        if (int master = leaveSeat(id))
            sendPlayerUpdate(master, false);
    }
    // Seats follow login order, so seat 0 goes to the earliest of them.
    for (size_t k = 0; k < seated.size(); ++k) {
        int id = seated[k];
        // The chosen have given up their seats by now, so whoever still sits here was not chosen
        // and has to make way, shown to the lobby as kicked.
        if (int other = room.seats[k]) {
            if (int master = leaveSeat(other))
                sendPlayerUpdate(master, false);
            sendPlayerUpdate(other, true);
        }
        LobbyPlayer& p = players[id];
        room.seats[k] = id;
        p.battle = roomId;
        p.seat = (int)k;
        // Settles the master anew, since the departures above may have passed the flag to any of
        // the chosen. Seat 0 is also the first in the list and so the host.
        p.flags = (p.flags & ~LF_MASTER) | (k == 0 ? LF_MASTER : 0);
        p.x = room.x;
        p.y = room.y;
        sendPlayerUpdate(id, false);
    }
    startBattle(roomId, seated);
}

// Marks the room as begun and sends its players off: the first in the list is told to host, with
// everybody's id, name and address, and the others where to join. The list must not be empty. The
// room stays closed until leaveSeat() sees its last player go.
void Server::startBattle(int roomId, const std::vector<int>& seated)
{
    Room& room = rooms[roomId];
    // Each battle has a key of its own.
    battleKey = (int32_t)((((uint32_t)battleKey * 1103515245u + 12345u) & 0x7FFFFFFF) | 1);
    room.began = true;

    const size_t n = seated.size();
    std::vector<uint8_t> b;
    // 15 fixed bytes and 71 per player: three players make 228.
    uint8_t* z = begin(b, ZYouHost, 15 + 71 * n);
    // The central island: island 18, valid, tag 184.
    z[4] = 18;
    z[5] = 0x1;
    z[7] = 184;
    put32(z + 10, (uint32_t)battleKey);
    z[14] = (uint8_t)n;
    for (size_t k = 0; k < n; ++k) {
        const LobbyPlayer& p = players[seated[k]];
        uint8_t* rec = z + 15 + 71 * k;
        rec[0] = (uint8_t)k;
        put32(rec + 1, p.subId);
        rec[5] = 0;
        putText(rec + 9, 32, p.name);
        putText(rec + 41, ADDRESS_TEXT, addressText(p, false).c_str());
    }
    // Must be sent before the next begin(), which reuses the buffer that z points into.
    sendTo(seated[0], z);
    uint8_t* j = begin(b, ZJoinServer, 38);
    put32(j + 4, (uint32_t)battleKey);
    // Carries the same key as the host's zacket and the host's address, here with the battle port
    // if one is set.
    putText(j + 8, ADDRESS_TEXT, addressText(players[seated[0]], true).c_str());
    for (size_t k = 1; k < n; ++k)
        sendTo(seated[k], j);
    trace(TRACE_GENERAL, "battle %d in room %d: %zu players, hosted by %s at %s\n", battleKey, roomId, n,
          players[seated[0]].name, addressText(players[seated[0]], true).c_str());
}

}  // namespace rootsrv
