#include "net/localFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "core/money.h"
#include "core/template.h"
#include "display/effectsSquids.h"
#include "gumps/Gump.h"
#include "net/ClientBoard.h"
#include "net/connect.h"
#include "net/loginStatus.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "platform/ptime.h"
#include "screens/ui.h"
#include "shell/BaseFile.h"
#include "game/ClientDebug.h"
#include "shell/ConfigInterface.h"
#include "shell/FileSpec.h"
#include "shell/FullTime.h"
#include "game/WndProc.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/ChunkMap.h"
#include "world/islandList.h"
#include "world/graph.h"
#include "world/islandbuilder.h"
#include "world/nugget.h"
#include "world/worldTick.h"

int fortRandomId = 0;

namespace {

// Player flags of a battle record: the machine that held the game-server
// role, and a seat that never becomes the game server nor counts for a rejoin.
constexpr int PF_HOST = 0x8;
constexpr int PF_NO_SERVE = 0x200;

constexpr int RECORD_SIZE = 82;
constexpr int RECORDS_AT = 272;
constexpr int HANDLE_SIZE = 30;
constexpr int ADDRESS_SIZE = 30;
constexpr int MAX_STATE_AGE_MINUTES = 45;
constexpr double STATE_SAVE_PERIOD = 10.0;

// Remembered from the last save or read of the state file.
int oldPlayerId = 0;
int oldSubId = -1;
char oldHandle[PLAYER_NAME_LEN] = "";
int savedMoney = 0;
bool savedMoneyKnown = false;

double nextStateSave = 0;
int notRestartSerial = 0;

Template* myFort()
{
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return nullptr;
    return &templates[myTemplateSlot];
}

void putU32(uint8_t* at, uint32_t v)
{
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
    at[2] = (uint8_t)(v >> 16);
    at[3] = (uint8_t)(v >> 24);
}

uint32_t getU32(const uint8_t* at)
{
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

// A terminated copy cut to the destination's size.
void copyText(char* dst, size_t size, const char* src)
{
    if (!src)
        src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

int32_t getI32(const uint8_t* at) { return (int32_t)getU32(at); }

// A text field of fixed width: zero-padded, cut to fit.
void putText(uint8_t* at, int width, const char* text)
{
    memset(at, 0, (size_t)width);
    if (text)
        memcpy(at, text, strnlen(text, (size_t)width));
}

// At most width characters of a field, always terminated (out holds
// width + 1 bytes).
void getText(char* out, const uint8_t* at, int width)
{
    memcpy(out, at, (size_t)width);
    out[width] = 0;
}

// The calendar seconds since the clock's epoch: a state file is judged
// against the time of a later run, which the monotonic clock cannot tell.
int32_t stateClockSeconds() { return (int32_t)(plat::calendarSeconds() - CLOCK_EPOCH_SECONDS); }

void storeMyHandle(const char* handle)
{
    copyText(myName, sizeof myName, handle ? handle : "");
    configSetString("fort.mySubHandle", myName);
    updateWindowTitle();
}

// The registered subscriber id from the options: the key this program
// writes, or the spelling the setup program leaves.  False when neither
// holds a number.
bool readRegisteredSubId(int* out)
{
    for (const char* key : {"registerdSubId", "registeredSubId"}) {
        char text[512] = "";
        if (!configString(key, text))
            continue;
        char* end = nullptr;
        errno = 0;
        long v = strtol(text, &end, 10);
        if (end == text || errno == ERANGE || v < -1 || v > 0x7FFFFFFFL)
            continue;
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end)
            continue;
        *out = (int)v;
        return true;
    }
    return false;
}

bool fortNameIsSafe(const char* name) { return !strpbrk(name, "./\\:"); }

bool dialogStillOpen(int serial)
{
    Gump* g = serial ? Gump::bySerial(serial) : nullptr;
    return g && !g->isDead();
}

}  // namespace

// ---------------------------------------------------------------- the fort file

void openFortFile(int* created)
{
    if (created)
        *created = 0;
    Template* t = myFort();
    if (!t)
        return;
    if (!curFort[0])
        startNewFort();
    // A bad file is replaced by the new fort; that one is deleted only when
    // it is the bad file itself, so the loop ends within a few passes.
    for (int pass = 0; pass < 4 && !t->isOpen(); ++pass) {
        char file[FORT_NAME_SIZE];
        copyText(file, sizeof file, curFortFileName());
        if (whereIsFile(file) != FILE_MISSING) {
            t->open(file);
            if (t->isOpen()) {
                t->state()[TS_FLAGS] |= TSF_NEW;
                t->save();
                break;
            }
            t->readOnly = 0;
            trace(TRACE_GENERAL, "Game file was invalid.\n");
            if (isNewFort()) {
                trace(TRACE_GENERAL, "Killing game file.\n");
                removeFile(file);
                if (whereIsFile(file) != FILE_MISSING) {
                    trace(TRACE_ERROR, "ERROR: game file %s cannot be deleted\n", file);
                    break;
                }
            }
            startNewFort();
            continue;
        }
        t->create(file, 0);
        t->state()[TS_FLAGS] |= TSF_NEW;
        t->save();
        createNewFort();
        if (created)
            *created = 1;
        break;
    }
    if (!t->isOpen())
        return;
    // In a battle the identity the lobby (or the host list) gave me stands:
    // the fort is reopened during the battle, and the players' records and
    // a later choice of a new game server know me by that id.
    if (inBattleMode && mySubId != -1 && mySubId != 0)
        return;
    int id = -1;
    char handle[PLAYER_NAME_LEN] = "";
    if (t->readSubscriber(&id, handle, sizeof handle)) {
        mySubId = id;
        storeMyHandle(handle);
    }
}

void createNewFort()
{
    Template* t = myFort();
    if (!t || !t->isOpen())
        return;
    mySubId = -1;
    storeMyHandle(translate("Unnamed"));
    ensureSubscriberId();

    Terr list[TERRITORY_COUNT];
    if (!inEditorMode) {
        seedRandomFromClock();
        list[0].bytes[0] = 7;
        list[0].bytes[1] = TERR_EXISTS;
        list[0].bytes[2] = 17;
        list[0].bytes[3] = (uint8_t)(1 + randomInt(254));
    }
    if (myPlayerId() != 0)
        setMoney(myPlayerId(), (inFortMode || inEditorMode) ? UNLIMITED_MONEY : 0.0f);

    coreDataKnown = 1;
    if (CoreData* cd = _myCoreData)
        cd->clear();
    if (_myCoreData && t->getPlayerId() == myPlayerId())
        t->writeCoreData();
    fortRandomId = 0;
    while (fortRandomId == 0)
        fortRandomId = (int)randomInt(65536);
    t->writeSubscriber(mySubId, myName);
    t->writeTerritory(list);
    t->writeTechnology();
    uint8_t* st = t->state();
    st[TS_MISSION_FORT] = inEditorMode ? 2 : 0;
    t->save();
}

void ensureSubscriberId()
{
    int registered = 0;
    if (mySubId != -1 || readRegisteredSubId(&registered))
        return;
    int id = generateSubId();
    if (id == -1)
        return;
    mySubId = id;
    char text[64];
    snprintf(text, sizeof text, "registerdSubId = \"%u\"", (unsigned)id);
    configAssign(text);
}

void setMySubscriber(int subId, const char* handle)
{
    Template* t = myFort();
    if (!t || !t->isOpen() || !inFortMode)
        return;
    if (handle)
        storeMyHandle(handle);
    mySubId = subId;
    t->writeSubscriber(mySubId, myName);
    t->save();
}

int setMyHandle(const char* handle)
{
    Template* t = myFort();
    if (!t || !t->isOpen() || !inFortMode)
        return 0;
    setMySubscriber(mySubId, handle);
    return 1;
}

void applyRegisteredSubId()
{
    int id = -1;
    if (readRegisteredSubId(&id) && id != -1)
        setMySubscriber(id, nullptr);
}

void recoverTerritory()
{
    Template* t = myFort();
    if (!t || !t->isOpen())
        return;
    Terr list[TERRITORY_COUNT];
    if (!t->readTerritory(list))
        return;
    for (Terr& e : list)
        if (e.bytes[1] & TERR_HOME) {
            trace(TRACE_GENERAL, "Territory recovered from Battle!\n");
            e.bytes[1] &= (uint8_t)~TERR_HOME;
        }
    t->writeTerritory(list);
    t->state()[TS_FLAGS] &= (uint8_t)~TSF_DEPARTED;
}

void buildFortIslands(int created)
{
    Template* t = myFort();
    if (!t || !t->isOpen())
        return;
    int me = myPlayerId() ? myPlayerId() : 1;
    IslandBuilder builder;
    builder.init(&worldChunkMap, 0, 0, CHUNK_GRID, CHUNK_GRID, me);
    Terr list[TERRITORY_COUNT];
    if (!t->readTerritory(list))
        return;
    if (created) {
        if (list[0].exists())
            builder.buildFort(list[0], 0);
    } else {
        builder.buildFortTerritories();
        builder.build(NO_ISLAND);
        t->readTerrSections(0, TERRITORY_COUNT);
        t->readBadges();
        t->readTechnology();
        t->readMoney();
    }
    rebuildGraphs(false);
}

void makeMissionIslands()
{
    Template* t = myFort();
    if (!t || !t->isOpen() || !server)
        return;
    mySubId = 1;
    t->readOnly = 1;
    storeMyHandle(translate("You"));
    int me = myPlayerId();
    if (me)
        createPlayerSquid(me);
    // The fort's layout is drawn in the inner rectangle of the board that
    // starts at chunk (1, 1), the start area of a mission's player; the
    // board already holds the battle's central island, so only the islands
    // laid here get their terrain and edge farms.
    IslandBuilder builder;
    builder.init(&worldChunkMap, 1, 1, CHUNK_GRID - 1, CHUNK_GRID - 1, me ? me : 1);
    int before = islandList.getTotal();
    builder.buildFortTerritories();
    for (int id = before; id < islandList.getTotal(); ++id)
        builder.build(id);
    t->readTerrSections(0, TERRITORY_COUNT);
    rebuildGraphs(false);
    centerViewOnHome();
    if (Player* p = getPlayer(me))
        copyText(p->name, sizeof p->name, myName);
}

// ---------------------------------------------------------------- the state file

const char* stateFilePath()
{
    static char path[FILESPEC_MAX_PATH];
    char name[64];
    snprintf(name, sizeof name, "!%s.dat", "state");
    copyText(path, sizeof path, buildPath(PATH_DIR, "d", PATH_FILE, name, 0));
    return path;
}

void encodeStateFile(uint8_t* out)
{
    memset(out, 0, STATE_FILE_SIZE);
    putU32(out + 0, STATE_FILE_VERSION);
    putText(out + 4, FORT_NAME_SIZE - 1, curFort);
    int me = myPlayerId();
    putU32(out + 260, (uint32_t)me);
    putU32(out + 264, (uint32_t)stateClockSeconds());
    int money = playerIdKnown && me ? (int)getMoney(me) : 0;
    putU32(out + 268, (uint32_t)money);
    for (int i = 0; i < 8; ++i) {
        uint8_t* r = out + RECORDS_AT + i * RECORD_SIZE;
        const Player* p = getPlayer(i + 1);
        putU32(r, (uint32_t)(i + 1));
        if (!p)
            continue;
        putU32(r + 4, (uint32_t)p->subId);
        putText(r + 8, HANDLE_SIZE, p->name);
        putText(r + 38, ADDRESS_SIZE, p->address);
        putU32(r + 68, (uint32_t)p->flags);
        p->coreData.write(r + 72);
    }
    putU32(out + 928, (uint32_t)geyserTimers.gemAdditionsLeft);
    putU32(out + 932, (uint32_t)battleAward);
    putU32(out + 936, (uint32_t)clockOffsetMs);
    putU32(out + 940, isLoginStatusTimerRunning() ? 1u : 0u);
}

void saveStateFile()
{
    if (inSingle)
        return;
    uint8_t image[STATE_FILE_SIZE];
    encodeStateFile(image);
    oldPlayerId = myPlayerId();
    oldSubId = mySubId;
    copyText(oldHandle, sizeof oldHandle, myName);
    saveWholeFile(stateFilePath(), image, sizeof image);
}

int readStateFile()
{
    const char* path = stateFilePath();
    if (whereIsFile(path) == FILE_MISSING)
        return 0;
    long size = 0;
    uint8_t* data = loadWholeFile(path, true, &size, 0);
    if (!data)
        return 0;
    // Whatever is wrong with the file, it stays on disk as it is.
    const char* fault = nullptr;
    char fort[FORT_NAME_SIZE];
    if (size != STATE_FILE_SIZE) {
        fault = size < STATE_FILE_SIZE ? "is truncated" : "is too long";
    } else if (getU32(data) != STATE_FILE_VERSION) {
        fault = "is of another version";
    } else {
        getText(fort, data + 4, FORT_NAME_SIZE - 1);
        if (memchr(data + 4, 0, FORT_NAME_SIZE) == nullptr || !fortNameIsSafe(fort))
            fault = "names no valid fort";
        int id = getI32(data + 260);
        if (!fault && (id < 0 || id >= END_REAL_PLAYERS))
            fault = "names no valid player";
        for (int i = 0; !fault && i < 8; ++i) {
            int recordId = getI32(data + RECORDS_AT + i * RECORD_SIZE);
            if (recordId != 0 && recordId != i + 1)
                fault = "holds a damaged player record";
        }
    }
    if (fault) {
        trace(TRACE_ERROR, "ERROR in readStateFile: %s %s; it is left as it is\n", path, fault);
        delete[] data;
        return 0;
    }

    setPendingFortName(fort);
    oldPlayerId = getI32(data + 260);
    int savedAt = getI32(data + 264);
    savedMoney = getI32(data + 268);
    savedMoneyKnown = true;
    int loggedIn = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t* r = data + RECORDS_AT + i * RECORD_SIZE;
        int id = i + 1;
        int subId = getI32(r + 4);
        char handle[HANDLE_SIZE + 1];
        char address[ADDRESS_SIZE + 1];
        getText(handle, r + 8, HANDLE_SIZE);
        getText(address, r + 38, ADDRESS_SIZE);
        int flags = getI32(r + 68);
        CoreData cd;
        cd.read(r + 72);
        if ((flags & PF_LOGGED_IN) && !(flags & PF_NO_SERVE))
            ++loggedIn;
        if (Player* p = getPlayer(id)) {
            copyText(p->name, sizeof p->name, handle);
            copyText(p->address, sizeof p->address, address);
            p->flags = flags & ~PF_READY;
            p->coreData = cd;
            p->subId = subId;
        }
        setCachedCoreData(id, subId, cd);
        if (id == oldPlayerId) {
            oldSubId = subId;
            copyText(oldHandle, sizeof oldHandle, handle);
        }
    }
    geyserTimers.gemAdditionsLeft = getI32(data + 928);
    battleAward = getI32(data + 932);
    clockOffsetMs = getI32(data + 936);
    int timerMark = getI32(data + 940);
    delete[] data;
    return timerMark == 0 && loggedIn >= 2 ? savedAt : 0;
}

