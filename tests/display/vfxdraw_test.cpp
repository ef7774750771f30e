/*
 * Exercises 8-bit drawing without a real display: shapes are built from pixel buffers, drawn,
 * hit-tested and shaded, and pictures go out to files and back in. The fixture opens the screen
 * and its memory surface for each test and gathers assertion reports in a string, which some tests
 * search for an expected refusal. Most drawing tests use one small ring shape, whose hole shows
 * whether transparent pixels are respected. Pixels are checked directly as row times pitch plus
 * column, and tests that write to the screen through drawBits lock it first.
 */
#include <gd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/Image.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "shell/config.h"
#include "shell/memalloc.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

namespace {

std::string reports;
void captureReport(const char*, const char*, const char* report) { reports += report; }

// oldHook is filled when the object is constructed, before SetUp installs the capturing hook, so
// it holds the hook to restore.
struct VfxTest : ::testing::Test {
    void (*oldHook)(const char*, const char*, const char*) = assertDialogHook;
    void SetUp() override
    {
        assertDialogHook = captureReport;
        reports.clear();
        initScreen();
        initDibSurface();
    }
    void TearDown() override
    {
        closeScreen();
        assertDialogHook = oldHook;
    }
};

// A 6x4 ring: opaque border, transparent middle; hot spot (2, 1).
std::vector<uint8_t> ringShape()
{
    std::vector<uint8_t> px(24, 5);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 5; ++x)
            px[size_t(y) * 6 + x] = 0;
    int size = 0;
    // The result lies in a shared temporary buffer that the next call overwrites, hence the copy
    // into a vector. The final 0 asks for a full table and not for the bare shape.
    uint8_t* t = makeShapeFromBuffer(px.data(), 6, 4, 0, 0, 6, 4, 2, 1, 0, &size, 0);
    return std::vector<uint8_t>(t, t + size);
}
// Only a view into the vector's bytes, so the vector has to outlive the pointer.
const ShapeTable* table(const std::vector<uint8_t>& b) { return reinterpret_cast<const ShapeTable*>(b.data()); }

}  // namespace

TEST_F(VfxTest, HitTestsArePixelExact)
{
    // Scales below are fixed point with 65536 as one, so 131072 doubles the shape.
    std::vector<uint8_t> ring = ringShape();
    // Drawn at (50, 50): the box is (48, 49)..(53, 52).
    EXPECT_EQ(hitTestShape(48, 49, table(ring), 0, 50, 50, 0, 65536, 65536), 1);
    EXPECT_EQ(hitTestShape(50, 50, table(ring), 0, 50, 50, 0, 65536, 65536), 0);  // the hole
    // One pixel to the right of the box, whose last column is 53.
    EXPECT_EQ(hitTestShape(54, 50, table(ring), 0, 50, 50, 0, 65536, 65536), 0);
    // At x = -5 the shape is placed at 0 and the point moves right by 5 with it.
    EXPECT_EQ(hitTestShape(-4, 49, table(ring), 0, -5, 50, 0, 65536, 65536), 1);
    // The point moves to x = 0 while the box starts at -2, which is column 2 of row 1, in the
    // hole. The point before lands in column 3 of row 0, on the border.
    EXPECT_EQ(hitTestShape(-5, 50, table(ring), 0, -5, 50, 0, 65536, 65536), 0);
    // Doubled, the border is two pixels thick.
    EXPECT_EQ(hitTestShape(100, 101, table(ring), 0, 100, 100, 0, 131072, 131072), 0);
    // The hot spot is doubled to (4, 2), so the box starts at (96, 98). This point is row 1, still
    // source row 0, the border. The one before it is column 4, row 3, which is source (2, 1) in
    // the hole.
    EXPECT_EQ(hitTestShape(96, 99, table(ring), 0, 100, 100, 0, 131072, 131072), 1);
}

