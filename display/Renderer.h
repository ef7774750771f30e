// The board renderer: scroll position and zoom, board/screen conversion,
// the dirty-rectangle list, and the per-frame gather, sort and draw of
// everything on and above the board into the changed rectangles.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"
#include "display/Screen.h"

class Squid;
class MainSquid;
struct ShapeTable;

enum {
    MAX_DIRTY_RECTS = 100,
    DRAW_LIST_SIZE = 5000,
    TILE_LIST_SIZE = 1781,
    MAX_TILE_ROWS = 48,
    TILE_ROW_BLOCK = 49,
    MAX_CLOUD_RECTS = 4,
    BASE_TILE_W = 16,
    BASE_TILE_H = 11,
};

// Dirty-rectangle flag bits.
enum : uint32_t {
    DR_SUPERSEDED = 0x01,
    DR_KEEP_ON_SCROLL = 0x02,
    DR_GUMPS_ONLY = 0x04,
    DR_SELECTED = 0x10,
};

// Draw item kinds and flags.
enum : uint8_t { DI_SQUID = 0, DI_TILE_ROW = 1, DI_GUMP = 2, DI_PARTICLES = 3, DI_CURSOR = 4 };
enum : uint8_t { DIF_SHADOW = 4 };

struct DrawItem {
    float x = 0, y = 0;        // board position: the depth keys
    void* object = nullptr;
    int16_t zOrder = 0;
    uint8_t kind = 0;
    uint8_t flags = 0;
};

struct TileRow {
    DrawItem* first = nullptr;
    int32_t count = 0;
};

struct ScreenPoint {
    int x, y;
};

// The view fields that the conversions read; the renderer keeps its own
// copy and mirrors it into boardView whenever scroll or zoom change.
struct ViewRecord {
    float scrollX = 0, scrollY = 0;       // board cells of the top-left pixel
    int32_t tileW = BASE_TILE_W, tileH = BASE_TILE_H;
    int32_t baseTileW = BASE_TILE_W, baseTileH = BASE_TILE_H;
    int32_t zoom = 0x10000;               // 16.16
    int32_t scrollPosPixX = 0, scrollPosPixY = 0;
    float tileWf = 16, tileHf = 11;
    float baseTileWf = 16, baseTileHf = 11;
    float zoomf = 1;
    float scrollPixXf = 0, scrollPixYf = 0;
};
extern ViewRecord boardView;

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void render();
    void present();
    // Copies the view fields into boardView.
    void publishView();

    void resetView();
    void setZoomFactor(int32_t z);
    void setScrollBoard(float x, float y);
    void setScrollPixels(int px, int py);
    void setScrollTargetCentre(int px, int py);
    void scrollBy(int dx, int dy);
    void centreOnBoardPoint(float x, float y);
    void setBoardExtent(float w, float h);
    void setScrollLimits(int pw, int ph);
    int setZoom(int level);
    int zoomBy(int delta);
    void setCloudParallax(int divisor);
    void applyScroll();

    BoardRect visibleBoardRect() const;
    BoardCoord viewCentreBoardPoint() const;
    BoardCoord screenCentreBoardPoint() const;

    void addDirtyRect(const ScreenRect& r, uint32_t flags);
    // The frame's dirty rectangles are dearer to draw one by one than the
    // whole screen.
    bool dirtyCostsMoreThanFullRedraw() const;

    ViewRecord v;
    int32_t showGrid = 0;
    int32_t maxScrollX = 0, maxScrollY = 0;
    int32_t targetScrollX = 0, targetScrollY = 0;
    int32_t targetZoom = 0x10000;
    int32_t scrolled = 0;
    int32_t cloudLayerRedrawn = 0;
    int32_t dirtyCount = 0;
    ScreenRect dirtyRects[MAX_DIRTY_RECTS] = {};
    int32_t dirtyFlags[MAX_DIRTY_RECTS] = {};
    int32_t screenW = 640, screenH = 480;
    int32_t scrollRequests = 0;

    DrawItem* drawList = nullptr;   // DRAW_LIST_SIZE
    DrawItem* tileList = nullptr;   // TILE_LIST_SIZE
    TileRow* tileRows = nullptr;    // TILE_ROW_BLOCK

