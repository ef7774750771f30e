/*
 * Builds the table of squid types from the data directory and answers questions about its entries.
 * loadTypesFrom frees the old table, finds the shape database and has each definition interpreted
 * as it is parsed: flag words, then attributes, then frames, after which its shape table is bound
 * by its place in the database. Once the definitions are in, finishType derives flags, costs and
 * the sequence index for every entry, and only then are factories, process type names and the
 * reach limits filled in. The result is shared through typeTable, and pointers into it last until
 * freeTypes.
 */
#include "core/VeltType.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/tutorialMission.h"
#include "core/BoardCoord.h"
#include "core/geometry.h"
#include "core/typeLang.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/FileSpec.h"
#include "shell/random.h"
#include "shell/winUtil.h"
#include "shell/xlat.h"
#include "world/Mana.h"
#include "shell/trace.h"

// The index is the type number less FIRST_PROCESS_TYPE, so the order here must follow the process
// type numbers.
const char* const processTypeNames[NUM_PROCESS_TYPES] = {
    "evilRaySystemProcessType", "fieryTailSystemProcessType", "streakSystemProcessType",
    "ropeSystemProcessType", "burningSystemProcessType", "kaboomSystemProcessType",
    "flyingShrapnelSystemProcessType", "buildSystemProcessType", "dissolveSystemProcessType",
    "lightningSystemProcessType", "beamOverSystemProcessType", "smokeSystemProcessType",
    "fountainSystemProcessType", "teleportEffectProcessType", "dudeProcessType",
    "canonRealizeProcessType", "rookAttackProcessType", "targetProcessType", "missileProcessType",
    "pingPongProcessType", "constructionProcessType", "baseFlyerProcessType",
    "sunAviaryProcessType", "islandDropperProcessType", "gunProcessType", "fireAnimProcessType",
    "rotateAnimProcessType", "scrollTestProcessType", "simpleWalkerProcessType",
    "simpleFlyProcessType", "wormProcessType", "bulfProcessType", "balloonProcessType",
    "ambleProcessType", "driftProcessType", "rainVortexAnimProcessType", "regularProcessType",
    "soundProcessType", "windBatteryProcessType", "buildPlaybackProcessType",
    "manaDisplayProcessType", "rangeDisplayProcessType", "islandAnimatorProcessType",
    "cameraAnimatorProcessType", "priestProcessType", "paletteFlasherProcessType",
    "thunderArcherSystemProcessType", "bombEffectTimerProcessType", "daisProcessType",
    "windAviaryProcessType", "rainAviaryProcessType", "sharedRegularProcessType",
};

// Entry k names the file that is read for type FIRST_WORLD_TYPE + k, and the shape database holds
// its tables in the same order. Moving or inserting a name therefore shifts both the numbers and
// the shapes of the types after it.
const char* const worldTypeNames[NUM_WORLD_TYPES] = {
    "dude", "sunArcher", "sunAviary", "sunFlyer", "banner", "windBattery", "rainBattery",
    "thunderBattery", "sunBlocker", "thunderBlocker", "blankMissile", "bolt", "bridge",
    "sunDisc", "emptyGeyser", "sunFactory", "windFactory", "rainFactory", "thunderFactory",
    "residence", "fencemark", "flag", "fortGump", "icon", "island", "islandStalag",
    "playerBanner", "isle", "isleBig", "geyserBrightener", "treeTwo", "treeThree", "fringe",
    "mana", "range", "manabolt", "flare", "puzzlePiece", "playerIsland", "battleIsland",
    "particlePlaceHolder", "sunBalloon", "buried", "bombExplodeSmall", "bombExplodeMedium",
    "bombExplodeLarge", "bombHeal", "bombInvisible", "bombParalyze", "bombHardener",
    "bombTreason", "edgeFarm", "geyser", "windVortex", "rainVortex", "thunderVortex", "outpost",
    "mcloud", "sunCannon", "rainCannon", "rainCannonMissile", "thunderCannon",
    "thunderCannonMissile", "sunWalker", "teleportEffect", "bulf", "sunFence", "windWalker",
    "windFlyer", "windAviary", "windArcher", "windBalloon", "windBlocker", "rainAviary",
    "rainFlyer", "rainFence", "rainBalloon", "rainBlocker", "thunderArcher", "thunderFence",
    "growingRainBlocker", "platform", "player", "mog", "nugget", "bridgeConnector",
    "rainWalker", "noIsland", "priest", "lightning", "anim", "challengeIsland",
    "fakeThreeByThreeSurface", "sunFlyerBomb", "altar", "dais", "rune", "forceField",
    "bombSpecialOne", "daisExtraFrames", "fenceShield",
};

// The index of a name is the group number stored in a type; NO_GROUP, the length of the list,
// stands for no group.
const char* const groupNames[NO_GROUP] = {
    "archer", "cannon", "blocker", "aviary", "flyer", "battery", "fence", "walker", "balloon", "misc",
};

VeltType* typeTable = nullptr;
// Both reach limits are reset by freeTypes and worked out again by loadTypesFrom; they stay 0 when
// no cannon or archer has a positive reach.
float maxCannonReach = 0;
float maxArcherReach = 0;
int geyserCostInt = 0;
// Points either at a file mapping or into shapeDatabase. The shapeTable pointers of the types
// point into the same bytes, so these must not go away while the types are in use.
const uint8_t* masterShapeDatabasePtr = nullptr;
long masterShapeDatabaseSize = 0;

// Called near the end of a load, just before the factories are copied into the table, so it is the
// place to call registerTypeFactory.
void (*installTypeFactoriesHook)() = nullptr;
// Used while attributes are read, so it has to be set before a load; without it the sound names
// are stored but the sounds stay null.
Sound* (*typeFindSoundHook)(const char* name) = nullptr;

