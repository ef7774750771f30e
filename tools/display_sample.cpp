// Draws a sample of shapes in every drawing mode through the real surfaces
// and presents them, for looking at the display path on a real screen.
//
//   display_sample [--shapes FILE] [--palette FILE.col] [--fullscreen]
//                  [--seconds N] [--gif OUT.gif]
//
// Rows: one shape each. Columns, left to right: plain, remapped (the player
// colour range 228..245 turned red), shaded over a grey bar, scaled 1.5x,
// turned 30 degrees, mirrored, clipped by a rectangle through its middle.
// The bottom strip holds lines and ellipses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "display/raster.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "shell/exceptions.h"
#include "tools/viewWindow.h"

namespace {

// A palette laid out like the game's: ramps and the player colour range
// 228..245.
void buildPalette()
{
    RgbQuad t[256];
    // RgbQuad stores blue first, so the helper takes r, g, b and swaps them. The casts would wrap
    // above 255; the ramps stay below that, for example 60 + 63 * 3 = 249 for earth.
    auto set = [&](int i, int r, int g, int b) { t[i] = RgbQuad{uint8_t(b), uint8_t(g), uint8_t(r), 0}; };
    for (int i = 0; i < 256; ++i) set(i, 0, 0, 0);
    // The ramps sit end to end without overlap: 1..63, 64..127, 128..191, 192..227, 228..245 and
    // 246..254, with 0 left black and 255 white. The built-in pictures use these indices directly.
    for (int i = 1; i < 64; ++i) set(i, i * 4, i * 4, i * 4);                             // greys
    for (int i = 0; i < 64; ++i) set(64 + i, 60 + i * 3, 30 + i * 2, 10 + i);              // earth
    for (int i = 0; i < 64; ++i) set(128 + i, 10 + i, 60 + i * 3, 20 + i);                 // greens
    for (int i = 0; i < 36; ++i) set(192 + i, 90 + i * 3, 140 + i * 3, 200 + i);           // sky
    for (int i = 0; i < 18; ++i) set(228 + i, 20 + i * 6, 40 + i * 8, 120 + i * 7);        // player range
    for (int i = 0; i < 9; ++i) set(246 + i, 120 + i * 15, 20 + i * 4, 20 + i * 4);        // reds
    set(255, 255, 255, 255);
    setPaletteEntries(0, 256, t, 1);
}

std::vector<uint8_t> encodePicture(const std::vector<uint8_t>& px, int w, int h, int hotX, int hotY)
{
    // Runs the encoder twice: a null output yields the size, then a buffer of that size is filled.
    // The window's corners are inclusive, hence w - 1 and h - 1. A size of zero or less gives an
    // empty vector.
    int32_t size = shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 0, hotX, hotY, nullptr);
    std::vector<uint8_t> out(size_t(size > 0 ? size : 0));
    if (size > 0)
        shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 0, hotX, hotY, out.data());
    return out;
}

// Sample pictures in the manner of the generated art.
std::vector<std::vector<uint8_t>> builtInShapes()
{
    std::vector<std::vector<uint8_t>> shapes;
    const int w = 56, h = 48;
    {   // a piece: a diamond in the player colour range with an earth base
        std::vector<uint8_t> px(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Adding the x and y distances makes the shape a diamond. The index runs from 228
                // at the centre to 244 at the edge: d = 19 gives 19 * 17 / 20 = 16. The base is
                // tested second, so the diamond covers it where both apply.
                int d = std::abs(x - 28) + std::abs(y - 20);
                if (d < 20)
                    px[size_t(y) * w + x] = uint8_t(228 + std::min(17, d * 17 / 20));
                else if (y > 36 && std::abs(x - 28) < 24)
                    px[size_t(y) * w + x] = uint8_t(64 + (x * 3 + y) % 40);
            }
        shapes.push_back(encodePicture(px, w, h, 28, 44));
    }
    {   // an island: a green ellipse over an earth rim
        std::vector<uint8_t> px(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Below 1 is inside an ellipse of radii 26 and 14 around (28, 18). The rim under
                // it loses one pixel a side per row and ends in a single pixel at y = 43, where 80
                // + y = 123 is still an earth colour.
                double ex = (x - 28) / 26.0, ey = (y - 18) / 14.0;
                if (ex * ex + ey * ey < 1)
                    px[size_t(y) * w + x] = uint8_t(150 + (x / 4 + y / 3) % 30);
                else if (y > 18 && std::abs(x - 28) < 26 - (y - 18) && y < 46)
                    px[size_t(y) * w + x] = uint8_t(80 + y);
            }
        shapes.push_back(encodePicture(px, w, h, 28, 24));
    }
    {   // a unit: a ring with a red core and a white arrow
        std::vector<uint8_t> px(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int dx = x - 28, dy = y - 24, r2 = dx * dx + dy * dy;
                if (r2 < 8 * 8)
                    px[size_t(y) * w + x] = 250;
                else if (r2 < 18 * 18 && r2 > 14 * 14)
                    px[size_t(y) * w + x] = uint8_t(238 + (x + y) % 8);
                // A separate test, not an else, so the arrow overwrites the ring. At (28, 8) r2 is
                // 256, between 196 and 324, so the pixel first gets a ring colour and then 63.
                if (y >= 2 && y < 10 && std::abs(x - 28) <= (y - 2))
                    px[size_t(y) * w + x] = 63;
            }
        shapes.push_back(encodePicture(px, w, h, 28, 24));
    }
    return shapes;
}

