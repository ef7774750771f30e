// Construction: a player's wish to put a piece at a place becomes pieces on
// the board of every machine.  The client predicts the drop under client
// sids and asks the game server; the game server checks money, placement
// and producer, creates the pieces under server sids and announces them;
// every machine replaces its predicted pieces, charges the owner once and
// starts the build.  Also the refunds and refusals, the gift of Vorm Power
// between players and the carrier drop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BaseProcess.h"
#include "core/BoardCoord.h"
#include "net/zacket/zacketTypes.h"

constexpr int BUILD_REQUEST_LENGTH = 25;
constexpr int PIECE_PLACED_FIXED_LENGTH = 27;
constexpr int BUILD_REFUSED_LENGTH = 15;
constexpr int CARRIER_DROP_LENGTH = 8;
constexpr int SEND_BUCKS_LENGTH = 11;
constexpr int CONSTRUCTION_STATE_MAX_LENGTH = 9 + 4 + 8 + 8 + 1;
constexpr int MAX_SIDS = 20;
constexpr int MAX_CANON_CELLS = 18;
constexpr uint32_t DESTROY_REPLACED = 0x2000000;
constexpr double DEFAULT_BUILD_SECONDS = 10.0;
constexpr double DELIVERY_BUILD_SECONDS = 0.6;
constexpr uint32_t pushAsideGenus = 0x10444200;
constexpr uint32_t priestBuiltGenus = 0x404200;
constexpr int PLACED_WHOLE = 1;

// A computer player is dropping a piece (noProducerNeeded: net/state.h).
extern int aiPlacing;

// The local player's last build places, newest first.
extern BoardCoord lastBuildPlaces[5];
extern int lastBuildIndex;

// Client side (the refusal is handled with the board replication,
// net/ClientBoard.h).
void placeHeldPiece(int holderSid, float x, float y, int canon, int rotation);
// The prediction and request of a piece of a type (the held piece's body).
void predictAndRequest(int type, float x, float y, int canon, int rotation, int extra);
void handlePiecePlaced(int linkId, const uint8_t* zacket, size_t size);

// Game-server side.
void handleBuildRequest(int linkId, const uint8_t* zacket, size_t size);
bool placePiece(int type, float x, float y, int player, int canon, int rotation, int flags, double startTime,
                int extra);
bool broadcastPlacedPiece(int type, float x, float y, int player, int canon, int rotation, int flags,
                          double startTime, int extra);
void handleCarrierDrop(int linkId, const uint8_t* zacket, size_t size);
void handleSendBucks(int linkId, const uint8_t* zacket, size_t size);
void handleConstructionState(int linkId, const uint8_t* zacket, size_t size);
// The length of a build state with the mask, and the receive check of the
// zacket layer: the length the mask asks for.
int constructionStateLength(int mask);
bool constructionStateFits(const uint8_t* zacket, size_t size);

// Shared steps.  `charged` tells refundBuildCost whether this machine's copy
// of the player's money paid the cost: only a charge made is refunded.
void realizePlacedPieces(int type, float x, float y, int canon, int rotation, int owner, int count,
                         const int* sids, bool underConstruction, int extra);
void refundBuildCost(int type, int player, bool charged);
void refuseBuild(int type, int player, float x, float y, int canon, int rotation);
void reportBuildCheat(int type, int player, float x, float y, int canon, int rotation);
double startDelivery(int player, int sid, double startTime);
void startConstruction(int sid, double seconds);
void extendConstruction(int formSid, int amount);
void pushUnitsAside(float x, float y, int type);
void sendBucks(int recipient, int amount);

// The checks a received placement passes before anything reads the type
// table or walks a canon.
bool validPlacementArgs(int type, int canon, int rotation);
// Whether a type may be built by a player (deck or technology).
bool playerMayBuild(int player, int type);

class ConstructionProcess : public BaseProcess {
public:
    int pack(uint8_t* buffer, int withParent, int full) override;
    void run() override;
    void onKill(uint32_t popFlags) override;
    int start() override { return 1; }
    uint8_t dirty = 0xFF;
    double startTime = 0;
    double endTime = 0;
    uint8_t spare = 0;
    // Sends the changed fields to the clients (the game server only).
    void transmitState();
};
ConstructionProcess* constructionOf(int sid);

// Where the messages go; null means the zacket layer.
extern void (*constructionSendHook)(int link, const uint8_t* zacket);
extern void (*constructionBroadcastHook)(const uint8_t* zacket);

void registerConstructionZackets();
void installConstruction();
