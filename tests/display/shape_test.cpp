#include "display/shape.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

const ShapeTable* asTable(const std::vector<uint8_t>& b) { return reinterpret_cast<const ShapeTable*>(b.data()); }

std::vector<uint8_t> encode(const std::vector<uint8_t>& px, int w, int h, int transparent, int hx, int hy,
                            ShapeSegments rule = SHAPE_SEGMENTS_STANDARD)
{
    int32_t n = shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, transparent, hx, hy, nullptr, rule);
    EXPECT_GE(n, 40);
    std::vector<uint8_t> out(size_t(n), 0xCC);
    EXPECT_EQ(n, shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, transparent, hx, hy, out.data(), rule));
    return out;
}

std::vector<uint8_t> encodeRow(const std::vector<uint8_t>& px, int transparent,
                               ShapeSegments rule = SHAPE_SEGMENTS_STANDARD)
{
    size_t n = shapeEncodeRow(px.data(), int(px.size()), transparent, nullptr, rule);
    std::vector<uint8_t> out(n);
    EXPECT_EQ(n, shapeEncodeRow(px.data(), int(px.size()), transparent, out.data(), rule));
    return out;
}

} // namespace

TEST(ShapeEncoder, RowCases)
{
    // 200 equal pixels: runs of 127 and 73.
    EXPECT_EQ(encodeRow(std::vector<uint8_t>(200, 7), 255), (std::vector<uint8_t>{254, 7, 146, 7, 0}));
    // 130 equal pixels.
    EXPECT_EQ(encodeRow(std::vector<uint8_t>(130, 9), 255), (std::vector<uint8_t>{254, 9, 6, 9, 0}));
    // A gap of 300 inside a row: skips of 255 and 45.
    std::vector<uint8_t> gap(302, 255);
    gap[0] = 1;
    gap[301] = 2;
    EXPECT_EQ(encodeRow(gap, 255), (std::vector<uint8_t>{3, 1, 1, 255, 1, 45, 3, 2, 0}));
    // Three equal pixels after a literal close it and open a run; the
    // trailing transparent stretch is not written.
    EXPECT_EQ(encodeRow({1, 2, 3, 3, 3, 4, 0, 0}, 0), (std::vector<uint8_t>{5, 1, 2, 6, 3, 3, 4, 0}));
    // Two equal pixels inside a literal stay in it.
    EXPECT_EQ(encodeRow({1, 2, 2, 5}, 0), (std::vector<uint8_t>{9, 1, 2, 2, 5, 0}));
    // A literal longer than 127.
    std::vector<uint8_t> lit(130);
    for (int i = 0; i < 130; ++i)
        lit[i] = uint8_t(i % 2 + 1);
    std::vector<uint8_t> enc = encodeRow(lit, 0);
    ASSERT_EQ(enc.size(), 1 + 127 + 1 + 3 + 1u);
    EXPECT_EQ(enc[0], 255);
    EXPECT_EQ(enc[128], 7);
    // Index 0 and 255 are ordinary colours when another index is transparent.
    EXPECT_EQ(encodeRow({0, 255, 255, 255}, 5), (std::vector<uint8_t>{3, 0, 6, 255, 0}));
}

TEST(ShapeEncoder, RowCasesForDrawing)
{
    const ShapeSegments D = SHAPE_SEGMENTS_FOR_DRAWING;
    // Short runs stay inside one literal.
    EXPECT_EQ(encodeRow({1, 2, 3, 3, 3, 4, 0, 0}, 0, D), (std::vector<uint8_t>{13, 1, 2, 3, 3, 3, 4, 0}));
    // A run of the minimum length is a run between two literals.
    std::vector<uint8_t> px = {5, 6};
    px.insert(px.end(), SHAPE_DRAWING_MIN_RUN, 7);
    px.push_back(8);
    std::vector<uint8_t> want = {5, 5, 6, uint8_t(2 * SHAPE_DRAWING_MIN_RUN), 7, 3, 8, 0};
    EXPECT_EQ(encodeRow(px, 0, D), want);
    // One pixel short of it: a single literal.
    px.erase(px.begin() + 2);
    EXPECT_EQ(encodeRow(px, 0, D).size(), 1 + px.size() + 1);
    // Gaps are skips, long spans split at 127, the trailing gap is dropped.
    std::vector<uint8_t> gap(302, 255);
    gap[0] = 1;
    gap[301] = 2;
    EXPECT_EQ(encodeRow(gap, 255, D), (std::vector<uint8_t>{3, 1, 1, 255, 1, 45, 3, 2, 0}));
    std::vector<uint8_t> lit(130);
    for (int i = 0; i < 130; ++i)
        lit[i] = uint8_t(i % 3 + 1);
    lit.push_back(0);
    std::vector<uint8_t> enc = encodeRow(lit, 0, D);
    ASSERT_EQ(enc.size(), 1 + 127 + 1 + 3 + 1u);
    EXPECT_EQ(enc[0], 255);
    EXPECT_EQ(enc[128], 7);
    EXPECT_EQ(encodeRow(std::vector<uint8_t>(200, 7), 255, D), (std::vector<uint8_t>{254, 7, 146, 7, 0}));
    EXPECT_EQ(encodeRow({0, 0, 0}, 0, D), (std::vector<uint8_t>{0}));
}

