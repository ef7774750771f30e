/*
 * Brings a player from the login request into the battle's board, and back after a lost link. A
 * client sends its handle and fort image; handleLoginRequest on the game server checks link and
 * subscriber, then sends the settings, player records, seed, forts and board in a fixed order,
 * which the client handlers here apply. Islands are built on each machine, and predictableCount is
 * compared before each fort, so the building order must be the same everywhere. handleReconnect
 * restores the link and records without resending islands, and ready masks end the login wait.
 */
#include "net/serverboard.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/memstream.h"
#include "core/money.h"
#include "core/playerMessages.h"
#include "core/template.h"
#include "display/music.h"
#include "net/ClientBoard.h"
#include "net/battleOptions.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "core/debugState.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "shell/xlatfmt.h"
#include "world/islandbuilder.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/terrainBuilder.h"

// The server sends it with the login begin and a client stores it then; handleCreateArchipelago
// reads it, so the two zackets must come in that order.
Terr battleCentralIsland;
// Set once the archipelago step is done. It refuses a second build and, in a network battle, lets
// fort images in.
int hackBountyMade = 0;
int fortLoadCount = 0;
// Squids sent by the latest sendBoardTo, contents included.
int lastBoardSquids = 0;

namespace {

// The address text the lobby gave for each player, taken before the first
// login of the player replaces it with the address of its link.
char lobbyAddress[MAX_PLAYERS][PLAYER_ADDRESS_LEN];
bool lobbyAddressTaken[MAX_PLAYERS];

// Trace lines of the login go through the translation.
void ltrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ltrace(const char* format, ...)
{
    // A translation whose directives differ from the original would make the argument list be read
    // with wrong types, so the original format is used then.
    const char* text = xlatText(format);
    if (!text || !xlatFormatsAgree(format, text))
        text = format;
    char line[512];
    va_list args;
    va_start(args, format);
    xlatVsprintf(line, sizeof line, text, args);
    va_end(args);
    // The finished line goes through "%s", so a percent sign in a value is not read as a
    // directive.
    trace(TRACE_GENERAL, "%s", line);
}

void drop(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

bool isRealPlayer(int id) { return id >= FIRST_REAL_PLAYER && id < END_REAL_PLAYERS; }

// Fixed-length zackets of the wrong length never pass the registry; a
// direct call is checked the same way.
bool hasLength(const uint8_t* z, size_t size, size_t length)
{
    return z && size == length && (size_t)Zacket::length(z) == length;
}

// Client-bound zackets act only when they come from the game server.
bool fromGameServer(const char* handler, int link)
{
    if (link == GAME_SERVER_ID)
        return true;
    drop(handler, "not from the game server", link);
    return false;
}

// On the game server a player's request comes on that player's own link.
bool fromPlayerLink(const char* handler, int link)
{
    // After the login a link's id is the player's id, so the link itself says who is asking and no
    // id in the zacket is needed.
    if (isRealPlayer(link))
        return true;
    drop(handler, link < 0 ? "from a link that has not logged in" : "not from a player's link", link);
    return false;
}

void flushAll() { flushTransceivers(); }

void sendLoginReplyOn(int link, int playerId, int accepted)
{
    uint8_t z[LOGIN_REPLY_LENGTH];
    memset(z, 0, sizeof z);
    Zacket::initHeader(ZLoginReply, LOGIN_REPLY_LENGTH, SERVERBOARD_ZACKET_VERSION, 0, z);
    put16(z + 4, 10);
    put16(z + 6, 62);
    z[8] = (uint8_t)playerId;
    z[9] = (uint8_t)(accepted ? 1 : 0);
    // The time left is sent and not the end time, because the receiver's clock need not agree with
    // this one. A timer that is not running gives 0.
    double left = earlyCaptureTimer > 0 ? earlyCaptureTimer - FullTime::realTime() : 0.0;
    uint64_t bits;
    // The double's bits are copied into an integer so that put64 can lay them out in the zacket's
    // byte order.
    memcpy(&bits, &left, 8);
    put64(z + 10, bits);
    // A refusal goes on the link itself, which may not have an id yet.
    if (Transceiver* t = (link >= -zaMAX_PENDING + 1 && link < NUM_TRANSCEIVERS) ? getTransceiver(link) : nullptr)
        t->write(z);
}

// The host of a lobby address text ("tcp,1.2.3.4:6800,c", "1.2.3.4:6800" or
// "1.2.3.4") as an IPv4 address in network order; false when the text names
// no dotted quad (no address given).
bool lobbyHost(const char* text, uint32_t* hostNet)
{
    // The precision bounds the read, so a record that fills its whole field without an end is
    // still copied correctly.
    char copy[PLAYER_ADDRESS_LEN + 1];
    snprintf(copy, sizeof copy, "%.*s", PLAYER_ADDRESS_LEN, text);
    char* host = copy;
    char* comma = strchr(copy, ',');
    char* colon = strchr(copy, ':');
    if (comma && (!colon || comma < colon))
        host = comma + 1;
    host[strcspn(host, ":,")] = 0;
    in_addr a;
    // inet_pton takes dotted quads only, so a host name ends here, as does 0.0.0.0.
    if (!host[0] || inet_pton(AF_INET, host, &a) != 1 || a.s_addr == 0)
        return false;
    *hostNet = a.s_addr;
    return true;
}

Transceiver* linkOf(int linkId)
{
    // Pending links have negative ids; the bounds are tested before the table is asked.
    if (linkId <= -zaMAX_PENDING || linkId >= NUM_TRANSCEIVERS)
        return nullptr;
    return getTransceiver(linkId);
}

void rememberLobbyAddress(int p)
{
    // Taken once, because SendPlayerData later overwrites the record's address with that of the
    // link; a second copy would compare the link with itself.
    if (lobbyAddressTaken[p])
        return;
    memcpy(lobbyAddress[p], players[p].address, PLAYER_ADDRESS_LEN);
    lobbyAddress[p][PLAYER_ADDRESS_LEN - 1] = 0;
    lobbyAddressTaken[p] = true;
}

// A fort of the battle: my own file for me, the player's battle fort file
// (its slot) for the others; a battle fort file never reaches the disk.
Template* battleFort(int playerId, bool create)
{
    if (playerId < 0 || playerId >= TEMPLATE_SLOTS)
        return nullptr;
    // An existing file is preferred; an empty template is made only when create is set and none
    // could be opened. The caller gets null when the slot is still closed.
    Template& t = templates[playerId];
    if (!t.isOpen())
        openBattleFortFile(playerId);
    if (!t.isOpen() && create) {
        char name[32];
        snprintf(name, sizeof name, "battle%d", playerId);
        t.create(name, 1);
    }
    return t.isOpen() ? &t : nullptr;
}

// Transmits a squid and its contents depth first.
void transmitTree(int sid, int to, int depth)
{
    Squid* s = squidAt(sid);
    s->transmit(to, 0, 0);
    ++lastBoardSquids;
    // Below this depth a squid is still sent, but its contents are not, which bounds the
    // recursion.
    if (depth > 64)
        return;
    // A chain that loops back on itself would otherwise not end; no valid chain holds more entries
    // than there are squids.
    int guard = numSquids;
    for (int c = s->head; c && isValidSid(c) && guard-- > 0;) {
        Squid* content = squidAt(c);
        if (content->isFree())
            break;
        // Read before the recursion, so the walk does not depend on the content after it has been
        // transmitted.
        int after = content->next;
        // Squids with client sids belong to this machine and stay behind, except for process
        // forms.
        if (!content->isClientSid() || content->getType() == TYPE_PROCESS_FORM)
            transmitTree(c, to, depth + 1);
        c = after;
    }
}

uint32_t readyMask()
{
    // One bit for each player id: players 2 and 3 ready give 4 + 8 = 12.
    uint32_t mask = 0;
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i)
        if (players[i].flags & PF_READY)
            mask |= 1u << i;
    return mask;
}

void sendReadyMask(int to, uint32_t mask)
{
    uint8_t z[READY_FLAGS_LENGTH];
    Zacket::initHeader(ZReadyFlags, READY_FLAGS_LENGTH, SERVERBOARD_ZACKET_VERSION, 0, z);
    put32(z + 4, mask);
    // Id 0 stands for every link here, not for one player.
    if (to == 0)
        broadcastZacket(z);
    else
        sendZacket(to, z);
}

bool handleTerminated(const uint8_t* text, int length)
{
    // The text must end in a zero and hold no other: "ab" with its zero is 3 bytes and passes,
    // while "a", zero, "b", zero fails because the first zero is not the last byte.
    return length >= 1 && text[length - 1] == 0 && memchr(text, 0, (size_t)length) == text + length - 1;
}

}  // namespace

