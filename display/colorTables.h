// Player colour remaps per type and the nine colour transform tables.
//
// The palette keeps 228..245 for player colour; per type a block of nine
// 256-byte tables (table 0 the identity, table s for colour slot s) moves
// those colours to the shades of the owner's slot. The transform tables
// depend only on the palette and are cached in "d/!color.dat".
#pragma once
#include <cstdint>
#include <string>

#include "core/VeltType.h"

enum { REMAP_TABLE_SIZE = 256, TYPE_REMAP_BYTES = 9 * 256, COLOR_CACHE_SIZE = 9 * 256 };

extern int32_t playerColourSlots[9];
extern const int32_t playerShadeRamps[9][8];
extern const int32_t slotBracketColours[9];
// Per type: 9 x 256 bytes, or null when the type keeps its own colours.
extern uint8_t* TypeRemapTables[NUM_TYPES];

extern uint8_t shadowTable[256];
extern uint8_t translucentTable[256];
extern uint8_t ghostTable[256];
extern uint8_t lightTable[256];
extern uint8_t redTable[256];
extern uint8_t blackTable[256];
extern uint8_t flatTable[256];
extern uint8_t dimTable[256];
extern uint8_t identityTable[256];

extern int32_t useBannersState;   // 1 initially
extern int32_t colourTablesBuilt; // 0 until buildAllTypeRemaps ran

// Where the transform-table cache lives; empty means "d/!color.dat" under
// the home directory.
extern std::string colorCachePath;

void initColorTables();
void buildColourTables();
// Reads the cache into the nine tables when it is whole and sound; 1 then.
int readColourCache(const char* path);
// 1 when written.
int writeColourCache(const char* path);

void allocTypeRemapTables(int type);
void freeTypeRemapTables(int type);
void buildPlayerRangeRemap(int type);
// colours: a list ended by 255.
void buildTypeRemap(int type, double offset, const int* colours);
void buildTypeRemapAll(int type, double offset, const int* exceptions);
void buildAllTypeRemaps();
// The table of a type for a colour slot, or null.
inline const uint8_t* typeRemapTable(int type, int slot)
{
    if (type < 0 || type >= NUM_TYPES || slot < 0 || slot > 8 || !TypeRemapTables[type])
        return nullptr;
    return TypeRemapTables[type] + slot * 256;
}

void setUseBanners(int on);
void resetPlayerColourSlots();
void setPlayerColourSlot(int player, int slot);
inline bool isPlayerRangeColour(int colour) { return colour >= 229 && colour <= 245; }

// Asks the renderer for a full redraw; null: nothing.
extern void (*colourTablesRedrawHook)();
