// Points and rectangles on the board, and the eight board directions.
#pragma once
#include <cstdint>

// The board is boardSize by boardSize cells (256); set once at start-up.
extern int boardSize;

constexpr float INVALID_COORD_VALUE = -10000.0f;

// Directions: 0 north, then clockwise.
using Direction = int;
enum {
    DIR_NORTH = 0, DIR_NORTH_EAST, DIR_EAST, DIR_SOUTH_EAST,
    DIR_SOUTH, DIR_SOUTH_WEST, DIR_WEST, DIR_NORTH_WEST, NUM_DIRECTIONS
};
extern const int dirDX[NUM_DIRECTIONS];
extern const int dirDY[NUM_DIRECTIONS];
extern const float dirFloatDX[NUM_DIRECTIONS];
extern const float dirFloatDY[NUM_DIRECTIONS];
extern const int oppositeDirection[NUM_DIRECTIONS];
// The direction's bit in a connector mask.
extern const int sideBitOfDirection[NUM_DIRECTIONS];

// A point in cell units: x grows to the east, y to the south.
struct BoardCoord {
    float x;
    float y;

    // 0 < x < boardSize and 0 < y < boardSize.
    bool isValid() const;
    bool isInvalid() const { return !isValid(); }
    bool equals(const BoardCoord& o) const { return x == o.x && y == o.y; }

    void floor();
    void ceil();
    void clampToBoard();
    int forceOnBoard();
    void addPixels(int px, int py);
    BoardCoord neighbour(Direction d) const;
    void step(Direction d);

    float distanceTo(float tx, float ty) const;
    float distanceToRect(float x0, float y0, float x1, float y1) const;
    float octileDistance(float tx, float ty) const;
    bool isWithinMargin(float m) const;
    // Compass bearing in degrees: 0 north, 90 east.
    float angleTo(float tx, float ty) const;
    Direction directionTo(float tx, float ty, int axisOnly) const;
};
static_assert(sizeof(BoardCoord) == 8);

// The point that stands for "no point"; compared with equals.
extern BoardCoord invalidCoord;

// An axis-aligned rectangle; as a footprint its far corner names the last cell.
struct BoardRect {
    float x0;
    float y0;
    float x1;
    float y1;

    void set(float ax0, float ay0, float ax1, float ay1) { x0 = ax0; y0 = ay0; x1 = ax1; y1 = ay1; }
    void setInvalid();
    bool isInvalid() const;
    // Grows the far corner (and the near one mirrored) to take in a point.
    void extend(float px, float py);
    void extendNear(float px, float py);

    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    float area() const { return width() * height(); }
    bool hasArea() const { return width() > 0 && height() > 0; }
    float longerSide() const;
    float shorterSide() const;
    BoardCoord centre() const { return BoardCoord{(x0 + x1) / 2, (y0 + y1) / 2}; }

    BoardRect intersect(float ox0, float oy0, float ox1, float oy1) const;
    BoardRect intersect(const BoardRect& o) const { return intersect(o.x0, o.y0, o.x1, o.y1); }
    bool isSideAdjacent(float ox0, float oy0, float ox1, float oy1) const;
    bool crossesSegment(float ax, float ay, float bx, float by) const;
    void snapToCells();
    Direction sideOf(float ox0, float oy0, float ox1, float oy1) const;
    // Spot-array tests over the cells trunc(x0)..trunc(x1) by trunc(y0)..trunc(y1).
    bool noCellHas(int mask) const;
    bool everyCellHas(int mask) const;
    bool isWithinMargin(float m) const;
    // (x0, y0) when either side is under one cell; else draws y first, then x.
    template <class Random>
    BoardCoord randomPoint(Random& r) const
    {
        int w = (int)width();
        int h = (int)height();
        if (w == 0 || h == 0)
            return BoardCoord{x0, y0};
        float y = y0 + (float)r.range(h);
        float x = x0 + (float)r.range(w);
        return BoardCoord{x, y};
    }
    BoardCoord sideMidpoint(Direction side, int flags) const;
    BoardCoord exitPointToward(const BoardCoord& target, int flags) const;
    BoardCoord edgePointToward(const BoardCoord& target, int flags) const;
    void drawOutline(int colour) const;
};
static_assert(sizeof(BoardRect) == 16);

// Services that geometry reads from the game world and the display; null by
// default (graph id 254, nothing drawn).
extern int (*graphIdAtHook)(float x, float y);
extern void (*drawBoardRectOutlineHook)(const BoardRect& r, int colour);