TEST_F(VfxTest, ScratchScopeRedirectsAndRestores)
{
    setClipRect(0, 0, 640, 480);
    uint8_t* screenBits = dibSurf->dibBuffer;
    std::vector<uint8_t> ring = ringShape();
    {
        // The inner block ends the scope's life before the checks that follow, as its destructor
        // puts the screen back.
        ScratchDrawScope scope;
        EXPECT_EQ(drawBits, scratchBuffer);
        drawShape(table(ring), 0, 10, 10);
        fillRect(0, 0, 3, 3, 9);
        // The scratch buffer has rows of 200 bytes. Drawn at (10, 10) with hot spot (2, 1), the
        // ring's corner falls on column 8, row 9.
        EXPECT_EQ(scratchBuffer[9 * 200 + 8], 5);
        EXPECT_EQ(scratchBuffer[0], 9);
    }
    EXPECT_EQ(clipRect.x1, 640);
    // The pane's x1 is the last column inside it, 639, whereas the clip rectangle's is one past
    // it, 640.
    EXPECT_EQ(screenPane.x1, 639);
    EXPECT_EQ(screenBits[9 * 640 + 8], 0);
    EXPECT_EQ(screenBits[0], 0);
}

TEST_F(VfxTest, TooLargeAPictureIsRefusedBeforeWriting)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(100 * 100);
    // Values run from 1 to 254, so no pixel is the transparent 0, and random neighbours leave
    // little to compress. The fixed seed repeats the same picture on every run.
    for (auto& p : noise) p = uint8_t(1 + rng() % 254);
    // A known fill lets the loop below prove that not a single byte was written before the
    // refusal.
    std::memset(shapeTempBuffer, 0xAB, sizeof shapeTempBuffer);
    int size = 123;
    EXPECT_EQ(makeShapeFromBuffer(noise.data(), 100, 100, 0, 0, 100, 100, 0, 0, 0, &size, 0), nullptr);
    // The size is set to 0 on refusal instead of keeping the earlier 123.
    EXPECT_EQ(size, 0);
    EXPECT_NE(reports.find("TEMP_BUFFER_SIZE"), std::string::npos);
    for (uint8_t b : shapeTempBuffer)
        ASSERT_EQ(b, 0xAB);
    // Shape only: the Shape after the table head.
    uint8_t* s = makeShapeFromBuffer(noise.data(), 100, 100, 10, 10, 4, 4, 1, 1, 0, &size, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, shapeTempBuffer + 16);
    // A head of 24 bytes and four rows of 6 bytes for 4 pixels each, 48 in all.
    EXPECT_EQ(size, 24 + 4 * 6);
}

TEST_F(VfxTest, ImagesTrimAndCopy)
{
    Image a;
    uint8_t* zero = static_cast<uint8_t*>(memAlloc(20 * 10));
    std::memset(zero, 0, 200);
    // The pixels are handed over to the image and not freed here. The final 1 turns them into a
    // shape, after which imageBits is null.
    a.setBits(zero, 20, 10, 1);
    // A fully transparent picture shrinks to 1 by 1 with an empty shape, so the size never becomes
    // zero.
    EXPECT_EQ(a.width, 1);
    EXPECT_EQ(a.height, 1);
    EXPECT_EQ(a.imageBits, nullptr);
    ASSERT_NE(a.shape, nullptr);
    EXPECT_TRUE(shapeView(reinterpret_cast<const ShapeTable*>(a.shape), 0).empty());

    Image b;
    uint8_t* one = static_cast<uint8_t*>(memAlloc(20 * 10));
    std::memset(one, 0, 200);
    // The only opaque pixel is at column 5, row 3. Trimming cuts the right and bottom sides only,
    // leaving 6 by 4.
    one[3 * 20 + 5] = 7;
    b.setBits(one, 20, 10, 1);
    EXPECT_EQ(b.width, 6);
    EXPECT_EQ(b.height, 4);
    ShapeView v = shapeView(reinterpret_cast<const ShapeTable*>(b.shape), 0);
    // The hot spot packs x into the high half and y into the low half. It lies on the pixel
    // itself, so the shape's box starts at 0.
    EXPECT_EQ(v.hotSpot, uint32_t(5 << 16 | 3));
    EXPECT_EQ(v.x0, 0);
    EXPECT_EQ(v.y1, 0);

    Image c(b);
    EXPECT_EQ(c.imageBits, nullptr);
    EXPECT_EQ(c.shapeSize, b.shapeSize);
    // The copy has its own memory with equal content, so freeing b below does not touch c.
    EXPECT_NE(c.shape, b.shape);
    EXPECT_EQ(0, std::memcmp(c.shape, b.shape, size_t(b.shapeSize)));
    int kept = b.shapeSize;
    b.free();
    // Freeing leaves shapeSize as it was, so that number does not tell whether a shape exists; the
    // pointer does. Copying such an image must give a null shape.
    EXPECT_EQ(b.shapeSize, kept);
    Image d;
    d.copy(b);
    EXPECT_EQ(d.shape, nullptr);

    Image e;
    e.allocBits(4, 4);
    ASSERT_NE(e.imageBits, nullptr);
    // Allocating over bits that are still held raises an assertion.
    e.allocBits(4, 4);
    EXPECT_NE(reports.find("imageBits == NULL"), std::string::npos);
}