void deleteStateFile() { removeFile(stateFilePath()); }

void stateFileTimer()
{
    if (!inBattleMode)
        return;
    double now = FullTime::realTime();
    // Not due while the next save lies within the period ahead (read across
    // the clock's wrap).
    if (nextStateSave != 0 && now != nextStateSave && FullTime::elapsed(nextStateSave, now) <= STATE_SAVE_PERIOD)
        return;
    saveStateFile();
    nextStateSave = now + STATE_SAVE_PERIOD;
}

void setNextStateSave(double when) { nextStateSave = when; }

int offerStateReconnect()
{
    int savedAt = readStateFile();
    if (!savedAt)
        return 0;
    double minutes = (double)(stateClockSeconds() - savedAt) / 60.0;
    if (!(minutes > 0 && minutes < MAX_STATE_AGE_MINUTES))
        return 0;
    // The buttons are part of the format: directives never come from the
    // arguments of a message box.
    std::string format = translate(
        "A battle was started %2.1f minutes ago, but was not cleanly exited.  Attempt to reconnect?%s");
    size_t at = format.rfind("%s");
    if (at == std::string::npos)
        return 0;
    format.replace(at, 2, "$Button=%s,StateReconnect,0 $Button=%s,DelStateFile,0 ");
    messageBox(format.c_str(), minutes, translate("Yes"), translate("No"));
    return 1;
}

