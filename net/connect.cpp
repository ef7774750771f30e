/*
 * Connects this client to the root server, the challenge server and the master of its battle room,
 * and takes it from the lobby into a battle as host or guest. Zackets arrive by type at the
 * handlers set up in registerConnectHandlers, which check the sending link and the fields before
 * they write into nextState, reqState or the lobby object CS. A hosting request stores a host list
 * in reqState, and applyHostList later turns that list into player records and opens the port.
 * While the player sits in a room, runMasterWatch keeps a link to the room's master and asks it
 * for acceptance, which handleMasterHandshake grants or refuses on the other side. The static
 * master record ties those two together, and mySubId decides which records count as my own.
 */
#include "net/connect.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "net/ClientBoard.h"
#include "net/battleOptions.h"
#include "net/challenge.h"
#include "net/localFiles.h"
#include "net/rootServers.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/netclock.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "screens/battleStatus.h"
#include "screens/commandTable.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"

// The key at offset 10 of the host list, set when applyHostList takes the list over.
int32_t battleKey = 0;
// Counts the lobby records that arrived with my own subscriber id; forwardPlayerAdd raises it once
// my player id is set.
int myRecordArrivals = 0;
// Drawn afresh by startLanSearch and sent in each query, so that clients searching at the same
// time can compare keys in handleLanQuery.
int32_t lanSearchKey = 0;

