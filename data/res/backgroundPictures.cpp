// Draws the full-screen backgrounds of the root screen, in the game palette
// (they come with no palette file of their own, so every pixel is an index
// into the palette in force):
//   "titleMenu.gif"  sky, clouds and floating islands, with a quiet middle band
//                    where the title buttons and the dialogs sit;
//   "victory.gif"    a bright sky with a banner over an island fort;
//   "defeat.gif"     a dark, smoky sky over a broken island.
// The palette is read from the generated "game.col" in DIR. The player colour
// and cloud shades (228..245) are recoloured at run time and 255 is a hole to
// the scaled drawing, so the pictures use neither.
//   qmbackground_gen DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictureKit.h"

namespace {

using namespace pictureKit;

// Smooth value noise in 0..1, a few octaves.
double smooth(double x, double y, int seed)
{
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = hash(ix, iy, seed), b = hash(ix + 1, iy, seed);
    double c = hash(ix, iy + 1, seed), d = hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

double fbm(double x, double y, int seed)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < 5; ++o) {
        sum += smooth(x, y, seed + o * 17) * amp;
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

struct Picture {
    std::vector<Rgb> px = std::vector<Rgb>((size_t)W * H, Rgb{0, 0, 0});
    Rgb& at(int x, int y) { return px[(size_t)y * W + x]; }
    void blend(int x, int y, Rgb c, double a)
    {
        if (x < 0 || y < 0 || x >= W || y >= H || a <= 0)
            return;
        at(x, y) = mix(at(x, y), c, a);
    }
};

void sky(Picture& p, Rgb zenith, Rgb horizon)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p.at(x, y) = mix(zenith, horizon, std::pow(y / (double)(H - 1), 0.8));
}

// A soft glow (the sun) around cx, cy.
void glow(Picture& p, int cx, int cy, double radius, Rgb c, double strength)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double d = std::hypot(x - cx, y - cy) / radius;
            p.blend(x, y, c, strength * std::exp(-d * d));
        }
}

// Drifting clouds between y0 and y1: bright tops, shaded undersides. `fill`
// is how much of the band is cloud (0..1); x outside keepOut0..keepOut1 only.
void cloudBand(Picture& p, int y0, int y1, double fill, Rgb lit, Rgb shade, int seed, int keep0 = -1,
               int keep1 = -1)
{
    for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
        for (int x = 0; x < W; ++x) {
            double t = (y - y0) / (double)(y1 - y0);
            double n = fbm(x / 90.0, y / 34.0, seed);
            double body = n - (1 - fill) - 0.25 * std::abs(t - 0.5) * 2;
            if (keep0 >= 0 && x > keep0 && x < keep1)
                body -= 0.35 * std::min(1.0, std::min(x - keep0, keep1 - x) / 40.0);
            if (body <= 0)
                continue;
            double a = std::min(1.0, body * 6);
            double light = std::clamp(1.0 - t * 0.8 + (fbm(x / 40.0, y / 20.0, seed + 5) - 0.5), 0.0, 1.0);
            p.blend(x, y, mix(shade, lit, light), a);
        }
}

// The sea of clouds below the islands, from `top` to the bottom edge.
void cloudSea(Picture& p, int top, Rgb lit, Rgb shade, int seed)
{
    for (int x = 0; x < W; ++x) {
        double edge = top + 18 * (fbm(x / 70.0, 0.5, seed) - 0.5) * 2 + 6 * std::sin(x * 0.031);
        for (int y = std::max(0, (int)edge); y < H; ++y) {
            double depth = (y - edge) / (double)(H - top + 20);
            double puff = fbm(x / 50.0, y / 22.0, seed + 3);
            Rgb c = mix(lit, shade, depth * 0.9 + (0.5 - puff) * 0.5);
            p.blend(x, y, c, std::min(1.0, (y - edge + 1) / 3.0));
        }
    }
}

struct IslandLook {
    Rgb grassDark, grassLight, rockTop, rockBottom;
};

