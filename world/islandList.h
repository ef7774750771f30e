// The island list: the islands of the current board, who owns each, which
// territory of which fort it came from, the board rectangle it covers and
// the vortex attached to it.  Island ids index the table; ids are handed out
// in order and not reused before a reset.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"
#include "world/ChunkMap.h"

constexpr int MAX_ISLANDS = 100;

struct IslandEntry {
    int32_t vortexSid;
    int32_t inUse;
    int32_t owner;      // 0 for a neutral island
    int8_t territory;   // 0..19, -1 when from no territory
    int8_t fortOwner;
    float x0, y0, x1, y1;
    void reset();
};

class IslandList {
public:
    IslandList() { reset(); }
    void reset();
    int getTotal() const { return totalIslandIds; }
    bool exists(int islandId) const;
    // The new id (owner and fort owner both `owner`); NO_ISLAND (with a trace line) once every id is handed out.
    int add(int owner, int territory);
    void remove(int islandId);
    BoardRect rect(int islandId) const;
    void setRect(int islandId, float x0, float y0, float x1, float y1);
    int getVortexSid(int islandId) const;
    void setVortexSid(int islandId, int sid);
    int vortexSidAt(float x, float y) const;
    int ownerOf(int islandId) const;
    void setOwner(int islandId, int playerId);
    bool isTerritoryOf(int islandId, int playerId, int n) const;
    int findTerritory(int playerId, int n) const;
    int findByTerritory(int n) const;
    int countOwnedBy(int playerId) const;
    int countOwnedByOthers(int playerId) const;
    int islandIdAtCell(int x, int y) const;
    int islandAt(const BoardCoord& p) const;
    int territoryAt(int x, int y) const;
    int territoryAt(const BoardCoord& p) const;
    // One island per connected piece of island tiles still at id 0.
    int floodFillIslands();
    // Gives every island tile connected to the tile at (x, y) the player.
    void fillOwner(int x, int y, int playerId);

    const IslandEntry& entry(int islandId) const { return entries[islandId]; }

private:
    int32_t totalIslandIds = 0;
    IslandEntry entries[MAX_ISLANDS];
};

extern IslandList islandList;

int islePlayerAt(const BoardCoord& p);