int loginCount() { return nextLoginOrder; }

// The login count and the last login after a rejoin: from the login orders
// of the players that have logged in.
void recountLogins()
{
    // The count is one past the highest order, not the number of players: orders 0, 2 and 5 give
    // 6, so the next login gets a number nobody holds. The player with order 5 becomes the last
    // login.
    int count = 0, last = 0, lastOrder = -1;
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i) {
        const Player& p = players[i];
        if (!(p.flags & PF_EVER_LOGGED_IN))
            continue;
        if (p.loginOrder + 1 > count)
            count = p.loginOrder + 1;
        if (p.loginOrder > lastOrder) {
            lastOrder = p.loginOrder;
            last = i;
        }
    }
    nextLoginOrder = count;
    lastLoginPlayerId = last;
}

uint64_t sharedBoardHash(int* count)
{
    // A 64-bit FNV-1a hash. Each value is fed in low byte first by shifts, so machines of either
    // byte order get the same result for the same board.
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    };
    int n = 0;
    // Squids below FIRST_SERVER_SID are left out, since client sids are each machine's own.
    // Walking by sid fixes the order, on which the hash depends.
    for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm())
            continue;
        ++n;
        mix((uint32_t)sid);
        // A flyer's island-id field names its shadow, which each machine
        // makes for itself.
        int t = s->getType();
        bool flyer = t == TYPE_RAIN_FLYER || t == TYPE_WIND_FLYER || t == TYPE_SUN_FLYER;
        uint32_t island = flyer ? 0u : (uint32_t)s->islandId;
        // The type lies in the low bits, the player from bit 8 and the island from bit 16: type 5,
        // player 2, island 3 give 0x30205.
        mix((uint32_t)t | ((uint32_t)s->playerId << 8) | (island << 16));
        if (s->isContained()) {
            mix(0x80000000u | (uint32_t)s->getParentSid());
        } else {
            // Positions count in sixteenths with the rest cut off, so 10.5 goes in as 168 and
            // 10.55 does too.
            mix((uint32_t)(int32_t)(s->x * 16.0f));
            mix((uint32_t)(int32_t)(s->y * 16.0f));
        }
    }
    if (count)
        *count = n;
    return h;
}

void traceBoardHash()
{
    if (!configInt("boardHashTrace"))
        return;
    int n = 0;
    uint64_t h = sharedBoardHash(&n);
    trace(TRACE_GENERAL, "board hash %016llx %d\n", (unsigned long long)h, n);
}

void resetLoginCounters()
{
    nextLoginOrder = 0;
    lastLoginPlayerId = 0;
    // Must go back to 0, or the next battle's archipelago is refused as built already and no
    // islands arise.
    hackBountyMade = 0;
    fortLoadCount = 0;
    battleCentralIsland.clear();
    memset(lobbyAddress, 0, sizeof lobbyAddress);
    // Cleared together with the texts; a flag left set would hold the next battle's player to an
    // old address.
    memset(lobbyAddressTaken, 0, sizeof lobbyAddressTaken);
}

