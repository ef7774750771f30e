/*
 * Moves the program between its fort, battle and lobby modes as a state machine over five shared
 * StateRecords. Callers put the wanted state in reqState; pumpState copies it to nextState and
 * calls stateUpdate, which runs that state's entry action. An entry action may chain a follow-up
 * through pendState, run within the same update, or request one through reqState for the next
 * pump, which is how waiting states poll. A mode's entry action calls leaveMode, which drops
 * links, world and mode flags, and sets its own flags only afterwards. Messages, sound, dialogs
 * and world building go through the function table stateServices, filled at program start.
 */
#include "net/state.h"
#include "ai/aiParams.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/wait.h>

#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidHash.h"
#include "core/deck.h"
#include "core/squid.h"
#include "core/fortSpec.h"
#include "core/money.h"
#include "core/template.h"
#include "display/Renderer.h"
#include "display/animator3d.h"
#include "display/colorTables.h"
#include "display/effectsSquids.h"
#include "display/music.h"
#include "display/palette.h"
#include "display/pointers.h"
#include "display/soundProcess.h"
#include "gumps/Gump.h"
#include "gumps/MovieGump.h"
#include "gumps/Splash.h"
#include "net/ClientBoard.h"
#include "net/battleOptions.h"
#include "net/challenge.h"
#include "net/connect.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/rootServers.h"
#include "net/serverboard.h"
#include "net/zacket/netclock.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "screens/battleStatus.h"
#include "screens/chatgump.h"
#include "screens/commandTable.h"
#include "screens/metaDisplay.h"
#include "screens/cursor.h"
#include "screens/titleScreen.h"
#include "screens/ubergump.h"
#include "screens/ui.h"
#include "shell/BaseFile.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/GrowList.h"
#include "shell/InputQueue.h"
#include "shell/byteorder.h"
#include "shell/exceptions.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/winUtil.h"
#include "platform/pfiles.h"
#include "platform/psystem.h"
#include "shell/xlat.h"
#include "world/Mana.h"
#include "world/ChunkMap.h"
#include "world/Damageable.h"
#include "world/clouds.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/priest.h"
#include "world/terrainBuilder.h"
#include "world/worldTick.h"
#include "net/contacts.h"

// leaveMode clears these mode flags and the entry action that called it sets the ones it needs
// afterwards, so a flag set before leaveMode is lost.
int server = 0;
int boss = 0;
int inFortMode = 0;
int inBattleMode = 0;
int inMetamapMode = 0;
int inEditorMode = 0;
int noProducerNeeded = 0;
int inSingle = 0;
int sendingBoard = 0;
int duringLoad = 0;
int battleResumed = 0;
int reconnectingToNewServer = 0;
// Set while the battle comes from a host list. leaveMode reads it to choose which links survive
// and then clears it, so enterBattInit keeps a copy across that call.
int hostingFromList = 0;
// 0 is no result, 1 selects the victory screen, 2 the defeat screen, and leaveBattle writes 3 when
// a battle is left before a result. enterFort consumes the value, so one battle is reported once.
int battleOutcome = 0;
// A piece type number that enterFort looks up with getType for the award picture; 0 means no
// award. The failure paths of a battle login set it back to 0.
int battleAward = 0;
int battleOver = 0;
// The deadlines here are points on the real-time clock in seconds, with 0 for one that is not
// running. Compare them through reached or secondsUntil, because the clock wraps.
double connectDeadline = 0;
double rootConnectDeadline = 0;
double loginStatusDeadline = 0;
double lanSearchEnd = 0;
double lanQueryTime = 0;
double earlyCaptureTimer = 0;
int metaPlacementDue = 0;
int metaRefreshDue = 0;
int chalConnected = 0;
int chalBusy = 0;
int myChalAreaKey = 0;
int currentTerritoryId = 0;
int leftBattle = 0;
int gameResetCount = 0;

// stateUpdate copies all of nextState into reqState and pendState before an entry action runs, so
// addresses, keys and flags travel from state to state. To change a field for the following state,
// write it into the record that carries that state: pendState after a chain, reqState after a
// request.
StateRecord reqState, nextState, pendState, curState, prevState;

