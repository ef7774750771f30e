// The client's local files around the online game: its own fort file, the
// battle state file written every 10 s of a network battle, the choice of
// a new game server when the old one is lost, and the offer to rejoin.
#pragma once
#include <cstdint>

constexpr int STATE_FILE_SIZE = 944;
constexpr uint32_t STATE_FILE_VERSION = (10u << 16) + 62u;

void openFortFile(int* created);
void createNewFort();
void ensureSubscriberId();
void setMySubscriber(int subId, const char* handle);
int setMyHandle(const char* handle);
void applyRegisteredSubId();
void recoverTerritory();
void buildFortIslands(int created);
void makeMissionIslands();
void saveStateFile();
// The saved real time, or 0 when there is no usable state file.
int readStateFile();
void deleteStateFile();
const char* stateFilePath();
void stateFileTimer();
int offerStateReconnect();
void reconnectAfterServerLoss(int restart);
// The player id that becomes the game server after the old one was lost
// (from the player table as it stands): 0 when nobody can, -1 when the old
// server is not known (no player, or more than one, marked as host).
int chooseNewServer(int restart);
void initTerritoryEntry(uint8_t* entry, int islandIndex);
void addTerritory(int islandIndex);
// The state file's image as saveStateFile writes it (STATE_FILE_SIZE bytes).
void encodeStateFile(uint8_t* out);
// The next save of stateFileTimer (real time; the mode switch sets it).
void setNextStateSave(double when);
// Remembered from the last save or read of the state file: my player id,
// subscriber id and handle in that battle.
int stateOldPlayerId();
int stateOldSubId();
const char* stateOldHandle();
// Tests only: forgets what the last save or read left behind.
void resetLocalFilesForTest();
// The fort's random id (16 bits, not 0), drawn for a new fort.
extern int fortRandomId;
// Installs the subscriber identity, the state file and the login timer
// into the services that call them (start-up).
void installLocalFileServices();
// The fort of the given player for the battle: my own fort file for me,
// else that player's battle fort file.
void openBattleFortFile(int playerId);
