// qmshapesheet <data dir> <out.gif> [type ... | --scene]: draws a sheet of
// frames of the generated shape database in the game palette, or a small
// island scene built from them, and writes it as a GIF (PNG for ".png").
#include <gd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "display/shape.h"

namespace {

// A file that can't be opened and an empty one both come back as an empty vector, so a caller has
// to judge by the size, as main does with game.col.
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

// A picture being composed in palette indices, shown scaled.
struct Scene {
    int w, h;
    // Indices lie row by row, pixel (X, Y) at px[Y * w + X], and start at 230, the index main also
    // uses as the backdrop of the sheet.
    std::vector<uint8_t> px;
    Scene(int w, int h) : w(w), h(h), px(size_t(w) * h, 230) {}
    // Draws a frame of a type with its squid position at board cell (x, y).
    void draw(int typeNum, int frame, double x, double y, bool shadow = false)
    {
        const VeltType* t = getType(typeNum);
        // A type without shapes or a frame number outside its table draws nothing, so composeScene
        // can ask for a frame without testing for it first.
        if (!t->shapeTable || frame < 0 || frame >= t->shapeCount())
            return;
        ShapeView s = shapeView(t->shapeTable, frame);
        if (s.empty())
            return;
        std::vector<uint8_t> pic(size_t(s.width()) * s.height(), 0);
        shapeDecodeInto(s, pic.data(), s.width());
        // A board cell is 16 pixels wide and 11 high, and the 0.5 rounds to the nearest pixel:
        // board point (15.5, 4.5) lands on pixel (248, 50). The hot spot is then taken off, and
        // s.x0 and s.y0 shift the decoded rectangle from there.
        int px0 = int(x * 16 + 0.5) - t->hotSpotX + s.x0, py0 = int(y * 11 + 0.5) - t->hotSpotY + s.y0;
        for (int j = 0; j < s.height(); ++j)
            for (int i = 0; i < s.width(); ++i) {
                uint8_t c = pic[size_t(j) * s.width() + i];
                int X = px0 + i, Y = py0 + j;
                // Index 0 is see-through, and the buffer starts zeroed, so what the decoder leaves
                // untouched stays see-through too. Clipping pixel by pixel lets a piece hang over
                // the edge of the picture.
                if (!c || X < 0 || Y < 0 || X >= w || Y >= h)
                    continue;
                px[size_t(Y) * w + X] = shadow ? uint8_t(229) : c;
            }
    }
};

// An island of cells with its fringe, a bridge and pieces standing on it.
void composeScene(Scene& sc)
{
    const int W = 20, H = 12;
    auto land = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return false;
        // An ellipse around cell (8.5, 5) with half-axes 7.5 and 4.2: land spans columns 1 to 16
        // on row 5, and rows 1 to 9 at its middle.
        double dx = (x - 8.5) / 7.5, dy = (y - 5.0) / 4.2;
        return dx * dx + dy * dy <= 1.0;
    };
    const VeltType* isle = getType(TYPE_ISLE);
    const VeltType* fringe = getType(TYPE_FRINGE);
    // Indexed by a four-bit mask of neighbours, from 'P' for none (0) to 'A' for all four (15).
    const char* letters = "PNOILJFBMHKEGDCA";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!land(x, y))
                continue;
            // Bits 0 to 3 stand for land to the north, east, south and west. A cell open only to
            // the south has 1 + 2 + 8 = 11, which is letter 'E'.
            int side = land(x, y - 1) | land(x + 1, y) << 1 | land(x, y + 1) << 2 | land(x - 1, y) << 3;
            int corner = land(x - 1, y - 1) | land(x + 1, y - 1) << 1 | land(x + 1, y + 1) << 2 | land(x - 1, y + 1) << 3;
            // A diagonal neighbour counts only where both sides next to it are land: the
            // north-west corner, bit 0, needs north and west, which is mask 9. Other diagonal land
            // is dropped by corner & supported.
            int supported = ((side & 9) == 9) | ((side & 3) == 3) << 1 | ((side & 6) == 6) << 2 | ((side & 12) == 12) << 3;
            char S = letters[side], O = letters[corner & supported];
            // Only a cell with no land to its south gets a fringe, set four rows lower. The whole
            // fringe pass runs before the land pass, so land covers it wherever the two overlap.
            if (!(side & 4)) {
                int f = fringe->pickFrame(S, O, -1);
                if (f >= 0)
                    sc.draw(TYPE_FRINGE, f, x, y + 4.0);
            }
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!land(x, y))
                continue;
            // These masks must stay the same as in the fringe pass, or a shore cell and its fringe
            // would be chosen by different letters.
            int side = land(x, y - 1) | land(x + 1, y) << 1 | land(x, y + 1) << 2 | land(x - 1, y) << 3;
            int corner = land(x - 1, y - 1) | land(x + 1, y - 1) << 1 | land(x + 1, y + 1) << 2 | land(x - 1, y + 1) << 3;
            int supported = ((side & 9) == 9) | ((side & 3) == 3) << 1 | ((side & 6) == 6) << 2 | ((side & 12) == 12) << 3;
            char S = letters[side], O = letters[corner & supported];
            // A cell with land on all sides and corners takes one of four sets of nine frames, and
            // within the set the frame for its place in a repeating 3 x 3 pattern. Cell (8, 5)
            // gives 1 + 9 * 3 + 3 * 2 + 2 = 36 past the first 'J' frame.
            int f = (S == 'A' && O == 'A') ? isle->firstFrame['J' - 'A'] + 1 + 9 * ((x * 7 + y * 3) % 4) + 3 * (y % 3) + x % 3
                                           : isle->pickFrame(S, O, -1);
            sc.draw(TYPE_ISLE, f < 0 ? 0 : f, x, y);
        }
    // a bridge off the east shore
    const VeltType* bridge = getType(TYPE_BRIDGE);
    // Column 16 is still land on row 5, so the bridge starts on the shore. The variations run 1,
    // 2, 0, 1.
    for (int x = 16; x < 20; ++x)
        sc.draw(TYPE_BRIDGE, bridge->findFrameOrNone('K', 'P', x % 3), x, 5);
    sc.draw(TYPE_GEYSER, 0, 5, 3);
    sc.draw(TYPE_TREE_TWO, 1, 2, 5);
    sc.draw(TYPE_TREE_THREE, 0, 3, 7);
    // Later draws cover earlier ones, so the base frame goes down before the frame that stands on
    // it at the same cell; the archer below does the same.
    sc.draw(TYPE_WIND_VORTEX, getType(TYPE_WIND_VORTEX)->baseFrame, 10, 3);
    sc.draw(TYPE_WIND_VORTEX, 2, 10, 3);
    sc.draw(TYPE_SUN_ARCHER, getType(TYPE_SUN_ARCHER)->baseFrame, 14, 7);
    sc.draw(TYPE_SUN_ARCHER, 6, 14, 7);
    sc.draw(TYPE_WIND_ARCHER, 12, 7, 8);
    sc.draw(TYPE_RAIN_CANNON, 10, 10, 9);
    sc.draw(TYPE_PRIEST, getType(TYPE_PRIEST)->defaultFrame, 6, 5);
    sc.draw(TYPE_SUN_WALKER, 9, 8, 6);
    sc.draw(TYPE_DUDE, 5, 4, 8);
    sc.draw(TYPE_DUDE, 22, 11, 6);
    sc.draw(TYPE_RESIDENCE, 1, 12, 5);
    const VeltType* balloon = getType(TYPE_SUN_BALLOON);
    // Shadow shapes are looked up past the type's numFrames frames, at numFrames plus the number
    // of the body's frame: 0 here, 3 for the flyer. Each shadow is drawn lower on the board and
    // before its body, so the body stays on top.
    sc.draw(TYPE_SUN_BALLOON, balloon->numFrames, 15.5, 4.5, true);
    sc.draw(TYPE_SUN_BALLOON, 0, 15, 1);
    const VeltType* flyer = getType(TYPE_SUN_FLYER);
    sc.draw(TYPE_SUN_FLYER, flyer->numFrames + 3, 3.4, 3.5, true);
    sc.draw(TYPE_SUN_FLYER, 3, 3, 0);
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
    // 776 is 8 leading bytes plus 256 colours of 3 bytes. The test also catches a file that could
    // not be read, since readAll then returns nothing.
    if (col.size() != 776) {
        std::fprintf(stderr, "qmshapesheet: no game.col\n");
        return 1;
    }
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i)
        names.push_back(argv[i]);
    // The scene is drawn only when --scene is the sole extra argument; next to others it is looked
    // up as a type name.
    if (names.size() == 1 && names[0] == "--scene") {
        Scene sc(20 * 16, 17 * 11);
        composeScene(sc);
        const int k = 3;
        gdImagePtr img = gdImageCreate(sc.w * k, sc.h * k);
        // A new gd palette image hands out its indices in order, so colour i of game.col becomes
        // index i and scene pixels can be copied unchanged. Index 230, for one, comes from bytes
        // 698 to 700.
        for (int i = 0; i < 256; ++i)
            gdImageColorAllocate(img, col[8 + 3 * i], col[9 + 3 * i], col[10 + 3 * i]);
        // Dividing by k turns each scene pixel into a 3 x 3 block, so the 320 x 187 scene becomes
        // 960 x 561.
        for (int y = 0; y < sc.h * k; ++y)
            for (int x = 0; x < sc.w * k; ++x)
                gdImageSetPixel(img, x, y, sc.px[size_t(y / k) * sc.w + x / k]);
        FILE* out = std::fopen(argv[2], "wb");
        if (!out)
            return 1;
        std::string outName = argv[2];
        if (outName.size() > 4 && outName.substr(outName.size() - 4) == ".png")
            gdImagePng(img, out);
        else
            gdImageGif(img, out);
        std::fclose(out);
        gdImageDestroy(img);
        std::printf("qmshapesheet: wrote the scene to %s\n", argv[2]);
        return 0;
    }
    if (names.empty())
        names = {"isle", "fringe", "bridge", "noIsland", "island", "sunArcher", "windArcher", "sunCannon",
                 "rainCannon", "thunderArcher", "sunFactory", "windVortex", "priest", "sunWalker", "bulf",
                 "windWalker", "sunFlyer", "sunBalloon", "dude", "geyser", "mana", "dais", "treeTwo", "flare"};

    const int cellW = 90, cellH = 96, perRow = 12;
    int rows = 0;
    // This pass only finds the height of the sheet. Its skip test, limit of 24 frames and rounding
    // must match the drawing pass below, or rows would fall outside the image. Each type starts a
    // new row: 13 frames take (13 + 11) / 12 = 2 rows.
    for (const std::string& n : names) {
        int t = findTypeNum(n.c_str());
        if (t < 0 || !getType(t)->shapeTable)
            continue;
        rows += (std::min(getType(t)->shapeCount(), 24) + perRow - 1) / perRow;
    }
    // At least one row is kept, so the image has a height even when no name has shapes.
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
            // An empty frame leaves a gap, because places follow the frame number i and not the
            // count of frames drawn.
            if (s.empty())
                continue;
            int w = s.width(), h = s.height();
            std::vector<uint8_t> px(size_t(w) * h, 0);
            shapeDecodeInto(s, px.data(), w);
            // The anchor is the middle of the cell, 20 pixels above its bottom edge. Frame 13 of a
            // type on row 0 goes to column 1, row 1, which is (135, 172).
            int cx = (i % perRow) * cellW + cellW / 2, cy = (row + i / perRow) * cellH + cellH - 20;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (px[size_t(y) * w + x]) {
                        int X = cx + s.x0 + x - frameWidth(table, i) / 2 + frameHotX(table, i);
                        int Y = cy + s.y0 + y;
                        // The test guards the whole sheet and not the single cell, so a frame
                        // larger than 90 x 96 can spill into its neighbours.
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
