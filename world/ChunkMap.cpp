/*
 * Keeps a grid of chunks, each holding the island on it, its open sides as a letter and a copy of
 * the island's territory record. Lookups by island scan the whole used extent, since nothing here
 * maps an island back to its chunks. Side letters are worked on as 4-bit masks: decoded, tested or
 * rotated, then encoded again. Start boxes come from the player's slot in battle, or from the
 * territory record and its canon size in a mission.
 */
#include "world/ChunkMap.h"

#include "ai/guide.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "net/state.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/islandList.h"

ChunkMap worldChunkMap;
void (*sendFortChangedToGumpsHook)() = nullptr;

namespace {

// 'A'..'P' in mask order, and the masks in letter order.
constexpr char letterOfMask[] = "PNOILJFBMHKEGDCA";
// The exact inverse of letterOfMask: 'I' is entry 8 with mask 3, and letterOfMask[3] is 'I' again.
// A change to one table needs the matching change in the other.
constexpr uint8_t maskOfLetter[16] = {15, 7, 14, 13, 11, 6, 12, 9, 3, 5, 10, 4, 8, 1, 2, 0};

// Player 1..8 to start slot.
constexpr int startSlots[9] = {-1, 4, 0, 6, 2, 7, 3, 5, 1};

int clampInto(int v, int len) { return v < 0 ? 0 : (v >= len ? len - 1 : v); }

}  // namespace

int connectivityMask(int letter) { return letter >= 'A' && letter <= 'P' ? maskOfLetter[letter - 'A'] : 0; }

char connectivityLetter(int mask) { return letterOfMask[mask & 15]; }

char rotateConnectivityLetter(int letter, int quarterTurns)
{
    if (letter < 'A' || letter > 'P')
        return (char)letter;
    int m = connectivityMask(letter);
    // The bit shifted out at west comes back in at north. One turn of 'H' (9, north and west)
    // gives (18 | 1) & 15 = 3, which is 'I' (north and east).
    for (int q = quarterTurns & 3; q > 0; --q)
        m = ((m << 1) | (m >> 3)) & 15;  // north to east, east to south, ...
    return connectivityLetter(m);
}

void Terr::setDefault(int index)
{
    // The rotation code in the top two bits is kept, and byte 2 with the chunk position is not
    // touched.
    bytes[0] = (uint8_t)((bytes[0] & 0xC0) | (index & 0x3F));
    bytes[1] = (uint8_t)((bytes[1] | 1 | 2) & ~(4 | 8));
    bytes[3] = (uint8_t)(1 + randomInt(254));
}

// Players 1 and 2, 3 and 4, 5 and 6, 7 and 8 get slots four apart, so each pair starts on opposite
// sides. Players 1 to 4 hold the even slots, 5 to 8 the odd corner slots.
int startSlotOfPlayer(int playerId)
{
    return playerId >= FIRST_REAL_PLAYER && playerId < END_REAL_PLAYERS ? startSlots[playerId] : -1;
}

ChunkMap::ChunkMap(int x, int y)
{
    // Every cell is filled here because clear() covers only the used extent, which must be set
    // before it runs.
    for (ChunkCell& c : cells)
        c = ChunkCell{NO_ISLAND, 0, Terr(), 0};
    xLen = x < 1 ? 1 : (x > CHUNK_GRID ? CHUNK_GRID : x);
    yLen = y < 1 ? 1 : (y > CHUNK_GRID ? CHUNK_GRID : y);
    valid = 1;
    clear();
}

void ChunkMap::clear()
{
    for (int x = 0; x < xLen; ++x)
        for (int y = 0; y < yLen; ++y) {
            cells[x * CHUNK_GRID + y] = ChunkCell{NO_ISLAND, 0, Terr(), 0};
        }
}

const ChunkCell& ChunkMap::get(int x, int y) const
{
    return cells[clampInto(x, xLen) * CHUNK_GRID + clampInto(y, yLen)];
}

// A write through an outside coordinate lands in the nearest edge chunk, so callers that must not
// do that test inBounds first.
ChunkCell& ChunkMap::get(int x, int y) { return cells[clampInto(x, xLen) * CHUNK_GRID + clampInto(y, yLen)]; }

int ChunkMap::connects(int x, int y, int direction) const
{
    if (direction < 0 || direction >= NUM_DIRECTIONS)
        return 0;
    // The result is the side bit itself rather than 1, so compare it with 0 only.
    return connectivityMask(get(x, y).letter) & sideBitOfDirection[direction];
}

