// Draws the sky behind the board: "clouds.gif", 512 x 512, tiling seamlessly
// in both directions (the board repeats it), seen from above: billows of
// cloud lit from the upper left over darker gaps of deep sky. Every pixel
// is one of the cloud shades 228 (darkest) .. 245 (lightest) of the game
// palette, which the lightning flash brightens at run time. The file's
// colour table is the palette read from the generated "game.col" in DIR.
//   qmcloud_gen DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pictureKit.h"

namespace {

constexpr int SIZE = 512;
constexpr int FIRST_SHADE = 228, SHADES = 18;

// The lattice value of a cell, the lattice wrapping around after `period`
// cells.
double lattice(int x, int y, int period, int seed)
{
    return pictureKit::hash(((x % period) + period) % period, ((y % period) + period) % period, seed);
}

// Value noise over a lattice of `period` cells across the picture: it
// repeats every SIZE pixels.
double periodicNoise(double px, double py, int period, int seed)
{
    double x = px * period / SIZE, y = py * period / SIZE;
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(ix, iy, period, seed), b = lattice(ix + 1, iy, period, seed);
    double c = lattice(ix, iy + 1, period, seed), d = lattice(ix + 1, iy + 1, period, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// The cloud density at a pixel, 0..1: large banks broken into billows.
double density(double x, double y)
{
    double sum = 0, amp = 0.5, norm = 0;
    int period = 4;
    for (int o = 0; o < 6; ++o) {
        sum += periodicNoise(x, y, period, 7 + o * 13) * amp;
        norm += amp;
        period *= 2;
        amp *= 0.52;
    }
    double n = sum / norm;
    double t = std::clamp((n - 0.38) / 0.34, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qmcloud_gen DIR\n");
        return 2;
    }
    pictureKit::begin("qmcloud_gen");
    std::string dir = argv[1];
    pictureKit::Palette pal;
    if (!pictureKit::readPalette(dir + "/game.col", pal)) {
        fprintf(stderr, "qmcloud_gen: cannot read %s/game.col\n", dir.c_str());
        return 1;
    }

    std::vector<double> d((size_t)SIZE * SIZE);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            d[(size_t)y * SIZE + x] = density(x, y);
    auto at = [&](int x, int y) { return d[(size_t)(((y % SIZE) + SIZE) % SIZE) * SIZE + ((x % SIZE) + SIZE) % SIZE]; };

    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    gdImagePtr im = gdImageCreate(SIZE, SIZE);
    for (int i = 0; i < 256; ++i)
        gdImageColorAllocate(im, pal.rgb[i][0], pal.rgb[i][1], pal.rgb[i][2]);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            double here = at(x, y);
            // Lit from the upper left: a billow's near side is bright, its
            // far side falls into shadow.
            double slope = at(x - 3, y - 3) - at(x + 3, y + 3);
            double light = 0.12 + 0.78 * here - 0.9 * slope * (0.3 + here);
            double v = std::clamp(light, 0.0, 1.0) * (SHADES - 1);
            double dither = (bayer[y & 3][x & 3] + 0.5) / 16.0;
            int shade = std::clamp((int)std::floor(v + dither), 0, SHADES - 1);
            gdImageSetPixel(im, x, y, FIRST_SHADE + shade);
        }
    std::string path = dir + "/clouds.gif";
    if (!pictureKit::writeGif(im, path)) {
        fprintf(stderr, "qmcloud_gen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
