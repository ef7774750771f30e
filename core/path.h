// Paths over the board: a mover's route as timed vertices at the points
// where it turns, and the search that finds one over walkable pieces.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"

constexpr int MAX_PATH_LENGTH = 600;

struct Path {
    int nVert = 0;
    BoardCoord v[MAX_PATH_LENGTH];
    double t[MAX_PATH_LENGTH];
    int dir[MAX_PATH_LENGTH];

    void clear() { nVert = 0; }
    // Appends a vertex with time 0; a full path reports it and keeps the
    // vertex out.
    void append(const BoardCoord& p, int direction);
    void append(float x, float y, int direction) { append(BoardCoord{x, y}, direction); }
    // At least one vertex and no more than the capacity.
    bool isValid() const { return nVert > 0 && nVert <= MAX_PATH_LENGTH; }
    // Stamps every vertex with the game time at which the mover reaches it.
    // speed in cells per second, turningSpeed in degrees per second.
    void computeTimes(double startTime, float speed, float turningSpeed, int startDirection);
};

// Flags of bexGo.
enum { PATH_AXIS_ONLY = 1 };

// Searches a route for the mover at (fromX, fromY) to (toX, toY) and
// appends it to path. Without a path only answers whether one may exist
// (both points on the same surface graph). 1 found, 0 none.
int bexGo(Path* path, float fromX, float fromY, float toX, float toY, int flags, int moverSid);

// A direct route for movers that fly; heights in screen pixels.
void makeStraightPath(Path* path, const BoardCoord& from, const BoardCoord& to, int cruiseHeight,
                      int currentHeight);

// Whether the surface graph under both points is the same graph.
bool sameGraphAt(float x1, float y1, float x2, float y2);

// Whether the last search gave (x, y) and its neighbour in dir the same
// label; 0 before any search.
int sameSearchDistance(int x, int y, int dir);

// The clockwise or anticlockwise turn between two directions, whichever is
// shorter, in degrees (0..180).
int pathTurnDegrees(int fromDir, int toDir);

// Developer switch: the last search is drawn; a search without a path
// object is then reported.
extern int pathDisplayOn;

// World services the search reads. Null: the world's surface graphs
// (graphIdAt) and connector test (cellsConnect).
extern int (*pathGraphAtHook)(float x, float y);
extern int (*pathCellsConnectHook)(int sidA, int sidB, int direction);

// The label grid of the last search (256 x 256, row-major; 0 unlabelled,
// 1 the destination), null before the first search.
const int16_t* pathDistanceGrid();
