#include "net/connect.h"

void registerConnectHandlers() {}
void sendRootRequest(int) {}
void sendChalLogin(int, const uint8_t*) {}
void sendLanQuery() {}
void startLanSearch() {}
void sendChalLinkedFlag() {}
void sendMasterAsk() {}
void connectToServer(const char*, int, int) {}
int checkMetaVersion(int, int) { return 1; }
int checkGameVersion(int, int) { return 1; }
void handleVersionQuery(int, const uint8_t*, size_t) {}
void handleVersionReply(int, const uint8_t*, size_t) {}
void handleRootReply(int, const uint8_t*, size_t) {}
void handleChalLoginReply(int, const uint8_t*, size_t) {}
void handleYouHost(int, const uint8_t*, size_t) {}
void handleJoinServer(int, const uint8_t*, size_t) {}
void handleLoginReply(int, const uint8_t*, size_t) {}
void handleLanQuery(int, const uint8_t*, size_t) {}
void handleChalPlayerAddr(int, const uint8_t*, size_t) {}
void handleMasterHandshake(int, const uint8_t*, size_t) {}
void applyHostList(const uint8_t*, size_t) {}
void startTestServer() {}
void joinTestBattle() {}
void startMissionBattle() {}
void startTutorialBattle(const char*) {}
void requestServerTakeover() {}
int findMaster() { return -1; }
void forgetMaster() {}
void runMasterWatch() {}