// A floating island: a grass cap on a rock cone that tapers to a point.
void island(Picture& p, int cx, int top, int half, const IslandLook& look, int seed)
{
    int depthMax = (int)(half * 1.1);
    for (int y = top - 14; y < std::min(H, top + depthMax); ++y)
        for (int x = std::max(0, cx - half); x < std::min(W, cx + half); ++x) {
            double dx = (x - cx) / (double)half;
            double cap = 10 * std::sqrt(std::max(0.0, 1 - dx * dx)) + 3 * (hash(x / 3, 1, seed) - 0.5);
            double d = y - top;
            double bottom = depthMax * (1 - std::pow(std::abs(dx), 1.6)) * (0.75 + 0.35 * fbm(x / 12.0, 3, seed));
            if (d >= -cap && d < 2) {
                double t = (d + cap) / std::max(cap + 2, 1.0);
                double lightX = 0.5 - dx * 0.4;
                p.at(x, y) = mix(look.grassLight, look.grassDark, t * 0.7 + (1 - lightX) * 0.3);
            } else if (d >= 2 && d < bottom) {
                double t = d / std::max(bottom, 1.0);
                double strata = 0.12 * std::sin(d * 0.7 + fbm(x / 8.0, d / 8.0, seed) * 4);
                double side = 0.25 * dx;
                p.at(x, y) = mix(look.rockTop, look.rockBottom, t * 0.8 + strata + side + 0.1);
            }
        }
}

void box(Picture& p, int x0, int y0, int x1, int y1, Rgb c, Rgb edge)
{
    for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(W, x1); ++x)
            p.at(x, y) = (x == x0 || x == x1 - 1) ? edge : c;
}

// A small fort of grey stone: a hall between two towers and a keep.
void fort(Picture& p, int cx, int base, double s, Rgb stone, Rgb shadow)
{
    auto S = [&](double v) { return (int)std::lround(v * s); };
    box(p, cx - S(40), base - S(50), cx + S(40), base, stone, shadow);
    box(p, cx - S(55), base - S(80), cx - S(35), base, mix(stone, shadow, 0.2), shadow);
    box(p, cx + S(35), base - S(80), cx + S(55), base, mix(stone, shadow, 0.35), shadow);
    box(p, cx - S(12), base - S(105), cx + S(12), base - S(50), mix(stone, Rgb{255, 255, 255}, 0.15), shadow);
    for (int i = 0; i < 4; ++i) {
        box(p, cx - S(55) + S(i * 6), base - S(86), cx - S(52) + S(i * 6), base - S(80), stone, shadow);
        box(p, cx + S(35) + S(i * 6), base - S(86), cx + S(38) + S(i * 6), base - S(80), stone, shadow);
    }
    box(p, cx - S(6), base - S(22), cx + S(6), base, shadow, shadow);
}

// A pennant on a pole, waving to the right.
void pennant(Picture& p, int poleX, int baseY, int height, Rgb cloth, Rgb pole)
{
    box(p, poleX - 1, baseY - height, poleX + 2, baseY, pole, pole);
    int len = height / 2, top = baseY - height + 2;
    for (int x = 0; x < len; ++x) {
        double wave = 3 * std::sin(x * 0.25);
        int h = (int)(height * 0.22 * (1 - x / (double)len)) + 2;
        for (int y = 0; y < h; ++y)
            p.blend(poleX + 2 + x, top + y + (int)wave, mix(cloth, Rgb{0, 0, 0}, 0.25 * y / h + 0.1 * std::sin(x * 0.25)), 1);
    }
}

// A ribbon banner across the sky, its ends folded back.
void ribbon(Picture& p, int cx, int cy, int halfW, int halfH, Rgb cloth, Rgb trim)
{
    for (int x = cx - halfW - 36; x <= cx + halfW + 36; ++x) {
        double dx = (x - cx) / (double)halfW;
        int sag = (int)(10 * dx * dx);
        bool tail = std::abs(x - cx) > halfW;
        int hh = tail ? halfH - 4 : halfH;
        int off = tail ? 8 : 0;
        for (int y = -hh; y <= hh; ++y) {
            int yy = cy + y + sag + off;
            if (tail) {
                int fromEnd = std::abs(x - cx) - halfW;
                if (fromEnd > 24 && std::abs(y) < (fromEnd - 24) * 1.2)
                    continue;  // the swallowtail notch
                p.blend(x, yy, mix(cloth, Rgb{0, 0, 0}, 0.35), 1);
            } else {
                bool edge = std::abs(y) >= hh - 3;
                double fold = 0.12 * std::sin(x * 0.05);
                p.blend(x, yy, edge ? trim : mix(cloth, Rgb{255, 255, 255}, fold + 0.1 - 0.2 * y / hh), 1);
            }
        }
    }
}

