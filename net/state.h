// The client state machine: the state records, the mode and role flags,
// the entry action of every state, the requests that move the machine from
// one frame to the next, and the mode switch that leaves fort, battle or
// meta world with a clean world.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/program.h"

enum ClientState {
    S_INVALID = 0,
    S_FORT_INIT = 1,
    S_FORT_CREATE = 2,
    S_FORT_BLANK = 3,
    S_FORT_RUNNING = 4,
    S_FORT_CHECK_STATE = 5,
    S_FORT_META_INIT = 6,
    S_BATT_INIT = 7,
    S_BATT_CONNECT = 8,
    S_BATT_AWAITING_CONNECT = 9,
    S_BATT_AWAITING_REPLY = 10,
    S_BATT_LOGIN_DENIED = 11,
    S_VERSION_DIFF = 12,
    S_BATT_REPLY = 13,
    S_BATT_RUNNING = 14,
    S_BATT_SERVER_TAKEOVER = 15,
    S_BATT_AWAITING_RECONNECT_REPLY = 16,
    S_BATT_RECONNECT_REPLY = 17,
    S_BATT_RECONNECT_DENIED = 18,
    S_META_INIT = 19,
    S_META_UNCONNECTED = 20,
    S_META_ROOT_CONNECT = 21,
    S_META_ROOT_AWAITING_CONNECT = 22,
    S_META_ROOT_AWAITING_REPLY = 23,
    S_META_ROOT_REPLY = 24,
    S_META_CHAL_CONNECT = 25,
    S_META_CHAL_AWAITING_CONNECT = 26,
    S_META_CHAL_AWAITING_REPLY = 27,
    S_META_CHAL_REPLY = 28,
    S_META_CHAL_CONNECTED = 29,
    S_META_CHAL_AWAITING_MOVE_REPLY = 30,
    S_META_CHAL_MOVE_REPLY = 31,
    S_META_CHAL_LOGIN_DENIED = 32,
    S_META_CHAL_CONNECTED_MONITOR = 33,
    S_META_FIND_SERVER = 34,
    S_META_AWAITING_FIND_SERVER = 35,
    S_META_FOUND_SERVER = 36,
    S_META_LAUNCH_SERVER = 37,
    S_META_AWAITING_LAUNCH_SERVER = 38,
    S_GAME_INIT = 39,
    S_GAME_INTRO = 40,
    S_GAME_INTRO_DONE = 41,
    S_GAME_STARTUP = 42,
    NUM_CLIENT_STATES = 43,
};

struct StateRecord {
    int state = S_INVALID;
    char foundServerAddress[40] = {};
    int foundServerPort = 0;
    int chalAreaKey = 0;
    int chalLoginCode = 0;
    int deniedDialog = 0;
    int descending = 0;
    int serverNum = 0;
    uint8_t territory[6] = {};
    char gameServerAddress[40] = {};
    int gameServerPort = 0;
    // A heap copy of the host list this client starts a battle from (the
    // whole received zacket), or null.
    uint8_t* hostList = nullptr;
    int reconnecting = 0;
    int restoreMoney = 0;
    int playIntro = 0;
};

extern StateRecord reqState, nextState, pendState, curState, prevState;

// Mode and role flags.  At most one of the three mode flags is set.
extern int server;
extern int boss;
extern int inFortMode;
extern int inBattleMode;
extern int inMetamapMode;
// The edit-mode flag.
extern int inEditorMode;
// Units and guns need no producer (set with fort editing and GetFullDeck).
extern int noProducerNeeded;
// A single-player game, an edited fort or a mission: nobody else takes part.
extern int inSingle;
extern int reconnectingToNewServer;
extern int hostingFromList;
extern int battleOutcome;
extern int battleAward;
extern int battleOver;
extern int sendingBoard;
extern int duringLoad;
extern int battleResumed;