namespace {

// Kept apart from the type table so that registrations survive freeTypes and can be copied into
// the next table.
TypeFactory registeredFactories[NUM_TYPES] = {};
std::vector<uint8_t> shapeDatabase;

const char* const soundKeys[NUM_TYPE_SOUNDS] = {
    "activeSound", "fireSound", "impactSound", "moveSound", "pickupSound", "dropSound",
    "fallSound", "miscSoundA", "miscSoundB", "buildDoneSound",
};

struct ZOrderDef {
    const char* name;
    int value;
};
// Order matters, since zOrderOfText takes the first entry whose name contains the text: zoBRIDGE
// must stand before zoBRIDGE_CONNECTOR, or the text zoBRIDGE would give -10 in place of 0.
const ZOrderDef zOrderDefs[] = {
    {"zoNONE", -127}, {"zoFALLING", 30}, {"zoSTALAG", 20}, {"zoCHALRING", 20}, {"zoBATTLE", 10},
    {"zoEDGEFARM", 0}, {"zoISLAND", 0}, {"zoBRIDGE", 0}, {"zoBRIDGE_CONNECTOR", -10},
    {"zoARTIFACTS", -15}, {"zoEMPLACEMENTS", -20}, {"zoILLEGAL_DITHER", -21}, {"zoFLARES", -22},
    {"zoMISSILES", -25}, {"zoFLYER_SHADOWS", -26}, {"zoFLYERS", -30}, {"zoFENCE", -35},
    {"zoMANAICON", -36}, {"zoUBERGUMP", -40}, {"zoMENUGUMP", -60}, {"zoDIALOGGUMP", -80},
    {"zoLOOKGUMP", -100}, {"zoRISING", -31},
};

bool eq(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The copy comes from malloc, so its owner must release it with free and not with delete.
char* heapCopy(const char* s)
{
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    std::memcpy(p, s, n);
    return p;
}

void copyText(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src);
}

// The element of a theme text's first letter, by the element-letter table.
int themeOfLetter(const char* s)
{
    // Two known letters show whether the table has been filled; if either is off it is filled
    // here, so a theme can be read before other code has set the table up.
    if (elementOfLetter[(unsigned char)'w'] != ELEMENT_WIND || elementOfLetter[(unsigned char)'r'] != ELEMENT_RAIN)
        initManaLetters();
    return elementOfLetter[static_cast<unsigned char>(s[0])];
}

// Float to int truncating toward zero, held inside the int range.
int toInt(float v)
{
    // Only NaN differs from itself; it becomes 0.
    if (!(v == v))
        return 0;
    // 2147483520 is 2^31 - 128, the largest float that still fits an int. Converting a larger one
    // would be undefined behaviour, so it is held here.
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483520.0f)
        return -2147483520;
    return int(v);
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

// A z-order written as a name of zOrderDefs, with an optional "+ n" / "- n".
int zOrderOfText(const char* text, bool* found)
{
    const char* p = text;
    while (*p && !isWordChar(*p))
        ++p;
    const char* start = p;
    while (isWordChar(*p))
        ++p;
    std::string name(start, p);
    int offset = 0;
    const char* q = p;
    while (*q == ' ' || *q == '\t')
        ++q;
    // The offset needs a name before the sign and a digit after it: "zoFLARES - 2" gives -22 - 2 =
    // -24, while a sign with no digit behind it leaves the offset at 0.
    if ((*q == '+' || *q == '-') && !name.empty()) {
        char sign = *q++;
        while (*q == ' ' || *q == '\t')
            ++q;
        if (std::isdigit(static_cast<unsigned char>(*q)))
            offset = (sign == '+' ? 1 : -1) * std::atoi(q);
    }
    *found = false;
    if (name.empty())
        return 0;
    // Part of a name is enough but case counts: FLARES finds zoFLARES, while flares finds nothing.
    for (const ZOrderDef& z : zOrderDefs)
        if (std::strstr(z.name, name.c_str())) {
            *found = true;
            return z.value + offset;
        }
    return 0;
}

// ---- the record -------------------------------------------------------------

VeltType::~VeltType()
{
    // The texts come from heapCopy and go back with free, while the frames come from new[]. The
    // sounds and the shape table are only pointed to and are left alone.
    std::free(helpText);
    std::free(researchDepend);
    for (char*& s : soundNames)
        std::free(s);
    delete[] frames;
}

int VeltType::getTypeNum() const
{
    // The number is not stored but worked out from the record's place in typeTable, so a VeltType
    // that lives outside the table gets -1. Comparing the addresses as integers keeps the test
    // defined for such a record.
    uintptr_t self = reinterpret_cast<uintptr_t>(this), base = reinterpret_cast<uintptr_t>(typeTable);
    if (!typeTable || self < base || self >= base + NUM_TYPES * sizeof(VeltType))
        return -1;
    return int((self - base) / sizeof(VeltType));
}

void VeltType::getFootprint(int* width, int* depth, bool withHeight) const
{
    *width = footX;
    *depth = footY + (withHeight ? height : 0);
}

namespace {
// Holds a coordinate inside 1 to 255, so a rectangle near the edge is cut and does not leave the
// board.
float onBoard(float v) { return v < 1 ? 1 : v > 255 ? 255 : v; }
} // namespace

BoardRect* VeltType::getFootprintRect(BoardRect* out, float x, float y, int flags) const
{
    // The position is the far corner of the footprint, and both ends count: a type 3 wide and 2
    // deep at (10, 10) spans x 8 to 10 and y 9 to 10. Bit 0 of flags adds the height to the depth.
    int depth = footY + ((flags & 1) ? height : 0);
    out->set(onBoard(x - footX + 1), onBoard(y - depth + 1), onBoard(x), onBoard(y));
    return out;
}

BoardRect* VeltType::getFootprintRectAbove(BoardRect* out, float x, float y) const
{
    // Without the + 1 of getFootprintRect, this starts one cell further out: the same 3 by 2 type
    // with height 0 at (10, 10) starts at (7, 8). The height is included here whatever the caller
    // wants.
    out->set(onBoard(x - footX), onBoard(y - footY - height), onBoard(x), onBoard(y));
    return out;
}

int VeltType::getMaxHitPoints() const
{
    // Integer division rounds the priest's quarter down, so 50 would become 12. Code that reads
    // maxHitPoints directly does not get this reduction.
    if (getTypeNum() == TYPE_PRIEST && tutorialRunning)
        return maxHitPoints / 4;
    return maxHitPoints;
}

void VeltType::setMaxHitPoints(int hp)
{
    // The hit points may be set once, and only after the flag has been raised, which
    // interpretAttribute does just before it calls this.
    QM_ASSERT((typeFlags & TYPE_FLAG_HAS_HIT_POINTS) != 0);
    QM_ASSERT(maxHitPoints == 0);
    maxHitPoints = hp;
}

void VeltType::setMinUsage(int powerType, float value)
{
    // A usage may be given once for each power type. A nonzero one also marks the type as a user
    // of power, while an explicit 0 leaves the flag alone.
    QM_ASSERT(minUsage[powerType] == 0.0f);
    minUsage[powerType] = value;
    if (value != 0)
        typeFlags |= TYPE_FLAG_USES_POWER;
}

void VeltType::setMaxUsage(int powerType, float value)
{
    // The keys maxUsage and maxRainBattleUsage both end up at POWER_RAIN, so a type that gives
    // both, the first one nonzero, trips this check.
    QM_ASSERT(maxUsage[powerType] == 0.0f);
    maxUsage[powerType] = value;
    if (value != 0)
        typeFlags |= TYPE_FLAG_USES_POWER;
}

void VeltType::setResearchDepend(const char* text)
{
    // The old text is released before the copy is made, so the argument must not be the record's
    // own researchDepend.
    std::free(researchDepend);
    researchDepend = heapCopy(text);
}

char* VeltType::getDescription() const
{
    // The record keeps the text as it was read and translates it on each call, so a change of
    // language takes effect without loading the types again.
    const char* text = description;
    if (getCurrentLanguage() != LANG_ENGLISH)
        text = translate(text);
    return configTextN(text, 80);
}

int VeltType::findFrameOrNone(int sequence, int orientation, int variant) const
{
    for (int i = 0; i < numFrames; ++i)
        if (frames[i].sequence == sequence && frames[i].orientation == orientation &&
            frames[i].variant == variant)
            return i;
    return -1;
}

int VeltType::findFrame(int sequence, int orientation, int variant) const
{
    // For frames that have to exist: a miss is reported, and -1 is still handed back if the report
    // returns, so the result must not index frames unchecked.
    int i = findFrameOrNone(sequence, orientation, variant);
    if (i < 0)
        assertFailed("0", __FILE__, __LINE__);
    return i;
}

// One shared bit with the mask is enough for a match, and the first such frame wins. A mask of 0
// matches nothing.
int VeltType::findFrameWithFlags(int sequence, int orientation, int variant, int mask) const
{
    for (int i = 0; i < numFrames; ++i)
        if (frames[i].sequence == sequence && frames[i].orientation == orientation &&
            frames[i].variant == variant && (frames[i].flags & mask) != 0)
            return i;
    return -1;
}

// Here the whole flag value has to be equal, so a frame with one extra flag is passed over;
// findFrameWithFlags would accept it.
int VeltType::findFrameByFlagByte(int sequence, int orientation, int flagByte) const
{
    for (int i = 0; i < numFrames; ++i)
        if (frames[i].sequence == sequence && frames[i].orientation == orientation &&
            frames[i].flags == flagByte)
            return i;
    assertFailed("0", __FILE__, __LINE__);
    return -1;
}

// Gathers the matching frames, up to 256 of them, and picks one at random. With wanted at -1 the
// flags do not matter; otherwise a frame qualifies when its flags equal wanted or share a bit with
// it. The test for equality is what lets wanted 0 find frames without flags.
int VeltType::pickFrame(int s, int o, int wanted) const
{
    int found[256];
    int n = 0;
    auto collect = [&](auto match) {
        for (int i = 0; i < numFrames && n < 256; ++i)
            if (match(frames[i]))
                found[n++] = i;
    };
    collect([&](const FrameDescriptor& f) {
        return f.sequence == s && f.orientation == o &&
               (wanted == -1 || f.flags == wanted || (f.flags & wanted) != 0);
    });
    if (n == 0) {
        // A request for certain flags gets no substitute; the fallbacks below serve only callers
        // that accept any flags.
        if (wanted != -1)
            return -1;
        // The fallbacks go from near to far, each tried only while nothing has been found: the
        // replacement letters for a pair inside A to P, then orientation A of the same sequence,
        // then any frame of that sequence.
        int s2 = s, o2 = o;
        if (s >= 'A' && s <= 'P' && o >= 'A' && o <= 'P') {
            FrameLetters f = fallbackFrameLetters(char(s), char(o));
            s2 = f.sequence;
            o2 = f.orientation;
        }
        collect([&](const FrameDescriptor& f) { return f.sequence == s2 && f.orientation == o2; });
        if (n == 0)
            collect([&](const FrameDescriptor& f) { return f.sequence == s && f.orientation == 'A'; });
        if (n == 0)
            collect([&](const FrameDescriptor& f) { return f.sequence == s; });
        if (n == 0)
            return -1;
    }
    // The remainder keeps the index inside the list whatever randomInt returns; n is at least 1
    // here, so the division is defined.
    unsigned r = randomInt(unsigned(n));
    return found[r % unsigned(n)];
}

int VeltType::getFrameSequence(int frame) const
{
    // 0 is no sequence letter, so callers can tell a bad frame number from a real sequence.
    if (frame < 0 || frame >= numFrames)
        return 0;
    return frames[frame].sequence;
}

// Builds the index by sequence letter. Frames in the order B, B, C, B give B a first frame of 0
// and a count of 3, C a first frame of 2 and a count of 1, and a sequenceCount of 2. The count
// takes in frames wherever they stand, so it describes an unbroken run only when the file keeps a
// sequence together.
void VeltType::computeSequences()
{
    sequenceCount = 0;
    for (int k = 0; k < NUM_SEQUENCES; ++k) {
        firstFrame[k] = -1;
        frameCount[k] = 0;
    }
    for (int i = 0; i < numFrames; ++i) {
        int k = frames[i].sequence - 'A';
        // The letter becomes an array index, so anything outside the NUM_SEQUENCES letters from A
        // on must be left out.
        if (k < 0 || k >= NUM_SEQUENCES)
            continue;
        if (firstFrame[k] < 0) {
            firstFrame[k] = i;
            ++sequenceCount;
        }
        ++frameCount[k];
    }
}

// Derives what the type file leaves implicit. The record must lie in typeTable, since several
// steps depend on its number. The order of the steps counts: group bits are added to genus before
// genus is tested, and defaults for cost and mana are set before the corrections at the end.
void VeltType::finishType()
{
    int num = getTypeNum();
    static const struct { int num; const char* name; } formNames[] = {
        {TYPE_DEPEND_FORM, "DependForm"}, {TYPE_PROCESS_FORM, "ProcessForm"},
        {TYPE_GUMP_FORM, "GumpForm"}, {TYPE_PLAYER_SQUID_NAME, "PlayerSquid"},
        {TYPE_CONTENT_FORM, "ContentForm"},
    };
    for (const auto& f : formNames)
        if (num == f.num)
            copyText(name, sizeof name, f.name);
    // Taken before the default cost is worked out below, so it holds the cost as the type file
    // gives it.
    if (num == TYPE_GEYSER)
        geyserCostInt = toInt(cost);

    if (group == grBATTERY)
        genus |= gBATTERY_GROUP;
    if (group == grARCHER || group == grCANNON)
        genus |= gGUN_GROUP;
    if (group == grBLOCKER)
        genus |= gBLOCKER_GROUP;

    // By the values in flagWords the mask is vortex 0x200, factory 0x4000, walker 0x10000 and
    // balloon 0x20000; any one of them makes the type a container.
    if (genus & 0x34200) {
        typeFlags |= TYPE_FLAG_CONTAINER;
        containedListFlags |= (genus & gCARRIER) == gCARRIER ? 0x20 : 0x10;
    }

    if (genus & gBOMB)
        impliedListFlags |= 1;
    if (genus & gBURIED)
        typeFlags |= TYPE_FLAG_SAVE_Q8;
    if (genus & 0xA00)
        typeFlags |= TYPE_FLAG_MANA_SOURCE;
    if (genus & gFACTORY)
        typeFlags |= TYPE_FLAG_PRODUCES;
    if (genus & gVORTEX)
        typeFlags |= TYPE_FLAG_USES_POWER | TYPE_FLAG_VORTEX;

    for (int i = 0; i < 3; ++i)
        if (minUsage[i] != 0 || maxUsage[i] != 0)
            typeFlags |= TYPE_FLAG_USES_POWER;

    // The two save flags exclude each other. Buried types were given the Q8 one just above, so
    // such a type must not carry the Q16 one as well.
    if ((typeFlags & TYPE_FLAG_SAVE_Q8) && (typeFlags & TYPE_FLAG_SAVE_Q16))
        assertFailed("(typeFlags & TYPE_FLAG_SAVE_Q16) == 0", __FILE__, __LINE__);

    if (!(typeFlags & TYPE_FLAG_MAY_DROP_ON_RIM))
        typeFlags |= TYPE_FLAG_MAY_DROP_ON_ISLE;

    // Emplacements also block drops. Those of 3 by 3 that are neither vortex nor factory get 0x6,
    // the bits of mayDropOnRim (0x4) and mayDropOnIsle (0x2) together.
    if (genus & gEMPLACEMENT) {
        genus |= gDROPBLOCKING;
        if (!(genus & (gVORTEX | gFACTORY)) && footX == 3 && footY == 3)
            typeFlags |= 0x6;
    }
    // The mask is bomb 0x100, nugget 0x8000 and dais 0x400000. A type marked for the rim misses
    // the isle default above, so these get the isle flag here in any case.
    if (genus & 0x408100)
        typeFlags |= TYPE_FLAG_MAY_DROP_ON_ISLE;
    // Walkers (0x10000), balloons (0x20000) and emplacements (0x40000) need a producer, except
    // those that are factories themselves.
    if ((genus & 0x70000) && !(genus & gFACTORY))
        typeFlags |= TYPE_FLAG_NEEDS_PRODUCER;

    // 0 stands for a rate that was not given, so a type file cannot ask for a rate of 0.
    if (constructionRate == 0)
        constructionRate = 10.0f;

    if (group != NO_GROUP) {
        // A cost of 0 counts as not given. Levels are stored from 0, hence the + 1: a type stored
        // at level 2 costs 3 * 200 = 600, or 1200 for a carrier.
        if (cost == 0)
            cost = float((level + 1) * ((genus & gCARRIER) ? 400 : 200));
        // Builds a default mana text from theme and level: theme 0 gives "w" at level 0, "ws" at
        // level 1 and "wws" at level 2, and other levels leave it empty. Theme 4 picks W, which
        // the loop below turns into w.
        if (num != TYPE_PRIEST && mana[0] == 0 && theme >= 0 && theme <= 4) {
            static const char letters[] = "wrtsWRTS.?>";
            char t = letters[theme];
            char* m = mana;
            if (level == 0) {
                *m++ = t;
            } else if (level == 1) {
                *m++ = t;
                *m++ = 's';
            } else if (level == 2) {
                *m++ = t;
                *m++ = t;
                *m++ = 's';
            }
            *m = 0;
        }
    }

    for (char* m = mana; *m; ++m)
        *m = char(std::tolower(static_cast<unsigned char>(*m)));
    computeSequences();

    if (footY == 6)
        footY = 8;
    // A flag records whether the attribute was given, because 0 is a valid z-order and could not
    // serve as the mark.
    if (!hasCursorZorder)
        cursorzorder = zorder;

    // Has to come last, or the default cost worked out above would make these types cost something
    // again.
    if (num == TYPE_PRIEST || (genus & gGUY))
        cost = 0;
}

// ---- the interpreter --------------------------------------------------------

namespace {

// One word can raise bits in both sets, so a single table serves typeFlags and genus.
struct FlagWord {
    const char* word;
    uint32_t typeFlags;
    uint32_t genus;
};
// Some words include others: blocking (0x18) holds the dropblocking bit 0x10, and not_real
// (0x28000000) is not_selectable plus dontSave with a genus bit of its own. Words with two zeros
// are accepted and change nothing.
const FlagWord flagWords[] = {
    {"carribleInVehicle", 0x10000, 0}, {"container", 0x20000, 0},
    {"default_hotspot", 0x1, 0}, {"defaulthotspot", 0x1, 0},
    {"not_selectable", 0x8000000, 0}, {"notselectable", 0x8000000, 0},
    {"not_real", 0x28000000, 0x2000000}, {"notreal", 0x28000000, 0x2000000},
    {"createsisland", 0x400, 0}, {"mayDropOnRim", 0x4, 0}, {"mayDropOnIsle", 0x2, 0},
    {"surface", 0x800, 0}, {"randframe", 0x100000, 0}, {"matchframe", 0x200000, 0},
    {"opaqueCollide", 0x800000, 0}, {"dontSave", 0x20000000, 0}, {"saveFrame", 0x20, 0},
    {"saveQA", 0x1000, 0}, {"saveQB", 0x2000, 0},
    {"dropblocking", 0, 0x10}, {"blocking", 0, 0x18}, {"shotblocking", 0, 0x20},
    {"fencePost", 0, 0x1}, {"fence", 0, 0x20000000}, {"emplacement", 0, 0x40000},
    {"islandThreeByThree", 0, 0x1000000}, {"flyer", 0, 0x100000}, {"fringe", 0, 0x1000},
    {"priest", 0, 0x200000}, {"dais", 0, 0x400000}, {"altar", 0, 0x80000000},
    {"buried", 0, 0x2000}, {"nugget", 0, 0x8000}, {"bomb", 0, 0x100}, {"bridge", 0, 0x4},
    {"walker", 0, 0x10000}, {"balloon", 0, 0x20000}, {"island", 0, 0x2},
    {"factory", 0, 0x4000}, {"vortex", 0, 0x200}, {"edgefarm", 0, 0x80000}, {"guy", 0, 0x400},
    {"geyser", 0, 0x10000000}, {"residence", 0, 0x40000000},
    {"focus", 0, 0}, {"predictable", 0, 0},
};

// Takes a single identifier or a list of them; a null node means the type has no flags. Bits are
// only added, so the caller clears them first.
void interpretTypeFlags(VeltType* ts, bud* flags)
{
    if (!flags)
        return;
    if (!(flags->btype == BT_IDENTIFIER || flags->utype == UT_TYPEFLAG_LIST)) {
        assertFailed("flag->btype == BT_IDENTIFIER || flag->utype == UT_TYPEFLAG_LIST", __FILE__, __LINE__);
        return;
    }
    forEachListItem(flags, UT_TYPEFLAG_LIST, [&](bud* flag) {
        if (flag->btype != BT_IDENTIFIER) {
            assertFailed("flag->btype == BT_IDENTIFIER", __FILE__, __LINE__);
            return;
        }
        const char* w = flag->string;
        if (eq(w, "dontdrawdefault")) {
            assertFailed("false", __FILE__, __LINE__);
            return;
        }
        // shadow and flyershadow exclude each other. Whichever is written first stays, and the
        // second is reported and dropped.
        if (eq(w, "shadow") && (ts->typeFlags & TYPE_FLAG_FLYER_SHADOW)) {
            assertFailed("!(ts->typeFlags & TYPE_FLAG_FLYER_SHADOW)", __FILE__, __LINE__);
            return;
        }
        if (eq(w, "shadow")) {
            ts->typeFlags |= TYPE_FLAG_SHADOW;
            return;
        }
        if (eq(w, "flyershadow")) {
            if (ts->typeFlags & TYPE_FLAG_SHADOW) {
                assertFailed("!(ts->typeFlags & TYPE_FLAG_SHADOW)", __FILE__, __LINE__);
                return;
            }
            ts->typeFlags |= TYPE_FLAG_FLYER_SHADOW;
            return;
        }
        // The first entry that matches ends the search, and a word that is not in the list passes
        // without a report.
        for (const FlagWord& f : flagWords)
            if (eq(w, f.word)) {
                ts->typeFlags |= f.typeFlags;
                ts->genus |= f.genus;
                return;
            }
    });
}

bool numberValue(bud* av, float* out)
{
    // A value of the wrong kind is reported and out is left alone, so the attribute keeps what it
    // had.
    if (av->p2->btype != BT_NUMBER) {
        assertFailed("attributeValue->p2->btype == BT_NUMBER", __FILE__, __LINE__);
        return false;
    }
    *out = av->p2->number;
    return true;
}

const char* stringValue(bud* av)
{
    if (av->p2->btype != BT_STRING_CONSTANT) {
        assertFailed("attributeValue->p2->btype == BT_STRING_CONSTANT", __FILE__, __LINE__);
        return nullptr;
    }
    // This is the parse node's own text, not a copy; whoever keeps it copies it.
    return av->p2->string;
}

void setZOrder(VeltType* ts, bud* av, bool cursor)
{
    int z;
    // A z-order may be a number, which is cut to an int, or a name with an offset. An unknown name
    // leaves the stored order as it was.
    if (av->p2->btype == BT_NUMBER) {
        z = toInt(av->p2->number);
    } else {
        const char* s = stringValue(av);
        if (!s)
            return;
        bool found;
        z = zOrderOfText(s, &found);
        if (!found) {
            assertFailed("zo<COUNTOF(zOrderDefs)", __FILE__, __LINE__);
            return;
        }
    }
    if (cursor) {
        ts->cursorzorder = z;
        ts->hasCursorZorder = 1;
    } else {
        ts->zorder = z;
    }
}

// Finds the key, without regard to case, and stores its value. The helpers num and str fetch the
// value into v or s and fail when it is of the wrong kind, so each branch changes the record only
// after a good read.
void interpretAttribute(VeltType* ts, bud* av)
{
    const char* key = av->p1->string;
    float v = 0;
    const char* s = nullptr;
    auto num = [&]() { return numberValue(av, &v); };
    auto str = [&]() { return (s = stringValue(av)) != nullptr; };

    if (eq(key, "maxHitPoints")) {
        if (num()) {
            // The flag goes first because setMaxHitPoints checks for it.
            ts->typeFlags |= TYPE_FLAG_HAS_HIT_POINTS;
            ts->setMaxHitPoints(toInt(v));
        }
    } else if (eq(key, "helpText")) {
        if (str()) {
            std::string t;
            // The two characters backslash and n in the file become a space and a line break, and
            // the extra step over the n keeps it out of the text.
            for (const char* p = s; *p; ++p) {
                if (p[0] == '\\' && p[1] == 'n') {
                    t += " \n";
                    ++p;
                } else {
                    t += *p;
                }
            }
            std::free(ts->helpText);
            ts->helpText = heapCopy(t.c_str());
        }
    } else if (eq(key, "minUsage")) {
        if (num())
            ts->setMinUsage(POWER_RAIN, v);
    } else if (eq(key, "maxUsage") || eq(key, "maxRainBattleUsage")) {
        if (num())
            ts->setMaxUsage(POWER_RAIN, v);
    } else if (eq(key, "maxThunderBattleUsage")) {
        if (num())
            ts->setMaxUsage(POWER_THUNDER, v);
    } else if (eq(key, "maxWindBattleUsage")) {
        if (num())
            ts->setMaxUsage(POWER_WIND, v);
    } else if (eq(key, "zorder")) {
        setZOrder(ts, av, false);
    } else if (eq(key, "cursorzorder")) {
        setZOrder(ts, av, true);
    } else if (eq(key, "foot_x") || eq(key, "footx")) {
        if (num()) {
            // Cut to a whole number and then held in 1 to MAX_FOOTPAD_IN_TILES: 2.9 gives 2, and 0
            // gives 1. Too large a value is reported, too small a one is raised silently.
            ts->footX = toInt(v);
            if (!(ts->footX <= MAX_FOOTPAD_IN_TILES)) {
                assertFailed("ts->footX <= maxFootpadInTilesX", __FILE__, __LINE__);
                ts->footX = MAX_FOOTPAD_IN_TILES;
            }
            if (ts->footX < 1)
                ts->footX = 1;
        }
    } else if (eq(key, "foot_y") || eq(key, "footy")) {
        if (num()) {
            ts->footY = toInt(v);
            if (!(ts->footY <= MAX_FOOTPAD_IN_TILES)) {
                assertFailed("ts->footY <= maxFootpadInTilesY", __FILE__, __LINE__);
                ts->footY = MAX_FOOTPAD_IN_TILES;
            }
            if (ts->footY < 1)
                ts->footY = 1;
        }
    } else if (eq(key, "height")) {
        if (num())
            ts->height = toInt(v);
    } else if (eq(key, "hpPerSec")) {
        if (num())
            ts->hpPerSec = v;
    } else if (eq(key, "range")) {
        if (num())
            ts->range = v;
    } else if (eq(key, "delayBetweenShots")) {
        if (num())
            ts->delayBetweenShots = v;
    } else if (eq(key, "hotFootRatioX")) {
        // The ratio is scaled before it is cut, so fractions count: 1.5 is stored as 24 here, and
        // as 16 for the y ratio, where the factor is 11.
        if (num())
            ts->hotSpotX = toInt(v * 16);
    } else if (eq(key, "hotFootRatioY")) {
        if (num())
            ts->hotSpotY = toInt(v * 11);
    } else if (eq(key, "priority")) {
        if (num())
            ts->priority = toInt(v);
    } else if (eq(key, "constructionRate")) {
        if (num())
            ts->constructionRate = v;
    } else if (eq(key, "orientations")) {
        if (num())
            ts->orientations = toInt(v);
    } else if (eq(key, "researchDepend")) {
        if (str())
            ts->setResearchDepend(s);
    } else if (eq(key, "damageEffect")) {
        if (num())
            ts->damageEffect = toInt(v);
    } else if (eq(key, "speed")) {
        if (num())
            ts->speed = v;
    } else if (eq(key, "turningSpeed")) {
        if (num())
            ts->turningSpeed = v;
    } else if (eq(key, "theme")) {
        if (str())
            ts->theme = themeOfLetter(s);
    } else if (eq(key, "level")) {
        // Type files count levels from 1 and the record from 0, so a written 3 is stored as 2;
        // finishType relies on this for cost and mana.
        if (num())
            ts->level = toInt(v) - 1;
    } else if (eq(key, "cost")) {
        if (num())
            ts->cost = v;
    } else if (eq(key, "group")) {
        if (str()) {
            // Cleared first, so that an unknown name leaves the type without a group, and then
            // without the default cost and mana that finishType gives to grouped types.
            ts->group = NO_GROUP;
            for (int g = 0; g < NO_GROUP; ++g)
                if (eq(s, groupNames[g]))
                    ts->group = g;
            if (ts->group == NO_GROUP)
                assertFailed("ts->group != NO_GROUP", __FILE__, __LINE__);
        }
    } else if (eq(key, "mana")) {
        if (str()) {
            // A text that is too long is refused whole, where copyText alone would silently cut
            // it; class and description below are handled the same way.
            if (std::strlen(s) <= 9)
                copyText(ts->mana, sizeof ts->mana, s);
            else
                assertFailed("strlen(attributeValue->p2->string) <= 9", __FILE__, __LINE__);
        }
    } else if (eq(key, "class")) {
        if (str()) {
            if (std::strlen(s) <= RT_CLASSNAME_LEN - 1)
                copyText(ts->className, sizeof ts->className, s);
            else
                assertFailed("strlen(attributeValue->p2->string) <= (RT_CLASSNAME_LEN-1)", __FILE__, __LINE__);
        }
    } else if (eq(key, "artifactChanceClass")) {
        if (num())
            ts->artifactChanceClass = toInt(v);
    } else if (eq(key, "artifactFrame")) {
        if (num())
            ts->artifactFrame = toInt(v);
    } else if (eq(key, "techBit")) {
        if (num())
            ts->techBit = toInt(v);
    } else if (eq(key, "description")) {
        if (str()) {
            if (std::strlen(s) <= 39)
                copyText(ts->description, sizeof ts->description, s);
            else
                assertFailed("strlen(attributeValue->p2->string) <= 39", __FILE__, __LINE__);
        }
    } else if (eq(key, "crew") || eq(key, "basecrew") || eq(key, "joyfactor") || eq(key, "foodproduced")) {
        // read by nothing
    } else if (eq(key, "rangeConst") || eq(key, "rangeVar") || eq(key, "attackValueConst") ||
               eq(key, "attackValueVar") || eq(key, "rateConst") || eq(key, "rateVar") ||
               eq(key, "hotFootX") || eq(key, "hotFootY")) {
        // Unlike the four keys above, which are passed over in silence, these are reported;
        // neither kind changes the record.
        assertFailed("false", __FILE__, __LINE__);
    } else {
        // Keys not handled so far may be sounds, whose place in soundKeys is also the index into
        // soundNames and sounds. The return after a match keeps a known sound key away from the
        // report for unknown attributes, even when its value was no string.
        for (int i = 0; i < NUM_TYPE_SOUNDS; ++i)
            if (eq(key, soundKeys[i])) {
                if (str()) {
                    std::free(ts->soundNames[i]);
                    ts->soundNames[i] = heapCopy(s);
                    ts->sounds[i] = typeFindSoundHook ? typeFindSoundHook(s) : nullptr;
                }
                return;
            }
        trace(TRACE_ERROR, "unknown type attribute %s in %s\n", key, ts->name);
        assertFailed("0", __FILE__, __LINE__);
    }
}

void interpretAttributes(VeltType* ts, bud* attrs)
{
    if (!attrs)
        return;
    if (!(attrs->btype == BT_ATTRIBUTE_VALUE || attrs->utype == UT_ATTRIBUTE_VALUE_LIST)) {
        assertFailed("attributeValue->btype == BT_ATTRIBUTE_VALUE || attributeValue->utype == UT_ATTRIBUTE_VALUE_LIST",
                     __FILE__, __LINE__);
        return;
    }
    forEachListItem(attrs, UT_ATTRIBUTE_VALUE_LIST, [&](bud* av) {
        if (av->btype != BT_ATTRIBUTE_VALUE) {
            assertFailed("attributeValue->btype == BT_ATTRIBUTE_VALUE", __FILE__, __LINE__);
            return;
        }
        interpretAttribute(ts, av);
    });
}

void interpretFrames(VeltType* ts, bud* frameBud)
{
    if (!frameBud || !(frameBud->utype == UT_FRAME_LIST || frameBud->btype == BT_FRAME)) {
        assertFailed("frameBud->utype == UT_FRAME_LIST || frameBud->btype == BT_FRAME", __FILE__, __LINE__);
        return;
    }
    // The nodes are collected first because the array needs its size before it is filled. The
    // position in this list becomes the frame's index.
    std::vector<bud*> list;
    forEachListItem(frameBud, UT_FRAME_LIST, [&](bud* f) { list.push_back(f); });
    delete[] ts->frames;
    ts->numFrames = int(list.size());
    ts->frames = new FrameDescriptor[list.size()]();
    bool helpSeen = false;
    for (int i = 0; i < ts->numFrames; ++i) {
        bud* f = list[size_t(i)];
        FrameDescriptor& d = ts->frames[i];
        // A frame that fails a check below keeps these values and its place in the array, so the
        // indices of the frames after it do not shift.
        d = FrameDescriptor{'A', 'P', 0, 0};
        if (f->btype != BT_FRAME) {
            assertFailed("frameBud->btype == BT_FRAME", __FILE__, __LINE__);
            continue;
        }
        bud* ov = f->p1;
        if (!ov || ov->btype != BT_ORIENT_VARIANT) {
            assertFailed("orientVariant->btype == BT_ORIENT_VARIANT", __FILE__, __LINE__);
            continue;
        }
        const char* nm = ov->p1->string;
        char seq = nm[0];
        if (!('A' <= seq && seq <= 'Z')) {
            assertFailed("'A' <= frame->sideOrientation && frame->sideOrientation <= 'Z'", __FILE__, __LINE__);
            seq = 'A';
        }
        d.sequence = seq;
        // A name of BC gives sequence B and orientation C; B alone gets orientation P.
        d.orientation = nm[1] ? nm[1] : 'P';
        d.variant = uint8_t(toInt(ov->p2->number));
        // Most words set a flag on the frame, but baseframe, gumpframe, default and help record
        // its index in the type, where the last frame to use the word wins.
        forEachListItem(f->p2, UT_FRAME_FLAG_LIST, [&](bud* w) {
            if (w->btype != BT_IDENTIFIER) {
                assertFailed("frameFlagBud->btype == BT_IDENTIFIER", __FILE__, __LINE__);
                return;
            }
            const char* s = w->string;
            if (eq(s, "fringe")) d.flags |= FF_FRINGE;
            else if (eq(s, "suck")) d.flags |= FF_SUCK;
            else if (eq(s, "rim")) d.flags |= FF_RIM;
            else if (eq(s, "lit")) d.flags |= FF_LIT;
            else if (eq(s, "unlit")) d.flags |= FF_UNLIT;
            else if (eq(s, "cracked")) d.flags |= FF_CRACKED;
            else if (eq(s, "hard")) d.flags |= FF_HARD;
            else if (eq(s, "baseframe")) ts->baseFrame = i;
            else if (eq(s, "gumpframe")) ts->gumpFrame = i;
            else if (eq(s, "default")) {
                // The default frame doubles as the help frame until an explicit help is met,
                // whichever comes first: help on frame 2 and default on frame 5 leave helpFrame at
                // 2.
                ts->defaultFrame = i;
                if (!helpSeen)
                    ts->helpFrame = i;
            } else if (eq(s, "help")) {
                ts->helpFrame = i;
                helpSeen = true;
            }
        });
    }
}

} // namespace

// Gives a table of fresh records without reading a file. finishType is not run on them and no
// factories are copied in.
void initEmptyTypeTable()
{
    freeTypes();
    typeTable = new VeltType[NUM_TYPES];
}

// typeNum must be a world type, since it picks the name from worldTypeNames. Footprint, gumpFrame
// and the two flag sets get their start values before the nodes are read, because later steps add
// to them or leave them alone when the file says nothing.
void interpretTypeDefinition(VeltType* ts, int typeNum, const TypeDefinitionNodes& def)
{
    ts->footX = 1;
    ts->footY = 1;
    copyText(ts->name, sizeof ts->name, worldTypeNames[typeNum - FIRST_WORLD_TYPE]);
    ts->gumpFrame = -1;
    ts->typeFlags = 0;
    ts->genus = 0;
    interpretTypeFlags(ts, def.typeFlags);
    interpretAttributes(ts, def.attributes);
    interpretFrames(ts, def.frames);
}

// ---- shape binding and load -------------------------------------------------

namespace {

// Searches the mark from byte offset `from` in steps of 4; -1 when missing.
long findShapeMark(long from)
{
    for (long i = 0;; ++i) {
        long at = from + 4 * i;
        if (!(i < 1000)) {
            // A damaged database: the types from here on get no shapes.
            trace(TRACE_ERROR, "ERROR: no shape table mark within 1000 words after byte %ld of the shape database\n",
                  from);
            return -1;
        }
        // Four whole bytes must remain for the read. Reaching the end counts as a missing mark,
        // but without the trace above.
        if (at + 4 > masterShapeDatabaseSize)
            return -1;
        if (shapeReadU32(masterShapeDatabasePtr + at) == SHAPE_TABLE_MARK)
            return at;
    }
}

// Every entry of the table must lie inside the database with its frame
// header and rows, and the table must hold the type's frames (and their
// shadows).
bool shapeTableFits(const VeltType& t, long at, int* count)
{
    const uint8_t* base = masterShapeDatabasePtr;
    long size = masterShapeDatabaseSize;
    if (at + SHAPE_TABLE_HEAD > size)
        return false;
    // The count goes out before it is checked, so that the caller can print it when the table is
    // refused.
    int32_t n = shapeReadI32(base + at + 4);
    *count = n;
    // Dividing the room that is left, rather than multiplying the count, keeps a huge count from
    // overflowing the test.
    if (n < 0 || long(n) > (size - at - SHAPE_TABLE_HEAD) / SHAPE_ENTRY_SIZE)
        return false;
    for (int i = 0; i < n; ++i) {
        // Offsets are counted from the mark of this table, not from the start of the database.
        long off = shapeReadI32(base + at + SHAPE_TABLE_HEAD + i * SHAPE_ENTRY_SIZE);
        long s = at + off;
        if (off < FRAME_HEADER_SIZE || s + SHAPE_HEADER_SIZE > size)
            return false;
        if (!shapeIsWellFormed(base + s, base + size))
            return false;
    }
    // A type with either kind of shadow needs two shapes for each frame, so 12 frames need 24
    // entries. Entries beyond the need are allowed.
    int needed = t.numFrames * ((t.typeFlags & (TYPE_FLAG_SHADOW | TYPE_FLAG_FLYER_SHADOW)) ? 2 : 1);
    return n >= needed;
}

// A data file whole, found by the data-file search (loose or in a pack).
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    long size = 0;
    // The buffer belongs to this function: it is copied into out and then released. On failure out
    // is not touched.
    uint8_t* data = loadWholeFile(path.c_str(), true, &size);
    if (!data)
        return false;
    out.assign(data, data + size);
    delete[] data;
    return true;
}

} // namespace