namespace {

// Indexed by state number, so the order has to match the state constants. A name left out would
// still compile and leave a null entry at the end.
const char* const stateNames[NUM_CLIENT_STATES] = {
    "S_INVALID",
    "S_FORT_INIT",
    "S_FORT_CREATE",
    "S_FORT_BLANK",
    "S_FORT_RUNNING",
    "S_FORT_CHECK_STATE",
    "S_FORT_META_INIT",
    "S_BATT_INIT",
    "S_BATT_CONNECT",
    "S_BATT_AWAITING_CONNECT",
    "S_BATT_AWAITING_REPLY",
    "S_BATT_LOGIN_DENIED",
    "S_VERSION_DIFF",
    "S_BATT_REPLY",
    "S_BATT_RUNNING",
    "S_BATT_SERVER_TAKEOVER",
    "S_BATT_AWAITING_RECONNECT_REPLY",
    "S_BATT_RECONNECT_REPLY",
    "S_BATT_RECONNECT_DENIED",
    "S_META_INIT",
    "S_META_UNCONNECTED",
    "S_META_ROOT_CONNECT",
    "S_META_ROOT_AWAITING_CONNECT",
    "S_META_ROOT_AWAITING_REPLY",
    "S_META_ROOT_REPLY",
    "S_META_CHAL_CONNECT",
    "S_META_CHAL_AWAITING_CONNECT",
    "S_META_CHAL_AWAITING_REPLY",
    "S_META_CHAL_REPLY",
    "S_META_CHAL_CONNECTED",
    "S_META_CHAL_AWAITING_MOVE_REPLY",
    "S_META_CHAL_MOVE_REPLY",
    "S_META_CHAL_LOGIN_DENIED",
    "S_META_CHAL_CONNECTED_MONITOR",
    "S_META_FIND_SERVER",
    "S_META_AWAITING_FIND_SERVER",
    "S_META_FOUND_SERVER",
    "S_META_LAUNCH_SERVER",
    "S_META_AWAITING_LAUNCH_SERVER",
    "S_GAME_INIT",
    "S_GAME_INTRO",
    "S_GAME_INTRO_DONE",
    "S_GAME_STARTUP",
};

constexpr double WRAP_SECONDS = 4294967.296;  // the real-time clock wraps at 2^32 ms

double now() { return FullTime::realTime(); }

// Seconds from now until t; negative once t has passed (wrap-safe for
// spans far below the clock's 49 days).
double secondsUntil(double t)
{
    // Near the wrap, with now at 4294960 and t at 5, the plain difference is -4294955; that is
    // below minus half the range, so one full range is added and the result is 12.296 seconds.
    double d = t - now();
    if (d > WRAP_SECONDS / 2)
        d -= WRAP_SECONDS;
    else if (d < -WRAP_SECONDS / 2)
        d += WRAP_SECONDS;
    return d;
}

// A deadline of 0 counts as not reached, so a stopped timer does not fire.
bool reached(double t) { return t != 0 && secondsUntil(t) <= 0; }

// A deadline n seconds ahead, never 0 (0 means "not running").
double secondsAhead(double n)
{
    // With now at 4294960 and n = 20 the sum 4294980 passes the wrap and becomes 12.704, the value
    // the clock itself will show then.
    double t = std::fmod(now() + n, WRAP_SECONDS);
    return t == 0 ? 1e-3 : t;
}

// Services of modules that are not in the game yet (the chat window's
// channels and news, the guide, the cloud backdrop, the contact search and
// the kernel's server-side rebuild): each is called where its module is
// needed and does nothing until that module exists.
void prepareGuideBattle() {}
void clearContactSearch() {}

void clearReconnecting()
{
    // The flag is cleared in the running record and in both copies that can become the next one; a
    // copy left set would bring the reconnect branch back in a later state.
    nextState.reconnecting = 0;
    pendState.reconnecting = 0;
    reqState.reconnecting = 0;
}

// Takes effect at the next pump. A later request before that pump replaces this one, and a chain
// in the same entry action discards it.
void request(int state) { reqState.state = state; }

// Continues within the running stateUpdate. An entry action may chain once; setPendState asserts
// on a second call.
void chain(int state) { setPendState(state); }

// Relies on the fort states being numbered without gaps from S_FORT_INIT to S_FORT_META_INIT.
bool isFortGroup(int state) { return state >= S_FORT_INIT && state <= S_FORT_META_INIT; }

// A message box with the translated text, every %s filled with "" and %d with n.
void showMessage(const char* text, int n = 0)
{
    char out[512];
    // The translated text itself serves as the format. With both placeholders the empty string is
    // passed first, so a translation must keep %s before %d and use each once at most.
    const char* t = translate(text);
    if (strstr(t, "%d") && strstr(t, "%s"))
        snprintf(out, sizeof out, t, "", n);
    else if (strstr(t, "%d"))
        snprintf(out, sizeof out, t, n);
    else if (strstr(t, "%s"))
        snprintf(out, sizeof out, t, "");
    else
        snprintf(out, sizeof out, "%s", t);
    stateServices.message(out);
}

void showMessageWith(const char* format, const char* word)
{
    char out[512];
    snprintf(out, sizeof out, translate(format), word);
    stateServices.message(out);
}

const char* lanProtocolName() { return useIPAsLanProtocol ? "IP" : "IPX"; }

Template* myFort()
{
    // Null when no slot is chosen, the slot number is out of range or the template is closed, so
    // callers test the result.
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return nullptr;
    Template& t = templates[myTemplateSlot];
    return t.isOpen() ? &t : nullptr;
}

void openMyFort()
{
    // Opening can fail, which is why callers ask myFort again afterwards instead of assuming a
    // fort.
    if (!myFort()) {
        int created = 0;
        openFortFile(&created);
    }
}

void freeHostList()
{
    // The records are copied whole, so several of them can hold the same list pointer. Each alias
    // is cleared before the buffer is deleted, or a later copy would carry a dangling pointer on.
    uint8_t* list = nextState.hostList;
    for (StateRecord* r : {&reqState, &nextState, &pendState, &curState, &prevState})
        if (r->hostList == list)
            r->hostList = nullptr;
    delete[] list;
}

// ---------------------------------------------------------------------------
// The game's own providers

void realMessage(const char* text)
{
    // The text passes through "%s" because it may contain percent signs of its own. Null or empty
    // text opens no box.
    if (text && *text)
        messageBox("%s", text);
}

int realDialogShown(int serial)
{
    // Serial 0 stands for no dialog. A gump that is already dead but still found counts as closed,
    // so a state waiting for the dialog goes on.
    Gump* g = serial ? Gump::bySerial(serial) : nullptr;
    return g && !g->isDead() ? 1 : 0;
}

void realPalette(const char* key) { initGamePalette(configText(key)); }

void realMusic(const char* song)
{
    // A null or empty name asks for the next battle song, which is how enterBattInit starts the
    // battle music.
    if (song && *song)
        playMusic(song);
    else
        nextBattleSong();
}

void realSplash() { showSplash(); }

// The root screen lays out its panels for the mode even while a message
// box is modal (a failed connection shows one before the fort returns).
void realModeChange(int mode) { Gump::dispatchToTree(Cmd::ModeChange, mode, 0, 1); }

void realChatBar(int show)
{
    if (UberGump* u = uberGump())
        u->handleEvent(Cmd::ToggleBottomGump, 0, show);
}

void realCommand(uint32_t command, intptr_t p1, intptr_t p2) { postCommand(command, p1, p2); }

// The world's part of the mode switch, in its order: pauses, the cursor's
// piece, the net clock, the lobby's tables, the battle's marks, the fort
// file, the players, and every table of the world.
void realResetWorld()
{
    // Repeated until unpause returns zero or less, so that pauses taken more than once do not
    // carry over into the next mode.
    while (FullTime::unpause() > 0) {
    }
    cancelCursorPiece();
    netClockStop();
    // A reconnect has to go on with the old offset, so enterBattInit saves it before the mode
    // switch and puts it back afterwards.
    clockOffsetMs = 0;
    clearChalAreas();
    clearAllHeartbeats();
    resetLoginCounters();
    // These tests look at the mode being left, so leaveMode must call this before it clears the
    // mode flags. Forts in the editor are not saved here, nor is a single-player battle or one
    // that never reached S_BATT_RUNNING.
    if (Template* fort = myFort()) {
        if (inFortMode && !inEditorMode)
            fort->saveFort();
        else if (inBattleMode && !inSingle && curState.state == S_BATT_RUNNING)
            fort->saveBattle();
    }
    float money = inEditorMode ? (float)UNLIMITED_MONEY : 0.0f;
    // The player table may not exist yet when the first mode is entered, hence the test of
    // players.
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS && players; ++id) {
        Player* p = getPlayer(id);
        p->startIsland = NO_START_ISLAND;
        p->playerSquidSid = 0;
        resetPlayerBattleState(id);
        setMoney(id, money);
    }
    // Must follow the saves above, since myFort returns null once the template is closed.
    closeAllTemplates();
    if (inMetamapMode)
        removeAllMetaSquids();
    clearContactSearch();
    clearAllContacts();
    clearSelection();
    earlyCaptureTimer = 0;
    clearPlayersForGame();
    Kernel::killAll();
    Gump::flushKillList();
    if (uberGump())
        initUberGump();
    playerIdKnown = 0;
    // No player is current while the world is rebuilt. leaveMode sets player 1 afterwards, except
    // when it comes from the connected lobby.
    setMyPlayerId(0, 0);
    initSquidWorld(0);
    clearManaSources();
    resetBridgeSweep();
    clearRegisteredLists();
    resetClientBoard();
    islandList.reset();
    worldChunkMap.clear();
    resetGraphs();
    resetTerrainState();
    resetPriests();
    battleAward = 0;
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS && players; ++id)
        setMoney(id, money);
}

// A fort entry's files and world: the pending or a new fort, its player
// file, my player squid, the fort's islands and pieces, the deck and the
// view; in a mission the mission's battle starts instead.
void realBuildFort(int state)
{
    // The blank fort has no file and no world, so forgetting both names is its whole work.
    if (state == S_FORT_BLANK) {
        pendingName[0] = 0;
        curFort[0] = 0;
        updateWindowTitle();
        return;
    }
    // A name left by whoever asked for the fort is used once and cleared, so that the next fort
    // entry does not open it again.
    if (pendingName[0]) {
        setCurFort(pendingName);
        pendingName[0] = 0;
    }
    // Without a name, or with one beginning with a dot, a new fort is started. openFortFile then
    // reports through created whether the file is new, and buildFortIslands receives that.
    if (!curFort[0] || curFort[0] == '.')
        startNewFort();
    int created = 0;
    openFortFile(&created);
    if (inMission) {
        startMissionBattle();
        return;
    }
    int me = myPlayerId();
    createPlayerSquid(me);
    // A fort file that did not open leaves this null. The islands, the player's squid and the view
    // are still built, and just the reading and saving are left out.
    Template* fort = myFort();
    if (fort)
        fort->readCoreData(0);
    recoverTerritory();
    buildFortIslands(created);
    if (fort)
        fort->readDeck();
    prepareMyIslands();
    centerViewOnHome();
    if (sendFortChangedToGumpsHook)
        sendFortChangedToGumpsHook();
    if (fort) {
        fort->writeCoreData();
        fort->saveFort();
        uint8_t* st = fort->state();
        // The new mark goes last, after the core data and the fort have been written, and the save
        // that follows stores the cleared flag.
        put32(st + TS_FLAGS, get32(st + TS_FLAGS) & ~(uint32_t)TSF_NEW);
        fort->save();
    }
    // The blank fort returns early above and makes this offer in enterFort instead.
    offerStateReconnect();
}

// The local root servers this copy started; they end with it.
static std::vector<long> startedServers;

int realStartProgram(const char* path, const char* argument)
{
    // A result of 1 says that the process was started, not that it answers yet;
    // S_META_AWAITING_LAUNCH_SERVER finds that out. The process id is kept so that
    // stopStartedServers can end it.
    long pid = runProgramArgs(path, {argument ? argument : ""});
    if (pid <= 0)
        return 0;
    startedServers.push_back(pid);
    return 1;
}

