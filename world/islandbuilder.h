// The island builder: lays territories into a chunk map, registers their
// islands, has the terrain builder carve the ground and adds the first
// buildings (edge farms, a residence and the priest).  The same code builds
// into a private 14 by 14 chunk map for the island pictures of the fort
// screens and lobby previews.
#pragma once
#include <cstdint>

#include "core/Player.h"
#include "world/ChunkMap.h"
#include "world/terrainBuilder.h"

constexpr int INVALID_TERRITORY = 127;
constexpr int TERR_EXISTS = 1, TERR_BUILT = 2, TERR_HOME = 4, TERR_EXTRAS = 8;

class IslandBuilder {
public:
    IslandBuilder();
    void init(ChunkMap* map, int x0, int y0, int x1, int y1, int playerId);
    void setChunkMap(ChunkMap* map);
    void setPlayer(int playerId);
    bool inWorld() const { return cMap == &worldChunkMap; }
    bool rectValid() const { return cRect.x0 >= 0 && cRect.y0 >= 0 && cRect.x1 > cRect.x0 && cRect.y1 > cRect.y0; }

    int buildTerritory(const Terr& terr, int territoryIndex, bool atOrigin);
    void buildTerritories(const Terr* terrList, int iStart, int iEnd);
    // Whether a territory read from a file can be laid at its chunk coordinates.
    bool layable(const Terr& terr) const;
    void buildFortTerritories();
    bool canonFits(uint32_t terrCode) const;
    void build(int islandFilter);
    void addResidence(int islandId);
    void addExtras(int islandId);
    void addFortExtras();
    void buildFort(const Terr& terr, int territoryIndex);
    void buildBattleIsland(const Terr& terr);
    void buildPlayerIslands();
    TerrainImage makeImage();
    TerrainImage copyMyFort(ChunkMap* copyChunkMap);

    ChunkMap* cMap = nullptr;
    ChunkRect cRect{-1, -1, -1, -1};
    int playerId = 0;
    // Set when the last build made an archipelago.
    bool builtArchipelago = false;
};

TerrainImage makeTerritoryImage(const Terr& terr);
