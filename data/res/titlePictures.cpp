// Draws the two title pictures of the start-up splash and their palettes:
// "title0.gif" (the name over a night sky) with "title00.col", and
// "title6.gif" (an island fort at dawn above the clouds) with "title06.col".
// Each picture is 640 x 480 in 256 colours; its palette file holds the same
// colours (entry 0 black, 255 white, as the game forces them).
//   qmtitle_gen DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictureKit.h"

namespace {

using namespace pictureKit;

// Pixels are palette indices stored row by row, and each layer simply overwrites what lies
// beneath, so the order of drawing calls decides what is in front.
struct Picture {
    Palette palette;
    std::vector<uint8_t> px = std::vector<uint8_t>((size_t)W * H, 0);
    uint8_t& at(int x, int y) { return px[(size_t)y * W + x]; }
};

// Ramps: 1..127 sky, 128..175 cloud, 176..207 rock, 208..231 grass,
// 232..247 gold for the lettering, 248..254 stone of the fort.
void ramps(Picture& p, Rgb zenith, Rgb horizon, Rgb cloudLo, Rgb cloudHi, Rgb letter)
{
    Palette& pal = p.palette;
    pal.set(0, {0, 0, 0});
    pal.set(255, {255, 255, 255});
    // Each divisor is one less than its number of steps, so both end colours are reached: i = 127
    // gives 126 / 126 = 1, the full horizon colour.
    for (int i = 1; i < 128; ++i)
        pal.set(i, mix(zenith, horizon, (i - 1) / 126.0));
    for (int i = 0; i < 48; ++i)
        pal.set(128 + i, mix(cloudLo, cloudHi, i / 47.0));
    for (int i = 0; i < 32; ++i)
        pal.set(176 + i, mix(Rgb{54, 40, 32}, Rgb{160, 128, 100}, i / 31.0));
    for (int i = 0; i < 24; ++i)
        pal.set(208 + i, mix(Rgb{28, 84, 30}, Rgb{130, 205, 90}, i / 23.0));
    for (int i = 0; i < 16; ++i)
        pal.set(232 + i, mix(Rgb{120, 70, 10}, letter, i / 15.0));
    for (int i = 0; i < 7; ++i)
        pal.set(248 + i, mix(Rgb{90, 86, 96}, Rgb{220, 214, 206}, i / 6.0));
}

void sky(Picture& p, bool stars)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Row 0 gives index 1, row 240 gives 64 and row 479 gives 127, which covers the sky
            // ramp and leaves entry 0 out.
            p.at(x, y) = (uint8_t)(1 + y * 126 / (H - 1));
            if (stars && y < H / 2 && hash(x, y) > 0.9985)
                p.at(x, y) = 255;
        }
}

void clouds(Picture& p, int top)
{
    for (int y = top; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Two sines of different wavelength make the wavy upper edge; x / 3 gives three
            // neighbouring columns the same noise, for a slightly ragged outline.
            double edge = top + 14 * std::sin(x * 0.021) + 9 * std::sin(x * 0.057 + 1.3) + 5 * hash(x / 3, 0);
            if (y < edge)
                continue;
            double depth = (y - edge) / (double)(H - top);
            // Shade falls with depth: halfway down, 47 - 15 = 32, less up to 4 of noise. The clamp
            // keeps the index in 128..175.
            int shade = 47 - (int)(depth * 30) - (int)(hash(x, y) * 4);
            p.at(x, y) = (uint8_t)(128 + std::clamp(shade, 0, 47));
        }
}

// Paints a grass cap up to 12 rows high above row top and a rock body hanging below it, both
// thinning to nothing towards the sides. The rows are not clipped at the upper edge of the
// picture, so top must be at least 12.
void island(Picture& p, int cx, int top, int half)
{
    for (int y = top - 12; y < std::min(H, top + half); ++y)
        for (int x = std::max(0, cx - half); x < std::min(W, cx + half); ++x) {
            double dx = (x - cx) / (double)half;
            double grass = 12 * std::sqrt(std::max(0.0, 1 - dx * dx));
            double depth = y - top;
            // With half = 170 the rock at the centre reaches 130 to 153 rows down, inside the
            // loop's limit of top + half.
            double bottom = half * 0.9 * (1 - dx * dx) * (0.85 + 0.15 * hash(x / 4, 7));
            if (depth >= -grass && depth < 0)
                p.at(x, y) = (uint8_t)(208 + std::clamp((int)((depth + grass) * 23 / std::max(grass, 1.0)), 0, 23));
            else if (depth >= 0 && depth < bottom)
                p.at(x, y) = (uint8_t)(176 + std::clamp(31 - (int)(depth * 31 / std::max(bottom, 1.0)) -
                                                            (int)(hash(x, y) * 5),
                                                        0, 31));
        }
}