// Smoke drifting up from the point (cx, cy), leaning with the wind.
void smoke(Picture& p, int cx, int cy, Rgb c, int seed)
{
    for (int y = 0; y < cy; ++y) {
        double rise = (cy - y) / (double)cy;
        double centre = cx + rise * rise * 160 + 20 * (fbm(y / 40.0, 1, seed) - 0.5);
        double width = 14 + rise * 110;
        for (int x = (int)(centre - width * 1.5); x < centre + width * 1.5; ++x) {
            double d = std::abs(x - centre) / width;
            double n = fbm(x / 45.0, (y + seed * 31) / 45.0, seed);
            double a = (1 - d) * (0.5 + n) * (0.95 - rise * 0.6);
            p.blend(x, y, mix(c, Rgb{0, 0, 0}, n * 0.5), std::clamp(a, 0.0, 0.9));
        }
    }
}

void embers(Picture& p, int x0, int x1, int y0, int y1, int seed)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (hash(x, y, seed) > 0.9975) {
                Rgb c = mix(Rgb{255, 90, 10}, Rgb{255, 220, 90}, hash(y, x, seed));
                p.blend(x, y, c, 1);
                p.blend(x + 1, y, c, 0.6);
                p.blend(x, y + 1, c, 0.4);
            }
}

// ---------------------------------------------------------------- palette

// The nearest usable entry to a colour, weighted for the eye; cached on a
// 6-bit cube. The player colour and cloud shades and the hole are not usable.
class Nearest {
public:
    explicit Nearest(const Palette& p) : pal(p), cache(64 * 64 * 64, -1) {}
    uint8_t operator()(int r, int g, int b)
    {
        r = std::clamp(r, 0, 255) >> 2;
        g = std::clamp(g, 0, 255) >> 2;
        b = std::clamp(b, 0, 255) >> 2;
        int& slot = cache[(size_t)(r << 12 | g << 6 | b)];
        if (slot < 0) {
            int R = r * 4 + 2, G = g * 4 + 2, B = b * 4 + 2;
            long best = -1;
            for (int i = 0; i < 256; ++i) {
                if ((i >= 228 && i <= 245) || i == 255)
                    continue;
                long dr = pal.rgb[i][0] - R, dg = pal.rgb[i][1] - G, db = pal.rgb[i][2] - B;
                long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (best < 0 || d < best) {
                    best = d;
                    slot = i;
                }
            }
        }
        return (uint8_t)slot;
    }

private:
    const Palette& pal;
    std::vector<int> cache;
};

// ---------------------------------------------------------------- output

// The game's name, centred at baseline y, with a drop shadow.
void name(gdImagePtr im, double size, int y, Rgb fill, Rgb shadow)
{
    const char* s = "QUELLMAR";
    int w = textWidth(size, s);
    int x = (W - w) / 2;
    text(im, gdTrueColor((int)shadow.r, (int)shadow.g, (int)shadow.b), size, x + 3, y + 3, s);
    text(im, gdTrueColor((int)fill.r, (int)fill.g, (int)fill.b), size, x, y, s);
}

// Writes the picture as indices into the game palette: colours are matched
// to the nearest usable entry through a small ordered dither, so the sky's
// gradients keep their shape with the palette's few blues.
bool save(const Picture& p, const Palette& pal, const std::string& path, void (*lettering)(gdImagePtr))
{
    gdImagePtr rgb = gdImageCreateTrueColor(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb& c = p.px[(size_t)y * W + x];
            gdImageSetPixel(rgb, x, y,
                            gdTrueColor(std::clamp((int)std::lround(c.r), 0, 255),
                                        std::clamp((int)std::lround(c.g), 0, 255),
                                        std::clamp((int)std::lround(c.b), 0, 255)));
        }
    if (lettering) {
        gdImageAlphaBlending(rgb, 1);
        lettering(rgb);
    }

    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Nearest nearest(pal);
    gdImagePtr im = paletteImage(pal);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int c = gdImageGetTrueColorPixel(rgb, x, y);
            int d = (bayer[y & 3][x & 3] - 8) * 12 / 8;
            gdImageSetPixel(im, x, y, nearest(gdTrueColorGetRed(c) + d, gdTrueColorGetGreen(c) + d,
                                              gdTrueColorGetBlue(c) + d));
        }
    gdImageDestroy(rgb);
    return writeGif(im, path);
}

const IslandLook dayIsland{{40, 96, 34}, {140, 204, 92}, {150, 112, 76}, {62, 44, 34}};
const IslandLook duskIsland{{22, 40, 20}, {70, 96, 50}, {88, 72, 62}, {26, 20, 22}};