int findPlayerBySubscriber(int subId)
{
    // Released seats carry this id, so a search for it would find an empty seat. 0 means no
    // player.
    if (subId == INVALID_SUBSCRIBER_ID || !players)
        return 0;
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i)
        if (players[i].subId == subId)
            return i;
    return 0;
}

int isServerSelf(int playerId) { return server && playerId == myPlayerId() ? 1 : 0; }

// Decides on a login without logging anyone in; its one side effect is to note the lobby address.
// On success the reason is set to null, so callers need not clear it.
bool loginAllowed(int linkId, int p, const char** why)
{
    const char* reason = nullptr;
    Transceiver* link = linkOf(linkId);
    if (!isRealPlayer(p) || !players) {
        reason = "not a player of this battle";
    } else if (!link) {
        reason = "no such link";
    } else {
        Transceiver* held = getTransceiver(p);
        bool zlocal = (link->socket.flags & NA_ZLOCAL) != 0;
        // A seat is refused while its player is logged in or while another open link holds its id.
        // A closed leftover does not count, which is what lets a player return.
        if ((players[p].flags & PF_LOGGED_IN) || (held && held != link && held->isOpen())) {
            reason = "the player is on a live link";
        } else if (p == myPlayerId() || players[p].subId == mySubId) {
            // This machine's own player logs in over its in-process link.
            if (!zlocal)
                reason = "this machine's own player from another machine";
        } else {
            rememberLobbyAddress(p);
            uint32_t expected = 0;
            // When the lobby text names no IPv4 address there is nothing to compare and this test
            // does not apply.
            if (lobbyHost(lobbyAddress[p], &expected)) {
                NetAddress from = link->socket.peerAddress();
                // Only the host is compared, not the port. The in-process link is refused too, as
                // it belongs to this machine's own player.
                if (zlocal || from.family != NA_FAMILY_IP || from.hostNet() != expected)
                    reason = "not from the address the lobby gave";
            }
        }
    }
    if (why)
        *why = reason;
    return reason == nullptr;
}

// ------------------------------------------------------------ client side

void sendLoginRequest()
{
    Template* mine = (myTemplateSlot >= 0 && myTemplateSlot < TEMPLATE_SLOTS) ? &templates[myTemplateSlot] : nullptr;
    if (mine && !mine->isOpen()) {
        // Opening the fort reads the identity stored in it; the one the
        // lobby gave for this battle stands.
        int subId = mySubId;
        char name[MY_NAME_LEN];
        memcpy(name, myName, sizeof name);
        openFortFile(nullptr);
        if (subId != 0 && subId != -1) {
            mySubId = subId;
            memcpy(myName, name, sizeof name);
        }
    }
    MemStream image;
    if (mine && mine->isOpen())
        mine->writeStrippedImage(image);
    if (image.end <= 0)
        assertFailed("fortDataImage.end", "\\Qm\\o\\serverboard", __LINE__);
    // The handle as the player records hold it: at most 31 characters.
    char handle[PLAYER_NAME_LEN] = {};
    memcpy(handle, myName, strnlen(myName, PLAYER_NAME_LEN - 1));
    // The length counts the closing zero, which the receiver insists on.
    int len = (int)strlen(handle) + 1;
    int fortSize = image.end > 0 ? image.end : 0;
    int length = LOGIN_REQUEST_FIXED_LENGTH + len + fortSize;
    // An image too large for one zacket is left out and the login goes on without it, with a size
    // of 0.
    if (length > MAX_BUNDLE_LENGTH - ZACKET_HEADER_LENGTH) {
        trace(TRACE_ERROR, "ERROR in sendLoginRequest: the fort image of %d bytes does not fit a zacket\n", fortSize);
        fortSize = 0;
        length = LOGIN_REQUEST_FIXED_LENGTH + len;
    }
    // After the fixed part comes the handle and then the image: for "Bob" the length is 4, the
    // handle starts at byte 17 and the image at byte 21. Bytes that nothing sets keep 0xFF.
    std::vector<uint8_t> z((size_t)length, 0xFF);
    Zacket::initHeader(ZLoginRequest, length, SERVERBOARD_ZACKET_VERSION, 0, z.data());
    put32(z.data() + 8, (uint32_t)mySubId);
    z[12] = (uint8_t)len;
    put32(z.data() + 13, (uint32_t)fortSize);
    memcpy(z.data() + 17, handle, (size_t)len);
    if (fortSize)
        memcpy(z.data() + 17 + len, image.buf, (size_t)fortSize);
    sendZacket(GAME_SERVER_ID, z.data());
}

void handleLoginBegin(int linkId, const uint8_t* z, size_t size)
{
    if (!hasLength(z, size, LOGIN_BEGIN_LENGTH)) {
        drop("handleLoginBegin", "bad length", linkId);
        return;
    }
    if (!fromGameServer("handleLoginBegin", linkId))
        return;
    int id = (int32_t)get32(z + 4);
    ltrace("handleLoginBegin from %d\n", linkId);
    // The game server receives its own login begin as well; another id there would overwrite its
    // identity.
    if (!isRealPlayer(id) || (server && id != myPlayerId())) {
        drop("handleLoginBegin", "z->yourPlayerId == myPlayerId()", linkId);
        return;
    }
    setMyPlayerId(id, id);
    int song = (int32_t)get32(z + 22);
    // A number outside 0 to 3 leaves the present theme as it is.
    if (song >= 0 && song < 4)
        musicTheme = song;
    memcpy(battleCentralIsland.bytes, z + 8, sizeof battleCentralIsland.bytes);
    int budget = (int32_t)get32(z + 30);
    geyserTimers.budget = budget > 0 ? budget : 0;
}