namespace {

constexpr int TYPE_VERSION_QUERY = 11, TYPE_VERSION_REPLY = 12, TYPE_ROOT_REPLY = 15, TYPE_ROOT_REQUEST = 22,
              TYPE_YOU_HOST = 26, TYPE_JOIN_SERVER = 27, TYPE_CHAL_LOGIN = 28, TYPE_CHAL_LOGIN_REPLY = 29,
              TYPE_CHAL_PLAYER_FLAGS = 31, TYPE_LOGIN_REPLY = 40, TYPE_LAN_QUERY = 102, TYPE_BATTLE_OPTIONS = 103,
              TYPE_BATTLE_TECHS = 105, TYPE_CHAL_BATTLE_UPDATE = 113, TYPE_CHAL_PLAYER_ADDR = 123,
              TYPE_MASTER_HANDSHAKE = 124;
// One client's record in a host list: index at 0, subscriber id at 1, flags at 5, handle at 9 and
// address at 41, so 9 + 32 + 30 = 71 bytes. The records start at byte 15 of the zacket.
constexpr int HOST_RECORD = 71;
constexpr int HOST_HANDLE = 32;
constexpr int HOST_ADDRESS = 30;
constexpr int JOIN_ADDRESS = 30;
// Also the limit for a client's index, since index 0 to 7 becomes player id 1 to 8 in
// applyHostList.
constexpr int MAX_HOST_CLIENTS = 8;
constexpr int MAX_TEST_ACCOUNTS = 4;

// The master of my battle as the watch last saw it.
struct MasterTrack {
    int lobbyId = -1;
    int subId = -1;
    int battle = -1;
    int seat = -1;
    // Set after the ask went out, so that repeated calls of the watch do not ask again; a change
    // of master, room or seat clears it.
    int askSent = 0;
};
MasterTrack master;

double now() { return frameRealTime; }

// My core data once it is known (none before the fort file was read).
CoreData* knownCoreData() { return coreDataKnown && _myCoreData ? _myCoreData : nullptr; }


// Zackets that only a server sends act only when they come on that
// server's link.
bool fromLink(const char* handler, int linkId, int a, int b = -100)
{
    if (linkId == a || linkId == b)
        return true;
    trace(TRACE_ERROR, "ERROR in %s: not accepted from link %d\n", handler, linkId);
    return false;
}

bool fromLobbyServer(const char* handler, int linkId)
{
    return fromLink(handler, linkId, ROOT_SERVER_ID, CHALLENGE_SERVER_ID);
}

// A text field of `width` bytes that must end within it: its length, or -1.
int fieldLength(const uint8_t* field, int width)
{
    // The end must lie inside the field, so a field of 30 bytes holds at most 29 characters. An
    // empty text gives 0, not -1: checkHostList accepts that, handleJoinServer does not.
    const void* end = memchr(field, 0, (size_t)width);
    return end ? (int)((const uint8_t*)end - field) : -1;
}

void writeOn(int linkId, const uint8_t* z)
{
    // A link that no longer exists is passed over silently. The handshake answers use this with
    // the negative ids of links that have not logged in.
    if (Transceiver* link = getTransceiver(linkId))
        link->write(z);
}

void openBattleZacketLog(int key)
{
    if (!zacketRecordDuringBattleToggle)
        return;
    // Key 0x1A2B and subscriber id 7 give "00001A2B.7.c.dat".
    char name[64];
    snprintf(name, sizeof name, "%08X.%X.c.dat", (unsigned)key, (unsigned)mySubId);
    openZacketLog(name);
}

void releaseBattleLinks()
{
    // Pending links go first, then the numbered ones. The range includes GAME_SERVER_ID, so a
    // guest's link to the master closes too, while handleYouHost closes the root and challenge
    // links by itself.
    closeAllPending();
    for (int id = FIRST_REAL_PLAYER; id <= GAME_SERVER_ID; ++id)
        closeTransceiver(id);
}

ChalPlayer* myLobbyRecord()
{
    // Ids 1 to 39 are usable and 0 stands for no record. A result other than null also tells the
    // caller that CS exists, which findMaster and runMasterWatch rely on.
    int me = myPlayerId();
    if (!CS || me <= 0 || me >= CL_NUM_CHAL_PLAYERS || !CS->chalPlayer[me].isValid())
        return nullptr;
    return &CS->chalPlayer[me];
}

// The host part of an address text ("host" or "host:port").
void hostOf(const char* text, char* out, int size)
{
    int n = 0;
    // "host:7000" gives "host". A longer host is cut to size - 1 characters, so the end written
    // below always fits.
    while (text[n] && text[n] != ':' && n < size - 1) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

void connectToMaster(const ChalPlayer& m)
{
    // The address comes in a zacket of its own, handled by handleChalPlayerAddr, and may be later
    // than the player record. runMasterWatch tries again while the link is not open.
    if (!m.address[0]) {
        trace(TRACE_GENERAL, "The master of my battle has no address yet\n");
        return;
    }
    char host[CHAL_ADDRESS_LEN];
    // A port in the address text is dropped, because the link to a master uses gameServerPort.
    hostOf(m.address, host, sizeof host);
    connectTransceiver(GAME_SERVER_ID, host, gameServerPort, nullptr);
}

// The handshake's answer on the asking link.
void answerHandshake(int linkId, int code)
{
    uint8_t z[28] = {};
    Zacket::initHeader(TYPE_MASTER_HANDSHAKE, 28, 1, 0, z);
    put32(z + 4, (uint32_t)code);
    // The asker compares this id with the master it tracks and ignores an acceptance from somebody
    // else.
    put32(z + 8, (uint32_t)mySubId);
    writeOn(linkId, z);
}

void joinServer(const uint8_t* z)
{
    // A client that already hosts, or has a host list waiting, must not be turned into a guest.
    if (server || hostingFromList)
        return;
    openBattleZacketLog((int32_t)get32(z + 4));
    nextState.state = S_BATT_INIT;
    // An address without an end becomes an empty text here, so nothing is read past the 30 bytes
    // of the field.
    int n = fieldLength(z + 8, JOIN_ADDRESS);
    snprintf(nextState.gameServerAddress, sizeof nextState.gameServerAddress, "%.*s", n < 0 ? 0 : n,
             (const char*)z + 8);
    nextState.gameServerPort = gameServerPort;
    stateUpdate();
}

// Enters the battle as host from a host list (a received one or our own).
void requestHosting(const uint8_t* z, size_t size)
{
    // An older list that was never applied goes, from every record.
    uint8_t* old = reqState.hostList;
    if (old) {
        // The state records can share one pointer to the list. Each copy is cleared before the
        // delete, or a later state change would use freed memory.
        for (StateRecord* r : {&reqState, &nextState, &pendState, &curState, &prevState})
            if (r->hostList == old)
                r->hostList = nullptr;
        delete[] old;
    }
    // The list is copied, so callers may pass a buffer on their stack or the zacket as it was
    // received.
    reqState.hostList = new uint8_t[size];
    memcpy(reqState.hostList, z, size);
    reqState.state = S_BATT_INIT;
    snprintf(reqState.gameServerAddress, sizeof reqState.gameServerAddress, "zlocal,*");
    reqState.gameServerPort = gameServerPort;
    // From here on joinServer ignores requests to join another battle.
    hostingFromList = 1;
}

// A host list of the given clients (index, subscriber id, flags, handle).
struct HostClient {
    // The handle is borrowed, so its text must stay alive until buildHostList has copied it.
    int index;
    int subId;
    int flags;
    const char* handle;
};
size_t buildHostList(uint8_t* z, const uint8_t* entry, int key, const HostClient* clients, int count)
{
    // The buffer z must hold this many bytes: 86 for one client, 299 for four.
    size_t size = 15 + (size_t)HOST_RECORD * (size_t)count;
    // The bytes not written below stay zero, among them the address field, which checkHostList
    // then reads as a valid empty text.
    memset(z, 0, size);
    Zacket::initHeader(TYPE_YOU_HOST, (int)size, 1, 0, z);
    memcpy(z + 4, entry, 6);
    put32(z + 10, (uint32_t)key);
    z[14] = (uint8_t)count;
    for (int i = 0; i < count; ++i) {
        uint8_t* r = z + 15 + HOST_RECORD * i;
        r[0] = (uint8_t)clients[i].index;
        put32(r + 1, (uint32_t)clients[i].subId);
        r[5] = (uint8_t)clients[i].flags;
        snprintf((char*)r + 9, HOST_HANDLE, "%s", clients[i].handle);
    }
    return size;
}

void territoryEntry(uint8_t* entry, int island, int tag)
{
    memset(entry, 0, 6);
    // The island keeps its low six bits, so 18 is stored as 0x12 and the top two bits are zero.
    entry[0] = (uint8_t)(island & 0x3F);
    entry[1] = 0x1;
    entry[3] = (uint8_t)tag;
}

// My own account among the test accounts: its index, or -1.
int myTestAccount()
{
    char name[PLAYER_NAME_LEN];
    // An entry that testBattleAccount answers with 0, for want of a colon or a positive id, is
    // skipped even if its name matches. Upper and lower case count as the same.
    for (int i = 0; i < testBattleAccountCount(); ++i)
        if (testBattleAccount(i, name, sizeof name) && strcasecmp(name, myName) == 0)
            return i;
    return -1;
}

// Hands a zacket to CS once its link, the mode and the lobby itself are in order. With metaOnly
// set, a zacket outside metamap mode is dropped without a trace line.
void forwardToLobby(int linkId, const uint8_t* z, size_t size, int metaOnly)
{
    const char* name = zacketTypeName(Zacket::type(z));
    if (!fromLink(name, linkId, CHALLENGE_SERVER_ID))
        return;
    if (metaOnly && !inMetamapMode)
        return;
    if (!CS) {
        trace(TRACE_ERROR, "ERROR in %s: there is no lobby\n", name);
        return;
    }
    CS->handleZacket(linkId, z, size);
    // handleZacket gives no result, so the status display is laid out again even if the lobby
    // dropped the zacket.
    relayoutBattleStatus();
}

void forwardPlayerAdd(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLink("ZChalPlayerAdd", linkId, CHALLENGE_SERVER_ID) || !inMetamapMode)
        return;
    if (!CS) {
        trace(TRACE_ERROR, "ERROR in ZChalPlayerAdd: there is no lobby\n");
        return;
    }
    // Calls the lobby's handler directly rather than through CS, because the steps below may run
    // only when the record was really stored.
    if (!handleChalPlayerAdd(z, size))
        return;
    // Byte 4 is the lobby id and bytes 5 to 8 the subscriber id. When the latter is mine, that
    // lobby id becomes my player id, and myLobbyRecord finds the record from then on.
    if ((int32_t)get32(z + 5) == mySubId) {
        setMyPlayerId(z[4], 1);
        ++myRecordArrivals;
        ++metaRefreshDue;
    }
    relayoutBattleStatus();
}

void forwardPlayerDel(int linkId, const uint8_t* z, size_t size) { forwardToLobby(linkId, z, size, 1); }
void forwardMetaOnly(int linkId, const uint8_t* z, size_t size) { forwardToLobby(linkId, z, size, 1); }

void forwardLayout(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLink("ZChalLayout", linkId, CHALLENGE_SERVER_ID) || !CS)
        return;
    // The view moves in metamap mode only, but the layout goes to the lobby in either mode.
    if (inMetamapMode)
        setViewToCell((float)z[7], (float)z[8] + 9.727273f);
    CS->handleZacket(linkId, z, size);
}

