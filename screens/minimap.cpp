/*
 * Keeps a palette-indexed picture of the board, one pixel for every two cells each way, and shows
 * it in a gump that also steers the main view. Changes reach the picture in two steps:
 * markMinimapBlockDirty collects blocks, then updateMinimap repaints them, or the whole picture
 * when minimapFullRebuild is set. Drawing the gump only copies finished pixels and adds the view
 * frame. A press on the gump centres the view and starts a drag that idle() continues until the
 * release. The picture and the marks are file-level state, so they outlive any single gump, while
 * theMinimap names the current one.
 */
#include "screens/minimap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "net/state.h"
#include "platform/pinput.h"
#include "screens/UserInput.h"
#include "screens/ubergump.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

MinimapGump* theMinimap = nullptr;
int minimapSerial = 0;
// How many leading entries of dirtyBlocks are in use; the rest are stale.
int minimapDirtyCount = 0;
int minimapFullRebuild = 0;
// Blocks repainted by the latest updateMinimap; it stays 0 when that call only moved the view
// frame.
int minimapBlocksRedrawn = 0;

namespace {

// A block's position in the 64 by 64 block grid, not in cells: a block spans 4 by 4 cells and 2 by
// 2 pixels.
struct Block {
    int16_t x, y;
};
Block dirtyBlocks[MAX_MINIMAP_DIRTY];
bool wasShown = false;
std::vector<uint8_t> image;  // empty until first needed
// The view and meta mode of the last update, to notice a change.
float lastScrollX = -1, lastScrollY = -1;
int lastMetaMode = -1;
int lastPlayWidth = -1, lastPlayHeight = -1;

// Screen pixels per board cell, used to turn the play area's size into cells.
constexpr int CELL_W = 16, CELL_H = 11;

// Squids of the given genus, or of the two meta island types.
class BlockFinder : public SquidFinder {
public:
    explicit BlockFinder(bool meta) : meta_(meta) { lastLevel = meta ? 1 : 2; }
    // Nonzero keeps the candidate. Empty and freed slots are turned down before their type or
    // genus is read.
    int filter(int candidateSid) override
    {
        Squid* s = squidAt(candidateSid);
        if (!s || s->isFree())
            return 0;
        if (meta_)
            return s->getType() == TYPE_BATTLE_ISLAND || s->getType() == TYPE_PLAYER_ISLAND;
        return (s->getGenus() & gBRIDGE) != 0;
    }

private:
    bool meta_;
};

void paint(int px, int py, uint8_t colour)
{
    // Points off the picture are dropped, since a meta island's 2 by 2 mark can run past the right
    // or bottom edge. The picture itself must already be allocated.
    if (px >= 0 && px < MINIMAP_SIZE && py >= 0 && py < MINIMAP_SIZE)
        image[(size_t)py * MINIMAP_SIZE + px] = colour;
}

void paintSquidsIn(int x0, int y0, int x1, int y1, const MinimapColours& c);

void redrawBlock(int bx, int by, const MinimapColours& c)
{
    if (bx < 0 || bx >= MINIMAP_BLOCKS || by < 0 || by >= MINIMAP_BLOCKS)
        return;
    // Order matters: the background wipes the old pixels, then ground, then squids on top. Block 9
    // covers pixels 18 to 19 and cells 36 to 39.
    for (int py = by * 2; py < by * 2 + 2; ++py)
        for (int px = bx * 2; px < bx * 2 + 2; ++px)
            paint(px, py, c.background);
    // One island cell among the four under a pixel is enough to colour it, which matches the OR in
    // rebuildMinimapImage.
    for (int y = by * 4; y < by * 4 + 4; ++y)
        for (int x = bx * 4; x < bx * 4 + 4; ++x)
            if (spotAt(x, y) & SPOT_ISLAND)
                paint(x / 2, y / 2, c.island);
    paintSquidsIn(bx * 4, by * 4, bx * 4 + 3, by * 4 + 3, c);
}

// Bridges on the board, the battle and player islands on the meta map,
// found through the squid hash in a cell box.
void paintSquidsIn(int x0, int y0, int x1, int y1, const MinimapColours& c)
{
    bool meta = inMetamapMode != 0;
    BlockFinder f(meta);
    for (f.init(x0, y0, x1, y1); f.sid; f.next()) {
        MainSquid* m = mainSquidAt(f.sid);
        // A NaN or infinite position must not reach the casts to int below, where the result would
        // be undefined.
        if (!m || !std::isfinite(m->x) || !std::isfinite(m->y))
            continue;
        int px = (int)m->x / 2, py = (int)m->y / 2;
        if (!meta) {
            paint(px, py, c.bridge);
            continue;
        }
        uint8_t colour = m->getType() == TYPE_PLAYER_ISLAND ? c.playerIsland : c.island;
        // Meta islands get 2 by 2 pixels, growing right and down from their position, where a
        // bridge gets one.
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                paint(px + dx, py + dy, colour);
    }
}

void ensureImage()
{
    // A new picture is all zeros, so it asks for a full rebuild; block marks alone would leave the
    // rest unpainted.
    if (image.empty()) {
        image.assign((size_t)MINIMAP_SIZE * MINIMAP_SIZE, 0);
        minimapFullRebuild = 1;
    }
}

int clampOffset(int v, int gumpSize)
{
    // The last offset at which the picture still fills the gump; a gump larger than the picture is
    // held at 0.
    int hi = std::max(0, MINIMAP_SIZE - gumpSize);
    return std::clamp(v, 0, hi);
}

// The offset that puts the view in the middle of the gump.
void recentre(MinimapGump* g)
{
    int w = (int)g->width, h = (int)g->height;
    // The view's size in picture pixels. A play area 640 wide gives 640 / 32 = 20; with scrollX
    // 100 and a gump 64 wide, the offset is 50 - (64 - 20) / 2 = 28.
    float viewW = (float)playWidth / (2 * CELL_W), viewH = (float)playHeight / (2 * CELL_H);
    g->offsetX = clampOffset((int)(boardView.scrollX / 2 - (w - viewW) / 2), w);
    g->offsetY = clampOffset((int)(boardView.scrollY / 2 - (h - viewH) / 2), h);
}

void centreViewOn(float bx, float by)
{
    if (theRenderer)
        theRenderer->centreOnBoardPoint(bx, by);
}

// The pointer now, in screen pixels.
bool pointerPosition(int* x, int* y)
{
    // The installed sampler takes precedence; without one the input queue's own state is read.
    InputEvent e = inputServices.sampleInput ? inputServices.sampleInput(EVENT_LEFT_BUTTON)
                                             : getInputState(EVENT_LEFT_BUTTON);
    *x = (int)e.param1;
    *y = (int)e.param2;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

MinimapColours minimapColours()
{
    MinimapColours c;
    c.background = (uint8_t)findNearestColor(16, 28, 56);
    c.island = (uint8_t)colorLeafGreen;
    c.bridge = (uint8_t)colorSand;
    c.playerIsland = (uint8_t)colorYellow;
    c.frame = (uint8_t)colorWhite;
    return c;
}

const uint8_t* minimapImage() { return image.empty() ? nullptr : image.data(); }

// Every block at once: the same picture as redrawing each of the 64 by 64
// blocks, with one pass over the spot grid and one search of the board.
void rebuildMinimapImage()
{
    ensureImage();
    MinimapColours c = minimapColours();
    uint8_t* img = image.data();
    // The blocks where bridge ground lies: a bridge's footprint marks it.
    bool bridged[MINIMAP_BLOCKS][MINIMAP_BLOCKS] = {};
    // Colours all the ground before any squid is painted, as this pass overwrites each pixel.
    // Pixel 21 reads cells 42 and 43 of two rows and belongs to block 10. Without a spot grid
    // everything becomes background.
    for (int py = 0; py < MINIMAP_SIZE; ++py) {
        const uint8_t* row0 = spot ? spot + (size_t)(py * 2) * SPOT_SIZE : nullptr;
        const uint8_t* row1 = row0 ? row0 + SPOT_SIZE : nullptr;
        uint8_t* out = img + (size_t)py * MINIMAP_SIZE;
        for (int px = 0; px < MINIMAP_SIZE; ++px) {
            int x = px * 2;
            int bits = row0 ? (row0[x] | row0[x + 1] | row1[x] | row1[x + 1]) : 0;
            out[px] = (bits & SPOT_ISLAND) ? c.island : c.background;
            if (bits & SPOT_BRIDGE)
                bridged[py / 2][px / 2] = true;
        }
    }
    if (inMetamapMode) {
        paintSquidsIn(0, 0, SPOT_SIZE - 1, SPOT_SIZE - 1, c);
        return;
    }
    // Searches for bridges only in blocks whose cells carry the bridge bit, sparing the squid
    // search for the others.
    for (int by = 0; by < MINIMAP_BLOCKS; ++by)
        for (int bx = 0; bx < MINIMAP_BLOCKS; ++bx)
            if (bridged[by][bx])
                paintSquidsIn(bx * 4, by * 4, bx * 4 + 3, by * 4 + 3, c);
}

void resetMinimap()
{
    image.clear();
    image.shrink_to_fit();
    minimapDirtyCount = 0;
    minimapFullRebuild = 0;
    minimapBlocksRedrawn = 0;
    wasShown = false;
    // Impossible play sizes and mode make the next shown update count as a change of view.
    lastScrollX = lastScrollY = -1;
    lastMetaMode = -1;
    lastPlayWidth = lastPlayHeight = -1;
}

MinimapGump::MinimapGump() : Gump(GK_MINIMAP, MINIMAP_SIZE, MINIMAP_SIZE, GF_SHOWN | GF_CLICKS | GF_LOOK_TEXT)
{
    setLookMessage("%s", "Sky Overview");
    setHelpName("%s", "minimapGump");
    // A new root screen makes its own; the old one dies with the old root.
    theMinimap = this;
    minimapSerial = serial;
    minimapFullRebuild = 1;
}

MinimapGump::~MinimapGump()
{
    // Idle calls and the mouse capture must not outlast the gump when it dies in mid-drag.
    if (scrolling)
        setIdle(0);
    if (mouseCapture == this)
        mouseCapture = nullptr;
    // A newer gump may already have taken theMinimap over, so an old one dying late must leave
    // both globals alone.
    if (theMinimap == this) {
        theMinimap = nullptr;
        minimapSerial = 0;
    }
}

void MinimapGump::clampOffsets()
{
    offsetX = clampOffset(offsetX, (int)width);
    offsetY = clampOffset(offsetY, (int)height);
}

void MinimapGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    clampOffsets();
}

void MinimapGump::draw()
{
    GumpRect r = screenRect();
    if (r.x2 <= r.x1 || r.y2 <= r.y1)
        return;
    MinimapColours c = minimapColours();
    // The view frame can reach beyond the gump when the view lies near its edge, so drawing is
    // clipped to it.
    ClipGuard clip(r.x1, r.y1, r.x2, r.y2, 1);
    if (image.empty()) {
        fillRect(r.x1, r.y1, r.x2, r.y2, c.background);
        return;
    }
    clampOffsets();
    // With clamped offsets the copy falls short only if the gump is larger than the picture; the
    // uncovered strip is then filled with background.
    int w = std::min(r.x2 - r.x1, MINIMAP_SIZE - offsetX);
    int h = std::min(r.y2 - r.y1, MINIMAP_SIZE - offsetY);
    if (w < r.x2 - r.x1 || h < r.y2 - r.y1)
        fillRect(r.x1, r.y1, r.x2, r.y2, c.background);
    bltFromBufferToScreen(r.x1, r.y1, image.data(), MINIMAP_SIZE, offsetX, offsetY, offsetX + w, offsetY + h);
    // The view frame.
    int fx = r.x1 + (int)(boardView.scrollX / 2) - offsetX;
    int fy = r.y1 + (int)(boardView.scrollY / 2) - offsetY;
    // At least one pixel each way, so the frame never vanishes in a tiny play area.
    int fw = std::max(1, playWidth / (2 * CELL_W)), fh = std::max(1, playHeight / (2 * CELL_H));
    drawRectOutline(fx, fy, fx + fw, fy + fh, c.frame);
}

int MinimapGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    // A release that ends no drag belongs to the base class.
    if (code == EVENT_LEFT_BUTTON && (event & EVENT_RELEASE)) {
        if (!scrolling)
            return Gump::handleEvent(event, ex, ey);
        scrolling = 0;
        setIdle(0);
        return 1;
    }
    if (code == EVENT_LEFT_BUTTON) {
        GumpRect r = screenRect();
        if (!(ex >= r.x1 && ex < r.x2 && ey >= r.y1 && ey < r.y2))
            return Gump::handleEvent(event, ex, ey);
        // Screen point to board cell: with offset 10, a press 25 pixels into the gump means cell
        // (10 + 25) * 2 = 70.
        float bx = (float)((offsetX + (ex - r.x1)) * 2), by = (float)((offsetY + (ey - r.y1)) * 2);
        int mode = getCursorMode();
        // In these cursor modes the press is an order for the selected unit, not a scroll. The
        // cursor returns to normal even if no unit was there to take it.
        if (mode == 2 || mode == CURSOR_UNIT_ORDERS) {
            if (inputServices.commandSelectedUnit && getSelectedSid())
                inputServices.commandSelectedUnit(getSelectedSid(), bx, by);
            setCursorMode(CURSOR_NORMAL);
            return 1;
        }
        centreViewOn(bx, by);
        captureMouse();
        scrolling = 1;
        setIdle(1);
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

void MinimapGump::idle()
{
    QM_ASSERT(scrolling);
    if (!scrolling) {
        setIdle(0);
        return;
    }
    int sx = 0, sy = 0;
    // idle() gets no event, so it asks for the pointer itself; this also works while the pointer
    // is held still outside the gump.
    pointerPosition(&sx, &sy);
    GumpRect r = screenRect();
    int lx = sx - r.x1, ly = sy - r.y1;
    int w = (int)width, h = (int)height;
    // Pointer at or past an edge: the picture slides 4 pixels per call, stopping at its border.
    // Offset 5 goes to 1, and 4 goes straight to 0.
    if (lx <= 0)
        offsetX = offsetX < 5 ? 0 : offsetX - 4;
    else if (lx >= w)
        offsetX = std::min(offsetX + 4, std::max(0, MINIMAP_SIZE - w));
    if (ly <= 0)
        offsetY = offsetY < 5 ? 0 : offsetY - 4;
    else if (ly >= h - 1)
        offsetY = std::min(offsetY + 4, std::max(0, MINIMAP_SIZE - h));
    // The view follows the nearest point inside the gump, so beyond the edge it moves only as fast
    // as the offsets do.
    lx = std::clamp(lx, 0, std::max(0, w - 1));
    ly = std::clamp(ly, 0, std::max(0, h - 1));
    centreViewOn((float)((offsetX + lx) * 2), (float)((offsetY + ly) * 2));
    invalidate();
}

void toggleMinimap()
{
    if (theMinimap) {
        MinimapGump* g = theMinimap;
        // The root's pointer is cleared before the kill so that it doesn't keep naming a dead
        // gump.
        if (UberGump* u = dynamic_cast<UberGump*>(ROOT_PARENT))
            if (u->minimap == g)
                u->minimap = nullptr;
        theMinimap = nullptr;
        minimapSerial = 0;
        g->kill();
        return;
    }
    if (!ROOT_PARENT)
        return;
    MinimapGump* g = new MinimapGump();
    g->push(100, 100, ROOT_PARENT, 0);
    minimapFullRebuild = 1;
}

void markMinimapBlockDirty(float x, float y)
{
    if (!theMinimap || !theMinimap->isVisible() || !std::isfinite(x) || !std::isfinite(y))
        return;
    // The coming rebuild repaints every block, so a mark would add nothing.
    if (minimapFullRebuild)
        return;
    if (x < 0 || y < 0 || x >= 256 || y >= 256)
        return;
    // Cell 37.5 falls in block 9. The range check above keeps block numbers within 0 to 63.
    int bx = (int)x / 4, by = (int)y / 4;
    for (int i = 0; i < minimapDirtyCount; ++i)
        if (dirtyBlocks[i].x == bx && dirtyBlocks[i].y == by)
            return;
    // A full list falls back to repainting everything, so no change is lost.
    if (minimapDirtyCount >= MAX_MINIMAP_DIRTY) {
        minimapFullRebuild = 1;
        return;
    }
    dirtyBlocks[minimapDirtyCount++] = Block{(int16_t)bx, (int16_t)by};
}

void updateMinimap()
{
    minimapBlocksRedrawn = 0;
    ensureImage();
    bool shown = theMinimap && theMinimap->isVisible();
    if (shown && !wasShown)
        minimapFullRebuild = 1;  // marks were dropped while it was hidden
    wasShown = shown;
    if (!shown)
        return;
    // Movement alone repaints no blocks, but the gump must be recentred and its frame redrawn.
    bool moved = boardView.scrollX != lastScrollX || boardView.scrollY != lastScrollY ||
                 (int)inMetamapMode != lastMetaMode || playWidth != lastPlayWidth || playHeight != lastPlayHeight;
    lastScrollX = boardView.scrollX;
    lastScrollY = boardView.scrollY;
    lastMetaMode = inMetamapMode;
    lastPlayWidth = playWidth;
    lastPlayHeight = playHeight;
    if (!(minimapDirtyCount || minimapFullRebuild || moved))
        return;
    // During a drag idle() owns the offsets; recentring here would pull the picture away from
    // under the pointer.
    if (!theMinimap->scrolling)
        recentre(theMinimap);
    if (minimapFullRebuild) {
        rebuildMinimapImage();
        minimapBlocksRedrawn = MINIMAP_BLOCKS * MINIMAP_BLOCKS;
    } else {
        MinimapColours c = minimapColours();
        for (int i = 0; i < minimapDirtyCount; ++i)
            redrawBlock(dirtyBlocks[i].x, dirtyBlocks[i].y, c);
        minimapBlocksRedrawn = minimapDirtyCount;
    }
    theMinimap->invalidate();
    // Cleared only once the pixels are painted; the early returns above keep pending marks for a
    // later call.
    minimapDirtyCount = 0;
    minimapFullRebuild = 0;
}