void handleCreateArchipelago(int linkId, const uint8_t* z, size_t size)
{
    if (!z || size < 10 || (size_t)Zacket::length(z) != size) {
        drop("handleCreateArchipelago", "bad length", linkId);
        return;
    }
    // The game server applies its own before it sends it.
    if (!(server && linkId == 0) && !fromGameServer("handleCreateArchipelago", linkId))
        return;
    int len = (int32_t)get32(z + 6);
    // The stated length includes the closing zero and must fill the rest exactly; only then may
    // the bytes be used as a C string.
    if (len < 1 || (size_t)len != size - 10 || !handleTerminated(z + 10, len)) {
        drop("handleCreateArchipelago", "seed text without its end", linkId);
        return;
    }
    // Building again would move predictableCount on and put this machine out of step with the
    // others.
    if (hackBountyMade) {
        drop("handleCreateArchipelago", "the islands are built already", linkId);
        return;
    }
    const char* seed = (const char*)(z + 10);
    if (!(battleCentralIsland.bytes[1] & TERR_EXISTS))
        ltrace("No Central Island.\n");
    // Without the '$' nothing is built and hackBountyMade stays 0, so fort images go on being
    // refused in a network battle.
    if (seed[0] != '$')
        return;
    if (inBattleMode && (battleCentralIsland.bytes[1] & TERR_EXISTS) && islandList.getTotal() != 0) {
        drop("handleCreateArchipelago", "the board holds islands already", linkId);
        return;
    }
    ltrace("createArchipelago... ");
    archipelagoPercent = z[5];
    if (inBattleMode && (battleCentralIsland.bytes[1] & TERR_EXISTS)) {
        Terr central = battleCentralIsland;
        // The central island lies at the battle's centre, not at a fort place.
        central.bytes[2] = 0;
        IslandBuilder builder;
        builder.buildBattleIsland(central);
    }
    // Set even when there is no central island, because the forts that follow wait for this step
    // and not for an island.
    hackBountyMade = 1;
    ltrace("predictableCount = %d\n", predictableCount);
}

void handleFortDataPacket(int linkId, const uint8_t* z, size_t size)
{
    if (!z || size < FORT_DATA_FIXED_LENGTH || (size_t)Zacket::length(z) != size) {
        drop("handleFortDataPacket", "bad length", linkId);
        return;
    }
    if (!fromGameServer("handleFortDataPacket", linkId))
        return;
    int id = (int32_t)get32(z + 4);
    int count = (int32_t)get32(z + 8);
    int fortSize = (int32_t)get32(z + 12);
    // The image must account for every byte after the fixed part, so the loads below stay inside
    // the zacket.
    if (!isRealPlayer(id) || fortSize < 0 || (size_t)fortSize != size - FORT_DATA_FIXED_LENGTH) {
        drop("handleFortDataPacket", "bad player id or size", linkId);
        return;
    }
    if (!(inSingle || inEditorMode || hackBountyMade)) {
        drop("handleFortDataPacket", "inSingle || inEditMode || hackBountyMade", linkId);
        return;
    }
    // The count sent is the server's from before it built this fort. If it says 120 and this
    // client stands at 118, an earlier step differed, and building on would carry the difference
    // into the new island.
    if (!server && predictableCount != count) {
        drop("handleFortDataPacket", "predictableCount == z->predictableCount", linkId);
        return;
    }
    ltrace("handleFortDataPacket: %d's island\n", id);
    const uint8_t* image = z + FORT_DATA_FIXED_LENGTH;
    bool computerBattle = inSingle && inBattleMode;
    if (id == myPlayerId()) {
        Template* mine = battleFort(id, false);
        if (!mine && !server) {
            // My own file is not where the battle looks for it: the image
            // the server holds is my fort for this battle.
            mine = battleFort(id, true);
            if (mine && !mine->loadImage(image, fortSize)) {
                drop("handleFortDataPacket", "my fort image is not a player file", linkId);
                return;
            }
        }
        // The own fort is skipped in a battle against the computer; in a network battle it
        // supplies core data, money and technologies before any island is built.
        if (mine && !computerBattle) {
            mine->readCoreData(1);
            // Loading my fort for the battle sets the players' Vorm Power
            // by the battle's rule (6,500 each, unless resumed); a file
            // without its Money section keeps what the game server sent.
            if (DataSection* m = mine->tm ? mine->tm->findSection("Money") : nullptr; m && !m->isEmpty())
                mine->readMoney();
            // The battle's player squid is new: it takes the knowledge the
            // fort has learned (its Technology section). One that is still
            // on the board from before keeps its own.
            if (!playerSid(id) && createPlayerSquid(id))
                mine->readTechnology();
            // The battle's player squid is new: it learns what every player
            // knows at a game's start, or no workshop could be built.
            learnStartTechnologies();
            // The game server builds its own island in makeBattleIsland at the end of the login;
            // doing it here too would build it twice.
            if (!server) {
                IslandBuilder builder;
                builder.setPlayer(id);
                builder.buildPlayerIslands();
            }
        }
    } else if (server) {
        // The server took this image in storeFort and builds the island itself, so there is
        // nothing to load.
        ltrace("predictableCount = %d\n", predictableCount);
    } else {
        Template* fort = battleFort(id, true);
        // Loaded before the build, which needs the fort's contents. A failed load returns at once,
        // leaving predictableCount where it was.
        if (!fort || !fort->loadImage(image, fortSize)) {
            drop("handleFortDataPacket", "the fort image is not a player file", linkId);
            return;
        }
        IslandBuilder builder;
        builder.setPlayer(id);
        builder.buildPlayerIslands();
    }
    ++fortLoadCount;
    ltrace("predictableCount = %d\n", predictableCount);
}

void handleMoneyTable(int linkId, const uint8_t* z, size_t size)
{
    if (!z || size < 8 || (size_t)Zacket::length(z) != size) {
        drop("handleMoneyTable", "bad length", linkId);
        return;
    }
    if (!fromGameServer("handleMoneyTable", linkId))
        return;
    int n = (int32_t)get32(z + 4);
    // Two bytes for each player after eight fixed ones: 3 players make 14 bytes. A table longer
    // than MAX_PLAYERS is accepted, but the loop below stops at the limit.
    if (n < 0 || (size_t)(8 + 2 * n) != size) {
        drop("handleMoneyTable", "bad player count", linkId);
        return;
    }
    for (int i = 1; i < n && i < MAX_PLAYERS; ++i) {
        int16_t v = (int16_t)get16(z + 8 + 2 * i);
        // A negative amount means no value and leaves the player's money alone.
        if (v < 0)
            continue;
        setMoney(i, inEditorMode ? UNLIMITED_MONEY : (float)v);
    }
    playerRefreshVormPower();
}

