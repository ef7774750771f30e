/*
 * Keeps 8-bit pictures in ordinary memory and gets them to the window or the full screen.
 * setScreenMode chooses the surface that is drawn on (drawSurf) and the one that is presented to
 * (frontSurf). Drawing goes through drawBits, which lockScreen fetches and the last unlockScreen
 * takes away again, and is cut to clipRect. presentRect then copies drawSurf to frontSurf, and a
 * surface on show hands the changed rectangle to the platform layer. Call initScreen and
 * initDibSurface before the first setScreenMode. Rectangles are half-open throughout, except in
 * the raster window and pane, whose corners are inclusive.
 */
#include "display/Screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/VFXDraw.h"
#include "display/palette.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "shell/ConfigInterface.h"
#include "shell/exceptions.h"
#include "shell/options.h"
#include "shell/trace.h"

Surface* winSurf = nullptr;
Surface* dibSurf = nullptr;
Surface* primarySurf = nullptr;
Surface* secSurf = nullptr;
Surface* mapSurf = nullptr;
Surface* cldSurf = nullptr;
// drawSurf and frontSurf own nothing. They point at one of the surfaces above, so they are set to
// null, never deleted, when those surfaces go.
Surface* drawSurf = nullptr;
Surface* frontSurf = nullptr;

uint32_t screenModeFlags = 0;
ScreenRect clipRect = {0, 0, 0, 0};
ScreenRect screenBounds = {0, 0, 0, 0};
// Once a mode is set, this is null except while a lock is held; the pixel routines test it and
// draw nothing without it.
uint8_t* drawBits = nullptr;
int drawPitch = 0, drawWidth = 0, drawHeight = 0;
// Locks nest. Only the outermost lock fetches the pixel pointer and only the matching last unlock
// drops it.
int screenLockDepth = 0, cloudLockDepth = 0;
int directDrawInstalled = 0, screenDDTotalVidMem = 0, screenDDFourPage = 0, screenModeSet = 0;
int windowFrameX = 0, windowFrameY = 0, windowWidth = 640, windowHeight = 480;
ScreenRect windowRect = {0, 0, 640, 480};
int sb = 0, sb1 = 0;

RasterWindow screenWindow;
// The pane's corners are inclusive, so 0, 0, -1, -1 is an empty pane.
RasterPane screenPane{&screenWindow, 0, 0, -1, -1};

// The hooks may stay null; each call below tests for that first.
int (*gumpOwnsScreenHook)() = nullptr;
void (*hideSystemPointerHook)(int hide) = nullptr;
void (*screenModeChangedHook)(uint32_t mode) = nullptr;
void (*drawLoadingPictureHook)(Surface* s) = nullptr;

namespace {

// The video memory the full-screen set-up reports; SDL keeps its textures
// wherever it likes, so this is what a modest card of the time offered.
const int fullScreenVideoMemory = 8 * 1048576;

bool windowRectSaved = false;  // windowRect holds a placement of ours
int frontLockDepth = 0;     // presentation batches its updates inside
// Set when an update went out during a front lock without being shown yet; unlockFrontSurface then
// shows the whole batch once.
bool showPending = false;

plat::Window* screenWindowHandle()
{
    return winSurf && winSurf->hdc ? winSurf->hdc : plat::mainWindowHandle();
}

bool gumpOwnsScreen() { return gumpOwnsScreenHook && gumpOwnsScreenHook(); }

// Takes the pointer by reference so that the global itself becomes null, which makes a second call
// harmless.
void deleteSurface(Surface*& s)
{
    if (s) {
        s->release();
        delete s;
        s = nullptr;
    }
}

}  // namespace

// ---- Surface ------------------------------------------------------------------

Surface::Surface(uint32_t kind, int width, int height, plat::Window* dc) : hdc(dc), type(kind)
{
    desc.dwWidth = width;
    desc.dwHeight = height;
    // One byte per pixel and no padding, so the pitch equals the width.
    desc.lPitch = width;
    // A window has no pixels of its own here; pixels() and lock() answer null for it.
    if (kind == DT_WINDOW)
        return;
    store_.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    if (kind == DT_DIB)
        dibBuffer = store_.data();
    // A flipping primary carries two buffers of one size: store_ is on show and backStore_ waits
    // behind it.
    if (kind == DT_PRIMARY_FLIP) {
        desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP;
        backStore_.assign(store_.size(), 0);
    } else if (kind == DT_PRIMARY) {
        desc.caps = DDSCAPS_PRIMARYSURFACE;
    }
}

Surface::~Surface() { release(); }

Surface* Surface::attach(Surface* backBufferOf)
{
    // Made with size 0 by 0 because it holds no pixels. It reports its owner's size, and pixels()
    // reads the owner's backStore_.
    Surface* s = new Surface(DT_OFFSCREEN, 0, 0);
    s->owner_ = backBufferOf;
    s->desc.dwSize = 108;
    s->desc.dwWidth = backBufferOf->desc.dwWidth;
    s->desc.dwHeight = backBufferOf->desc.dwHeight;
    s->desc.lPitch = backBufferOf->desc.lPitch;
    s->desc.caps = DDSCAPS_BACKBUFFER;
    backBufferOf->attached_ = s;
    return s;
}

void Surface::release()
{
    // The link is cut from both ends, so primary and back buffer may be deleted in either order. A
    // back buffer that outlives its owner yields null pixels.
    if (owner_) {
        if (owner_->attached_ == this)
            owner_->attached_ = nullptr;
        owner_ = nullptr;
    }
    if (attached_) {
        attached_->owner_ = nullptr;
        attached_ = nullptr;
    }
    lockedBits = nullptr;
    dibBuffer = nullptr;
    store_.clear();
    store_.shrink_to_fit();
    backStore_.clear();
    backStore_.shrink_to_fit();
}