// Frame 0 of the first tables of a shape database (each table found by its
// "1.10" mark on a 4-byte boundary).
std::vector<std::vector<uint8_t>> databaseShapes(const char* path, size_t want)
{
    std::vector<std::vector<uint8_t>> out;
    // A file that cannot be opened gives an empty list, just like one with no usable table; main
    // then falls back to the built-in pictures.
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return out;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.insert(all.end(), buf, buf + n);
    std::fclose(f);
    // The 16 bytes checked here cover the mark, the count and the first frame entry, so the reads
    // below stay inside the buffer.
    for (size_t at = 0; at + 16 <= all.size() && out.size() < want; at += 4) {
        const uint8_t* t = all.data() + at;
        if (shapeReadU32(t) != SHAPE_TABLE_MARK)
            continue;
        int32_t count = shapeReadI32(t + 4);
        // The mark may turn up by chance in other data, so a count whose 8-byte entries do not fit
        // the rest of the file rules the candidate out.
        if (count <= 0 || at + 8 + size_t(count) * 8 > all.size())
            continue;
        int32_t off = shapeReadI32(t + 8);
        // The offset counts from the start of the table; below 8 it would point into the mark or
        // the count. The header must fit before it is read.
        if (off < 8 || at + size_t(off) + SHAPE_HEADER_SIZE > all.size())
            continue;
        const uint8_t* s = t + off;
        long rows = shapeRowDataSize(s, all.data() + all.size());
        ShapeView v = shapeViewOf(s);
        if (rows < 0 || v.empty() || v.width() > 150 || v.height() > 120)
            continue;
        // A one-shape table of its own.
        std::vector<uint8_t> table(SINGLE_SHAPE_TABLE_HEAD + SHAPE_HEADER_SIZE + size_t(rows));
        shapeWriteU32(table.data(), SHAPE_TABLE_MARK);
        shapeWriteU32(table.data() + 4, 1);
        // This offset is also relative to the table start, so the copy stands on its own and
        // outlives the file buffer.
        shapeWriteU32(table.data() + 8, SINGLE_SHAPE_TABLE_HEAD);
        shapeWriteU32(table.data() + 12, 0);
        std::memcpy(table.data() + SINGLE_SHAPE_TABLE_HEAD, s, SHAPE_HEADER_SIZE + size_t(rows));
        out.push_back(std::move(table));
    }
    return out;
}