// ------------------------------------------------------------ server side

int checkPlayerLogin(int linkId, int p)
{
    ltrace("checkPlayerLogin: ");
    if (isRealPlayer(p) && players && !(players[p].flags & PF_LOGGED_IN)) {
        Player& pl = players[p];
        // The ever-logged-in flag outlasts a later disconnect and is what separates a return from
        // a first login.
        pl.flags &= ~PF_DISCONNECTED;
        pl.flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
        // With this setting the link may already carry the player's id, and then there is nothing
        // to assign.
        if (configInt("simulconnect") && linkId == p) {
            ltrace("server->client connection accepted for %d\n", p);
        } else {
            ltrace("set %d to %d\n", linkId, p);
            if (linkId < 0) {
                // The leftover is closed first, so that the id is free for the pending link.
                if (Transceiver* old = getTransceiver(p)) {
                    // A link left over from before the player's loss.
                    if (old != linkOf(linkId))
                        closeTransceiver(p);
                }
                assignPendingId(linkId, p);
            }
        }
        return 1;
    }
    ltrace("Logon denied\n");
    // The refusal is written before the link is closed, or it could not be sent.
    sendLoginReplyOn(linkId, 0, 0);
    closeTransceiver(linkId);
    return 0;
}

void sendLoginBegin(int p)
{
    ltrace("%d: sendLoginBegin\n", p);
    uint8_t z[LOGIN_BEGIN_LENGTH];
    memset(z, 0, sizeof z);
    Zacket::initHeader(ZLoginBegin, LOGIN_BEGIN_LENGTH, SERVERBOARD_ZACKET_VERSION, 0, z);
    // The offsets must match the reads in handleLoginBegin: id at 4, central island at 8, theme at
    // 22, geyser budget at 30.
    put32(z + 4, (uint32_t)p);
    memcpy(z + 8, battleCentralIsland.bytes, sizeof battleCentralIsland.bytes);
    put32(z + 22, (uint32_t)musicTheme);
    put32(z + 30, (uint32_t)geyserTimers.budget);
    sendZacket(p, z);
    // A load test switched on by the configuration: three zackets of 63,012 bytes each are pushed
    // in during the login.
    if (configInt("spamDuringConnect")) {
        constexpr int SPAM = 63000;
        std::vector<uint8_t> spam(12 + SPAM);
        Zacket::initHeader(ZVersionReply, 12 + SPAM, 1, 0, spam.data());
        put16(spam.data() + 4, 10);
        put16(spam.data() + 6, 62);
        put32(spam.data() + 8, SPAM);
        for (int i = 0; i < SPAM; ++i)
            spam[(size_t)(12 + i)] = (uint8_t)i;
        for (int k = 0; k < 3; ++k)
            sendZacket(p, spam.data());
    }
}

void sendLoginReply(int p, int accepted)
{
    ltrace("sendLoginReply\n");
    sendLoginReplyOn(p, p, accepted);
}

void storeFort(int p, const uint8_t* image, int size)
{
    if (!isRealPlayer(p))
        return;
    ltrace("%d: getting Fort Data of %d bytes\n", p, size);
    Player& pl = players[p];
    // The order and the predictable count are noted before this player's island is built. Later
    // logins receive the forts in this order with these counts, so this must run after the
    // archipelago step and before makeBattleIsland.
    pl.loginOrder = nextLoginOrder++;
    pl.predictableCount = predictableCount;
    lastLoginPlayerId = p;
    if (isServerSelf(p)) {
        // My own fort file stays as it is; only when it is not open does
        // the image stand in for it.
        if (battleFort(p, false))
            return;
        if (Template* t = battleFort(p, true))
            t->loadImage(image, size);
        return;
    }
    Template& t = templates[p];
    // Whatever stood in the slot is closed first, so the image goes into a fresh template and does
    // not mix with an earlier fort.
    if (t.isOpen())
        t.close();
    if (Template* fort = battleFort(p, true)) {
        if (!fort->loadImage(image, size))
            trace(TRACE_ERROR, "ERROR in storeFort: the fort of player %d is not a player file\n", p);
    }
}

void sendFort(int j, int to, int count)
{
    if (!isRealPlayer(j) || !templates[j].isOpen())
        return;
    ltrace("sendFort from %d to %d\n", j, to);
    MemStream image;
    // The own template is the player's real file and goes out stripped; the others hold what was
    // received and are passed on by serialize.
    if (isServerSelf(j))
        templates[j].writeStrippedImage(image);
    else
        templates[j].serialize(image);
    int fortSize = image.end > 0 ? image.end : 0;
    int length = FORT_DATA_FIXED_LENGTH + fortSize;
    // A fort that does not fit is not sent at all, unlike in sendLoginRequest, where the rest of
    // the message still goes.
    if (length > MAX_BUNDLE_LENGTH - ZACKET_HEADER_LENGTH) {
        trace(TRACE_ERROR, "ERROR in sendFort: the fort of player %d (%d bytes) does not fit a zacket\n", j, fortSize);
        return;
    }
    std::vector<uint8_t> z((size_t)length);
    Zacket::initHeader(ZFortData, length, SERVERBOARD_ZACKET_VERSION, 0, z.data());
    put32(z.data() + 4, (uint32_t)j);
    put32(z.data() + 8, (uint32_t)count);
    put32(z.data() + 12, (uint32_t)fortSize);
    if (fortSize)
        memcpy(z.data() + 16, image.buf, (size_t)fortSize);
    sendZacket(to, z.data());
}

