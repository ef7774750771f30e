// The minimap ("Sky Overview"): a half-resolution picture of the board kept
// up to date block by block.  So far the window is an empty panel; the
// dirty-block queue is complete.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

constexpr int MINIMAP_SIZE = 128;
constexpr int MAX_MINIMAP_DIRTY = 100;

class MinimapGump : public Gump {
public:
    MinimapGump();
    ~MinimapGump() override;
    void draw() override;
};

// The one minimap window, or null.
extern MinimapGump* theMinimap;
// Queued 4 by 4 cell blocks and the full-rebuild request.
extern int minimapDirtyCount;
extern int minimapFullRebuild;

void markMinimapBlockDirty(float x, float y);
void updateMinimap();
// The blocks redrawn by the last update (64 * 64 for a full rebuild).
extern int minimapBlocksRedrawn;
