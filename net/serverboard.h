// The game-server login: the client's login request with its fort, the
// server's check of the player and the exchange that follows (options,
// player records, forts, the whole board, ready marks), rejoins, leaving,
// and the ready marks that start the battle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/ChunkMap.h"

class Transceiver;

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

// stand-in until built
// The central-island entry of the battle (stored from the host list).
extern Terr battleCentralIsland;
