/*
 * Builds, checks and acts on the messages that carry player records, alliance masks, alliance
 * requests and draw offers. A local action builds a zacket and sends it to the game server, where
 * the handler checks that the link speaks for the player named, records the change and broadcasts
 * it. The other machines run the same handlers on what they receive, with the role tests choosing
 * what each one does. The handlers share the players table, and the boss also keeps the open
 * alliance requests and the end of the draw window. registerPlayerZackets binds the handlers to
 * their message types.
 */
#include "core/playerMessages.h"
#include "shell/byteorder.h"

#include <cstdio>
#include <cstring>

#include "ai/guide.h"
#include "core/Player.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "screens/ui.h"
#include "shell/FullTime.h"
#include "shell/statstr.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "screens/chatgump.h"
#include "net/contacts.h"

double drawDeadline = 0;
void (*playerSendHook)(int link, const uint8_t* zacket) = nullptr;
void (*playerBroadcastHook)(const uint8_t* zacket) = nullptr;

namespace {


void check(bool ok, const char* text)
{
    if (!ok)
        assertFailed(text, "Player", __LINE__);
}

void send(int link, const uint8_t* z)
{
    if (playerSendHook)
        playerSendHook(link, z);
    else
        sendZacket(link, z);
}

void broadcast(const uint8_t* z)
{
    if (playerBroadcastHook)
        playerBroadcastHook(z);
    else
        broadcastZacket(z);
}

bool isRealPlayer(int id) { return id >= FIRST_REAL_PLAYER && id < END_REAL_PLAYERS; }

// The fixed-length messages: present, of their length, and of their type.
bool fixedLength(const uint8_t* z, size_t size, int length)
{
    // The size tests come first so that the header is read only when it is there. The buffer may
    // be longer than the message, but the length in the header must match exactly.
    return z && size >= (size_t)length && size >= 4 && Zacket::length(z) == length;
}

void drop(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

// The two player ids of a request, confirmation or break; the first must be
// the sender's own player on the game server.
bool readPair(const char* handler, int link, const uint8_t* z, size_t size, int& a, int& b)
{
    if (!fixedLength(z, size, PLAYER_PAIR_LENGTH)) {
        drop(handler, "bad length", link);
        return false;
    }
    a = z[4];
    b = z[5];
    if (!isRealPlayer(a) || !isRealPlayer(b) || !players) {
        drop(handler, "bad player id", link);
        return false;
    }
    // This is tested only in the server role. A client receives the pair as the server passed it
    // on, so there the link does not tell who asked.
    if (holdsServerRole() && playerOfLink(link) != a) {
        drop(handler, "not the sender's player", link);
        return false;
    }
    return true;
}

void pairMessage(uint8_t* z, int type, int a, int b)
{
    memset(z, 0, PLAYER_PAIR_LENGTH);
    Zacket::initHeader(type, PLAYER_PAIR_LENGTH, PLAYER_ZACKET_VERSION, 0, z);
    z[4] = (uint8_t)a;
    z[5] = (uint8_t)b;
}

// A page naming another player: the name is its first parameter as text,
// the id (when given) its second.
void tellNamingPlayer(const char* page, const char* name, int id, bool withId)
{
    char number[16];
    snprintf(number, sizeof number, "%d", id);
    const char* texts[2] = {name, number};
    playerTellNaming(page, texts, withId ? 2 : 1);
}

}  // namespace

// This machine holds the game server's role.
bool holdsServerRole() { return server || boss; }

// The player a link speaks for on the game server: a player's own link, or
// this machine's own player for what it sends to itself; 0 for any other.
int playerOfLink(int link)
{
    // Links to players are numbered by player id, so the link is itself the answer.
    if (isRealPlayer(link))
        return link;
    if (link == GAME_SERVER_ID)
        return myPlayerId();
    return 0;
}


// ------------------------------------------------------------ player data

int buildPlayerData(const PlayerDataFields& f, uint8_t* out)
{
    // The name travels with its closing zero. A name of 4 letters gives a length of 59 + 4 + 1 =
    // 64 and a length byte of 5; the longest, 31 letters, gives 91, which is
    // PLAYER_DATA_MAX_LENGTH.
    size_t nameLength = strnlen(f.name, sizeof f.name - 1);
    int length = PLAYER_DATA_FIXED_LENGTH + (int)nameLength + 1;
    // Clearing first also supplies the closing zeros of the address and the name, which
    // readPlayerData insists on.
    memset(out, 0, (size_t)length);
    Zacket::initHeader(ZPlayerData, length, PLAYER_ZACKET_VERSION, 0, out);
    memcpy(out + 4, f.address, strnlen(f.address, sizeof f.address - 1));
    put32(out + 34, (uint32_t)f.allianceMask);
    put32(out + 38, (uint32_t)f.subId);
    put32(out + 42, (uint32_t)f.flags);
    out[50] = (uint8_t)f.playerId;
    out[51] = (uint8_t)(nameLength + 1);
    out[52] = (uint8_t)f.loginOrder;
    // The count is split over two bytes, low one first: 300 goes out as 44 and 1 and is read back
    // as 44 + 256. Anything above 65535 loses its upper bits.
    out[53] = (uint8_t)f.predictableCount;
    out[54] = (uint8_t)(f.predictableCount >> 8);
    out[55] = (uint8_t)f.pendingSacrifice;
    out[56] = f.reserved[0];
    out[57] = f.reserved[1];
    out[58] = (uint8_t)f.altarLevel;
    memcpy(out + 59, f.name, nameLength);
    return length;
}

bool readPlayerData(const uint8_t* z, size_t size, PlayerDataFields& out)
{
    // At least 60 bytes are needed, the fixed part and the closing zero of an empty name, so the
    // name length can be read before the full length is known.
    if (!z || size < (size_t)PLAYER_DATA_FIXED_LENGTH + 1)
        return false;
    int nameLen = z[51];
    int length = PLAYER_DATA_FIXED_LENGTH + nameLen;
    if (nameLen < 1 || nameLen > (int)sizeof out.name || Zacket::length(z) != length || size < (size_t)length)
        return false;
    // Both texts must end inside their fields, because handlePlayerData goes on to copy them as C
    // strings.
    if (!memchr(z + 4, 0, sizeof out.address) || z[PLAYER_DATA_FIXED_LENGTH + nameLen - 1] != 0)
        return false;
    int id = z[50];
    if (!isRealPlayer(id))
        return false;
    PlayerDataFields f;
    memcpy(f.address, z + 4, sizeof f.address);
    f.allianceMask = (int32_t)get32(z + 34);
    f.subId = (int32_t)get32(z + 38);
    f.flags = (int32_t)get32(z + 42);
    f.playerId = id;
    f.loginOrder = z[52];
    f.predictableCount = z[53] | (z[54] << 8);
    f.pendingSacrifice = z[55];
    f.reserved[0] = z[56];
    f.reserved[1] = z[57];
    f.altarLevel = z[58];
    memset(f.name, 0, sizeof f.name);
    memcpy(f.name, z + 59, (size_t)nameLen);
    out = f;
    return true;
}

void Player::sendData(int link)
{
    check(server, "server");
    // The id is the record's index in players, so this must be called on an element of that table.
    int id = players ? (int)(this - players) : 0;
    sanitizePlayerName(subId, name, sizeof name);
    PlayerDataFields f;
    memset(&f, 0, sizeof f);
    if ((flags & PF_LOGGED_IN) && playerServices.linkPeerAddress) {
        const char* text = playerServices.linkPeerAddress(id);
        snprintf(f.address, sizeof f.address, "%s", text ? text : "");
    }
    f.allianceMask = allianceMask;
    f.subId = subId;
    f.flags = flags;
    f.playerId = id;
    f.loginOrder = loginOrder;
    f.predictableCount = predictableCount;
    f.pendingSacrifice = pendingSacrifice;
    f.reserved[0] = reserved[0];
    f.reserved[1] = reserved[1];
    f.altarLevel = coreData.altarLevel;
    snprintf(f.name, sizeof f.name, "%s", name);
    uint8_t z[PLAYER_DATA_MAX_LENGTH];
    buildPlayerData(f, z);
    send(link, z);
}

// Sends this one player's record to every logged-in player, not every record.
void sendAllPlayerData(Player& player)
{
    check(server, "server");
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i)
        if (players[i].flags & PF_LOGGED_IN)
            player.sendData(i);
}