// Ends the life of every type and of the names, frames and shape tables reached through it.
// registeredFactories and geyserCostInt keep their contents.
void freeTypes()
{
    delete[] typeTable;
    typeTable = nullptr;
    shapeDatabase.clear();
    shapeDatabase.shrink_to_fit();
    // A mapping stays for the run; only a heap copy is released.
    masterShapeDatabasePtr = nullptr;
    masterShapeDatabaseSize = 0;
    maxCannonReach = maxArcherReach = 0;
}

// Replaces the whole table. A missing shape database does not stop the load: the types are still
// read and finished, only without shape tables, and the result is false. publish decides whether
// the archer cost goes to the configuration.
bool loadTypesFrom(const char* dataDir, bool publish)
{
    freeTypes();
    std::string dir = dataDir ? dataDir : "d";
    auto pathOf = [&](const char* name, const char* ext) {
        // The arguments are pairs of tag and value closed by 0; with no extension the third tag is
        // itself 0 and ends the list early. The result is copied into a string at once, so a later
        // buildPath call cannot change it.
        const char* p = buildPath(PATH_DIR, dir.c_str(), PATH_FILE, name, ext ? PATH_EXT : 0, ext, 0);
        return std::string(p ? p : "");
    };
    std::string shapePath = pathOf("_shapes.shp", nullptr);
    bool ok = true;
    const char* located = locateFile(shapePath.c_str());
    if (!located) {
        assertFailed("filename", __FILE__, __LINE__);
        ok = false;
    } else if (whereIsFile(shapePath.c_str()) == FILE_IN_BASE1 || whereIsFile(shapePath.c_str()) == FILE_IN_BASE2 ||
               whereIsFile(shapePath.c_str()) == FILE_ABSOLUTE) {
        size_t size = 0;
        masterShapeDatabasePtr = static_cast<const uint8_t*>(mapFileReadOnly(located, &size));
        masterShapeDatabaseSize = long(size);
    } else if (readWholeFile(shapePath, shapeDatabase) && !shapeDatabase.empty()) {
        masterShapeDatabasePtr = shapeDatabase.data();   // a pack member: a heap copy
        masterShapeDatabaseSize = long(shapeDatabase.size());
    }
    // Covers a file that was found but gave no bytes; one that was not found has been reported
    // already.
    if (ok && !masterShapeDatabasePtr) {
        assertFailed("masterShapeDatabasePtr", __FILE__, __LINE__);
        ok = false;
    }

    // Must exist before parsing starts, because definitions are written straight into it.
    typeTable = new VeltType[NUM_TYPES];

    TypeFileSource src;
    src.count = NUM_WORLD_TYPES;
    src.name = [&](int k) { return pathOf(worldTypeNames[k], ".type"); };
    src.load = [&](int k, std::string& text) {
        std::vector<uint8_t> bytes;
        if (!readWholeFile(src.name(k), bytes))
            return false;
        text.assign(bytes.begin(), bytes.end());
        return true;
    };
    // searchFrom is where the search for the next mark begins, and lastFile is the highest file
    // index dealt with so far. Together they keep files and marks in step across the calls below.
    long searchFrom = 0;
    int lastFile = -1;
    bool parsed = parseTypeFiles(src, [&](const TypeDefinitionNodes& def) {
        // Indices have to rise from call to call. A repeated one would overwrite a type already
        // read, and its shape mark has been used up.
        if (def.fileIndex <= lastFile) {
            trace(TRACE_ERROR, "ERROR: a second definition in %s is ignored\n", src.name(def.fileIndex).c_str());
            return;
        }
        int typeNum = FIRST_WORLD_TYPE + def.fileIndex;
        VeltType* ts = &typeTable[typeNum];
        interpretTypeDefinition(ts, typeNum, def);
        // Bind the ShapeTable: one mark per type file, in order.
        for (; lastFile < def.fileIndex; ++lastFile) {
            // A file that gave no definition still owns a mark. With lastFile at 1 and a
            // definition from file 4, the loop steps over the marks of files 2 and 3 and binds the
            // third one it finds.
            long at = masterShapeDatabasePtr ? findShapeMark(searchFrom) : -1;
            if (at < 0)
                break;
            // Moves past the mark just found, or the next search would find it again.
            searchFrom = at + 4;
            if (lastFile + 1 == def.fileIndex) {
                int count = 0;
                if (shapeTableFits(*ts, at, &count)) {
                    ts->shapeTable = reinterpret_cast<const ShapeTable*>(masterShapeDatabasePtr + at);
                } else {
                    trace(TRACE_ERROR, "ERROR: type %s has %d frames but its shape table (%d shapes) does not fit them\n",
                          ts->name, ts->numFrames, count);
                }
            }
        }
        // A search that broke off leaves lastFile short of this file; moving it on keeps the test
        // for second definitions right.
        lastFile = def.fileIndex;
    });
    // Waits until parsing is over and covers every entry, also those without a type file.
    for (int i = 0; i < NUM_TYPES; ++i)
        typeTable[i].finishType();

    // Runs before the copy below, so that factories registered by the hook reach this table.
    if (installTypeFactoriesHook)
        installTypeFactoriesHook();
    for (int i = 0; i < NUM_TYPES; ++i)
        typeTable[i].factory = registeredFactories[i];

    // The name is cut to 19 characters, so evilRaySystemProcessType is stored as
    // evilRaySystemProces. processTypeName gives the full text.
    for (int i = 0; i < NUM_PROCESS_TYPES; ++i)
        copyText(typeTable[FIRST_PROCESS_TYPE + i].name, 20, processTypeNames[i]);

    // The margins are 10 for cannons and 3 for archers: with a range of 12 a cannon reaches 22 and
    // an archer 15. The largest of each kind is kept.
    for (int i = 0; i < NUM_TYPES; ++i) {
        const VeltType& t = typeTable[i];
        if (t.group == grCANNON && t.range + 10 > maxCannonReach)
            maxCannonReach = t.range + 10;
        if (t.group == grARCHER && t.range + 3 > maxArcherReach)
            maxArcherReach = t.range + 3;
    }
    if (publish) {
        char text[64];
        // Read after finishType, so a default cost is included.
        std::snprintf(text, sizeof text, "global.crossbowCost=%d", toInt(typeTable[TYPE_WIND_ARCHER].cost));
        configAssign(text);
    }
    return ok && parsed;
}