void SendPlayerData(int p, int subId)
{
    if (!isRealPlayer(p))
        return;
    ltrace("%d: SendPlayerData\n", p);
    Player& pl = players[p];
    pl.subId = subId;
    if (!isServerSelf(p)) {
        // From here on the record shows the address of the link, which is why the lobby's text had
        // to be put aside earlier. This machine's own record keeps its address.
        const char* text = transceiverAddressText(p);
        snprintf(pl.address, sizeof pl.address, "%s", text ? text : "");
    }
    pl.flags &= ~PF_DISCONNECTED;
    pl.flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
    // First the others learn of this player, then this player gets the record of everyone who has
    // been in.
    sendAllPlayerData(pl);
    for (int j = FIRST_REAL_PLAYER; j < END_REAL_PLAYERS; ++j)
        if (players[j].flags & PF_EVER_LOGGED_IN)
            players[j].sendData(p);
}

void sendAllPlayerDataTo(int p)
{
    // Goes by the seat and not by the login, so players still expected are known to the newcomer
    // as well.
    for (int j = FIRST_REAL_PLAYER; j < END_REAL_PLAYERS; ++j)
        if (players[j].subId != INVALID_SUBSCRIBER_ID)
            players[j].sendData(p);
}

void sendCreateArchipelago(int p)
{
    static const char seed[] = "$Random";
    // sizeof counts the closing zero, so "$Random" makes 8 bytes and the zacket 18.
    constexpr int len = (int)sizeof seed;
    uint8_t z[10 + len];
    Zacket::initHeader(ZCreateArchipelago, 10 + len, SERVERBOARD_ZACKET_VERSION, 0, z);
    z[4] = 0;
    z[5] = (uint8_t)archipelagoPercent;
    put32(z + 6, (uint32_t)len);
    memcpy(z + 10, seed, (size_t)len);
    // At the first login the server builds through the same handler the clients use, so both go
    // through the same steps; later logins only send the zacket.
    if (!hackBountyMade) {
        QM_ASSERT(server);
        handleCreateArchipelago(0, z, sizeof z);
    }
    if (p != myPlayerId())
        sendZacket(p, z);
}

void sendMoneyTable(int p)
{
    uint8_t z[8 + 2 * MAX_PLAYERS];
    Zacket::initHeader(ZMoneyTable, (int)sizeof z, SERVERBOARD_ZACKET_VERSION, 0, z);
    put32(z + 4, (uint32_t)MAX_PLAYERS);
    // Slot 0 is no real player; 0xFFFF reads back as -1, which handleMoneyTable skips.
    put16(z + 8, 0xFFFF);
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i)
        put16(z + 8 + 2 * i, (uint16_t)(int)getMoney(i));
    sendZacket(p, z);
}

void sendBoardTo(int p)
{
    lastBoardSquids = 0;
    int savedSending = sendingBoard;
    sendingBoard = 1;
    setSamePlayerCompression(1);
    // Sids from FIRST_PREDICTABLE_SID on are left out. A client gets its islands by building them
    // from the seed and the fort images.
    int end = FIRST_PREDICTABLE_SID < numSquids ? FIRST_PREDICTABLE_SID : numSquids;
    // Surfaces go in the first pass and the rest in the second, so what stands on a surface does
    // not arrive before it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int sid = FIRST_SERVER_SID; sid < end; ++sid) {
            Squid* s = squidAt(sid);
            // A contained squid goes out with its container through transmitTree; sending it here
            // too would send it twice.
            if (s->isFree() || s->isForm() || s->isContained())
                continue;
            bool surface = (s->getTypeFlags() & TYPE_FLAG_SURFACE) != 0;
            if (surface != (pass == 0))
                continue;
            transmitTree(sid, p, 0);
        }
    }
    setSamePlayerCompression(0);
    // The former value is put back, not 0, so a call made while the board is already being sent
    // does not end that state.
    sendingBoard = savedSending;
    // Walkers go out afresh: their paths start from where they stand now.
    for (int sid = FIRST_SERVER_SID; sid < end; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->isForm() || s->isContained() || s->isVoid())
            continue;
        if (!(s->getGenus() & gWALKER))
            continue;
        MainSquid* m = static_cast<MainSquid*>(s);
        m->unpop(0);
        m->pop(0);
    }
}

void makeBattleIsland(int p)
{
    ltrace("%d: makeBattleIsland... ", p);
    IslandBuilder builder;
    // Building moves predictableCount on, so the fort must have been sent with the old count
    // before this is called.
    builder.setPlayer(p);
    builder.buildPlayerIslands();
    ltrace("predictableCount = %d\n", predictableCount);
}

void sendReadyFlags(int p)
{
    if (!boss) {
        assertFailed("boss", "\\Qm\\o\\serverboard", __LINE__);
        return;
    }
    sendReadyMask(p, readyMask());
}

void checkAllIn()
{
    int assigned = countAssignedPlayers();
    // A lone player has nobody to wait for. With 4 assigned the phase also ends once 3 count as
    // disconnected; in other cases loginStatusWindow watches for everyone to be ready.
    if (assigned == 1 || (assigned > 1 && countDisconnectedPlayers() >= assigned - 1))
        markLoginPhaseComplete();
}