void forwardBattleUpdate(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLink("ZChalBattleUpdate", linkId, CHALLENGE_SERVER_ID) || !CS)
        return;
    // Room updates are accepted outside metamap mode as well, unlike the types that go through
    // forwardMetaOnly.
    CS->handleZacket(linkId, z, size);
}

// Battle options come from the game server at login and from the lobby.
void forwardBattleOptions(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLink("ZBattleOptions", linkId, GAME_SERVER_ID, CHALLENGE_SERVER_ID))
        return;
    // Options from either server reach the battle, but only those from the challenge server also
    // go into the lobby's room record.
    handleBattleOptions(linkId, z, size);
    if (CS && linkId == CHALLENGE_SERVER_ID && handleChalBattleOptions(z, size))
        relayoutBattleStatus();
}

void forwardBattleTechs(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLink("ZBattleTechs", linkId, GAME_SERVER_ID))
        return;
    handleBattleTechs(linkId, z, size);
}

}  // namespace

// ---- registration ------------------------------------------------------------

void registerConnectHandlers()
{
    // Handlers are registered by type, whichever link a zacket comes on, so the check of the
    // sending link is made inside the handlers.
    registerZacketHandler(TYPE_VERSION_QUERY, 1, &handleVersionQuery);
    registerZacketHandler(TYPE_VERSION_REPLY, 1, &handleVersionReply);
    registerZacketHandler(TYPE_ROOT_REPLY, 1, &handleRootReply);
    registerZacketHandler(TYPE_YOU_HOST, 1, &handleYouHost);
    registerZacketHandler(TYPE_JOIN_SERVER, 1, &handleJoinServer);
    registerZacketHandler(TYPE_CHAL_LOGIN_REPLY, 1, &handleChalLoginReply);
    registerZacketHandler(TYPE_LOGIN_REPLY, 1, &handleLoginReply);
    registerZacketHandler(TYPE_LAN_QUERY, 1, &handleLanQuery);
    registerZacketHandler(TYPE_CHAL_PLAYER_ADDR, 1, &handleChalPlayerAddr);
    registerZacketHandler(TYPE_MASTER_HANDSHAKE, 1, &handleMasterHandshake);
    registerZacketHandler(32, 1, &forwardPlayerAdd);
    registerZacketHandler(33, 1, &forwardPlayerDel);
    for (int type = 34; type <= 37; ++type)
        registerZacketHandler(type, 1, &forwardMetaOnly);
    registerZacketHandler(38, 1, &forwardLayout);
    registerZacketHandler(TYPE_BATTLE_OPTIONS, 1, &forwardBattleOptions);
    registerZacketHandler(TYPE_BATTLE_TECHS, 1, &forwardBattleTechs);
    registerZacketHandler(TYPE_CHAL_BATTLE_UPDATE, 1, &forwardBattleUpdate);
    // An existing lobby is kept when this runs a second time.
    if (!CS)
        createChallengeClient();
}

// ---- senders -----------------------------------------------------------------

void sendRootRequest(int linkId)
{
    uint8_t z[14] = {};
    Zacket::initHeader(TYPE_ROOT_REQUEST, 14, 1, 0, z);
    z[4] = 0;
    z[5] = 0;
    put32(z + 6, (uint32_t)rootServerUserCount(curState.serverNum));
    CoreData* cd = knownCoreData();
    // Only the low byte of the tech level sum goes out, so 300 would be sent as 44. Without known
    // core data it is 0.
    put32(z + 10, (uint32_t)((cd ? techLevelSum(*cd) : 0) & 0xFF));
    sendZacket(linkId, z);
}

void commandMetaRefresh()
{
    if (!inMetamapMode) {
        trace(TRACE_ERROR, "The commandMetaRefresh only works in metamap mode.\n");
        return;
    }
    // The challenge server gets the same request as the root server. Its answer reaches
    // handleRootReply, which outside the awaiting state just marks the meta display for a refresh.
    sendRootRequest(CHALLENGE_SERVER_ID);
}

void sendChalLogin(int areaKey, const uint8_t* territory)
{
    // The length counts the closing zero. A name of three characters gives 4 and a zacket of 50
    // bytes, with the name at 46 to 48 and the zero at 49.
    size_t nameLen = strnlen(myName, sizeof myName - 1) + 1;
    uint8_t z[46 + MY_NAME_LEN] = {};
    Zacket::initHeader(TYPE_CHAL_LOGIN, (int)(46 + nameLen), 1, 0, z);
    put16(z + 4, GAME_VERSION_MAJOR);
    put16(z + 6, GAME_VERSION_MINOR);
    put16(z + 8, GAME_VERSION_MINOR);
    z[10] = (uint8_t)getCurrentLanguage();
    // A subscriber id of 0 means none is known yet and is sent as -1; handleChalLoginReply then
    // stores the id the server gives.
    put32(z + 11, (uint32_t)(mySubId == 0 ? -1 : mySubId));
    put32(z + 15, 0);
    z[19] = (uint8_t)areaKey;
    // Without a territory the six bytes stay zero.
    if (territory)
        memcpy(z + 20, territory, 6);
    CoreData* cd = knownCoreData();
    // Default core data fills the field when the fort file has not been read, so the layout of the
    // zacket stays the same.
    CoreData none;
    (cd ? *cd : none).write(z + 26);
    z[36] = (uint8_t)(cd ? techLevelSum(*cd) : 0);
    // 0x800 is the lobby flag CPF_FAILED_DIAGS.
    put32(z + 37, passedDiags ? 0u : 0x800u);
    z[45] = (uint8_t)nameLen;
    memcpy(z + 46, myName, nameLen - 1);
    z[46 + nameLen - 1] = 0;
    sendZacket(CHALLENGE_SERVER_ID, z);
}