uint8_t* Surface::pixels()
{
    if (type == DT_WINDOW)
        return nullptr;
    // Looked up afresh on each call, because flip() exchanges the two stores and a kept pointer
    // would then name the wrong one.
    if (desc.caps & DDSCAPS_BACKBUFFER)
        return owner_ && !owner_->backStore_.empty() ? owner_->backStore_.data() : nullptr;
    return store_.empty() ? nullptr : store_.data();
}

bool Surface::isOnShow() const { return type == DT_WINDOW || type == DT_PRIMARY || type == DT_PRIMARY_FLIP; }

// Surfaces in memory are never lost.
bool Surface::restore() { return true; }

uint8_t* Surface::lock()
{
    if (type == DT_WINDOW) {
        lockedBits = nullptr;
        return nullptr;
    }
    // Not counted: locking twice just fetches the pointer again, and a single unlock clears it.
    // The nesting lives in lockScreen and its relatives.
    uint8_t* p = pixels();
    if (!p)
        trace(TRACE_ERROR, "lock failed.\n");
    lockedBits = p;
    desc.lpSurface = p;
    return p;
}

void Surface::unlock()
{
    lockedBits = nullptr;
    desc.lpSurface = nullptr;
}

void Surface::setTransparent(int index)
{
    if (isDirectDrawKind())
        colorKey = index & 0xFF;
}

void Surface::show(int x0, int y0, int x1, int y1)
{
    // Only the window and the primary surface are on show; a flipping
    // primary shows its front buffer.
    plat::Window* w = screenWindowHandle();
    if (!w || x1 <= x0 || y1 <= y0)
        return;
    if (type == DT_PRIMARY || type == DT_PRIMARY_FLIP) {
        bool now = frontLockDepth == 0;
        // Source and screen coordinates are the same, since store_ mirrors the screen. Inside a
        // front lock the update is passed with now false and left for unlockFrontSurface to show.
        plat::videoUpdate(w, store_.data(), desc.lPitch, x0, y0, x0, y0, x1, y1, now);
        if (!now)
            showPending = true;
    }
}

void Surface::bltFrom(int dstX, int dstY, Surface* source, int srcX0, int srcY0, int srcX1, int srcY1,
                      uint32_t bltFlags)
{
    if (!source)
        return;
    const uint8_t* src = source->pixels();
    if (!src)
        return;  // the window's own picture cannot be read back
    // Clip the source to its surface and the destination to this one.
    int sx0 = std::max(srcX0, 0), sy0 = std::max(srcY0, 0);
    int sx1 = std::min(srcX1, int(source->desc.dwWidth)), sy1 = std::min(srcY1, int(source->desc.dwHeight));
    // Cutting the source moves the destination by the same amount: srcX0 = -5 with dstX = 20 gives
    // sx0 = 0 and dx0 = 25. Cutting the destination works the other way: dx0 = -10 with width 100
    // gives sx0 + 10, width 90 and dx0 = 0.
    int dx0 = dstX + (sx0 - srcX0), dy0 = dstY + (sy0 - srcY0);
    int w = sx1 - sx0, h = sy1 - sy0;
    if (dx0 < 0) { sx0 -= dx0; w += dx0; dx0 = 0; }
    if (dy0 < 0) { sy0 -= dy0; h += dy0; dy0 = 0; }
    // The window has no buffer to copy into, so the source rows go straight to the platform layer.
    if (type == DT_WINDOW) {
        if (w <= 0 || h <= 0)
            return;
        plat::Window* win = hdc ? hdc : screenWindowHandle();
        if (!win)
            return;
        bool now = frontLockDepth == 0;
        plat::videoUpdate(win, src, source->desc.lPitch, dx0, dy0, sx0, sy0, sx0 + w, sy0 + h, now);
        if (!now)
            showPending = true;
        return;
    }
    uint8_t* dst = pixels();
    if (!dst)
        return;
    w = std::min(w, int(desc.dwWidth) - dx0);
    h = std::min(h, int(desc.dwHeight) - dy0);
    if (w <= 0 || h <= 0)
        return;
    const size_t sp = size_t(source->desc.lPitch), dp = size_t(desc.lPitch);
    // Of the flags, only DDBLT_KEYSRC matters here; the copy is finished on return whatever the
    // wait and async flags say. A negative colour key turns keying off.
    const bool keyed = (bltFlags & DDBLT_KEYSRC) && source->colorKey >= 0;
    const uint8_t key = uint8_t(source->colorKey);
    // Overlapping copies inside one surface run away from the overlap.
    bool bottomUp = src == dst && dy0 > sy0;
    for (int i = 0; i < h; ++i) {
        int r = bottomUp ? h - 1 - i : i;
        const uint8_t* s = src + size_t(sy0 + r) * sp + sx0;
        uint8_t* d = dst + size_t(dy0 + r) * dp + dx0;
        if (keyed) {
            for (int x = 0; x < w; ++x)
                if (s[x] != key)
                    d[x] = s[x];
        } else {
            // memmove, because a sideways scroll of a surface onto itself overlaps within a row,
            // which the row order cannot solve.
            std::memmove(d, s, size_t(w));
        }
    }
    // Does nothing unless this surface is a primary, so copies between off-screen surfaces stay
    // invisible.
    show(dx0, dy0, dx0 + w, dy0 + h);
}