ChunkRect ChunkMap::islandBounds(int islandId) const
{
    if (!islandList.exists(islandId))
        assertFailed("islandList.exists(islandId)", __FILE__, __LINE__);
    // The box starts inside out so that the first chunk found sets it. Chunks (3, 2) and (4, 2)
    // end as {3, 2, 5, 3}.
    ChunkRect r{CHUNK_GRID, CHUNK_GRID, 0, 0};
    bool found = false;
    for (int y = 0; y < yLen; ++y)
        for (int x = 0; x < xLen; ++x) {
            if (get(x, y).islandId != islandId)
                continue;
            found = true;
            if (x < r.x0)
                r.x0 = x;
            if (y < r.y0)
                r.y0 = y;
            if (x > r.x1)
                r.x1 = x;
            if (y > r.y1)
                r.y1 = y;
        }
    if (!found)
        assertFailed("found", __FILE__, __LINE__);
    r.x1 += 1;
    r.y1 += 1;
    return r;
}

Terr ChunkMap::islandTerr(int islandId) const
{
    if (!islandList.exists(islandId))
        assertFailed("islandList.exists(islandId)", __FILE__, __LINE__);
    for (int y = 0; y < yLen; ++y)
        for (int x = 0; x < xLen; ++x)
            if (get(x, y).islandId == islandId)
                return get(x, y).terr;
    assertFailed("0", __FILE__, __LINE__);
    return Terr();
}

void ChunkMap::setIslandTerr(int islandId, const Terr& terr)
{
    if (!islandList.exists(islandId))
        assertFailed("islandList.exists(islandId)", __FILE__, __LINE__);
    // Each chunk of the island holds its own copy, and islandTerr returns the first one it meets,
    // so all copies must change together.
    for (int y = 0; y < yLen; ++y)
        for (int x = 0; x < xLen; ++x)
            if (get(x, y).islandId == islandId)
                get(x, y).terr = terr;
    if (sendFortChangedToGumpsHook)
        sendFortChangedToGumpsHook();
}

ChunkRect ChunkMap::startArea(int playerId, const Terr& terr) const
{
    if (!inBattleMode)
        assertFailed("inBattleMode", __FILE__, __LINE__);
    int slot = startSlotOfPlayer(playerId);
    if (slot < 0) {
        assertFailed("playerId>=FIRST_REAL_PLAYER && playerId < END_REAL_PLAYERS", __FILE__, __LINE__);
        return ChunkRect{0, 0, 0, 0};
    }
    if (inMission) {
        // The inner 14 by 14 rectangle where fort layouts are drawn starts at (1, 1).
        int x0 = 1 + terr.xChunkCoord(), y0 = 1 + terr.yChunkCoord();
        int w = 0, h = 0;
        terrSize(terr, &w, &h);
        return ChunkRect{x0, y0, x0 + w, y0 + h};
    }
    // An even slot is a direction from the middle. With (dx, dy) = (0, -1) the box is (7, 3) to
    // (9, 5); the odd slot after it adds 4 * (-dy, dx) and gives (11, 3) to (13, 5).
    int e = slot & ~1;
    int dx = dirDX[e], dy = dirDY[e];
    int cx = 9 + 4 * dx, cy = 9 + 4 * dy;
    if (slot & 1) {
        // a quarter turn on to the next corner
        cx -= 4 * dy;
        cy += 4 * dx;
    }
    return ChunkRect{cx - 2, cy - 2, cx, cy};
}

void terrSize(const Terr& terr, int* width, int* height)
{
    CanonIterator it;
    // The record stores quarter turns, while begin() wants an even direction 0..7, hence the
    // doubling.
    it.begin(TYPE_PUZZLE_PIECE, terr.shape(), terr.rotation() * 2, 0, 0, false);
    int fx = typeOf(TYPE_PUZZLE_PIECE).footX, fy = typeOf(TYPE_PUZZLE_PIECE).footY;
    *width = it.innerSize * (fx > 0 ? fx : 1);
    *height = it.outerSize * (fy > 0 ? fy : 1);
}

int terrCellCount(const Terr& terr)
{
    int n = 0;
    CanonIterator it;
    for (it.begin(TYPE_PUZZLE_PIECE, terr.shape(), terr.rotation() * 2, 0, 0, false); it.remaining; it.next())
        ++n;
    return n;
}