void sendLanQuery()
{
    uint8_t z[12] = {};
    Zacket::initHeader(TYPE_LAN_QUERY, 12, 1, 0, z);
    // Code 0 marks a query; a server answers with code 1 and its port in place of the key.
    put32(z + 4, 0);
    put32(z + 8, (uint32_t)lanSearchKey);
    if (Transceiver* udp = getTransceiver(LAN_SEARCH_UDP_ID)) {
        // "lanSearchAddress" may name another address than the broadcast
        // one (a network without broadcast).
        char host[512] = "255.255.255.255";
        configString("lanSearchAddress", host);
        NetAddress to;
        to.parse(host);
        to.setDatagramProtocol();
        to.setPort(rootServerBroadcastPort);
        udp->writeTo(z, to);
    }
    if (Transceiver* ipx = getTransceiver(LAN_SEARCH_IPX_ID)) {
        NetAddress to;
        to.parse("ipx,00000000:FFFFFFFFFFFF");
        to.setPort(rootServerBroadcastPort);
        ipx->writeTo(z, to);
    }
}

void startLanSearch()
{
    openLanSearch();
    // The generator is seeded from the clock so that clients on one network draw different keys.
    srand((unsigned)(FullTime::realTime() * 1000.0));
    uint32_t key = 0;
    // The key is put together from four single bytes because rand() may give as few as 15 bits.
    // The result can be negative, and handleLanQuery compares keys as signed numbers.
    for (int i = 0; i < 4; ++i)
        key = (key << 8) | (uint32_t)(rand() & 0xFF);
    lanSearchKey = (int32_t)key;
    sendLanQuery();
}

void sendChalLinkedFlag()
{
    ChalPlayer* me = myLobbyRecord();
    uint32_t flags = me ? me->flags : 0;
    flags |= CPF_LINKED;
    // The flag is kept in my own record too, so a later flag word built from that record still
    // contains it. Without a record, the linked bit is sent alone.
    if (me)
        me->flags = flags;
    sendChalPlayerFlags(flags);
}

void sendMasterAsk()
{
    ChalPlayer* me = myLobbyRecord();
    if (master.lobbyId < 0 || !me) {
        trace(TRACE_ERROR, "ERROR in sendMasterAsk: no master to ask\n");
        return;
    }
    uint8_t z[28] = {};
    Zacket::initHeader(TYPE_MASTER_HANDSHAKE, 28, 1, 0, z);
    // Code 0 is the ask. The fields after it are the master's subscriber id, my lobby id, my
    // subscriber id, my room and my seat, and the master compares them with its own lobby records.
    put32(z + 4, 0);
    put32(z + 8, (uint32_t)master.subId);
    put32(z + 12, me->id);
    put32(z + 16, (uint32_t)mySubId);
    put32(z + 20, me->battle);
    put32(z + 24, me->slot);
    sendZacket(GAME_SERVER_ID, z);
}

void connectToServer(const char* text, int port, int challenge)
{
    char host[512] = "";
    int givenPort = 0;
    // "host:port" anywhere in the text: the first colon followed by digits.
    const char* colon = nullptr;
    // A colon followed by something other than a digit is taken as part of a prefix. In
    // "tcp:host:7000" the first colon is passed over and the second one ends the host.
    for (const char* p = strchr(text, ':'); p; p = strchr(p + 1, ':'))
        if (isdigit((unsigned char)p[1])) {
            colon = p;
            break;
        }
    if (colon) {
        const char* start = colon;
        // Walks back to the colon before, so "tcp:host:7000" gives "host" and port 7000, without
        // the prefix.
        while (start > text && start[-1] != ':')
            --start;
        snprintf(host, sizeof host, "%.*s", (int)(colon - start), start);
        givenPort = atoi(colon + 1);
    } else {
        snprintf(host, sizeof host, "%s", text);
        givenPort = configInt("rootServerBasePort");
    }
    // A port from the caller wins over the one in the text, which in turn wins over the configured
    // base port.
    if (port)
        givenPort = port;
    connectTransceiver(challenge ? CHALLENGE_SERVER_ID : ROOT_SERVER_ID, host, givenPort, nullptr);
}

// ---- versions ------------------------------------------------------------------

int checkMetaVersion(int major, int minor)
{
    if (major != GAME_VERSION_MAJOR || minor != GAME_VERSION_MINOR)
        trace(TRACE_GENERAL, "VERSION DIFFERENCE: You are %d.%d. Meta Server is %d.%d.\n", GAME_VERSION_MAJOR,
              GAME_VERSION_MINOR, major, minor);
    // A different minor version is only traced. A different major version stops the login with a
    // page, unless suppressVersionMessage is set.
    if (major == GAME_VERSION_MAJOR || configInt("suppressVersionMessage"))
        return 1;
    char page[64];
    snprintf(page, sizeof page, "MetaVerDiff(%d.%d)", major, minor);
    tell(page);
    return 0;
}

int checkGameVersion(int major, int minor)
{
    // The server may be newer within the same major version: a 5.3 client accepts a 5.4 server but
    // refuses 5.2 and 6.0. suppressVersionMessage lets any pair through.
    if ((major == GAME_VERSION_MAJOR && minor >= GAME_VERSION_MINOR) || configInt("suppressVersionMessage"))
        return 1;
    char page[64];
    snprintf(page, sizeof page, "GameVerDiff(%d.%d)", major, minor);
    tell(page);
    return 0;
}

// ---- handlers ------------------------------------------------------------------

void handleVersionQuery(int linkId, const uint8_t*, size_t)
{
    uint8_t z[12] = {};
    Zacket::initHeader(TYPE_VERSION_REPLY, 12, 1, 0, z);
    put16(z + 4, GAME_VERSION_MAJOR);
    put16(z + 6, GAME_VERSION_MINOR);
    put32(z + 8, 0);
    // The answer goes back on the link the query came on, whichever that is.
    writeOn(linkId, z);
}

// A version reply changes nothing; the type just has an empty handler.
void handleVersionReply(int, const uint8_t*, size_t) {}