// ---------------------------------------------------------------------------
// Entry actions

// The shared entry into fort mode (S_FORT_INIT, S_FORT_CREATE, S_FORT_BLANK,
// S_FORT_META_INIT).
void enterFort(int state)
{
    if (state == S_FORT_BLANK) {
        clearReconnecting();
        // The introduction comes first when it has not been seen. This leaves before anything is
        // torn down, so battleOutcome and the old mode are still untouched when the blank fort is
        // entered again after it.
        if (configInt("intro") == 0) {
            chain(S_GAME_INIT);
            pendState.playIntro = 1;
            return;
        }
    }
    // An award belongs to the battle just left. Coming from another fort state or from a refused
    // login, it would be shown a second time.
    if (isFortGroup(curState.state) || curState.state == S_BATT_LOGIN_DENIED)
        battleAward = 0;
    backgroundName[0] = 0;
    bool awardShown = false;
    if (state == S_FORT_BLANK || state == S_FORT_META_INIT) {
        if (battleOutcome == 1) {
            deleteStateFile();
            snprintf(backgroundName, sizeof backgroundName, "victory");
            stateServices.music("fanfare.mus");
        } else if (battleOutcome == 2) {
            deleteStateFile();
            snprintf(backgroundName, sizeof backgroundName, "defeat");
            stateServices.music("defeat.mus");
        } else {
            snprintf(backgroundName, sizeof backgroundName, "titleMenu");
        }
        // The award is handled after the outcome, so its fanfare follows even the defeat music.
        // Its picture replaces the background only if the type number is in range and the picture
        // file exists; otherwise battleAward is zeroed and the outcome page appears as usual.
        if (battleAward) {
            deleteStateFile();
            stateServices.music("fanfare.mus");
            const VeltType* award = typeTable && battleAward > 0 && battleAward < NUM_TYPES ? getType(battleAward) : nullptr;
            char picture[300] = "";
            if (award && award->name[0])
                snprintf(picture, sizeof picture, "d/%s.gif", award->name);
            if (picture[0] && whereIsFile(picture) != FILE_MISSING) {
                snprintf(backgroundName, sizeof backgroundName, "%s", award->name);
                awardShown = true;
            } else {
                battleAward = 0;
            }
        }
    }
    // Kept in a local for the page chosen at the end, while the global is cleared so that the next
    // fort entry does not report the battle again.
    int outcome = battleOutcome;
    battleOutcome = 0;
    // curState still names the state being left, because stateUpdate advances it after the entry
    // action. The packet has to go out before leaveMode closes the link to the game server.
    if (inBattleMode && curState.state == S_BATT_RUNNING) {
        uint8_t z[5];
        Zacket::initHeader(ZLeaveBattle, 5, 1, 0, z);
        z[4] = 0;
        sendZacket(GAME_SERVER_ID, z);
    }
    leaveMode(0);
    stateServices.chatBar(0);
    startLocalLoopback();
    inFortMode = 1;
    // These flags must follow leaveMode, which clears them. For the other fort states they stay
    // off, apart from inSingle, which leaveMode copies from inMission.
    if (state == S_FORT_INIT || state == S_FORT_CREATE) {
        inEditorMode = 1;
        inSingle = 1;
        noProducerNeeded = 1;
        spillMask = 0xFFFFFFFFu;
        // The fort editor offers every piece and keeps every piece that
        // its fort file holds (the priest, what the player built).
        fullDeck = 1;
    }
    // A fort has no outside game server: this machine is the server and its user is player 1.
    server = boss = 1;
    setMyPlayerId(1, 1);
    if (theRenderer)
        theRenderer->resetView();
    worldChunkMap.clear();
    resetGlobalBattleOptions();
    stateServices.modeChange(1);

    if (state == S_FORT_BLANK) {
        stateServices.buildFort(state);
        theGuide.stop();
        if (configInt("WelcomeGiven") == 0) {
            stateServices.tell("Welcome");
        } else {
            stateServices.tell("Blank");
            // Static, so the tips appear once per program run. A reconnect offer takes their place
            // without using up that one showing.
            static int tipsShown = 0;
            if (!offerStateReconnect() && configInt("tellTips") && !tipsShown) {
                tipsShown = 1;
                stateServices.tell("Tips");
            }
        }
    } else {
        stateServices.buildFort(state);
        // realBuildFort has started the mission's battle by now. Going on would request
        // S_FORT_RUNNING and overwrite any state requested there.
        if (inMission)
            return;
    }
    if (inEditorMode) {
        configSetString("lastEditFort", curFort);
        setDefaultPlayers();
    }
    stateServices.modeChange(1);
    delayAmbientSounds();
    stateServices.music("ser22.mus");
    // This branch requests no state of its own, so the machine rests in S_FORT_META_INIT until
    // another request arrives. A shown award takes the place of the outcome page; an outcome of 3
    // without one opens "BattleOver3".
    if (state == S_FORT_META_INIT) {
        if (outcome) {
            trace(TRACE_GENERAL, "battle over: outcome %d\n", outcome);
            if (!awardShown) {
                char page[32];
                snprintf(page, sizeof page, "BattleOver%d", outcome);
                stateServices.tell(page);
            }
        } else {
            stateServices.multiplayerOptions();
        }
    } else {
        stateServices.palette("fortPal");
        request(S_FORT_RUNNING);
        // An opened fort without a single island first needs its badge, so the selection is posted
        // as a command.
        if (state != S_FORT_BLANK && islandList.getTotal() == 0)
            stateServices.command(Cmd::BadgeSelect, 0, 0);
    }
}

void enterBattInit()
{
    if (theRenderer)
        theRenderer->setCloudParallax(defaultCloudParallax);
    backgroundName[0] = 0;
    // leaveMode wipes the clock offset, the award and hostingFromList, so they are read before it
    // and put back as needed.
    int reconnecting = nextState.reconnecting;
    int32_t keptOffset = clockOffsetMs;
    int keptAward = battleAward;
    int hosting = hostingFromList;
    // The argument 1 keeps battle links: a host keeps the players already connected, while other
    // machines close the player links and keep what lies outside that id range.
    leaveMode(1);
    stateServices.chatBar(0);
    if (reconnecting) {
        clockOffsetMs = keptOffset;
        battleAward = keptAward;
    }
    inBattleMode = 1;
    stateServices.music("");
    if (inMission && inSingle)
        prepareGuideBattle();
    if (simulconnect)
        serveOnPort(gameServerPort);
    if (hosting) {
        hostingFromList = 1;
        // The list is applied after the world reset, which would wipe the player data taken from
        // it. Its length comes from its own packet header, and the buffer ends here.
        if (uint8_t* list = nextState.hostList) {
            applyHostList(list, (size_t)Zacket::length(list));
            freeHostList();
        }
        netClockServe();
    }
    // A battle against other players needs the game server's port; when
    // the listener could not open it, the battle does not start here (its
    // players would reach whatever else holds the port).
    if (hosting && !inSingle && !listeningTcpLink()) {
        trace(TRACE_ERROR, "ERROR in S_BATT_INIT: the game server cannot serve on port %d\n", gameServerPort);
        showMessage("Unable to start the Game Server on port %d.", gameServerPort);
        battleAward = 0;
        request(S_FORT_BLANK);
        return;
    }
    if (theRenderer)
        theRenderer->resetView();
    playerIdKnown = 0;
    stateServices.modeChange(2);
    delayAmbientSounds();
    // The connection follows within this same update, after the messages below have been shown.
    chain(S_BATT_CONNECT);
    if (reconnecting) {
        if (pendingName[0]) {
            setCurFort(pendingName);
            pendingName[0] = 0;
        }
        showMessage("Game Server disconnected.  Reconnecting to new Game Server.");
    } else if (inSingle) {
        showMessage("Initializing.");
    } else {
        // Only the server picks the share.
        if (server)
            archipelagoPercent = pickArchipelagoPercent();
        clearContactFlag(0, CONTACT_ALLY);
        showMessage("Connecting to Game Server. %s");
    }
    stateServices.palette("battlePal");
}

