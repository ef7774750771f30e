/*
 * Shows 8-bit palette pictures in an SDL window through one shared presenter. Incoming pixels are
 * copied into an index buffer, turned into 32-bit colours through a look-up table, uploaded to a
 * streaming texture and then drawn to the window. Keeping the indices lets a palette change
 * recolour the whole picture without new pixels from the caller. Drawing calls go through
 * videoOpen first, which creates or replaces the renderer, texture and buffers when the window or
 * the frame size changes.
 */
#include "platform/pvideo.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pwindow.h"

namespace plat {

namespace {
// The one presenter behind all the calls here. indices and frame both hold width * height entries,
// row after row without padding, and lut must be rebuilt after each change to palette.
struct Presenter {
    SDL_Window* window = nullptr;
    uint32_t windowId = 0;  // a new window may reuse an old one's address
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    std::vector<uint8_t> indices;  // what is on show
    std::vector<uint32_t> frame;   // its colours
    Rgb palette[256] = {};
    uint32_t lut[256] = {};
    bool pending = false;
};
Presenter presenter;

// Entries are laid out as 0xAARRGGBB to match the ARGB8888 texture, with alpha always full: red
// 255, green 128, blue 0 gives 0xFFFF8000.
void buildLut()
{
    for (int i = 0; i < 256; ++i)
        presenter.lut[i] = 0xFF000000u | uint32_t(presenter.palette[i].r) << 16 |
                           uint32_t(presenter.palette[i].g) << 8 | presenter.palette[i].b;
}

// Recolours the half-open rectangle x0..x1, y0..y1 from indices into frame and uploads just that
// part. There is no clipping here, so callers must pass coordinates inside the frame.
void convert(int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const uint8_t* src = presenter.indices.data() + size_t(y) * presenter.width;
        uint32_t* dst = presenter.frame.data() + size_t(y) * presenter.width;
        for (int x = x0; x < x1; ++x)
            dst[x] = presenter.lut[src[x]];
    }
    if (presenter.texture && x1 > x0 && y1 > y0) {
        SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
        // The source pointer starts at the rectangle's first pixel, but the pitch is that of the
        // full frame: 2560 bytes for a width of 640.
        SDL_UpdateTexture(presenter.texture, &r, presenter.frame.data() + size_t(y0) * presenter.width + x0,
                          presenter.width * 4);
    }
    presenter.pending = true;
}
}  // namespace

bool videoAvailable() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Cheap to repeat: with the same window, size and a live texture it changes nothing. A new size
// starts again from a frame of index 0, so the old picture is lost.
bool videoOpen(Window* window, int width, int height)
{
    SDL_Window* sdl = sdlWindow(window);
    if (!sdl || width <= 0 || height <= 0)
        return false;
    if (presenter.window != sdl || presenter.windowId != SDL_GetWindowID(sdl)) {
        // The renderer of a window that is gone went with it.
        if (presenter.window == sdl || SDL_GetWindowFromID(presenter.windowId) == presenter.window) {
            if (presenter.texture) SDL_DestroyTexture(presenter.texture);
            if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
        }
        presenter.texture = nullptr;
        presenter.renderer = nullptr;
        presenter.window = sdl;
        presenter.windowId = SDL_GetWindowID(sdl);
        presenter.width = presenter.height = 0;
        // Without a display (the offscreen driver) frames are drawn in memory:
        // no GPU driver is loaded for them.
        if (haveDisplay())
            presenter.renderer = SDL_CreateRenderer(sdl, -1, 0);
        // Also the fallback when the default renderer cannot be created on a real display.
        if (!presenter.renderer)
            presenter.renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
        if (!presenter.renderer) {
            // Forgetting the window makes the next call try again instead of going on without a
            // renderer.
            presenter.window = nullptr;
            return false;
        }
    }
    // A missing texture is tested too, so a failed creation is retried on the next call although
    // the size is already stored.
    if (presenter.width != width || presenter.height != height || !presenter.texture) {
        if (presenter.texture) SDL_DestroyTexture(presenter.texture);
        presenter.texture = SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, width, height);
        presenter.width = width;
        presenter.height = height;
        presenter.indices.assign(size_t(width) * height, 0);
        presenter.frame.assign(size_t(width) * height, 0xFF000000u);
        SDL_RenderSetLogicalSize(presenter.renderer, width, height);
        buildLut();
        // A new texture has undefined contents, so the blank frame is uploaded at once.
        convert(0, 0, width, height);
    }
    return presenter.texture != nullptr;
}

void videoClose()
{
    // SDL objects are destroyed only while the window still exists under its id; otherwise they
    // went with it.
    if (presenter.window && SDL_GetWindowFromID(presenter.windowId) == presenter.window) {
        if (presenter.texture) SDL_DestroyTexture(presenter.texture);
        if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
    }
    // The palette outlives the reset, so colours set earlier apply to the next window as well.
    Rgb keep[256];
    std::memcpy(keep, presenter.palette, sizeof keep);
    presenter = Presenter{};
    std::memcpy(presenter.palette, keep, sizeof keep);
    buildLut();
}

void videoForgetWindow(Window* window)
{
    SDL_Window* sdl = sdlWindow(window);
    if (sdl && presenter.window == sdl)
        videoClose();
}

void videoShow()
{
    if (!presenter.renderer || !presenter.texture)
        return;
    SDL_RenderClear(presenter.renderer);
    SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, nullptr);
    SDL_RenderPresent(presenter.renderer);
    presenter.pending = false;
}

