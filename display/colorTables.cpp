/*
 * Fills lookup tables that turn one palette index into another: nine transforms of the whole
 * palette, and per type a block of remaps to the owners' colours. initColorTables builds the type
 * remaps first, then takes the transforms from the cache file, or computes and saves them if the
 * file is unusable. Both kinds search paletteColourRecords for the nearest colour, so the palette
 * must be loaded beforehand. Without it the lightness remaps stay at the identity. The banner
 * option decides whether isles and islands have a remap block at all.
 */
#include "display/colorTables.h"

#include <cmath>
#include <cstring>

#include "core/Squid.h"
#include "display/ColorSort.h"
#include "display/palette.h"
#include "shell/BaseFile.h"
#include "shell/program.h"
#include "shell/exceptions.h"
#include "shell/options.h"
#include "shell/trace.h"

// Player number to colour slot. The slot picks the row in playerShadeRamps and the table within a
// type's block.
int32_t playerColourSlots[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// One row per slot. Row 0 is a filler: the remap builders start at slot 1 and leave table 0 as the
// identity.
const int32_t playerShadeRamps[9][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {81, 80, 76, 145, 146, 147, 4, 10},
    {94, 100, 170, 169, 204, 249, 217, 227},
    {195, 93, 185, 35, 31, 149, 70, 15},
    {207, 131, 133, 128, 136, 2, 142, 143},
    {189, 190, 253, 150, 148, 70, 14, 10},
    {113, 218, 219, 3, 52, 59, 67, 213},
    {9, 85, 155, 156, 6, 72, 144, 143},
    {220, 221, 222, 223, 224, 63, 227, 213},
};
const int32_t slotBracketColours[9] = {84, 84, 249, 184, 140, 150, 112, 156, 222};
uint8_t* TypeRemapTables[NUM_TYPES];

uint8_t shadowTable[256];
uint8_t translucentTable[256];
uint8_t ghostTable[256];
uint8_t lightTable[256];
uint8_t redTable[256];
uint8_t blackTable[256];
uint8_t flatTable[256];
uint8_t dimTable[256];
uint8_t identityTable[256];

int32_t useBannersState = 1;
int32_t colourTablesBuilt = 0;
std::string colorCachePath;
void (*colourTablesRedrawHook)() = nullptr;

namespace {

// The cache's order of tables.
uint8_t* const cacheOrder[9] = {redTable,   shadowTable, ghostTable, translucentTable, identityTable,
                                blackTable, flatTable,   lightTable, dimTable};

// Does not test the record pointer; the builders return early while it is null.
const ColourRecord& rec(int i) { return paletteColourRecords[i]; }

enum Metric { SQUARED, ABSOLUTE };

// The first palette colour strictly nearest to (r, g, b); with skipPlayerRange
// the player colours 229..245 are never answered.
int nearestColour(double r, double g, double b, Metric m, bool skipPlayerRange = false)
{
    double best = 1000000.0;
    int at = 255;
    for (int i = 0; i < 256; ++i) {
        if (skipPlayerRange && isPlayerRangeColour(i))
            continue;
        double dr = rec(i).r - r, dg = rec(i).g - g, db = rec(i).b - b;
        double d = m == SQUARED ? dr * dr + dg * dg + db * db : std::fabs(dr) + std::fabs(dg) + std::fabs(db);
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return at;
}

// On a tie the lowest index wins. Player colours may be answered here, unlike in nearestColour
// with skipPlayerRange.
int nearestLightness(double l)
{
    double best = 1000000.0;
    int at = 255;
    for (int i = 0; i < 256; ++i) {
        double d = std::fabs(rec(i).lightness - l);
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return at;
}

// These colours map to themselves in shadowTable and lightTable. The set starts at 228, one below
// isPlayerRangeColour. cacheIsSound tests the same rule, so widening the set makes cache files
// written before be rejected and rebuilt.
bool keepsShadowAndLight(int c) { return (c >= 228 && c <= 245) || c == 254 || c == 255; }

// The shade of slot s whose lightness is nearest to l.
int nearestShade(int slot, double l)
{
    // Starts above any lightness difference expected here, so the first shade is normally taken
    // and later ones must be strictly nearer.
    double best = 99.0;
    int at = playerShadeRamps[slot][0];
    for (int k = 0; k < 8; ++k) {
        int c = playerShadeRamps[slot][k];
        double d = std::fabs(rec(c).lightness - l);
        if (d < best) {
            best = d;
            at = c;
        }
    }
    return at;
}

// Lightness shift per slot for TYPE_ISLE; entry 0 is not read. For slot 3 a colour of lightness
// 0.40 looks for the shade nearest to 0.55.
const double isleSlotOffsets[9] = {0, -0.1, -0.17, 0.15, 0, 0, 0.05, -0.2, 0};

// Writes one colour's entry for slots 1 to 8, so the type's block must already be allocated. For
// TYPE_ISLE the offset argument is ignored in favour of the per-slot values.
void remapByLightness(int type, int colour, double offset)
{
    uint8_t* t = TypeRemapTables[type];
    for (int s = 1; s <= 8; ++s) {
        double o = type == TYPE_ISLE ? isleSlotOffsets[s] : offset;
        t[s * 256 + colour] = (uint8_t)nearestShade(s, rec(colour).lightness + o);
    }
}

// A path set in colorCachePath is used unchanged. Otherwise a separator is added only where the
// home directory lacks one: "games" gives "games/d/!color.dat".
std::string cachePath()
{
    if (!colorCachePath.empty())
        return colorCachePath;
    std::string dir = homeDirectory;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    return dir + "d/!color.dat";
}

// The file has no checksum, so this tests properties that buildColourTables guarantees for its
// output. The red and ghost tables have no such fixed property and are not examined. The caller
// must have made sure that nine whole tables are present.
bool cacheIsSound(const uint8_t* bytes)
{
    const uint8_t* shadow = bytes + 256;
    const uint8_t* translucent = bytes + 3 * 256;
    const uint8_t* identity = bytes + 4 * 256;
    const uint8_t* black = bytes + 5 * 256;
    const uint8_t* flat = bytes + 6 * 256;
    const uint8_t* light = bytes + 7 * 256;
    const uint8_t* dim = bytes + 8 * 256;
    if (flat[0] != (uint8_t)colorRed)  // made with another palette
        return false;
    for (int c = 0; c < 256; ++c) {
        if (identity[c] != c || black[c] != 0 || flat[c] != flat[0] || isPlayerRangeColour(translucent[c]))
            return false;
        if (keepsShadowAndLight(c) && (shadow[c] != c || light[c] != c))
            return false;
        if ((c == 254 || c == 255) && dim[c] != c)
            return false;
    }
    return true;
}

}  // namespace

// Scales each palette colour and searches the palette for the nearest match. Any change to a
// formula leaves existing cache files in use as long as they still pass cacheIsSound.
void buildColourTables()
{
    if (!paletteColourRecords)
        return;
    for (int c = 0; c < 256; ++c) {
        const ColourRecord& k = rec(c);
        identityTable[c] = (uint8_t)c;
        // Brightened by half and capped at full intensity. Player colours are excluded as answers,
        // a rule that cacheIsSound relies on.
        translucentTable[c] = (uint8_t)nearestColour(std::min(1.5 * k.r, 1.0), std::min(1.5 * k.g, 1.0),
                                                     std::min(1.5 * k.b, 1.0), ABSOLUTE, true);
        shadowTable[c] = keepsShadowAndLight(c) ? (uint8_t)c
                                                : (uint8_t)nearestColour(0.6 * k.r, 0.6 * k.g, 0.6 * k.b, SQUARED);
        // Aims at the same darkened colour as shadowTable, but measures by the sum of differences
        // and also darkens the player colours.
        ghostTable[c] = (uint8_t)nearestColour(0.6 * k.r, 0.6 * k.g, 0.6 * k.b, ABSOLUTE);
        lightTable[c] = keepsShadowAndLight(c) ? (uint8_t)c
                                               : (uint8_t)nearestColour(1.6 * k.r, 1.6 * k.g, 1.6 * k.b, ABSOLUTE);
        // Squeezes lightness into a dark band: 0 becomes about 0.07 and 1 becomes 0.4. Hue plays
        // no part in the match.
        dimTable[c] = (c == 254 || c == 255) ? (uint8_t)c : (uint8_t)nearestLightness((k.lightness + 0.2) / 3.0);
        // Raises just the red part, capped at 1: a red of 0.3 becomes 0.63 while green and blue
        // stay.
        redTable[c] = (uint8_t)nearestColour(std::min(2.1 * k.r, 1.0), k.g, k.b, SQUARED);
        blackTable[c] = 0;
        flatTable[c] = (uint8_t)colorRed;
    }
}

// The tables are written after both the size and the content have passed, so a rejected file
// leaves them untouched. A file that cannot be opened gives 0 without a trace message.
int readColourCache(const char* path)
{
    long size = 0;
    uint8_t* data = nullptr;
    try {
        data = loadWholeFile(path, true, &size);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        data = nullptr;
    }
    if (!data)
        return 0;
    int ok = 0;
    if (size != COLOR_CACHE_SIZE)
        trace(TRACE_ERROR, "\"%s\" has %ld bytes instead of %d: rebuilt\n", path, size, (int)COLOR_CACHE_SIZE);
    else if (!cacheIsSound(data))
        trace(TRACE_ERROR, "\"%s\" is damaged: rebuilt\n", path);
    else {
        for (int i = 0; i < 9; ++i)
            memcpy(cacheOrder[i], data + i * 256, 256);
        ok = 1;
    }
    // The loaded buffer belongs to this function and is released for accepted and rejected files
    // alike.
    delete[] data;
    return ok;
}

// A failed write costs just the cache: it is traced and reported as 0, and the tables in memory
// stay usable.
int writeColourCache(const char* path)
{
    uint8_t bytes[COLOR_CACHE_SIZE];
    for (int i = 0; i < 9; ++i)
        memcpy(bytes + i * 256, cacheOrder[i], 256);
    int ok = 0;
    try {
        ok = saveWholeFile(path, bytes, sizeof bytes);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        ok = 0;
    }
    if (!ok)
        trace(TRACE_ERROR, "Unable to write \"%s\": the colour tables are not cached\n", path);
    return ok;
}

void initColorTables()
{
    optionUseBannersHook = setUseBanners;
    // Answers the slot less one, so slot 3 is reported as 2. Player numbers outside 0 to 8 give
    // -1.
    squidServices.playerColorSlot = [](int player) {
        return player >= 0 && player <= 8 ? (int)playerColourSlots[player] - 1 : -1;
    };
    // Type remaps are not part of the cache and are built on each start.
    buildAllTypeRemaps();
    std::string path = cachePath();
    if (!readColourCache(path.c_str())) {
        buildColourTables();
        writeColourCache(path.c_str());
    }
}

// An existing block is reused, but it is always reset to the identity. Each builder therefore
// starts afresh, and colours it does not touch map to themselves.
void allocTypeRemapTables(int type)
{
    if (type < 0 || type >= NUM_TYPES)
        return;
    if (!TypeRemapTables[type])
        TypeRemapTables[type] = new uint8_t[TYPE_REMAP_BYTES];
    for (int s = 0; s < 9; ++s)
        for (int c = 0; c < 256; ++c)
            TypeRemapTables[type][s * 256 + c] = (uint8_t)c;
}

// The null pointer makes typeRemapTable report that the type has no remap and lets a later build
// allocate again.
void freeTypeRemapTables(int type)
{
    if (type < 0 || type >= NUM_TYPES)
        return;
    delete[] TypeRemapTables[type];
    TypeRemapTables[type] = nullptr;
}

void buildPlayerRangeRemap(int type)
{
    allocTypeRemapTables(type);
    if (!TypeRemapTables[type])
        return;
    for (int s = 1; s <= 8; ++s)
        for (int c = 228; c <= 245; ++c) {
            // Colour 245 takes shade 0 and 238 takes shade 7, while 228 to 237 share shade 0. For
            // slot 1, colour 240 takes shade 5, which is palette colour 147.
            int shade = c >= 238 ? 245 - c : 0;
            // On bridges slots 2 and 7 use one flat shade for 238 to 245: colour 204 for slot 2
            // and 156 for slot 7.
            if (type == TYPE_BRIDGE && c >= 238) {
                if (s == 2)
                    shade = 4;
                else if (s == 7)
                    shade = 3;
            }
            TypeRemapTables[type][s * 256 + c] = (uint8_t)playerShadeRamps[s][shade];
        }
}

// Moves just the listed colours. As 255 ends the list it cannot be an entry itself, and other
// values outside the palette are skipped.
void buildTypeRemap(int type, double offset, const int* colours)
{
    allocTypeRemapTables(type);
    if (!TypeRemapTables[type] || !paletteColourRecords)
        return;
    for (; *colours != 255; ++colours)
        if (*colours >= 0 && *colours < 256)
            remapByLightness(type, *colours, offset);
}

void buildTypeRemapAll(int type, double offset, const int* exceptions)
{
    allocTypeRemapTables(type);
    if (!TypeRemapTables[type] || !paletteColourRecords)
        return;
    for (int c = 0; c < 256; ++c)
        remapByLightness(type, c, offset);
    // The exceptions are put back after the full pass, in the tables of all nine slots.
    for (; *exceptions != 255; ++exceptions)
        if (*exceptions >= 0 && *exceptions < 256)
            for (int s = 0; s < 9; ++s)
                TypeRemapTables[type][s * 256 + *exceptions] = (uint8_t)*exceptions;
}

void buildAllTypeRemaps()
{
    // Must be set before the setUseBanners call below, which does nothing while it is 0.
    colourTablesBuilt = 1;
    int banners = useBannersState;
    // -1 differs from both option values, so setUseBanners sees a change and carries out its work;
    // it then stores the saved value again.
    useBannersState = -1;
    setUseBanners(banners);
    if (!buildOnEnemyBridge) {
        buildPlayerRangeRemap(TYPE_BRIDGE);
        buildPlayerRangeRemap(TYPE_BRIDGE_CONNECTOR);
    }
    static const int sunBalloon[] = {86, 188, 85, 247, 84, 31, 34, 75, 82, 74, 83,
                                     156, 153, 70, 72, 71, 73, 152, 13, 144, 255};
    static const int windBalloon[] = {87, 88, 85, 86, 84, 156, 75, 82, 153, 74, 73,
                                      83, 155, 72, 71, 44, 152, 154, 70, 13, 144, 255};
    static const int windWalker[] = {218, 219, 220, 52, 53, 54, 55, 56, 57, 58,
                                     59, 66, 161, 210, 19, 21, 214, 141, 18, 255};
    buildTypeRemap(TYPE_SUN_BALLOON, 0.0, sunBalloon);
    // The negative offset picks darker shades than the sun balloon gets for colours of the same
    // lightness.
    buildTypeRemap(TYPE_WIND_BALLOON, -0.15, windBalloon);
    for (int t : {TYPE_PRIEST, TYPE_ALTAR, TYPE_BULF, TYPE_SUN_WALKER})
        buildPlayerRangeRemap(t);
    buildTypeRemap(TYPE_WIND_WALKER, 0.0, windWalker);
    for (int t : {TYPE_RAIN_WALKER, TYPE_SUN_FLYER, TYPE_RAIN_BALLOON, TYPE_RAIN_FLYER, TYPE_OUTPOST})
        buildPlayerRangeRemap(t);
}

// Acts on a real change once the type remaps exist; a call before that is dropped and does not
// alter useBannersState. Switching on frees the blocks, so these types keep their own colours.
// Switching off builds the blocks of isles and islands.
void setUseBanners(int on)
{
    if (!colourTablesBuilt || on == useBannersState)
        return;
    useBannersState = on;
    if (colourTablesRedrawHook)
        colourTablesRedrawHook();
    if (on) {
        for (int t : {TYPE_SUN_FACTORY, TYPE_SUN_ARCHER, TYPE_SUN_CANNON, TYPE_ISLE, TYPE_ISLAND})
            freeTypeRemapTables(t);
        return;
    }
    static const int isleColours[] = {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
                                      61, 62, 63, 64, 3, 177, 200, 203, 224, 220, 221, 222, 223, 114, 201,
                                      226, 255};
    // Both types use one colour list, but TYPE_ISLE replaces the 0.0 with its per-slot offsets.
    buildTypeRemap(TYPE_ISLE, 0.0, isleColours);
    buildTypeRemap(TYPE_ISLAND, 0.0, isleColours);
}

// Changes just the mapping. Squids already on the board keep their frames, unlike in
// setPlayerColourSlot.
void resetPlayerColourSlots()
{
    for (int i = 0; i < 9; ++i)
        playerColourSlots[i] = i;
}

// These two island types show the owner's colour through their frame, so the frame is set anew
// after the change. The loop covers the islands of all players, not just this one's.
void setPlayerColourSlot(int player, int slot)
{
    if (player < 0 || player > 8)
        return;
    playerColourSlots[player] = slot;
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || (s->getType() != TYPE_ISLAND && s->getType() != TYPE_ISLAND_STALAG))
            continue;
        static_cast<MainSquid*>(s)->setFrame(playerColorIndex(s->playerId), 0);
    }
}