void Surface::bltBuffer(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                        int srcY1, bool skip255, const char* name)
{
    QM_ASSERT(type != DT_WINDOW);
    if (type == DT_WINDOW || !bytes)
        return;
    // The destination is cut both to clipRect and to the surface. The source is not checked, so
    // the caller must pass a rectangle that lies inside bytes.
    int W = desc.dwWidth, H = desc.dwHeight;
    ScreenRect c{std::clamp(clipRect.x0, 0, W), std::clamp(clipRect.y0, 0, H), std::clamp(clipRect.x1, 0, W),
                 std::clamp(clipRect.y1, 0, H)};
    // The upper limit is applied first and the lower one wins, so a clip rectangle with its edges
    // reversed collapses to an empty one: limits 10 and 5 give 10 for both edges. std::clamp is
    // undefined for such limits.
    auto into = [](long v, int lo, int hi) { return int(std::max<long>(std::min<long>(v, hi), lo)); };
    int X0 = into(dstX, c.x0, c.x1), Y0 = into(dstY, c.y0, c.y1);
    int X1 = into(long(dstX) + srcX1 - srcX0, c.x0, c.x1), Y1 = into(long(dstY) + srcY1 - srcY0, c.y0, c.y1);
    // Writes go through lockedBits, so the surface must be locked beforehand; otherwise nothing is
    // copied.
    QM_ASSERT(isLocked());
    if (!isLocked() || X1 <= X0 || Y1 <= Y0)
        return;
    for (int y = Y0; y < Y1; ++y) {
        // Skips the part of the source that was clipped away: with dstX = 10, srcX0 = 0 and a clip
        // edge at 15, X0 is 15 and reading starts at source column 5.
        const uint8_t* s = bytes + long(srcY0 - dstY + y) * pitch + (srcX0 - dstX + X0);
        uint8_t* d = lockedBits + size_t(y) * desc.lPitch + X0;
        if (skip255) {
            for (int x = 0; x < X1 - X0; ++x)
                if (s[x] != 255)
                    d[x] = s[x];
        } else {
            std::memcpy(d, s, size_t(X1 - X0));
        }
    }
    show(X0, Y0, X1, Y1);
}

void Surface::bltFromBuffer(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                            int srcY1)
{
    bltBuffer(dstX, dstY, bytes, pitch, srcX0, srcY0, srcX1, srcY1, false, "bltFromBuffer()");
}

void Surface::bltFromBufferWithClear(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0,
                                     int srcX1, int srcY1)
{
    // Source pixels of value 255 are skipped, so what is already on the surface stays visible
    // there.
    bltBuffer(dstX, dstY, bytes, pitch, srcX0, srcY0, srcX1, srcY1, true, "bltFromBufferWithClear()");
}

void Surface::fillBlt(int x0, int y0, int x1, int y1, uint32_t colour, uint32_t extraFlags)
{
    // Cut to the surface only. clipRect is not consulted here; fillRect has applied it before
    // calling.
    x0 = std::clamp(x0, 0, int(desc.dwWidth));
    x1 = std::clamp(x1, 0, int(desc.dwWidth));
    y0 = std::clamp(y0, 0, int(desc.dwHeight));
    y1 = std::clamp(y1, 0, int(desc.dwHeight));
    if (x1 <= x0 || y1 <= y0)
        return;
    if (type == DT_WINDOW) {
        assertFailed("0", __FILE__, __LINE__);
        return;
    }
    // The surface must not be locked during a fill, which is why fillRect gives up its lock around
    // the call.
    if (isDirectDrawKind())
        QM_ASSERT(!isLocked());
    uint8_t* p = pixels();
    if (!p)
        return;
    for (int y = y0; y < y1; ++y)
        std::memset(p + size_t(y) * desc.lPitch + x0, uint8_t(colour), size_t(x1 - x0));
    show(x0, y0, x1, y1);
}

void Surface::flip(uint32_t flags)
{
    if (type != DT_PRIMARY_FLIP || backStore_.empty())
        return;
    // Swaps the buffers without copying pixels. The attached back buffer follows by itself, and
    // afterwards it holds the picture that was on show before.
    std::swap(store_, backStore_);
    // A lock held across the flip has to follow the buffer that is now in front.
    if (lockedBits)
        lockedBits = store_.data();
    show(0, 0, desc.dwWidth, desc.dwHeight);
}

// Answers the primary itself, since attach() wants the surface that owns the back store.
Surface* Surface::getBackBuffer() { return type == DT_PRIMARY_FLIP ? this : nullptr; }

// ---- modes --------------------------------------------------------------------

void initScreen()
{
    plat::Window* w = plat::mainWindowHandle();
    // May be called again: the window surface is kept and only its handle is renewed.
    if (!winSurf)
        winSurf = new Surface(DT_WINDOW, 640, 480, w);
    else
        winSurf->hdc = w;
    std::memset(logPalette, 0, sizeof logPalette);
    directDrawInstalled = 0;
    screenDDTotalVidMem = 0;
    screenDDFourPage = 0;
    // Stays 0 if there is no window or the video cannot be opened; setScreenMode then falls back
    // to drawing in a DIB.
    if (w && plat::videoAvailable() && plat::videoOpen(w, 640, 480))
        directDrawInstalled = 1;
}

void initDibSurface()
{
    if (!dibSurf)
        dibSurf = new Surface(DT_DIB, 640, 480, nullptr);
    QM_ASSERT(dibSurf);
    // With no mode recorded, the next setScreenMode cannot mistake its request for the current
    // mode and return early.
    screenModeFlags = 0;
    drawBits = dibSurf->dibBuffer;
    // The scrolling code clamps to drawWidth and drawHeight, so this must have run before anything
    // scrolls.
    drawPitch = drawWidth = 640;
    drawHeight = 480;
    screenWindow = RasterWindow{drawBits, 639, 479, 1, 1};
    screenPane.window = &screenWindow;
    // The clip starts empty, so the clipped drawing routines write nothing until a caller widens
    // it.
    setClipRect(0, 0, 0, 0);
}

int validateScreenMode(uint32_t flags)
{
    // The checks run on after a failure, so that every conflict in the flags is traced.
    int ok = 1;
    if ((flags & SM_DIRECT_DRAW) && !directDrawInstalled) {
        trace(TRACE_GENERAL, "Illegal screen mode: DirectDraw without being installed\n");
        ok = 0;
    }
    if ((flags & SM_FLIPPING) && !(flags & SM_DIRECT_DRAW)) {
        trace(TRACE_GENERAL, "Illegal screen mode: flipping without DirectDraw\n");
        ok = 0;
    }
    if ((flags & SM_PARALLAX) && !(flags & SM_CLOUDS)) {
        trace(TRACE_GENERAL, "Illegal screen mode: parallax without clouds\n");
        ok = 0;
    }
    if ((flags & SM_ANIMATING) && !(flags & SM_CLOUDS)) {
        trace(TRACE_GENERAL, "Illegal screen mode: animating without clouds\n");
        ok = 0;
    }
    if (!(flags & (SM_DIRECT_DRAW | SM_BACK_BUFFER_DIB))) {
        trace(TRACE_GENERAL, "Illegal screen mode: no DirectDraw and no DIB\n");
        ok = 0;
    }
    return ok;
}

