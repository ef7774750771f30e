/*
 * Checks the raster routines by drawing into small in-memory canvases and comparing pixel by
 * pixel. For the shape tests a picture of palette indices is encoded into a shape table, drawn
 * through a pane, and the canvas is then compared with the picture or with an untouched canvas of
 * the same size. Clipping is checked by drawing twice, once into the whole canvas and once into a
 * smaller pane with the coordinates moved to match. Pane coordinates count from the pane's top
 * left corner, and its right and bottom edges are inclusive. The remap table is shared state that
 * must be set before a remapped draw.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <vector>

#include "display/raster.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A one-shape table encoded from a w x h picture (index 0 transparent).
Bytes encode(const Bytes& pixels, int w, int h, int hotX, int hotY, int transparent = 0,
             ShapeSegments rule = SHAPE_SEGMENTS_STANDARD)
{
    // The encoder runs twice with the same arguments: without an output buffer it only returns the
    // size in bytes, then it writes into a vector of that size. Any difference between the two
    // calls would make the size wrong for the data. Edges go in as the last valid index, so a 10
    // pixel wide picture passes 9.
    int32_t size = shapeEncodeWindow(pixels.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, transparent, hotX, hotY, nullptr,
                                     rule);
    Bytes out(static_cast<size_t>(size));
    shapeEncodeWindow(pixels.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, transparent, hotX, hotY, out.data(), rule);
    return out;
}

// The result points into the vector's own bytes, so the vector must outlive each use of the table
// and must not be resized meanwhile.
const ShapeTable* table(const Bytes& b) { return reinterpret_cast<const ShapeTable*>(b.data()); }

// Pictures with transparent gaps, runs and literals, never index 255.
Bytes randomPicture(std::mt19937& rng, int w, int h)
{
    // The bytes start at 0, the transparent index, and the loop below then overwrites each row in
    // stretches of 1 to 40 pixels.
    Bytes p(size_t(w) * h);
    std::uniform_int_distribution<int> kind(0, 2), len(1, 40), colour(1, 254);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            // Kind 0 leaves a gap, kind 1 repeats the one colour c, and kind 2 draws a new colour
            // for each pixel. A stretch is cut at the row's end: with w 30, x 25 and n 10, five
            // pixels are written. Colours stay in 1 to 254, so 0 always means a gap, and 255,
            // which a turned shape drops, cannot occur.
            int k = kind(rng), n = len(rng), c = colour(rng);
            for (int i = 0; i < n && x < w; ++i, ++x)
                p[size_t(y) * w + x] = k == 0 ? 0 : k == 1 ? uint8_t(c) : uint8_t(colour(rng));
        }
    }
    return p;
}

// A block of pixels with the window that describes it. The window points into px and each pane
// points at the window, so a canvas must stay in place, with px not resized, while a pane is in
// use.
struct Canvas {
    int w, h;
    Bytes px;
    RasterWindow win;
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_)
    {
        // The background depends only on position and width, so two canvases of one size begin
        // identical, and an unused one tells what a pixel held before drawing. At (2, 1) on a 150
        // wide canvas i is 152, and 1064 + 1 wraps to 41.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 7 + i / w_);
        win = RasterWindow{px.data(), w - 1, h - 1, 1, 1};
    }
    // The corners are passed on unchecked: tests hand in panes that overhang the window or are
    // reversed on purpose.
    RasterPane pane(int x0, int y0, int x1, int y1) { return RasterPane{&win, x0, y0, x1, y1}; }
    RasterPane whole() { return pane(0, 0, w - 1, h - 1); }
    uint8_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Draws with the given routine into a whole pane and into a random clip
// pane (coordinates moved by the clip's origin) and compares.
using Draw = std::function<void(RasterPane, int dx, int dy)>;
// The callback must subtract dx and dy from each coordinate it draws at. With x 50 and a pane
// starting at column 20 it draws at 30 within the pane, which is column 50 of the canvas again, so
// both canvases can be compared at equal positions.
void expectClipEqualsCrop(const Draw& draw, std::mt19937& rng, const char* what)
{
    for (int round = 0; round < 40; ++round) {
        Canvas ref(150, 120), clip(150, 120);
        // The corners reach past the 150 x 120 canvas on each side, so some panes overhang the
        // window or miss it entirely.
        std::uniform_int_distribution<int> cx(-30, 170), cy(-30, 140);
        int x0 = cx(rng), x1 = cx(rng), y0 = cy(rng), y1 = cy(rng);
        // The corners are put in order because a reversed pane is refused with -2 and would draw
        // nothing.
        if (x1 < x0) std::swap(x0, x1);
        if (y1 < y0) std::swap(y0, y1);
        draw(ref.whole(), 0, 0);
        draw(clip.pane(x0, y0, x1, y1), x0, y0);
        Canvas fresh(150, 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 150; ++x) {
                bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                uint8_t want = inside ? ref.at(x, y) : fresh.at(x, y);
                // A failed assertion leaves this helper only; the calling test goes on with its
                // next mode.
                ASSERT_EQ(clip.at(x, y), want) << what << " round " << round << " at " << x << "," << y
                                               << " clip " << x0 << "," << y0 << "-" << x1 << "," << y1;
            }
    }
}

struct RandomShape {
    Bytes pic, tab;
    int w, h, hotX, hotY;
};
RandomShape randomShape(std::mt19937& rng)
{
    std::uniform_int_distribution<int> size(1, 70);
    RandomShape s;
    s.w = size(rng);
    s.h = size(rng);
    s.pic = randomPicture(rng, s.w, s.h);
    // The hot spot is the picture pixel that lands on the draw position. It is kept inside the
    // picture here.
    s.hotX = std::uniform_int_distribution<int>(0, s.w - 1)(rng);
    s.hotY = std::uniform_int_distribution<int>(0, s.h - 1)(rng);
    s.tab = encode(s.pic, s.w, s.h, s.hotX, s.hotY);
    return s;
}

}  // namespace

TEST(Raster, PlainShapeDrawsTheEncodedPicture)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
        RandomShape s = randomShape(rng);
        Canvas c(150, 120);
        Canvas fresh(150, 120);
        // Adding the hot spot to the position puts the picture's top left corner at (40, 30). The
        // largest picture, 70 x 70, then ends at column 109 and row 99, so nothing is clipped in
        // this test.
        ASSERT_EQ(rasterShape(c.whole(), table(s.tab), 0, 40 + s.hotX, 30 + s.hotY), 0);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                uint8_t p = s.pic[size_t(y) * s.w + x];
                ASSERT_EQ(c.at(40 + x, 30 + y), p ? p : fresh.at(40 + x, 30 + y));
            }
    }
}

TEST(Raster, ClippedDrawingEqualsCroppedDrawingInEveryMode)
{
    std::mt19937 rng(11);
    uint8_t remap[256], shade[256];
    for (int i = 0; i < 256; ++i) {
        remap[i] = uint8_t(255 - i);
        shade[i] = uint8_t(i / 2 + 3);
    }
    // Set once for the whole test; the remapped draws below all use this table.
    rasterSetRemapTable(remap);
    for (int n = 0; n < 12; ++n) {
        RandomShape s = randomShape(rng);
        // Angles are tenths of a degree, so the range runs from one full turn back to two turns
        // forward. Scales are fixed point with 65536 as 1: they run from -2, which mirrors, to a
        // little over 3.
        std::uniform_int_distribution<int> pos(-40, 180), ang(-3600, 7200), scale(-131072, 200000);
        int x = pos(rng), y = pos(rng), angle = ang(rng);
        int32_t xs = scale(rng), ys = scale(rng);
        // One byte for each picture pixel, as scratch space for the transforming and shading
        // routines.
        Bytes work(size_t(s.w) * s.h);
        const ShapeTable* t = table(s.tab);
        expectClipEqualsCrop([&](RasterPane p, int dx, int dy) { rasterShape(p, t, 0, x - dx, y - dy); }, rng,
                             "plain");
        expectClipEqualsCrop([&](RasterPane p, int dx, int dy) { rasterShapeRemapped(p, t, 0, x - dx, y - dy); },
                             rng, "remapped");
        expectClipEqualsCrop(
            [&](RasterPane p, int dx, int dy) {
                // The last argument alternates between 0 and 1 from shape to shape, so both values
                // go through the comparison.
                rasterShapeTransformed(p, t, 0, x - dx, y - dy, work.data(), angle, xs, ys, n & 1);
            },
            rng, "transformed");
        expectClipEqualsCrop(
            [&](RasterPane p, int dx, int dy) {
                // Angle 0 with both scales at 65536 leaves the shape as it is; the next comparison
                // shades it turned and scaled.
                rasterShapeShaded(p, t, 0, x - dx, y - dy, work.data(), 0, 65536, 65536, 0, shade);
            },
            rng, "shaded");
        expectClipEqualsCrop(
            [&](RasterPane p, int dx, int dy) {
                rasterShapeShaded(p, t, 0, x - dx, y - dy, work.data(), angle, xs, ys, 0, shade);
            },
            rng, "shaded transformed");
        int x1 = pos(rng), y1 = pos(rng);
        // Both end points move with the pane. Moving only one would change the slope, and the two
        // canvases could not match.
        expectClipEqualsCrop([&](RasterPane p, int dx, int dy) { rasterLine(p, x - dx, y - dy, x1 - dx, y1 - dy, 9); },
                             rng, "line");
        // The remainders keep the radii in 0 to 89 and 0 to 69, so flat ellipses with a zero
        // radius can occur.
        int rx = std::abs(x1) % 90, ry = std::abs(y1) % 70;
        expectClipEqualsCrop([&](RasterPane p, int dx, int dy) { rasterEllipse(p, x - dx, y - dy, rx, ry, 4); },
                             rng, "ellipse");
    }
}

// Every segment length of both encoder rules, drawn plain, remapped and
// shaded into a clip pane, against the picture itself.
TEST(Raster, BothSegmentRulesDrawThePictureInEveryMode)
{
    std::mt19937 rng(21);
    uint8_t remap[256], shade[256];
    // Since 37 is odd, no two indices share a remap value; index 7 gives 260, which wraps to 4.
    // The exclusive or changes each background value, so a pixel that was not shaded cannot pass
    // as shaded.
    for (int i = 0; i < 256; ++i) {
        remap[i] = uint8_t(i * 37 + 1);
        shade[i] = uint8_t(i ^ 0x5A);
    }
    rasterSetRemapTable(remap);
    for (int n = 0; n < 60; ++n) {
        RandomShape s = randomShape(rng);
        // Each second shape gets a new picture up to 400 wide with its old height, so hotY stays
        // valid while hotX has to be drawn again. The table already in s no longer fits, which is
        // why the loop below encodes its own.
        if (n % 2) {  // long literals and runs, up to several times 127
            s.w = 1 + int(rng() % 400);
            s.pic = Bytes(size_t(s.w) * s.h);
            // About one pixel in 50 is a gap. Two thirds of the others take a colour shared by a
            // block of 97 pixels, so pixel 200 gets 200 / 97 + 1 = 3; the rest are random from 1
            // to 250.
            for (size_t i = 0; i < s.pic.size(); ++i)
                s.pic[i] = rng() % 50 == 0 ? 0 : rng() % 3 ? uint8_t(i / 97 % 250 + 1) : uint8_t(1 + rng() % 250);
            s.hotX = int(rng() % size_t(s.w));
        }
        std::uniform_int_distribution<int> pos(-80, 250);
        int x = pos(rng), y = pos(rng);
        // The left and top edges stay below 60 while the right edge is at least 100 and the bottom
        // at least 60, so the pane is never empty and always fits the 200 x 120 canvas.
        int cx0 = int(rng() % 60), cy0 = int(rng() % 60), cx1 = 100 + int(rng() % 100), cy1 = 60 + int(rng() % 60);
        for (ShapeSegments rule : {SHAPE_SEGMENTS_STANDARD, SHAPE_SEGMENTS_FOR_DRAWING}) {
            Bytes tab = encode(s.pic, s.w, s.h, s.hotX, s.hotY, 0, rule);
            Bytes work(size_t(s.w) * s.h);
            for (int mode = 0; mode < 3; ++mode) {
                Canvas c(200, 120), fresh(200, 120);
                RasterPane pane = c.pane(cx0, cy0, cx1, cy1);
                if (mode == 0)
                    rasterShape(pane, table(tab), 0, x - cx0, y - cy0);
                else if (mode == 1)
                    rasterShapeRemapped(pane, table(tab), 0, x - cx0, y - cy0);
                else
                    rasterShapeShaded(pane, table(tab), 0, x - cx0, y - cy0, work.data(), 0, 65536, 65536, 0, shade);
                for (int py = 0; py < 120; ++py)
                    for (int px = 0; px < 200; ++px) {
                        // Works back from canvas to picture: with x 50 and hotX 10, column 45
                        // shows picture column 5. Positions outside the picture count as index 0,
                        // the same as a gap.
                        int u = px - x + s.hotX, v = py - y + s.hotY;
                        uint8_t p = u >= 0 && u < s.w && v >= 0 && v < s.h ? s.pic[size_t(v) * s.w + u] : 0;
                        bool inside = px >= cx0 && px <= cx1 && py >= cy0 && py <= cy1;
                        uint8_t bg = fresh.at(px, py);
                        // Plain and remapped pixels come from the picture's index, whereas shading
                        // looks up the background and uses the picture only as a mask.
                        uint8_t want = !inside || !p ? bg : mode == 0 ? p : mode == 1 ? remap[p] : shade[bg];
                        ASSERT_EQ(c.at(px, py), want) << "shape " << n << " rule " << rule << " mode " << mode
                                                      << " at " << px << "," << py;
                    }
            }
        }
    }
}

TEST(Raster, RemapAndShadeTablesApplyExactly)
{
    std::mt19937 rng(3);
    RandomShape s = randomShape(rng);
    uint8_t remap[256], shade[256];
    for (int i = 0; i < 256; ++i) {
        remap[i] = uint8_t(i * 37 + 1);
        shade[i] = uint8_t(i ^ 0x5A);
    }
    rasterSetRemapTable(remap);
    remap[5] = 0;  // the routine keeps its own copy
    Canvas plain(150, 120), mapped(150, 120), shaded(150, 120), fresh(150, 120);
    Bytes work(size_t(s.w) * s.h);
    rasterShape(plain.whole(), table(s.tab), 0, 50, 50);
    rasterShapeRemapped(mapped.whole(), table(s.tab), 0, 50, 50);
    rasterShapeShaded(shaded.whole(), table(s.tab), 0, 50, 50, work.data(), 0, 65536, 65536, 0, shade);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x) {
            // Comparing with the fresh canvas misses a picture pixel that happens to equal the
            // background under it, so the picture is consulted too. The bounds are tested before
            // the index is formed, because the shape at (50, 50) covers only part of the canvas.
            bool covered = plain.at(x, y) != fresh.at(x, y) ||
                           (x - 50 + s.hotX >= 0 && x - 50 + s.hotX < s.w && y - 50 + s.hotY >= 0 &&
                            y - 50 + s.hotY < s.h && s.pic[size_t(y - 50 + s.hotY) * s.w + x - 50 + s.hotX] != 0);
            if (covered) {
                ASSERT_EQ(mapped.at(x, y), uint8_t(shapeRemapTable[plain.at(x, y)]));
                ASSERT_EQ(shaded.at(x, y), uint8_t(fresh.at(x, y) ^ 0x5A));
            } else {
                ASSERT_EQ(mapped.at(x, y), fresh.at(x, y));
                ASSERT_EQ(shaded.at(x, y), fresh.at(x, y));
            }
        }
}

TEST(Raster, StatusCodesAndEdgePlacement)
{
    Bytes pic(10 * 6, 3);
    Bytes tab = encode(pic, 10, 6, 0, 0);
    Canvas c(40, 30);
    RasterWindow none{nullptr, -1, -1, 1, 1};
    EXPECT_EQ(rasterShape(RasterPane{&none, 0, 0, 10, 10}, table(tab), 0, 0, 0), -1);
    EXPECT_EQ(rasterShape(c.pane(20, 20, 10, 10), table(tab), 0, 0, 0), -2);
    // Six rows placed at -6 fill rows -6 to -1 of the pane, so the last one ends just above its
    // first row.
    EXPECT_EQ(rasterShape(c.pane(0, 10, 39, 29), table(tab), 0, 5, -6), -3);  // entirely above
    // A picture made of transparent pixels alone encodes to an empty shape, which has a status of
    // its own.
    Bytes empty = encode(Bytes(16, 0), 4, 4, 0, 0);
    EXPECT_EQ(rasterShape(c.whole(), table(empty), 0, 5, 5), -4);

    // Touching the pane edges draws fully; one column beyond clips one column.
    Canvas d(40, 30);
    // The pane is 10 x 6, exactly the size of the picture.
    EXPECT_EQ(rasterShape(d.pane(5, 5, 14, 10), table(tab), 0, 0, 0), 0);
    for (int x = 5; x <= 14; ++x)
        EXPECT_EQ(d.at(x, 5), 3);
    Canvas e(40, 30), fresh(40, 30);
    // At -1 the picture covers canvas columns 4 to 13: column 4 is cut off by the pane, 13 is the
    // last one drawn, and 14 keeps its background.
    rasterShape(e.pane(5, 5, 20, 20), table(tab), 0, -1, 0);
    EXPECT_EQ(e.at(4, 5), fresh.at(4, 5));
    EXPECT_EQ(e.at(5, 5), 3);
    EXPECT_EQ(e.at(13, 5), 3);
    EXPECT_EQ(e.at(14, 5), fresh.at(14, 5));
}

TEST(Raster, TransformIdentityThroughWorkBufferDropsIndex255)
{
    Bytes pic = {1, 255, 2, 3, 4, 255};
    // With the hot spot at (1, 1) and a draw at (10, 10), the picture covers columns 9 to 11 and
    // rows 9 and 10, so the 255 in its first row lands on (10, 9).
    Bytes tab = encode(pic, 3, 2, 1, 1);
    Canvas direct(20, 20), turned(20, 20), fresh(20, 20);
    Bytes work(6);
    rasterShapeTransformed(direct.whole(), table(tab), 0, 10, 10, work.data(), 0, 65536, 65536, 0);
    // A full turn of 3600 gives the same placement as angle 0 but goes through the work buffer,
    // where 255 marks an empty pixel. The two results may therefore differ only where the picture
    // holds 255.
    rasterShapeTransformed(turned.whole(), table(tab), 0, 10, 10, work.data(), 3600, 65536, 65536, 0);
    EXPECT_EQ(direct.at(10, 9), 255);
    EXPECT_EQ(turned.at(10, 9), fresh.at(10, 9));
    for (int y = 9; y <= 10; ++y)
        for (int x = 9; x <= 11; ++x)
            if (direct.at(x, y) != 255) {
                EXPECT_EQ(turned.at(x, y), direct.at(x, y)) << x << "," << y;
            }
}

TEST(Raster, RotationAndMirror)
{
    // A 5x1 bar with its hot spot at the left end, turned 90 degrees, points down.
    Bytes pic = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5};
    Bytes tab = encode(pic, 5, 2, 0, 0);
    Canvas c(30, 30), fresh(30, 30);
    Bytes work(10);
    // A quarter turn sends picture pixel (x, y) to (-y, x) from the hot spot, so the end of the
    // first row lands on (10, 14) and that of the second on (9, 14).
    rasterShapeTransformed(c.whole(), table(tab), 0, 10, 10, work.data(), 900, 65536, 65536, 0);
    EXPECT_EQ(c.at(10, 10), 1);
    EXPECT_EQ(c.at(10, 14), 5);
    EXPECT_EQ(c.at(9, 14), 5);
    Canvas m(30, 30);
    rasterShapeTransformed(m.whole(), table(tab), 0, 10, 10, work.data(), 0, -65536, 65536, 0);
    EXPECT_EQ(m.at(10, 10), 1);
    EXPECT_EQ(m.at(6, 10), 5);
    Canvas big(30, 30);
    // At double size picture pixel (4, 1) moves to 8 right and 2 down, which is (18, 12).
    rasterShapeTransformed(big.whole(), table(tab), 0, 10, 10, work.data(), 0, 131072, 131072, 0);
    EXPECT_EQ(big.at(10, 10), 1);
    EXPECT_EQ(big.at(18, 10), 5);
    EXPECT_EQ(big.at(18, 12), 5);
}

TEST(Raster, SinCosAndRotatePoint)
{
    // The expected cosine and sine have 65536 as 1. At 45 degrees 65536 x 0.70711 rounds to 46341.
    // Angles outside one turn wrap, so 4500 equals 900.
    struct Case { int angle; int32_t c, s; } cases[] = {
        {0, 65536, 0}, {900, 0, 65536}, {1800, -65536, 0}, {2700, 0, -65536}, {3600, 65536, 0},
        {-900, 0, -65536}, {4500, 0, 65536}, {450, 46341, 46341}, {1350, -46341, 46341},
    };
    for (const Case& k : cases) {
        int32_t c, s;
        rasterSinCos(k.angle, &c, &s);
        EXPECT_EQ(c, k.c) << k.angle;
        EXPECT_EQ(s, k.s) << k.angle;
    }
    RasterPoint p = rasterRotateScalePoint({10, 0}, {0, 0}, 900, 65536, 65536);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 10);  // clockwise on screen
    // The offset from the centre is (10, 5); half width and mirrored height make it (5, -5), and
    // adding the centre (3, 2) back gives (8, -3).
    p = rasterRotateScalePoint({13, 7}, {3, 2}, 0, 65536 / 2, -65536);
    EXPECT_EQ(p.x, 8);
    EXPECT_EQ(p.y, -3);
}

TEST(Raster, LinesClipToTheSamePixels)
{
    Canvas full(20, 10), half(20, 10), fresh(20, 10);
    // The usual background already holds 200 at (1, 5) on this size, which would spoil the count
    // of line pixels, so the canvases are cleared.
    for (Canvas* c : {&full, &half, &fresh})
        for (auto& p : c->px) p = 0;
    EXPECT_EQ(rasterLine(full.whole(), 0, 0, 10, 4, 200), 0);
    // The same line, moved by the pane's origin and so starting five columns left of it. Clipping
    // must not restart the stepping, or the rows would shift against the full line. Status 0 means
    // drawn whole, 1 clipped and 2 nothing drawn.
    EXPECT_EQ(rasterLine(half.pane(5, 0, 19, 9), -5, 0, 5, 4, 200), 1);
    int count = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            count += full.at(x, y) == 200;
            if (x >= 5) {
                EXPECT_EQ(half.at(x, y), full.at(x, y)) << x << "," << y;
            } else {
                EXPECT_EQ(half.at(x, y), fresh.at(x, y));
            }
        }
    // The line is wider than it is high, so it has one pixel in each of the columns 0 to 10.
    EXPECT_EQ(count, 11);
    EXPECT_EQ(full.at(0, 0), 200);
    EXPECT_EQ(full.at(10, 4), 200);
    EXPECT_EQ(rasterLine(full.pane(0, 0, 5, 5), 10, 0, 20, 3, 1), 2);
    Canvas diag(10, 10);
    rasterLine(diag.whole(), 9, 9, 0, 0, 77);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(diag.at(i, i), 77);
}

TEST(Raster, EllipseAndFill)
{
    Canvas c(40, 30), fresh(40, 30);
    // With no height the ellipse becomes a line from column 14 to 26, 2 x 6 + 1 = 13 pixels. None
    // of them has 9 as its background, so comparing with the fresh canvas counts them all.
    rasterEllipse(c.whole(), 20, 15, 6, 0, 9);
    int count = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (c.at(x, y) != fresh.at(x, y)) {
                ++count;
                EXPECT_EQ(y, 15);
            }
    EXPECT_EQ(count, 13);
    Canvas e(40, 30);
    // The four extremes lie at the centre plus or minus 8 and 5. The centre itself stays unpainted
    // because only the outline is drawn.
    rasterEllipse(e.whole(), 20, 15, 8, 5, 9);
    EXPECT_EQ(e.at(28, 15), 9);
    EXPECT_EQ(e.at(12, 15), 9);
    EXPECT_EQ(e.at(20, 10), 9);
    EXPECT_EQ(e.at(20, 20), 9);
    EXPECT_NE(e.at(20, 15), 9);
    Canvas f(10, 10);
    // The pane overhangs the 10 x 10 canvas on the left and at the bottom, so only columns 0 to 4
    // and rows 2 to 9 are filled.
    EXPECT_EQ(rasterPaneFill(f.pane(-3, 2, 4, 20), 66), 0);
    EXPECT_EQ(f.at(0, 2), 66);
    EXPECT_EQ(f.at(4, 9), 66);
    EXPECT_NE(f.at(5, 9), 66);
    EXPECT_NE(f.at(0, 1), 66);
}

TEST(Raster, PaneToShape)
{
    Canvas c(20, 10);
    for (auto& p : c.px) p = 0;
    // Without an output buffer only the size comes back. An empty pane still needs 40 bytes; the
    // shape itself begins at byte 16.
    EXPECT_EQ(rasterPaneToShape(c.whole(), 0, 0, 0, nullptr), 40);
    uint8_t out[64];
    EXPECT_EQ(rasterPaneToShape(c.whole(), 0, 0, 0, out), 40);
    EXPECT_TRUE(shapeViewOf(out + 16).empty());

    Canvas r(140, 1);
    for (auto& p : r.px) p = 0;
    for (int x = 0; x < 130; ++x) r.px[size_t(x) + 5] = 9;
    uint8_t row[64];
    int32_t n = rasterPaneToShape(r.whole(), 0, 0, 0, row);
    ASSERT_EQ(n, 40 + 5);
    // The 130 equal pixels split into runs of 127 and 3, whose length bytes hold twice the count:
    // 254 and 6. The five empty columns on the left take no bytes, as the shape's x0 accounts for
    // them.
    const uint8_t want[] = {254, 9, 6, 9, 0};
    EXPECT_EQ(0, memcmp(row + 40, want, 5));
    ShapeView v = shapeViewOf(row + 16);
    EXPECT_EQ(v.x0, 5);
    EXPECT_EQ(v.x1, 134);
}

TEST(Raster, ExtremeCoordinatesAndScalesStayInTheWindow)
{
    std::mt19937 rng(21);
    RandomShape s = randomShape(rng);
    Bytes work(size_t(s.w) * s.h);
    // The extremes are halved so that negating y for the line below cannot overflow an int.
    const int big[] = {INT32_MIN / 2, -100000, -1, 0, 77, 100000, INT32_MAX / 2};
    const int32_t scales[] = {1, 65536, 1 << 20, 1 << 24, INT32_MAX, INT32_MIN, -(1 << 22)};

    // A 60 x 40 window in the middle of a larger block, and a pane inside
    // it: every byte outside the pane, in the window or beyond it, is a
    // guard that no drawing may touch.
    constexpr int W = 60, H = 40, SPARE = 8192;
    constexpr int X0 = 9, Y0 = 7, X1 = 48, Y1 = 30;
    constexpr uint8_t GUARD = 0xA5;
    // The guard bytes take in 8192 bytes on either side of the window, so a write that runs off
    // its first or last row is noticed too.
    Bytes block(size_t(SPARE) * 2 + W * H, GUARD);
    uint8_t* pixels = block.data() + SPARE;
    // Only the pane is cleared. The drawing colours are never 0, so a nonzero byte in it later
    // proves that something was drawn.
    for (int y = Y0; y <= Y1; ++y)
        for (int x = X0; x <= X1; ++x)
            pixels[y * W + x] = 0;
    RasterWindow win{pixels, W - 1, H - 1, 1, 1};
    RasterPane pane{&win, X0, Y0, X1, Y1};
    // Turns an index into the block back into window coordinates. The pane's first pixel (9, 7) is
    // at 8192 + 7 x 60 + 9 = 8621.
    auto inPane = [&](size_t i) {
        if (i < SPARE || i >= SPARE + size_t(W) * H)
            return false;
        int x = int(i - SPARE) % W, y = int(i - SPARE) / W;
        return x >= X0 && x <= X1 && y >= Y0 && y <= Y1;
    };
    auto touchedGuards = [&] {
        int n = 0;
        for (size_t i = 0; i < block.size(); ++i)
            n += !inPane(i) && block[i] != GUARD;
        return n;
    };

    for (int x : big)
        for (int y : big) {
            SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
            rasterShape(pane, table(s.tab), 0, x, y);
            ASSERT_EQ(touchedGuards(), 0) << "shape";
            rasterLine(pane, x, y, -y, x, 1);
            ASSERT_EQ(touchedGuards(), 0) << "line";
            rasterEllipse(pane, x, y, 30, 20, 2);
            rasterEllipse(pane, x, y, INT32_MAX, 0, 2);
            rasterEllipse(pane, x, y, INT32_MIN, y, 2);
            ASSERT_EQ(touchedGuards(), 0) << "ellipse";
            for (int32_t sc : scales) {
                // The remainder brings huge positions back near the pane, 100000 to 0 and
                // INT32_MIN / 2 to -24, so that the extreme scales are tried on shapes close
                // enough to reach it.
                rasterShapeTransformed(pane, table(s.tab), 0, x % 200, y % 200, work.data(), 450, sc, sc, 0);
                ASSERT_EQ(touchedGuards(), 0) << "transformed at scale " << sc;
            }
        }
    // The calls near the pane did draw into it.
    int drawn = 0;
    for (int y = Y0; y <= Y1; ++y)
        for (int x = X0; x <= X1; ++x)
            drawn += pixels[y * W + x] != 0;
    // The pane has 40 x 24 = 960 pixels, and more than 240 must be painted. Without this check,
    // routines that drew nothing at all would pass the guard tests.
    EXPECT_GT(drawn, (X1 - X0 + 1) * (Y1 - Y0 + 1) / 4);
}