TEST(ShapeEncoder, EmptyAndTransparentPanes)
{
    std::vector<uint8_t> px(16, 3);
    auto t = encode(px, 4, 4, 3, 1, 1);
    ASSERT_EQ(t.size(), 40u);
    const ShapeTable* table = asTable(t);
    EXPECT_TRUE(shapeTableHasMark(table));
    EXPECT_EQ(shapeTableCount(table), 1);
    EXPECT_EQ(shapeOffset(table, 0), 16);
    ShapeView s = shapeView(table, 0);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.extent, (3u << 16) | 3u);
    EXPECT_EQ(s.hotSpot, (1u << 16) | 1u);
    EXPECT_EQ(shapeRowDataSize(shapeBytes(table, 0), t.data() + t.size()), 0);

    // Window without pixels, pane outside the window.
    EXPECT_EQ(shapeEncodeWindow(px.data(), -1, 3, 0, 0, 3, 3, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(shapeEncodeWindow(px.data(), 3, 3, 5, 0, 9, 3, 0, 0, 0, nullptr), -2);
}

TEST(ShapeEncoder, BoxRelativeToHotSpotInSubPane)
{
    // 8x6 window, pane (2,1)-(6,4), one opaque pixel at window (4,3).
    std::vector<uint8_t> px(48, 0);
    px[3 * 8 + 4] = 9;
    int32_t n = shapeEncodeWindow(px.data(), 7, 5, 2, 1, 6, 4, 0, 1, 1, nullptr);
    std::vector<uint8_t> t(static_cast<size_t>(n));
    shapeEncodeWindow(px.data(), 7, 5, 2, 1, 6, 4, 0, 1, 1, t.data());
    ShapeView s = shapeView(asTable(t), 0);
    EXPECT_EQ(s.x0, 1);   // window 4 - (2 + 1)
    EXPECT_EQ(s.y0, 1);   // window 3 - (1 + 1)
    EXPECT_EQ(s.x1, 1);
    EXPECT_EQ(s.y1, 1);
    EXPECT_EQ(shapeSize(asTable(t), 0), 0x10001u);
    EXPECT_EQ(shapeOrigin(asTable(t), 0), 0x10001u);
    EXPECT_EQ(s.extent, (4u << 16) | 3u);
    EXPECT_EQ(n, 40 + 3);
}

TEST(ShapeEncoder, RandomRoundTrip)
{
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 200; ++iter) {
        int w = 1 + int(rng() % 300), h = 1 + int(rng() % 20);
        int transparent = int(rng() % 256);
        std::vector<uint8_t> px(size_t(w) * h);
        int mode = iter % 3;   // noise, long runs, sparse
        for (auto& p : px) {
            uint32_t r = rng();
            if (mode == 0)
                p = uint8_t(r);
            else if (mode == 1)
                p = (r % 40 == 0) ? uint8_t(r >> 8) : uint8_t(transparent + (r % 3 == 0));
            else
                p = (r % 7 == 0) ? uint8_t(r >> 8) : uint8_t(transparent);
        }
        if (mode == 1)
            for (size_t i = 1; i < px.size(); ++i)
                if (rng() % 10)
                    px[i] = px[i - 1];
        int hx = int(rng() % 50) - 10, hy = int(rng() % 30) - 5;
        // Both segment rules give the same pixels back.
        auto t = encode(px, w, h, transparent, hx, hy,
                        iter % 2 ? SHAPE_SEGMENTS_FOR_DRAWING : SHAPE_SEGMENTS_STANDARD);
        const ShapeTable* table = asTable(t);
        ShapeView s = shapeView(table, 0);
        ASSERT_EQ(shapeRowDataSize(shapeBytes(table, 0), t.data() + t.size()), long(t.size()) - 40);
        ASSERT_TRUE(shapeIsWellFormed(shapeBytes(table, 0), t.data() + t.size()));
        std::vector<uint8_t> back(size_t(w) * h, uint8_t(transparent));
        if (!s.empty()) {
            int bx = hx + s.x0, by = hy + s.y0;
            ASSERT_GE(bx, 0);
            ASSERT_GE(by, 0);
            shapeDecodeInto(s, back.data() + size_t(by) * w + bx, w);
        }
        ASSERT_EQ(back, px) << "iteration " << iter;
    }
}