void resetLocalFilesForTest()
{
    oldPlayerId = 0;
    oldSubId = -1;
    oldHandle[0] = 0;
    savedMoney = 0;
    savedMoneyKnown = false;
    nextStateSave = 0;
    notRestartSerial = 0;
}

int stateOldPlayerId() { return oldPlayerId; }
int stateOldSubId() { return oldSubId; }
const char* stateOldHandle() { return oldHandle; }

int chooseNewServer(int restart)
{
    if (!players)
        return -1;
    int host = 0, hosts = 0, loggedIn = 0, onlyLoggedIn = 0;
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id) {
        const Player& p = players[id];
        if (p.flags & PF_HOST) {
            host = id;
            ++hosts;
        }
        if (p.flags & PF_LOGGED_IN) {
            ++loggedIn;
            onlyLoggedIn = id;
        }
    }
    if (hosts != 1)
        return -1;
    if (loggedIn == 1 && !restart && players[onlyLoggedIn].subId == mySubId)
        return onlyLoggedIn;
    int start = restart ? host : host + 1;
    int tries = restart ? 8 : 7;
    for (int k = 0; k < tries; ++k) {
        int id = (start - 1 + k) % 8 + 1;
        const Player& p = players[id];
        if (!(p.flags & PF_LOGGED_IN) || (p.flags & PF_NO_SERVE) || (restart && id == oldPlayerId))
            continue;
        return id;
    }
    return 0;
}

