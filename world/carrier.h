// Carriers: the units that walk or float over the board and carry things
// inside themselves (walkers, the bulf, balloons and the priest).  The class
// and its kinds, the cargo rules (what can be picked up, where a load is set
// down), the fall of a walker that loses the ground under it, the balloon
// shadows, the rain walker's theft, the release of a captured priest and the
// pick-up zacket.  Decisions are taken on the game server; the other
// machines follow the zackets it sends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"
#include "world/unit.h"

class PathProcess;

// List flags of carried contents.
enum : uint16_t {
    CFF_CAST = 1,       // a bomb spell, cast from the unit's menu
    CFF_CARGO = 0x20,   // plain cargo: a nugget, a priest, a gem, a piece
};

// Timed events of the carriers.
enum {
    RAIN_BALLOON_ANIM_EVENT = 3,
    SHOW_CARGO_EVENT = 1169,
    CRACKED_BRIDGE_EVENT = 1170,
    DROP_PAUSE_EVENT = 1171,
    UNIT_FALL_EVENT = 20741,
};
// The fall timer's event band (a reused timer keeps its own event number
// when it lies in it).
constexpr int FALL_EVENT_BAND_FIRST = 20736;
constexpr int FALL_EVENT_BAND_LAST = 20751;
// Steps of a fall before the game server removes the unit, and their period.
constexpr int FALL_STEPS = 100;
constexpr float FALL_STEP_PERIOD = 0.05f;

// The genus bits the cargo rules look at.
constexpr uint32_t PICK_UP_GENUS = gPRIEST | gBURIED | gNUGGET;

class Carrier : public Unit {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    void contentChanged(int contentSid, int how) override;
    // Asked by the path process before each step.
    int shouldHalt() override;
    // The path ended: the unit's automatic work (carrierWork.cpp).
    int pathFinished(int geyserTarget, int dropTarget) override;
    // A new path: a geyser in its target cell becomes the geyser target.
    void pathPlanned(float x, float y, BaseProcess* process) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void buildMenu() override;
    int onClick(uint32_t event) override;

    // Added operations.
    // The ground under the unit vanished: the fall starts; answers 1.
    virtual int fall();
    // A walker over a cell without island ground or bridge begins to fall
    // (the answer of fall); 0 otherwise.
    virtual int checkFooting();

    struct PickUpCandidate {
        int sid;
        int isBuried;
    };
    // The first squid in the cell of (x, y) the unit may take.
    PickUpCandidate findPickUpCandidate(float x, float y);
    // Whether the unit may take this squid (the rules of the search above).
    bool mayPickUp(int sid);
    // Where a carried content of the type would be set down; invalidCoord
    // when nowhere.
    BoardCoord dropPointFor(int typeNum);
    // Picks up what lies under the unit: the game server acts at once, a
    // client asks the game server.
    void requestPickUp();
    bool isIncapacitated() const;
    PathProcess* getPathProcess();
    // Orders (unitOrders.cpp).
    void requestMove(float x, float y, int flag);
    void unloadContent(int contentSid);
};
static_assert(sizeof(Carrier) == SQUID_SLOT_SIZE);

class RainWalker : public Carrier {
public:
    uint32_t postPop(uint32_t popFlags) override;
    int shouldHalt() override;
};
static_assert(sizeof(RainWalker) == SQUID_SLOT_SIZE);

// Sun and wind balloons: the island id word of the slot holds the shadow's sid.
class Balloon : public Carrier {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    bool isSaveable() override;

    int shadowSid() const { return islandId; }
};
static_assert(sizeof(Balloon) == SQUID_SLOT_SIZE);

class RainBalloon : public Balloon {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
};
static_assert(sizeof(RainBalloon) == SQUID_SLOT_SIZE);

// The carrier of a sid, or null for anything else (priests included).
Carrier* carrierAt(int sid);

bool isGroundUnitType(int typeNum);
bool isPriestOrRainWalker(int typeNum);

// The remembered targets of the unit's path process ((0, 0) without one).
void getPathTargets(int sid, int* geyserTarget, int* dropTarget);
void setPathTargets(int sid, int geyserTarget, int dropTarget);
// The unit's path process form sid, or 0.
int hasPathProcess(int sid);
// The unit's running step-aside count (0 without a path process).
int stepAsideCountOf(int sid);

// The fall timer of a walker-genus squid, or null.
class RegularProcess;
RegularProcess* unitFallTimer(int sid);
void stopFall(int sid);

// Where the carrier sets down a content of the type (false: nowhere); a
// holder that is no carrier keeps x and y.
bool carrierDropPoint(int carrierSid, int contentType, float* x, float* y);

// The first cast spell of the unit is destroyed (a new gem is buried
// unless it was the priest's own spell).
void dropSpell(int sid);
// The game server: a captured priest the unit holds is set free where the
// unit began to fall.
void releaseCarriedPriest(int sid);
// The game server: a rain walker without cargo robs a unit in its cell.
// 1 after a theft.
int rainWalkerSteal(int sid);
// The game server: a unit on a cracking bridge walks to the nearest sound
// surface of its graph.
void moveOffCrackedBridge(int sid);

// The pick-up zacket: a client's request on the game server (the server
// checks the sender, the owner and the reach), and the game server's own.
constexpr int CARRIER_PICK_UP_LENGTH = 9;
void handleCarrierPickUp(int linkId, const uint8_t* zacket, size_t size);
// The carrier takes the item (a gem is dug up first); the game server only.
void carrierTakeItem(int carrierSid, int itemSid);

// Forgets the theft counter shared by the rain walkers (a game reset).
void resetCarriers();

// Start-up: the factories of the carrier kinds go into the type table (from
// registerPieceFactories), and the services and zackets are bound here.
void registerCarrierFactories();
void installCarriers();