// Timers of the state machine: real-time seconds, 0 = not running.
extern double connectDeadline;
// The root server's connect gives up here (0: not running).
extern double rootConnectDeadline;
extern double loginStatusDeadline;
extern double lanSearchEnd;
extern double lanQueryTime;
extern double earlyCaptureTimer;

// Meta display refreshes raised by the lobby's handlers.
extern int metaPlacementDue;
extern int metaRefreshDue;

// Lobby marks read by the meta labels: connected to the challenge server,
// and waiting for its answer to a move.  The mode switch clears both.
extern int chalConnected;
extern int chalBusy;
// My challenge area key while connected (0 after a mode switch).
extern int myChalAreaKey;
// The territory taken into the battle by the last descent.
extern int currentTerritoryId;
// The territory the local player took into the battle (set by the descent);
// a territory outside the list is traced and counts as territory 0.
int descendTerrId();
// Set while the player leaves a battle of his own accord; the mode switch clears it.
extern int leftBattle;
// The left-battle mark (set by leaveBattle, cleared by the mode switch).
int hasLeftBattle();
// Mode switches since start-up.
extern int gameResetCount;

constexpr int CONNECT_SECONDS = 30;

void stateUpdate();
void setPendState(int state);
void delayAmbientSounds();
const char* stateName(int state);

// Requests: each writes reqState; the change happens at the next pumpState.
void requestGameStartup();
void requestPlayIntro();
void requestFortBlank();
void requestFortMetaInit();
void requestFortInit();
void requestMetaInit(int territoryId);
void requestRootConnect();
void descendToChalArea(int areaKey);
void leaveBattle();
int isStateRequested();
void pumpState();
void leaveMode(int keepBattleLinks);
void leaveOnlineMode();
int isFortInBattle();
int holdsIslandsInBattle();
// The 6-byte territory entry of my fort taken into a battle (out), after
// marking it at stake in the fort file.
void prepareTerritoryDescent(int territoryId, uint8_t* entry);
void initGamePalette(const char* paletteName);
// showGreeting() lives with the chat window (net/Chat.h).

// What the entry actions do to the screen and the world, one entry each.
// A test's stand-in for what lies outside the process: the display (message
// boxes, pages, palettes, the splash, movies, the gumps' mode change and chat
// bar), the music and the programs started; the world's resets and the
// fort's build come with them, since the mode switch runs them in between.
// The real provider is installed by default; resetStateServices() puts the
// defaults back.
struct StateServices {
    void (*message)(const char* text);       // a message box ("" closes none)
    void (*closeMessage)();
    int (*tell)(const char* page);            // the dialog's serial, 0 none
    int (*dialogShown)(int serial);            // that dialog is still open
    void (*palette)(const char* paletteKey);  // "fortPal", "battlePal", "chalPal"
    void (*music)(const char* song);          // a song; "" the battle music
    void (*splash)();
    int (*playMovie)(const char* name);
    int (*moviePlaying)();
    void (*modeChange)(int mode);             // "ModeChange" to the gumps
    void (*chatBar)(int show);                // the root screen's chat bar
    void (*command)(uint32_t command, intptr_t p1, intptr_t p2);  // posted
    // The world's resets of the mode switch (after its links and flags).
    void (*resetWorld)();
    // The fort's files, islands and pieces for a fort entry.
    void (*buildFort)(int state);
    // Starts a program with one argument; 0 when it could not start.
    int (*startProgram)(const char* path, const char* argument);
    // Opens the multiplayer options screen.
    void (*multiplayerOptions)();
};
extern StateServices stateServices;
void resetStateServices();
// Ends the local root servers that the LAN search started (at exit: a
// server this copy started does not outlive it).
void stopStartedServers();
// A state's entry action for the state being entered (the machine's own
// stateUpdate runs it); for tests that drive one entry.
void runEntryAction(int state);

// Older entry points of the main loop.
void requestState(int state);
int requestedState();
void updateNetClock();
void updateConnectionTimers();
void* updateLoginStatus(int start);
void battleTimerTick();
int leaveOnlineSession();
