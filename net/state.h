// The client state machine and the mode flags.
#pragma once

constexpr int S_FORT_BLANK = 3;
constexpr int S_GAME_STARTUP = 42;

extern int server;
extern int boss;
extern int inFortMode;
extern int inBattleMode;
extern int inMetamapMode;
extern int inEditorMode;
// Units and guns need no producer (set with fort editing and GetFullDeck).
extern int noProducerNeeded;
// A single-player game, an edited fort or a mission: nobody else takes part.
extern int inSingle;
extern int sendingBoard;
extern int duringLoad;
extern int battleResumed;

void pumpState();
void requestState(int state);
void requestGameStartup();
int requestedState();
void updateNetClock();
void updateConnectionTimers();
void* updateLoginStatus(int start);
void battleTimerTick();
int leaveOnlineSession();
