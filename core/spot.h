// The spot array: one flag byte per board cell recording what the pieces
// standing on it are (island 2, bridge 4, blocked 8 ...).
#pragma once
#include <cstdint>

enum : uint8_t {
    SPOT_FENCE_POST = 1,
    SPOT_ISLAND = 2,
    SPOT_BRIDGE = 4,
    SPOT_BLOCKED = 8,
    SPOT_WALKABLE_MASK = SPOT_ISLAND | SPOT_BRIDGE,
};

constexpr int SPOT_SIZE = 256;

// The 65536 bytes, row-major (y * 256 + x); null before initSpotArray.
extern uint8_t* spot;

void initSpotArray();
void clearSpotArray();
// The byte of a cell; 0 outside the board or before the array exists.
int spotAt(int x, int y);
// The byte of the cell holding a point, coordinates rounded up.
int spotAtPoint(float x, float y);
// OR (AND, starting from 0xFFFF) of the inclusive rectangle, coordinates
// clamped to 1..255; 0 (0xFFFF) when y1 < y0.
int spotFlagsInRect(int x0, int y0, int x1, int y1);
int spotFlagsAndInRect(int x0, int y0, int x1, int y1);

// A piece adds its flags to a cell / takes them away again. A cell keeps a
// flag while any piece still standing on it contributes it.
void addSpotFlags(int x, int y, int flags);
void removeSpotFlags(int x, int y, int flags);
