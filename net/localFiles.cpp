#include "net/localFiles.h"

void openFortFile(int* created)
{
    if (created)
        *created = 0;
}
void createNewFort() {}
void ensureSubscriberId() {}
void setMySubscriber(int, const char*) {}
int setMyHandle(const char*) { return 0; }
void applyRegisteredSubId() {}
void recoverTerritory() {}
void buildFortIslands(int) {}
void makeMissionIslands() {}
void saveStateFile() {}
int readStateFile() { return 0; }
void deleteStateFile() {}
const char* stateFilePath() { return ""; }
void stateFileTimer() {}
int offerStateReconnect() { return 0; }
void reconnectAfterServerLoss(int) {}
void initTerritoryEntry(uint8_t*, int) {}
void addTerritory(int) {}
void openBattleFortFile(int) {}