void reconnectAfterServerLoss(int restart)
{
    if (hasLeftBattle() || isBattleDecided())
        return;
    battleOver = 1;
    closeAllTransceivers();
    readStateFile();

    int next = chooseNewServer(restart);
    if (next < 0) {
        battleAward = 0;
        requestFortBlank();
        return;
    }
    if (next > 0) {
        const Player& p = players[next];
        if (p.subId == mySubId) {
            requestServerTakeover();
            return;
        }
        // The old identity, when a save or read of the state file left one.
        if (oldSubId != -1) {
            mySubId = oldSubId;
            storeMyHandle(oldHandle);
        }
        reqState = StateRecord();
        copyText(reqState.gameServerAddress, sizeof reqState.gameServerAddress, p.address);
        reqState.reconnecting = 1;
        reqState.gameServerPort = gameServerPort;
        reqState.restoreMoney = savedMoneyKnown ? savedMoney : (int)getMoney(myPlayerId());
        reqState.state = S_BATT_INIT;
        trace(TRACE_GENERAL, "Server down, reconnecting to new server %s\n", p.name);
        return;
    }

    if (!restart && dialogStillOpen(notRestartSerial))
        return;
    if (!restart)
        notRestartSerial = tell("NotRestart");
    deleteStateFile();
}