void handlePlayerData(int link, const uint8_t* z, size_t size)
{
    // The game server's own records are authoritative: it takes a record
    // only from what it sent itself.
    if (server && link != GAME_SERVER_ID && link != myPlayerId()) {
        drop("handlePlayerData", "meant for clients", link);
        return;
    }
    PlayerDataFields f;
    if (!players || !readPlayerData(z, size, f)) {
        drop("handlePlayerData", "bad zacket", link);
        return;
    }
    int id = f.playerId;
    Player* p = &players[id];
    // In a mission the local player keeps the name held on this machine, whatever the message
    // says.
    if (missionMode && id == myPlayerId())
        snprintf(p->name, sizeof p->name, "%.31s", myName);
    else
        snprintf(p->name, sizeof p->name, "%s", f.name);
    sanitizePlayerName(f.subId, p->name, sizeof p->name);
    p->subId = f.subId;
    p->coreData.altarLevel = (uint8_t)f.altarLevel;
    if (!server) {
        // An address starting with an asterisk is replaced by the peer address this machine sees
        // for the link the message came in on.
        if (f.address[0] == '*') {
            const char* text = playerServices.linkPeerAddress ? playerServices.linkPeerAddress(link) : "";
            snprintf(p->address, sizeof p->address, "%s", text ? text : "");
        } else {
            snprintf(p->address, sizeof p->address, "%s", f.address);
        }
        p->allianceMask = f.allianceMask;
        // PF_READY belongs to this machine: it is dropped from the incoming flags and the bit
        // already here is kept, so a record from the server cannot change it.
        p->flags = (f.flags & ~PF_READY) | (p->flags & PF_READY);
    }
    if (p->flags & PF_LOGGED_IN) {
        addContact(p->subId, p->name, CONTACT_IN_BATTLE);
    } else if (p->subId) {
        clearContactFlag(p->subId, CONTACT_IN_BATTLE);
    }
    setAllianceMask(id, server ? p->allianceMask : f.allianceMask);
    if (!server) {
        p->loginOrder = f.loginOrder;
        p->predictableCount = f.predictableCount;
        p->pendingSacrifice = f.pendingSacrifice;
        p->reserved[0] = f.reserved[0];
        p->reserved[1] = f.reserved[1];
    }
    if (!missionMode && p->subId != 0) {
        // The cached record is the one of the battle's start; the altar
        // level the message carries is the newer one.
        applyCachedCoreData(id);
        p->coreData.altarLevel = (uint8_t)f.altarLevel;
    }
    // Once the battle is decided, the record is still updated but neither saved nor announced.
    if (playerServices.isBattleDecided && playerServices.isBattleDecided())
        return;
    if (playerServices.saveStateFile)
        playerServices.saveStateFile();
    if (p->flags & PF_LOGGED_IN) {
        playerStatusNotice(NOTICE_PLAYER_DISCONNECTED, id, 0, 0);
        playerStatusNotice(NOTICE_PLAYER_PRESENT, id, 1, 0);
    } else {
        playerStatusNotice(NOTICE_PLAYER_PRESENT, id, 0, 0);
        playerStatusNotice(NOTICE_PLAYER_NOT_RESPONDING, id, 0, 0);
        // A seat whose player never logged in is not announced as disconnected.
        if (p->flags & PF_EVER_LOGGED_IN)
            playerStatusNotice(NOTICE_PLAYER_DISCONNECTED, id, 1, 0);
    }
}

