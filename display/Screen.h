// Surfaces, screen modes and presentation.
//
// Every surface is an 8-bit buffer in memory (the window kind has none: it
// stands for the window itself). All drawing goes into drawSurf; presenting
// copies rectangles into frontSurf, and whatever reaches the window or the
// full-screen primary surface is converted through the palette and shown.
// Screen rectangles have exclusive right and bottom edges.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "display/raster.h"

namespace plat {
struct Window;
}

enum : uint32_t {
    DT_DIB = 1,
    DT_WINDOW = 2,
    DT_PRIMARY_FLIP = 3,
    DT_PRIMARY = 4,
    DT_OFFSCREEN = 5,
};

enum : uint32_t {
    SM_DIRECT_DRAW = 0x01,
    SM_BACK_BUFFER_DIB = 0x02,
    SM_FLIPPING = 0x04,
    SM_CLOUDS = 0x08,
    SM_PARALLAX = 0x10,
    SM_ANIMATING = 0x20,
    SM_SOFTWARE_MOUSE = 0x40,
    SM_SOFTWARE_DRAW = 0x80,
};

// Blit, fill and flip flags.
enum : uint32_t {
    DDBLT_ASYNC = 0x00000200,
    DDBLT_COLORFILL = 0x00000400,
    DDBLT_KEYSRC = 0x00008000,
    DDBLT_WAIT = 0x01000000,
    DDFLIP_WAIT = 0x00000001,
    SRCCOPY = 0x00CC0020,
};
enum : uint32_t { DDSCAPS_BACKBUFFER = 0x4, DDSCAPS_FLIP = 0x10, DDSCAPS_PRIMARYSURFACE = 0x200 };

struct SurfaceDesc {
    uint32_t dwSize = 108;
    int32_t dwHeight = 0;
    int32_t dwWidth = 0;
    int32_t lPitch = 0;
    uint32_t caps = 0;
    uint8_t* lpSurface = nullptr;  // while locked
};

class Surface {
public:
    Surface(uint32_t kind, int width, int height, plat::Window* dc = nullptr);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // A surface around the back buffer of a flipping primary surface.
    static Surface* attach(Surface* backBufferOf);
    void release();

    uint8_t* lock();
    void unlock();
    bool isLocked() const { return lockedBits != nullptr; }
    void setTransparent(int index);
    void bltFrom(int dstX, int dstY, Surface* source, int srcX0, int srcY0, int srcX1, int srcY1, uint32_t bltFlags);
    void bltFromBuffer(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                       int srcY1);
    void bltFromBufferWithClear(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                                int srcY1);
    void fillBlt(int x0, int y0, int x1, int y1, uint32_t colour, uint32_t extraFlags);
    void flip(uint32_t flags);
    Surface* getBackBuffer();
    bool restore();

    // The pixels (whether locked or not); null for the window kind.
    uint8_t* pixels();
    bool isDirectDrawKind() const { return type >= DT_PRIMARY_FLIP; }
    bool isOnShow() const;  // the window or a full-screen primary surface

    plat::Window* hdc = nullptr;
    SurfaceDesc desc;
    uint8_t* lockedBits = nullptr;
    uint32_t type = 0;
    uint32_t rasterOp = SRCCOPY;
    uint8_t* dibBuffer = nullptr;  // DT_DIB only
    int colorKey = -1;             // source colour key, -1 none

private:
    void bltBuffer(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1, int srcY1,
                   bool skip255, const char* name);
    void show(int x0, int y0, int x1, int y1);

    std::vector<uint8_t> store_;
    std::vector<uint8_t> backStore_;  // DT_PRIMARY_FLIP: the back buffer
    Surface* owner_ = nullptr;        // an attached back buffer: the primary surface
    Surface* attached_ = nullptr;     // a flipping primary: its attached surface
};

struct ScreenRect {
    int x0, y0, x1, y1;
};

extern Surface* winSurf;
extern Surface* dibSurf;
extern Surface* primarySurf;
extern Surface* secSurf;
extern Surface* mapSurf;
extern Surface* cldSurf;
extern Surface* drawSurf;
extern Surface* frontSurf;

extern uint32_t screenModeFlags;
extern ScreenRect clipRect;
extern ScreenRect screenBounds;
extern uint8_t* drawBits;
extern int drawPitch, drawWidth, drawHeight;
extern int screenLockDepth, cloudLockDepth;
extern int directDrawInstalled, screenDDTotalVidMem, screenDDFourPage, screenModeSet;
extern int windowFrameX, windowFrameY, windowWidth, windowHeight;
extern ScreenRect windowRect;
extern int sb, sb1;

// The raster window over the locked draw surface and the pane equal to the
// clip rectangle; every drawing wrapper draws through them.
extern RasterWindow screenWindow;
extern RasterPane screenPane;

// Services of other modules, null until they are set.
extern int (*gumpOwnsScreenHook)();                  // a gump owns the whole screen
extern void (*hideSystemPointerHook)(int hide);      // one level of the system pointer
extern void (*screenModeChangedHook)(uint32_t mode); // pointer mode, full redraw
extern void (*drawLoadingPictureHook)(Surface* s);   // the start-up picture on a new primary surface

void initScreen();
void initDibSurface();
// 1 when the mode is set (or already in force), 0 for an invalid mode.
// Throws EX_DDRAW_FAIL when the full screen cannot be had.
int setScreenMode(uint32_t flags);
// Switches screen modes as the options dialog asks (window flags lose the
// full-screen-only bits) and keeps the choice in "startInFullScreen".
void setScreenModeFlags(uint32_t flags);
int validateScreenMode(uint32_t flags);
void restoreAllSurfaces();
// Tears down every surface (end of the run).
void closeScreen();

int lockScreen();
void unlockScreen();
void lockCloudSurface();
void unlockCloudSurface();
void lockFrontSurface();
void unlockFrontSurface();

void setClipRect(int x0, int y0, int x1, int y1);

void presentRect(int x0, int y0, int x1, int y1);
void presentScreen();
void pageFlip();
void flipToGDI();
void waitVerticalBlank();

void scrollScreen(int x, int y, int w, int h, int dx, int dy);
void scrollCloudLayer(int x, int y, int w, int h, int dx, int dy);

void bltBufferToDisplay(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                        int srcY1);
void bltFromBufferToScreen(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                           int srcY1);
void bltFromBufferWithClearToScreen(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0,
                                    int srcX1, int srcY1);

void fillRect(int x0, int y0, int x1, int y1, uint32_t colour);
void fillRectStippled(int x0, int y0, int x1, int y1, uint32_t colour);
void putPixel(int x, int y, uint32_t colour);
void drawFrameRect(int x0, int y0, int x1, int y1, uint32_t colour);
void drawScreenLine(int x0, int y0, int x1, int y1, uint32_t colour);
void drawRectOutline(int x0, int y0, int x1, int y1, uint32_t colour);
void fillRectAndPresent(int x0, int y0, int x1, int y1, uint32_t colour);
void clearScreen(uint32_t colour);

struct DirectDrawDriver {
    char* description;
    char* name;
    DirectDrawDriver* next;
};
DirectDrawDriver* queryDirectDrawDrivers();
void freeDirectDrawDriverList(DirectDrawDriver* list);
