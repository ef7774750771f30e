// The client's connections: the version exchange, the logins to the root
// and challenge servers, the LAN search, the host and join lists from which
// a battle starts, the game server's login reply, the master handshake and
// the loss of a link.
#pragma once
#include <cstddef>
#include <cstdint>

class Transceiver;

constexpr int GAME_VERSION_MAJOR = 10;
constexpr int GAME_VERSION_MINOR = 62;

void registerConnectHandlers();

// Senders.
void sendRootRequest(int linkId);
void sendChalLogin(int areaKey, const uint8_t* territory);
void sendLanQuery();
void startLanSearch();
void sendChalLinkedFlag();
void sendMasterAsk();
void connectToServer(const char* addressText, int port, int challenge);

// Version checks against this program's version: 1 accepted.
int checkMetaVersion(int major, int minor);
int checkGameVersion(int major, int minor);

// Handlers.
void handleVersionQuery(int linkId, const uint8_t* zacket, size_t size);
void handleVersionReply(int linkId, const uint8_t* zacket, size_t size);
void handleRootReply(int linkId, const uint8_t* zacket, size_t size);
void handleChalLoginReply(int linkId, const uint8_t* zacket, size_t size);
void handleYouHost(int linkId, const uint8_t* zacket, size_t size);
void handleJoinServer(int linkId, const uint8_t* zacket, size_t size);
void handleLoginReply(int linkId, const uint8_t* zacket, size_t size);
void handleLanQuery(int linkId, const uint8_t* zacket, size_t size);
void handleChalPlayerAddr(int linkId, const uint8_t* zacket, size_t size);
void handleMasterHandshake(int linkId, const uint8_t* zacket, size_t size);

// Run by the battle's first state: the host list becomes the battle's
// players and this machine serves them.
void applyHostList(const uint8_t* zacket, size_t size);
void startTestServer();
void joinTestBattle();
void startMissionBattle();
void startTutorialBattle(const char* fortName);
void requestServerTakeover();

// The master watch of the lobby monitor state.
int findMaster();
void forgetMaster();
void runMasterWatch();

// The command "MetaRefresh": the root list again, in the meta world only.
void commandMetaRefresh();
// The command "LaunchRootServer" with its parameter.
void commandLaunchRootServer(int how);

// The key of the battle this machine serves from a host list (its central
// island entry is the game-server login's battleCentralIsland).
extern int32_t battleKey;
// My own lobby record arrived this many times since the meta world began.
extern int myRecordArrivals;
// The LAN search's key of this run.
extern int32_t lanSearchKey;
// The developer accounts of the test battle commands: the setting
// "testBattleAccounts", "handle:subscriber id" pairs separated by ','
// (at most four; empty by default: nobody may start or join a test battle).
int testBattleAccountCount();
// The subscriber id of account n (0..), its handle copied into name.
int testBattleAccount(int n, char* name, int size);
// Whether a host list (ZYouHost) can be used as it stands: 1..8 clients,
// player indices 0..7 used once, subscriber ids set and distinct, handles
// and addresses ended within their fields.
bool checkHostList(const uint8_t* zacket, size_t size);
