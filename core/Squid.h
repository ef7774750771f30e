// The squid list and the classes that live in its slots.
//
// Every game object lives in one fixed slot of the squid list and is named by
// its sid, the slot's index. A type's factory installs its class in the slot;
// classes add no fields beyond the slot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/BoardCoord.h"
#include "core/VeltType.h"
#include "net/zacket/zacketTypes.h"

class BaseProcess;
class Squid;
class MainSquid;

// ------------------------------------------------------------ sids

constexpr int NUM_SQUIDS = 32000;
constexpr int FIRST_CLIENT_SID = 5;
constexpr int FIRST_SERVER_SID = 6000;
constexpr int FIRST_PREDICTABLE_SID = 14000;

// allocSid / createSquid range.
enum { ALLOC_SERVER = 0, ALLOC_PREDICTABLE = 1, ALLOC_CLIENT = 2 };

// List flags (Squid::flags).
enum : uint8_t {
    SF_FREE = 1,
    SF_DEAD = 2,
    SF_VOID = 4,
    SF_CONTAINED = 8,
    SF_XMIT_JUST_CREATED = 0x10,
    SF_LEVEL_MASK = 0xE0,
};
constexpr int SF_LEVEL_SHIFT = 5;

// Display flags (Squid::displayFlags).
enum : uint8_t {
    DF_ABSTRACT = 1,
    DF_OVERDRAW = 2,
    DF_SELECTED = 4,
    DF_ASTRAL = 8,
    DF_INVISIBLE = 0x10,
    DF_PARALYSED = 0x20,
    DF_IN_WORLD = 0x80,
};

// Pop flags: the word passed to destroy, pop, unpop and their hooks.
enum : uint32_t {
    pfFIRST_POP = 1,
    pfSERVER_POP = 8,
    pfCLIENT_POP = 0x10,
    pfPREDICTABLE = 0x20,
    pfDONT_TRANSMIT = 0x40,
    pfPROCESS_DEBUG = 0x80,
    pfINTO_CONTAINER = 0x100,
    pfDESTROY_GRAPH = 0x800,
    pfANIM_DIRTY = 0x2000,
    pfKILLED_BY_DAMAGE = 1u << 20,
    pfNO_REFUND = 1u << 21,
    pfSKIP_GRAPHS = 1u << 25,
    pfKILLED_BY_BOMB = 1u << 26,
};
constexpr int PF_KILLER_SHIFT = 16;  // bits 16..19: the destroying player

// Results of the path hooks.
enum { haltNO = 10, haltYES = 11, haltALREADY_DEAD = 12 };
enum { pathKILL = 1000, pathALREADY_DEAD = 1001, pathLINGER = 1002 };

// ------------------------------------------------------------ type facts

// The type record of a number; a default record before the table exists or
// for a number outside it.
const VeltType& typeOf(int typeNum);

// Residence, geyser, dais and emplacement: they block their inner cells and
// mark the surfaces beside them.
constexpr uint32_t gSIDE_MARKING = gRESIDENCE | gGEYSER | gDAIS | gEMPLACEMENT;

// The type flag that puts a squid on the placement-influence list (set by
// the type table; 0 = none).
extern uint32_t typeFlagPlacementInfluence;

// The larger extent in cells of a frame of a type (the two floats that open
// its frame header); when set, replaces the reading of the shape table.
extern float (*squidFrameExtentHook)(int typeNum, int frame);
// The extent of a frame in cells from the shape database (1 without one).
float shapeFrameExtent(int typeNum, int frame);
float frameExtentOf(int typeNum, int frame);

// ------------------------------------------------------------ the slot

constexpr size_t SQUID_SLOT_SIZE = 40;

class Squid {
public:
    // Operations in the order of their slots.
    virtual int getParentSid() const;
    virtual int getPrevSid() const;
    virtual void setParentSid(int sid);
    virtual void setPrevSid(int sid);
    virtual void destroy(uint32_t popFlags);
    virtual void onDestroy(uint32_t popFlags);
    virtual void postDestroy(uint32_t popFlags);
    virtual void containerDestroyed(int containerSid);
    virtual uint32_t postPop(uint32_t popFlags);
    virtual void contentChanged(int contentSid, int how);
    virtual void init();
    virtual void initTaken();
    virtual uint32_t firstPopFlags();
    virtual void watchedEvent(int watchedSid, int dependFormSid);
    virtual int shouldHalt();
    virtual int pathFinished(int pickupSid, int dropSid);
    virtual void pathStarted();
    virtual void pathPlanned(float x, float y, BaseProcess* process);
    virtual void unpop(uint32_t popFlags);
    virtual void pop(uint32_t popFlags);
    virtual void popInto(int containerSid, uint32_t popFlags);
    virtual int writeState(uint8_t* buffer);
    virtual int writeSmallState(uint8_t* buffer, int destination, uint32_t popFlags);
    virtual float regularUpdate(int param, int callCount, float lastValue);
    virtual bool isSaveable();
    virtual void reserved();
    virtual const char* getDescription();
    virtual int handleCommand(uint32_t event, intptr_t param1, intptr_t param2);
    virtual void debugDump();