// Copies a source rectangle to dstX, dstY and keeps the current frame size, or 640 by 480 when
// none is open yet. Only the destination is clipped, so the source rectangle must lie within the
// caller's pixels.
bool videoUpdate(Window* window, const uint8_t* pixels, int pitch, int dstX, int dstY, int srcX0, int srcY0,
                 int srcX1, int srcY1, bool show)
{
    if (!pixels || !videoOpen(window, presenter.width ? presenter.width : 640, presenter.height ? presenter.height : 480))
        return false;
    // Clip the destination to the frame and move the source with it.
    long x0 = dstX, y0 = dstY, x1 = long(dstX) + srcX1 - srcX0, y1 = long(dstY) + srcY1 - srcY0;
    long cx0 = std::max(x0, 0L), cy0 = std::max(y0, 0L);
    long cx1 = std::min(x1, long(presenter.width)), cy1 = std::min(y1, long(presenter.height));
    // With dstX -10 and source columns 0 to 100, the target -10..90 is cut to 0..90, and reading
    // starts at source column 0 + (0 - -10) = 10 for 90 bytes. A rectangle wholly outside the
    // frame copies nothing, yet the call still succeeds.
    if (cx1 > cx0 && cy1 > cy0) {
        for (long y = cy0; y < cy1; ++y)
            std::memcpy(presenter.indices.data() + size_t(y) * presenter.width + cx0,
                        pixels + (srcY0 + (y - y0)) * long(pitch) + srcX0 + (cx0 - x0), size_t(cx1 - cx0));
        convert(int(cx0), int(cy0), int(cx1), int(cy1));
    }
    if (show)
        videoShow();
    return true;
}

void videoSetPalette(int start, int count, const Rgb* entries)
{
    // Clamping start first keeps the count within the table: start 250 with count 20 sets 6
    // entries, and start 256 sets none.
    start = std::clamp(start, 0, 256);
    count = std::clamp(count, 0, 256 - start);
    if (entries)
        std::memcpy(presenter.palette + start, entries, size_t(count) * sizeof(Rgb));
    buildLut();
    if (presenter.texture) {
        // Every pixel may use a changed entry, so the whole frame is recoloured and shown at once.
        convert(0, 0, presenter.width, presenter.height);
        videoShow();
    }
}

const Rgb* videoPalette() { return presenter.palette; }

// Takes over the palette, copies the given rectangles and shows the result once. Pixels outside
// the rectangles keep the colours they were last converted with; a count of 0 or less redraws the
// whole picture.
bool presentIndexed(Window* window, const uint8_t* pixels, int pitch, int width, int height, const Rgb palette[256],
                    const Rect* rects, int count)
{
    if (!pixels || width <= 0 || height <= 0 || !videoOpen(window, width, height))
        return false;
    std::memcpy(presenter.palette, palette, sizeof presenter.palette);
    buildLut();
    Rect whole{0, 0, width, height};
    if (count <= 0) {
        rects = &whole;
        count = 1;
    }
    for (int r = 0; r < count; ++r) {
        Rect c = rects[r];
        // Source and target share coordinates here, so clipping to the picture also keeps the read
        // inside pixels.
        c.x0 = std::max(c.x0, 0);
        c.y0 = std::max(c.y0, 0);
        c.x1 = std::min(c.x1, width);
        c.y1 = std::min(c.y1, height);
        // show is false so that several rectangles reach the screen in a single present.
        if (c.x1 > c.x0 && c.y1 > c.y0)
            videoUpdate(window, pixels, pitch, c.x0, c.y0, c.x0, c.y0, c.x1, c.y1, false);
    }
    videoShow();
    return true;
}

// The pointer leads into the presenter's own buffer: the caller must not free it, and a new frame
// size or videoClose makes it invalid.
const uint32_t* presentedPixels(int* width, int* height)
{
    *width = presenter.width;
    *height = presenter.height;
    return presenter.frame.empty() ? nullptr : presenter.frame.data();
}

const uint8_t* videoShownIndices(int* width, int* height)
{
    *width = presenter.width;
    *height = presenter.height;
    return presenter.indices.empty() ? nullptr : presenter.indices.data();
}

bool videoSetFullScreen(Window* window, bool on)
{
    SDL_Window* sdl = sdlWindow(window);
    if (!sdl)
        return false;
    if (SDL_SetWindowFullscreen(sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return false;
    if (presenter.renderer)
        SDL_RenderSetLogicalSize(presenter.renderer, presenter.width, presenter.height);
    return true;
}

bool videoIsFullScreen(Window* window)
{
    SDL_Window* sdl = sdlWindow(window);
    return sdl && (SDL_GetWindowFlags(sdl) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void videoPlaceWindow(Window* window, int x, int y, bool popup)
{
    SDL_Window* sdl = sdlWindow(window);
    if (!sdl)
        return;
    SDL_SetWindowBordered(sdl, popup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowPosition(sdl, x, y);
}

void videoWindowPosition(Window* window, int* x, int* y)
{
    *x = *y = 0;
    SDL_Window* sdl = sdlWindow(window);
    if (!sdl)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL reports the position of the client area; taking off the borders gives the outer corner.
    // A client area at 105, 130 with a left border of 5 and a top border of 30 answers 100, 100.
    SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right);
    SDL_GetWindowPosition(sdl, x, y);
    *x -= left;
    *y -= top;
}

void videoWindowFrame(Window* window, int* frameX, int* frameY)
{
    // These stay 0 when there is no SDL window, so the caller gets a frame of no thickness.
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_Window* sdl = sdlWindow(window);
    if (sdl)
        SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right);
    *frameX = left;
    *frameY = top;
}

}  // namespace plat
