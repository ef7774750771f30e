// Draws the picture shown while the game loads (resource 147): a dusk sky
// with a floating island and its fringe of clouds, as an 8-bit BMP.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/winUtil.h"

namespace {

// Paints into a buffer of palette indices, back to front: sky, then island, then clouds, each
// layer overwriting the one before. The shading is done by choosing a position within a colour
// ramp, so every formula has to stay inside its own ramp or it would pick up colours of the next.
// When two more paths are given, a much simpler island is drawn first as a 32 and a 16 pixel icon
// with a five-colour palette. Noise comes from a fixed hash, so repeated runs give the same
// picture.
constexpr int W = 400;
constexpr int H = 240;

struct Rgb {
    int r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)}; }

// A small deterministic noise for the rock and cloud edges.
double noise(int x, int y)
{
    // Unsigned arithmetic makes the overflow wrap in a defined way. The low 16 bits of the result
    // are scaled to 0..1, both ends included.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

}  // namespace

// The program's icon (resources 102 and 144): a small island over sky.
static int writeIcon(const char* path, int size)
{
    unsigned char palette[256 * 4] = {};
    // The position in this table is the pixel value used below: 0 sky, 1 grass, 2 upper rock, 3
    // lower rock, 4 cloud.
    const unsigned char colours[][3] = {{40, 60, 140}, {120, 190, 70}, {110, 84, 60}, {70, 50, 40}, {240, 240, 250}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c)
            palette[i * 4 + c] = colours[i][c];
    std::vector<unsigned char> px((size_t)size * size, 0);
    double cx = size / 2.0, top = size * 0.42, half = size * 0.44;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half pixel samples at pixel centres, which keeps the island symmetric at these
            // even sizes. Columns with |dx| over 1 are skipped before the square root could turn
            // negative.
            double dx = (x + 0.5 - cx) / half;
            double depth = y + 0.5 - top;
            if (std::fabs(dx) > 1)
                continue;
            double grass = size * 0.1 * std::sqrt(1 - dx * dx);
            if (depth >= -grass && depth < 0)
                px[(size_t)y * size + x] = 1;
            else if (depth >= 0 && depth < size * 0.5 * (1 - dx * dx))
                px[(size_t)y * size + x] = depth < size * 0.2 ? 2 : 3;
        }
    // Dashes of five pixels with gaps of two, on the last row but one.
    for (int x = 0; x < size; ++x)
        if (x % 7 < 5)
            px[(size_t)(size - 2) * size + x] = 4;
    return writeBmp8(path, px.data(), 0, 0, size, size, size, palette);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <out.bmp> [icon.bmp small-icon.bmp]\n", argv[0]);
        return 2;
    }
    // The icons come as a pair: with only one icon path, it is ignored and just the main picture
    // is drawn. A failed icon ends the run before that picture is made.
    if (argc >= 4 && (!writeIcon(argv[2], 32) || !writeIcon(argv[3], 16)))
        return 1;
    // Palette: 0..63 sky ramp, 64..127 rock ramp, 128..159 grass ramp,
    // 160..191 cloud ramp, 192 black, 255 white.
    unsigned char palette[256 * 4] = {};
    auto set = [&](int i, Rgb c) {
        palette[i * 4 + 0] = (unsigned char)c.r;
        palette[i * 4 + 1] = (unsigned char)c.g;
        palette[i * 4 + 2] = (unsigned char)c.b;
    };
    for (int i = 0; i < 64; ++i)
        set(i, mix({18, 22, 64}, {236, 150, 96}, i / 63.0));
    for (int i = 0; i < 64; ++i)
        set(64 + i, mix({40, 28, 24}, {150, 118, 86}, i / 63.0));
    for (int i = 0; i < 32; ++i)
        set(128 + i, mix({30, 80, 30}, {120, 190, 70}, i / 31.0));
    for (int i = 0; i < 32; ++i)
        set(160 + i, mix({150, 140, 170}, {250, 245, 240}, i / 31.0));
    set(192, {0, 0, 0});
    set(255, {255, 255, 255});

    std::vector<unsigned char> px((size_t)W * H);
    // Integer scaling maps row 0 to index 0 and row 239 to index 63.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[(size_t)y * W + x] = (unsigned char)(y * 63 / (H - 1));

    // The island: a grassy top ellipse over a rock cone that narrows down.
    const double cx = W / 2.0, top = 96, halfWidth = 120;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double dx = (x - cx) / halfWidth;
            double depth = y - top;
            if (depth < -14 || std::fabs(dx) > 1)
                continue;
            double surface = 14 * std::sqrt(std::max(0.0, 1 - dx * dx));
            if (depth >= -surface && depth < 0) {
                // The sum can reach 16 + 15 + 4 = 35, so the cap at 31 keeps grass from spilling
                // into the cloud ramp at 160.
                px[(size_t)y * W + x] = (unsigned char)(128 + std::min(31.0, 16 + 15 * (1 - std::fabs(dx)) + 4 * noise(x, y)));
                continue;
            }
            // Integer division gives six neighbouring columns the same noise, so the underside
            // breaks into steps. In the middle it hangs between 93.5 and 126.5 rows deep.
            double bottom = 110 * (1 - dx * dx) * (0.85 + 0.3 * noise(x / 6, 0));
            if (depth >= 0 && depth < bottom) {
                double shade = 1 - depth / (bottom + 1);
                // 1 at the left edge and 0 at the right, as if lit from the left.
                double light = 0.5 + 0.5 * (-dx);
                int v = (int)(10 + 40 * shade * (0.6 + 0.4 * light) + 10 * noise(x, y));
                px[(size_t)y * W + x] = (unsigned char)(64 + std::min(63, std::max(0, v)));
            }
        }

    // Cloud banks along the bottom.
    for (int y = 150; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The edge wanders between about rows 142 and 204, with the noise changing every three
            // columns.
            double edge = 170 + 18 * std::sin(x / 23.0) + 10 * std::sin(x / 7.0 + 1.3) + 6 * noise(x / 3, 1);
            if (y >= edge) {
                // Clouds are brightest at the edge, index 191, and darken over 40 rows to 160 + 12
                // = 172.
                double t = std::min(1.0, (y - edge) / 40.0);
                px[(size_t)y * W + x] = (unsigned char)(160 + (int)(31 * (1 - 0.6 * t)));
            }
        }

    return writeBmp8(argv[1], px.data(), 0, 0, W, H, W, palette) ? 0 : 1;
}
