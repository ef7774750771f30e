/*
 * Tests the GIF decoder against pictures encoded by libgd, so that encoder and decoder share no
 * code. Random but repeatable pixels are encoded in memory, decoded into a window and compared
 * index by index. Further tests place the picture partly outside its window and feed the decoder
 * altered or shortened data, where buffer limits matter rather than the pixels.
 */
#include <gd.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "display/raster.h"

namespace {

std::vector<uint8_t> gdGif(const std::vector<uint8_t>& px, int w, int h, bool interlaced, int colours = 256,
                           int transparent = -1)
{
    gdImagePtr im = gdImageCreate(w, h);
    // A new palette image hands out indexes from 0 upwards, so colour i gets index i and the pixel
    // values can be compared directly after decoding.
    for (int i = 0; i < colours; ++i)
        gdImageColorAllocate(im, i, 255 - i, (i * 3) & 255);
    if (transparent >= 0)
        gdImageColorTransparent(im, transparent);  // written as an extension before the image
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gdImageSetPixel(im, x, y, px[size_t(y) * w + x]);
    gdImageInterlace(im, interlaced ? 1 : 0);
    int size = 0;
    void* data = gdImageGifPtr(im, &size);
    // Copied because the encoded block belongs to libgd and has to go back through gdFree.
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    gdFree(data);
    gdImageDestroy(im);
    return out;
}

std::vector<uint8_t> picture(std::mt19937& rng, int w, int h, int colours)
{
    std::vector<uint8_t> px(size_t(w) * h);
    // Runs of 1 to 30 pixels give the compressor repeats to work on, while about one pixel in four
    // is drawn afresh and breaks them up.
    std::uniform_int_distribution<int> c(0, colours - 1), run(1, 30);
    for (size_t i = 0; i < px.size();) {
        int v = c(rng), n = run(rng);
        for (int k = 0; k < n && i < px.size(); ++k, ++i)
            px[i] = uint8_t(rng() % 4 == 0 ? c(rng) : v);
    }
    return px;
}

}  // namespace

TEST(Gif, DecodesWhatLibgdWrites)
{
    std::mt19937 rng(7);
    struct Case { int w, h, colours; bool interlaced; int transparent; } cases[] = {
        {64, 48, 256, false, -1}, {64, 48, 256, true, -1}, {13, 29, 4, true, -1}, {800, 20, 200, false, -1},
        {1, 1, 2, false, -1},     {37, 7, 16, true, 3},    {50, 50, 256, false, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> px = picture(rng, k.w, k.h, k.colours);
        std::vector<uint8_t> gif = gdGif(px, k.w, k.h, k.interlaced, k.colours, k.transparent);
        // Width sits in the upper 16 bits and height in the lower: 64 by 48 gives 64 * 65536 + 48
        // = 4194352.
        ASSERT_EQ(rasterGifSize(gif.data(), gif.size()), uint32_t(k.w) << 16 | uint32_t(k.h));
        std::vector<uint8_t> out(px.size(), 0xEE);
        RasterWindow win{out.data(), k.w - 1, k.h - 1, 1, 1};
        EXPECT_GE(rasterGifDecode(RasterPane{&win, 0, 0, k.w - 1, k.h - 1}, gif.data(), gif.size()), 0);
        // Holds for the cases with a transparent index too: the decoder writes that index like any
        // other and does not leave the 0xEE fill showing.
        EXPECT_EQ(out, px) << k.w << "x" << k.h << (k.interlaced ? " interlaced" : "");
    }
}

TEST(Gif, ClipsToASmallerPane)
{
    std::mt19937 rng(8);
    std::vector<uint8_t> px = picture(rng, 50, 40, 256);
    std::vector<uint8_t> gif = gdGif(px, 50, 40, true);
    std::vector<uint8_t> out(30 * 20, 0xEE);
    RasterWindow win{out.data(), 29, 19, 1, 1};
    // The pane begins inside the window and ends far beyond it, so the window's edge has to clip.
    // Picture pixel (0, 0) lands on (3, 2), and the window's last pixel (29, 19) shows picture
    // pixel (26, 17).
    rasterGifDecode(RasterPane{&win, 3, 2, 100, 100}, gif.data(), gif.size());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            uint8_t want = (x >= 3 && y >= 2) ? px[size_t(y - 2) * 50 + (x - 3)] : 0xEE;
            ASSERT_EQ(out[size_t(y) * 30 + x], want) << x << "," << y;
        }
}

TEST(Gif, DamagedDataNeverRunsPastItsBuffers)
{
    std::mt19937 rng(9);
    std::vector<uint8_t> px = picture(rng, 40, 30, 256);
    std::vector<uint8_t> gif = gdGif(px, 40, 30, false);
    std::vector<uint8_t> out(40 * 30);
    RasterWindow win{out.data(), 39, 29, 1, 1};
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = gif;
        int hits = 1 + round % 8;
        // The first 13 bytes are the signature and the screen descriptor. Sparing them lets the
        // damage reach the colour table, the blocks and the compressed data instead of ending at
        // the signature check.
        for (int i = 0; i < hits; ++i)
            bad[13 + rng() % (bad.size() - 13)] = uint8_t(rng());
        // The cut may fall anywhere, even at length 0. Shrinking a vector keeps its old
        // allocation, which is why the bytes are copied below.
        if (round % 3 == 0)
            bad.resize(rng() % bad.size());
        // Heap copies so that a read past the end is caught.
        std::vector<uint8_t> exact(bad.begin(), bad.end());
        rasterGifSize(exact.data(), exact.size());
        rasterGifDecode(RasterPane{&win, 0, 0, 39, 29}, exact.data(), exact.size());
    }
    const uint8_t notGif[] = {'P', 'N', 'G', 0};
    EXPECT_EQ(rasterGifSize(notGif, sizeof notGif), 0u);
    EXPECT_EQ(rasterGifDecode(RasterPane{&win, 0, 0, 39, 29}, notGif, sizeof notGif), -1);
    // A picture announcing a huge size decodes only what its data holds.
    std::vector<uint8_t> huge = gif;
    // With 256 colours of three bytes and no extension block, the image descriptor starts at 13 +
    // 768 = 781; its separator byte confirms this.
    size_t desc = 13 + 3 * 256;
    ASSERT_EQ(huge[desc], 0x2C);
    // Bytes 5 and 6 hold the image width, low byte first. The screen descriptor still says 40, so
    // the next check also shows that the size comes from the image descriptor.
    huge[desc + 5] = 0xFF;
    huge[desc + 6] = 0xFF;
    EXPECT_EQ(rasterGifSize(huge.data(), huge.size()) >> 16, 0xFFFFu);
    rasterGifDecode(RasterPane{&win, 0, 0, 39, 29}, huge.data(), huge.size());
}
