// The login status window between the login and the start of a battle,
// the heartbeats of a running battle and the player's battle counters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"

// Heartbeat records are kept for link ids 0 to 21 only: a pending link's
// negative id has none.
constexpr int HEARTBEAT_RECORDS = 22;
constexpr int ZHEARTBEAT_LENGTH = 5;
constexpr int ZREADY_FLAGS_LENGTH = 8;
// The most a battle counter of the core data reaches.
constexpr int MAX_BATTLE_COUNT = 32700;

// start 1 starts the timer; start 0 runs the window (every frame from the
// main loop).  Answers the serial of the open window, or 0.
int loginStatusWindow(int start);
int isLoginStatusTimerRunning();
// Stops the timer and forgets a completed phase (the mode switch).
void stopLoginStatusTimer();
// Marks the login phase complete (the game server's checkAllIn, a ready
// mask with bit 31 on a client); nothing while no login wait runs.
void markLoginPhaseComplete();
int isLoginPhaseComplete();
void handleHeartbeat(int linkId);
void clearHeartbeat(int linkId);
// Every link's record and the time of the next heartbeat to send.
void clearAllHeartbeats();
// The last heartbeat of a link: its real time in whole seconds and frame
// number; false when none came (or the id has no record).
bool lastHeartbeat(int linkId, int* seconds, int* frame);
void battleTimers();
void loginTimeoutAbort();
void forceBattleStart();
void dropUnconnectedPlayers();
void countBattleStart();
void undoBattleStart();
void countRetreat();
// The counters when the player leaves with "LeaveBattle" (its parameter):
// in a network battle, unless a draw is agreed (parameter 9 counts anyway),
// a leave in the opening period takes the start back, a later one counts a
// retreat.
void countBattleLeave(int param);
int isBattleRunning();
void showTransferMessage();
void registerLoginStatusHandlers();