void loadTypes()
{
    loadTypesFrom("d", true);
}

// There is no check here: the table must be loaded and the number must lie in 0 to NUM_TYPES - 1.
VeltType* getType(int typeNum)
{
    return &typeTable[typeNum];
}

// Compares without regard to case and returns the lowest number that matches. Process types match
// by their stored, possibly cut, names.
int findTypeNum(const char* name)
{
    if (!name) {
        assertFailed("_name != NULL", __FILE__, __LINE__);
        return -1;
    }
    if (!typeTable)
        return -1;
    for (int i = 0; i < NUM_TYPES; ++i)
        if (eq(typeTable[i].name, name))
            return i;
    return -1;
}

const char* processTypeName(int index)
{
    if (index < 0 || index >= NUM_PROCESS_TYPES)
        return "";
    return processTypeNames[index];
}

void dumpTypes()
{
    if (!typeTable)
        return;
    // Entry 0 is left out, and the value printed as depth is the z-order.
    for (int i = 1; i < NUM_TYPES; ++i) {
        const VeltType& t = typeTable[i];
        trace(TRACE_GENERAL, "%02d:%s, flags=%d, depth=%d numFrames=%d\n", i, t.name, int(t.typeFlags),
              t.zorder, t.numFrames);
    }
}

TypeFactory registeredTypeFactory(int typeNum)
{
    return typeNum >= 0 && typeNum < NUM_TYPES ? registeredFactories[typeNum] : nullptr;
}

// Stores the factory both for later loads and in the table in use, if there is one, so it may be
// called before or after loading.
void registerTypeFactory(int typeNum, TypeFactory factory)
{
    if (typeNum < 0 || typeNum >= NUM_TYPES)
        return;
    registeredFactories[typeNum] = factory;
    if (typeTable)
        typeTable[typeNum].factory = factory;
}

int firstFrameOfSequence(int typeNum, int sequenceIndex)
{
    if (!typeTable || typeNum < 0 || typeNum >= NUM_TYPES || sequenceIndex < 0 || sequenceIndex >= NUM_SEQUENCES)
        return 0;
    // A sequence without frames is held as -1 and comes back as 0, so callers cannot tell it from
    // a sequence that starts at frame 0.
    int f = typeTable[typeNum].firstFrame[sequenceIndex];
    return f < 0 ? 0 : f;
}
