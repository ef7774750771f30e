#include "net/state.h"

#include "display/palette.h"
#include "display/pointers.h"
#include "gumps/MovieGump.h"
#include "gumps/Splash.h"
#include "net/zacket/netclock.h"
#include "shell/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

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
int inMission = 0;
int reconnectingToNewServer = 0;
int hostingFromList = 0;
int battleOutcome = 0;
int battleAward = 0;
int battleOver = 0;
double connectDeadline = 0;
double loginStatusDeadline = 0;
double lanSearchEnd = 0;
double lanQueryTime = 0;
double earlyCaptureTimer = 0;
int metaPlacementDue = 0;
int metaRefreshDue = 0;

StateRecord reqState, nextState, pendState, curState, prevState;

void requestState(int state) { reqState.state = state; }
void requestGameStartup() { requestState(S_GAME_STARTUP); }
int requestedState() { return reqState.state; }
int isStateRequested() { return reqState.state != S_INVALID; }
void requestPlayIntro() {}
void requestFortBlank() {}
void requestFortMetaInit() {}
void requestFortInit() {}
void requestMetaInit(int) {}
void requestRootConnect() {}
void descendToChalArea(int) {}
void leaveBattle() {}
void stateUpdate() {}
void setPendState(int state) { pendState.state = state; }
void delayAmbientSounds() {}
const char* stateName(int) { return ""; }
void leaveMode(int) {}
void leaveOnlineMode() { leaveOnlineSession(); }
int isFortInBattle() { return 0; }
int holdsIslandsInBattle() { return 0; }
void initGamePalette(const char*) {}

namespace {

// The start-up state: the title pictures, then the game palette again (the
// splash left its own), and the introduction movie on the first run.  The
// rest of the client's states take over from here as they are built.
void enterGameStartup()
{
    showSystemCursor(0);
    showSplash();
    trace(TRACE_GENERAL, "init palette\n");
    try {
        loadPalette(configText("GamePalSpec", configText("fortPal")), 1);
    } catch (...) {
        trace(TRACE_ERROR, "ERROR in the start-up state: the game palette cannot be read\n");
    }
    showSystemCursor(1);
    char movie[512] = "";
    if (configInt("intro") == 0 && introAvailable && configString("introMovie", movie) && movie[0]) {
        configSetString("intro", "1");
        playMovie(movie);
    }
}

}  // namespace

void pumpState()
{
    if (reqState.state) {
        curState.state = reqState.state;
        reqState.state = 0;
        if (curState.state == S_GAME_STARTUP)
            enterGameStartup();
    }
}

void updateNetClock() { netClockUpdate(); }
void updateConnectionTimers() {}
void* updateLoginStatus(int) { return nullptr; }
void battleTimerTick() {}

int leaveOnlineSession()
{
    static int left = 0;
    if (!mainLoopRunning || left)
        return 1;
    if (inFortMode || inBattleMode || inMetamapMode) {
        left = 1;
        inFortMode = inBattleMode = inMetamapMode = 0;
        while (FullTime::isPaused())
            FullTime::unpause();
    }
    return 1;
}

// stand-in until built
int hasLeftBattle() { return 0; }