static void releaseDirectDraw()
{
    plat::Window* w = screenWindowHandle();
    if (w)
        plat::videoSetFullScreen(w, false);
}

static void setOption(const char* key, int value)
{
    // The longest int, -2147483648, takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    configSetString(key, text);
}

// Returns 1 when the mode is set or was set already, and 0 for conflicting flags, before any
// surface is torn down. If full screen cannot be had it throws EX_DDRAW_FAIL; by then the old
// surfaces are gone and screenModeFlags is 0, so the caller has to set a mode again.
int setScreenMode(uint32_t requested)
{
    screenLockDepth = 0;
    uint32_t flags = requested | SM_SOFTWARE_DRAW;
    if (flags == screenModeFlags)
        return 1;
    // Replaces the whole request, including the software drawing bit added above, so fillRect may
    // then go through fillBlt.
    if ((flags & SM_DIRECT_DRAW) && !directDrawInstalled)
        flags = SM_BACK_BUFFER_DIB | SM_CLOUDS;
    if (!validateScreenMode(flags))
        return 0;
    // Must happen while the old mode's surfaces and flags still stand, as clearing draws and
    // presents through them.
    if (screenModeFlags)
        clearScreen(0);
    if (hideSystemPointerHook)
        hideSystemPointerHook(1);
    if (!(flags & SM_DIRECT_DRAW))
        flags &= ~SM_SOFTWARE_MOUSE;

    // Kept because screenModeFlags is zeroed below, while the window placement code still needs to
    // know whether the old mode was full screen.
    uint32_t old = screenModeFlags;
    // dibSurf and winSurf are not among these: they outlive a mode change and are freed only by
    // closeScreen.
    deleteSurface(mapSurf);
    deleteSurface(cldSurf);
    deleteSurface(secSurf);
    deleteSurface(primarySurf);
    if (old & SM_DIRECT_DRAW)
        releaseDirectDraw();
    screenLockDepth = cloudLockDepth = 0;
    frontLockDepth = 0;
    drawSurf = frontSurf = nullptr;
    screenModeFlags = 0;
    screenBounds = ScreenRect{0, 0, 640, 480};
    // The palette is carried over the switch in workingPalette and set again once the new mode
    // stands.
    getPaletteEntries(0, 256, workingPalette);

    plat::Window* window = screenWindowHandle();
    if (!(flags & SM_DIRECT_DRAW)) {
        int deskW = 0, deskH = 0;
        plat::desktopSize(&deskW, &deskH);
        // On a desktop of exactly 640 by 480 a framed window would not fit, so it goes without a
        // frame.
        bool popup = deskW == 640 && deskH == 480;
        if (popup) {
            windowFrameX = windowFrameY = 0;
        } else if (window) {
            plat::videoWindowFrame(window, &windowFrameX, &windowFrameY);
        }
        windowWidth = 640 + 2 * windowFrameX;
        // windowFrameY covers the top edge and windowFrameX serves for the sides and the bottom:
        // with a frame of 4 and 23 the window is 648 by 507.
        windowHeight = 480 + windowFrameY + windowFrameX;
        int left = windowRect.x0, top = windowRect.y0;
        if (!windowRectSaved && window)  // the first switch: where the window is now
            plat::videoWindowPosition(window, &left, &top);
        // 1 to 4 are the desktop's corners clockwise from the top left, and 5 is the centre: a 648
        // by 507 window on 1024 by 768 lands at 188, 130. Other values keep the last placement.
        switch (initWindowPos) {
        case 1: left = 0; top = 0; break;
        case 2: left = deskW - windowWidth; top = 0; break;
        case 3: left = deskW - windowWidth; top = deskH - windowHeight; break;
        case 4: left = 0; top = deskH - windowHeight; break;
        case 5: left = (deskW - windowWidth) / 2; top = (deskH - windowHeight) / 2; break;
        default: break;
        }
        if (window)
            plat::videoPlaceWindow(window, left + windowFrameX, top + windowFrameY, popup);
        windowRect = ScreenRect{left, top, left + windowWidth, top + windowHeight};
        windowRectSaved = true;
        drawBits = nullptr;
        drawPitch = drawWidth;
        // In a window, drawing goes to the DIB and presentation copies it to the window. The pixel
        // pointer and the pitch come from lockScreen.
        drawSurf = dibSurf;
        QM_ASSERT(dibSurf);
        frontSurf = winSurf;
    } else {
        // Remembers where the window stood, so that a later return to window mode can put it back
        // there.
        if (window && !(old & SM_DIRECT_DRAW)) {
            int left = 0, top = 0;
            plat::videoWindowPosition(window, &left, &top);
            windowRect = ScreenRect{left, top, left + windowWidth, top + windowHeight};
            windowRectSaved = true;
        }
        if (!window || !plat::videoSetFullScreen(window, true))
            throw EX_DDRAW_FAIL{"full screen"};
        directDrawInstalled = 1;
        windowFrameX = windowFrameY = 0;
        screenDDTotalVidMem = fullScreenVideoMemory;
        trace(TRACE_GENERAL, "screenDDTotalVidMem = %d\n", screenDDTotalVidMem);
        screenDDFourPage = screenDDTotalVidMem >= 2097152;
        drawBits = nullptr;
        drawPitch = 0;
        // When flipping, secSurf is a view of the primary's back store; otherwise it is a separate
        // buffer to compose in.
        if (flags & SM_FLIPPING) {
            primarySurf = new Surface(DT_PRIMARY_FLIP, 640, 480, window);
            secSurf = Surface::attach(primarySurf->getBackBuffer());
        } else {
            primarySurf = new Surface(DT_PRIMARY, 640, 480, window);
            secSurf = new Surface(DT_OFFSCREEN, 640, 480);
        }
        if (drawLoadingPictureHook)
            drawLoadingPictureHook(primarySurf);
        if ((flags & SM_PARALLAX) && !(flags & SM_BACK_BUFFER_DIB)) {
            mapSurf = new Surface(DT_OFFSCREEN, 640, 480);
            cldSurf = new Surface(DT_OFFSCREEN, 640, 480);
            // Pixels of value 255 in the map layer let the cloud layer show through when
            // composeLayers puts one over the other.
            mapSurf->setTransparent(255);
        }
        // A DIB takes precedence over the layers, which exist only in modes without one.
        if (flags & SM_BACK_BUFFER_DIB) {
            QM_ASSERT(dibSurf);
            drawSurf = dibSurf;
        } else if (flags & SM_PARALLAX) {
            QM_ASSERT(mapSurf);
            drawSurf = mapSurf;
        } else {
            QM_ASSERT(secSurf);
            drawSurf = secSurf;
        }
        // When flipping, presentation fills the back buffer and pageFlip brings it to the front.
        // Without a DIB or layers, frontSurf and drawSurf are then the same surface and
        // presentRect has nothing to copy.
        frontSurf = (flags & SM_FLIPPING) ? secSurf : primarySurf;
    }
    QM_ASSERT(drawSurf);
    // Recorded only after every surface exists, so a throw above leaves no mode marked as set.
    screenModeFlags = flags;
    setOption("global.ddFullScreen", (flags & SM_DIRECT_DRAW) ? 1 : 0);
    setOption("global.ddBackBufferDib", (flags & SM_BACK_BUFFER_DIB) ? 1 : 0);
    setOption("global.ddFlipping", (flags & SM_FLIPPING) ? 1 : 0);
    setOption("global.ddParallax", (flags & SM_PARALLAX) ? 1 : 0);
    setOption("global.ddSoftwareMouse", (flags & SM_SOFTWARE_MOUSE) ? 1 : 0);
    setOption("global.ddFourPage", screenDDFourPage);
    trace(TRACE_GENERAL, "screenDDFourPage == %s\n", screenDDFourPage ? "true" : "false");

    setPaletteEntries(0, 256, workingPalette, 1);
    if (screenModeChangedHook)
        screenModeChangedHook(flags);
    QM_ASSERT(drawSurf);
    screenModeSet = 1;
    return 1;
}