void fort(Picture& p, int cx, int base)
{
    // x1 and y1 are exclusive. The left column is two shades darker, which sets a box off from the
    // one behind it.
    auto box = [&](int x0, int y0, int x1, int y1, int shade) {
        for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(W, x1); ++x)
                p.at(x, y) = (uint8_t)(248 + std::clamp(shade + (x == x0 ? -2 : 0), 0, 6));
    };
    box(cx - 40, base - 50, cx + 40, base, 3);
    box(cx - 55, base - 80, cx - 35, base, 5);
    box(cx + 35, base - 80, cx + 55, base, 5);
    box(cx - 12, base - 105, cx + 12, base - 50, 6);
    for (int i = 0; i < 4; ++i) {
        box(cx - 55 + i * 6, base - 86, cx - 52 + i * 6, base - 80, 4);
        box(cx + 35 + i * 6, base - 86, cx + 38 + i * 6, base - 80, 4);
    }
    // The gateway comes last because it is cut into the wall painted first.
    box(cx - 6, base - 22, cx + 6, base, 0);
}

bool save(const Picture& p, const std::string& dir, const char* gifName, const char* colName,
          void (*lettering)(gdImagePtr))
{
    gdImagePtr im = paletteImage(p.palette);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            gdImageSetPixel(im, x, y, p.px[(size_t)y * W + x]);
    // Lettering goes on after the pixels, or they would cover it.
    if (lettering)
        lettering(im);
    return writeGif(im, dir + "/" + gifName) && writePalette(p.palette, dir + "/" + colName);
}

// The lettering is drawn unsmoothed (a negative colour), in the palette's
// own gold ramp.
void titleLettering(gdImagePtr im)
{
    const char* name = "QUELLMAR";
    int w = textWidth(72, name);
    // Three pixels right and down, and drawn first so that the bright name covers it.
    text(im, -233, 72, (W - w) / 2 + 3, 233, name);  // shadow
    text(im, -247, 72, (W - w) / 2, 230, name);
    const char* sub = "Forts of the floating isles";
    int sw = textWidth(20, sub);
    text(im, -150, 20, (W - sw) / 2, 280, sub);
}

void dawnLettering(gdImagePtr im)
{
    const char* name = "QUELLMAR";
    int w = textWidth(34, name);
    text(im, -240, 34, (W - w) / 2, 60, name);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qmtitle_gen DIR\n");
        return 2;
    }
    begin("qmtitle_gen");
    std::string dir = argv[1];

    Picture night;
    ramps(night, Rgb{4, 6, 24}, Rgb{40, 42, 96}, Rgb{36, 38, 70}, Rgb{120, 122, 160}, Rgb{255, 226, 120});
    sky(night, true);
    clouds(night, 360);
    // Drawn after the clouds, so this island floats in front of them.
    island(night, 520, 330, 60);

    Picture dawn;
    ramps(dawn, Rgb{52, 96, 186}, Rgb{250, 190, 130}, Rgb{190, 150, 160}, Rgb{255, 246, 236}, Rgb{255, 250, 220});
    sky(dawn, false);
    island(dawn, 320, 250, 170);
    // Base 246 is four rows above the island's top of 250, so the walls stand in the grass cap,
    // which is about 12 rows high there.
    fort(dawn, 320, 246);
    island(dawn, 110, 150, 50);
    island(dawn, 540, 190, 60);
    clouds(dawn, 390);

    if (!save(night, dir, "title0.gif", "title00.col", titleLettering) ||
        !save(dawn, dir, "title6.gif", "title06.col", dawnLettering)) {
        fprintf(stderr, "qmtitle_gen: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