// ------------------------------------------------------------ alliances

void Player::sendAllianceMask()
{
    if (!inBattleMode)
        return;
    uint8_t z[ALLIANCE_MASK_LENGTH];
    memset(z, 0, sizeof z);
    Zacket::initHeader(ZAllianceMask, ALLIANCE_MASK_LENGTH, PLAYER_ZACKET_VERSION, 0, z);
    z[4] = (uint8_t)(players ? this - players : 0);
    put32(z + 5, (uint32_t)allianceMask);
    send(GAME_SERVER_ID, z);
}

void handleAllianceMask(int link, const uint8_t* z, size_t size)
{
    if (!fixedLength(z, size, ALLIANCE_MASK_LENGTH) || !players) {
        drop("handleAllianceMask", "bad length", link);
        return;
    }
    int id = z[4];
    if (!isRealPlayer(id)) {
        drop("handleAllianceMask", "bad player id", link);
        return;
    }
    if (holdsServerRole() && playerOfLink(link) != id) {
        drop("handleAllianceMask", "not the sender's player", link);
        return;
    }
    // A player's mask always includes the player's own bit: for id 3, a received 0x10 becomes
    // 0x18.
    int mask = (int)get32(z + 5) | (1 << id);
    // The cheater mark is the game server's to set: a player's own mask
    // never changes it there.
    if (holdsServerRole())
        mask = (mask & ~CHEATER_BIT) | (players[id].allianceMask & CHEATER_BIT);
    // The corrected mask goes out in a copy, so the other machines get what was stored here and
    // not what the sender wrote.
    uint8_t out[ALLIANCE_MASK_LENGTH];
    memcpy(out, z, sizeof out);
    put32(out + 5, (uint32_t)mask);
    players[id].allianceMask = mask;
    setAllianceMask(id, mask);
    broadcast(out);
}