void setScreenModeFlags(uint32_t flags)
{
    if (!(flags & SM_DIRECT_DRAW)) {
        flags &= ~(uint32_t)(0x40 | 0x10 | 0x04);
        flags |= 0x02;
    }
    if (flags != screenModeFlags) {
        uint32_t before = screenModeFlags;
        try {
            setScreenMode(flags);
        } catch (const EX_DDRAW_FAIL&) {
            // The failed attempt has already torn the old mode down, so it is built again,
            // provided some mode has ever been set. Flags that are merely refused leave the old
            // mode standing and do not come here.
            trace(TRACE_GENERAL, "screen mode change failed.\n");
            if (screenModeSet)
                setScreenMode(before);
        }
    }
    // Stores the mode actually reached, which after a failure is not the one asked for.
    configSetInt("startInFullScreen", (int)(screenModeFlags & 1));
}

void restoreAllSurfaces()
{
    if (!(screenModeFlags & SM_DIRECT_DRAW))
        return;
    for (Surface* s : {winSurf, dibSurf, primarySurf, mapSurf, cldSurf})
        if (s && s->isDirectDrawKind())
            s->restore();
}

void closeScreen()
{
    // Full screen is left first, while winSurf still supplies the window handle.
    if (screenModeFlags & SM_DIRECT_DRAW)
        releaseDirectDraw();
    deleteSurface(mapSurf);
    deleteSurface(cldSurf);
    deleteSurface(secSurf);
    deleteSurface(primarySurf);
    deleteSurface(dibSurf);
    deleteSurface(winSurf);
    plat::videoClose();
    drawSurf = frontSurf = nullptr;
    screenModeFlags = 0;
    screenLockDepth = cloudLockDepth = frontLockDepth = 0;
    drawBits = nullptr;
    screenWindow = RasterWindow{};
    clipRect = screenBounds = ScreenRect{0, 0, 0, 0};
    screenPane = RasterPane{&screenWindow, 0, 0, -1, -1};
}

// ---- locks ---------------------------------------------------------------------

int lockScreen()
{
    // The depth counts even if there is no surface to lock, so each call needs its unlockScreen.
    if (++screenLockDepth == 1) {
        QM_ASSERT(drawSurf);
        uint8_t* p = drawSurf ? drawSurf->lock() : nullptr;
        drawBits = p;
        drawPitch = drawSurf ? drawSurf->desc.lPitch : 0;
        screenWindow.buffer = p;
        // Inclusive, hence one less than the pitch: 639 for 640 columns.
        screenWindow.xMax = drawPitch - 1;
        screenWindow.bytesPerPixel = 1;
        screenWindow.pixelStep = 1;
    }
    return screenLockDepth;
}

void unlockScreen()
{
    if (screenLockDepth <= 0)
        return;
    if (--screenLockDepth == 0) {
        if (drawSurf)
            drawSurf->unlock();
        drawBits = nullptr;
        drawPitch = 0;
        screenWindow.buffer = nullptr;
    }
}

static bool cloudLayerMode()
{
    // The same condition under which setScreenMode creates mapSurf and cldSurf.
    return (screenModeFlags & SM_DIRECT_DRAW) && (screenModeFlags & SM_PARALLAX) &&
           !(screenModeFlags & SM_BACK_BUFFER_DIB);
}

