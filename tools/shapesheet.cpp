// qmshapesheet <data dir> <out.gif> [type ...]: draws a sheet of frames of
// the generated shape database in the game palette and writes it as a GIF.
#include <gd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "display/shape.h"

namespace {

std::vector<uint8_t> readAll(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qmshapesheet <data dir> <out.gif> [type ...]\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!loadTypesFrom(dir.c_str(), false)) {
        std::fprintf(stderr, "qmshapesheet: the types did not load\n");
        return 1;
    }
    std::vector<uint8_t> col = readAll(dir + "/game.col");
    if (col.size() != 776) {
        std::fprintf(stderr, "qmshapesheet: no game.col\n");
        return 1;
    }
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        names = {"isle", "fringe", "bridge", "noIsland", "island", "sunArcher", "windArcher", "sunCannon",
                 "rainCannon", "thunderArcher", "sunFactory", "windVortex", "priest", "sunWalker", "bulf",
                 "windWalker", "sunFlyer", "sunBalloon", "dude", "geyser", "mana", "dais", "treeTwo", "flare"};

    const int cellW = 90, cellH = 96, perRow = 12;
    int rows = 0;
    for (const std::string& n : names) {
        int t = findTypeNum(n.c_str());
        if (t < 0 || !getType(t)->shapeTable)
            continue;
        rows += (std::min(getType(t)->shapeCount(), 24) + perRow - 1) / perRow;
    }
    int W = cellW * perRow, H = cellH * std::max(rows, 1);
    gdImagePtr img = gdImageCreate(W, H);
    for (int i = 0; i < 256; ++i)
        gdImageColorAllocate(img, col[8 + 3 * i], col[9 + 3 * i], col[10 + 3 * i]);
    // a sky-blue backdrop from the cloud range
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            gdImageSetPixel(img, x, y, 230);

    int row = 0;
    for (const std::string& n : names) {
        int t = findTypeNum(n.c_str());
        if (t < 0 || !getType(t)->shapeTable)
            continue;
        const ShapeTable* table = getType(t)->shapeTable;
        int count = std::min(getType(t)->shapeCount(), 24);
        for (int i = 0; i < count; ++i) {
            ShapeView s = shapeView(table, i);
            if (s.empty())
                continue;
            int w = s.width(), h = s.height();
            std::vector<uint8_t> px(size_t(w) * h, 0);
            shapeDecodeInto(s, px.data(), w);
            int cx = (i % perRow) * cellW + cellW / 2, cy = (row + i / perRow) * cellH + cellH - 20;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (px[size_t(y) * w + x]) {
                        int X = cx + s.x0 + x - frameWidth(table, i) / 2 + frameHotX(table, i);
                        int Y = cy + s.y0 + y;
                        if (X >= 0 && Y >= 0 && X < W && Y < H)
                            gdImageSetPixel(img, X, Y, px[size_t(y) * w + x]);
                    }
        }
        row += (count + perRow - 1) / perRow;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        gdImageDestroy(img);
        return 1;
    }
    std::string outName = argv[2];
    if (outName.size() > 4 && outName.substr(outName.size() - 4) == ".png")
        gdImagePng(img, out);
    else
        gdImageGif(img, out);
    std::fclose(out);
    gdImageDestroy(img);
    std::printf("qmshapesheet: wrote %s (%dx%d)\n", argv[2], W, H);
    return 0;
}
