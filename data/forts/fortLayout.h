// The island layout of the forts of the data set: one island, number 0,
// over the chunks (6..8, 6..8), territory 0 of its player, made of isle
// pieces.  The generator lays it out before it places the fort's pieces and
// writes the file; a reader of those files lays out the same island first,
// since a player file keeps the pieces on its islands, not the islands.
//
// Until the island code reads territories from the island list, this is the
// stand-in for it, installed by whoever lays the island out.
#pragma once
#include "core/Squid.h"
#include "core/template.h"
#include "world/worldServices.h"

namespace fortLayout {

// The seed of the global random numbers before a fort is saved (the money
// filler draws one), so the same data set comes out every time.
constexpr uint32_t FORT_SEED = 0x51ED;

constexpr int ISLAND = 0;
constexpr int FIRST_CHUNK = 6;
constexpr int CHUNKS = 3;
// The isle cells: a rounded square inside the island's chunks.
constexpr int X0 = 100, Y0 = 100, X1 = 139, Y1 = 139;

inline bool isIsleCell(int x, int y)
{
    if (x < X0 || x > X1 || y < Y0 || y > Y1)
        return false;
    int dx = x < X0 + 4 ? X0 + 4 - x : (x > X1 - 4 ? x - (X1 - 4) : 0);
    int dy = y < Y0 + 4 ? Y0 + 4 - y : (y > Y1 - 4 ? y - (Y1 - 4) : 0);
    return dx * dx + dy * dy <= 16;
}

inline void layOut()
{
    for (int j = FIRST_CHUNK; j < FIRST_CHUNK + CHUNKS; ++j)
        for (int i = FIRST_CHUNK; i < FIRST_CHUNK + CHUNKS; ++i)
            worldChunkMap.get(i, j).islandId = ISLAND;
    templateServices.isTerritoryOf = [](int island, int, int terrNum) { return island == ISLAND && terrNum == 0; };
    for (int y = Y0; y <= Y1; ++y)
        for (int x = X0; x <= X1; ++x)
            if (isIsleCell(x, y)) {
                MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_SERVER));
                if (s)
                    s->popAt((float)x, (float)y, pfFIRST_POP | pfSERVER_POP);
            }
}

// The territory list of such a fort: territory 0 on the island's chunks.
inline void territories(Terr* list)
{
    for (int n = 0; n < TERRITORY_COUNT; ++n)
        list[n] = Terr();
    list[0].bytes[1] = 1 | 2;
    list[0].bytes[2] = (uint8_t)(FIRST_CHUNK | (FIRST_CHUNK << 4));
    list[0].bytes[3] = 1;
}

}  // namespace fortLayout