void lockCloudSurface()
{
    QM_ASSERT(cloudLayerMode());
    if (!cloudLayerMode())
        return;
    // Points drawBits and drawSurf at the cloud layer, so the ordinary drawing routines work on
    // it. Keep this apart from lockScreen: both share drawBits, and the last unlock here nulls it
    // whatever the screen's lock depth.
    if (++cloudLockDepth == 1) {
        QM_ASSERT(cldSurf);
        if (!cldSurf)
            return;
        uint8_t* p = cldSurf->lock();
        drawBits = p;
        drawPitch = cldSurf->desc.lPitch;
        screenWindow.buffer = p;
        screenWindow.xMax = drawPitch - 1;
        drawSurf = cldSurf;
    }
}

void unlockCloudSurface()
{
    QM_ASSERT(cloudLayerMode());
    if (!cloudLayerMode() || cloudLockDepth <= 0)
        return;
    if (--cloudLockDepth == 0) {
        if (cldSurf)
            cldSurf->unlock();
        drawBits = nullptr;
        drawPitch = 0;
        screenWindow.buffer = nullptr;
        QM_ASSERT(mapSurf);
        // Drawing returns to the map layer, which is drawSurf whenever this mode is on.
        drawSurf = mapSurf;
    }
}

void lockFrontSurface()
{
    // The count alone makes updates wait. The surface itself is locked only in full-screen DIB
    // modes, where presentRect writes through bltFromBuffer and needs a lock.
    if (++frontLockDepth == 1 && (screenModeFlags & SM_DIRECT_DRAW) && (screenModeFlags & SM_BACK_BUFFER_DIB) &&
        frontSurf)
        frontSurf->lock();
}

void unlockFrontSurface()
{
    if (frontLockDepth <= 0)
        return;
    if (--frontLockDepth == 0) {
        if ((screenModeFlags & SM_DIRECT_DRAW) && (screenModeFlags & SM_BACK_BUFFER_DIB) && frontSurf)
            frontSurf->unlock();
        if (showPending) {
            showPending = false;
            plat::videoShow();
        }
    }
}

void setClipRect(int x0, int y0, int x1, int y1)
{
    clipRect = ScreenRect{x0, y0, x1, y1};
    screenPane.window = &screenWindow;
    screenPane.x0 = x0;
    screenPane.y0 = y0;
    // From half-open to inclusive: a clip of 0, 0, 640, 480 becomes a pane of 0, 0, 639, 479.
    // clipRect and the pane must change together, so set the clip only through here.
    screenPane.x1 = x1 - 1;
    screenPane.y1 = y1 - 1;
}

// ---- presentation -----------------------------------------------------------------

static void composeLayers(int x0, int y0, int x1, int y1)
{
    // Clouds first, then the map with its transparent pixels left out. When a gump owns the screen
    // the map is copied whole and hides the clouds.
    if (!gumpOwnsScreen()) {
        secSurf->bltFrom(x0, y0, cldSurf, x0, y0, x1, y1, DDBLT_WAIT | DDBLT_ASYNC);
        secSurf->bltFrom(x0, y0, mapSurf, x0, y0, x1, y1, DDBLT_WAIT | DDBLT_KEYSRC | DDBLT_ASYNC);
    } else {
        secSurf->bltFrom(x0, y0, mapSurf, x0, y0, x1, y1, DDBLT_WAIT | DDBLT_ASYNC);
    }
}

void presentRect(int x0, int y0, int x1, int y1)
{
    x0 = std::clamp(x0, screenBounds.x0, screenBounds.x1);
    x1 = std::clamp(x1, screenBounds.x0, screenBounds.x1);
    y0 = std::clamp(y0, screenBounds.y0, screenBounds.y1);
    y1 = std::clamp(y1, screenBounds.y0, screenBounds.y1);
    // bltBuffer cuts to clipRect, so the clip is opened to the full screen. It is left that way;
    // callers that need their own clip must save and restore it, as presentScreen does.
    setClipRect(screenBounds.x0, screenBounds.y0, screenBounds.x1, screenBounds.y1);
    if (!drawSurf || !frontSurf)
        return;
    if (cloudLayerMode()) {
        // Nothing to do per rectangle: pageFlip composes the whole screen just before the flip.
        if (screenModeFlags & SM_FLIPPING)
            return;
        if (!secSurf || !cldSurf || !mapSurf)
            return;
        // The layers are joined off screen and copied over in one piece, so clouds without the map
        // on top are never on show.
        composeLayers(x0, y0, x1, y1);
        primarySurf->bltFrom(x0, y0, secSurf, x0, y0, x1, y1, DDBLT_WAIT | DDBLT_ASYNC);
    } else if ((screenModeFlags & SM_DIRECT_DRAW) && (screenModeFlags & SM_BACK_BUFFER_DIB)) {
        // A lock taken by lockFrontSurface is used as it is and left in place for its owner to
        // release.
        bool locked = frontSurf->isLocked();
        if (!locked)
            frontSurf->lock();
        frontSurf->bltFromBuffer(x0, y0, drawSurf->pixels(), drawSurf->desc.lPitch, x0, y0, x1, y1);
        if (!locked)
            frontSurf->unlock();
    } else if (frontSurf != drawSurf) {
        frontSurf->bltFrom(x0, y0, drawSurf, x0, y0, x1, y1, DDBLT_WAIT | DDBLT_ASYNC);
    }
}

void presentScreen()
{
    ScreenRect saved = clipRect;
    // Batches the updates, so the screen is shown once at the end.
    lockFrontSurface();
    presentRect(screenBounds.x0, screenBounds.y0, screenBounds.x1, screenBounds.y1);
    unlockFrontSurface();
    setClipRect(saved.x0, saved.y0, saved.x1, saved.y1);
}

void pageFlip()
{
    // Does nothing in modes without flipping, so callers need not test the mode.
    if (!(screenModeFlags & SM_FLIPPING) || !primarySurf)
        return;
    if (cloudLayerMode() && secSurf && cldSurf && mapSurf)
        composeLayers(screenBounds.x0, screenBounds.y0, screenBounds.x1, screenBounds.y1);
    primarySurf->flip(DDFLIP_WAIT);
}

void flipToGDI() {}

void waitVerticalBlank() {}

// ---- scrolling -----------------------------------------------------------------------