TEST_F(VfxTest, ScreenShotsCarryTheCurrentPalette)
{
    TestDir dir;
    screenShotCounter = 0;   // a repeated run starts from the first name again
    theConfiguration.clear();
    // {GifOutName} is written literally into the setting; the name is filled in when a picture is
    // saved.
    theConfiguration.appendText(("GifOutSpec = " + dir.path + "/{GifOutName}\r\nGifSequenceName = " + dir.path +
                                 "/seq\r\n").c_str());
    // The first two names are taken, so the picture has to become pic2.gif and the counter ends at
    // 3.
    dir.write("pic0.gif", "x");
    dir.write("pic1.gif", "x");
    RgbQuad t[256];
    // Red equals the index and so differs in every entry given, which makes a mixed-up index
    // visible.
    for (int i = 0; i < 256; ++i)
        t[i] = RgbQuad{uint8_t(i), uint8_t(i * 5), uint8_t(255 - i), 0};
    setPaletteEntries(0, 256, t, 1);
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    lockScreen();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            drawBits[y * drawPitch + x] = uint8_t(x + y * 3);
    unlockScreen();
    saveScreenShot();
    EXPECT_EQ(screenShotCounter, 3);
    std::string bytes = dir.read("pic2.gif");
    ASSERT_FALSE(bytes.empty());
    gdImagePtr im = gdImageCreateFromGifPtr(int(bytes.size()), bytes.data());
    ASSERT_NE(im, nullptr);
    ASSERT_EQ(gdImageSX(im), 640);
    // The GIF reader may number colours its own way, so colours are compared instead of indices.
    // The steps of 37 and 23 sample the picture without visiting every pixel.
    for (int y = 0; y < 480; y += 37)
        for (int x = 0; x < 640; x += 23) {
            int c = gdImageGetPixel(im, x, y);
            uint8_t index = uint8_t(x + y * 3);
            EXPECT_EQ(gdImageRed(im, c), currentPalette[index].rgbRed);
            EXPECT_EQ(gdImageGreen(im, c), currentPalette[index].rgbGreen);
            EXPECT_EQ(gdImageBlue(im, c), currentPalette[index].rgbBlue);
        }
    gdImageDestroy(im);
    // And the picture reads back as the same indices.
    int w = 0, h = 0;
    uint8_t* bmp = loadGifBitmap((dir / "pic2.gif").c_str(), &w, &h);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(bmp[y * 640 + x], uint8_t(x + y * 3));
    // The caller owns the bitmap that loadGifBitmap returns.
    memFree(bmp);
    saveScreenShot();
    EXPECT_EQ(screenShotCounter, 4);
}

TEST_F(VfxTest, FrameCaptureHoldsAThousandFrames)
{
    TestDir dir;
    theConfiguration.clear();
    theConfiguration.appendText(("GifSequenceName = " + dir.path + "/seq\r\n").c_str());
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    // Both are static because the hooks are plain function pointers, so their lambdas cannot
    // capture locals.
    static std::vector<std::string> written;
    static std::string dialog;
    written.clear();
    writeBmp8Hook = [](const char* path, const unsigned char*, int, int, int w, int h, int, const unsigned char*) {
        written.push_back(path);
        return w == 640 && h == 480 ? 1 : 0;
    };
    showDialogHook = [](const char* text, int, int) {
        dialog = text;
        return 0;
    };
    startFrameCapture();
    // One call more than fits: the last is dropped, and the count stays at 1000. That matches the
    // three digits in the file names, 000 to 999.
    for (int i = 0; i < 1001; ++i)
        captureFrame();
    EXPECT_EQ(frameCaptureCount, 1000);
    writeFrameCapture();
    ASSERT_EQ(written.size(), 1000u);
    EXPECT_EQ(written[0], dir.path + "/seq000.bmp");
    EXPECT_EQ(written[999], dir.path + "/seq999.bmp");
    EXPECT_EQ(frameCapturing, 0);
    EXPECT_EQ(dialog.substr(0, 6), "Wrote ");
    EXPECT_LE(dialog.size(), 80u);
    // The hooks are cleared so that later tests do not end up in these lambdas.
    writeBmp8Hook = nullptr;
    showDialogHook = nullptr;
}