void titleLettering(gdImagePtr im) { name(im, 60, 120, Rgb{255, 230, 120}, Rgb{70, 50, 20}); }

void victoryLettering(gdImagePtr im) { name(im, 30, 79, Rgb{255, 236, 150}, Rgb{90, 20, 20}); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qmbackground_gen DIR\n");
        return 2;
    }
    begin("qmbackground_gen");
    std::string dir = argv[1];
    Palette pal;
    if (!readPalette(dir + "/game.col", pal)) {
        fprintf(stderr, "qmbackground_gen: cannot read %s/game.col\n", dir.c_str());
        return 1;
    }

    // The title: a clear sky over the clouds, islands at the sides and the
    // middle left open for the buttons and the dialogs.
    Picture title;
    sky(title, Rgb{40, 86, 170}, Rgb{176, 212, 240});
    glow(title, 320, 30, 260, Rgb{220, 236, 255}, 0.25);
    cloudBand(title, 10, 70, 0.45, Rgb{250, 250, 252}, Rgb{150, 170, 200}, 11, 150, 490);
    island(title, 74, 250, 80, dayIsland, 1);
    fort(title, 74, 247, 0.7, Rgb{200, 200, 206}, Rgb{92, 92, 104});
    island(title, 572, 300, 70, dayIsland, 2);
    island(title, 520, 150, 32, dayIsland, 3);
    island(title, 140, 390, 36, dayIsland, 4);
    cloudSea(title, 395, Rgb{250, 250, 252}, Rgb{132, 150, 182}, 21);

    // Victory: a bright, warm sky, the sun, a banner and a flag over the fort.
    Picture victory;
    sky(victory, Rgb{70, 140, 220}, Rgb{255, 226, 170});
    glow(victory, 320, 250, 200, Rgb{255, 246, 200}, 0.8);
    cloudBand(victory, 150, 230, 0.4, Rgb{255, 252, 240}, Rgb{230, 180, 150}, 31);
    island(victory, 320, 330, 170, dayIsland, 5);
    fort(victory, 320, 326, 1.2, Rgb{226, 222, 214}, Rgb{110, 104, 112});
    pennant(victory, 320, 326 - 126, 60, Rgb{210, 40, 40}, Rgb{90, 60, 30});
    island(victory, 90, 220, 50, dayIsland, 6);
    island(victory, 560, 260, 56, dayIsland, 7);
    cloudSea(victory, 420, Rgb{255, 250, 244}, Rgb{220, 170, 150}, 41);
    ribbon(victory, 320, 70, 170, 26, Rgb{180, 30, 30}, Rgb{240, 200, 70});

    // Defeat: a dark sky choked with smoke over a broken, burning island.
    Picture defeat;
    sky(defeat, Rgb{14, 12, 20}, Rgb{80, 50, 44});
    glow(defeat, 330, 360, 150, Rgb{160, 60, 20}, 0.45);
    island(defeat, 330, 340, 150, duskIsland, 8);
    fort(defeat, 300, 337, 1.0, Rgb{90, 86, 90}, Rgb{30, 28, 32});
    for (int y = 230; y < 340; ++y)  // the keep's broken top
        for (int x = 288; x < 312; ++x)
            if (y < 262 + (x - 288) * 0.6 + 6 * hash(x, 0, 9))
                defeat.at(x, y) = mix(Rgb{14, 12, 20}, Rgb{80, 50, 44}, y / 479.0);
    smoke(defeat, 300, 330, Rgb{70, 66, 68}, 51);
    smoke(defeat, 420, 340, Rgb{56, 52, 56}, 52);
    island(defeat, 560, 200, 40, duskIsland, 9);
    island(defeat, 90, 280, 34, duskIsland, 10);
    embers(defeat, 200, 560, 150, 340, 61);
    cloudSea(defeat, 420, Rgb{70, 60, 66}, Rgb{20, 18, 24}, 71);

    struct Out {
        const Picture* pic;
        const char* file;
        void (*lettering)(gdImagePtr);
    };
    const Out outs[] = {{&title, "titleMenu.gif", titleLettering},
                        {&victory, "victory.gif", victoryLettering},
                        {&defeat, "defeat.gif", nullptr}};
    for (const Out& o : outs)
        if (!save(*o.pic, pal, dir + "/" + o.file, o.lettering)) {
            fprintf(stderr, "qmbackground_gen: cannot write %s/%s\n", dir.c_str(), o.file);
            return 1;
        }
    return 0;
}
