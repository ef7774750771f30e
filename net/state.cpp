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

static int pendingState = 0;
static int currentState = 0;

void requestState(int state) { pendingState = state; }
void requestGameStartup() { requestState(S_GAME_STARTUP); }
int requestedState() { return pendingState; }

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
    if (pendingState) {
        currentState = pendingState;
        pendingState = 0;
        if (currentState == S_GAME_STARTUP)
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