private:
    void drawRect(int index, const BoardRect& playBoard);
};

extern Renderer* theRenderer;

// Renderer globals.
extern int fullRedraw;
extern int hideBuildings;
extern int showDirtyRects;
extern int hideTiles;
extern int backgroundColour;
extern int cloudParallaxDivisor;
extern const int defaultCloudParallax;
extern int cloudBand;
extern const int cloudBandStarts[16];
extern int sortDrawList;
extern int dirtyNoMerge;
extern ScreenRect cloudRects[MAX_CLOUD_RECTS];
extern int cloudRectCount;
extern uint32_t previousScreenMode;

void createRenderer();
void clearCloudRects();
void requestFullRedraw();
// The command "ToggleHideBuildings".
void toggleHideBuildings();

// Conversions (base tile size, the mirrored view).
BoardCoord screenToBoard(int sx, int sy);
ScreenPoint boardToScreen(float x, float y);
ScreenRect frameScreenRect(int typeIndex, int frame, float x, float y);
// frameScreenRect at the current zoom united with the plain one: what a
// squid's frame covers as drawn.
ScreenRect drawnFrameRect(int typeIndex, int frame, float x, float y);
int playAreaCentreX();
int playAreaCentreY();

void markScreenRectDirty(int x, int y, int w, int h, uint32_t flags);
void markRectDirtyInView(int x0, int y0, int x1, int y1, uint32_t flags);
void markFrameDirty(int typeIndex, int frame, float x, float y, uint32_t flags);
void markFramePartDirty(int typeIndex, int frame, float x, float y, uint32_t flags, int left, int top, int right,
                        int bottom);
void markFrameDirtyUnclipped(int typeIndex, int frame, float x, float y, uint32_t flags);

// Sorting: z-order descending, then y ascending, then x ascending; items
// equal in all three keep a fixed order (shadow first, kind, object).
bool compareDrawItems(const DrawItem& a, const DrawItem& b);
void sortDrawItems(DrawItem* items, int count);

void drawSquidItem(const DrawItem& item);
void drawTileRow(const TileRow& row);
// One frame of a table at a screen point (frame -1: the squid's frame;
// shapes null: the squid's type shapes).
void drawSquidExtraFrame(Squid* s, int x, int y, const ShapeTable* shapes, int frame);
bool squidHitTestAt(MainSquid* s, int x, int y);
// The screen rectangles of a squid as drawn now (frame, display frame,
// shadow, selection) are marked dirty.
void markSquidDirty(int sid);

// Services of the modules around the board, null until their owners set
// them. Gatherers answer the number of items written, at most capacity.
struct RendererServices {
    // gump tree
    int (*collectGumpItems)(int x0, int y0, int x1, int y1, DrawItem* items, int capacity) = nullptr;
    void (*drawGump)(void* gump) = nullptr;
    void (*invalidateAllGumps)() = nullptr;
    // particle systems
    int (*findParticleSystemsInRect)(float x0, float y0, float x1, float y1, DrawItem* items, int capacity,
                                     int tileW, int tileH) = nullptr;
    void (*drawParticleSystem)(void* system) = nullptr;
    // piece cursor
    int (*collectCursorDrawItems)(float x0, float y0, float x1, float y1, DrawItem* items, int capacity) = nullptr;
    void (*drawCursorPiece)(const DrawItem& item) = nullptr;
    void (*hideCursorPiece)(int how) = nullptr;
    void (*showCursorPiece)() = nullptr;
    // software mouse
    void (*drawSoftwareMouse)() = nullptr;
    void (*moveSoftwareMouse)() = nullptr;
    // the local player (default 0)
    int (*localPlayerId)() = nullptr;
};
extern RendererServices rendererServices;