void handleLoginRequest(int linkId, const uint8_t* z, size_t size)
{
    if (!server) {
        drop("handleLoginRequest", "a login on a client", linkId);
        closeTransceiver(linkId);
        return;
    }
    if (!z || size < LOGIN_REQUEST_FIXED_LENGTH || (size_t)Zacket::length(z) != size || !players) {
        drop("handleLoginRequest", "bad length", linkId);
        return;
    }
    int len = z[12];
    int fortSize = (int32_t)get32(z + 13);
    // The sizes are added as size_t after the sign test, so a huge fort size cannot wrap round and
    // match.
    if (len < 1 || len > PLAYER_NAME_LEN || fortSize < 0 ||
        (size_t)LOGIN_REQUEST_FIXED_LENGTH + (size_t)len + (size_t)fortSize != size ||
        !handleTerminated(z + 17, len)) {
        drop("handleLoginRequest", "handle without its end or bad sizes", linkId);
        return;
    }
    ltrace("Login requested by %d\n", linkId);
    int subId = (int32_t)get32(z + 8);
    // The server learns its own player id from the first login that arrives, by its own subscriber
    // id; the checks below depend on it.
    if (!playerIdKnown) {
        int me = findPlayerBySubscriber(mySubId);
        if (me)
            setMyPlayerId(me, me);
    }
    int p = findPlayerBySubscriber(subId);
    if (p == 0) {
        trace(TRACE_ERROR, "ERROR in handleLoginRequest: the subscriber is not a player of this battle (%d, link %d)\n",
              subId, linkId);
        sendLoginReplyOn(linkId, 0, 0);
        return;
    }
    bool simul = configInt("simulconnect") != 0;
    // A login belongs on a pending link, whose id is negative; with simulconnect it may also come
    // on the link that already has this player's id.
    if (!(linkId < 0 || (simul && linkId == p))) {
        drop("handleLoginRequest", "a login on a link that has logged in", linkId);
        return;
    }
    if (simul && linkId < 0) {
        // A link the player left behind goes; a live one refuses the login.
        Transceiver* old = getTransceiver(p);
        if (old && !(players[p].flags & PF_LOGGED_IN) && !old->isOpen())
            closeTransceiver(p);
    }
    const char* why = nullptr;
    if (!loginAllowed(linkId, p, &why)) {
        drop("handleLoginRequest", why, linkId);
        ltrace("Logon denied\n");
        sendLoginReplyOn(linkId, 0, 0);
        closeTransceiver(linkId);
        return;
    }
    Player& pl = players[p];
    // Read before checkPlayerLogin sets the flag. A first login stores a fort and gains an island;
    // a return gets the present state without either.
    bool wasEver = (pl.flags & PF_EVER_LOGGED_IN) != 0;
    if (!wasEver)
        applyCachedCoreData(p);
    // Also taken before the flags change: afterwards the count is at least 1.
    bool nobodyBefore = countEverLoggedInPlayers() == 0;
    if (!checkPlayerLogin(linkId, p))
        return;
    flushAll();

    sendLoginBegin(p);
    flushAll();

    uint8_t options[7 + BATTLE_OPTIONS_SIZE];
    Zacket::initHeader(ZBattleOptions, (int)sizeof options, SERVERBOARD_ZACKET_VERSION, 0, options);
    options[4] = 0;
    put16(options + 5, BATTLE_OPTIONS_SIZE);
    memcpy(options + 7, globalBattleOptions, BATTLE_OPTIONS_SIZE);
    sendZacket(p, options);
    // The present player is counted by now, so 1 means the first login, and the server applies the
    // options to itself once.
    if (countEverLoggedInPlayers() <= 1)
        applyBattleOptions(globalBattleOptions, BATTLE_OPTIONS_SIZE);
    flushAll();

    if (nobodyBefore)
        clearBattleTechSet();

    sendAllPlayerDataTo(p);
    flushAll();

    sendCreateArchipelago(p);
    flushAll();

    // Must follow the archipelago, since storeFort notes predictableCount and the central island
    // has to be in it.
    if (!wasEver)
        storeFort(p, z + 17 + len, fortSize);
    flushAll();

    SendPlayerData(p, subId);
    sendLoginReply(p, 1);
    sendMoneyTable(p);
    flushAll();

    // Forts go out in login order because each carries the count its predecessors led to: with
    // forts noted at 100 and 140, the client accepts the second only after building the first. A
    // newcomer's own fort is left for the step below, while a returning player gets it here.
    for (int k = 0; k < nextLoginOrder; ++k)
        for (int j = FIRST_REAL_PLAYER; j < END_REAL_PLAYERS; ++j)
            if ((players[j].flags & PF_EVER_LOGGED_IN) && players[j].loginOrder == k && (wasEver || j != p))
                sendFort(j, p, players[j].predictableCount);
    flushAll();

    if (p != myPlayerId())
        sendBoardTo(p);
    flushAll();

    // Each player who is in, the newcomer included, gets the new fort with the count from before
    // its island. Only then does the server build, or the counts would no longer agree.
    if (!wasEver) {
        for (int g = FIRST_REAL_PLAYER; g < END_REAL_PLAYERS; ++g) {
            if (!(players[g].flags & PF_LOGGED_IN))
                continue;
            const Player* last = getPlayer(lastLoginPlayerId);
            if (!last || last->predictableCount != predictableCount)
                assertFailed("getPlayer(lastLoginPlayerId)->predictableCount == predictableCount",
                             "\\Qm\\o\\serverboard", __LINE__);
            sendFort(p, g, predictableCount);
        }
        if (inMission)
            makeMissionIslands();
        else
            makeBattleIsland(p);
    }
    flushAll();

    sendDebugState(p);
    flushAll();

    // The server's player is ready as soon as someone is served, so allReady does not wait for the
    // server itself.
    if (Player* me = getPlayer(myPlayerId()))
        me->flags |= PF_READY;
    // Sent after the board and the forts, because a client answers the first mask by declaring
    // itself ready.
    sendReadyFlags(p);
    checkAllIn();
    flushAll();
    traceBoardHash();
}

