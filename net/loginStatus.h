// The login status window between the login and the start of a battle,
// the heartbeats of a running battle and the player's battle counters.
#pragma once

constexpr int HEARTBEAT_RECORDS = 22;

void* loginStatusWindow(int start);
int isLoginStatusTimerRunning();
void stopLoginStatusTimer();
// Marks the login phase complete (the game server's checkAllIn, a ready
// mask with bit 31 on a client).
void markLoginPhaseComplete();
void handleHeartbeat(int linkId);
void clearHeartbeat(int linkId);
void clearAllHeartbeats();
void battleTimers();
void loginTimeoutAbort();
void forceBattleStart();
void dropUnconnectedPlayers();
void countBattleStart();
void undoBattleStart();
void countRetreat();
int isBattleRunning();
void showTransferMessage();
void registerLoginStatusHandlers();
