/*
 * Keeps squids findable by position. A grid cell holds the sid of the first squid in a chain that
 * runs on through the squids' own next links, with sid 0 as its end. insert, remove and dumpCell
 * all get their cell from cellFor, so they meet in the same chain only for positions that fall in
 * the same cell. init must run before a cell is used, because it allocates the arrays and points
 * sidGrid at level 0; initSquidWorld calls it after the squid list is set up.
 */
#include "core/SquidHash.h"

#include <cstring>

#include "core/Squid.h"
#include "core/spot.h"
#include "core/squid.h"
#include "shell/trace.h"

SquidHash squidHash;
uint16_t* sidGrid = nullptr;

namespace {

void checkLevel(int level)
{
    if (!(level >= 0 && level < HASH_LEVEL_COUNT))
        assertFailed("level >=0 && level < HASH_LEVEL_COUNT", __FILE__, __LINE__);
}

int clampIndex(int v, int count)
{
    if (v < 0)
        return 0;
    if (v >= count)
        return count - 1;
    return v;
}

// Falls back to level 0, so that a level checkLevel has reported still indexes inside the four
// entries.
int levelOk(int level) { return level >= 0 && level < HASH_LEVEL_COUNT ? level : 0; }

}  // namespace

void SquidHash::setLevel(int level)
{
    checkLevel(level);
    currentLevel = levelOk(level);
    cellSize = levelCellSize[currentLevel];
    cellsPerRow = HASH_BOARD_CELLS / cellSize;
}

void SquidHash::init()
{
    // setLevel is borrowed below to size each grid, so the level in force is kept and put back at
    // the end.
    int before = currentLevel;
    for (int level = 0; level < HASH_LEVEL_COUNT; ++level) {
        setLevel(level);
        size_t count = (size_t)cellsPerRow * (size_t)cellsPerRow;
        // Arrays are allocated once and only cleared on later calls, so pointers into them stay
        // valid.
        if (!levels[level])
            levels[level] = new uint16_t[count];
        memset(levels[level], 0, count * sizeof(uint16_t));
    }
    sidGrid = levels[0];
    if (before >= 0 && before < HASH_LEVEL_COUNT)
        setLevel(before);
}

uint16_t* SquidHash::cellFor(float x, float y, int level)
{
    checkLevel(level);
    level = levelOk(level);
    // At level 2, position (13.7, 6) gives column 13 / 4 = 3 and row 1, which is entry 1 * 64 + 3
    // = 67.
    int size = levelCellSize[level];
    int perRow = HASH_BOARD_CELLS / size;
    // Positions on the board are repaired before they get here; the clamp
    // keeps a stray one inside the array.
    int column = clampIndex((int)x / size, perRow);
    int row = clampIndex((int)y / size, perRow);
    return &levels[level][row * perRow + column];
}

uint16_t* SquidHash::cellAt(int column, int row, int level)
{
    checkLevel(level);
    level = levelOk(level);
    int perRow = HASH_BOARD_CELLS / levelCellSize[level];
    column = clampIndex(column, perRow);
    row = clampIndex(row, perRow);
    return &levels[level][row * perRow + column];
}

BoardCoord SquidHash::cellOrigin(int column, int row, int level) const
{
    int size = levelCellSize[levelOk(level)];
    return BoardCoord{(float)(column * size), (float)(row * size)};
}

BoardCoord SquidHash::cellFarCorner(int column, int row, int level) const
{
    int size = levelCellSize[levelOk(level)];
    BoardCoord p = cellOrigin(column, row, level);
    // The 0.001 keeps the corner inside its cell: column 3 of level 2 ends at 15.999, since 16
    // belongs to column 4.
    p.x += (float)size - 0.001f;
    p.y += (float)size - 0.001f;
    return p;
}

BoardCoord SquidHash::cellOriginOfPoint(float x, float y) const
{
    // Rounds where cellFor truncates: with cell size 4, x = 3.6 falls in column 1 here but in
    // column 0 there.
    int column = clampIndex((int)(x + 0.5f) / cellSize, cellsPerRow);
    int row = clampIndex((int)(y + 0.5f) / cellSize, cellsPerRow);
    return cellOrigin(column, row, currentLevel);
}

