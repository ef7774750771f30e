// What the picture generators share: full-screen 640 x 480 pictures, colour
// mixing, a small deterministic noise, the lettering font, GIF output and the
// "QMPAL256" palette files of the data set.
#pragma once
#include <gd.h>

#include <cstdint>
#include <string>

namespace pictureKit {

constexpr int W = 640, H = 480;

struct Rgb {
    double r, g, b;
};

// a..b by t (clamped to 0..1).
Rgb mix(Rgb a, Rgb b, double t);

// A hash of the cell (x, y) in 0..1: the same cell and seed always give the
// same value.
double hash(int x, int y, int seed = 0);

// 256 colours, in the byte values a palette file holds.
struct Palette {
    int rgb[256][3];
    void set(int i, Rgb c);  // each component cut to its whole part
};

// Names the program in messages and lets the lettering find its font by name.
void begin(const char* programName);

// Draws s at baseline (x, y) in the lettering font; a negative colour draws
// without smoothing. False (with a message) where the font cannot be drawn.
bool text(gdImagePtr im, int colour, double size, int x, int y, const char* s);

// The width of a text in the lettering font, to centre it (0 where it cannot
// be measured).
int textWidth(double size, const char* s);

// A W x H 256-colour image whose colour i is palette entry i.
gdImagePtr paletteImage(const Palette& pal);

// Writes im as a GIF and frees it.
bool writeGif(gdImagePtr im, const std::string& path);

// A palette file: "QMPAL256" and 256 RGB triples.
bool writePalette(const Palette& pal, const std::string& path);
bool readPalette(const std::string& path, Palette& pal);

}  // namespace pictureKit
