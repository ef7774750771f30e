// The players of a game: one record per player id 1..8 (record 0 is never
// used), the local player's identity and core data, alliances, producers,
// learned technology, the player squid and the cached core data of the
// other players of a battle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BoardCoord.h"
#include "core/Squid.h"
#include "shell/GrowList.h"

class Deck;
class Ai;

constexpr int INVALID_PLAYER_ID = 0;
constexpr int FIRST_REAL_PLAYER = 1;
constexpr int END_REAL_PLAYERS = 9;
constexpr int MAX_PLAYERS = 9;
constexpr int INVALID_SUBSCRIBER_ID = 0;

constexpr int PLAYER_NAME_LEN = 32;
constexpr int PLAYER_ADDRESS_LEN = 30;
constexpr int MY_NAME_LEN = 45;  // 44 characters and the end
constexpr int PRODUCER_CAPACITY = 30;
constexpr int NO_START_ISLAND = 127;
constexpr int CHEATER_BIT = 0x400;
constexpr int AI_SUBSCRIBER_BASE = 10000;
constexpr int MAX_TYPE_LIST = 40;

enum {
    PF_LOGGED_IN = 0x01,
    PF_EVER_LOGGED_IN = 0x02,
    PF_IS_AI = 0x20,
    PF_READY = 0x40,
    PF_DRAW_OFFERED = 0x80,
    PF_DISCONNECTED = 0x100,
};

// Content list flags of the player table: a learned technology, a type a
// producer can make.
enum { CFF_LEARNED = 4, CFF_PRODUCES = 16 };

// Contact flags.
enum { CONTACT_IN_BATTLE = 32, CONTACT_ALLY = 64 };

// The progress record: 10 bytes wherever it is stored or sent.
struct CoreData {
    uint16_t gamesPlayed = 0;
    uint16_t gamesCompleted = 0;
    uint8_t rank = 0;
    uint8_t altarLevel = 0;
    uint32_t techBits = 0;

    static constexpr int SIZE = 10;
    void clear();
    // Little-endian, packed.
    void write(uint8_t* out) const;
    void read(const uint8_t* in);
    // gamesCompleted * 100 / gamesPlayed in 0..100; 100 before the first game.
    int reliability() const;
};
int getTechBit(const CoreData& cd, int techBitIndex);
void setTechBit(CoreData& cd, int techBitIndex, int value);
// Over the set technology bits: the owning type's level + 1; plus the altar level.
int techLevelSum(const CoreData& cd);

class Player {
public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    GrowList producers;
    char name[PLAYER_NAME_LEN];
    int32_t subId;
    char address[PLAYER_ADDRESS_LEN];
    int32_t flags;
    int32_t allianceMask;
    int32_t loginOrder;
    int32_t predictableCount;
    Deck* deck;
    CoreData coreData;
    int32_t startIsland;
    // Kept twice by the temple and altar code; the copies are written together.
    int32_t firstTempleSid, debugFirstTempleSid;
    int32_t inProcessTempleSid, debugInProcessTempleSid;
    int32_t firstAltarSid, debugFirstAltarSid;
    int32_t inProcessAltarSid, debugInProcessAltarSid;
    int32_t playerSquidSid;
    int32_t pendingSacrifice;
    uint8_t reserved[2];
    BoardCoord priestPos;
    Ai* brain;

    int getPlayerId() const;
    void attachBrain(Ai* ai);
    BoardRect startArea() const;

    void allyWith(int other);
    void breakAllianceWith(int other);
    bool isAlliedWith(int other) const;
    void sendAllianceMask();
    void setCheater(bool on);
    bool isCheater() const;

    // Player messages (playerMessages.cpp).
    void sendData(int link);

    void setTempleSids(int first, int inProcess);
    void setAltarSids(int first, int inProcess);
};

// The table; null until createPlayers.
extern Player* players;
// The record of an id 0..8 (null for others or before the table exists).
Player* getPlayer(int id);

extern int myTemplateSlot;
extern int playerIdKnown;
extern int mySubId;
extern char myName[MY_NAME_LEN];
extern int coreDataKnown;
extern CoreData* _myCoreData;
extern CoreData lastKnownCoreData;
struct CachedCoreData {
    int32_t subId = 0;
    CoreData coreData;
};
extern CachedCoreData cachedCoreData[MAX_PLAYERS];
extern int allianceMatrix[MAX_PLAYERS][MAX_PLAYERS];
extern int nextLoginOrder;
extern int lastLoginPlayerId;