TEST(ShapeFormat, FrameHeaderBeforeShape)
{
    std::vector<uint8_t> b(8 + 8 + 36 + 24 + 1, 0);
    shapeWriteU32(b.data(), SHAPE_TABLE_MARK);
    shapeWriteU32(b.data() + 4, 1);
    shapeWriteU32(b.data() + 8, 16 + 36);
    FrameHeader f;
    f.cellsWide = 2.0f;
    f.cellsHigh = 1.5f;
    f.pixelsHigh = 33.0f;
    f.width = 32;
    f.height = 33;
    f.hotX = 16;
    f.hotY = -3;
    f.anchorX = 2;
    f.anchorY = -20;
    writeFrameHeader(b.data() + 16, f);
    const ShapeTable* t = asTable(b);
    EXPECT_EQ(frameWidth(t, 0), 32);
    EXPECT_EQ(frameHeight(t, 0), 33);
    EXPECT_EQ(frameHotY(t, 0), -3);
    EXPECT_EQ(frameAnchorY(t, 0), -20);
    EXPECT_FLOAT_EQ(frameCellsWide(t, 0), 2.0f);
    EXPECT_FLOAT_EQ(framePixelsHigh(t, 0), 33.0f);
    FrameHeader g = readFrameHeader(t, 0);
    EXPECT_EQ(g.hotX, 16);
    EXPECT_FLOAT_EQ(g.cellsHigh, 1.5f);
    EXPECT_EQ(b[16 + 8], 0);   // unused bytes stay 0
}

TEST(ShapeFormat, RowWiderThanItsBoxIsRefused)
{
    // A box one pixel wide whose row draws a run of three.
    std::vector<uint8_t> b(24 + 3, 0);
    shapeWriteU32(b.data() + 16, 0);
    shapeWriteU32(b.data() + 20, 0);
    b[24] = 6;
    b[25] = 9;
    b[26] = 0;
    EXPECT_EQ(shapeRowDataSize(b.data(), b.data() + b.size()), 3);
    EXPECT_FALSE(shapeIsWellFormed(b.data(), b.data() + b.size()));
    b[24] = 2;
    EXPECT_TRUE(shapeIsWellFormed(b.data(), b.data() + b.size()));
}

TEST(ShapeFormat, RowSizeStopsAtTheEndOfGarbage)
{
    // Random bytes as a shape: the measure never reads past the limit.
    std::mt19937 rng(99);
    for (int iter = 0; iter < 2000; ++iter) {
        size_t n = 24 + rng() % 200;
        std::vector<uint8_t> b(n);
        for (auto& x : b)
            x = uint8_t(rng());
        shapeWriteU32(b.data() + 8, 0);
        shapeWriteU32(b.data() + 12, 0);
        shapeWriteU32(b.data() + 16, rng() % 50);
        shapeWriteU32(b.data() + 20, rng() % 50);
        long size = shapeRowDataSize(b.data(), b.data() + b.size());
        EXPECT_LE(size, long(n) - 24);
        EXPECT_GE(size, -1);
        if (size < 0) {
            EXPECT_FALSE(shapeIsWellFormed(b.data(), b.data() + b.size()));
        }
    }
}
