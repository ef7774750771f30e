// Board, island and piece services of the game world that the foundation
// reads.  Until the island and piece code exists they answer "nothing
// there": no islands, no graphs, no territory.
#pragma once
#include <cstdint>

constexpr int NO_ISLAND = 127;

// The 6-byte territory record.
struct Terr {
    uint8_t bytes[6];
    Terr() { clear(); }
    void clear()
    {
        for (uint8_t& b : bytes)
            b = 0;
    }
    int shape() const { return bytes[0] & 0x3F; }
    int exists() const { return bytes[1] & 1; }
    int xChunkCoord() const { return bytes[2] & 0x0F; }
    int yChunkCoord() const { return bytes[2] >> 4; }
    // A default entry: its shape number, flags 1 and 2 set, 4 and 8 clear,
    // byte 3 a random value 1..254.
    void setDefault(int index);
};

// The chunk cells that place islands on the board (16 by 16 cells each).
struct ChunkMap {
    int xLen = 16;
    int yLen = 16;
    uint8_t cells[16 * 16][6];
    ChunkMap();
    // The chunk cell; its first byte is the island id (127 none).
    const uint8_t* get(int x, int y) const;
};
extern ChunkMap worldChunkMap;

int isTypeAllowed(int type);
int isTwoCellCanonType(int type);
// The battery type of an element (element modulo 3: wind, rain, thunder).
int batteryTypeOfElement(int element);
int islandIdAtCell(int x, int y);
int altarUnder(int sid);
void learnTechnologyQuietly(int type);
void refundTypeCost(int type, int playerId);
void makeDudesReact(float x, float y);
int cellsConnect(int sidA, int sidB, int direction);
int connectorsJoin(int typeA, int frameA, int typeB, int frameB, int direction);
int priestReadyForSacrifice(int playerId);
void incTypeCount(int type);
void decTypeCount(int type);
void incMyTypeCounts(int type);
void decMyTypeCount(int type);
int typeCount(int type);

// Surface graphs.
int graphIdAt(float x, float y);
int graphIdOfSquid(int sid);
void releaseGraphNumber(int graphNum);