void enterBattConnect()
{
    // The deadline starts with the first attempt alone. Retries that come back through
    // S_BATT_CONNECT find it running, so together they get one connect window instead of a fresh
    // one each.
    if (connectDeadline == 0) {
        connectDeadline = secondsAhead(CONNECT_SECONDS);
        if (!inSingle)
            showMessage(reconnectingToNewServer ? "Reconnecting to Game Server %s" : "Connecting to Game Server %s");
    }
    connectTransceiver(GAME_SERVER_ID, nextState.gameServerAddress, nextState.gameServerPort, nullptr);
    // Requested rather than chained, which gives the network a pump and keeps the retry chain from
    // S_BATT_AWAITING_CONNECT from looping inside one update.
    request(S_BATT_AWAITING_CONNECT);
}

void enterBattAwaitingConnect()
{
    // Below, 1 counts as connected, 0 as still connecting and a negative value as no usable link.
    int c = isTransceiverConnected(GAME_SERVER_ID);
    // The connection may also have come in from the other side and wait under the id -1. If it is
    // up while the outgoing one is not, it takes over the game server's id, which must be freed
    // first.
    if (c < 1 && !server) {
        Transceiver* pending = getPendingLink(-1);
        if (pending && pending->socket.isConnected() == 1) {
            trace(TRACE_GENERAL, "line = %d transIsConn=%d\n", __LINE__, c);
            closeTransceiver(GAME_SERVER_ID);
            assignPendingId(-1, GAME_SERVER_ID);
            c = 1;
        }
    }
    // Checked before success, so a link that comes up after the deadline is no longer used.
    if (reached(connectDeadline)) {
        battleAward = 0;
        request(S_FORT_BLANK);
        return;
    }
    if (isTransceiverOpen(GAME_SERVER_ID) && c >= 0) {
        if (c == 0) {
            // The cast drops the fraction, so 12.7 seconds left show as 12. Negative results are
            // shown as 0.
            int left = (int)secondsUntil(connectDeadline);
            showMessage(reconnectingToNewServer ? "Reconnecting to Game Server %s - Countdown %d."
                                                : "Connecting to Game Server %s - Countdown %d.",
                        left < 0 ? 0 : left);
            request(S_BATT_AWAITING_CONNECT);
        } else {
            sendLoginRequest();
            showTransferMessage();
            chain(S_BATT_AWAITING_REPLY);
        }
        return;
    }
    trace(TRACE_GENERAL, "line=%d transIsOpen=%d con=%d\n", __LINE__, isTransceiverOpen(GAME_SERVER_ID), c);
    // The attempt failed before the deadline: the dead link is removed and S_BATT_CONNECT opens a
    // new one with the same deadline still running.
    closeTransceiver(GAME_SERVER_ID);
    chain(S_BATT_CONNECT);
}

void enterBattAwaitingReply()
{
    // An open link means the reply may still come, so the state asks for itself again each pump
    // until another state is requested.
    if (isTransceiverOpen(GAME_SERVER_ID)) {
        request(S_BATT_AWAITING_REPLY);
        return;
    }
    // A host that had not taken up its battle yet closes the link on a
    // login (a guest of a lobby room may reach it first): within the
    // connect window the guest connects afresh.
    if (!server && connectDeadline != 0 && !reached(connectDeadline)) {
        trace(TRACE_GENERAL, "the game server closed the link before its reply: connecting again\n");
        request(S_BATT_CONNECT);
        return;
    }
    showMessage("Connection to Game Server lost.");
    battleAward = 0;
    request(S_FORT_BLANK);
}

void enterBattReply()
{
    // The connect window ends with the reply; left running, it would shorten the next connection
    // attempt.
    connectDeadline = 0;
    stateServices.closeMessage();
    if (!server)
        netClockStart(getTransceiver(GAME_SERVER_ID));
    // leaveMode closed the fort file on the way into the battle, so it is opened again to record
    // the battle.
    openMyFort();
    if (Template* fort = myFort()) {
        uint8_t* st = fort->state();
        // The fort remembers that it is in this battle and where the game server is. The departed
        // mark is cleared again, even if an earlier battle left it.
        uint32_t flags = (get32(st + TS_FLAGS) | TSF_IN_BATTLE) & ~(uint32_t)TSF_DEPARTED;
        put32(st + TS_FLAGS, flags);
        NetAddress a = transceiverAddress(GAME_SERVER_ID);
        // The IP address starts at byte 2 of data; the port is read separately.
        put32(st + TS_BATTLE_ADDRESS, get32(a.data + 2));
        put16(st + TS_BATTLE_PORT, (uint32_t)a.port());
        put32(st + TS_BATTLE_TIME, (uint32_t)(int32_t)frameGameTime);
        put16(st + TS_BATTLE_COUNT, get16(st + TS_BATTLE_COUNT) + 1);
        st[TS_BATTLE_TERR_ID] = (uint8_t)currentTerritoryId;
        fort->save();
    }
    stateServices.modeChange(3);
    updateWindowTitle();
    // The flag is cleared in both records that can follow, while nextState keeps it for the test
    // just below.
    pendState.reconnecting = 0;
    reqState.reconnecting = 0;
    if (nextState.reconnecting) {
        int me = myPlayerId();
        // The mode switch set the money to 0, so a rejoining player gets the amount that came with
        // the reconnect.
        setMoney(me, inEditorMode ? (float)UNLIMITED_MONEY : (float)nextState.restoreMoney);
        refreshVormPowerDisplay();
    }
    if (isTransceiverOpen(GAME_SERVER_ID)) {
        // The battle runs only while its game server is there; a link lost
        // meanwhile goes back to the fort instead.
        chain(S_BATT_RUNNING);
        loginStatusWindow(1);
        showChatInput(0);
    } else {
        battleAward = 0;
        request(S_FORT_BLANK);
    }
}

void enterServerTakeover()
{
    trace(TRACE_GENERAL, "Server takeover\n");
    reconnectingToNewServer = 1;
    // The old links go first, then the port is opened for the others and a new link to this
    // machine takes the game server's id.
    closeAllTransceivers();
    server = boss = 1;
    setStatusNotice(NOTICE_SERVER_NOT_RESPONDING, 0, 0, 0);
    serveOnPort(gameServerPort);
    char text[64];
    snprintf(text, sizeof text, "zlocal,*:%d,cn", gameServerPort);
    Transceiver* link = new Transceiver(GAME_SERVER_ID, text, LINK_BUFFER);
    setTransceiver(GAME_SERVER_ID, link);
    link->setBuffered(1);
    uint8_t z[8];
    // This machine's player rejoins with the same ZReconnect packet as a remote one, sent over its
    // own local link.
    Zacket::initHeader(ZReconnect, 8, 1, 0, z);
    put32(z + 4, (uint32_t)mySubId);
    sendZacket(GAME_SERVER_ID, z);
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS && players; ++id) {
        Player* p = getPlayer(id);
        // The login marks must be read before the mask below, which reduces the flags to four
        // bits. A player who had logged in earlier but was absent at the takeover is marked as
        // disconnected.
        if (p->subId != INVALID_SUBSCRIBER_ID && (p->flags & PF_EVER_LOGGED_IN) && !(p->flags & PF_LOGGED_IN))
            p->flags |= PF_DISCONNECTED;
        p->flags &= 0x2 | 0x100 | 0x200 | 0x400;
    }
    // As a client this machine took the old server's sids without keeping
    // their free list: chain the free slots of the server range anew.
    rebuildServerFreeList();
    // The forts go out in the old login order to whoever rejoins first,
    // this machine's own player or another.
    recountLogins();
    loginStatusWindow(1);
    // The offset is carried across netClockStop so that game time continues as it ran under the
    // old server.
    int32_t offset = clockOffsetMs;
    netClockStop();
    clockOffsetMs = offset;
    chain(S_BATT_AWAITING_RECONNECT_REPLY);
}

void enterBattAwaitingReconnectReply()
{
    // ZLoginReply leaves this state; without the link to the game server
    // nothing will arrive, so the battle is given up.
    if (isTransceiverOpen(GAME_SERVER_ID)) {
        request(S_BATT_AWAITING_RECONNECT_REPLY);
        return;
    }
    showMessage("Connection to Game Server lost.");
    battleAward = 0;
    request(S_FORT_BLANK);
}