    // ---- non-virtual members
    int getSid() const;
    int getType() const { return typeNum; }
    const VeltType& getVeltType() const { return typeOf(typeNum); }
    uint32_t getTypeFlags() const { return getVeltType().typeFlags; }
    uint32_t getGenus() const { return getVeltType().genus; }
    int getGroup() const { return getVeltType().group; }
    int getTheme() const { return getVeltType().theme; }
    int getNumFrames() const { return getVeltType().numFrames; }
    int getQ() const { return q; }
    void setQ(int v) { q = (uint16_t)v; }
    void assignQ(int v) { q = (uint16_t)v; }
    void setIslandId(int id);
    int getIslandId() const;
    bool isIslandPiece() const;
    int getNext() const { return next; }
    void setNext(int n);
    int getHead() const { return head; }
    void setHead(int h) { head = (uint16_t)h; }

    bool isValid() const;
    bool isFree() const { return flags & SF_FREE; }
    bool isDead() const { return flags & SF_DEAD; }
    bool isVoid() const { return flags & SF_VOID; }
    bool isContained() const { return flags & SF_CONTAINED; }
    bool isForm() const { return typeNum < FIRST_WORLD_TYPE; }
    bool isClientSid() const;
    bool isAbstract() const { return displayFlags & DF_ABSTRACT; }
    bool isAstral() const { return displayFlags & DF_ASTRAL; }
    bool isSelected() const { return displayFlags & DF_SELECTED; }
    bool isInWorld() const { return displayFlags & DF_IN_WORLD; }
    // Sends the state (mode -2: the small state) to a player or (-1) to all.
    void transmit(int destination, int mode, uint32_t popFlags);
    int wantsEffect() const { return 1; }

    // Re-runs the factory of typeNum for this slot.
    Squid* placeClass();
    // Gives a VOID squid another type of the same footprint.
    Squid* changeType(int newType);

    // Common tail of popAt, the container insert and the forms' pop.
    void popTail(uint32_t popFlags);
    // Puts a squid into a container's list (the base popInto's tail).
    void containerInsert(int containerSid, uint32_t popFlags);
    // Takes a contained squid out of its container's list.
    void containerRemove();

    // ---- the fields of the slot (after the class table)
    uint16_t next;
    uint16_t head;
    uint16_t islandId;
    uint8_t typeNum;
    uint8_t flags;
    uint16_t q;
    // x: while contained, parentSid then prevSid in the same four bytes
    union {
        float x;
        uint16_t containerLink[2];
        uint8_t xBytes[4];
    };
    float y;
    uint16_t screenX;
    uint16_t screenY;
    int16_t hitPoints;
    uint8_t graphNumber;
    uint8_t hashLevel;
    uint8_t playerId;
    uint8_t z;
    uint8_t frame;
    uint8_t displayFlags;
};
static_assert(sizeof(Squid) == SQUID_SLOT_SIZE, "the squid slot is 40 bytes on a 64-bit build");

// The world object: every type from 70 up.
class MainSquid : public Squid {
public:
    void onDestroy(uint32_t popFlags) override;
    void postDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    void init() override;
    void initTaken() override;
    void unpop(uint32_t popFlags) override;
    void pop(uint32_t popFlags) override;
    void popInto(int containerSid, uint32_t popFlags) override;
    int writeState(uint8_t* buffer) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void debugDump() override;

