#include "net/state.h"

#include "shell/ClientMain.h"
#include "shell/FullTime.h"

int server = 0;
int boss = 0;
int inFortMode = 0;
int inBattleMode = 0;
int inMetamapMode = 0;
int inEditorMode = 0;
int inSingle = 0;
int sendingBoard = 0;
int duringLoad = 0;
int battleResumed = 0;

static int pendingState = 0;
static int currentState = 0;

void requestState(int state) { pendingState = state; }
void requestGameStartup() { requestState(S_GAME_STARTUP); }
int requestedState() { return pendingState; }

void pumpState()
{
    if (pendingState) {
        currentState = pendingState;
        pendingState = 0;
    }
}

void updateNetClock() {}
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