// Takes a player back after a lost link or a change of server. The board is not sent again: only
// the reply, the player records and the ready mask go out, and the login counters are worked out
// anew.
void handleReconnect(int linkId, const uint8_t* z, size_t size)
{
    if (!hasLength(z, size, RECONNECT_LENGTH) || !players) {
        drop("handleReconnect", "bad length", linkId);
        return;
    }
    if (!server) {
        drop("handleReconnect", "a rejoin on a client", linkId);
        return;
    }
    int subId = (int32_t)get32(z + 4);
    ltrace("Reconnecting %d\n", subId);
    int p = findPlayerBySubscriber(subId);
    if (p == 0) {
        trace(TRACE_ERROR, "ERROR in handleReconnect: the subscriber is not a player of this battle (%d, link %d)\n",
              subId, linkId);
        return;
    }
    const char* why = nullptr;
    // A rejoin is for a player who was in this battle and lost its link
    // (this machine's own player rejoins itself after a takeover).
    bool own = p == myPlayerId() || players[p].subId == mySubId;
    if (!own && !(players[p].flags & PF_EVER_LOGGED_IN))
        why = "the player has not been in this battle";
    if (why || !(linkId < 0 || linkId == p) || !loginAllowed(linkId, p, why ? nullptr : &why)) {
        drop("handleReconnect", why ? why : "a rejoin on a link that has logged in", linkId);
        // Only a pending link is refused and closed; one that already carries a player's id stays
        // open, so a stray request does not throw that player out.
        if (linkId < 0) {
            ltrace("Logon denied\n");
            sendLoginReplyOn(linkId, 0, 0);
            closeTransceiver(linkId);
        }
        return;
    }
    if (!checkPlayerLogin(linkId, p))
        return;
    sendLoginReply(p, 1);
    if (subId == mySubId)
        players[p].flags |= 0x18;
    SendPlayerData(p, subId);
    // Follows SendPlayerData, which sets the login flag that the recount goes by.
    recountLogins();
    // What this machine placed ahead of the old server's answers is taken
    // back and paid back.
    int me = myPlayerId();
    int end = FIRST_SERVER_SID < numSquids ? FIRST_SERVER_SID : numSquids;
    for (int sid = FIRST_CLIENT_SID; sid < end; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->isForm() || !s->isAbstract())
            continue;
        // A walker that carries something is kept, as destroying it would touch its contents too.
        if ((s->getGenus() & gWALKER) && s->head)
            continue;
        // Paid back before the destroy, since the cost is read from the squid.
        if (isRealPlayer(me))
            setMoney(me, getMoney(me) + (float)s->getVeltType().cost);
        s->destroy(0);
    }
    if (Player* mine = getPlayer(me))
        mine->flags |= PF_READY;
    sendReadyFlags(p);
    checkAllIn();
}

void handleReadyFlags(int linkId, const uint8_t* z, size_t size)
{
    if (!hasLength(z, size, READY_FLAGS_LENGTH) || !players) {
        drop("handleReadyFlags", "bad length", linkId);
        return;
    }
    uint32_t mask = get32(z + 4);
    if (boss) {
        // The server's own broadcast coming back to it; answering would start the round again.
        if (linkId == GAME_SERVER_ID)
            return;
        if (!fromPlayerLink("handleReadyFlags", linkId))
            return;
        // One player's report becomes a mask of everyone ready, sent to all links, so the clients
        // do not have to add up single reports.
        players[linkId].flags |= PF_READY;
        sendReadyFlags(0);
        // With no wait running the battle is under way, so this player alone gets the start bit
        // and its login phase ends.
        if (!isLoginStatusTimerRunning())
            sendReadyMask(linkId, READY_START_BIT);
        return;
    }
    if (!fromGameServer("handleReadyFlags", linkId))
        return;
    if (mask & READY_START_BIT)
        markLoginPhaseComplete();
    // A mask only adds ready flags; a bit that is missing does not clear one. Player ids must stay
    // below 31, which is the start bit.
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i)
        if (mask & (1u << i))
            players[i].flags |= PF_READY;
    Player* me = getPlayer(myPlayerId());
    // The answer goes out once: the flag is set here, so the broadcast that follows from the
    // server is not answered again. The server looks at the link and not at the mask, so the same
    // zacket will do.
    if (me && isRealPlayer(myPlayerId()) && !(me->flags & PF_READY)) {
        me->flags |= PF_READY;
        sendZacket(GAME_SERVER_ID, z);
    }
    traceBoardHash();
}

void handleLeaveBattle(int linkId, const uint8_t* z, size_t size)
{
    if (!hasLength(z, size, LEAVE_BATTLE_LENGTH) || !players) {
        drop("handleLeaveBattle", "bad length", linkId);
        return;
    }
    if (!server) {
        drop("handleLeaveBattle", "meant for the game server", linkId);
        return;
    }
    if (!fromPlayerLink("handleLeaveBattle", linkId))
        return;
    // Only the flag is set here; the link and the player's seat are left as they are.
    players[linkId].flags |= PF_LEFT_BATTLE;
}

void handleSquidMove(int linkId, const uint8_t*, size_t)
{
    // No machine of a battle sends it; whoever does is not one of them.
    drop("handleSquidMove", "ZSquidMove is never sent", linkId);
}

void registerServerBoardHandlers()
{
    // The registered version must be the one the senders above put into their headers, which is
    // why both use the same constant.
    registerZacketHandler(ZLoginRequest, SERVERBOARD_ZACKET_VERSION, &handleLoginRequest);
    registerZacketHandler(ZLoginBegin, SERVERBOARD_ZACKET_VERSION, &handleLoginBegin);
    registerZacketHandler(ZFortData, SERVERBOARD_ZACKET_VERSION, &handleFortDataPacket);
    registerZacketHandler(ZSquidMove, SERVERBOARD_ZACKET_VERSION, &handleSquidMove);
    registerZacketHandler(ZLeaveBattle, SERVERBOARD_ZACKET_VERSION, &handleLeaveBattle);
    registerZacketHandler(ZReconnect, SERVERBOARD_ZACKET_VERSION, &handleReconnect);
    registerZacketHandler(ZReadyFlags, SERVERBOARD_ZACKET_VERSION, &handleReadyFlags);
    registerZacketHandler(ZCreateArchipelago, SERVERBOARD_ZACKET_VERSION, &handleCreateArchipelago);
    registerZacketHandler(ZMoneyTable, SERVERBOARD_ZACKET_VERSION, &handleMoneyTable);
}