void handleRootReply(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLobbyServer("handleRootReply", linkId))
        return;
    // After 20 fixed bytes come the list block, three bytes for each area and five for each
    // friend. Two areas, one friend and an empty list make 20 + 6 + 5 = 31 bytes.
    int numChals = z[10];
    int numFriends = z[11];
    int listLength = (int32_t)get32(z + 12);
    if (numChals > MAX_CHAL_AREAS - 1) {
        trace(TRACE_ERROR, "ERROR in handleRootReply: %d areas, the table holds %d\n", numChals, MAX_CHAL_AREAS - 1);
        return;
    }
    // The exact match of the size is what keeps the area and friend pointers below inside the
    // zacket.
    if (listLength < 0 || (size_t)(20 + listLength + 3 * numChals + 5 * numFriends) != size)
        return;
    if (!checkMetaVersion((int)get16(z + 4), (int)get16(z + 6))) {
        reqState.state = S_VERSION_DIFF;
        reqState.chalAreaKey = 0;
        return;
    }
    // The old table is cleared only after the checks, so a dropped reply leaves the areas as they
    // were.
    clearChalAreas();
    setRootServerUserCount(curState.serverNum, (int32_t)get32(z + 16));

    // The list block: a big-endian count, then big-endian lengths and texts.
    const uint8_t* block = z + 20;
    if (listLength >= 2) {
        // The count and the lengths in this block are put together by hand because their high byte
        // comes first.
        int count = (block[0] << 8) | block[1];
        int at = 2;
        for (int i = 0; i < count && at + 2 <= listLength; ++i) {
            int length = (block[at] << 8) | block[at + 1];
            at += 2;
            // A length beyond the block is cut to what is left: with 10 bytes in the block,
            // position 4 and a length of 50, 6 bytes are used.
            if (length > listLength - at)
                length = listLength - at;
            char text[256];
            int used = length < 255 ? length : 255;
            memcpy(text, block + at, (size_t)used);
            text[used] = 0;
            // Moves on by the full length even when the text was cut to 255 characters, so the
            // next entry is still read from its start.
            at += length;
            if (text[0])
                addRootServerEntry(text);
        }
        saveRootServerList();
    }

    const uint8_t* areas = block + listLength;
    for (int i = 0; i < numChals; ++i) {
        // Area i goes to place i + 1, because index 0 of the table is not used; the check above
        // therefore allows at most 50 areas.
        ChalArea& a = chalAreas[i + 1];
        a.inUse = 1;
        a.id = areas[3 * i];
        a.data[0] = areas[3 * i + 1];
        a.data[1] = areas[3 * i + 2];
    }
    chalAreaCount = numChals;
    const uint8_t* friends = areas + 3 * numChals;
    for (int i = 0; i < numFriends; ++i) {
        // A friend's record is an area id and a four-byte key. Friends in an area that this reply
        // does not list are skipped.
        ChalArea* a = findChalArea(friends[5 * i]);
        if (!a)
            continue;
        int32_t key = (int32_t)get32(friends + 5 * i + 1);
        // The key takes the first place that is 0, the mark of a free one. Once the 16 places of
        // an area are full, further friends are dropped.
        for (int32_t& slot : a->friends)
            if (slot == 0) {
                slot = key;
                break;
            }
    }

    // A reply during the login moves the state on with the area key from byte 9. Any other reply
    // answers a refresh and must not disturb the current state.
    if (curState.state == S_META_ROOT_AWAITING_REPLY) {
        reqState.state = S_META_ROOT_REPLY;
        reqState.chalAreaKey = z[9];
    } else {
        ++metaRefreshDue;
    }
}

void handleChalLoginReply(int linkId, const uint8_t* z, size_t)
{
    if (!fromLink("handleChalLoginReply", linkId, CHALLENGE_SERVER_ID))
        return;
    int code = z[12];
    trace(TRACE_GENERAL, "Received ZChalLoginReply, code=%d\n", code);
    // Stored before the state changes, since forwardPlayerAdd uses this id to recognise my own
    // lobby record.
    mySubId = (int32_t)get32(z + 8);
    if (checkMetaVersion((int)get16(z + 4), (int)get16(z + 6))) {
        nextState.state = S_META_CHAL_REPLY;
        nextState.chalLoginCode = code;
    } else {
        nextState.state = S_VERSION_DIFF;
        nextState.chalLoginCode = 0;
    }
    stateUpdate();
}

// A usable list has 1 to 8 clients, exactly the size for that number, distinct indices below 8,
// distinct subscriber ids other than 0, and texts that end within their fields. applyHostList
// copies those texts as strings and depends on the last point.
bool checkHostList(const uint8_t* z, size_t size)
{
    // Comes first because the count is read from byte 14.
    if (size < 15)
        return false;
    int n = z[14];
    if (n < 1 || n > MAX_HOST_CLIENTS || size != 15 + (size_t)HOST_RECORD * (size_t)n)
        return false;
    int indices = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = z + 15 + HOST_RECORD * i;
        int index = r[0];
        int32_t subId = (int32_t)get32(r + 1);
        // One bit is kept for each index seen: after indices 0 and 2 the mask is 5, and a second 2
        // meets its bit and fails the list.
        if (index >= MAX_HOST_CLIENTS || (indices & (1 << index)) || subId == 0)
            return false;
        indices |= 1 << index;
        for (int j = 0; j < i; ++j)
            if ((int32_t)get32(z + 15 + HOST_RECORD * j + 1) == subId)
                return false;
        if (fieldLength(r + 9, HOST_HANDLE) < 0 || fieldLength(r + 41, HOST_ADDRESS) < 0)
            return false;
    }
    return true;
}

void handleYouHost(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLobbyServer("handleYouHost", linkId))
        return;
    if (!checkHostList(z, size)) {
        trace(TRACE_ERROR, "ERROR in handleYouHost: the host list cannot be used\n");
        return;
    }
    // The links of the room's handshake go: the guests log in to the
    // battle afresh, and the player ids they held belong to the battle.
    releaseBattleLinks();
    forgetMaster();
    // The list is copied and its key read before the two server links close, one of which
    // delivered it.
    requestHosting(z, size);
    openBattleZacketLog((int32_t)get32(z + 10));
    closeTransceiver(ROOT_SERVER_ID);
    closeTransceiver(CHALLENGE_SERVER_ID);
}

