// The minimap ("Sky Overview"): a half-resolution picture of the board kept
// up to date block by block, with a frame around the part of the board the
// view shows.  A click moves the view there (or sends the selected unit),
// dragging scrolls.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

constexpr int MINIMAP_SIZE = 128;
constexpr int MAX_MINIMAP_DIRTY = 100;
constexpr int MINIMAP_BLOCKS = 64;  // per side; a block is 4 by 4 cells
constexpr int GK_MINIMAP = 29;

class MinimapGump : public Gump {
public:
    MinimapGump();
    ~MinimapGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;

    // Clamps the offsets so that offset + size <= 128.
    void clampOffsets();
    // The part of the image shown, and whether a drag scrolls it.
    int offsetX = 0, offsetY = 0;
    int scrolling = 0;
};

// The one minimap window, or null; its serial (0 when none).
extern MinimapGump* theMinimap;
extern int minimapSerial;
// Queued 4 by 4 cell blocks and the full-rebuild request.
extern int minimapDirtyCount;
extern int minimapFullRebuild;

// The command ToggleMinimap: kills the minimap, or makes one at (100, 100)
// under the root.
void toggleMinimap();
void markMinimapBlockDirty(float x, float y);
// Once a frame: recentres on the view when it moved and redraws the queued
// blocks (or all of them).
void updateMinimap();
// The blocks redrawn by the last update (64 * 64 for a full rebuild).
extern int minimapBlocksRedrawn;

// The picture: 128 by 128 palette indices, row-major; null before the
// first update.
const uint8_t* minimapImage();
// Redraws every block at once (what a full rebuild does).
void rebuildMinimapImage();
// The colours the picture uses (palette indices).
struct MinimapColours {
    uint8_t background, island, bridge, playerIsland, frame;
};
MinimapColours minimapColours();
// Frees the picture and forgets the queue (a game reset, and the tests).
void resetMinimap();