// Requests the boss has passed on and not yet seen confirmed or broken:
// [asking player][asked player].
static uint8_t allianceRequests[MAX_PLAYERS][MAX_PLAYERS];

// Without this, a request left from an earlier game could still be confirmed.
void clearAllianceRequests() { memset(allianceRequests, 0, sizeof allianceRequests); }

void handleAllianceRequested(int link, const uint8_t* z, size_t size)
{
    int a, b;
    if (!readPair("handleAllianceRequested", link, z, size, a, b))
        return;
    // The boss notes the request as well as passing it on, since allianceChanged refuses a
    // confirmation that has no note here.
    if (boss) {
        allianceRequests[a][b] = 1;
        broadcast(z);
    }
    // Blocking the asker only holds back the page; the request stays recorded and can still be
    // confirmed.
    if (b == myPlayerId() && !isPlayerChatBlocked(a))
        tellNamingPlayer("AllianceRequested", players[a].name, a, true);
}

static void allianceChanged(int link, const uint8_t* z, size_t size, bool made)
{
    const char* handler = made ? "handleAllianceComplete" : "handleAllianceBroken";
    int a, b;
    if (!readPair(handler, link, z, size, a, b))
        return;
    // Only the boss changes the alliances here; the other machines just announce the result. If 2
    // asked 5, the entry is [2][5], and 5's confirmation comes with a = 5 and b = 2, so the
    // indexes are tested swapped. A break needs no request.
    if (boss) {
        // A confirmation answers the other player's request.
        if (made && !allianceRequests[b][a]) {
            drop(handler, "no pending request", link);
            return;
        }
        // Both directions are cleared, so that no request is left over when the two asked each
        // other. A break also withdraws a pending request.
        allianceRequests[a][b] = allianceRequests[b][a] = 0;
        if (made) {
            players[a].allyWith(b);
            players[b].allyWith(a);
        } else {
            players[a].breakAllianceWith(b);
            players[b].breakAllianceWith(a);
        }
        broadcast(z);
    }
    // The two players concerned get a page naming the other one; on the other machines it becomes
    // a status notice.
    const char* other = a == myPlayerId() ? players[b].name : b == myPlayerId() ? players[a].name : nullptr;
    if (other && made)
        tellNamingPlayer("AllianceComplete", other, 0, false);
    else if (other)
        tellNamingPlayer("AllianceBroken", other, 0, false);
    else
        playerStatusNotice(made ? NOTICE_ALLIANCE_MADE : NOTICE_ALLIANCE_BROKEN, a, 1, b);
}

