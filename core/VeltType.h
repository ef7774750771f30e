// The type table: one VeltType record per type number.
//
// Numbers below 70 are forms and process types; 70..170 are the world types
// defined by the type files ("d/NAME.type", read in the order of
// worldTypeNames). loadTypes builds the table once at start-up; afterwards
// every record is read-only.
#pragma once
#include <cstdint>

#include "display/shape.h"

class Squid;
struct Sound;
struct BoardRect;
struct BoardCoord;

enum {
    NUM_TYPES = 171,
    FIRST_PROCESS_TYPE = 10,
    NUM_PROCESS_TYPES = 52,
    FIRST_WORLD_TYPE = 70,
    NUM_WORLD_TYPES = 101,
    RT_CLASSNAME_LEN = 24,
    TYPE_NAME_LEN = 24,   // holds the longest world type name with its end
    NUM_SEQUENCES = 16,   // 'A'..'P'
};

// Type numbers of the forms and process types.
enum ProcessTypeNum {
    TYPE_NONE = 0,
    TYPE_DEPEND_FORM = 1,
    TYPE_PROCESS_FORM = 2,
    TYPE_GUMP_FORM = 3,
    TYPE_PLAYER_SQUID_NAME = 4,
    TYPE_CONTENT_FORM = 6,
    evilRaySystemProcessType = 10, fieryTailSystemProcessType, streakSystemProcessType,
    ropeSystemProcessType, burningSystemProcessType, kaboomSystemProcessType,
    flyingShrapnelSystemProcessType, buildSystemProcessType, dissolveSystemProcessType,
    lightningSystemProcessType, beamOverSystemProcessType, smokeSystemProcessType,
    fountainSystemProcessType, teleportEffectProcessType, dudeProcessType,
    canonRealizeProcessType, rookAttackProcessType, targetProcessType, missileProcessType,
    pingPongProcessType, constructionProcessType, baseFlyerProcessType, sunAviaryProcessType,
    islandDropperProcessType, gunProcessType, fireAnimProcessType, rotateAnimProcessType,
    scrollTestProcessType, simpleWalkerProcessType, simpleFlyProcessType, wormProcessType,
    bulfProcessType, balloonProcessType, ambleProcessType, driftProcessType,
    rainVortexAnimProcessType, regularProcessType, soundProcessType, windBatteryProcessType,
    buildPlaybackProcessType, manaDisplayProcessType, rangeDisplayProcessType,
    islandAnimatorProcessType, cameraAnimatorProcessType, priestProcessType,
    paletteFlasherProcessType, thunderArcherSystemProcessType, bombEffectTimerProcessType,
    daisProcessType, windAviaryProcessType, rainAviaryProcessType,
    sharedRegularProcessType   // 61
};