    // Added operations, in slot order.
    virtual void setPlayerId(int newPlayerId);
    virtual int getDisplayFrame();
    virtual int setSelected(int on);
    virtual int getLevel();
    virtual void setLevel(int n);
    virtual void registerDisplay();
    virtual void registerDisplayDirty();
    virtual void popAt(float x, float y, uint32_t popFlags);
    virtual void popAtHotspot(int otherSid, const uint8_t* frameHeader, uint32_t popFlags);
    virtual int takeDamage(int amount, int attackerPlayer, int attackerSid);
    virtual bool isImmuneTo(int attackerSid);
    virtual bool isNearPlacement(float x0, float y0, float x1, float y1, float cx, float cy,
                                 float squaredRadius, uint32_t genus);
    // A mana source's reach: whether a place (its rectangle, centre and the
    // square of its half-diagonal, for a type of that genus) lies in range.
    // Sources (batteries, vortices) answer it; the base answers false.
    virtual bool inManaRange(float x0, float y0, float x1, float y1, float cx, float cy, float squaredRadius,
                             uint32_t genus);
    virtual void drawOverdraw(int screenX, int screenY);
    virtual void buildMenu();
    virtual int onClick(uint32_t event);
    virtual bool hitTest(int screenX, int screenY);

    // ---- non-virtual members
    int getGraphNumber() const { return graphNumber; }
    void setGraphNumber(int n) { graphNumber = (uint8_t)n; }
    void setHitPoints(int hp) { hitPoints = (int16_t)hp; }
    bool hasHitPoints() const;
    int getMaxHitPoints() const;
    BoardRect getFootprintRect() const;
    BoardCoord getTopLeft() const;
    char getFrameSequence() const;
    int getSequenceIndex() const { return getFrameSequence() - 'A'; }
    int getFrameFlags() const;
    bool hasGroup() const { return getGroup() != NO_GROUP; }
    uint32_t getMobileGenus() const { return getGenus() & (gWALKER | gBALLOON | gFLYER); }
    void setFrame(int newFrame, uint32_t popFlags);
    int stepFrame(int delta, uint32_t popFlags);
    int stepFrameBack(int delta, uint32_t popFlags) { return stepFrame(-delta, popFlags); }
    int computeLevel();
    bool hasLevel() const;
    // Applies display flags from a state, keeping the local selected and
    // overdraw bits.
    void setRemoteDisplayFlags(int newFlags);
    bool holdsOnlyForms() const;
    int getPlayerId() const { return playerId; }
};

// The 16 bytes from y to the end of the slot: the kind fields of the forms.
constexpr int SQUID_KIND_BYTES = 16;
inline uint8_t* squidKindBytes(Squid* s) { return reinterpret_cast<uint8_t*>(&s->y); }
static_assert(sizeof(MainSquid) == SQUID_SLOT_SIZE, "classes add no fields beyond the slot");

// The particle placeholder dies with the squid it watches.
class ParticlePlaceHolder : public MainSquid {
public:
    void watchedEvent(int watchedSid, int dependFormSid) override;
};

// Installs class T in the slot of sid, keeping the slot's fields.
Squid* installSquidClass(int sid, Squid* (*construct)(void* slot));
template <class T>
Squid* installClass(int sid)
{
    static_assert(sizeof(T) == SQUID_SLOT_SIZE, "a squid class adds no fields beyond the slot");
    return installSquidClass(sid, [](void* slot) -> Squid* { return new (slot) T; });
}
template <class T>
Squid* squidFactory(int sid, int)
{
    return installClass<T>(sid);
}

// ------------------------------------------------------------ the list

extern int numSquids;
extern int predictableCount;

void initSquidList(int count);
int allocSid(int allocFlags);
void freeSid(int sid);
Squid* createSquid(int typeNum, int allocFlags);
Squid* takeSquid(int typeNum, int sid);
void rebuildServerFreeList();
inline bool isSidRobust(int sid) { return 0 < sid && sid < 0xFFFF; }
inline bool isClientSid(int sid) { return 4 < sid && sid < FIRST_SERVER_SID; }
// The squid in the slot of a sid (a free slot holds the plain Squid class).
Squid* squidAt(int sid);
MainSquid* mainSquidAt(int sid);
// True for 1 <= sid < numSquids.
bool isValidSid(int sid);
int clientFreeHead();
int serverFreeHead();

// The last 20 freed sids with their types, newest first: group 0 client
// sids, group 1 all others.
struct FreedSid {
    uint16_t sid;
    uint8_t typeNum;
};
void recordFreedSid(int sid, int typeNum);
void clearFreedSids();
const FreedSid* freedSids(int group);  // 20 entries, sid 0 = empty

// Hook counters of the destroy, post-destroy and post-pop chains: the
// caller raises them, the base hooks lower them.
extern int curDestroy;
extern int curPostDestroy;
extern int curPostPop;

