#include "net/loginStatus.h"

#include "net/state.h"

void* loginStatusWindow(int) { return nullptr; }
int isLoginStatusTimerRunning() { return 0; }
void stopLoginStatusTimer() {}
void markLoginPhaseComplete() {}
void handleHeartbeat(int) {}
void clearHeartbeat(int) {}
void clearAllHeartbeats() {}
void battleTimers() {}
void loginTimeoutAbort() {}
void forceBattleStart() {}
void dropUnconnectedPlayers() {}
void countBattleStart() {}
void undoBattleStart() {}
void countRetreat() {}
int isBattleRunning() { return curState.state == S_BATT_RUNNING; }
void showTransferMessage() {}
void registerLoginStatusHandlers() {}