namespace {
struct ScrollRects {
    int sx0, sy0, sx1, sy1, dstX, dstY;
};
ScrollRects scrollRects(int x, int y, int w, int h, int dx, int dy)
{
    // A positive dx moves the picture left and a negative one right. For x = 0, w = 640 and dx =
    // 16, columns 16 to 640 go to 0; for dx = -16, columns 0 to 624 go to 16. The strip uncovered
    // at the edge keeps its old pixels and must be redrawn by the caller.
    auto cx = [&](int v) { return std::clamp(std::clamp(v, x, x + w), 0, drawWidth); };
    auto cy = [&](int v) { return std::clamp(std::clamp(v, y, y + h), 0, drawHeight); };
    return ScrollRects{cx(x + dx), cy(y + dy), cx(x + w + dx), cy(y + h + dy), dx < 0 ? x - dx : x,
                       dy < 0 ? y - dy : y};
}
}  // namespace

void scrollScreen(int x, int y, int w, int h, int dx, int dy)
{
    // A move by the full width or height leaves nothing worth keeping, so the caller has to redraw
    // it all.
    if (std::abs(dx) >= w || std::abs(dy) >= h)
        return;
    if (screenModeFlags & SM_BACK_BUFFER_DIB) {
        if (dx || dy) {
            // Keep the rectangle on the buffer.
            int x0 = std::max(x, 0), y0 = std::max(y, 0);
            int x1 = std::min(x + w, drawWidth), y1 = std::min(y + h, drawHeight);
            lockScreen();
            uint8_t* bits = dibSurf ? dibSurf->pixels() : nullptr;
            int cw = (x1 - x0) - std::abs(dx), ch = (y1 - y0) - std::abs(dy);
            if (bits && cw > 0 && ch > 0) {
                size_t pitch = size_t(dibSurf->desc.lPitch);
                int from = dx > 0 ? x0 + dx : x0, to = dx > 0 ? x0 : x0 - dx;
                // The row order keeps each source row from being overwritten before it is read:
                // upward moves run from the top, others from the bottom. For dy = -8 on 480 rows,
                // row 471 goes to 479 first and row 0 to 8 last.
                if (dy > 0) {
                    for (int r = y0 + dy; r < y1; ++r)
                        std::memmove(bits + size_t(r - dy) * pitch + to, bits + size_t(r) * pitch + from, size_t(cw));
                } else {
                    for (int r = y1 - 1 + dy; r >= y0; --r)
                        std::memmove(bits + size_t(r - dy) * pitch + to, bits + size_t(r) * pitch + from, size_t(cw));
                }
            }
            unlockScreen();
        }
        // After a flip the back buffer holds an older picture, so it is brought level with the one
        // on show.
        if ((screenModeFlags & SM_DIRECT_DRAW) && (screenModeFlags & SM_FLIPPING) && secSurf && primarySurf)
            secSurf->bltFrom(screenBounds.x0, screenBounds.y0, primarySurf, screenBounds.x0, screenBounds.y0,
                             screenBounds.x1, screenBounds.y1, DDBLT_WAIT | DDBLT_ASYNC);
        return;
    }
    if (!(screenModeFlags & SM_DIRECT_DRAW))
        return;
    ScrollRects r = scrollRects(x, y, w, h, dx, dy);
    sb = 1;
    // The map layer is not flipped and scrolls onto itself. Without layers, the picture on show is
    // copied into the back buffer already shifted, even for a zero move, because that buffer is
    // behind.
    if (screenModeFlags & SM_FLIPPING) {
        if ((screenModeFlags & SM_PARALLAX) && mapSurf)
            mapSurf->bltFrom(r.dstX, r.dstY, mapSurf, r.sx0, r.sy0, r.sx1, r.sy1, DDBLT_WAIT | DDBLT_ASYNC);
        else if (secSurf && primarySurf)
            secSurf->bltFrom(r.dstX, r.dstY, primarySurf, r.sx0, r.sy0, r.sx1, r.sy1, DDBLT_WAIT | DDBLT_ASYNC);
    } else if (dx || dy) {
        Surface* s = (screenModeFlags & SM_PARALLAX) ? mapSurf : secSurf;
        if (s)
            s->bltFrom(r.dstX, r.dstY, s, r.sx0, r.sy0, r.sx1, r.sy1, DDBLT_WAIT | DDBLT_ASYNC);
    }
    sb = 0;
}

void scrollCloudLayer(int x, int y, int w, int h, int dx, int dy)
{
    if (!cloudLayerMode() || std::abs(dx) >= w || std::abs(dy) >= h || !cldSurf)
        return;
    // The clouds take a distance of their own, so they can move at another rate than the map.
    ScrollRects r = scrollRects(x, y, w, h, dx, dy);
    cldSurf->bltFrom(r.dstX, r.dstY, cldSurf, r.sx0, r.sy0, r.sx1, r.sy1, DDBLT_WAIT | DDBLT_ASYNC);
}

// ---- buffers to the screen ------------------------------------------------------------

void bltBufferToDisplay(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                        int srcY1)
{
    if (!frontSurf)
        return;
    if ((screenModeFlags & SM_DIRECT_DRAW) || !(screenModeFlags & SM_BACK_BUFFER_DIB)) {
        if (frontSurf->type == DT_WINDOW) {
            plat::Window* w = screenWindowHandle();
            if (w && bytes)
                plat::videoUpdate(w, bytes, pitch, dstX, dstY, srcX0, srcY0, srcX1, srcY1, true);
            return;
        }
        // bltFromBuffer refuses an unlocked surface. The pixels go directly to the surface that is
        // presented to, bypassing drawSurf.
        frontSurf->lock();
        frontSurf->bltFromBuffer(dstX, dstY, bytes, pitch, srcX0, srcY0, srcX1, srcY1);
        frontSurf->unlock();
    } else if (dibSurf) {
        dibSurf->lock();
        dibSurf->bltFromBuffer(dstX, dstY, bytes, pitch, srcX0, srcY0, srcX1, srcY1);
        frontSurf->bltFrom(dstX, dstY, dibSurf, srcX0, srcY0, srcX1, srcY1, DDBLT_WAIT | DDBLT_ASYNC);
        dibSurf->unlock();
    }
}

