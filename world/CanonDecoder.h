// Canons: the fixed cell tables of the piece types that are a small grid of
// objects (territories, bridges, the 3 by 3 island filler, the two-cell guns
// and walls).  The iterator walks the cells of one canon placed at a board
// origin with a rotation and gives each non-empty cell's position and frame.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"

constexpr int CANON_MAX_CELLS = 15;
constexpr int TERRITORY_CANONS = 68;
constexpr int BRIDGE_CANONS = 26;

// A cell: bits 24-31 a letter 'a'..'z' or 0, bits 16-23 a blank or 0,
// bits 8-15 the connectivity letter ('.' for an empty cell), bits 0-7 the
// variation as a digit character '0' + 0..10.
struct Canon {
    int32_t weight;
    int32_t width;
    int32_t height;
    uint32_t cells[CANON_MAX_CELLS];
};

// The canon table of a type and its length; null (0) for a type without.
const Canon* canonTableOf(int typeNum, int* count);

class CanonIterator {
public:
    // rot is a direction 0..7 and must be even; quarter turns = rot / 2.
    // Without a canon the one cell at the origin shows the canon index as
    // its frame when canonIndexIsFrame is set, else the type's default frame.
    void begin(int type, int canonIndex, int rot, float originX, float originY, bool canonIndexIsFrame);
    void next();

    // The current position minus half the type's footprint.
    BoardCoord topLeft() const;
    // Between the position and the position plus (1 - footX, 1 - footY),
    // normalised and clamped into the board.
    BoardRect bounds() const;
    // x1, y1 the truncated position; x0 = x1 - inner size * footX,
    // y0 = y1 - outer size * footY.
    void chunkRect(int* x0, int* y0, int* x1, int* y1) const;
    // The sequence letter of the current frame.
    int getFrameSequence() const;

    int type = 0;
    int canonIndex = 0;
    int quarterTurns = 0;
    float originX = 0, originY = 0;
    const Canon* canon = nullptr;
    int width = 1, height = 1;  // after rotation
    int col = 0, row = 0;
    int outer = 0, inner = 0;
    int innerSize = 1, outerSize = 1;
    // the current cell
    float x = 0, y = 0;
    int letter = -97;  // offset from 'a'; -97 when the cell has none
    int frame = -1;
    bool remaining = false;

private:
    int decodeFrame();
    bool canonIndexIsFrame = false;
};

// A bridge canon index 0..25 for a random number r >= 0, by the weights.
int weightedCanonPick(int r);