// Type numbers of the world types, in type-file order.
enum WorldTypeNum {
    TYPE_DUDE = 70, TYPE_SUN_ARCHER, TYPE_SUN_AVIARY, TYPE_SUN_FLYER, TYPE_BANNER,
    TYPE_WIND_BATTERY, TYPE_RAIN_BATTERY, TYPE_THUNDER_BATTERY, TYPE_SUN_BLOCKER,
    TYPE_THUNDER_BLOCKER,                                               // 79
    TYPE_BLANK_MISSILE, TYPE_BOLT, TYPE_BRIDGE, TYPE_SUN_DISC, TYPE_EMPTY_GEYSER,
    TYPE_SUN_FACTORY, TYPE_WIND_FACTORY, TYPE_RAIN_FACTORY, TYPE_THUNDER_FACTORY,
    TYPE_RESIDENCE,                                                     // 89
    TYPE_FENCEMARK, TYPE_FLAG, TYPE_FORT_GUMP, TYPE_ICON, TYPE_ISLAND, TYPE_ISLAND_STALAG,
    TYPE_PLAYER_BANNER, TYPE_ISLE, TYPE_ISLE_BIG, TYPE_GEYSER_BRIGHTENER, // 99
    TYPE_TREE_TWO, TYPE_TREE_THREE, TYPE_FRINGE, TYPE_MANA, TYPE_RANGE, TYPE_MANABOLT,
    TYPE_FLARE, TYPE_PUZZLE_PIECE, TYPE_PLAYER_ISLAND, TYPE_BATTLE_ISLAND, // 109
    TYPE_PARTICLE_PLACE_HOLDER, TYPE_SUN_BALLOON, TYPE_BURIED, TYPE_BOMB_EXPLODE_SMALL,
    TYPE_BOMB_EXPLODE_MEDIUM, TYPE_BOMB_EXPLODE_LARGE, TYPE_BOMB_HEAL, TYPE_BOMB_INVISIBLE,
    TYPE_BOMB_PARALYZE, TYPE_BOMB_HARDENER,                             // 119
    TYPE_BOMB_TREASON, TYPE_EDGE_FARM, TYPE_GEYSER, TYPE_WIND_VORTEX, TYPE_RAIN_VORTEX,
    TYPE_THUNDER_VORTEX, TYPE_OUTPOST, TYPE_MCLOUD, TYPE_SUN_CANNON, TYPE_RAIN_CANNON, // 129
    TYPE_RAIN_CANNON_MISSILE, TYPE_THUNDER_CANNON, TYPE_THUNDER_CANNON_MISSILE,
    TYPE_SUN_WALKER, TYPE_TELEPORT_EFFECT, TYPE_BULF, TYPE_SUN_FENCE, TYPE_WIND_WALKER,
    TYPE_WIND_FLYER, TYPE_WIND_AVIARY,                                  // 139
    TYPE_WIND_ARCHER, TYPE_WIND_BALLOON, TYPE_WIND_BLOCKER, TYPE_RAIN_AVIARY, TYPE_RAIN_FLYER,
    TYPE_RAIN_FENCE, TYPE_RAIN_BALLOON, TYPE_RAIN_BLOCKER, TYPE_THUNDER_ARCHER,
    TYPE_THUNDER_FENCE,                                                 // 149
    TYPE_GROWING_RAIN_BLOCKER, TYPE_PLATFORM, TYPE_PLAYER, TYPE_MOG, TYPE_NUGGET,
    TYPE_BRIDGE_CONNECTOR, TYPE_RAIN_WALKER, TYPE_NO_ISLAND, TYPE_PRIEST, TYPE_LIGHTNING, // 159
    TYPE_ANIM, TYPE_CHALLENGE_ISLAND, TYPE_FAKE_THREE_BY_THREE_SURFACE, TYPE_SUN_FLYER_BOMB,
    TYPE_ALTAR, TYPE_DAIS, TYPE_RUNE, TYPE_FORCE_FIELD, TYPE_BOMB_SPECIAL_ONE,
    TYPE_DAIS_EXTRA_FRAMES,                                             // 169
    TYPE_FENCE_SHIELD                                                   // 170
};

extern const char* const processTypeNames[NUM_PROCESS_TYPES];
extern const char* const worldTypeNames[NUM_WORLD_TYPES];

// Groups.
enum {
    grARCHER = 0, grCANNON, grBLOCKER, grAVIARY, grFLYER, grBATTERY, grFENCE, grWALKER,
    grBALLOON, grMISC, NO_GROUP
};
extern const char* const groupNames[NO_GROUP];

// Genus bits.
enum : uint32_t {
    gFENCE_POST = 0x1, gISLAND = 0x2, gBRIDGE = 0x4, gBLOCKING = 0x8, gDROPBLOCKING = 0x10,
    gSHOTBLOCKING = 0x20, gBOMB = 0x100, gVORTEX = 0x200, gGUY = 0x400, gBATTERY_GROUP = 0x800,
    gFRINGE = 0x1000, gBURIED = 0x2000, gFACTORY = 0x4000, gNUGGET = 0x8000, gWALKER = 0x10000,
    gBALLOON = 0x20000, gCARRIER = 0x30000, gEMPLACEMENT = 0x40000, gEDGEFARM = 0x80000,
    gFLYER = 0x100000, gPRIEST = 0x200000, gDAIS = 0x400000, gISLAND_THREE_BY_THREE = 0x1000000,
    gNOT_REAL = 0x2000000, gBLOCKER_GROUP = 0x4000000, gGUN_GROUP = 0x8000000,
    gGEYSER = 0x10000000, gFENCE = 0x20000000, gRESIDENCE = 0x40000000, gALTAR = 0x80000000
};

