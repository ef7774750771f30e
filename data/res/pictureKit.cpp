/*
 * Turns palettes and index pictures into GIF and palette files through gd, and supplies the
 * blending and noise the pictures are made of. begin has to run before text or textWidth, since
 * both find the font by a fontconfig pattern. An image from paletteImage belongs to the caller
 * until writeGif, which destroys it.
 */
#include "pictureKit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pictureKit {

namespace {

const char* program = "picture";
char font[] = "Liberation Serif:bold";
constexpr size_t PALETTE_FILE_SIZE = 8 + 256 * 3;

}  // namespace

Rgb mix(Rgb a, Rgb b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double hash(int x, int y, int seed)
{
    // Unsigned arithmetic wraps, so negative or large cells hash like the others.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

void Palette::set(int i, Rgb c)
{
    rgb[i][0] = (int)c.r;
    rgb[i][1] = (int)c.g;
    rgb[i][2] = (int)c.b;
}

void begin(const char* programName)
{
    program = programName;
    gdFTUseFontConfig(1);
}

bool text(gdImagePtr im, int colour, double size, int x, int y, const char* s)
{
    int brect[8];
    char* err = gdImageStringFT(im, brect, colour, font, size, 0.0, x, y, const_cast<char*>(s));
    if (err) {
        fprintf(stderr, "%s: %s\n", program, err);
        return false;
    }
    return true;
}

int textWidth(double size, const char* s)
{
    int brect[8];
    // With no image gd only fills in the bounding box; a non-null result is an error message.
    if (gdImageStringFT(nullptr, brect, 0, font, size, 0.0, 0, 0, const_cast<char*>(s)))
        return 0;
    return brect[2] - brect[0];
}

gdImagePtr paletteImage(const Palette& pal)
{
    gdImagePtr im = gdImageCreate(W, H);
    // A new gd image hands out its colour slots in order, so slot i is entry i.
    for (int i = 0; i < 256; ++i)
        gdImageColorAllocate(im, pal.rgb[i][0], pal.rgb[i][1], pal.rgb[i][2]);
    return im;
}

bool writeGif(gdImagePtr im, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        // The image goes even when the file cannot be opened, so callers must not free it
        // afterwards.
        gdImageDestroy(im);
        return false;
    }
    gdImageGif(im, f);
    gdImageDestroy(im);
    return fclose(f) == 0;
}

bool writePalette(const Palette& pal, const std::string& path)
{
    std::vector<uint8_t> col(PALETTE_FILE_SIZE, 0);
    memcpy(col.data(), "QMPAL256", 8);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            col[8 + 3 * i + k] = (uint8_t)pal.rgb[i][k];
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(col.data(), 1, col.size(), f) == col.size();
    // fclose runs first so the file is closed even after a short write; a failed final flush also
    // counts.
    return fclose(f) == 0 && ok;
}

bool readPalette(const std::string& path, Palette& pal)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[PALETTE_FILE_SIZE];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    // pal stays untouched unless the mark and the full length are there.
    if (n != sizeof buf || memcmp(buf, "QMPAL256", 8) != 0)
        return false;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            pal.rgb[i][k] = buf[8 + 3 * i + k];
    return true;
}

}  // namespace pictureKit