// The kill code that takeDamage remembers on the server: reported once by
// the next small state of that sid.
int takeKillCode(int sid);

constexpr int TRANSMIT_BUFFER_SIZE = 2048;
constexpr int SQUID_STATE_LENGTH = 24;
constexpr int SQUID_SMALL_STATE_LENGTH = 8;
constexpr int SQUID_ZACKET_VERSION = 1;

// Set while the squid dump leaves out the link fields and frames.
extern int quietSquidDump;

// Player colour slot 0..7 of a player in battle mode, else 8.
int playerColorIndex(int playerId);

// ------------------------------------------------------------ services

// Services of the game world, the screens, the computer players, the
// network and the renderer that the squid code calls. All are null by
// default, which means "nothing to do" (or the stated default).
struct SurfaceRecord {
    float x, y;
    int typeNum;
    int facing;
    int playerId;
    int frame;
    BoardCoord topLeft;
};

struct SquidServices {
    // selection and cursor
    int (*getSelectedSid)() = nullptr;
    void (*clearSelection)() = nullptr;
    void (*rememberSelectionPlace)(float x, float y, int typeNum) = nullptr;
    void (*reselectAtRememberedPlace)() = nullptr;
    // surface graphs (graphsEnabled decides whether they are on)
    void (*addSurfaceToGraphs)(int sid) = nullptr;
    void (*removeSurfaceFromGraphs)(const SurfaceRecord& record) = nullptr;
    void (*refreshGraphsOver)(int sid) = nullptr;
    void (*releaseGraphNumber)(int graphNumber) = nullptr;
    // counts and lists
    void (*incTypeCount)(int typeNum) = nullptr;
    void (*decTypeCount)(int typeNum) = nullptr;
    void (*incMyTypeCounts)(int typeNum) = nullptr;
    void (*decMyTypeCount)(int typeNum) = nullptr;
    void (*refundPiece)(int sid, int playerId, int flags) = nullptr;
    void (*addPlacementInfluence)(int sid) = nullptr;
    void (*removePlacementInfluence)(int sid) = nullptr;
    void (*addProducer)(int playerId, int sid) = nullptr;     // the owner's producer list
    void (*removeProducer)(int playerId, int sid) = nullptr;
    void (*addProducerSid)(int sid) = nullptr;                // the producer sid list
    void (*removeProducerSid)(int sid) = nullptr;
    // players
    int (*localPlayerId)() = nullptr;          // default 0
    int (*playerRank)(int playerId) = nullptr; // default 0
    int (*allianceOf)(int a, int b) = nullptr; // non-zero when allied
    const char* (*playerName)(int playerId) = nullptr;
    int (*playerColorSlot)(int playerId) = nullptr;  // default playerId - 1
    // renderer: the screen rectangle of a squid's frame became dirty
    void (*registerSquidDisplay)(int sid, int animOnly) = nullptr;
    bool (*squidHitTest)(int sid, int screenX, int screenY) = nullptr;
    void (*effectAnchor)(int otherSid, const uint8_t* frameHeader, int* dx, int* dy) = nullptr;
    // sound at a board point
    void (*playSoundAt)(const char* name, float x, float y) = nullptr;
    // commands and pages
    void (*postCommand)(uint32_t id, intptr_t param1, intptr_t param2) = nullptr;
    bool (*holdsGumpForm)(int sid) = nullptr;
    void (*tell)(const char* page) = nullptr;
    void (*dumpSquids)() = nullptr;
    void (*setAssertExtraInfo)(const char* text) = nullptr;
    // menus
    void (*beginMenu)(const char* title) = nullptr;
    void (*addMenuItem)(const char* text, uint32_t command, intptr_t param) = nullptr;
    void (*addMenuText)(const char* text) = nullptr;
    void (*showMenuForSquid)(int sid, uint32_t event) = nullptr;
    void (*showCarrierMenu)(int sid) = nullptr;
    int (*daisStandIn)(int sid) = nullptr;  // the squid that stands for a dais, 0 none
    int (*stateIcon)(int which) = nullptr;  // icon number of 0 invisible, 1 paralysed
    // developer switches
    int (*noDamage)() = nullptr;
    // network: transmission
    void (*send)(int destination, const uint8_t* zacket) = nullptr;  // default: the zacket layer
    // the squid at a cell is of the isle type (default: the sid grid)
    bool (*isIsleAt)(float x, float y) = nullptr;
};
extern SquidServices squidServices;

// The last place where the local player lost a piece.
extern BoardCoord lastLossPlace;
