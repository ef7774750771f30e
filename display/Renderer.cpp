/*
 * Keeps a list of dirty screen rectangles and repaints the board view from it. The mark functions
 * turn squids, frames or plain rectangles into entries; render() gathers and sorts the items under
 * each live entry and paints them. present() then copies the same entries to the front, empties
 * the list and only after that applies the scroll or zoom requested meanwhile, so it has to follow
 * render(). Scroll and zoom requests set targets only. The member v holds the view, and every
 * change to it is published to the global boardView, which the free conversion and drawing
 * functions read.
 */
#include "display/Renderer.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/Squid.h"
#include "core/SquidHash.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "display/pointers.h"
#include "display/shape.h"
#include "net/ClientBoard.h"
#include "net/state.h"
#include "screens/ubergump.h"
#include "game/WndProc.h"
#include "shell/trace.h"
#include "world/clouds.h"

Renderer* theRenderer = nullptr;
// A copy of the renderer's v, refreshed by publishView. A lasting change belongs in v: whatever is
// written here alone is lost at the next publish.
ViewRecord boardView;
RendererServices rendererServices;

// Makes the next render replace the dirty list by one rectangle of the whole screen. It stays set
// until present clears it, and markFrameDirty adds nothing meanwhile.
int fullRedraw = 0;
int hideBuildings = 0;
int showDirtyRects = 0;
int hideTiles = 0;
int backgroundColour = 167;
int cloudParallaxDivisor = 15;
const int defaultCloudParallax = 15;
int cloudBand = 0;
// Each band is 30 rows high, and the sixteen starts are the multiples of 30 from 0 to 450, once
// each. Sixteen steps thus visit rows 0 to 479, in an order that spreads the updates instead of
// sweeping down the screen.
const int cloudBandStarts[16] = {0, 450, 120, 330, 30, 420, 150, 300, 60, 390, 180, 270, 90, 360, 210, 240};
int sortDrawList = 1;
int dirtyNoMerge = 0;
// Strips of the cloud layer that a parallax scroll uncovered. applyScroll queues them and the next
// render draws them or drops them; the count is 0 again after each render.
ScreenRect cloudRects[MAX_CLOUD_RECTS];
int cloudRectCount = 0;
uint32_t previousScreenMode = 0;

