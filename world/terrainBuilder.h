// The terrain builder: turns the chunk map into island ground - a grid of
// 256 by 256 cells, each water or land of one island - and then one island
// tile per land cell with fringes under the edges.  Every random choice that
// shapes the land comes from seeded generators fed by the territory tags and
// the tiles take predictable sids in a fixed order, so every machine builds
// the same ground without traffic.  The same grid renders into a picture of
// one pixel per cell for the fort and lobby screens.
#pragma once
#include <cstdint>

#include "shell/random.h"
#include "world/ChunkMap.h"

constexpr int TERRAIN_SIZE = 256;
constexpr int ARCHIPELAGO_MARGIN = 2;
constexpr int ARCHIPELAGO_MIN_PERCENT = 15;
constexpr int ARCHIPELAGO_MAX_PERCENT = 35;

// Picked by the game server at the start of a network battle and received by
// every client with the create-islands message; 0 = not set.
extern int archipelagoPercent;
// Set once an archipelago has been built; cleared by a game reset.
extern int archipelagoBuilt;

struct TerrainImage {
    uint8_t* pixels = nullptr;  // heap, the caller frees (delete[])
    int width = 0;
    int height = 0;
};

class TerrainBuilder {
public:
    TerrainBuilder(int playerId, int x0, int y0, int x1, int y1, const ChunkMap* map, int islandFilter);

    char cellAt(int x, int y) const { return inGrid(x, y) ? cells[x][y] : '.'; }
    int islandAt(int x, int y) const { return inGrid(x, y) ? islands[x][y] : NO_ISLAND; }
    void setLand(int x, int y, int island) { cells[x][y] = 'x'; islands[x][y] = (int8_t)island; }
    static bool inGrid(int x, int y) { return x >= 0 && y >= 0 && x < TERRAIN_SIZE && y < TERRAIN_SIZE; }

    // The steps, in the order the build runs them.
    void carve();
    void grow(int island, int cx0, int cy0, int cx1, int cy1, int count, SeededRandom& rng);
    void smooth(int passes);
    void erode();
    void buildArchipelago();
    void markEdges();
    void createTiles();
    void resetMarks();
    int tileFrame(int x, int y) const;
    void render(TerrainImage& image, SeededRandom& rng) const;

    int playerId;
    int fringeMask;
    const ChunkMap* chunkMap;
    int islandFilter;
    bool archipelagoMode = false;
    int cx0, cy0, cx1, cy1;  // chunks, x1 and y1 exclusive
    int x0, y0, x1, y1;      // cells: 16 times the chunks
    int lastTileSid = 0;
    int tilesCreated = 0;

private:
    void setChunkRect(int a, int b, int c, int d);
    int fill(int island, int fx0, int fy0, int fx1, int fy1);  // exclusive ends; answers changed cells
    int classOf(int x, int y) const;
    char cells[TERRAIN_SIZE][TERRAIN_SIZE];
    int8_t islands[TERRAIN_SIZE][TERRAIN_SIZE];
    int chunkDensity[CHUNK_GRID][CHUNK_GRID];
    int islandCounter[128];
};

// Builds the terrain of the chunk rectangle into the world.
void buildTerrain(int playerId, int x0, int y0, int x1, int y1, const ChunkMap* chunkMap, int islandFilter);
// The picture of the same ground, 16 pixels per chunk.
TerrainImage buildTerrainImage(int playerId, int x0, int y0, int x1, int y1, const ChunkMap* chunkMap,
                               int islandFilter);
// The "archipelago" option in a battle outside a mission on a board of one island.
bool isArchipelagoBattle();
// The interior mosaic table (99 numbers drawn once per run).
const int* mosaicTable();
// The archipelago percentage the game server picks for a network battle.
int pickArchipelagoPercent();
void resetTerrainState();
