// The squid hash: four grids of chain heads over the board in which every
// squid on the board is registered under its position. Level 0 (one cell
// per board cell) is also the sid grid of island and bridge pieces.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"

constexpr int HASH_LEVEL_COUNT = 4;
constexpr int HASH_BOARD_CELLS = 256;

class SquidHash {
public:
    static constexpr int levelCellSize[HASH_LEVEL_COUNT] = {1, 2, 4, 16};

    int currentLevel = 2;
    int cellSize = 4;
    int cellsPerRow = 64;

    void init();
    void setLevel(int level);
    // The head cell that holds the position at a level.
    uint16_t* cellFor(float x, float y, int level);
    uint16_t* cellAt(int column, int row, int level);
    uint16_t* getCell(int column, int row) { return cellAt(column, row, currentLevel); }
    BoardCoord cellOrigin(int column, int row, int level) const;
    BoardCoord cellFarCorner(int column, int row, int level) const;
    BoardCoord cellOriginOfPoint(float x, float y) const;
    BoardCoord cellFarCornerOfPoint(float x, float y) const;
    void dumpCell(float x, float y, int level);

    // Chains a sid at the front of its cell / takes it out of the first
    // level (0 to 3) whose cell at the position holds it; 1 when found.
    void insert(int sid, float x, float y, int level);
    int remove(int sid, float x, float y);

    uint16_t* levelArray(int level) { return levels[level]; }
    static int cellsPerRowOf(int level) { return HASH_BOARD_CELLS / levelCellSize[level]; }

private:
    uint16_t* levels[HASH_LEVEL_COUNT] = {};
};

extern SquidHash squidHash;
// The level-0 array of the hash: the island or bridge piece at each cell.
extern uint16_t* sidGrid;

// The sid in the sid grid at a cell; 0 outside 0..255.
int sidAtCell(int x, int y);
// True when the squid in the sid grid at the cell (cut to whole numbers) is
// an isle.
bool isIsleAt(float x, float y);
// Checks every sid of the sid grid against its squid (configuration key
// "validateGrid").
void validateSidGrid();