namespace {

int dirtyOutlineColour = 0;

constexpr uint32_t hideMask = gGEYSER | gFLYER | gEMPLACEMENT | gFACTORY | gVORTEX | 0x20000u | 0x800u |
                              (1u << 22) | (1u << 31);

// 64 bits keep the product from overflowing. Two negative sides would give a positive area, so
// test a clipped rectangle with emptyRect first.
int64_t area(const ScreenRect& r) { return int64_t(r.x1 - r.x0) * int64_t(r.y1 - r.y0); }

ScreenRect unite(const ScreenRect& a, const ScreenRect& b)
{
    return ScreenRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool emptyRect(const ScreenRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

// A rectangle wholly outside collapses onto the nearest edge: 700..720 clamped into 0..640 becomes
// 640..640, which emptyRect catches. clipToPlayArea would leave it inverted, as 700..640, which
// emptyRect catches too.
ScreenRect clampInto(const ScreenRect& r, int x0, int y0, int x1, int y1)
{
    return ScreenRect{std::clamp(r.x0, x0, x1), std::clamp(r.y0, y0, y1), std::clamp(r.x1, x0, x1),
                      std::clamp(r.y1, y0, y1)};
}

ScreenRect clipToPlayArea(const ScreenRect& r)
{
    return ScreenRect{std::max(r.x0, playAreaRect.x0), std::max(r.y0, playAreaRect.y0),
                      std::min(r.x1, playAreaRect.x1), std::min(r.y1, playAreaRect.y1)};
}

int localPlayer() { return rendererServices.localPlayerId ? rendererServices.localPlayerId() : 0; }

// The frame is one of the type's shapes.
bool hasFrame(const VeltType& t, int frame) { return t.shapeTable && frame >= 0 && frame < t.shapeCount(); }

void drawPlain(const VeltType& t, int frame, int x, int y)
{
    if (hasFrame(t, frame))
        drawShape(t.shapeTable, frame, x, y);
}

void drawShaded(const VeltType& t, int frame, int x, int y, const uint8_t* table)
{
    if (hasFrame(t, frame))
        drawShapeShaded(t.shapeTable, frame, x, y, table);
}

void drawRemapped(const VeltType& t, int typeNum, int owner, int frame, int x, int y)
{
    if (!hasFrame(t, frame))
        return;
    // Only owners 1 to 8 have a colour slot to look up. Any other owner, or a type without a remap
    // table, gets the shape's own colours.
    const uint8_t* table = owner > 0 && owner <= 8 ? typeRemapTable(typeNum, playerColourSlots[owner]) : nullptr;
    if (table) {
        setShapeRemapTable(table);
        drawShapeRemapped(t.shapeTable, frame, x, y);
    } else {
        drawShape(t.shapeTable, frame, x, y);
    }
}

bool hiddenBuilding(const VeltType& t, int typeNum)
{
    // While hideBuildings is set, a match is drawn translucent by drawSquidItem rather than left
    // out.
    return hideBuildings && ((t.genus & hideMask) || typeNum == TYPE_ALTAR || typeNum == TYPE_EMPTY_GEYSER);
}

void squidRegistersDisplay(int sid, int) { markSquidDirty(sid); }
bool squidHitTestHook(int sid, int x, int y) { return squidHitTestAt(mainSquidAt(sid), x, y); }

}  // namespace

// ------------------------------------------------------------ conversions

BoardCoord screenToBoard(int sx, int sy)
{
    // One whole cell is added, so this is not the plain inverse of boardToScreen: with no scroll,
    // pixel 0 gives 1.0 and pixel 16 gives 2.0. The cell size is fixed at 16 by 11, whatever the
    // zoom.
    return BoardCoord{(float)(sx + 16) * 0.0625f + boardView.scrollX,
                      (float)(sy + 11) * (1.0f / 11.0f) + boardView.scrollY};
}

ScreenPoint boardToScreen(float x, float y)
{
    // Adding 0.5 before the cut rounds to the nearest pixel. drawSquidItem checks a squid's cached
    // pixel position with the same formula, so the two must change together.
    return ScreenPoint{(int)(x * 16.0f + 0.5f) - boardView.scrollPosPixX,
                       (int)(y * 11.0f + 0.5f) - boardView.scrollPosPixY};
}

ScreenRect frameScreenRect(int typeIndex, int frame, float x, float y)
{
    const VeltType& t = typeOf(typeIndex);
    // A frame the type lacks gives an empty rectangle, which the marking functions end up
    // dropping.
    if (!hasFrame(t, frame))
        return ScreenRect{0, 0, 0, 0};
    ScreenPoint s = boardToScreen(x, y);
    int64_t z = boardView.zoom;
    const ShapeTable* st = t.shapeTable;
    // Zoom is 16.16 fixed point, 0x10000 being full size. At 0x8000 a hot spot of 10 becomes 5 and
    // a width of 21 becomes 10; the extra 1 on the far edges covers the fraction cut off.
    int x0 = s.x - (int)((frameHotX(st, frame) * z) >> 16);
    int y0 = s.y - (int)((frameHotY(st, frame) * z) >> 16);
    return ScreenRect{x0, y0, x0 + (int)((frameWidth(st, frame) * z) >> 16) + 1,
                      y0 + (int)((frameHeight(st, frame) * z) >> 16) + 1};
}

// Squids are drawn at their own size whatever the zoom, so the rectangle
// their frames leave dirty takes in both the zoomed and the plain box.
ScreenRect drawnFrameRect(int typeIndex, int frame, float x, float y)
{
    ScreenRect r = frameScreenRect(typeIndex, frame, x, y);
    if (boardView.zoom == 0x10000 || emptyRect(r))
        return r;
    // frameScreenRect reads the zoom from the global view, so it is switched to full size for one
    // call and put back before anything else can read it.
    ViewRecord saved = boardView;
    boardView.zoom = 0x10000;
    ScreenRect plain = frameScreenRect(typeIndex, frame, x, y);
    boardView = saved;
    return unite(r, plain);
}

int playAreaCentreX() { return (playAreaRect.x0 + playAreaRect.x1) / 2; }
int playAreaCentreY() { return (playAreaRect.y0 + playAreaRect.y1) / 2; }

// ------------------------------------------------------------ the object

Renderer::Renderer()
{
    // Set first, because requestFullRedraw does nothing while theRenderer is null, and both
    // resetView and the end of this constructor call it.
    theRenderer = this;
    int backBufferW = drawWidth;
    QM_ASSERT(backBufferW != 0);
    if (drawWidth > 0)
        screenW = drawWidth;
    if (drawHeight > 0)
        screenH = drawHeight;
    // Needs screenW and screenH settled, since the scroll limits are the board's size in pixels
    // less the screen's.
    resetView();
    drawList = new DrawItem[DRAW_LIST_SIZE];
    tileList = new DrawItem[TILE_LIST_SIZE];
    tileRows = new TileRow[TILE_ROW_BLOCK];
    squidServices.registerSquidDisplay = squidRegistersDisplay;
    squidServices.squidHitTest = squidHitTestHook;
    colourTablesRedrawHook = requestFullRedraw;
    windowProcServices.requestFullRedraw = requestFullRedraw;
    // A mouse drawer installed before the renderer was made is kept.
    if (!rendererServices.drawSoftwareMouse)
        rendererServices.drawSoftwareMouse = drawSoftwareMouse;
    requestFullRedraw();
}

Renderer::~Renderer()
{
    delete[] drawList;
    delete[] tileList;
    delete[] tileRows;
    if (theRenderer == this)
        theRenderer = nullptr;
}

void createRenderer()
{
    // The pointer is not stored here because the constructor puts the object into theRenderer
    // itself. A second call leaves the existing renderer alone.
    if (!theRenderer)
        new Renderer;
}

void requestFullRedraw()
{
    if (theRenderer)
        fullRedraw = 1;
}

void clearCloudRects() { cloudRectCount = 0; }

void toggleHideBuildings()
{
    hideBuildings = !hideBuildings;
    requestFullRedraw();
}

void Renderer::publishView() { boardView = v; }

void Renderer::setZoomFactor(int32_t z)
{
    // Tile sizes are cut to whole pixels: at 0x8000, 16 by 11 becomes 8 by 5. The scroll position
    // is not recalculated, so resetView and applyScroll both set it right after this call.
    v.zoom = z;
    v.zoomf = (float)z / 65536.0f;
    v.tileW = (int32_t)(((int64_t)v.baseTileW * z) >> 16);
    v.tileH = (int32_t)(((int64_t)v.baseTileH * z) >> 16);
    v.tileWf = (float)v.tileW;
    v.tileHf = (float)v.tileH;
    publishView();
}

void Renderer::setScrollBoard(float x, float y)
{
    v.scrollX = x;
    v.scrollY = y;
    // Uses the tile size of the current zoom, so the zoom must be set before the scroll. The pixel
    // position is cut, not rounded, and must not be negative.
    v.scrollPosPixX = (int32_t)(v.tileWf * x);
    v.scrollPosPixY = (int32_t)(v.tileHf * y);
    QM_ASSERT(v.scrollPosPixX >= 0);
    QM_ASSERT(v.scrollPosPixY >= 0);
    v.scrollPixXf = (float)v.scrollPosPixX;
    v.scrollPixYf = (float)v.scrollPosPixY;
    publishView();
}

void Renderer::setScrollPixels(int px, int py)
{
    QM_ASSERT(px >= 0);
    QM_ASSERT(py >= 0);
    v.scrollPosPixX = px;
    v.scrollPosPixY = py;
    // The board position comes from the fixed 16 by 11 cell and not from the zoomed tile size: 160
    // pixels is 10.0 cells at any zoom.
    v.scrollX = (float)px * 0.0625f;
    v.scrollY = (float)py * (1.0f / 11.0f);
    v.scrollPixXf = (float)px;
    v.scrollPixYf = (float)py;
    publishView();
}

void Renderer::resetView()
{
    v.baseTileW = BASE_TILE_W;
    v.baseTileH = BASE_TILE_H;
    v.baseTileWf = 16.0f;
    v.baseTileHf = 11.0f;
    setZoomFactor(0x10000);
    setScrollBoard(0, 0);
    setBoardExtent((float)boardSize, (float)boardSize);
    targetScrollX = targetScrollY = 0;
    targetZoom = v.zoom;
    publishView();
    requestFullRedraw();
}

void Renderer::setScrollTargetCentre(int px, int py)
{
    // Only the target is recorded. present limits it to the board and applyScroll moves the view
    // there, so v is unchanged until the frame has been shown.
    targetScrollX = px - screenW / 2;
    targetScrollY = py - screenH / 2;
    ++scrollRequests;
}

void Renderer::scrollBy(int dx, int dy)
{
    // The half screen added here is taken off again by setScrollTargetCentre, which leaves the
    // present scroll plus the delta. It starts from the current scroll and not the target, so two
    // calls in one frame do not add up: the later one wins.
    setScrollTargetCentre(dx + screenW / 2 + v.scrollPosPixX, dy + v.scrollPosPixY + screenH / 2);
}

void Renderer::centreOnBoardPoint(float x, float y) { setScrollTargetCentre((int)(x * 16.0f), (int)(y * 11.0f)); }

void Renderer::setBoardExtent(float w, float h)
{
    // Negative when the board is smaller than the screen; present then holds the target at 0.
    maxScrollX = (int)((float)v.tileW * w - (float)screenW);
    maxScrollY = (int)((float)v.tileH * h - (float)screenH);
}

void Renderer::setScrollLimits(int pw, int ph)
{
    maxScrollX = pw - screenW;
    maxScrollY = ph - screenH;
}

int Renderer::setZoom(int level)
{
    // The level counts sixteenths of full size, so 16 is normal, 2 is one eighth and 31 is just
    // under double. A level outside the range answers 0 and changes nothing.
    if (level < 2 || level > 31)
        return 0;
    targetZoom = level * 4096;
    // The target is set again around the board point now at the middle of the screen. Zoom and
    // scroll both wait for applyScroll.
    BoardCoord c = screenToBoard(screenW / 2, screenH / 2);
    centreOnBoardPoint(c.x, c.y);
    return 1;
}

// The current zoom is turned back into a level before delta is added: from 0x10000 (level 16) a
// delta of -4 asks for level 12, a zoom of 49152. Like scrollBy, it ignores a zoom still waiting
// to be applied.
int Renderer::zoomBy(int delta) { return setZoom(delta + (int)((int64_t)v.zoom * 16 / 65536)); }

void Renderer::setCloudParallax(int divisor)
{
    // render, drawRect and applyScroll divide by this value, so 0 must never be stored; it selects
    // the default.
    if (divisor == 0)
        divisor = defaultCloudParallax;
    if (divisor != cloudParallaxDivisor) {
        cloudParallaxDivisor = divisor;
        requestFullRedraw();
    }
}

BoardRect Renderer::visibleBoardRect() const
{
    int x0 = (int)v.scrollX, y0 = (int)v.scrollY;
    // A tile size of 0 counts as 1 to keep the divisions below valid. The result is in whole
    // cells: a scroll of 3.7 with a 640 pixel screen and 16 pixel tiles gives 3 to 43.
    int tw = v.tileW > 0 ? v.tileW : 1, th = v.tileH > 0 ? v.tileH : 1;
    return BoardRect{(float)x0, (float)y0, (float)(x0 + screenW / tw), (float)(y0 + screenH / th)};
}

BoardCoord Renderer::viewCentreBoardPoint() const
{
    return BoardCoord{((float)v.scrollPosPixX + (float)((playAreaRect.x0 + playAreaRect.x1) / 2)) / v.tileWf,
                      ((float)((playAreaRect.y0 + playAreaRect.y1) / 2) + (float)v.scrollPosPixY) / v.tileHf};
}

BoardCoord Renderer::screenCentreBoardPoint() const
{
    return BoardCoord{((float)(screenW / 2) + (float)v.scrollPosPixX) / v.tileWf,
                      ((float)(screenH / 2) + (float)v.scrollPosPixY) / v.tileHf};
}

// ------------------------------------------------------------ dirty rectangles

void Renderer::addDirtyRect(const ScreenRect& r, uint32_t flags)
{
    // The far edges are exclusive, so a rectangle that only touches the screen's border is
    // dropped. This also drops the all-zero rectangle of a missing frame.
    if (!(r.x0 < screenW && r.y0 < screenH && r.x1 > 0 && r.y1 > 0))
        return;
    // With no slot left the whole screen is redrawn, so no change is lost.
    if (dirtyCount >= MAX_DIRTY_RECTS) {
        fullRedraw = 1;
        return;
    }
    if (!dirtyNoMerge) {
        const int64_t ar = area(r);
        for (int i = 0; i < dirtyCount; ++i) {
            uint32_t ef = (uint32_t)dirtyFlags[i];
            if (ef & DR_SUPERSEDED)
                continue;
            const ScreenRect& e = dirtyRects[i];
            ScreenRect u = unite(r, e);
            int64_t au = area(u), ae = area(e);
            // A union no larger than r means that e lies inside r. The old entry is only flagged
            // and keeps its slot; every loop over the list has to skip flagged entries.
            if ((flags & DR_GUMPS_ONLY) && au == ar) {
                dirtyFlags[i] = (int32_t)(ef | DR_SUPERSEDED);
                continue;
            }
            // The reverse case: the gumps-only entry already contains the new rectangle, so
            // nothing is added.
            if ((ef & DR_GUMPS_ONLY) && au == ae)
                return;
            // Two rectangles merge when their areas together exceed seven eighths of their union.
            // Two 10 by 10 squares with a gap of 2 have a union of 220, and 200 > 193, so they
            // merge; with a gap of 4 it is 240, and 200 is not above 210. The search ends at the
            // first merge, so the grown entry may still overlap later ones.
            if (ar + ae > au - au / 8) {
                dirtyRects[i] = u;
                // The union covers board that only one of the two gave up
                // to gumps: it stays gumps-only only when both were.
                uint32_t merged = (ef | flags) & ~(DR_SUPERSEDED | DR_GUMPS_ONLY);
                merged |= ef & flags & DR_GUMPS_ONLY;
                dirtyFlags[i] = (int32_t)merged;
                return;
            }
        }
    }
    dirtyRects[dirtyCount] = r;
    dirtyFlags[dirtyCount] = (int32_t)(flags & ~DR_SUPERSEDED);
    ++dirtyCount;
}

void markScreenRectDirty(int x, int y, int w, int h, uint32_t flags)
{
    if (w <= 0 || h <= 0 || !theRenderer)
        return;
    theRenderer->addDirtyRect(ScreenRect{x, y, x + w, y + h}, flags);
}

void markRectDirtyInView(int x0, int y0, int x1, int y1, uint32_t flags)
{
    if (!theRenderer)
        return;
    ScreenRect r = clipToPlayArea(ScreenRect{x0, y0, x1, y1});
    if (!emptyRect(r))
        theRenderer->addDirtyRect(r, flags);
}

void markFrameDirty(int typeIndex, int frame, float x, float y, uint32_t flags)
{
    // With a full redraw pending the list will be replaced anyway, so working out rectangles would
    // be wasted.
    if (!theRenderer || fullRedraw)
        return;
    ScreenRect r = clipToPlayArea(drawnFrameRect(typeIndex, frame, x, y));
    // Room for the selection brackets and the hit point bar, which starts 9 pixels above the frame
    // and can be wider than it. A frame 10 pixels wide grows to 10 + 18 + 6 = 34. The margin is
    // added after clipping, so it may reach outside the play area.
    if (flags & DR_SELECTED) {
        if (r.x1 - r.x0 < 19) {
            r.x0 -= 9;
            r.x1 += 9;
        }
        r.y0 -= 9;
        r.x0 -= 3;
        r.x1 += 3;
    }
    if (!emptyRect(r))
        theRenderer->addDirtyRect(r, flags);
    const VeltType& t = typeOf(typeIndex);
    if (t.typeFlags & TYPE_FLAG_SHADOW) {
        // Shadow frames follow the numFrames ordinary ones. With 8 frames, frame 3 has its shadow
        // at 11, and a frame already given as 11 is brought back to 3 first.
        int f = frame >= t.numFrames ? frame - t.numFrames : frame;
        ScreenRect s = clipToPlayArea(drawnFrameRect(typeIndex, f + t.numFrames, x, y));
        if (!emptyRect(s))
            theRenderer->addDirtyRect(s, flags);
    }
}

void markFramePartDirty(int typeIndex, int frame, float x, float y, uint32_t flags, int left, int top, int right,
                        int bottom)
{
    if (!theRenderer || fullRedraw)
        return;
    ScreenRect r = frameScreenRect(typeIndex, frame, x, y);
    // The four margins trim the frame's rectangle inwards. If they leave nothing, or the part lies
    // outside the play area, nothing is marked.
    r = clipToPlayArea(ScreenRect{r.x0 + left, r.y0 + top, r.x1 - right, r.y1 - bottom});
    if (!emptyRect(r))
        theRenderer->addDirtyRect(r, flags);
}

void markFrameDirtyUnclipped(int typeIndex, int frame, float x, float y, uint32_t flags)
{
    if (theRenderer)
        theRenderer->addDirtyRect(frameScreenRect(typeIndex, frame, x, y), flags);
}

void markSquidDirty(int sid)
{
    MainSquid* s = mainSquidAt(sid);
    // Only the place where the squid stands now is marked. Code that moves it or changes its frame
    // has to mark it before the change as well as after, or the old picture stays.
    if (!s || s->isForm())
        return;
    uint32_t flags = s->isSelected() ? (uint32_t)DR_SELECTED : 0u;
    markFrameDirty(s->typeNum, s->frame, s->x, s->y, flags);
    // Such a squid may show a display frame other than its own frame, so both are marked. -1 means
    // that there is no display frame.
    if (s->displayFlags & DF_OVERDRAW) {
        int d = s->getDisplayFrame();
        if (d != -1 && d != s->frame)
            markFrameDirty(s->typeNum, d, s->x, s->y, flags);
    }
}

// ------------------------------------------------------------ sorting

bool compareDrawItems(const DrawItem& a, const DrawItem& b)
{
    // A higher zOrder is painted first and so lies underneath. Within one zOrder, items further
    // down the board, then further right, are painted later and cover the others.
    if (a.zOrder != b.zOrder)
        return a.zOrder > b.zOrder;
    if (a.y != b.y)
        return a.y < b.y;
    if (a.x != b.x)
        return a.x < b.x;
    // Fully tied items: a fixed order, so that a squid drawn in two
    // rectangles is painted alike in both.
    if ((a.flags & DIF_SHADOW) != (b.flags & DIF_SHADOW))
        return (a.flags & DIF_SHADOW) != 0;
    if (a.kind != b.kind)
        return a.kind < b.kind;
    // std::less orders unrelated pointers consistently, which a plain < does not promise, and
    // std::sort needs a strict order.
    return std::less<const void*>()(a.object, b.object);
}

void sortDrawItems(DrawItem* items, int count)
{
    // std::sort is not stable, so the tie rules in compareDrawItems alone decide the order of
    // equal items.
    if (sortDrawList && count > 1)
        std::sort(items, items + count, compareDrawItems);
}

// ------------------------------------------------------------ squids

void drawSquidItem(const DrawItem& item)
{
    // The void pointer has to be turned back into a Squid pointer before the cast down to
    // MainSquid, so whoever fills in a squid item must store a Squid pointer.
    MainSquid* s = static_cast<MainSquid*>(static_cast<Squid*>(item.object));
    if (!s)
        return;
    const int typeNum = s->typeNum;
    const VeltType& t = typeOf(typeNum);
    if (!t.shapeTable)
        return;
    const int scrX = (int)s->screenX - boardView.scrollPosPixX;
    const int scrY = (int)s->screenY - boardView.scrollPosPixY;
    const int dx = scrX - t.hotSpotX;
    const int dy = scrY - t.hotSpotY;
    {
        // Checks the cached pixel position against the board position, in 16 bits like the cache:
        // x = 2.5 must give 40. A mismatch is reported, and the cached values are the ones used
        // for drawing.
        int cx = (int)(s->x * 16.0f + 0.5f), cy = (int)(s->y * 11.0f + 0.5f);
        if ((uint16_t)cx != s->screenX || (uint16_t)cy != s->screenY) {
            trace(TRACE_ERROR, "ty=%s fr=%d %d=%d %d=%d\n", t.name, (int)s->frame, cx, (int)s->screenX, cy,
                  (int)s->screenY);
            if ((uint16_t)cx != s->screenX)
                assertFailed("sc.x == sc_x", __FILE__, __LINE__);
            if ((uint16_t)cy != s->screenY)
                assertFailed("sc.y == sc_y", __FILE__, __LINE__);
        }
    }
    const uint8_t df = s->displayFlags;
    const bool invisible = df & DF_INVISIBLE;
    // A shadow is an item of its own, so it can sort apart from its squid. Invisible and abstract
    // squids cast none, nor does anything while buildings are hidden.
    if (item.flags & DIF_SHADOW) {
        if (invisible || hideBuildings || (df & DF_ABSTRACT))
            return;
        int f = s->frame;
        if (f >= t.numFrames)
            f -= t.numFrames;
        drawShaded(t, t.numFrames + f, dx, dy, shadowTable);
        return;
    }
    // An altar takes its owner from q; every other type uses playerId. The owner decides the
    // colours and whether the local player sees an invisible squid.
    const int owner = typeNum == TYPE_ALTAR ? (int)s->q : (int)s->playerId;
    const bool mine = owner == localPlayer();
    // The order of the tests matters: abstract wins over invisible, and invisible over hidden
    // building. An invisible squid without overdraw is drawn for its owner alone.
    if (!(df & DF_OVERDRAW)) {
        if (df & DF_ABSTRACT)
            drawShaded(t, s->frame, dx, dy, ghostTable);
        else if (invisible) {
            if (mine)
                drawShaded(t, s->frame, dx, dy, translucentTable);
        } else if (hiddenBuilding(t, typeNum))
            drawShaded(t, s->frame, dx, dy, translucentTable);
        else
            drawRemapped(t, typeNum, owner, s->frame, dx, dy);
    } else {
        int d = s->getDisplayFrame();
        // With no display frame, the ghost and hidden building cases fall back on the type's
        // default frame so that something still shows. They also leave out the overdraw, unlike
        // the other two.
        int g = d == -1 ? t.defaultFrame : d;
        if (df & DF_ABSTRACT) {
            drawShaded(t, g, dx, dy, ghostTable);
        } else if (invisible) {
            if (mine && d != -1)
                drawShaded(t, d, dx, dy, translucentTable);
            s->drawOverdraw(dx, dy);
        } else if (hiddenBuilding(t, typeNum)) {
            drawShaded(t, g, dx, dy, translucentTable);
        } else {
            if (d != -1)
                drawRemapped(t, typeNum, owner, d, dx, dy);
            s->drawOverdraw(dx, dy);
        }
    }
    // Nothing below is drawn for an invisible squid, not even for its owner: no banner, paralysis
    // mark, brackets or hit points.
    if (invisible)
        return;
    if (useBannersState && (t.typeFlags & 0x400) && inBattleMode && owner != 0) {
        // Adding 0.9999 rounds a fractional position up to the next cell and leaves a whole one
        // alone: 3.2 gives 4 and 3.0 gives 3. The banner needs a squid in that cell, of a type
        // other than TYPE_NO_ISLAND.
        int under = sidAtCell((int)(s->x + 0.9999f), (int)(s->y + 0.9999f));
        if (under && squidAt(under)->getType() != TYPE_NO_ISLAND && owner <= 8)
            drawPlain(typeOf(TYPE_PLAYER_BANNER), playerColourSlots[owner] - 1, dx, dy);
    }
    if (df & DF_PARALYSED) {
        const VeltType& p = typeOf(TYPE_BOMB_PARALYZE);
        drawPlain(p, p.defaultFrame, dx - t.footX / 2, dy - t.footY / 2);
    }
    if ((df & DF_SELECTED) && !inMetamapMode && hasFrame(t, s->frame)) {
        const ShapeTable* st = t.shapeTable;
        int f = s->frame;
        int w = frameWidth(st, f), h = frameHeight(st, f);
        int hx = frameHotX(st, f), hy = frameHotY(st, f);
        int left = scrX - hx, right = left + w, bottom = scrY - hy + h;
        int armH = w / 4, armV = (h - 1) / 4;
        // Both the owner and the slot it yields are checked, since each is used as an array index;
        // a bad value falls back to 0.
        int slot = owner >= 0 && owner <= 8 ? playerColourSlots[owner] : 0;
        uint32_t colour = (uint32_t)slotBracketColours[slot >= 0 && slot <= 8 ? slot : 0];
        // Two nested passes make the brackets at the two lower corners two pixels thick. Each arm
        // is about a quarter of the frame: 10 pixels across for a width of 40.
        for (int k = 0; k < 2; ++k) {
            int l = left + k, r = right - k, b = bottom - k;
            drawLine(l, b - armV, l, b, colour);
            drawLine(l, b, l + armH, b, colour);
            drawLine(r, b - armV, r, b, colour);
            drawLine(r - armH, b, r, b, colour);
        }
        if (s->hasHitPoints()) {
            // A maximum of at least 1 keeps the division below valid, and clamping keeps the bar
            // inside its black frame.
            int mx = std::max(1, s->getMaxHitPoints());
            int hp = std::clamp((int)s->hitPoints, 0, mx);
            int bx = scrX - hx + w / 2 - 10, by = scrY - hy - 8;
            fillRect(bx - 1, by - 1, bx + 20, by + 6, colorBlack);
            uint32_t c = colorLeafGreen;
            // With a maximum of 100, 25 or fewer points show red, 26 to 50 yellow and more than
            // that green. At 50 the bar's length is 19 * 50 / 100 = 9 pixels.
            if (mx / 4 >= hp)
                c = colorRed;
            else if (mx / 2 >= hp)
                c = colorYellow;
            fillRect(bx, by, bx + 19 * hp / mx, by + 5, c);
        }
    }
}

void drawTileRow(const TileRow& row)
{
    // A whole row is one entry in the draw list, sorted by its first tile. Its tiles are painted
    // in stored order, and nothing else can come between them.
    for (int i = 0; i < row.count; ++i)
        drawSquidItem(row.first[i]);
}

void drawSquidExtraFrame(Squid* s, int x, int y, const ShapeTable* shapes, int frame)
{
    if (!s)
        return;
    // Null shapes stand for the squid's own type and frame -1 for its current frame. The bounds
    // test comes after both substitutions and so covers them too.
    if (!shapes)
        shapes = s->getVeltType().shapeTable;
    if (frame == -1)
        frame = s->frame;
    if (!shapes || frame < 0 || frame >= shapeTableCount(shapes))
        return;
    if (s->displayFlags & DF_INVISIBLE) {
        if (s->playerId == localPlayer())
            drawShapeShaded(shapes, frame, x, y, translucentTable);
        return;
    }
    drawShape(shapes, frame, x, y);
}

bool squidHitTestAt(MainSquid* s, int x, int y)
{
    if (!s)
        return false;
    const VeltType& t = s->getVeltType();
    int d = s->getDisplayFrame();
    int f = d != -1 ? d : s->frame;
    if (!hasFrame(t, f))
        return false;
    const ShapeTable* st = t.shapeTable;
    ScreenPoint p = boardToScreen(s->x, s->y);
    int hx = frameHotX(st, f), hy = frameHotY(st, f);
    // The point relative to the frame's top left corner; negative values lie outside it.
    int lx = x - (p.x - t.hotSpotX - hx), ly = y - (p.y - t.hotSpotY - hy);
    if (lx < 0 || ly < 0)
        return false;
    // Types with this flag bit are hit anywhere in the frame's box. The others are tested pixel by
    // pixel below.
    if (t.typeFlags & (1u << 23))
        return lx < frameWidth(st, f) && ly < frameHeight(st, f);
    // The squid is drawn into the scratch buffer with its hot spot at (hx, hy), which puts the
    // frame's corner at 0, 0, so lx and ly index the buffer directly. A pixel still at 255 is a
    // miss, as is a point beyond the buffer.
    ScratchDrawScope scope;
    if (s->displayFlags & DF_OVERDRAW) {
        if (d != -1)
            drawShape(st, d, hx, hy);
        s->drawOverdraw(hx, hy);
    } else {
        drawShape(st, s->frame, hx, hy);
    }
    return lx < SCRATCH_SIZE && ly < SCRATCH_SIZE && scratchBuffer[ly * SCRATCH_SIZE + lx] != 255;
}

// ------------------------------------------------------------ the frame

// Every dirty rectangle gathers the tiles and squids under it afresh and
// draws each one it meets; past a quarter of the screen, or past 40 of
// them, drawing the whole screen once is cheaper and shows the same.
bool Renderer::dirtyCostsMoreThanFullRedraw() const
{
    int live = 0;
    int64_t covered = 0;
    for (int i = 0; i < dirtyCount; ++i) {
        if (dirtyFlags[i] & DR_SUPERSEDED)
            continue;
        ++live;
        // Parts off the screen do not count, but overlaps count twice. On a 640 by 480 screen,
        // 76800 covered pixels are enough.
        ScreenRect r = clampInto(dirtyRects[i], 0, 0, screenW, screenH);
        if (!emptyRect(r))
            covered += area(r);
    }
    return live >= 40 || covered * 4 >= (int64_t)screenW * screenH;
}

void Renderer::render()
{
    const uint32_t mode = screenModeFlags;
    // A changed screen mode or a full redraw queues the entire cloud layer in place of any strips
    // left by scrolling.
    if (mode != previousScreenMode || fullRedraw) {
        previousScreenMode = mode;
        requestCloudRedraw();
        cloudRects[0] = ScreenRect{0, 0, screenW, screenH};
        cloudRectCount = 1;
    }
    if ((mode & SM_CLOUDS) && !(gumpOwnsScreenHook && gumpOwnsScreenHook())) {
        if (mode & SM_ANIMATING) {
            tickCloudBackdrop();
            if (!(mode & SM_PARALLAX)) {
                int s = cloudBandStarts[cloudBand];
                // One dirty row is enough to mark the whole band, hence the break. The mark has to
                // be made before the dirty list is walked below, so that the band is drawn in this
                // frame.
                for (int row = s; row < s + 30; ++row)
                    if (isCloudRowDirty(row, v.scrollPosPixY)) {
                        markRectDirtyInView(0, s, screenW, s + 30, 0);
                        break;
                    }
                cloudBand = (cloudBand + 1) % 16;
            }
        }
        requestCloudRedraw();
        // In this mode the clouds have a surface of their own, and only the queued strips are
        // redrawn on it. cloudLayerRedrawn then tells present to copy the full screen.
        if ((mode & SM_PARALLAX) && (mode & SM_DIRECT_DRAW) && !(mode & SM_BACK_BUFFER_DIB)) {
            lockCloudSurface();
            for (int i = 0; i < cloudRectCount; ++i)
                drawCloudLayer(cloudRects[i].x0, cloudRects[i].y0, cloudRects[i].x1, cloudRects[i].y1,
                               v.scrollPosPixX / cloudParallaxDivisor, v.scrollPosPixY / cloudParallaxDivisor);
            unlockCloudSurface();
            cloudRectCount = 0;
            cloudLayerRedrawn = 1;
        }
    }
    cloudRectCount = 0;
    // Comes after the cloud bands have been marked, as they count towards the cost. present later
    // copies from the same replaced list.
    if (fullRedraw || dirtyCostsMoreThanFullRedraw()) {
        dirtyCount = 1;
        dirtyRects[0] = ScreenRect{0, 0, screenW, screenH};
        dirtyFlags[0] = 0;
    }
    BoardCoord a = screenToBoard(playAreaRect.x0, playAreaRect.y0);
    BoardCoord b = screenToBoard(playAreaRect.x1, playAreaRect.y1);
    BoardRect playBoard{a.x, a.y, b.x, b.y};
    // In software mode one lock spans all the rectangles, background fills included. Otherwise
    // drawRect takes the lock itself, after the fills and the grid.
    if (mode & SM_SOFTWARE_DRAW)
        lockScreen();
    for (int i = 0; i < dirtyCount; ++i)
        if (!(dirtyFlags[i] & DR_SUPERSEDED))
            drawRect(i, playBoard);
    if (mode & SM_SOFTWARE_DRAW)
        unlockScreen();
    clearCloudDirtyRows();
}

void Renderer::drawRect(int index, const BoardRect& playBoard)
{
    const uint32_t mode = screenModeFlags;
    const uint32_t flags = (uint32_t)dirtyFlags[index];
    ScreenRect r = clampInto(dirtyRects[index], 0, 0, screenW, screenH);
    if (emptyRect(r))
        return;
    BoardCoord c0 = screenToBoard(r.x0, r.y0), c1 = screenToBoard(r.x1, r.y1);
    BoardRect raw{c0.x, c0.y, c1.x, c1.y};
    // Particles, tiles and squids are sought only within the play area's part of the board. The
    // cursor collector gets the unclamped rectangle instead.
    BoardRect br{std::clamp(c0.x, playBoard.x0, playBoard.x1), std::clamp(c0.y, playBoard.y0, playBoard.y1),
                 std::clamp(c1.x, playBoard.x0, playBoard.x1), std::clamp(c1.y, playBoard.y0, playBoard.y1)};
    ScreenRect clip = clampInto(r, playAreaRect.x0, playAreaRect.y0, playAreaRect.x1, playAreaRect.y1);
    // Items that cross the edge are cut here, so pixels outside the rectangle, which are not being
    // repainted, keep their picture.
    setClipRect(r.x0, r.y0, r.x1, r.y1);

    int count = 0;
    int covers = 0;
    const RendererServices& rs = rendererServices;
    // Gumps are collected first and so get their slots even when the board fills the list. Each
    // collector is told only the room that is left; the order of collecting does not affect
    // painting, which follows the sort.
    if (rs.collectGumpItems)
        count += rs.collectGumpItems(r.x0, r.y0, r.x1, r.y1, drawList + count, DRAW_LIST_SIZE - count);
    if (!(flags & DR_GUMPS_ONLY)) {
        if (rs.findParticleSystemsInRect)
            count += rs.findParticleSystemsInRect(br.x0, br.y0, br.x1, br.y1, drawList + count,
                                                  DRAW_LIST_SIZE - count, v.tileW, v.tileH);
        {
            // The draw items made here point into tileRows, so the array must stay unchanged until
            // the painting loop ends. A nonzero covers means that no background is needed.
            int rows = buildTileDrawList(br.x0, br.y0, br.x1, br.y1, tileRows, tileList, TILE_LIST_SIZE, &covers);
            for (int k = 0; k < rows && count < DRAW_LIST_SIZE; ++k) {
                const TileRow& row = tileRows[k];
                if (row.count <= 0 || !row.first)
                    continue;
                DrawItem& it = drawList[count++];
                it.x = row.first->x;
                it.y = row.first->y;
                it.zOrder = row.first->zOrder;
                it.kind = DI_TILE_ROW;
                it.flags = 0;
                it.object = &tileRows[k];
            }
        }
        count += buildSquidDrawList(br.x0, br.y0, br.x1, br.y1, drawList + count, DRAW_LIST_SIZE - count);
        if (rs.collectCursorDrawItems)
            count += rs.collectCursorDrawItems(raw.x0, raw.y0, raw.x1, raw.y1, drawList + count,
                                               DRAW_LIST_SIZE - count);
    }
    if (count > DRAW_LIST_SIZE)
        assertFailed("count < drawListSize", __FILE__, __LINE__);
    // Keeps the sort and the painting loop inside the array should a collector have answered too
    // much.
    count = std::clamp(count, 0, (int)DRAW_LIST_SIZE);

    if (hideTiles && !emptyRect(clip))
        fillRect(clip.x0, clip.y0, clip.x1, clip.y1, colorRed);
    // A background is painted only where the tiles leave gaps. Clouds without parallax move with
    // the board, those with it by the scroll over the divisor. In the last case render has drawn
    // them on their own surface, so the area is just filled with index 255.
    if (!(flags & DR_GUMPS_ONLY) && !covers && !emptyRect(clip)) {
        if (!(mode & SM_CLOUDS))
            fillRect(clip.x0, clip.y0, clip.x1, clip.y1, (uint32_t)backgroundColour);
        else if (!(mode & SM_PARALLAX))
            drawCloudBackdrop(clip.x0, clip.y0, clip.x1, clip.y1, v.scrollPosPixX, v.scrollPosPixY);
        else if (!(mode & SM_DIRECT_DRAW) || (mode & SM_BACK_BUFFER_DIB))
            drawCloudBackdrop(clip.x0, clip.y0, clip.x1, clip.y1, v.scrollPosPixX / cloudParallaxDivisor,
                              v.scrollPosPixY / cloudParallaxDivisor);
        else
            fillRect(clip.x0, clip.y0, clip.x1, clip.y1, 255);
    }
    if (showGrid && v.tileW > 0 && v.tileH > 0) {
        // Starts four cells before the rectangle, so that the first visible line is not missed;
        // lines before its edge are stepped over without drawing.
        ScreenPoint o = boardToScreen((float)(int)br.x0 - 4.0f, (float)(int)br.y0 - 4.0f);
        for (int y = o.y; y < r.y1; y += v.tileH)
            if (y >= r.y0)
                drawLine(r.x0, y, r.x1 - 1, y, 0);
        for (int x = o.x; x < r.x1; x += v.tileW)
            if (x >= r.x0)
                drawLine(x, r.y0, x, r.y1 - 1, 0);
    }
    sortDrawItems(drawList, count);
    if (!(mode & SM_SOFTWARE_DRAW))
        lockScreen();
    for (int k = 0; k < count; ++k) {
        const DrawItem& it = drawList[k];
        switch (it.kind) {
        case DI_SQUID:
            drawSquidItem(it);
            break;
        case DI_TILE_ROW:
            if (!hideTiles && it.object)
                drawTileRow(*static_cast<const TileRow*>(it.object));
            break;
        case DI_GUMP:
            if (rs.drawGump)
                rs.drawGump(it.object);
            break;
        case DI_PARTICLES:
            if (rs.drawParticleSystem)
                rs.drawParticleSystem(it.object);
            break;
        case DI_CURSOR:
            if (rs.drawCursorPiece)
                rs.drawCursorPiece(it);
            break;
        default:
            break;
        }
    }
    // Called after the sorted items in each rectangle, so the mouse ends up on top of them.
    if (rs.drawSoftwareMouse)
        rs.drawSoftwareMouse();
    if (!(mode & SM_SOFTWARE_DRAW))
        unlockScreen();
}

void Renderer::present()
{
    // The outlines go in before the copy below. Their colour moves on with every rectangle, so
    // successive ones can be told apart.
    if (showDirtyRects) {
        lockScreen();
        setClipRect(0, 0, screenW, screenH);
        for (int i = 0; i < dirtyCount; ++i)
            if (!(dirtyFlags[i] & DR_SUPERSEDED))
                drawFrameRect(dirtyRects[i].x0, dirtyRects[i].y0, dirtyRects[i].x1, dirtyRects[i].y1,
                              (uint32_t)(dirtyOutlineColour++ & 0xFF));
        unlockScreen();
    }
    lockFrontSurface();
    // A scroll or a new cloud layer changes pixels outside the dirty rectangles, so the whole
    // screen is copied even though only parts of it were repainted.
    if (scrolled || cloudLayerRedrawn) {
        scrolled = cloudLayerRedrawn = 0;
        dirtyCount = 1;
        dirtyRects[0] = ScreenRect{0, 0, screenW, screenH};
        dirtyFlags[0] = 0;
    }
    for (int i = 0; i < dirtyCount; ++i)
        if (!(dirtyFlags[i] & DR_SUPERSEDED))
            presentRect(dirtyRects[i].x0, dirtyRects[i].y0, dirtyRects[i].x1, dirtyRects[i].y1);
    // The list and the flag must be cleared before applyScroll, which fills them again for the
    // next frame.
    dirtyCount = 0;
    fullRedraw = 0;
    unlockFrontSurface();
    pageFlip();
    // Limited first by the extent last set and then by the board at 16 by 11 pixels a cell. The
    // outer max wins when a limit is negative, so a board smaller than the screen stays at 0.
    // applyScroll relies on targets that are not negative.
    targetScrollX = std::max(0, std::min(maxScrollX, targetScrollX));
    targetScrollY = std::max(0, std::min(maxScrollY, targetScrollY));
    targetScrollX = std::max(0, std::min(boardSize * 16 - screenW, targetScrollX));
    targetScrollY = std::max(0, std::min(boardSize * 11 - screenH, targetScrollY));
    applyScroll();
}

void Renderer::applyScroll()
{
    const RendererServices& rs = rendererServices;
    // Existing pixels cannot be reused at another scale, so nothing is shifted and the whole
    // screen is redrawn. The zoom is set before the scroll, and any pending scroll is taken over
    // in the same step.
    if (targetZoom != v.zoom) {
        if (rs.invalidateAllGumps)
            rs.invalidateAllGumps();
        setZoomFactor(targetZoom);
        setScrollPixels(std::max(0, targetScrollX), std::max(0, targetScrollY));
        if (rs.invalidateAllGumps)
            rs.invalidateAllGumps();
        requestFullRedraw();
        return;
    }
    const int tx = targetScrollX, ty = targetScrollY;
    if (tx == v.scrollPosPixX && ty == v.scrollPosPixY)
        return;
    // The cursor is taken away before the picture moves and brought back once the view is updated,
    // so that its image is not carried along.
    if (rs.hideCursorPiece)
        rs.hideCursorPiece(0);
    // Called before and after the move. Dirty rectangles added now are shifted with the picture by
    // the loop below; those added by the second call stay where they are.
    if (rs.invalidateAllGumps)
        rs.invalidateAllGumps();
    const int dx = tx - v.scrollPosPixX, dy = ty - v.scrollPosPixY;
    const PlayArea& pa = playAreaRect;
    scrollScreen(pa.x, pa.y, pa.width, pa.height, dx, dy);
    // The strips left of and below the play area are passed with a shift of zero, so they keep
    // their place.
    if (pa.x > 0)
        scrollScreen(0, 0, pa.x, screenH, 0, 0);
    if (pa.height < screenH)
        scrollScreen(pa.x, pa.height, screenW - pa.x, screenH - pa.height, 0, 0);
    const uint32_t mode = screenModeFlags;
    if (mode & SM_PARALLAX) {
        if (!(mode & SM_BACK_BUFFER_DIB)) {
            int d = cloudParallaxDivisor;
            // The difference of the two quotients, not the quotient of the difference, so rounding
            // never builds up. With a divisor of 15, going from 14 to 16 shifts the clouds by 1 -
            // 0 = 1, where 2 / 15 would give 0.
            int cdx = tx / d - v.scrollPosPixX / d, cdy = ty / d - v.scrollPosPixY / d;
            scrollCloudLayer(pa.x, pa.y, pa.width, pa.height, cdx, cdy);
            auto queue = [](ScreenRect q) {
                if (!emptyRect(q) && cloudRectCount < MAX_CLOUD_RECTS)
                    cloudRects[cloudRectCount++] = q;
            };
            // Queues the edge that the shift uncovered: in a play area of 0 to 640, a shift of 3
            // queues 637 to 640 and one of -3 queues 0 to 3.
            if (cdx > 0)
                queue(ScreenRect{pa.x + pa.width - cdx, pa.y, pa.x + pa.width, pa.y + pa.height});
            else if (cdx < 0)
                queue(ScreenRect{pa.x, pa.y, pa.x - cdx, pa.y + pa.height});
            if (cdy > 0)
                queue(ScreenRect{pa.x, pa.y + pa.height - cdy, pa.x + pa.width, pa.y + pa.height});
            else if (cdy < 0)
                queue(ScreenRect{pa.x, pa.y, pa.x + pa.width, pa.y - cdy});
        } else {
            // Here the clouds are painted into the same picture as the board but move more slowly,
            // so shifted pixels would be wrong and the whole play area is repainted.
            addDirtyRect(ScreenRect{pa.x0, pa.y0, pa.x1, pa.y1}, 0);
        }
    }
    // Has to come after dx, dy and the cloud shift have been worked out from the old position.
    setScrollPixels(tx, ty);
    if (rs.moveSoftwareMouse)
        rs.moveSoftwareMouse();
    for (int i = 0; i < dirtyCount; ++i) {
        if (dirtyFlags[i] & DR_SUPERSEDED)
            continue;
        ScreenRect& e = dirtyRects[i];
        // The pixels moved by -dx, -dy, and the waiting rectangles follow them: with dx = 16,
        // 100..120 becomes 84..104. An entry with DR_KEEP_ON_SCROLL covers both its old and its
        // new place.
        ScreenRect moved{e.x0 - dx, e.y0 - dy, e.x1 - dx, e.y1 - dy};
        e = (dirtyFlags[i] & DR_KEEP_ON_SCROLL) ? unite(e, moved) : moved;
    }
    // The strip that came into view has no valid pixels yet: with dx = 16 in a play area of 0 to
    // 640 it is 624 to 640. It is added after the loop above because it is already in the new
    // position.
    if (dx > 0)
        addDirtyRect(ScreenRect{pa.x + pa.width - dx, pa.y, pa.x + pa.width, pa.y + pa.height}, 0);
    else if (dx < 0)
        addDirtyRect(ScreenRect{pa.x, pa.y, pa.x - dx, pa.y + pa.height}, 0);
    if (dy > 0)
        addDirtyRect(ScreenRect{pa.x, pa.y + pa.height - dy, pa.x + pa.width, pa.y + pa.height}, 0);
    else if (dy < 0)
        addDirtyRect(ScreenRect{pa.x, pa.y, pa.x + pa.width, pa.y - dy}, 0);
    if (rs.showCursorPiece)
        rs.showCursorPiece();
    if (rs.invalidateAllGumps)
        rs.invalidateAllGumps();
    // Makes the next present copy the whole screen, since the shift touched all of the play area.
    scrolled = 1;
}
