// The game-server login: the client's login request with its fort, the
// server's check of the player and the exchange that follows (options,
// player records, forts, the whole board, ready marks), rejoins, leaving,
// and the ready marks that start the battle.
//
// Who may log in: only a player of the battle's list (a subscriber id the
// host list gave), only from the address the lobby gave for that player
// when it gave one, never while that player is on a live link, and the
// server's own player only over its in-process link.  Everything a client
// receives here acts only when it comes from the game server (link 9);
// everything the server receives acts only for the player of the link.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"
#include "world/ChunkMap.h"

class Transceiver;

constexpr int SERVERBOARD_ZACKET_VERSION = 1;

constexpr int LOGIN_REQUEST_FIXED_LENGTH = 17;
constexpr int LOGIN_REPLY_LENGTH = 18;
constexpr int LOGIN_BEGIN_LENGTH = 34;
constexpr int FORT_DATA_FIXED_LENGTH = 16;
constexpr int READY_FLAGS_LENGTH = 8;
constexpr int RECONNECT_LENGTH = 8;
constexpr int LEAVE_BATTLE_LENGTH = 5;
constexpr uint32_t READY_START_BIT = 0x80000000u;
// Player flags of this module besides the PF_ ones of the player table.
constexpr int PF_LEFT_BATTLE = 0x4;
constexpr int PF_HOST = 0x8;

// The battle's central-island entry (from the host list on the game server,
// from ZLoginBegin on a client).
extern Terr battleCentralIsland;
// Set once this machine has built the battle's archipelago.
extern int hackBountyMade;
// Forts loaded for the battle on this machine (one per ZFortData).
extern int fortLoadCount;
// The login count of the battle (the next login order).
int loginCount();
// The login count and the last login from the login orders of the players
// that have logged in (a rejoin, a takeover of the game-server role).
void recountLogins();

void registerServerBoardHandlers();

// Client side.
void sendLoginRequest();
void handleLoginBegin(int linkId, const uint8_t* zacket, size_t size);
void handleFortDataPacket(int linkId, const uint8_t* zacket, size_t size);
void handleCreateArchipelago(int linkId, const uint8_t* zacket, size_t size);
void handleMoneyTable(int linkId, const uint8_t* zacket, size_t size);

// Server side.
void handleLoginRequest(int linkId, const uint8_t* zacket, size_t size);
int checkPlayerLogin(int linkId, int playerId);
void sendLoginBegin(int playerId);
void sendLoginReply(int playerId, int accepted);
void storeFort(int playerId, const uint8_t* image, int size);
void sendFort(int fromPlayer, int toPlayer, int predictable);
void SendPlayerData(int playerId, int subId);
void sendAllPlayerDataTo(int playerId);
void sendCreateArchipelago(int playerId);
void sendMoneyTable(int playerId);
void sendBoardTo(int playerId);
void makeBattleIsland(int playerId);
void sendReadyFlags(int playerId);
void checkAllIn();
int findPlayerBySubscriber(int subId);
int isServerSelf(int playerId);
void handleReconnect(int linkId, const uint8_t* zacket, size_t size);
void handleReadyFlags(int linkId, const uint8_t* zacket, size_t size);
void handleLeaveBattle(int linkId, const uint8_t* zacket, size_t size);
void handleSquidMove(int linkId, const uint8_t* zacket, size_t size);
// Forgets the login count and orders of the last battle (the mode switch).
void resetLoginCounters();

// Whether a login for playerId may be taken from the link (the battle's
// list, the lobby's address, no live link, the own player only in-process);
// why holds the reason of a refusal.
bool loginAllowed(int linkId, int playerId, const char** why);

// Developer aid: with the option "boardHashTrace" set, the game server
// after each login and every client on each ready mask trace
// "board hash H N": a hash of the board all machines share (every live
// world squid under a server or predictable sid) and its squid count.
uint64_t sharedBoardHash(int* count);
void traceBoardHash();

// The squids (contents included) the last sendBoardTo transmitted.
extern int lastBoardSquids;