void handleAllianceComplete(int link, const uint8_t* z, size_t size) { allianceChanged(link, z, size, true); }
void handleAllianceBroken(int link, const uint8_t* z, size_t size) { allianceChanged(link, z, size, false); }

void sendAllianceMessage(int type, int otherPlayerId)
{
    if (type != ZAllianceRequest && type != ZAllianceConfirm && type != ZAllianceBreak)
        return;
    uint8_t z[PLAYER_PAIR_LENGTH];
    pairMessage(z, type, myPlayerId(), otherPlayerId);
    send(GAME_SERVER_ID, z);
}

// ------------------------------------------------------------ draw offers

void offerDraw()
{
    uint8_t z[PLAYER_PAIR_LENGTH];
    // The second byte is no player id here: 1 makes an offer and 0 a withdrawal.
    pairMessage(z, ZDrawOffer, myPlayerId(), 1);
    send(GAME_SERVER_ID, z);
}

void withdrawDrawOffers()
{
    uint8_t z[PLAYER_PAIR_LENGTH];
    pairMessage(z, ZDrawOffer, 0, 0);
    // Handled here first under GAME_SERVER_ID, the only link from which the handler accepts a
    // withdrawal in the server role. The broadcast then carries it to the other machines.
    handleDrawOffer(GAME_SERVER_ID, z, sizeof z);
    broadcast(z);
}

void handleDrawOffer(int link, const uint8_t* z, size_t size)
{
    if (!fixedLength(z, size, PLAYER_PAIR_LENGTH) || !players) {
        drop("handleDrawOffer", "bad length", link);
        return;
    }
    int id = z[4];
    int offer = z[5];
    if (offer) {
        if (!isRealPlayer(id)) {
            drop("handleDrawOffer", "bad player id", link);
            return;
        }
        if (holdsServerRole() && playerOfLink(link) != id) {
            drop("handleDrawOffer", "not the sender's player", link);
            return;
        }
        players[id].flags |= PF_DRAW_OFFERED;
        playerStatusNotice(NOTICE_DRAW_OFFERED, id, 1, 0);
        if (boss) {
            broadcast(z);
            // Each accepted offer restarts the window: with one at 100 seconds and another at 110,
            // it ends at 130.
            drawDeadline = frameGameTime + DRAW_WINDOW_SECONDS;
        }
        return;
    }
    // Only the game server closes the window.
    if (holdsServerRole() && link != GAME_SERVER_ID) {
        drop("handleDrawOffer", "withdrawal from a player", link);
        return;
    }
    // This has to come before the loop, which clears the flag that tells whether the local player
    // had offered.
    const Player* me = getPlayer(myPlayerId());
    if (me && (me->flags & PF_DRAW_OFFERED))
        playerTell("DrawNotAccepted");
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i)
        players[i].flags &= ~PF_DRAW_OFFERED;
}

// Offers and withdrawals share ZDrawOffer, while confirm and break have types of their own and
// meet again in allianceChanged.
void registerPlayerZackets()
{
    registerZacketHandler(ZPlayerData, PLAYER_ZACKET_VERSION, handlePlayerData);
    registerZacketHandler(ZAllianceMask, PLAYER_ZACKET_VERSION, handleAllianceMask);
    registerZacketHandler(ZDrawOffer, PLAYER_ZACKET_VERSION, handleDrawOffer);
    registerZacketHandler(ZAllianceRequest, PLAYER_ZACKET_VERSION, handleAllianceRequested);
    registerZacketHandler(ZAllianceConfirm, PLAYER_ZACKET_VERSION, handleAllianceComplete);
    registerZacketHandler(ZAllianceBreak, PLAYER_ZACKET_VERSION, handleAllianceBroken);
}