// Type flag bits.
enum : uint32_t {
    TYPE_FLAG_DEFAULT_HOTSPOT = 0x1,
    TYPE_FLAG_MAY_DROP_ON_ISLE = 0x2,
    TYPE_FLAG_MAY_DROP_ON_RIM = 0x4,
    TYPE_FLAG_HAS_HIT_POINTS = 0x10,
    TYPE_FLAG_SAVE_FRAME = 0x20,
    TYPE_FLAG_CREATES_ISLAND = 0x400,
    TYPE_FLAG_SURFACE = 0x800,
    TYPE_FLAG_SAVE_Q8 = 0x1000,
    TYPE_FLAG_SAVE_Q16 = 0x2000,
    TYPE_FLAG_USES_POWER = 0x4000,
    TYPE_FLAG_NEEDS_PRODUCER = 0x8000,
    TYPE_FLAG_CARRIBLE_IN_VEHICLE = 0x10000,
    TYPE_FLAG_CONTAINER = 0x20000,
    TYPE_FLAG_SHADOW = 0x40000,
    TYPE_FLAG_VORTEX = 0x80000,
    TYPE_FLAG_RANDFRAME = 0x100000,
    TYPE_FLAG_MATCHFRAME = 0x200000,
    TYPE_FLAG_FLYER_SHADOW = 0x400000,
    TYPE_FLAG_OPAQUE_COLLIDE = 0x800000,
    TYPE_FLAG_PRODUCES = 0x4000000,
    TYPE_FLAG_NOT_SELECTABLE = 0x8000000,
    TYPE_FLAG_MANA_SOURCE = 0x10000000,
    TYPE_FLAG_DONT_SAVE = 0x20000000,
};

// Frame flag bits.
enum { FF_FRINGE = 1, FF_SUCK = 2, FF_RIM = 4, FF_LIT = 8, FF_UNLIT = 0x10, FF_CRACKED = 0x20, FF_HARD = 0x40 };

// Elements (theme).
enum { THEME_WIND = 0, THEME_RAIN = 1, THEME_THUNDER = 2, THEME_SUN = 3, THEME_NONE = 4 };

// Power types of the usage figures.
enum { POWER_RAIN = 0, POWER_THUNDER = 1, POWER_WIND = 2 };

struct FrameDescriptor {
    char sequence;      // 'A'..'Z'
    char orientation;   // 'P' when the frame name has one letter
    uint8_t variant;
    uint8_t flags;      // FF_*
};

// Constructs a squid of the type in slot sid (world types and forms), or
// makes the process of a process type for the squid sid; param is the
// caller's extra word (0 for world types).
using TypeFactory = Squid* (*)(int sid, int param);

// The sound entries of a type, in file order.
enum {
    SND_ACTIVE, SND_FIRE, SND_IMPACT, SND_MOVE, SND_PICKUP, SND_DROP, SND_FALL, SND_MISC0,
    SND_MISC1, SND_BUILD_DONE, NUM_TYPE_SOUNDS
};

class VeltType {
public:
    int32_t maxHitPoints = 0;
    char name[TYPE_NAME_LEN] = {};
    char description[40] = {};
    char* helpText = nullptr;
    float range = 0;
    float hpPerSec = 0;
    float delayBetweenShots = 0;
    float constructionRate = 0;
    float minUsage[3] = {};
    float maxUsage[3] = {};
    Sound* sounds[NUM_TYPE_SOUNDS] = {};      // null when not given
    char* soundNames[NUM_TYPE_SOUNDS] = {};   // the file names given, or null
    int32_t level = 0;                        // file level - 1
    int32_t theme = THEME_NONE;
    int32_t group = NO_GROUP;
    char mana[10] = {};
    char className[RT_CLASSNAME_LEN] = {};
    float cost = 0;
    char* researchDepend = nullptr;
    int32_t artifactChanceClass = 0;
    int32_t artifactFrame = 0;
    int32_t damageEffect = 0;
    int32_t priority = 0;
    const ShapeTable* shapeTable = nullptr;
    float speed = 0;
    float turningSpeed = 0;
    uint32_t typeFlags = 0;
    uint32_t genus = 0;
    uint32_t containedListFlags = 0;
    uint32_t impliedListFlags = 0;
    int32_t zorder = 0;
    int32_t hasCursorZorder = 0;
    int32_t cursorzorder = 0;
    int32_t orientations = 0;
    int32_t numFrames = 0;
    int32_t defaultFrame = 0;
    int32_t gumpFrame = 0;
    int32_t helpFrame = -1;
    FrameDescriptor* frames = nullptr;
    int32_t baseFrame = -1;
    int32_t sequenceCount = 0;
    int32_t firstFrame[NUM_SEQUENCES] = {};
    int32_t frameCount[NUM_SEQUENCES] = {};
    TypeFactory factory = nullptr;
    int32_t footX = 0;
    int32_t footY = 0;
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    int32_t height = 0;
    int32_t techBit = -1;