// ---------------------------------------------------------------- territory entries

void initTerritoryEntry(uint8_t* entry, int islandIndex)
{
    if (!entry)
        return;
    entry[0] = (uint8_t)((entry[0] & 0xC0) | (islandIndex & 0x3F));
    entry[1] = (uint8_t)((entry[1] | TERR_EXISTS | TERR_BUILT) & ~TERR_EXTRAS);
    entry[3] = (uint8_t)(1 + randomInt(254));
}

void addTerritory(int islandIndex)
{
    Template* t = myFort();
    if (!t || !t->isOpen())
        return;
    Terr list[TERRITORY_COUNT];
    if (!t->readTerritory(list))
        return;
    for (Terr& e : list) {
        if (e.exists())
            continue;
        initTerritoryEntry(e.bytes, islandIndex >= 0 ? islandIndex : randomRange(1, 21));
        t->writeTerritory(list);
        if (sendFortChangedToGumpsHook)
            sendFortChangedToGumpsHook();
        return;
    }
}

void openBattleFortFile(int playerId)
{
    if (playerId == myPlayerId()) {
        int created = 0;
        openFortFile(&created);
        return;
    }
    if (playerId < FIRST_REAL_PLAYER || playerId >= END_REAL_PLAYERS)
        return;
    Template& t = templates[playerId];
    if (t.isOpen())
        return;
    char file[FORT_NAME_SIZE];
    copyText(file, sizeof file, battleFortFileName(playerId));
    if (whereIsFile(file) != FILE_MISSING)
        t.open(file);
    if (!t.isOpen())
        t.create(file, 0);
}

// ---------------------------------------------------------------- services

void installLocalFileServices()
{
    templateServices.saveRegisteredSubId = ensureSubscriberId;
    windowProcServices.refreshSubscriber = applyRegisteredSubId;
    debugServices.setMySubscriber = setMySubscriber;
    debugServices.mySubscriberHandle = [] { return (const char*)myName; };
    playerServices.saveStateFile = saveStateFile;
    // Each player's record carries the address of its machine (from the
    // game server's link to it): a new game server is found by it.
    playerServices.linkPeerAddress = transceiverAddressText;
    loginTimerRunningHook = isLoginStatusTimerRunning;
}
