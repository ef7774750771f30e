// The messages that keep the player records, alliances and draw offers in
// step between the machines of a battle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"

constexpr int PLAYER_ZACKET_VERSION = 1;
constexpr int PLAYER_DATA_FIXED_LENGTH = 59;  // the name follows
constexpr int PLAYER_DATA_MAX_LENGTH = PLAYER_DATA_FIXED_LENGTH + 32;
constexpr int ALLIANCE_MASK_LENGTH = 9;
constexpr int PLAYER_PAIR_LENGTH = 6;  // request, confirm, break, draw offer
constexpr double DRAW_WINDOW_SECONDS = 20.0;

// The end of the current draw window on the game server (game seconds);
// 0 when no window is open.
extern double drawDeadline;

// The fields of a player data message.
struct PlayerDataFields {
    char address[30];
    int32_t allianceMask;
    int32_t subId;
    int32_t flags;
    int playerId;
    int loginOrder;
    int predictableCount;
    int pendingSacrifice;
    uint8_t reserved[2];
    int altarLevel;
    char name[32];
};
// Builds a player data message into out (PLAYER_DATA_MAX_LENGTH bytes);
// answers its length.
int buildPlayerData(const PlayerDataFields& f, uint8_t* out);
// False (and out untouched) when the message is short, has another length,
// an id outside 1..8 or a text without its end.
bool readPlayerData(const uint8_t* z, size_t size, PlayerDataFields& out);

// This machine holds the game server's role.
bool holdsServerRole();
// The player a link speaks for on the game server: a player's own link, or
// this machine's own player for its own link; 0 for any other.
int playerOfLink(int link);

void handlePlayerData(int link, const uint8_t* z, size_t size);
void handleAllianceMask(int link, const uint8_t* z, size_t size);
void handleAllianceRequested(int link, const uint8_t* z, size_t size);
void handleAllianceComplete(int link, const uint8_t* z, size_t size);
void handleAllianceBroken(int link, const uint8_t* z, size_t size);
void handleDrawOffer(int link, const uint8_t* z, size_t size);

// The alliance commands: request, confirm or break an alliance of the local
// player with another, on the game server.
void sendAllianceMessage(int type, int otherPlayerId);
// Forgets the alliance requests the boss has seen (a new game).
void clearAllianceRequests();
void offerDraw();
void withdrawDrawOffers();

// Binds the handlers to their message types; safe to call again.
void registerPlayerZackets();

// Where the messages go; null means the zacket layer.
extern void (*playerSendHook)(int link, const uint8_t* zacket);
extern void (*playerBroadcastHook)(const uint8_t* zacket);
