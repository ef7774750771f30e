#include "screens/minimap.h"

#include <cmath>

#include "display/Screen.h"
#include "display/palette.h"

MinimapGump* theMinimap = nullptr;
int minimapDirtyCount = 0;
int minimapFullRebuild = 0;
int minimapBlocksRedrawn = 0;

namespace {

struct Block {
    int16_t x, y;
};
Block dirtyBlocks[MAX_MINIMAP_DIRTY];
bool wasShown = false;

}  // namespace

MinimapGump::MinimapGump() : Gump(GK_PLAIN, MINIMAP_SIZE, MINIMAP_SIZE, GF_SHOWN)
{
    setLookMessage("%s", "Sky Overview");
    setHelpName("%s", "minimapGump");
    theMinimap = this;
    minimapFullRebuild = 1;
}

MinimapGump::~MinimapGump()
{
    if (theMinimap == this)
        theMinimap = nullptr;
}

void MinimapGump::draw()
{
    GumpRect r = screenRect();
    if (r.x2 > r.x1 && r.y2 > r.y1)
        fillRect(r.x1, r.y1, r.x2, r.y2, colorBlack);
}

void markMinimapBlockDirty(float x, float y)
{
    if (!theMinimap || !theMinimap->isVisible() || !std::isfinite(x) || !std::isfinite(y))
        return;
    if (minimapFullRebuild)
        return;
    int bx = (int)x / 4, by = (int)y / 4;
    for (int i = 0; i < minimapDirtyCount; ++i)
        if (dirtyBlocks[i].x == bx && dirtyBlocks[i].y == by)
            return;
    if (minimapDirtyCount >= MAX_MINIMAP_DIRTY) {
        minimapFullRebuild = 1;
        return;
    }
    dirtyBlocks[minimapDirtyCount++] = Block{(int16_t)bx, (int16_t)by};
}

void updateMinimap()
{
    minimapBlocksRedrawn = 0;
    bool shown = theMinimap && theMinimap->isVisible();
    if (shown && !wasShown)
        minimapFullRebuild = 1;  // marks were dropped while it was hidden
    wasShown = shown;
    if (!shown)
        return;
    if (minimapFullRebuild)
        minimapBlocksRedrawn = 64 * 64;
    else
        minimapBlocksRedrawn = minimapDirtyCount;
    if (minimapFullRebuild || minimapDirtyCount)
        theMinimap->invalidate();
    minimapDirtyCount = 0;
    minimapFullRebuild = 0;
}