void enterMetaInit()
{
    backgroundName[0] = 0;
    stateServices.palette("fortPal");
    leaveMode(0);
    inMetamapMode = 1;
    server = boss = 0;
    if (theRenderer)
        theRenderer->resetView();
    // The challenge client is created on the first lobby entry and reused afterwards. Its lists
    // must already exist when it is reset.
    if (CS) {
        QM_ASSERT(CS->listsInitialized);
        CS->reset();
    } else {
        createChallengeClient();
    }
    // A descent already knows its challenge server and skips the root server. Server number -1
    // selects the search on the local network.
    if (nextState.descending)
        chain(S_META_CHAL_CONNECT);
    else if (nextState.serverNum == -1)
        chain(S_META_FIND_SERVER);
    else
        chain(S_META_ROOT_CONNECT);
    // pendState is a copy of nextState, so the flag would otherwise travel on and make a later
    // lobby entry skip the root server too.
    pendState.descending = 0;
    setMyPlayerId(1, 1);
    openMyFort();
    if (Template* fort = myFort())
        fort->readCoreData(0);
    stateServices.modeChange(4);
    playerIdKnown = 0;
    delayAmbientSounds();
    loadNewsTime();
    setBattleChannel(0);
    showChatInput(1);
}

void enterRootConnect()
{
    showMessage("Contacting Root Server.");
    char address[256] = "";
    getRootServer(nextState.serverNum, address, sizeof address, nullptr, 0, nullptr);
    if (!address[0])
        trace(TRACE_ERROR, "nextState.serverNum is invalid.\n");
    connectToServer(address, 0, 0);
    rootConnectDeadline = secondsAhead(CONNECT_SECONDS);
    request(S_META_ROOT_AWAITING_CONNECT);
}

void enterRootAwaitingConnect()
{
    // A root server that neither answers nor refuses is given up after the
    // connect time-out, as one that refuses.
    if (rootConnectDeadline == 0)
        rootConnectDeadline = secondsAhead(CONNECT_SECONDS);
    // Three outcomes: connected sends the request, still connecting polls again until the
    // deadline, and a lost, refused or late link ends in the failure state. The deadline is
    // cleared on both final paths.
    if (isTransceiverOpen(ROOT_SERVER_ID) && isTransceiverConnected(ROOT_SERVER_ID) == 1) {
        rootConnectDeadline = 0;
        sendRootRequest(ROOT_SERVER_ID);
        chain(S_META_ROOT_AWAITING_REPLY);
    } else if (isTransceiverOpen(ROOT_SERVER_ID) && isTransceiverConnected(ROOT_SERVER_ID) == 0 &&
               !reached(rootConnectDeadline)) {
        request(S_META_ROOT_AWAITING_CONNECT);
    } else {
        rootConnectDeadline = 0;
        closeTransceiver(ROOT_SERVER_ID);
        showMessage("Root Server login failure.");
        chain(S_META_UNCONNECTED);
    }
}

void enterRootAwaitingReply()
{
    // ZRootReply leaves this state; while it is awaited the link is watched
    // once a frame, so a lost root server ends the wait.
    if (curState.state != S_META_ROOT_AWAITING_REPLY)
        showMessage("Root Server connected. Awaiting login reply.");
    if (isTransceiverOpen(ROOT_SERVER_ID))
        request(S_META_ROOT_AWAITING_REPLY);
    else
        request(S_META_UNCONNECTED);
}

void enterChalConnect()
{
    showMessage("Contacting Challenge Server.");
    const char* text = rootServerText(nextState.serverNum);
    if (!text)
        trace(TRACE_ERROR, "nextState.serverNum is invalid.\n");
    // An unknown server number is traced and the connection is tried with an empty address.
    connectToServer(text ? text : "", 0, 1);
    request(S_META_CHAL_AWAITING_CONNECT);
}

void enterChalAwaitingConnect()
{
    if (isTransceiverOpen(CHALLENGE_SERVER_ID) && isTransceiverConnected(CHALLENGE_SERVER_ID) == 1) {
        // Cleared on success, so that the local server's connect window does not cut short a later
        // connection.
        connectDeadline = 0;
        sendChalLogin(nextState.chalAreaKey, nextState.territory);
        showMessage("Challenge Server connected. Awaiting login reply.");
        chain(S_META_CHAL_AWAITING_REPLY);
    } else if (isTransceiverOpen(CHALLENGE_SERVER_ID) && isTransceiverConnected(CHALLENGE_SERVER_ID) == 0 &&
               !(connectDeadline && reached(connectDeadline))) {
        // Bounded where a deadline runs (the local server's connect).
        request(S_META_CHAL_AWAITING_CONNECT);
    } else {
        closeTransceiver(CHALLENGE_SERVER_ID);
        // A failed or late link goes to the state that tries this machine's own address. That
        // state also checks the deadline, so the two cannot pass control back and forth forever.
        request(S_META_AWAITING_LAUNCH_SERVER);
    }
}

void enterChalAwaitingReply()
{
    // ZChalLoginReply leaves this state; a challenge server lost meanwhile
    // ends the wait with the failure notice.
    if (isTransceiverOpen(CHALLENGE_SERVER_ID)) {
        request(S_META_CHAL_AWAITING_REPLY);
        return;
    }
    closeTransceiver(CHALLENGE_SERVER_ID);
    chain(S_META_UNCONNECTED);
}

void enterChalReply()
{
    // Code 1 is the acceptance. Codes 3 to 6 have a page and a reason of their own, and any other
    // code gets the generic pair.
    int code = nextState.chalLoginCode;
    if (code == 1) {
        if (CS)
            CS->resetLists();
        chain(S_META_CHAL_CONNECTED);
        myChalAreaKey = nextState.chalAreaKey;
        centerViewOnHome();
        return;
    }
    const char* page = "CSLGenericFail";
    const char* reason = "Login failed.";
    switch (code) {
    case 3: page = "CSLAlreadyHere"; reason = "Already logged in."; break;
    case 4: page = "CSLBadNameLen"; reason = "Bad name length."; break;
    case 5: page = "CSLServerFull"; reason = "Server full."; break;
    case 6: page = "CSLShutdown"; reason = "Server shutting down."; break;
    default: break;
    }
    showMessageWith("Challenge server login denied:%s", translate(reason));
    // The dialog's serial travels in pendState to S_META_CHAL_LOGIN_DENIED, which waits until the
    // dialog is closed.
    int dialog = stateServices.tell(page);
    chain(S_META_CHAL_LOGIN_DENIED);
    pendState.deniedDialog = dialog;
    centerViewOnHome();
}

void enterChalConnected()
{
    stateServices.closeMessage();
    chalConnected = 1;
    chalBusy = 0;
    layoutZoneRings();
    sendRootRequest(CHALLENGE_SERVER_ID);
    forgetMaster();
    // The game server's port is opened in the lobby already, before a battle is chosen.
    serveOnPort(gameServerPort);
    request(S_META_CHAL_CONNECTED_MONITOR);
}

void enterChalAwaitingMoveReply()
{
    // Only the entry from another state shows the message and sets the busy mark; later polls
    // leave both alone.
    if (curState.state != S_META_CHAL_AWAITING_MOVE_REPLY) {
        showMessage("Communicating with Challenge Server.");
        chalBusy = 1;
    }
    if (isTransceiverOpen(CHALLENGE_SERVER_ID)) {
        request(S_META_CHAL_AWAITING_MOVE_REPLY);
        return;
    }
    showMessage("Challenge Server connection lost.");
    request(S_FORT_BLANK);
}

void enterChalMoveReply()
{
    chalBusy = 0;
    // Back to the lobby's steady state, which watches the link.
    chain(S_META_CHAL_CONNECTED_MONITOR);
}

void enterChalLoginDenied()
{
    // Polls while the dialog is open. After that the common failure state leads back to the fort.
    if (stateServices.dialogShown(nextState.deniedDialog))
        request(S_META_CHAL_LOGIN_DENIED);
    else
        chain(S_META_UNCONNECTED);
}