void drawSample(const std::vector<std::vector<uint8_t>>& shapes)
{
    lockScreen();
    setClipRect(0, 0, 640, 480);
    fillRect(0, 0, 640, 480, 200);  // sky
    uint8_t remap[256], shadow[256];
    // shadow maps an index to the palette entry nearest to half its brightness. It reads
    // currentPalette, so the palette must be set before this runs.
    for (int i = 0; i < 256; ++i) {
        remap[i] = uint8_t(i);
        const RgbQuad& c = currentPalette[i];
        shadow[i] = uint8_t(findNearestColor(c.rgbRed / 2, c.rgbGreen / 2, c.rgbBlue / 2));
    }
    // Two player colours share one red: 228 and 229 become 246, and 245 becomes 246 + 17 / 2 =
    // 254, which stops short of white at 255.
    for (int i = 228; i <= 245; ++i)
        remap[i] = uint8_t(246 + (i - 228) / 2);
    setShapeRemapTable(remap);

    const int columnX[7] = {50, 135, 220, 310, 400, 485, 570};
    for (size_t r = 0; r < shapes.size() && r < 4; ++r) {
        const ShapeTable* t = reinterpret_cast<const ShapeTable*>(shapes[r].data());
        int y = 70 + int(r) * 100;
        ShapeView v = shapeView(t, 0);
        // With y0 = -40 and y1 = 4 the middle is -18, so the row at y = 70 draws at cy = 88.
        int cy = y - (v.y0 + v.y1) / 2;  // centre each picture on its cell
        int cx[7];
        for (int c = 0; c < 7; ++c)
            cx[c] = columnX[c] - (v.x0 + v.x1) / 2;
        drawShape(t, 0, cx[0], cy);
        drawShapeRemapped(t, 0, cx[1], cy);
        fillRect(columnX[2] - 40, y - 6, columnX[2] + 40, y + 6, 40);
        drawShapeShaded(t, 0, cx[2], cy, shadow);
        // Scales are 16.16 fixed point: 65536 is 1 and 98304 is 1.5. The angle is in tenths of a
        // degree, so 300 below is 30 degrees, and a negative x scale mirrors.
        drawShapeScaled(t, 0, cx[3], cy, 0, 98304, 98304);
        drawShapeScaled(t, 0, cx[4], cy, 300, 65536, 65536);
        drawShapeScaled(t, 0, cx[5], cy, 0, -65536, 65536);
        // The right edge lies on the column's centre, so the right half of the picture is cut
        // away. The full clip must come back before the outline and the next row.
        setClipRect(columnX[6] - 60, y - 60, columnX[6], y + 60);
        drawShape(t, 0, cx[6], cy);
        setClipRect(0, 0, 640, 480);
        drawRectOutline(columnX[6] - 60, y - 45, columnX[6] + 1, y + 46, 255);
    }
    int base = 440;
    for (int i = 0; i < 12; ++i)
        drawLine(20 + i * 25, base - 20, 40 + i * 25 + (i % 3) * 10, base + 30, uint32_t(246 + i % 9));
    for (int i = 0; i < 5; ++i)
        drawEllipse(380 + i * 55, base, 10 + i * 4, uint32_t(228 + i * 4));
    rasterEllipse(screenPane, 600, base, 30, 12, 255);
    unlockScreen();
    presentScreen();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* shapesPath = nullptr;
    const char* palettePath = nullptr;
    const char* gifPath = nullptr;
    bool fullScreen = false;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--shapes" && i + 1 < argc) shapesPath = argv[++i];
        else if (a == "--palette" && i + 1 < argc) palettePath = argv[++i];
        else if (a == "--gif" && i + 1 < argc) gifPath = argv[++i];
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (a == "--fullscreen") fullScreen = true;
        else {
            std::fprintf(stderr, "usage: %s [--shapes FILE] [--palette FILE.col] [--fullscreen] [--seconds N] [--gif OUT]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!plat::initVideo()) {
        std::fprintf(stderr, "no video\n");
        return 1;
    }
    plat::Window* window = plat::createWindow("Quellmar display sample", 640, 480, viewwindow::viewProc);
    if (!window)
        return 1;
    plat::showWindow(window);
    initScreen();
    initDibSurface();
    try {
        if (palettePath)
            loadPalette(palettePath, 0);
        else
            buildPalette();
    } catch (const EX_UNABLE_TO_OPEN_FILE& e) {
        std::fprintf(stderr, "cannot open %s\n", e.fileName.c_str());
        buildPalette();
    }
    int ok = 0;
    try {
        // An exception from full screen leads to a second try in the window, while a plain 0 from
        // either call ends the program.
        ok = setScreenMode(fullScreen ? SM_DIRECT_DRAW | SM_BACK_BUFFER_DIB | SM_CLOUDS : SM_BACK_BUFFER_DIB | SM_CLOUDS);
    } catch (const EX_DDRAW_FAIL&) {
        std::fprintf(stderr, "full screen failed; using the window\n");
        ok = setScreenMode(SM_BACK_BUFFER_DIB | SM_CLOUDS);
    }
    if (!ok)
        return 1;
    clearScreen(0);

    std::vector<std::vector<uint8_t>> shapes;
    if (shapesPath)
        shapes = databaseShapes(shapesPath, 4);
    if (shapes.empty())
        shapes = builtInShapes();
    drawSample(shapes);
    if (gifPath)
        viewwindow::writeScreenGif(gifPath);

    // The picture is drawn once, in drawSample; this loop just presents it again until the time is
    // up.
    viewwindow::keepUp(seconds, 30, presentScreen);
    viewwindow::close(window);
    return 0;
}