    VeltType() = default;
    ~VeltType();
    VeltType(const VeltType&) = delete;
    VeltType& operator=(const VeltType&) = delete;

    int getTypeNum() const;
    void finishType();
    void computeSequences();

    void getFootprint(int* width, int* depth, bool withHeight) const;
    // (x - footX + 1, y - depth + 1) .. (x, y), depth = footY (+ height
    // with flags bit 0), each corner kept inside the board (1..255).
    BoardRect* getFootprintRect(BoardRect* out, float x, float y, int flags) const;
    // (x - footX, y - footY - height) .. (x, y), kept inside the board.
    BoardRect* getFootprintRectAbove(BoardRect* out, float x, float y) const;
    int getMaxHitPoints() const;
    void setMaxHitPoints(int hp);
    float getRange() const { return range; }
    float getHpPerSec() const { return hpPerSec; }
    float getMinUsage(int powerType) const { return minUsage[powerType]; }
    float getMaxUsage(int powerType) const { return maxUsage[powerType]; }
    void setMinUsage(int powerType, float value);
    void setMaxUsage(int powerType, float value);
    void setResearchDepend(const char* text);
    char* getDescription() const;
    int getGroup() const { return group; }
    uint32_t getGenus() const { return genus; }

    int findFrame(int sequence, int orientation, int variant) const;
    int findFrameOrNone(int sequence, int orientation, int variant) const;
    int findFrameWithFlags(int sequence, int orientation, int variant, int mask) const;
    int findFrameByFlagByte(int sequence, int orientation, int flagByte) const;
    int pickFrame(int sequence, int orientation, int wanted) const;
    // The sequence letter of a frame ('A'..'Z'), or 0 for an index out of range.
    int getFrameSequence(int frame) const;
    // Number of shapes of the type's table (0 without one).
    int shapeCount() const { return shapeTable ? shapeTableCount(shapeTable) : 0; }

    // The placement test (core/placement.cpp): 1 when a piece of this type
    // may stand at (x, y) with the canon and rotation for the player.
    int canPlaceAt(int canonIndex, float x, float y, int rotation, int playerId, int strict) const;
    // The first cell of the footprint, column by column, where the piece
    // may stand (not strict); invalidCoord when none.
    BoardCoord* findPlaceInFootprint(BoardCoord* out, int canonIndex, float x, float y, int rotation,
                                     int playerId) const;
    // 1 when a squid of this type may share cells with one of the other type.
    int canCoexistWith(int otherTypeNum, int strict) const;
};

extern VeltType* typeTable;   // NUM_TYPES records once loaded, else null
extern float maxCannonReach;
extern float maxArcherReach;
extern int geyserCostInt;     // the geyser type's cost as an integer
extern const uint8_t* masterShapeDatabasePtr;
extern long masterShapeDatabaseSize;

void loadTypes();
// loadTypes over another data folder (tests, tools); publish = false skips
// the configuration key the loader sets.
bool loadTypesFrom(const char* dataDir, bool publish);
void freeTypes();
VeltType* getType(int typeNum);
int findTypeNum(const char* name);
// The first frame of a sequence (0..NUM_SEQUENCES-1) of a type; 0 when the
// type or sequence has none.
int firstFrameOfSequence(int typeNum, int sequenceIndex);
const char* processTypeName(int index);
void dumpTypes();

// Factories: registered by the class modules; loadTypes installs them (and
// a registration after the load goes straight into the record).
void registerTypeFactory(int typeNum, TypeFactory factory);
// The factory registered for a type, null when none.
TypeFactory registeredTypeFactory(int typeNum);
// Called by loadTypes just before the factories are installed.
extern void (*installTypeFactoriesHook)();

// Services of modules not written yet, reached through hooks: the sound
// entry of a file name (null: the type keeps only the name in soundNames).
extern Sound* (*typeFindSoundHook)(const char* name);

enum { MAX_FOOTPAD_IN_TILES = 8 };

// The pieces of the loader, for tests and tools.
struct TypeDefinitionNodes;
void initEmptyTypeTable();   // NUM_TYPES default records, no shapes
void interpretTypeDefinition(VeltType* ts, int typeNum, const TypeDefinitionNodes& def);
int zOrderOfText(const char* text, bool* found);