// The lobby's steady state is entered once; each pump then watches the
// link (and the master) from here while no other state is asked for.
void watchChalMonitor()
{
    if (!isTransceiverOpen(CHALLENGE_SERVER_ID)) {
        showMessage("Challenge Server connection lost.");
        request(S_FORT_BLANK);
        return;
    }
    // The lobby keeps watching its link while the challenge server's record
    // of this client (which makes my id known) is still on its way; the
    // master watch runs once it has arrived.
    if (playerIdKnown)
        runMasterWatch();
}

void enterChalMonitor() { watchChalMonitor(); }

// Half a second plus randomInt(100) milliseconds: a draw of 40 gives 0.54 seconds. The random part
// keeps machines that started together from querying in step.
double nextQueryTime() { return secondsAhead(0.5 + (int)randomInt(100) / 1000.0); }

void enterFindServer()
{
    showMessageWith("Searching for local %s server.", lanProtocolName());
    startLanSearch();
    lanSearchEnd = secondsAhead(5);
    lanQueryTime = nextQueryTime();
    stateServices.palette("chalPal");
    chain(S_META_AWAITING_FIND_SERVER);
}

void enterAwaitingFindServer()
{
    // Asked for up front. If the code below chains instead, stateUpdate overwrites reqState before
    // the chained state runs, and this request is dropped.
    request(S_META_AWAITING_FIND_SERVER);
    if (reached(lanQueryTime)) {
        sendLanQuery();
        lanQueryTime = nextQueryTime();
    }
    if (reached(lanSearchEnd)) {
        lanSearchEnd = 0;
        // A root server program already running on this machine gets four more seconds to answer,
        // again and again while it runs, instead of a second one being started beside it.
        if (plat::isProgramRunning("Quellmar Root Server"))
            lanSearchEnd = secondsAhead(4);
        else
            chain(S_META_LAUNCH_SERVER);
    }
}

void enterFoundServer()
{
    showMessageWith("Local %s server found.", lanProtocolName());
    closeLanSearch();
    connectDeadline = secondsAhead(CONNECT_SECONDS);
    connectToServer(nextState.foundServerAddress, nextState.foundServerPort, 1);
    request(S_META_CHAL_AWAITING_CONNECT);
    // Written to reqState because the next state is requested here; enterAwaitingLaunchServer
    // chains and therefore uses pendState for the same field.
    reqState.chalAreaKey = 1;
}

void enterLaunchServer()
{
    showMessageWith("Becoming local %s server.", lanProtocolName());
    closeLanSearch();
    char exe[512] = "";
    configString("rootServerExe", exe);
    const char* found = nullptr;
    // The configured program must be a bare file name. One with a slash or backslash is not looked
    // up, and the machine goes back to searching.
    if (exe[0] && !strchr(exe, '/') && !strchr(exe, '\\')) {
        // The data directories, then the program's own directory.
        found = locateFile(exe);
        // Static because found keeps pointing into it after this block has ended.
        static char beside[1024];
        if (!found) {
            snprintf(beside, sizeof beside, "%s/%s", plat::executableDirectory().c_str(), exe);
            if (canOpenFile(beside))
                found = beside;
        }
    }
    if (found && stateServices.startProgram(found, "lan")) {
        request(S_META_AWAITING_LAUNCH_SERVER);
        return;
    }
    // Requested for the next pump, since a chain would run search and launch within one update.
    request(S_META_FIND_SERVER);
}

void enterAwaitingLaunchServer()
{
    // Tries this machine until the connect deadline passes: a local server
    // that never answers ends in the failure notice.
    if (connectDeadline == 0)
        connectDeadline = secondsAhead(CONNECT_SECONDS);
    else if (reached(connectDeadline)) {
        connectDeadline = 0;
        showMessage("Root Server login failure.");
        chain(S_META_UNCONNECTED);
        return;
    }
    NetAddress own = localNetAddress();
    // Without a known address, port and IP there is nothing to connect to, so the attempt ends at
    // once in the failure notice.
    if (own.family && own.port() >= 0 && get32(own.data + 2) != 0) {
        connectToServer(own.toText(0, 0, 0), 0, 1);
        chain(S_META_CHAL_AWAITING_CONNECT);
        pendState.chalAreaKey = 1;
        return;
    }
    connectDeadline = 0;
    showMessage("Root Server login failure.");
    chain(S_META_UNCONNECTED);
}

void enterGameStartup()
{
    showSystemCursor(0);
    stateServices.splash();
    chain(S_GAME_INTRO_DONE);
    pendState.playIntro = 0;
    trace(TRACE_GENERAL, "init palette\n");
    try {
        // The option GamePalSpec comes first and the fort palette is its default. A palette that
        // cannot be read is traced and start-up goes on.
        loadPalette(configText("GamePalSpec", configText("fortPal")), 1);
    } catch (...) {
        trace(TRACE_ERROR, "ERROR in the start-up state: the game palette cannot be read\n");
    }
    showSystemCursor(1);
}

void enterGameInit()
{
    if (!nextState.playIntro) {
        chain(S_GAME_INTRO_DONE);
        return;
    }
    leaveMode(0);
    showChatInput(0);
    stateServices.chatBar(0);
    inFortMode = 1;
    server = boss = 1;
    setMyPlayerId(1, 1);
    if (theRenderer)
        theRenderer->resetView();
    stateServices.modeChange(1);
    // The introduction counts as seen even without a movie to play, or the
    // blank fort would ask for it again within the same update, endlessly.
    char movie[512] = "";
    configSetString("intro", "1");
    if (configString("introMovie", movie) && movie[0]) {
        stateServices.playMovie(movie);
        chain(S_GAME_INTRO);
    } else {
        chain(S_GAME_INTRO_DONE);
    }
}

void enterGameIntro()
{
    // Polls once a pump while the movie plays; both its end and a movie that never started lead on
    // to the fort.
    if (stateServices.moviePlaying())
        request(S_GAME_INTRO);
    else
        chain(S_GAME_INTRO_DONE);
}

}  // namespace

StateServices stateServices;

void resetStateServices()
{
    stateServices.message = realMessage;
    stateServices.closeMessage = closeMessageBox;
    // The pages of the state machine are pages, also the blank fort's own
    // "Blank", which tell would take for the word BLANK.
    stateServices.tell = tellNamedPage;
    stateServices.dialogShown = realDialogShown;
    stateServices.palette = realPalette;
    stateServices.music = realMusic;
    stateServices.splash = realSplash;
    stateServices.playMovie = playMovie;
    stateServices.moviePlaying = isMoviePlaying;
    stateServices.modeChange = realModeChange;
    stateServices.chatBar = realChatBar;
    stateServices.command = realCommand;
    stateServices.resetWorld = realResetWorld;
    stateServices.buildFort = realBuildFort;
    stateServices.startProgram = realStartProgram;
    stateServices.multiplayerOptions = openMultiplayerOptions;
}

