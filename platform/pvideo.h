// Presenting 8-bit frames in the window.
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

}  // namespace plat
