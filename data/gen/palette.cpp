/*
 * Builds the game's 256 colours once and turns them into the bytes of a palette file. A builder
 * hands out indices on a first-come basis: colours with a fixed index are placed first, then
 * further colours and the shade ramps take the lowest free indices, and grey fills what is left.
 * The order of the steps in makePalette therefore decides which index each ramp lands on. The
 * pictures and the palette files both draw on the one shared result.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/gen/gen.h"

namespace {

// Shades 0..7 of each player colour slot 1..8 (shade 0 the lightest).
const int slotRamps[8][8] = {
    {81, 80, 76, 145, 146, 147, 4, 10},       {94, 100, 170, 169, 204, 249, 217, 227},
    {195, 93, 185, 35, 31, 149, 70, 15},      {207, 131, 133, 128, 136, 2, 142, 143},
    {189, 190, 253, 150, 148, 70, 14, 10},    {113, 218, 219, 3, 52, 59, 67, 213},
    {9, 85, 155, 156, 6, 72, 144, 143},       {220, 221, 222, 223, 224, 63, 227, 213},
};
const Rgb slotColors[8] = {{54, 100, 130}, {191, 75, 71},  {204, 193, 180}, {91, 129, 50},
                           {127, 113, 182}, {226, 185, 82}, {53, 122, 112}, {238, 126, 40}};
const Rgb slotColorsLight[8] = {{146, 168, 186}, {223, 133, 116}, {249, 247, 239}, {118, 173, 105},
                                {178, 172, 215}, {223, 206, 108}, {129, 192, 185}, {238, 144, 41}};
const Rgb namedColors[] = {
    {255, 22, 22},   {22, 255, 22},   {22, 22, 255},   {255, 22, 255},  {255, 255, 22}, {240, 61, 0},
    {128, 128, 128}, {181, 140, 111}, {95, 188, 92},   {151, 215, 210}, {233, 214, 186}, {200, 175, 144},
    {249, 233, 145}, {219, 213, 203}, {114, 106, 103}, {250, 248, 238}, {84, 80, 81},   {206, 193, 178},
    {47, 24, 17},    {55, 51, 54},
};

// Rounds each channel and clamps it to 0..255, which factors above 1 need: a channel of 238 times
// 1.55 would be 369 and becomes 255.
Rgb scale(Rgb c, double f)
{
    auto s = [&](int v) { return std::clamp(int(std::lround(v * f)), 0, 255); };
    return Rgb{s(c.r), s(c.g), s(c.b)};
}

// Blends linearly from a at t = 0 to b at t = 1. Nothing is clamped, so t has to stay within 0..1.
Rgb mix(Rgb a, Rgb b, double t)
{
    return Rgb{int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
               int(std::lround(a.b + (b.b - a.b) * t))};
}

struct Builder {
    Palette p{};
    bool used[256] = {};
    // The first colour set on an index stays and later calls for it do nothing. slotRamps relies
    // on this: index 10 occurs in its first and fifth rows and keeps the first row's shade.
    void set(int i, Rgb c)
    {
        if (used[i])
            return;
        used[i] = true;
        p.rgb[i] = c;
    }
    // Takes the lowest free index in 1..254, leaving out 0 and 255. When none is left the whole
    // tool exits with status 1, so no caller checks for failure.
    int alloc(Rgb c)
    {
        for (int i = 1; i < 255; ++i)
            if (!used[i]) {
                set(i, c);
                return i;
            }
        std::fprintf(stderr, "qmgen: the palette is full\n");
        std::exit(1);
    }
    // A ramp on the fixed indices start..start+7.
    Ramp rampAt(int start, Rgb dark, Rgb mid, Rgb light)
    {
        Ramp r;
        for (int k = 0; k < 8; ++k) {
            // Shades 0..3 run from dark towards mid and 4..7 from mid to light. With k = 3, t is
            // 0.43 and the blend is 86% mid; with k = 4 it is 14% of the way to light.
            double t = k / 7.0;
            set(start + k, t < 0.5 ? mix(dark, mid, t * 2) : mix(mid, light, (t - 0.5) * 2));
            r.c[k] = start + k;
        }
        return r;
    }
    Ramp ramp(Rgb dark, Rgb mid, Rgb light)
    {
        Ramp r;
        for (int k = 0; k < 8; ++k) {
            double t = k / 7.0;
            Rgb c = t < 0.5 ? mix(dark, mid, t * 2) : mix(mid, light, (t - 0.5) * 2);
            r.c[k] = alloc(c);
        }
        return r;
    }
};

Palette makePalette()
{
    Builder b;
    b.set(0, {0, 0, 0});
    b.set(255, {255, 255, 255});
    b.set(254, {160, 160, 160});
    // The player colour range doubles as the cloud shades: blue-grey, dark
    // to light.
    for (int i = 228; i <= 245; ++i)
        b.set(i, mix({38, 46, 70}, {236, 240, 250}, (i - 228) / 17.0));
    // The factor falls from 1.55 at shade 0 to 0.36 at shade 7. Slot 1 has red 54, so its reds run
    // from 84 down to 19.
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 8; ++k)
            b.set(slotRamps[s][k], scale(slotColors[s], 1.55 - k * 0.17));
    b.set(84, slotColors[0]);
    b.set(184, slotColors[2]);
    b.set(140, slotColors[3]);
    b.set(112, slotColors[5]);
    // The text and fill colours of the font and pointer builds.
    b.set(32, {255, 0, 255});
    b.set(103, {40, 40, 40});

    Palette& p = b.p;
    // Island grass sits on 44..51, colours the owner's tint reaches when
    // banners are off.
    p.grass = b.rampAt(44, {24, 58, 20}, {70, 140, 48}, {170, 220, 110});
    for (int s = 0; s < 8; ++s) {
        p.slotColor[s] = b.alloc(slotColors[s]);
        b.alloc(slotColorsLight[s]);
    }
    for (const Rgb& c : namedColors)
        b.alloc(c);
    p.black = 0;
    // Pictures never use 255: scaled and turned drawing treats it as a hole.
    p.white = b.alloc({250, 250, 252});
    p.outline = b.alloc({18, 16, 20});

    p.earth = b.ramp({40, 24, 12}, {118, 80, 44}, {200, 160, 110});
    p.rock = b.ramp({30, 26, 28}, {104, 92, 86}, {190, 180, 168});
    p.stone = b.ramp({44, 46, 54}, {120, 124, 134}, {222, 224, 230});
    p.wood = b.ramp({46, 26, 10}, {130, 84, 40}, {214, 170, 110});
    p.wind = b.ramp({20, 70, 70}, {90, 190, 180}, {220, 255, 250});
    p.rain = b.ramp({10, 20, 80}, {40, 90, 200}, {170, 210, 255});
    p.thunder = b.ramp({40, 10, 60}, {130, 60, 190}, {240, 200, 255});
    p.sun = b.ramp({90, 40, 0}, {230, 150, 20}, {255, 245, 160});
    p.fire = b.ramp({90, 0, 0}, {240, 90, 10}, {255, 250, 120});
    p.crystal = b.ramp({30, 10, 70}, {180, 80, 220}, {255, 220, 255});
    p.skin = b.ramp({70, 36, 20}, {200, 140, 100}, {255, 220, 190});
    p.metal = b.ramp({28, 32, 40}, {110, 120, 140}, {230, 235, 245});
    p.leaf = b.ramp({10, 40, 16}, {40, 110, 40}, {140, 200, 90});
    p.water = b.ramp({8, 30, 50}, {30, 110, 160}, {160, 230, 250});
    p.dark = b.ramp({10, 10, 12}, {40, 40, 46}, {80, 80, 90});
    // These two ramps allocate nothing: they name indices inside the range 228..245 filled above,
    // the player's being its brighter end.
    for (int k = 0; k < 8; ++k) {
        p.player.c[k] = 238 + k;
        p.cloud.c[k] = 228 + k;
    }
    // Anything left: a grey ramp.
    for (int i = 1; i < 255; ++i)
        if (!b.used[i])
            b.set(i, {i * 200 / 255 + 20, i * 200 / 255 + 20, i * 200 / 255 + 24});
    return p;
}

} // namespace

const Ramp& Palette::element(int theme) const
{
    // Numbers other than 0..3 fall back to stone, which lets callers pass 4 for "no element".
    switch (theme) {
    case 0: return wind;
    case 1: return rain;
    case 2: return thunder;
    case 3: return sun;
    default: return stone;
    }
}

// The palette is built on the first call and lives until the program ends, so references to it and
// its ramps stay valid.
const Palette& gamePalette()
{
    static Palette p = makePalette();
    return p;
}

std::vector<uint8_t> paletteFile(const Palette& p)
{
    std::vector<uint8_t> out(776, 0);
    std::memcpy(out.data(), "QMPAL256", 8);
    // Eight tag bytes and 256 triples of red, green and blue make 776 bytes. Colour 2, for
    // instance, fills bytes 14 to 16.
    for (int i = 0; i < 256; ++i) {
        out[8 + 3 * i] = uint8_t(p.rgb[i].r);
        out[9 + 3 * i] = uint8_t(p.rgb[i].g);
        out[10 + 3 * i] = uint8_t(p.rgb[i].b);
    }
    return out;
}