TEST_F(VfxTest, WrappersTakeScreenCoordinates)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    lockScreen();
    std::memset(drawBits, 0, 640 * 480);
    setClipRect(100, 100, 200, 200);
    std::vector<uint8_t> ring = ringShape();
    EXPECT_EQ(drawShape(table(ring), 0, 150, 150), 0);
    // Clipping does not shift the origin: screen position (148, 149) is still row 149, column 148
    // of the buffer.
    EXPECT_EQ(drawBits[149 * 640 + 148], 5);
    // A null table is tolerated and gives 0, the same result as a normal draw. A shape wholly
    // outside the clip rectangle gives -3.
    EXPECT_EQ(drawShape(nullptr, 0, 150, 150), 0);
    EXPECT_EQ(drawShape(table(ring), 0, 10, 10), -3);
    drawEllipse(120, 120, 1, 9);  // a line of three pixels
    EXPECT_EQ(drawBits[120 * 640 + 119], 9);
    EXPECT_EQ(drawBits[120 * 640 + 121], 9);
    EXPECT_EQ(drawBits[119 * 640 + 120], 0);
    // Starts and ends outside the rectangle but crosses it, so 1 comes back. Pixel (100, 100) is
    // the first one drawn.
    EXPECT_EQ(drawLine(0, 0, 300, 300, 4), 1);
    EXPECT_EQ(drawBits[100 * 640 + 100], 4);
    EXPECT_EQ(drawBits[99 * 640 + 99], 0);
    uint8_t shade[256];
    // Each colour maps to the next one, so the border's 5 becomes 6.
    for (int i = 0; i < 256; ++i) shade[i] = uint8_t(i + 1);
    drawShapeShaded(table(ring), 0, 150, 150, shade);
    EXPECT_EQ(drawBits[149 * 640 + 148], 6);
    // Column 2, row 2 of the ring. It also lies beside the diagonal line drawn above, so anything
    // but 0 could only come from shading.
    EXPECT_EQ(drawBits[151 * 640 + 150], 0);  // the hole is not shaded
    unlockScreen();
}

// A descriptor that asks for 65535 x 65535 pixels (the fuzzer's 24 bytes) is
// refused with a trace line before anything is allocated; a screen-sized one
// and one of the cloud map's size still load.
TEST_F(VfxTest, GifLargerThanTheLargestPictureIsRefused)
{
    TestDir dir;
    const uint8_t huge[24] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                              0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x02};
    // The cases stand on both sides of the limits: 640 wide and 512 high still load, 641 and 513
    // do not.
    struct Case {
        int w, h;
        bool loads;
    } cases[] = {{65535, 65535, false}, {641, 10, false}, {10, 513, false}, {640, 480, true}, {512, 512, true}};
    for (const Case& c : cases) {
        std::string bytes(reinterpret_cast<const char*>(huge), sizeof huge);
        // Width and height are patched in with the low byte first: 640 becomes 0x80 followed by
        // 0x02.
        bytes[18] = char(c.w & 0xFF);
        bytes[19] = char(c.w >> 8);
        bytes[20] = char(c.h & 0xFF);
        bytes[21] = char(c.h >> 8);
        dir.write("big.gif", bytes);
        char* text = nullptr;
        size_t size = 0;
        FILE* captured = open_memstream(&text, &size);
        traceStream = captured;
        // Starting at -1 shows that a refusal really sets both sizes to 0.
        int w = -1, h = -1;
        uint8_t* bmp = loadGifBitmap((dir / "big.gif").c_str(), &w, &h);
        // Detached before the stream is closed. Closing also completes text and size, so they are
        // read only afterwards, and text is then freed by hand.
        traceStream = nullptr;
        fclose(captured);
        std::string traced(text, size);
        free(text);
        if (c.loads) {
            ASSERT_NE(bmp, nullptr) << c.w << "x" << c.h;
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        } else {
            EXPECT_EQ(bmp, nullptr) << c.w << "x" << c.h;
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
            EXPECT_NE(traced.find("too large"), std::string::npos) << traced;
        }
        memFree(bmp);
    }
    // An oversized picture is an ordinary refusal with a trace line and must not raise an
    // assertion.
    EXPECT_EQ(reports, "");
}