void stopStartedServers()
{
    for (long pid : startedServers) {
        // A negative result carries no exit status to decode, so that process is passed over.
        int status = plat::stopProcess(pid, 5000);
        if (status < 0)
            continue;
        if (WIFEXITED(status))
            trace(TRACE_GENERAL, "Stopped the local root server %ld: exit status %d\n", pid, WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            trace(TRACE_GENERAL, "Stopped the local root server %ld: signal %d\n", pid, WTERMSIG(status));
    }
    // Emptied so that a second call does not try to stop process ids that may belong to other
    // programs by then.
    startedServers.clear();
}

namespace {
// Fills the table during static initialisation, before main. It has to stay below the definition
// of stateServices, since objects in one source file are initialised in the order of their
// definitions.
struct InstallStateServices {
    InstallStateServices() { resetStateServices(); }
} installStateServices;
}  // namespace

const char* stateName(int state)
{
    return state >= 0 && state < NUM_CLIENT_STATES ? stateNames[state] : "S_UNKNOWN";
}

void setPendState(int state)
{
    // A second chain would silently drop the first, so it is asserted against.
    QM_ASSERT(pendState.state == S_INVALID);
    pendState.state = state;
}

void delayAmbientSounds() { nextAmbientTime = now() + 10.0; }

void runEntryAction(int state)
{
    switch (state) {
    case S_FORT_INIT:
    case S_FORT_CREATE:
    case S_FORT_BLANK:
    case S_FORT_META_INIT: enterFort(state); break;
    // A resting state: with no action and no request, the machine stays here until something else
    // asks for a state. S_VERSION_DIFF and S_BATT_RUNNING work the same way.
    case S_FORT_RUNNING: break;
    case S_FORT_CHECK_STATE: QM_ASSERT(0); break;
    case S_BATT_INIT: enterBattInit(); break;
    case S_BATT_CONNECT: enterBattConnect(); break;
    case S_BATT_AWAITING_CONNECT: enterBattAwaitingConnect(); break;
    case S_BATT_AWAITING_REPLY: enterBattAwaitingReply(); break;
    case S_BATT_LOGIN_DENIED:
        showMessage("Login to server denied.");
        // The flag would otherwise pass through the copied records into the next battle login.
        clearReconnecting();
        battleAward = 0;
        request(S_FORT_BLANK);
        break;
    case S_VERSION_DIFF: break;
    case S_BATT_REPLY: enterBattReply(); break;
    case S_BATT_RUNNING: break;
    case S_BATT_SERVER_TAKEOVER: enterServerTakeover(); break;
    case S_BATT_AWAITING_RECONNECT_REPLY: enterBattAwaitingReconnectReply(); break;
    case S_BATT_RECONNECT_REPLY:
        trace(TRACE_GENERAL, "Reconnection accepted\n");
        chain(S_BATT_RUNNING);
        break;
    case S_BATT_RECONNECT_DENIED:
        trace(TRACE_GENERAL, "Reconnection denied\n");
        battleAward = 0;
        request(S_FORT_BLANK);
        break;
    case S_META_INIT: enterMetaInit(); break;
    case S_META_UNCONNECTED:
        showMessage("Failed to connect.");
        request(S_FORT_BLANK);
        break;
    case S_META_ROOT_CONNECT: enterRootConnect(); break;
    case S_META_ROOT_AWAITING_CONNECT: enterRootAwaitingConnect(); break;
    case S_META_ROOT_AWAITING_REPLY: enterRootAwaitingReply(); break;
    case S_META_ROOT_REPLY: chain(S_META_CHAL_CONNECT); break;
    case S_META_CHAL_CONNECT: enterChalConnect(); break;
    case S_META_CHAL_AWAITING_CONNECT: enterChalAwaitingConnect(); break;
    case S_META_CHAL_AWAITING_REPLY: enterChalAwaitingReply(); break;
    case S_META_CHAL_REPLY: enterChalReply(); break;
    case S_META_CHAL_CONNECTED: enterChalConnected(); break;
    case S_META_CHAL_AWAITING_MOVE_REPLY: enterChalAwaitingMoveReply(); break;
    case S_META_CHAL_MOVE_REPLY: enterChalMoveReply(); break;
    case S_META_CHAL_LOGIN_DENIED: enterChalLoginDenied(); break;
    case S_META_CHAL_CONNECTED_MONITOR: enterChalMonitor(); break;
    case S_META_FIND_SERVER: enterFindServer(); break;
    case S_META_AWAITING_FIND_SERVER: enterAwaitingFindServer(); break;
    case S_META_FOUND_SERVER: enterFoundServer(); break;
    case S_META_LAUNCH_SERVER: enterLaunchServer(); break;
    case S_META_AWAITING_LAUNCH_SERVER: enterAwaitingLaunchServer(); break;
    case S_GAME_INIT: enterGameInit(); break;
    case S_GAME_INTRO: enterGameIntro(); break;
    case S_GAME_INTRO_DONE:
        // Clears a name left over from before the introduction, so that a later fort entry does
        // not open it.
        pendingName[0] = 0;
        chain(S_FORT_BLANK);
        break;
    case S_GAME_STARTUP: enterGameStartup(); break;
    default: QM_ASSERT(0); break;
    }
}

void stateUpdate()
{
    // A hosting request (the lobby's host list) that waits for the next
    // pump outlives a state entered directly meanwhile: it is the battle the
    // lobby started, and its list would otherwise be lost with it.
    StateRecord hosting = reqState;
    // Without a requested state the record is just the leftover of the last update, so its list
    // pointer does not count as waiting.
    if (hosting.state == S_INVALID)
        hosting.hostList = nullptr;
    for (;;) {
        // Both records start each round as copies of the running one without a state. An entry
        // action that sets neither leaves the machine resting.
        reqState = nextState;
        pendState = nextState;
        reqState.state = S_INVALID;
        pendState.state = S_INVALID;
        int state = nextState.state;
        traceElapsed("%s", stateName(state));
        // 42 is S_GAME_STARTUP, the last state. A new state needs this bound, the name table and
        // the switch in runEntryAction extended together.
        if (state < 1 || state > 42)
            QM_ASSERT(0);
        else
            runEntryAction(state);
        // Moved on after the action, so during an entry action curState is the state being left;
        // enterFort and leaveMode depend on that.
        prevState = curState;
        curState = nextState;
        nextState.state = S_INVALID;
        // One update can pass several states: S_GAME_STARTUP chains S_GAME_INTRO_DONE, which
        // chains S_FORT_BLANK. If that fort then requests S_FORT_RUNNING, the loop ends here and
        // the rest waits for the next pump.
        if (pendState.state == S_INVALID)
            break;
        nextState = pendState;
    }
    if (uint8_t* list = hosting.hostList) {
        bool held = false;
        for (StateRecord* r : {&reqState, &nextState, &pendState, &curState, &prevState})
            held = held || r->hostList == list;
        // Puts the whole hosting record back and so replaces whatever the entered state requested.
        // If a record still holds the list, nothing was lost and the request stands.
        if (!held)
            reqState = hosting;
    }
}

// ---------------------------------------------------------------------------
// Requests

void requestState(int state) { reqState.state = state; }
int requestedState() { return reqState.state; }
int isStateRequested() { return reqState.state != S_INVALID; }

void requestGameStartup()
{
    reqState.state = S_GAME_STARTUP;
    reqState.playIntro = 0;
}

void requestPlayIntro()
{
    reqState.state = S_GAME_INIT;
    reqState.playIntro = 1;
}

void requestFortBlank() { reqState.state = S_FORT_BLANK; }

void requestFortMetaInit() { reqState.state = S_FORT_META_INIT; }

void requestFortInit()
{
    reqState.state = S_FORT_INIT;
    // The fort's battle record is changed only when a running battle is left.
    if (!(inBattleMode && curState.state == S_BATT_RUNNING))
        return;
    openMyFort();
    if (Template* fort = myFort()) {
        uint8_t* st = fort->state();
        uint32_t flags = get32(st + TS_FLAGS) & ~(uint32_t)TSF_IN_BATTLE;
        put32(st + TS_BATTLE_TIME, (uint32_t)(int32_t)frameGameTime);
        // Without islands left in the battle the fort has not departed, and that is saved at once.
        // Otherwise the new flags and time are changed in memory only at this point.
        if (!holdsIslandsInBattle()) {
            flags &= ~(uint32_t)TSF_DEPARTED;
            put32(st + TS_FLAGS, flags);
            fort->save();
        } else {
            put32(st + TS_FLAGS, flags);
        }
    }
}

void requestMetaInit(int territoryId)
{
    reqState.state = S_META_INIT;
    // Fills the territory entry of the request straight away, while the fort is still open; the
    // mode switch closes it.
    prepareTerritoryDescent(territoryId, reqState.territory);
    reqState.serverNum = configInt("curServer");
}

void requestRootConnect() { reqState.state = S_META_ROOT_CONNECT; }

void descendToChalArea(int areaKey)
{
    if (!inMetamapMode)
        return;
    if (CS)
        CS->descend(areaKey);
    removeAllMetaSquids();
    // Enters the lobby at once instead of waiting for the pump, so that the area table can be
    // restored as soon as stateUpdate returns. The mode switch inside it empties that table.
    nextState.state = S_META_INIT;
    nextState.descending = 1;
    nextState.chalAreaKey = areaKey;
    // The lobby's area table survives the mode switch of the descent.
    ChalArea saved[MAX_CHAL_AREAS];
    int savedCount = chalAreaCount;
    memcpy(saved, chalAreas, sizeof saved);
    stateUpdate();
    memcpy(chalAreas, saved, sizeof saved);
    chalAreaCount = savedCount;
}

void leaveBattle()
{
    leftBattle = 1;
    // A single-player battle, the editor and the lobby have no result to report, so they go to the
    // blank fort with the outcome cleared.
    if ((inBattleMode && inSingle) || inEditorMode || inMetamapMode) {
        battleOutcome = 0;
        requestFortBlank();
    } else if (inBattleMode) {
        // A victory or defeat already decided is kept; 3 stands for leaving before either.
        if (battleOutcome == 0)
            battleOutcome = 3;
        requestFortMetaInit();
    } else {
        requestFortBlank();
    }
    clearReconnecting();
    // Without the state file a deliberately left battle is not resumed later.
    deleteStateFile();
}

void pumpState()
{
    // The meta camera's moves and the view's scrolling re-place the
    // islands.
    static int lastScrollX = 0, lastScrollY = 0, lastAnimating = 0;
    // The previous animating value is tested too, so that the pump in which the camera stops still
    // places the islands once at their final position.
    if (inMetamapMode && (camera3d.animating || lastAnimating || boardView.scrollPosPixX != lastScrollX ||
                          boardView.scrollPosPixY != lastScrollY))
        metaPlacementDue = 1;
    lastAnimating = camera3d.animating;
    lastScrollX = boardView.scrollPosPixX;
    lastScrollY = boardView.scrollPosPixY;
    // A due refresh goes first; the placement then follows at the next pump.
    if (metaPlacementDue && !metaRefreshDue && inMetamapMode) {
        updateMetaDisplay();
        metaPlacementDue = 0;
    }
    if (metaRefreshDue && inMetamapMode) {
        layoutZoneRings();
        relayoutBattleStatus();
        metaRefreshDue = 0;
    }
    // Relies on S_INVALID being 0.
    if (reqState.state) {
        nextState = reqState;
        // Cleared before the update, so that a request found afterwards is one the entry action
        // made. It also keeps stateUpdate from taking this request for a hosting request still
        // waiting.
        reqState.state = S_INVALID;
        stateUpdate();
    } else if (curState.state == S_META_CHAL_CONNECTED_MONITOR) {
        watchChalMonitor();
    }
}

// ---------------------------------------------------------------------------
// The mode switch

void leaveMode(int keepBattleLinks)
{
    if (keepBattleLinks == 0) {
        closeAllTransceivers();
        closePlayerLinks();
    } else if (hostingFromList) {
        closeTransceiver(GAME_SERVER_ID);
    } else {
        for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
            closeTransceiver(id);
    }
    closeTransceiver(ROOT_SERVER_ID);
    closeTransceiver(CHALLENGE_SERVER_ID);
    hostingFromList = 0;
    // At most one of the three modes may be active when a mode is left.
    QM_ASSERT((!inFortMode && !inBattleMode && !inMetamapMode) || (inFortMode && !inBattleMode && !inMetamapMode) ||
              (!inFortMode && inBattleMode && !inMetamapMode) || (!inFortMode && !inBattleMode && inMetamapMode));
    if (inBattleMode)
        for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
            destroyAi(id);
    leftBattle = 0;
    battleOver = 1;
    chalConnected = 0;
    chalBusy = 0;
    myChalAreaKey = 0;
    // Runs while the old mode flags and curState still hold, because the reset decides from them
    // what to save. Moving it below the clearing would lose those saves.
    stateServices.resetWorld();
    inSingle = inMission;
    tutorialRunning = 0;
    reconnectingToNewServer = 0;
    inFortMode = inBattleMode = inMetamapMode = 0;
    inEditorMode = 0;
    noProducerNeeded = 0;
    fullDeck = 0;
    // From the connected lobby the player id stays as the world reset left it, to be set by the
    // mode that follows.
    if (curState.state != S_META_CHAL_CONNECTED && curState.state != S_META_CHAL_CONNECTED_MONITOR)
        setMyPlayerId(1, 1);
    interpretOptions();
    ++gameResetCount;
    uberGumpResetHook();
    stopLoginStatusTimer();
    connectDeadline = rootConnectDeadline = 0;
    forgetMaster();
    // Every mode starts without the server role; an entry action that needs it sets it after this
    // call.
    server = boss = 0;
}

void leaveOnlineMode()
{
    // Closing is handled once, even if both the window and the session end call this. Outside a
    // mode the mark stays unset, so a later call can still act.
    static int left = 0;
    if (!mainLoopRunning || left)
        return;
    if (inFortMode || inBattleMode || inMetamapMode) {
        left = 1;
        // Closing the window while the player's own fort is open in the
        // editor keeps what was built in it, as "Save and leave" does: the
        // close button must not throw the player's work away.
        if (inFortMode && inEditorMode && !inMission)
            saveMyTemplateIfOpen();
        leaveMode(0);
    }
}

int isFortInBattle()
{
    Template* fort = myFort();
    // Returns the flag bit itself, not 1, so test the result for non-zero.
    return fort ? (int)(get32(fort->state() + TS_FLAGS) & TSF_DEPARTED) : 0;
}

int holdsIslandsInBattle()
{
    int me = myPlayerId();
    return me > 0 && islandList.countOwnedBy(me) > 0 ? 1 : 0;
}

int descendTerrId()
{
    if (currentTerritoryId < 0 || currentTerritoryId >= TERRITORY_COUNT) {
        trace(TRACE_ERROR, "ERROR in descendTerrId: territory %d\n", currentTerritoryId);
        return 0;
    }
    return currentTerritoryId;
}

void prepareTerritoryDescent(int territoryId, uint8_t* entry)
{
    QM_ASSERT(inFortMode);
    QM_ASSERT(territoryId != -1);
    // Zeroed first, so that the early returns below leave the caller an empty entry instead of old
    // bytes.
    memset(entry, 0, TERR_SIZE);
    Template* fort = myFort();
    if (fort && fort->readOnly)
        trace(TRACE_GENERAL, "WARNING: You cannot descend with a read-only fort.\n");
    currentTerritoryId = territoryId;
    if (!fort || territoryId < 0 || territoryId >= TERRITORY_COUNT)
        return;
    Terr list[TERRITORY_COUNT];
    if (!fort->readTerritory(list))
        return;
    // The marked entry goes to three places: the island on the map if one belongs to the
    // territory, the fort file, and the caller's copy for the lobby login.
    list[territoryId].bytes[1] |= 0x4;
    if (templateServices.territoryIsland) {
        int island = templateServices.territoryIsland(territoryId);
        if (island != NO_ISLAND)
            worldChunkMap.setIslandTerr(island, list[territoryId]);
    }
    fort->writeTerritory(list);
    fort->save();
    memcpy(entry, &list[territoryId], TERR_SIZE);
}

void initGamePalette(const char* paletteName)
{
    static char inUse[128] = "";
    trace(TRACE_GENERAL, "init palette\n");
    if (!paletteName || !strcmp(paletteName, inUse))
        return;
    // Remembered before loading, so a palette that cannot be read is not tried again until another
    // name has been asked for.
    snprintf(inUse, sizeof inUse, "%s", paletteName);
    freeCloudMap();
    reloadCloudMap();
    try {
        // The option GamePalSpec overrides the requested name, yet the comparison above uses the
        // requested one.
        loadPalette(configText("GamePalSpec", paletteName), 1);
    } catch (...) {
        trace(TRACE_ERROR, "ERROR in the palette change: %s cannot be read\n", paletteName);
        return;
    }
    initColorTables();
    requestFullRedraw();
}

// ---------------------------------------------------------------------------
// Older entry points of the main loop

void updateNetClock() { netClockUpdate(); }
// Does nothing: the waiting states check their connection deadlines themselves at each pump.
void updateConnectionTimers() {}
void* updateLoginStatus(int) { return nullptr; }
void battleTimerTick() {}

int hasLeftBattle() { return leftBattle; }

int leaveOnlineSession()
{
    leaveOnlineMode();
    return 1;
}
