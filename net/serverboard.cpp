#include "net/serverboard.h"

void registerServerBoardHandlers() {}
void sendLoginRequest() {}
void handleLoginBegin(int, const uint8_t*, size_t) {}
void handleFortDataPacket(int, const uint8_t*, size_t) {}
void handleCreateArchipelago(int, const uint8_t*, size_t) {}
void handleMoneyTable(int, const uint8_t*, size_t) {}
void handleLoginRequest(int, const uint8_t*, size_t) {}
int checkPlayerLogin(int, int) { return 0; }
void sendLoginBegin(int) {}
void sendLoginReply(int, int) {}
void storeFort(int, const uint8_t*, int) {}
void sendFort(int, int, int) {}
void SendPlayerData(int, int) {}
void sendAllPlayerDataTo(int) {}
void sendCreateArchipelago(int) {}
void sendMoneyTable(int) {}
void sendBoardTo(int) {}
void makeBattleIsland(int) {}
void sendReadyFlags(int) {}
void checkAllIn() {}
int findPlayerBySubscriber(int) { return 0; }
int isServerSelf(int) { return 0; }
void handleReconnect(int, const uint8_t*, size_t) {}
void handleReadyFlags(int, const uint8_t*, size_t) {}
void handleLeaveBattle(int, const uint8_t*, size_t) {}
void handleSquidMove(int, const uint8_t*, size_t) {}
void resetLoginCounters() {}

// stand-in until built
Terr battleCentralIsland;
