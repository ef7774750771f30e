// The chunk map: the battle board of 256 by 256 cells in 16 by 16 chunks of
// 16 by 16 cells.  Every chunk records the island that occupies it, the
// connectivity letter of the territory-canon cell it shows and the territory
// record of that island.  Also the start areas of the players and the
// connectivity letters shared by the whole world.
#pragma once
#include <cstdint>

constexpr int NO_ISLAND = 127;
constexpr int CHUNK_GRID = 16;  // chunks across and down; a chunk is 16 by 16 cells

// Connectivity letters 'A'..'P' name the open sides of a chunk, a cell or a
// frame: 1 north (y - 1), 2 east (x + 1), 4 south (y + 1), 8 west (x - 1).
// Any other character has no open side.
int connectivityMask(int letter);
// The letter of a side mask (0..15).
char connectivityLetter(int mask);
// A letter turned clockwise by a number of quarter turns.
char rotateConnectivityLetter(int letter, int quarterTurns);

// The 6-byte territory record of a fort: byte 0 the canon number (6 bits)
// and the rotation code (2 bits); byte 1 flags (1 exists, 2 built, 4 home or
// at stake, 8 extras placed); byte 2 the chunk position (4 bits each);
// byte 3 the tag that seeds the terrain; bytes 4-5 a word for the chunk map.
struct Terr {
    uint8_t bytes[6];
    Terr() { clear(); }
    void clear()
    {
        for (uint8_t& b : bytes)
            b = 0;
    }
    int shape() const { return bytes[0] & 0x3F; }
    int rotation() const { return bytes[0] >> 6; }
    int exists() const { return bytes[1] & 1; }
    int xChunkCoord() const { return bytes[2] & 0x0F; }
    int yChunkCoord() const { return bytes[2] >> 4; }
    // A default entry: its canon number, flags 1 and 2 set, 4 and 8 clear,
    // byte 3 a random tag 1..254.
    void setDefault(int index);
};

// A rectangle of chunks or cells, x1 and y1 exclusive unless stated.
struct ChunkRect {
    int x0, y0, x1, y1;
    bool operator==(const ChunkRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

struct ChunkCell {
    int8_t islandId;  // NO_ISLAND for an empty chunk
    char letter;      // the connectivity letter shown here, 0 when empty
    Terr terr;        // the island's territory record
    int32_t index;    // the place of the chunk in the canon walk
};

class ChunkMap {
public:
    explicit ChunkMap(int xLen = CHUNK_GRID, int yLen = CHUNK_GRID);

    // Empties every chunk inside the used extent.
    void clear();
    // The chunk; coordinates are clamped into the used extent.
    const ChunkCell& get(int x, int y) const;
    ChunkCell& get(int x, int y);
    int islandIdAt(int x, int y) const { return get(x, y).islandId; }
    bool hasIsland(int x, int y) const { return islandIdAt(x, y) != NO_ISLAND; }
    int connects(int x, int y, int direction) const;
    bool inBounds(int x, int y) const { return x >= 0 && y >= 0 && x < xLen && y < yLen; }
    // The chunks of an island: (min x, min y, max x + 1, max y + 1).
    ChunkRect islandBounds(int islandId) const;
    Terr islandTerr(int islandId) const;
    void setIslandTerr(int islandId, const Terr& terr);
    // The chunk box in which a player's home island is anchored.
    ChunkRect startArea(int playerId, const Terr& terr) const;

    int32_t valid = 0;
    int32_t xLen;
    int32_t yLen;
    ChunkCell cells[CHUNK_GRID * CHUNK_GRID];  // cell (x, y) is element x * 16 + y
};

// The chunk map of the board; cleared on every game reset.
extern ChunkMap worldChunkMap;

// The width and height in chunks of a territory's canon after rotation.
void terrSize(const Terr& terr, int* width, int* height);
// The number of filled cells of a territory's canon.
int terrCellCount(const Terr& terr);

// The start slot 0..7 of a real player 1..8, -1 for any other id.
int startSlotOfPlayer(int playerId);

// Fort views that redraw when an island's territory record changes; null
// until the meta display installs it.
extern void (*sendFortChangedToGumpsHook)();
