// Presenting 8-bit frames in the window, windowed or on the whole desktop.
//
// The presenter keeps the indices on show (logical 640x480 or whatever size
// it was opened with) and their colours in a streaming texture. Updating a
// rectangle converts only that rectangle through the palette; a palette
// change converts and shows the whole frame again.
#pragma once
#include <cstdint>

namespace plat {

struct Window;

struct Rgb {
    uint8_t r, g, b;
};

struct Rect {
    int x0, y0, x1, y1;  // right and bottom exclusive
};

// Shows an 8-bit frame of width x height pixels through the palette.  With
// rects (count > 0) only those parts are converted; the whole frame is
// shown either way.
bool presentIndexed(Window* window, const uint8_t* pixels, int pitch, int width, int height, const Rgb palette[256],
                    const Rect* rects = nullptr, int count = 0);

// The last presented frame as 0xRRGGBB values (tests read it back).
const uint32_t* presentedPixels(int* width, int* height);

// True when SDL's video service runs (a window can be shown).
bool videoAvailable();

// Makes sure the presenter exists for the window at the given logical size.
bool videoOpen(Window* window, int width, int height);
void videoClose();
// The window is about to go: its renderer and texture go with it, and
// later presents do nothing until a window is opened again.
void videoForgetWindow(Window* window);

// Copies the rectangle (srcX0, srcY0)..(srcX1, srcY1) (right and bottom
// exclusive) of an 8-bit buffer to (dstX, dstY) of the frame on show,
// clipped to the frame, and converts it through the palette. With show the
// frame is presented at once; otherwise at the next videoShow.
bool videoUpdate(Window* window, const uint8_t* pixels, int pitch, int dstX, int dstY, int srcX0, int srcY0,
                 int srcX1, int srcY1, bool show);
// Presents what videoUpdate converted since the last show.
void videoShow();

// Sets entries start..start + count - 1; the whole frame is shown again.
void videoSetPalette(int start, int count, const Rgb* entries);
const Rgb* videoPalette();

// Desktop full screen with the logical size kept, or back to the window.
bool videoSetFullScreen(Window* window, bool on);
bool videoIsFullScreen(Window* window);

// Window placement for windowed play: top-left corner, with or without a
// frame.
void videoPlaceWindow(Window* window, int x, int y, bool popup);
// The window's outer top-left corner on the desktop.
void videoWindowPosition(Window* window, int* x, int* y);
// The frame thickness around the client area (left edge, title and top edge).
void videoWindowFrame(Window* window, int* frameX, int* frameY);

// The indices on show (tests and screenshots read them).
const uint8_t* videoShownIndices(int* width, int* height);

}  // namespace plat