void bltFromBufferToScreen(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0, int srcX1,
                           int srcY1)
{
    // The caller must hold lockScreen, or lockCloudSurface for the cloud layer; without a lock
    // nothing is written.
    if (drawSurf)
        drawSurf->bltFromBuffer(dstX, dstY, bytes, pitch, srcX0, srcY0, srcX1, srcY1);
}

void bltFromBufferWithClearToScreen(int dstX, int dstY, const uint8_t* bytes, int pitch, int srcX0, int srcY0,
                                    int srcX1, int srcY1)
{
    if (drawSurf)
        drawSurf->bltFromBufferWithClear(dstX, dstY, bytes, pitch, srcX0, srcY0, srcX1, srcY1);
}

// ---- pixel operations ---------------------------------------------------------------------

static bool clampToClip(int& x0, int& y0, int& x1, int& y1)
{
    // The inner max keeps the upper limit from falling below the lower one, so a reversed clipRect
    // yields an empty result. The corners are changed in place, and false means nothing is left to
    // draw.
    x0 = std::clamp(x0, clipRect.x0, std::max(clipRect.x0, clipRect.x1));
    x1 = std::clamp(x1, clipRect.x0, std::max(clipRect.x0, clipRect.x1));
    y0 = std::clamp(y0, clipRect.y0, std::max(clipRect.y0, clipRect.y1));
    y1 = std::clamp(y1, clipRect.y0, std::max(clipRect.y0, clipRect.y1));
    return x1 > x0 && y1 > y0;
}

void fillRect(int x0, int y0, int x1, int y1, uint32_t colour)
{
    if (!clampToClip(x0, y0, x1, y1))
        return;
    // Drawing redirected away from drawSurf (a scratch buffer) always writes
    // the pixels itself.
    bool software = (screenModeFlags & SM_SOFTWARE_DRAW) || !drawSurf || drawBits != drawSurf->lockedBits;
    if (software) {
        if (!drawBits)
            return;
        for (int y = y0; y < y1; ++y)
            std::memset(drawBits + size_t(y) * drawPitch + x0, uint8_t(colour), size_t(x1 - x0));
        return;
    }
    // fillBlt needs the surface unlocked, so the caller may hold only one level of lock here; a
    // deeper one would keep it locked. Locking again also renews drawBits.
    unlockScreen();
    drawSurf->fillBlt(x0, y0, x1, y1, colour, 0);
    lockScreen();
}

void fillRectStippled(int x0, int y0, int x1, int y1, uint32_t colour)
{
    if (!clampToClip(x0, y0, x1, y1) || !drawBits)
        return;
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = drawBits + size_t(y) * drawPitch;
        // Starts on the first column where x + y is odd: for x0 = 0 that is 1 on row 0 and 0 on
        // row 1. The pattern hangs on screen positions, not on x0, so neighbouring fills join
        // without a seam.
        for (int x = x0 + ((x0 + y + 1) & 1); x < x1; x += 2)
            row[x] = uint8_t(colour);
    }
}

void putPixel(int x, int y, uint32_t colour)
{
    if (drawBits && x >= clipRect.x0 && x < clipRect.x1 && y >= clipRect.y0 && y < clipRect.y1)
        drawBits[size_t(y) * drawPitch + x] = uint8_t(colour);
}

void drawRectOutline(int x0, int y0, int x1, int y1, uint32_t colour)
{
    // The rectangle is half-open, so its last column and row are x1 - 1 and y1 - 1: 10 to 20 puts
    // the far edges at 19.
    drawLine(x0, y0, x1 - 1, y0, colour);
    drawLine(x0, y1 - 1, x1 - 1, y1 - 1, colour);
    drawLine(x0, y0, x0, y1 - 1, colour);
    drawLine(x1 - 1, y0, x1 - 1, y1 - 1, colour);
}

void drawFrameRect(int x0, int y0, int x1, int y1, uint32_t colour)
{
    // The outline may reach beyond the current clip, so the whole screen is opened for it and the
    // caller's clip is put back afterwards.
    ScreenRect saved = clipRect;
    setClipRect(screenBounds.x0, screenBounds.y0, screenBounds.x1, screenBounds.y1);
    lockScreen();
    drawRectOutline(x0, y0, x1, y1, colour);
    unlockScreen();
    setClipRect(saved.x0, saved.y0, saved.x1, saved.y1);
}

void drawScreenLine(int x0, int y0, int x1, int y1, uint32_t colour)
{
    ScreenRect saved = clipRect;
    setClipRect(screenBounds.x0, screenBounds.y0, screenBounds.x1, screenBounds.y1);
    lockScreen();
    drawLine(x0, y0, x1, y1, colour);
    unlockScreen();
    setClipRect(saved.x0, saved.y0, saved.x1, saved.y1);
}

void fillRectAndPresent(int x0, int y0, int x1, int y1, uint32_t colour)
{
    // Before a mode is set there is no surface to draw on or present.
    if (!screenModeFlags)
        return;
    lockScreen();
    // The fill is still cut to the current clipRect, although the whole screen is presented
    // afterwards.
    fillRect(x0, y0, x1, y1, colour);
    unlockScreen();
    waitVerticalBlank();
    presentScreen();
}

void clearScreen(uint32_t colour)
{
    fillRectAndPresent(0, 0, 640, 480, colour);
    // When flipping, the cleared picture is not on show until the buffers are exchanged.
    pageFlip();
}

DirectDrawDriver* queryDirectDrawDrivers() { return nullptr; }

void freeDirectDrawDriverList(DirectDrawDriver* list)
{
    while (list) {
        // Read before the node is freed. The nodes and both strings must come from malloc; a null
        // string is fine for free.
        DirectDrawDriver* next = list->next;
        std::free(list->description);
        std::free(list->name);
        std::free(list);
        list = next;
    }
}