void applyHostList(const uint8_t* z, size_t size)
{
    // Checked again here because lists also come from the mission, tutorial and test entries,
    // which do not pass through handleYouHost.
    if (!z || !checkHostList(z, size)) {
        trace(TRACE_ERROR, "ERROR in applyHostList: the host list cannot be used\n");
        return;
    }
    server = 1;
    boss = 1;
    memcpy(battleCentralIsland.bytes, z + 4, 6);
    battleKey = (int32_t)get32(z + 10);
    char configured[512] = "";
    // A configured archipelago replaces the low six bits of the island byte and keeps the top two:
    // 0x52 with archipelago 5 becomes 0x45. Missions keep the island of their list.
    if (configString("archipelago", configured) && !inMission)
        battleCentralIsland.bytes[0] = (uint8_t)((battleCentralIsland.bytes[0] & 0xC0) | (archipelago & 0x3F));
    if (earlyCaptureTimer != 0)
        trace(TRACE_ERROR, "ERROR in applyHostList: the capture timer was still running\n");
    // Runs for the configured login timeout plus 300 seconds, so a timeout of 60 ends 360 seconds
    // from now.
    earlyCaptureTimer = now() + configInt("loginTimeout") + 300;
    int n = z[14];
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = z + 15 + HOST_RECORD * i;
        int playerId = r[0] + 1;
        Player* p = getPlayer(playerId);
        if (!p)
            continue;
        int32_t subId = (int32_t)get32(r + 1);
        if (subId == mySubId) {
            setMyPlayerId(playerId, 1);
            p->flags |= 0x8;
        }
        snprintf(p->name, sizeof p->name, "%s", (const char*)r + 9);
        sanitizePlayerName(subId, p->name, sizeof p->name);
        p->subId = subId;
        snprintf(p->address, sizeof p->address, "%s", (const char*)r + 41);
        if (r[5] & 0x1)
            p->flags |= 0x200;
    }
    // The port opens last, when the player records are filled in, so a guest who connects at once
    // finds its record.
    serveOnPort(gameServerPort);
}

void handleJoinServer(int linkId, const uint8_t* z, size_t)
{
    if (!fromLobbyServer("handleJoinServer", linkId))
        return;
    // An empty address is refused as well as one without an end, as there would be no server to
    // connect to.
    if (fieldLength(z + 8, JOIN_ADDRESS) <= 0) {
        trace(TRACE_ERROR, "ERROR in handleJoinServer: the server's address does not end\n");
        return;
    }
    // The login goes on a link of its own, not on the link of the room's
    // handshake with the master.
    if (!server && !hostingFromList) {
        // The condition matches the one at the start of joinServer: a client that hosts keeps its
        // links and its tracked master, and the request has no effect.
        releaseBattleLinks();
        forgetMaster();
    }
    joinServer(z);
}

void handleLoginReply(int linkId, const uint8_t* z, size_t)
{
    if (!fromLink("handleLoginReply", linkId, GAME_SERVER_ID))
        return;
    trace(TRACE_GENERAL, "handleLoginReply\n");
    if (!checkGameVersion((int)get16(z + 4), (int)get16(z + 6))) {
        nextState.state = S_VERSION_DIFF;
        nextState.chalLoginCode = 0;
        stateUpdate();
        return;
    }
    // The eight bytes at offset 10 are the bits of a double. Copying them with memcpy avoids an
    // invalid cast between the two types.
    uint64_t bits = get64(z + 10);
    double seconds;
    memcpy(&seconds, &bits, 8);
    // The server sends the time remaining, not a point in time, so the two clocks need not agree.
    earlyCaptureTimer = now() + seconds;
    int accepted = z[9] != 0;
    // The same reply means different things by state: the answer to a reconnect, the answer to a
    // first login, or, in any other state, no change of state at all.
    if (curState.state == S_BATT_AWAITING_RECONNECT_REPLY) {
        nextState.state = accepted ? S_BATT_RECONNECT_REPLY : S_BATT_RECONNECT_DENIED;
    } else if (curState.state == S_BATT_AWAITING_REPLY) {
        nextState.state = accepted ? S_BATT_REPLY : S_BATT_LOGIN_DENIED;
        centerViewOnHome();
    } else {
        battleAward = 0;
        requestFortBlank();
        return;
    }
    stateUpdate();
}

void handleLanQuery(int linkId, const uint8_t* z, size_t)
{
    if (!fromLink("handleLanQuery", linkId, LAN_SEARCH_UDP_ID, LAN_SEARCH_IPX_ID))
        return;
    int32_t code = (int32_t)get32(z + 4);
    int32_t value = (int32_t)get32(z + 8);
    if (code == 1) {
        // A server's answer counts only while this client searches.
        if (curState.state != S_META_FIND_SERVER && curState.state != S_META_AWAITING_FIND_SERVER) {
            trace(TRACE_ERROR, "ERROR in handleLanQuery: answer while not searching\n");
            return;
        }
        if (value <= 0 || value > 0xFFFF) {
            trace(TRACE_ERROR, "ERROR in handleLanQuery: port %d\n", value);
            return;
        }
        Transceiver* link = getTransceiver(linkId);
        if (!link)
            return;
        nextState.state = S_META_FOUND_SERVER;
        // The answer carries only the port; the host is taken from the address the zacket came
        // from.
        snprintf(nextState.foundServerAddress, sizeof nextState.foundServerAddress, "%s",
                 link->peer.toText(1, 0, 0));
        nextState.foundServerPort = value;
        stateUpdate();
    } else if (code == 0) {
        // Another searcher with a lower key makes this client search 12 seconds longer. With keys
        // 200 and 500 only the client with 500 waits. My own query heard back has an equal key and
        // changes nothing.
        if (value < lanSearchKey)
            lanSearchEnd = now() + 12.0;
    } else {
        trace(TRACE_ERROR, "ERROR in handleLanQuery: code %d\n", code);
    }
}

