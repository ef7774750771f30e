/*
 * Draws into 8-bit palette-indexed windows: run-length coded shapes, lines, fills, ellipses and
 * the first image of a GIF. The pixel routines use prologue to turn a pane into clamped bounds, or
 * to get the code to return when there is nothing to draw on. Positions count from the pane's
 * unclamped corner, so a pane partly off the window keeps its contents in place. Plain, remapped
 * and shaded shapes share one row decoder with exchangeable writers; a rotated or scaled shape is
 * first drawn into a work buffer and then sampled. The remap table, the active shade table and the
 * GIF tables are shared, so draws that use them must not overlap in time.
 */
#include "display/raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// Indexed by the shape's colour. It stays in force until the next rasterSetRemapTable; before the
// first one it maps each colour to 0.
uint8_t shapeRemapTable[256];
// Cosines of 0 to 90 degrees in tenths of a degree, with 65536 standing for 1.0: entry 600 is
// 32768.
int32_t cosineTable[901];

namespace {

// Runs during static initialisation, so rasterSinCos needs no setup call once main has started.
struct CosineTableInit {
    CosineTableInit()
    {
        for (int i = 0; i <= 900; ++i)
            cosineTable[i] = int32_t(std::lround(std::cos(i / 10.0 * M_PI / 180.0) * 65536.0));
        cosineTable[900] = 0;
    }
};
CosineTableInit cosineTableInit;

// The effective drawing area of a pane, in window pixels.
struct Area {
    uint8_t* buffer;
    size_t stride;
    int64_t ox, oy;          // the pane's unclamped top-left
    int64_t x0, y0, x1, y1;  // clamped, inclusive
    // Checks nothing; callers clip first.
    uint8_t* at(int64_t x, int64_t y) const { return buffer + size_t(y) * stride + size_t(x); }
    bool inside(int64_t x, int64_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

int prologue(const RasterPane& pane, Area& a)
{
    const RasterWindow* w = pane.window;
    // xMax and yMax are the last valid column and row, so -1 means no pixels. The sum is made in
    // 64 bits because the largest int plus one would overflow.
    if (!w || !w->buffer || int64_t(w->xMax) + 1 <= 0 || int64_t(w->yMax) + 1 <= 0)
        return RASTER_NO_PIXELS;
    a.buffer = w->buffer;
    a.stride = size_t(w->xMax) + 1;
    // Kept apart from the clamped bounds: for a pane starting at -5, pane column 5 falls on window
    // column 0.
    a.ox = pane.x0;
    a.oy = pane.y0;
    a.x0 = std::max<int64_t>(pane.x0, 0);
    a.y0 = std::max<int64_t>(pane.y0, 0);
    a.x1 = std::min<int64_t>(pane.x1, w->xMax);
    a.y1 = std::min<int64_t>(pane.y1, w->yMax);
    if (a.x1 < a.x0 || a.y1 < a.y0)
        return RASTER_EMPTY_PANE;
    return 0;
}

enum { OUT_LEFT = 1, OUT_RIGHT = 2, OUT_ABOVE = 4, OUT_BELOW = 8 };

// A bit shared by two points means both lie beyond the same edge, so nothing between them can be
// visible. Two zero codes mean both points are inside.
int outcode(const Area& a, int64_t x, int64_t y)
{
    int c = 0;
    if (x < a.x0) c |= OUT_LEFT;
    else if (x > a.x1) c |= OUT_RIGHT;
    if (y < a.y0) c |= OUT_ABOVE;
    else if (y > a.y1) c |= OUT_BELOW;
    return c;
}

// The row loops are built twice on x86-64, the second time with 32-byte
// moves for processors that have them; the loader picks one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QM_WIDE_MOVES __attribute__((target_clones("avx2", "default")))
#else
#define QM_WIDE_MOVES
#endif

// Short copies and fills without a library call: the segments of a shape
// row are at most 127 bytes and mostly short, so fixed-size moves (two of
// them overlapping for the odd lengths) beat memcpy's dispatch.
inline void copyBytes(uint8_t* d, const uint8_t* s, size_t k)
{
    // The last move is aligned to the end and may overlap the one before: 40 bytes go as 0 to 31
    // and then 8 to 39. Overlapping moves repeat the same bytes, provided source and destination
    // are separate.
    if (k >= 32) {
        size_t i = 0;
        for (; i + 32 <= k; i += 32)
            std::memcpy(d + i, s + i, 32);
        if (i < k)
            std::memcpy(d + k - 32, s + k - 32, 32);
    } else if (k >= 16) {
        std::memcpy(d, s, 16);
        std::memcpy(d + k - 16, s + k - 16, 16);
    } else if (k >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + k - 8, s + k - 8, 8);
    } else if (k >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + k - 4, s + k - 4, 4);
    } else if (k >= 2) {
        std::memcpy(d, s, 2);
        std::memcpy(d + k - 2, s + k - 2, 2);
    } else if (k) {
        *d = *s;
    }
}

inline void fillBytes(uint8_t* d, uint8_t v, size_t k)
{
    // The multiplication repeats the byte in all eight places: 0x12 becomes 0x1212121212121212.
    const uint64_t v8 = uint64_t(v) * 0x0101010101010101ull;
    if (k >= 8) {
        size_t i = 0;
        for (; i + 8 <= k; i += 8)
            std::memcpy(d + i, &v8, 8);
        if (i < k)
            std::memcpy(d + k - 8, &v8, 8);
    } else if (k >= 4) {
        const uint32_t v4 = uint32_t(v8);
        std::memcpy(d, &v4, 4);
        std::memcpy(d + k - 4, &v4, 4);
    } else {
        for (size_t i = 0; i < k; ++i)
            d[i] = v;
    }
}

// How shape pixels reach the destination.
struct PlainWrite {
    static void run(uint8_t* d, uint8_t v, int k) { fillBytes(d, v, size_t(k)); }
    static void literal(uint8_t* d, const uint8_t* s, int k) { copyBytes(d, s, size_t(k)); }
};
// Eight table look-ups gathered into one store.
inline void mapBytes(uint8_t* d, const uint8_t* s, size_t k, const uint8_t* t)
{
    // Eight bytes are read before they are written, so d and s may be the same address, as they
    // are when shading. A value returns to the shift it came from, so the machine's byte order
    // does not matter.
    size_t i = 0;
    for (; i + 8 <= k; i += 8) {
        uint64_t in;
        std::memcpy(&in, s + i, 8);
        uint64_t outWord = 0;
        for (int b = 0; b < 8; ++b)
            outWord |= uint64_t(t[(in >> (8 * b)) & 0xFF]) << (8 * b);
        std::memcpy(d + i, &outWord, 8);
    }
    for (; i < k; ++i)
        d[i] = t[s[i]];
}

struct RemapWrite {
    // The pixels of a run share one colour, so a single look-up serves them.
    static void run(uint8_t* d, uint8_t v, int k) { fillBytes(d, shapeRemapTable[v], size_t(k)); }
    static void literal(uint8_t* d, const uint8_t* s, int k) { mapBytes(d, s, size_t(k), shapeRemapTable); }
};

// Darkens the destination under the shape's pixels (index 255 is a hole,
// as in the work buffer of the transformed draws).
const uint8_t* activeShade = nullptr;
struct ShadeWrite {
    static void run(uint8_t* d, uint8_t v, int k)
    {
        if (v == 255)
            return;
        // Beyond the hole test the shape's own colour is ignored; the destination is both the
        // source and the target of the look-up.
        mapBytes(d, d, size_t(k), activeShade);
    }
    static void literal(uint8_t* d, const uint8_t* s, int k)
    {
        const uint8_t* t = activeShade;
        // Holes are rare: a literal without one darkens all its bytes.
        if (!std::memchr(s, 255, size_t(k))) {
            mapBytes(d, d, size_t(k), t);
            return;
        }
        for (int i = 0; i < k; ++i)
            if (s[i] != 255)
                d[i] = t[d[i]];
    }
};

// Reads past one row's controls without drawing.
const uint8_t* skipRow(const uint8_t* p)
{
    // A row is a list of control bytes. 0 ends it; 1 is followed by a count of pixels to leave
    // alone; an even value is a run of half that many pixels of the next byte; another odd value
    // is followed by half that many literal bytes, rounded down. So 6, 9 is three pixels of colour
    // 9, and 7 precedes three literals.
    for (;;) {
        uint8_t c = *p++;
        if (c == 0)
            return p;
        if (c == 1 || (c & 1) == 0)
            ++p;
        else
            p += c >> 1;
    }
}

// Does no bounds checks: the shape's whole box must lie inside the area, which drawShapeWith tests
// beforehand.
template <class W>
QM_WIDE_MOVES void drawRowsUnclipped(const Area& a, const ShapeView& s, int64_t bx, int64_t by)
{
    const uint8_t* p = s.rows;
    uint8_t* line = a.at(bx, by);
    for (int row = 0; row < s.height(); ++row, line += a.stride) {
        uint8_t* d = line;
        for (;;) {
            uint8_t c = *p++;
            if (c == 0)
                break;
            if (c == 1) {
                d += *p++;
            } else if ((c & 1) == 0) {
                int k = c >> 1;
                W::run(d, *p++, k);
                d += k;
            } else {
                int k = c >> 1;
                W::literal(d, p, k);
                d += k;
                p += k;
            }
        }
    }
}

template <class W>
QM_WIDE_MOVES void drawRowsClipped(const Area& a, const ShapeView& s, int64_t bx, int64_t by)
{
    const uint8_t* p = s.rows;
    for (int row = 0; row < s.height(); ++row) {
        int64_t y = by + row;
        if (y > a.y1)
            break;
        // Row lengths are not stored, so a row above the area still has to be read through to find
        // the next one.
        if (y < a.y0) {
            p = skipRow(p);
            continue;
        }
        uint8_t* line = a.buffer + size_t(y) * a.stride;
        int64_t x = bx;
        for (;;) {
            uint8_t c = *p++;
            if (c == 0)
                break;
            if (c == 1) {
                x += *p++;
                continue;
            }
            int k = c >> 1;
            // The visible part of a segment. With x = -3, k = 10 and the area starting at 0, l is
            // 0 and r is 6, so a literal draws seven bytes starting at its fourth.
            int64_t l = std::max(x, a.x0), r = std::min(x + k - 1, a.x1);
            if ((c & 1) == 0) {
                if (l <= r)
                    W::run(line + l, *p, int(r - l + 1));
                // The data is consumed even when nothing was visible, or the next control byte
                // would be read from the wrong place.
                ++p;
            } else {
                if (l <= r)
                    W::literal(line + l, p + (l - x), int(r - l + 1));
                p += k;
            }
            x += k;
        }
    }
}

template <class W>
int32_t drawShapeWith(RasterPane pane, const ShapeTable* table, int n, int x, int y)
{
    Area a;
    if (int r = prologue(pane, a))
        return r;
    ShapeView s = shapeView(table, n);
    if (s.empty())
        return RASTER_EMPTY_SHAPE;
    // The shape's bounds are relative to its own origin, which lands on (x, y) of the pane.
    int64_t bx0 = a.ox + x + s.x0, by0 = a.oy + y + s.y0;
    int64_t bx1 = a.ox + x + s.x1, by1 = a.oy + y + s.y1;
    int c0 = outcode(a, bx0, by0), c1 = outcode(a, bx1, by1);
    if (c0 & c1)
        return RASTER_OUTSIDE;
    // Two opposite corners inside mean the whole box is inside, so the row loop can do without
    // clipping.
    if ((c0 | c1) == 0)
        drawRowsUnclipped<W>(a, s, bx0, by0);
    else
        drawRowsClipped<W>(a, s, bx0, by0);
    return RASTER_DRAWN;
}

// Multiplies by a 16.16 factor and rounds to the nearest whole number, halves upwards: 3 times
// 32768 is 1.5 and gives 2.
int64_t fixMul(int64_t a, int64_t b) { return (a * b + 32768) >> 16; }

struct Vertex {
    int64_t x, y;  // screen pixels
    int64_t u, v;  // work-buffer pixels
};

// Steps 2 to 5 of a transformed draw; shade null copies the shape.
int32_t drawTransformed(RasterPane pane, const ShapeTable* table, int n, int x, int y, uint8_t* work, int angle,
                        int32_t xScale, int32_t yScale, bool remap, const uint8_t* shade)
{
    Area a;
    if (int r = prologue(pane, a))
        return r;
    ShapeView s = shapeView(table, n);
    if (s.empty())
        return RASTER_EMPTY_SHAPE;
    // Beyond 256 times the picture would only be single texels; such scales
    // draw nothing rather than overflow the fixed-point steps.
    if (xScale > (1 << 24) || xScale < -(1 << 24) || yScale > (1 << 24) || yScale < -(1 << 24))
        return RASTER_DRAWN;
    const int w = s.width(), h = s.height();
    // The work buffer must hold w * h bytes. It is filled with 255 as the mark for a hole, so
    // pixels of the shape that have colour 255 disappear as well.
    RasterWindow tw{work, w - 1, h - 1, 1, 1};
    RasterPane tp{&tw, 0, 0, w - 1, h - 1};
    rasterPaneFill(tp, 255);
    if (remap)
        rasterShapeRemapped(tp, table, n, -s.x0, -s.y0);
    else
        rasterShape(tp, table, n, -s.x0, -s.y0);

    // The shape's origin in work-buffer coordinates, so turning and scaling leave that point in
    // place.
    const RasterPoint pivot{-s.x0, -s.y0};
    const RasterPoint corner[4] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    Vertex vx[4];
    int all = OUT_LEFT | OUT_RIGHT | OUT_ABOVE | OUT_BELOW;
    bool sameY = true;
    for (int i = 0; i < 4; ++i) {
        RasterPoint r = rasterRotateScalePoint(corner[i], pivot, angle, xScale, yScale);
        // Subtracting the pivot gives the offset from the origin. With s.x0 = -4 the pivot is 4;
        // at double size, unturned, corner 0 moves to -4 and ends up at x - 8.
        vx[i].x = int64_t(r.x) - pivot.x + x + a.ox;
        vx[i].y = int64_t(r.y) - pivot.y + y + a.oy;
        vx[i].u = corner[i].x;
        vx[i].v = corner[i].y;
        all &= outcode(a, vx[i].x, vx[i].y);
        if (vx[i].y != vx[0].y)
            sameY = false;
    }
    // Either the four corners lie beyond one common edge, or the picture has collapsed to no
    // height. Both count as drawn.
    if (all || sameY)
        return RASTER_DRAWN;

    int64_t top = vx[0].y, bottom = vx[0].y;
    for (const Vertex& v : vx) {
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    top = std::max(top, a.y0);
    bottom = std::min(bottom, a.y1);
    // For each row the edges crossing it are intersected, and the leftmost and rightmost hits
    // bound the span. The turned rectangle has no dents, so one span per row is enough.
    for (int64_t row = top; row <= bottom; ++row) {
        bool any = false;
        int64_t lx = 0, lu = 0, lv = 0, rx = 0, ru = 0, rv = 0;
        for (int e = 0; e < 4; ++e) {
            const Vertex* p = &vx[e];
            const Vertex* q = &vx[(e + 1) & 3];
            // A level edge would divide by zero, and its end points belong to the neighbouring
            // edges anyway.
            if (p->y == q->y)
                continue;
            if (p->y > q->y)
                std::swap(p, q);
            if (row < p->y || row > q->y)
                continue;
            const int64_t dy = q->y - p->y, k = row - p->y;
            // Far-flung corners of huge scales stay representable.
            auto walk = [&](int64_t a, int64_t b) {
                // 16.16 with a half added, so the later shift rounds. From 10 to 13 over two rows,
                // the first step gives 10 + 0.5 + 1.5 = 12.
                __int128 v = __int128(a) * 65536 + 32768 + (__int128(b - a) * 65536 / dy) * k;
                return int64_t(std::clamp<__int128>(v, -(__int128(1) << 62), __int128(1) << 62));
            };
            int64_t ex = walk(p->x, q->x);
            int64_t eu = walk(p->u, q->u);
            int64_t ev = walk(p->v, q->v);
            if (!any || ex < lx) { lx = ex; lu = eu; lv = ev; }
            if (!any || ex > rx) { rx = ex; ru = eu; rv = ev; }
            any = true;
        }
        if (!any)
            continue;
        int64_t c0 = lx >> 16, c1 = rx >> 16;
        int64_t span = c1 - c0;
        // Steps through the work buffer per screen column; a span of one pixel needs none, and the
        // test avoids dividing by zero.
        int64_t du = span > 0 ? (ru - lu) / span : 0;
        int64_t dv = span > 0 ? (rv - lv) / span : 0;
        int64_t from = std::max(c0, a.x0), to = std::min(c1, a.x1);
        if (from > to)
            continue;
        // Columns cut off at the left still advance u and v, so clipping does not shift the
        // picture.
        int64_t u = int64_t(lu + __int128(du) * (from - c0)), v = int64_t(lv + __int128(dv) * (from - c0));
        uint8_t* d = a.buffer + size_t(row) * a.stride;
        for (int64_t col = from; col <= to; ++col, u += du, v += dv) {
            int64_t tu = u >> 16, tv = v >> 16;
            // Rounding can carry a sample just past the buffer's edge; such pixels are left out.
            if (tu < 0 || tu >= w || tv < 0 || tv >= h)
                continue;
            uint8_t px = work[size_t(tv) * w + size_t(tu)];
            if (px == 255)
                continue;
            d[col] = shade ? shade[d[col]] : px;
        }
    }
    return RASTER_DRAWN;
}

}  // namespace

// ---- shapes -----------------------------------------------------------------

int32_t rasterShape(RasterPane pane, const ShapeTable* table, int n, int x, int y)
{
    return drawShapeWith<PlainWrite>(pane, table, n, x, y);
}

// Copies 256 entries, so the caller's table need not outlive the call.
void rasterSetRemapTable(const uint8_t* table) { std::memcpy(shapeRemapTable, table, sizeof shapeRemapTable); }

int32_t rasterShapeRemapped(RasterPane pane, const ShapeTable* table, int n, int x, int y)
{
    return drawShapeWith<RemapWrite>(pane, table, n, x, y);
}

int32_t rasterShapeTransformed(RasterPane pane, const ShapeTable* table, int n, int x, int y, uint8_t* work,
                               int angle, int32_t xScale, int32_t yScale, uint32_t flags)
{
    // With no change of size or angle the work buffer is not touched. Colour 255 is then drawn
    // like another colour, whereas the transformed path treats it as a hole.
    if (angle == 0 && xScale == 65536 && yScale == 65536)
        return (flags & 1) ? rasterShapeRemapped(pane, table, n, x, y) : rasterShape(pane, table, n, x, y);
    return drawTransformed(pane, table, n, x, y, work, angle, xScale, yScale, (flags & 1) != 0, nullptr);
}

int32_t rasterShapeShaded(RasterPane pane, const ShapeTable* table, int n, int x, int y, uint8_t* work, int angle,
                          int32_t xScale, int32_t yScale, uint32_t flags, const uint8_t* shadeTable)
{
    if (angle % 3600 == 0 && xScale == 65536 && yScale == 65536) {
        // Untransformed: straight over the shape's pixels.
        activeShade = shadeTable;
        // The writers are static functions without a table argument, so the shade table reaches
        // them through activeShade, which is set just for this draw.
        int32_t r = drawShapeWith<ShadeWrite>(pane, table, n, x, y);
        activeShade = nullptr;
        return r;
    }
    return drawTransformed(pane, table, n, x, y, work, angle, xScale, yScale, false, shadeTable);
}

// Takes tenths of a degree of either sign; -900 is folded to 2700.
void rasterSinCos(int angle, int32_t* cosOut, int32_t* sinOut)
{
    int a = angle % 3600;
    if (a < 0)
        a += 3600;
    const int32_t* T = cosineTable;
    int32_t c, s;
    // The table covers one quarter, so other angles are mirrored into it and the sine is read as
    // the cosine of the complement. For 1200 the cosine is -T[600] = -32768 and the sine is T[300]
    // = 56756.
    if (a <= 900) {
        c = T[a];
        s = T[900 - a];
    } else if (a <= 1800) {
        c = -T[1800 - a];
        s = T[a - 900];
    } else if (a <= 2700) {
        int b = 3600 - a;
        c = -T[1800 - b];
        s = -T[b - 900];
    } else {
        int b = 3600 - a;
        c = T[b];
        s = -T[900 - b];
    }
    *cosOut = c;
    *sinOut = s;
}

RasterPoint rasterRotateScalePoint(RasterPoint p, RasterPoint pivot, int angle, int32_t xScale, int32_t yScale)
{
    int32_t c, s;
    rasterSinCos(angle, &c, &s);
    // Scales along the shape's own axes first and rotates afterwards; swapping the two would skew
    // unevenly scaled shapes. At angle 900 and scale 65536, (5, 0) about (0, 0) becomes (0, 5).
    int64_t dx = fixMul(int64_t(p.x) - pivot.x, xScale);
    int64_t dy = fixMul(int64_t(p.y) - pivot.y, yScale);
    return RasterPoint{int32_t(pivot.x + fixMul(dx, c) - fixMul(dy, s)),
                       int32_t(pivot.y + fixMul(dy, c) + fixMul(dx, s))};
}

// ---- lines, fills, ellipses ---------------------------------------------------

int32_t rasterLine(RasterPane pane, int x0, int y0, int x1, int y1, uint32_t colour)
{
    Area a;
    if (int r = prologue(pane, a))
        return r;
    int64_t sx = a.ox + x0, sy = a.oy + y0, ex = a.ox + x1, ey = a.oy + y1;
    int c0 = outcode(a, sx, sy), c1 = outcode(a, ex, ey);
    if (c0 & c1)
        return LINE_OUTSIDE;
    bool clipped = (c0 | c1) != 0;
    const uint8_t value = uint8_t(colour);

    int64_t dx = ex - sx, dy = ey - sy;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // The longer axis advances one pixel per step, so the line has no gaps; the other axis follows
    // by a fraction.
    bool xMajor = adx >= ady;
    int64_t length = xMajor ? adx : ady;
    uint64_t slope;
    // The slope is a fraction of 2 to the 32nd. For (0, 0) to (4, 1) it is a quarter, and starting
    // from one half the rows are 0, 0, 1, 1, 1. A diagonal uses the value just below 1, which the
    // starting half makes up for.
    if (length == 0)
        slope = 0;
    else if (adx == ady)
        slope = 0xFFFFFFFFull;
    else
        slope = (uint64_t(xMajor ? ady : adx) << 32) / uint64_t(length);
    int64_t majStart = xMajor ? sx : sy, minStart = xMajor ? sy : sx;
    int64_t majStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int64_t minStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    int64_t majLo = xMajor ? a.x0 : a.y0, majHi = xMajor ? a.x1 : a.y1;
    int64_t minLo = xMajor ? a.y0 : a.x0, minHi = xMajor ? a.y1 : a.x1;

    // Steps k in 0..length whose major coordinate lies in the pane.
    int64_t kLo, kHi;
    // Turns the pane's limits into step numbers: a line starting at -5 and moving right enters a
    // pane at 0 with step 5.
    if (majStep > 0) {
        kLo = majLo - majStart;
        kHi = majHi - majStart;
    } else {
        kLo = majStart - majHi;
        kHi = majStart - majLo;
    }
    kLo = std::max<int64_t>(kLo, 0);
    kHi = std::min<int64_t>(kHi, length);
    bool drew = false;
    if (kLo <= kHi) {
        // Jumps to the value the full walk would have at this step, so a clipped line covers the
        // same pixels as an unclipped one.
        uint64_t acc = uint64_t(kLo) * slope + 0x80000000ull;
        int64_t maj = majStart + majStep * kLo;
        for (int64_t k = kLo; k <= kHi; ++k, maj += majStep, acc += slope) {
            int64_t mn = minStart + minStep * int64_t(acc >> 32);
            // The minor axis is tested pixel by pixel, since the step range above limits just the
            // major one.
            if (mn < minLo || mn > minHi)
                continue;
            if (xMajor)
                *a.at(maj, mn) = value;
            else
                *a.at(mn, maj) = value;
            drew = true;
        }
    }
    // Ends beyond different edges pass the first test, yet the line may still miss the pane, for
    // instance by cutting past a corner.
    if (!drew && clipped)
        return LINE_OUTSIDE;
    return clipped ? LINE_CLIPPED : LINE_UNCLIPPED;
}

int32_t rasterPaneFill(RasterPane pane, uint32_t colour)
{
    Area a;
    if (int r = prologue(pane, a))
        return r;
    for (int64_t y = a.y0; y <= a.y1; ++y)
        std::memset(a.at(a.x0, y), uint8_t(colour), size_t(a.x1 - a.x0 + 1));
    return RASTER_DRAWN;
}

int32_t rasterEllipse(RasterPane pane, int cx, int cy, int rx, int ry, uint32_t colour)
{
    // With one radius zero the ellipse is a straight line: rx 5 and ry 0 give 11 pixels in a row.
    // The sums are clamped to the int range rasterLine takes.
    if (rx == 0 || ry == 0) {
        auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        return rasterLine(pane, fit(int64_t(cx) - rx), fit(int64_t(cy) - ry), fit(int64_t(cx) + rx),
                          fit(int64_t(cy) + ry), colour);
    }
    // Radii past a million pixels are no outline anybody sees (and would
    // take seconds to walk).
    if (std::abs(int64_t(rx)) > (1 << 20) || std::abs(int64_t(ry)) > (1 << 20))
        return RASTER_DRAWN;
    Area a;
    if (int r = prologue(pane, a))
        return r;
    const uint8_t value = uint8_t(colour);
    const int64_t ccx = a.ox + cx, ccy = a.oy + cy;
    // One quarter is computed and mirrored. On the axes the same pixel is written twice, with the
    // same value.
    auto plot4 = [&](int64_t x, int64_t y) {
        const int64_t px[4] = {ccx + x, ccx - x, ccx + x, ccx - x};
        const int64_t py[4] = {ccy + y, ccy + y, ccy - y, ccy - y};
        for (int i = 0; i < 4; ++i)
            if (a.inside(px[i], py[i]))
                *a.at(px[i], py[i]) = value;
    };
    const int64_t rx2 = int64_t(rx) * rx, ry2 = int64_t(ry) * ry;  // radii are at most 2^20
    int64_t x = 0, y = ry < 0 ? -int64_t(ry) : ry;
    int64_t px = 2 * ry2 * x, py = 2 * rx2 * y;
    int64_t d = ry2 - rx2 * y + rx2 / 4;
    // The flat part: x advances each time and y drops when d says so, until the outline reaches 45
    // degrees. px and py carry 2 * ry2 * x and 2 * rx2 * y along without multiplying. For radii of
    // 2, this part plots (0, 2) and (1, 2).
    while (px < py) {
        plot4(x, y);
        if (d >= 0) {
            --y;
            py -= 2 * rx2;
            d -= py;
        }
        ++x;
        px += 2 * ry2;
        d += px + ry2;
    }
    // Re-bases the decision value for the steep part, where y drops each time and x advances when
    // d is negative. For radii of 2, d goes from 21 to 9 and the plots are (2, 1) and (2, 0).
    d += (3 * (rx2 - ry2) / 2 - (px + py)) / 2;
    while (y >= 0) {
        plot4(x, y);
        if (d < 0) {
            ++x;
            px += 2 * ry2;
            d += px;
        }
        --y;
        py -= 2 * rx2;
        d += rx2 - py;
    }
    return RASTER_DRAWN;
}

int32_t rasterPaneToShape(RasterPane pane, int transparent, int hotX, int hotY, uint8_t* out)
{
    const RasterWindow* w = pane.window;
    if (!w || !w->buffer)
        return RASTER_NO_PIXELS;
    return shapeEncodeWindow(w->buffer, w->xMax, w->yMax, pane.x0, pane.y0, pane.x1, pane.y1, transparent, hotX,
                             hotY, out);
}

// ---- GIF ------------------------------------------------------------------------

namespace {

struct GifImage {
    int background = 0;
    int width = 0, height = 0;
    bool interlaced = false;
    size_t data = 0;  // offset of the minimum code size byte
};

// Low byte first: 0x40, 0x01 is 320.
uint16_t gifU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Finds the first image of a GIF; false when the data is not one.
bool gifParse(const uint8_t* d, size_t n, GifImage& g)
{
    if (!d || n < 13 || std::memcmp(d, "GIF", 3) != 0)
        return false;
    g.background = d[11];
    size_t pos = 13;
    // The colour table is stepped over, not applied, so pixels keep the file's own indices. Its
    // size is 3 << (bits + 1), up to 768 bytes.
    if (d[10] & 0x80)
        pos += 3u << ((d[10] & 7) + 1);
    // Extension blocks (comments, graphic control) may stand before the image.
    while (pos < n && d[pos] == 0x21) {
        // Past the marker and label come sub-blocks, each led by its length; a zero length ends
        // the extension.
        pos += 2;
        while (pos < n && d[pos] != 0)
            pos += size_t(d[pos]) + 1;
        ++pos;
    }
    // The image descriptor takes ten bytes. Its left and top offsets are not read, so the picture
    // starts at the pane's corner.
    if (pos + 10 > n || d[pos] != 0x2C)
        return false;
    g.width = gifU16(d + pos + 5);
    g.height = gifU16(d + pos + 7);
    uint8_t flags = d[pos + 9];
    g.interlaced = (flags & 0x40) != 0;
    pos += 10;
    if (flags & 0x80)
        pos += 3u << ((flags & 7) + 1);
    if (pos >= n)
        return false;
    g.data = pos;
    return true;
}

// Reads LZW codes from the sub-blocks.
struct GifBits {
    const uint8_t* d;
    size_t n, pos;
    size_t blockLeft = 0;
    uint32_t acc = 0;
    int bits = 0;
    bool ended = false;
    bool byte(uint8_t& b)
    {
        if (ended)
            return false;
        // Code data is cut into blocks with a length byte in front. Loading the next length here
        // lets a code straddle two blocks.
        if (blockLeft == 0) {
            if (pos >= n || d[pos] == 0) {
                ended = true;
                return false;
            }
            blockLeft = d[pos++];
        }
        if (pos >= n) {
            ended = true;
            return false;
        }
        b = d[pos++];
        --blockLeft;
        return true;
    }
    bool code(int width, int& out)
    {
        // Codes are packed from the lowest bit up and spare bits wait in acc. With width 9, the
        // bytes 0x04, 0x01 give 260 and leave seven bits. At most 19 bits are held for widths up
        // to 12.
        while (bits < width) {
            uint8_t b;
            if (!byte(b))
                return false;
            acc |= uint32_t(b) << bits;
            bits += 8;
        }
        out = int(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;
        return true;
    }
};

}  // namespace

// Width in the upper half, height in the lower: 320 by 200 is 0x014000C8. Data that is no GIF
// gives 0.
uint32_t rasterGifSize(const uint8_t* data, size_t size)
{
    GifImage g;
    if (!gifParse(data, size, g))
        return 0;
    return uint32_t(g.width) << 16 | uint32_t(g.height);
}

// Returns the background index even when nothing could be drawn or the data stops early; -1 is
// kept for data that is no GIF.
int32_t rasterGifDecode(RasterPane pane, const uint8_t* data, size_t size)
{
    GifImage g;
    if (!gifParse(data, size, g))
        return -1;
    Area a;
    bool canDraw = prologue(pane, a) == 0;
    if (!canDraw || g.width == 0 || g.height == 0)
        return g.background;

    std::vector<int> rowOf(size_t(g.height));
    if (g.interlaced) {
        // Interlaced rows arrive in four passes. For height 10 the order is 0, 8, 4, 2, 6, 1, 3,
        // 5, 7, 9, so each row is filled once.
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        size_t k = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (int r = start[pass]; r < g.height; r += step[pass])
                rowOf[k++] = r;
    } else {
        for (int r = 0; r < g.height; ++r)
            rowOf[size_t(r)] = r;
    }

    const int minSize = data[g.data];
    // Up to 11 keeps the first code width within 12 bits and the starting codes within the 4096
    // table entries.
    if (minSize < 1 || minSize > 11)
        return g.background;
    const size_t total = size_t(g.width) * size_t(g.height);
    size_t emitted = 0;
    // Pixels outside the pane are still counted, or the following ones would slide out of place.
    // Stopping at total keeps the index within rowOf.
    auto emit = [&](uint8_t px) {
        if (emitted >= total)
            return;
        int64_t row = a.oy + rowOf[emitted / size_t(g.width)];
        int64_t col = a.ox + int64_t(emitted % size_t(g.width));
        if (a.inside(col, row))
            *a.at(col, row) = px;
        ++emitted;
    };

    // A string is stored as its last colour plus the code of the rest. A prefix is a lower code
    // than its entry, so following the chain ends at a plain colour.
    static uint16_t prefix[4096];
    static uint8_t suffix[4096];
    static uint8_t stack[4097];
    // With minSize 8, colours are 0 to 255, clear is 256, end is 257, the first free code is 258
    // and codes start 9 bits wide.
    const int clear = 1 << minSize, end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0xFFFF;
        suffix[i] = uint8_t(i);
    }
    int next = clear + 2, width = minSize + 1, prev = -1;
    uint8_t first = 0;
    GifBits bits{data, size, g.data + 1};
    int code;
    while (emitted < total && bits.code(width, code)) {
        // Resetting next is enough to empty the table, since codes above it are refused.
        if (code == clear) {
            next = clear + 2;
            width = minSize + 1;
            prev = -1;
            continue;
        }
        if (code == end)
            break;
        if (prev < 0) {
            if (code >= clear)
                break;  // a damaged stream: the picture ends here
            first = uint8_t(code);
            emit(first);
            prev = code;
            continue;
        }
        if (code > next || code == end + 0 || (code == next && next >= 4096))
            break;
        int sp = 0;
        int c = code;
        // The code about to be defined: the previous string followed by its own first colour. That
        // colour is pushed first and so comes out last; after a lone colour 5 it yields 5, 5.
        if (code == next) {
            stack[sp++] = first;
            c = prev;
        }
        // The chain runs from the last colour to the first, and the stack turns it round.
        while (c >= clear) {
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        stack[sp++] = uint8_t(c);
        first = uint8_t(c);
        while (sp > 0)
            emit(stack[--sp]);
        // A full table stops growing, and decoding goes on with the existing entries until a clear
        // code.
        if (next < 4096) {
            prefix[next] = uint16_t(prev);
            suffix[next] = first;
            ++next;
            // Once entry 511 is made, next is 512 and the following code is read with 10 bits. The
            // width stops at 12.
            if (next == (1 << width) && width < 12)
                ++width;
        }
        prev = code;
    }
    return g.background;
}
