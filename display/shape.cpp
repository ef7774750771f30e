/*
 * Measures, checks, decodes and encodes run-length shapes of 8-bit pixels, and converts frame
 * headers to and from bytes. A row is a series of segments closed by a 0 byte: 1 and a count skip
 * pixels, an even byte 2k repeats the next byte k times, and an odd byte 2k+1 (k at least 1)
 * precedes k literal pixels. The measuring and checking walks stop at a limit, while decoding has
 * none and relies on complete rows. Encoding goes from window to row to RowSink, and a null output
 * runs the same path just to count, so a caller can size the buffer first.
 */
#include "display/shape.h"

#include <algorithm>
#include <climits>
#include <cstring>

float shapeReadF32(const uint8_t* p)
{
    uint32_t bits = shapeReadU32(p);
    float f;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void shapeWriteF32(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    shapeWriteU32(p, bits);
}

// Packs width into the high half and height into the low half; the mask keeps a height beyond 16
// bits from spilling into the width.
uint32_t shapeSize(const ShapeTable* t, int n)
{
    ShapeView s = shapeView(t, n);
    return uint32_t(s.x1 - s.x0 + 1) << 16 | (uint32_t(s.y1 - s.y0 + 1) & 0xFFFF);
}

uint32_t shapeOrigin(const ShapeTable* t, int n)
{
    ShapeView s = shapeView(t, n);
    // Without the mask a negative y0 would sign-extend over x0: (-2, -3) packs to 0xFFFEFFFD.
    return uint32_t(s.x0) << 16 | (uint32_t(s.y0) & 0xFFFF);
}

// Walks the segments of each row in the box and answers the bytes they take, 0 for an empty box,
// or -1 when the data reaches limit before the last row's 0. Row widths are not checked here.
long shapeRowDataSize(const uint8_t* shape, const uint8_t* limit)
{
    ShapeView s = shapeViewOf(shape);
    if (s.empty())
        return 0;
    const uint8_t* p = s.rows;
    for (long row = 0; row <= long(s.y1) - s.y0; ++row) {
        for (;;) {
            if (p >= limit)
                return -1;
            uint8_t c = *p++;
            if (c == 0)
                break;
            size_t data = c == 1 ? 1 : (c & 1) == 0 ? 1 : size_t(c - 1) / 2;
            // Comparing with the bytes left, before advancing, keeps p from ever passing limit.
            if (size_t(limit - p) < data)
                return -1;
            p += data;
        }
    }
    return long(p - s.rows);
}

// Corners are tested before the extents, and an empty box passes once its corners are in range.
bool shapeBoxInLimits(const ShapeView& s)
{
    for (int32_t c : {s.x0, s.y0, s.x1, s.y1})
        if (c < SHAPE_MIN_COORD || c > SHAPE_MAX_COORD)
            return false;
    if (s.empty())
        return true;
    return s.x1 - s.x0 + 1 <= SHAPE_MAX_EXTENT && s.y1 - s.y0 + 1 <= SHAPE_MAX_EXTENT;
}

// Beyond completeness, this requires that no row goes past the box width. A row may stop short,
// since trailing clear pixels need no segment, and bytes after the last row are ignored.
bool shapeIsWellFormed(const uint8_t* shape, const uint8_t* limit)
{
    // The header must fit before shapeViewOf reads it.
    if (limit - shape < SHAPE_HEADER_SIZE)
        return false;
    ShapeView s = shapeViewOf(shape);
    if (!shapeBoxInLimits(s))
        return false;
    if (s.empty())
        return true;
    long width = long(s.x1) - s.x0 + 1;
    const uint8_t* p = s.rows;
    for (long row = 0; row <= long(s.y1) - s.y0; ++row) {
        long x = 0;
        for (;;) {
            if (p >= limit)
                return false;
            uint8_t c = *p++;
            if (c == 0)
                break;
            long data = c == 1 ? 1 : (c & 1) == 0 ? 1 : (c - 1) / 2;
            if (limit - p < data)
                return false;
            // Pixels covered, as opposed to bytes used: a skip covers its count byte, 6 and a
            // value cover 3, and 7 covers the 3 bytes behind it.
            x += c == 1 ? *p : (c & 1) == 0 ? c / 2 : data;
            p += data;
            if (x > width)
                return false;
        }
    }
    return true;
}

// Writes just the opaque pixels; skipped ones and short row ends keep what the buffer held, so the
// caller fills it beforehand. The source has no limit here, so the row data must be known to be
// complete.
void shapeDecodeInto(const ShapeView& s, uint8_t* pixels, int stride)
{
    if (s.empty())
        return;
    const uint8_t* p = s.rows;
    int w = s.width();
    for (int y = 0; y < s.height(); ++y) {
        uint8_t* row = pixels + size_t(y) * stride;
        int x = 0;
        for (;;) {
            uint8_t c = *p++;
            if (c == 0)
                break;
            if (c == 1) {
                x += *p++;
            } else if ((c & 1) == 0) {
                uint8_t v = *p++;
                for (int k = 0; k < c / 2; ++k, ++x)
                    if (x < w)
                        row[x] = v;
            } else {
                for (int k = 0; k < (c - 1) / 2; ++k, ++x, ++p)
                    if (x < w)
                        row[x] = *p;
            }
        }
    }
}

FrameHeader readFrameHeader(const ShapeTable* t, int n)
{
    const uint8_t* h = frameHeaderBytes(t, n);
    FrameHeader f;
    f.cellsWide = shapeReadF32(h);
    f.cellsHigh = shapeReadF32(h + 4);
    f.pixelsHigh = shapeReadF32(h + 20);
    f.width = shapeReadI16(h + 24);
    f.height = shapeReadI16(h + 26);
    f.hotX = shapeReadI16(h + 28);
    f.hotY = shapeReadI16(h + 30);
    f.anchorX = shapeReadI16(h + 32);
    f.anchorY = shapeReadI16(h + 34);
    return f;
}

void writeFrameHeader(uint8_t* at, const FrameHeader& f)
{
    // Bytes 8 to 19 have no field in FrameHeader, so they are written as zero and ignored on
    // reading.
    std::memset(at, 0, FRAME_HEADER_SIZE);
    shapeWriteF32(at, f.cellsWide);
    shapeWriteF32(at + 4, f.cellsHigh);
    shapeWriteF32(at + 20, f.pixelsHigh);
    shapeWriteI16(at + 24, f.width);
    shapeWriteI16(at + 26, f.height);
    shapeWriteI16(at + 28, f.hotX);
    shapeWriteI16(at + 30, f.hotY);
    shapeWriteI16(at + 32, f.anchorX);
    shapeWriteI16(at + 34, f.anchorY);
}

namespace {

// Collects the bytes of one row, or only counts them.
struct RowSink {
    // Null means count only; n advances either way, so both modes give the same size.
    uint8_t* out;
    size_t n = 0;
    void put(uint8_t b)
    {
        if (out)
            out[n] = b;
        ++n;
    }
    void skip(int count)
    {
        // The count is one byte, so a gap of 300 becomes 1 255 1 45. A count of zero writes
        // nothing, which lets callers pass empty segments.
        while (count > 0) {
            int k = std::min(count, 255);
            put(1);
            put(uint8_t(k));
            count -= k;
        }
    }
    void run(uint8_t v, int count)
    {
        while (count > 0) {
            // 127 is the longest run whose code, 254, fits a byte; a literal of 127 likewise gives
            // 255.
            int k = std::min(count, 127);
            put(uint8_t(2 * k));
            put(v);
            count -= k;
        }
    }
    void literal(const uint8_t* p, int count)
    {
        while (count > 0) {
            int k = std::min(count, 127);
            put(uint8_t(2 * k + 1));
            for (int i = 0; i < k; ++i)
                put(p[i]);
            p += k;
            count -= k;
        }
    }
};

} // namespace

namespace {

// Opaque spans as literals, cut only around runs of SHAPE_DRAWING_MIN_RUN
// or more equal pixels.
size_t encodeRowForDrawing(const uint8_t* px, int n, int transparent, uint8_t* out)
{
    RowSink sink{out};
    int end = n;
    // With the end trimmed, each gap found below is followed by an opaque pixel, and a wholly
    // clear row becomes a single 0.
    while (end > 0 && px[end - 1] == transparent)   // a trailing gap is not written
        --end;
    int i = 0;
    while (i < end) {
        int j = i;
        while (j < end && px[j] == transparent)
            ++j;
        sink.skip(j - i);
        i = j;
        // The opaque span [i, spanEnd).
        int spanEnd = i;
        while (spanEnd < end && px[spanEnd] != transparent)
            ++spanEnd;
        // Pixels from literalStart to i are pending. Runs that are too short stay among them, so
        // one literal can carry on across them.
        int literalStart = i;
        while (i < spanEnd) {
            int r = i + 1;
            while (r < spanEnd && px[r] == px[i])
                ++r;
            if (r - i >= SHAPE_DRAWING_MIN_RUN) {
                sink.literal(px + literalStart, i - literalStart);
                sink.run(px[i], r - i);
                literalStart = r;
            }
            i = r;
        }
        sink.literal(px + literalStart, spanEnd - literalStart);
    }
    sink.put(0);
    return sink.n;
}

} // namespace

// Encodes one row with its closing 0 and answers the byte count. The general mode is a state
// machine over one open segment that starts at start; the drawing mode favours longer literals.
size_t shapeEncodeRow(const uint8_t* px, int n, int transparent, uint8_t* out, ShapeSegments segments)
{
    if (segments == SHAPE_SEGMENTS_FOR_DRAWING)
        return encodeRowForDrawing(px, n, transparent, out);
    RowSink sink{out};
    enum State { START, LITERAL, RUN, TRANSPARENT } state = START;
    int start = 0;   // first pixel of the open segment
    // Uses the current state and start, so it has to be called before either is changed.
    auto closeSegment = [&](int end) {   // segment is [start, end)
        int len = end - start;
        if (len <= 0)
            return;
        if (state == LITERAL)
            sink.literal(px + start, len);
        else if (state == RUN)
            sink.run(px[start], len);
        else if (state == TRANSPARENT)
            sink.skip(len);
    };
    for (int i = 0; i < n; ++i) {
        uint8_t p = px[i];
        bool clear = p == transparent;
        switch (state) {
        case START:
            state = clear ? TRANSPARENT : LITERAL;
            start = i;
            break;
        case LITERAL:
            if (clear) {
                closeSegment(i);
                state = TRANSPARENT;
                start = i;
            } else if (p == px[i - 1] && i - start == 1) {
                state = RUN;
            } else if (p == px[i - 1] && i - start >= 2 && p == px[i - 2]) {
                closeSegment(i - 2);
                state = RUN;
                start = i - 2;
            }
            break;
        case RUN:
            if (p != px[start]) {
                closeSegment(i);
                state = clear ? TRANSPARENT : LITERAL;
                start = i;
            }
            break;
        case TRANSPARENT:
            if (!clear) {
                closeSegment(i);
                state = LITERAL;
                start = i;
            }
            break;
        }
    }
    if (state != TRANSPARENT)   // a trailing gap is not written
        closeSegment(n);
    sink.put(0);
    return sink.n;
}

// Encodes the part of the pane inside the window as a one-shape table and answers its size, -1 for
// a window without pixels or -2 when nothing is left after clamping. The first pass finds the
// tight opaque box, the second encodes its rows.
int32_t shapeEncodeWindow(const uint8_t* buffer, int xMax, int yMax,
                          int paneX0, int paneY0, int paneX1, int paneY1,
                          int transparent, int hotX, int hotY, uint8_t* out, ShapeSegments segments)
{
    if (xMax + 1 <= 0 || yMax + 1 <= 0)
        return -1;
    int ex0 = std::max(paneX0, 0), ey0 = std::max(paneY0, 0);
    int ex1 = std::min(paneX1, xMax), ey1 = std::min(paneY1, yMax);
    if (ex1 < ex0 || ey1 < ey0)
        return -2;
    size_t stride = size_t(xMax) + 1;

    if (out) {
        shapeWriteU32(out, SHAPE_TABLE_MARK);
        shapeWriteU32(out + 4, 1);
        shapeWriteU32(out + 8, SINGLE_SHAPE_TABLE_HEAD);
        shapeWriteU32(out + 12, 0);
        uint8_t* s = out + SINGLE_SHAPE_TABLE_HEAD;
        // The extents are stored less one: a pane from 10 to 19 gives 9. They come from the
        // unclamped pane.
        shapeWriteU32(s, uint32_t(paneX1 - paneX0) << 16 | (uint32_t(paneY1 - paneY0) & 0xFFFF));
        shapeWriteU32(s + 4, uint32_t(hotX) << 16 | (uint32_t(hotY) & 0xFFFF));
        // Corners 0, 0, -1, -1 form an empty box, replaced further down once an opaque pixel is
        // found.
        shapeWriteU32(s + 8, 0);
        shapeWriteU32(s + 12, 0);
        shapeWriteU32(s + 16, uint32_t(-1));
        shapeWriteU32(s + 20, uint32_t(-1));
    }

    int minX = INT_MAX, minY = INT_MAX, maxX = -INT_MAX, maxY = -INT_MAX;
    for (int y = ey0; y <= ey1; ++y) {
        const uint8_t* row = buffer + size_t(y) * stride;
        int l = ex0;
        while (l <= ex1 && row[l] == transparent)
            ++l;
        if (l > ex1)
            continue;
        int r = ex1;
        // Needs no lower bound, because the opaque pixel at l stops it.
        while (row[r] == transparent)
            --r;
        minX = std::min(minX, l);
        maxX = std::max(maxX, r);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    int32_t size = SINGLE_SHAPE_TABLE_HEAD + SHAPE_HEADER_SIZE;
    if (maxX < minX)   // nothing opaque: the provisional empty box stays
        return size;

    // The box is stored relative to the hot spot: with paneX0 10, hotX 4 and minX 12, x0 becomes
    // -2.
    int hx = paneX0 + hotX, hy = paneY0 + hotY;
    uint8_t* data = nullptr;
    if (out) {
        uint8_t* s = out + SINGLE_SHAPE_TABLE_HEAD;
        shapeWriteU32(s + 8, uint32_t(minX - hx));
        shapeWriteU32(s + 12, uint32_t(minY - hy));
        shapeWriteU32(s + 16, uint32_t(maxX - hx));
        shapeWriteU32(s + 20, uint32_t(maxY - hy));
        data = s + SHAPE_HEADER_SIZE;
    }
    // Clear rows between minY and maxY are still encoded, as a lone 0, because readers expect one
    // row per line of the box.
    for (int y = minY; y <= maxY; ++y) {
        size_t n = shapeEncodeRow(buffer + size_t(y) * stride + minX, maxX - minX + 1, transparent, data, segments);
        if (data)
            data += n;
        size += int32_t(n);
    }
    return size;
}