// Carries out the player's choice when no server was found: 1 launches one here, 0 searches on
// with the next query in one second and the end in three, and 2 leaves. Other values do nothing.
void commandLaunchRootServer(int how)
{
    if (how == 1) {
        nextState.state = S_META_LAUNCH_SERVER;
        stateUpdate();
    } else if (how == 0) {
        lanSearchEnd = now() + 3.0;
        lanQueryTime = now() + 1.0;
    } else if (how == 2) {
        postCommand(Cmd::LeaveBattle, 0, 2);
    }
}

void handleChalPlayerAddr(int linkId, const uint8_t* z, size_t size)
{
    if (!fromLink("handleChalPlayerAddr", linkId, CHALLENGE_SERVER_ID) || !CS)
        return;
    int id = z[4];
    // The length is a signed byte, so a value from 128 up reads as negative and drops the zacket.
    int addrLen = (int8_t)z[9];
    if (addrLen < 0 || (size_t)(10 + addrLen) != size)
        return;
    const void* end = memchr(z + 10, 0, (size_t)addrLen);
    // The text may end early with a zero or fill its length without one; both are accepted, up to
    // 43 characters.
    int length = end ? (int)((const uint8_t*)end - (z + 10)) : addrLen;
    if (length >= CHAL_ADDRESS_LEN) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAddr: an address of %d characters\n", length);
        return;
    }
    if (id <= 0 || id >= CL_NUM_CHAL_PLAYERS) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAddr: player %d is not a lobby player\n", id);
        return;
    }
    ChalPlayer& p = CS->chalPlayer[id];
    // A lobby id can pass to another player, so the subscriber id must match too, or the address
    // would land in a stranger's record.
    if (!p.isValid() || (int32_t)p.subId != (int32_t)get32(z + 5))
        return;
    memcpy(p.address, z + 10, (size_t)length);
    p.address[length] = 0;
}

// Handles both sides of the handshake: code 0 is a guest's ask to the master, 1 the master's
// acceptance and 2 its refusal.
void handleMasterHandshake(int linkId, const uint8_t* z, size_t)
{
    int32_t code = (int32_t)get32(z + 4);
    int32_t subId = (int32_t)get32(z + 8);
    if (code == 1 || code == 2) {
        if (!fromLink("handleMasterHandshake", linkId, GAME_SERVER_ID))
            return;
        if (code == 1) {
            // An acceptance counts only from the master tracked now; a late one from an earlier
            // master is ignored.
            if (master.lobbyId >= 0 && master.subId == subId)
                sendChalLinkedFlag();
        } else {
            // With the record emptied, the next runMasterWatch sees a change, closes the link and
            // starts over with a new connection and ask.
            forgetMaster();
        }
        return;
    }
    if (code != 0) {
        trace(TRACE_ERROR, "ERROR in handleMasterHandshake: code %d\n", code);
        return;
    }
    // An ask reaches the master on a link that has not logged in.
    if (linkId >= 0) {
        trace(TRACE_ERROR, "ERROR in handleMasterHandshake: an ask on link %d\n", linkId);
        return;
    }
    int32_t askerId = (int32_t)get32(z + 12);
    int32_t askerSub = (int32_t)get32(z + 16);
    int32_t battle = (int32_t)get32(z + 20);
    int32_t seat = (int32_t)get32(z + 24);
    ChalPlayer* me = myLobbyRecord();
    bool accept = me && findMaster() == (int)me->id && subId == mySubId && askerId > 0 &&
                  askerId < CL_NUM_CHAL_PLAYERS && seat >= 0 && seat < CL_BATTLE_SEATS;
    if (accept) {
        const ChalPlayer& a = CS->chalPlayer[askerId];
        // The room and seat in the ask must agree with what the lobby says of that player, and the
        // room must be mine.
        accept = a.isValid() && (int32_t)a.subId == askerSub && (int32_t)a.battle == battle &&
                 (int32_t)a.slot == seat && a.battle == me->battle;
        // The lobby gave the asker's address: the ask must come from there.
        if (accept && a.address[0]) {
            char host[CHAL_ADDRESS_LEN];
            hostOf(a.address, host, sizeof host);
            accept = strcmp(host, transceiverAddressText(linkId)) == 0;
        }
    }
    if (!accept) {
        answerHandshake(linkId, 2);
        return;
    }
    // Answered while the link still has its pending id, which assignPendingId replaces below.
    answerHandshake(linkId, 1);
    // Seats 0 to 7 use links 1 to 8. A link left from an earlier guest in that seat is closed
    // first, so the id is free.
    int playerLink = seat + 1;
    closeTransceiver(playerLink);
    int wasServer = server;
    // Raised only around the assignment and then put back: accepting a guest in the room does not
    // make this client a battle server, which happens in applyHostList.
    server = 1;
    assignPendingId(linkId, playerLink);
    server = wasServer;
}

// ---- the master watch ----------------------------------------------------------

int findMaster()
{
    ChalPlayer* me = myLobbyRecord();
    if (!me || me->battle == 0 || me->battle >= (uint32_t)CL_NUM_CHAL_BATTLES)
        return -1;
    const ChalBattle& b = CS->chalBattle[me->battle];
    // Takes the first seat whose player has the master flag. An empty seat holds 0 and is passed
    // over.
    for (uint32_t id : b.playerIds)
        if (id > 0 && id < (uint32_t)CL_NUM_CHAL_PLAYERS && CS->chalPlayer[id].isValid() &&
            (CS->chalPlayer[id].flags & CPF_MASTER))
            return (int)id;
    return -1;
}

// Clears only the record and closes no links; callers that want the links gone call
// releaseBattleLinks as well.
void forgetMaster() { master = MasterTrack{}; }