BoardCoord SquidHash::cellFarCornerOfPoint(float x, float y) const
{
    BoardCoord p = cellOriginOfPoint(x, y);
    p.x += (float)cellSize - 0.001f;
    p.y += (float)cellSize - 0.001f;
    return p;
}

void SquidHash::dumpCell(float x, float y, int level)
{
    level = levelOk(level);
    int size = levelCellSize[level];
    trace(TRACE_GENERAL, "dumping hash level %d for BoardCoord(%f, %f)\n", level, (double)x, (double)y);
    trace(TRACE_GENERAL, "hash coords (%d, %d)\n", (int)x / size, (int)y / size);
    // Counting down from numSquids ends the walk even if a chain loops.
    int guard = numSquids;
    for (int s = *cellFor(x, y, level); s && guard-- > 0; s = squidAt(s)->next) {
        Squid* sq = squidAt(s);
        sq->debugDump();
        int inner = numSquids;
        for (int c = sq->head; c && inner-- > 0; c = squidAt(c)->next)
            squidAt(c)->debugDump();
    }
}

void SquidHash::insert(int sid, float x, float y, int level)
{
    uint16_t* cell = cellFor(x, y, level);
    Squid* s = squidAt(sid);
    // The old head must be linked behind the new squid before the cell is overwritten, or the rest
    // of the chain is lost.
    s->setNext(*cell);
    *cell = (uint16_t)sid;
}

int SquidHash::remove(int sid, float x, float y)
{
    // The caller does not say which level holds the squid, so each is tried at the cell for this
    // position.
    for (int level = 0; level < HASH_LEVEL_COUNT; ++level) {
        uint16_t* cell = cellFor(x, y, level);
        int prev = 0;
        int guard = numSquids;
        for (int s = *cell; s && guard-- > 0; prev = s, s = squidAt(s)->next) {
            if (s != sid)
                continue;
            int after = squidAt(s)->next;
            if (prev)
                squidAt(prev)->setNext(after);
            else
                *cell = (uint16_t)after;
            squidAt(s)->next = 0;
            return 1;
        }
    }
    return 0;
}

int sidAtCell(int x, int y)
{
    if (!sidGrid || x < 0 || y < 0 || x >= HASH_BOARD_CELLS || y >= HASH_BOARD_CELLS)
        return 0;
    return sidGrid[y * HASH_BOARD_CELLS + x];
}

bool isIsleAt(float x, float y)
{
    if (squidServices.isIsleAt)
        return squidServices.isIsleAt(x, y);
    // Written as a negation so that NaN is refused too; -0.5 would otherwise be cut to cell 0.
    if (!(x >= 0.0f && y >= 0.0f))
        return false;
    int sid = sidAtCell((int)x, (int)y);
    return sid && isValidSid(sid) && squidAt(sid)->typeNum == TYPE_ISLE;
}

void validateSidGrid()
{
    if (!sidGrid)
        return;
    for (int cell = 0; cell < HASH_BOARD_CELLS * HASH_BOARD_CELLS; ++cell) {
        int sid = sidGrid[cell];
        if (!sid)
            continue;
        if (!isValidSid(sid)) {
            assertFailed("s.isValid()", __FILE__, __LINE__);
            continue;
        }
        Squid* s = squidAt(sid);
        if (s->isFree())
            assertFailed("!s.isFree()", __FILE__, __LINE__);
        if (s->isAbstract())
            assertFailed("!s.isAbstract()", __FILE__, __LINE__);
        if (s->isDead())
            assertFailed("!s.isDead()", __FILE__, __LINE__);
    }
}

void initSquidWorld(int count)
{
    // The grids are emptied after the list is set up, so no cell keeps a sid from before.
    initSquidList(count);
    squidHash.init();
    if (count > 0 && !spot)
        initSpotArray();
    else
        clearSpotArray();
}