void createPlayers();
void clearPlayersForGame();
int myPlayerId();
void setMyPlayerId(int id, int templateSlot);
CoreData* myCoreData();
CoreData* myCachedCoreData();
Player* playerBySubscriber(int subId);
const char* playerName(int id);
bool isPlayerLoggedIn(int id);
bool allPlayersEverLoggedIn();
bool allPlayersConnectedOrAI();
int myPlayerSid();
int playerSid(int id);
int createPlayerSquid(int id);

int countAssignedPlayers();
int countUnconnectedPlayers();
int countEverLoggedInPlayers();
int countConnectedPlayers();
int countReadyPlayers();
int countDisconnectedPlayers();
int countPendingPlayers();

void setAllianceMask(int id, int mask);

int addProducer(int id, int sid);
void removeProducer(int id, int sid);
int findProducerFor(int id, int typeNum, float x, float y);
int nearestSquidOfPlayer(float x, float y, const int* sids, int count, int id);
bool playerHasProducerOf(int id, int typeNum);
bool hasLearned(int id, int typeNum);
void learnTechnologyFor(int id, int typeNum);
void clearTechnology(int id);
void grantTechnologyList(int id, const char* listText);
void parseTypeList(GrowList& list, const char* listText);

bool cachedCoreDataHasTech(int id, int typeNum);
int grantCachedTech(int id, int typeNum);
void setCachedCoreData(int id, int subId, const CoreData& cd);
void cacheBattleCoreData();
void applyCachedCoreData(int id);

void setDefaultPlayers();
void applyPendingSacrifice();
// End-of-frame check that the doubled temple and altar sids agree.
void checkPlayerSids();

// The squid class of type "player": one per player, holding its learned
// technologies as contents.
class PlayerSquid : public MainSquid {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    void contentChanged(int contentSid, int how) override;
    float regularUpdate(int param, int callCount, float lastValue) override;
    bool isSaveable() override { return false; }
    virtual void debugPrint();
};

// ------------------------------------------------------------ services

// One lobby player as the player table reads it.
struct LobbyPlayerView {
    int flags = 0;      // bit 1: the record is in use
    int battleId = 0;
    int battleSlot = 0; // 0..7
    int subId = 0;
    int key = 0;        // the lobby key of the record
    const char* name = "";
    CoreData coreData;
};

// What the player table calls in the network, the screens, the world and
// the player file; null means "nothing there" or "nothing to do".
struct PlayerServices {
    // lobby player i of 40: false when the record is empty or unknown
    bool (*lobbyPlayerAt)(int index, LobbyPlayerView* out) = nullptr;
    // text form of the peer address of a link ("" when none)
    const char* (*linkPeerAddress)(int link) = nullptr;
    // marks the local player file departed and saves it
    void (*markDeparted)() = nullptr;
    // the chunk rectangle (x1, y1 exclusive) of a player's start slot; false without one
    bool (*startChunkArea)(int playerId, int startIsland, BoardRect* out) = nullptr;
    // surface graphs; null: the world's own
    int (*graphIdAt)(float x, float y) = nullptr;
    int (*graphIdOfSquid)(int sid) = nullptr;
    // the world's outposts
    // altar rewards and the world's clean-up after the default players
    void (*altarReward)(int value, int playerId) = nullptr;
    void (*altarRewardDone)(int playerId) = nullptr;
    void (*cleanNoIslandPieces)() = nullptr;
    // battle state
    bool (*isBattleDecided)() = nullptr;
    void (*saveStateFile)() = nullptr;
    // the full-deck switch of the piece deck
    bool (*fullDeck)() = nullptr;
    // pages and status notices; null: the screens' own
    void (*tell)(const char* page) = nullptr;
    // a page naming other players: its parameters are texts, never templates
    void (*tellNaming)(const char* page, const char* const* texts, int count) = nullptr;
    void (*setStatusNotice)(int kind, int playerId, int show, int otherPlayerId) = nullptr;
    void (*refreshVormPowerDisplay)() = nullptr;
};
// The screens' services, or the hooks above when they are set.
void playerTell(const char* page);
// Game server only: the player's record to every logged-in player.
void sendAllPlayerData(Player& player);
void playerTellNaming(const char* page, const char* const* texts, int count);
void playerStatusNotice(int kind, int playerId, int show, int otherPlayerId);
void playerRefreshVormPower();
extern PlayerServices playerServices;