// Made to be called again and again, each call moving the link one step on: connect to the master,
// then ask once the link is up. The answer arrives in handleMasterHandshake.
void runMasterWatch()
{
    ChalPlayer* me = myLobbyRecord();
    if (!me || me->battle == 0) {
        // The links are released once, on leaving a room. Later calls find nothing tracked and
        // leave the links alone.
        if (master.lobbyId >= 0 || master.battle >= 0)
            releaseBattleLinks();
        forgetMaster();
        return;
    }
    int m = findMaster();
    int mSub = m >= 0 ? (int)CS->chalPlayer[m].subId : -1;
    // The seat counts as a change too, because the master files a guest's link under its seat
    // number and needs a new ask after a move.
    if (m != master.lobbyId || mSub != master.subId || (int)me->battle != master.battle ||
        (int)me->slot != master.seat) {
        master.lobbyId = m;
        master.subId = mSub;
        master.battle = (int)me->battle;
        master.seat = (int)me->slot;
        master.askSent = 0;
        releaseBattleLinks();
        // The master needs no link to itself and reports itself linked at once.
        if (m == (int)me->id)
            sendChalLinkedFlag();
        else if (m >= 0)
            connectToMaster(CS->chalPlayer[m]);
    }
    if (m >= 0 && m != (int)me->id) {
        if (!isTransceiverOpen(GAME_SERVER_ID)) {
            // Also covers a master whose address was still missing when the change was noticed.
            connectToMaster(CS->chalPlayer[m]);
        } else if (isTransceiverConnected(GAME_SERVER_ID) == 1 && !master.askSent) {
            sendMasterAsk();
            master.askSent = 1;
        }
    }
}

// ---- developer and mission entries -----------------------------------------------

int testBattleAccountCount()
{
    char text[512] = "";
    configString("testBattleAccounts", text);
    int n = 0;
    // Entries are "name:id" separated by commas: "a:5,b:6" counts 2, as does "a:5,b:6,". Entries
    // of the wrong form are counted too, and counting stops at four.
    for (const char* p = text; *p && n < MAX_TEST_ACCOUNTS; ++n) {
        const char* end = strchr(p, ',');
        if (!end)
            return n + 1;
        p = end + 1;
    }
    return n;
}

// Returns the subscriber id of entry n, or 0 when there is no such entry, it has no colon or its
// id is not positive. For n = 1 in "a:5,b:6" the name is "b" and the result 6.
int testBattleAccount(int n, char* name, int size)
{
    char text[512] = "";
    configString("testBattleAccounts", text);
    const char* p = text;
    for (int i = 0; i < n && p; ++i) {
        p = strchr(p, ',');
        if (p)
            ++p;
    }
    if (!p || !*p)
        return 0;
    const char* end = strchr(p, ',');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    // The search stays within this entry, so a colon of the next one is not taken for it.
    const char* colon = (const char*)memchr(p, ':', length);
    if (!colon)
        return 0;
    snprintf(name, (size_t)size, "%.*s", (int)(colon - p), p);
    int subId = atoi(colon + 1);
    return subId > 0 ? subId : 0;
}

void startTestServer()
{
    int mine = myTestAccount();
    if (mine < 0) {
        trace(TRACE_GENERAL, "You are not a test battle account: no test battle server\n");
        return;
    }
    HostClient clients[MAX_TEST_ACCOUNTS];
    char names[MAX_TEST_ACCOUNTS][PLAYER_NAME_LEN];
    int count = 0;
    for (int i = 0; i < testBattleAccountCount(); ++i) {
        // The name is written at the place for the next accepted client, so a skipped entry leaves
        // no gap and its name is overwritten.
        int subId = testBattleAccount(i, names[count], PLAYER_NAME_LEN);
        if (subId <= 0)
            continue;
        // Lets applyHostList recognise my own entry later.
        if (i == mine)
            mySubId = subId;
        clients[count] = HostClient{count, subId, 0, names[count]};
        ++count;
    }
    uint8_t entry[6];
    territoryEntry(entry, 18, 184);
    uint8_t z[15 + HOST_RECORD * MAX_TEST_ACCOUNTS];
    size_t size = buildHostList(z, entry, 0, clients, count);
    requestHosting(z, size);
}

void joinTestBattle()
{
    int mine = myTestAccount();
    if (mine < 0) {
        trace(TRACE_GENERAL, "You are not a test battle account: no test battle\n");
        return;
    }
    char name[PLAYER_NAME_LEN];
    mySubId = testBattleAccount(mine, name, sizeof name);
    server = 0;
    curState.state = S_META_CHAL_CONNECTED_MONITOR;
    uint8_t z[38] = {};
    Zacket::initHeader(TYPE_JOIN_SERVER, 38, 1, 0, z);
    put32(z + 4, 0);
    size_t length = strnlen(testBattleAddress, sizeof testBattleAddress);
    // The field has 30 bytes and needs a closing zero, so 29 characters is the longest address
    // that fits.
    if (length >= (size_t)JOIN_ADDRESS) {
        trace(TRACE_ERROR, "ERROR in joinTestBattle: \"testBattleAddress\" is too long\n");
        return;
    }
    memcpy(z + 8, testBattleAddress, length);
    // The zacket is built here and goes straight to joinServer, since handleJoinServer would ask
    // for a server's link.
    joinServer(z);
}

namespace {

// A new battle: the logins of a battle played before in this run (the
// mission or lesson before) are not a rejoin of this one.
void forgetEarlierLogins()
{
    // Computer players keep their flags; for the others the bits of login, ready and disconnection
    // are cleared.
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
        if (Player* p = getPlayer(id); p && !(p->flags & PF_IS_AI))
            p->flags &= ~(PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_READY | PF_DISCONNECTED);
}

}  // namespace

void startMissionBattle()
{
    forgetEarlierLogins();
    setMySubscriber(1, "Champion");
    // The same id as in the one host record below, so applyHostList takes that record for mine and
    // index 0 makes me player 1.
    mySubId = 1;
    HostClient me{0, 1, 0, myName};
    uint8_t entry[6];
    territoryEntry(entry, 18, 184);
    uint8_t z[15 + HOST_RECORD];
    size_t size = buildHostList(z, entry, 0, &me, 1);
    requestHosting(z, size);
}

void startTutorialBattle(const char* fortName)
{
    // Without a fort name the current fort stays.
    if (fortName && *fortName)
        setCurFort(fortName);
    forgetEarlierLogins();
    mySubId = 1;
    // The translated handle goes into the host list only; this function does not touch myName.
    HostClient me{0, 1, 0, translate("Apprentice")};
    uint8_t entry[6];
    territoryEntry(entry, 4, 130);
    uint8_t z[15 + HOST_RECORD];
    size_t size = buildHostList(z, entry, 0, &me, 1);
    requestHosting(z, size);
}

void requestServerTakeover()
{
    nextState.state = S_BATT_SERVER_TAKEOVER;
    stateUpdate();
}
