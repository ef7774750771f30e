/*
 * Runs the screen module in a real 640 x 480 window and checks which pixels end up in its surfaces
 * and on show. A test picks a mode, writes a random frame through drawBits, presents it, and
 * compares the shown colours with the palette lookup of the frame. The module keeps its state in
 * globals such as drawSurf, drawBits, clipRect and screenModeFlags, which the fixture sets up and
 * closes around each test. drawBits may be used only between a lock and its matching unlock.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

namespace {

// The tests need no messages of their own, so each one goes to the default handling.
intptr_t testProc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::defWindowProc(w, m, wp, lp); }

// Collects what is traced while it lives.
struct TraceCapture {
    // The members are initialised before the constructor's body runs, so old holds the previous
    // stream by the time traceStream is redirected.
    FILE* file = std::tmpfile();
    FILE* old = traceStream;
    TraceCapture() { traceStream = file; }
    ~TraceCapture()
    {
        // The old stream goes back first, so traceStream never refers to a closed file.
        traceStream = old;
        std::fclose(file);
    }
    std::string text()
    {
        // Flushing and rewinding let the same stream be read after it was written. The reading
        // runs to the end, so later traces are appended.
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
            out.append(buf, n);
        return out;
    }
};

class ScreenTest : public ::testing::Test {
protected:
    // The window has to exist before the screen is initialised. No mode is chosen here: each test
    // must call setScreenMode before it draws.
    void SetUp() override
    {
        ASSERT_TRUE(plat::initVideo());
        window = plat::createWindow("screen test", 640, 480, testProc);
        ASSERT_NE(window, nullptr);
        initScreen();
        initDibSurface();
        RgbQuad table[256];
        // The fields are in the order blue, green, red, so index 10 becomes blue 30, green 245 and
        // red 10. Red equals the index, so no two entries share a colour and a wrong index shows
        // up as a wrong colour.
        for (int i = 0; i < 256; ++i)
            table[i] = RgbQuad{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i), 0};
        setPaletteEntries(0, 256, table, 1);
    }
    void TearDown() override
    {
        // The screen is closed while its window still exists, and only then is the window freed.
        closeScreen();
        plat::freeWindow(window);
    }

    static uint32_t colourOf(uint8_t index)
    {
        // Looks the colour up in the module's current palette, so the expectation follows each
        // palette change. The result is packed as alpha, red, green, blue.
        const PaletteEntry& e = logPalette[index];
        return 0xFF000000u | uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
    }
    // The presented frame equals the palette lookup of the pixels.
    static void expectShown(const uint8_t* pixels, int pitch)
    {
        int w = 0, h = 0;
        const uint32_t* shown = plat::presentedPixels(&w, &h);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        // Alpha is forced to 0xFF on both sides, so only the colours are compared.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(shown[y * 640 + x] | 0xFF000000u, colourOf(pixels[y * pitch + x])) << x << "," << y;
    }
    static std::vector<uint8_t> randomFrame(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> f(640 * 480);
        for (auto& p : f)
            p = uint8_t(rng());
        return f;
    }
    static void drawFrame(const std::vector<uint8_t>& f)
    {
        // Rows are copied one at a time because the surface's pitch need not be 640.
        lockScreen();
        for (int y = 0; y < 480; ++y)
            std::memcpy(drawBits + y * drawPitch, f.data() + y * 640, 640);
        unlockScreen();
    }

    plat::Window* window = nullptr;
};

}  // namespace

TEST_F(ScreenTest, WindowModePresentsThroughThePalette)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB | SM_CLOUDS), 1);
    EXPECT_EQ(screenModeFlags, SM_BACK_BUFFER_DIB | SM_CLOUDS | SM_SOFTWARE_DRAW);
    EXPECT_EQ(drawSurf, dibSurf);
    EXPECT_EQ(frontSurf, winSurf);
    std::vector<uint8_t> f = randomFrame(1);
    drawFrame(f);
    presentScreen();
    expectShown(f.data(), 640);

    // A dirty rectangle updates only itself.
    std::vector<uint8_t> g = randomFrame(2);
    drawFrame(g);
    lockFrontSurface();
    presentRect(100, 50, 300, 200);
    unlockFrontSurface();
    std::vector<uint8_t> want = f;
    for (int y = 50; y < 200; ++y)
        for (int x = 100; x < 300; ++x)
            want[y * 640 + x] = g[y * 640 + x];
    expectShown(want.data(), 640);

    // A palette change shows the whole frame again in the new colours.
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = RgbQuad{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i), 0};
    // No present follows. The draw surface holds all of g by now, so expecting the mix of f and g
    // shows that recolouring starts from the picture on show and not from the draw surface.
    setPaletteEntries(0, 256, table, 1);
    expectShown(want.data(), 640);

    // The same mode again changes nothing.
    Surface* before = drawSurf;
    EXPECT_EQ(setScreenMode(SM_BACK_BUFFER_DIB | SM_CLOUDS), 1);
    EXPECT_EQ(drawSurf, before);
    expectShown(want.data(), 640);
}

TEST_F(ScreenTest, FullScreenModesPresentTheDrawnFrame)
{
    const uint32_t modes[] = {
        SM_DIRECT_DRAW | SM_BACK_BUFFER_DIB | SM_CLOUDS,
        SM_DIRECT_DRAW | SM_CLOUDS,
        SM_DIRECT_DRAW | SM_FLIPPING | SM_CLOUDS,
        SM_DIRECT_DRAW | SM_FLIPPING | SM_BACK_BUFFER_DIB | SM_CLOUDS,
    };
    unsigned seed = 10;
    for (uint32_t mode : modes) {
        int ok = 0;
        // A driver without full screen raises this exception, and the whole test is then skipped,
        // including the parallax part below.
        try {
            ok = setScreenMode(mode);
        } catch (const EX_DDRAW_FAIL&) {
            GTEST_SKIP() << "no full screen on this video driver";
        }
        ASSERT_EQ(ok, 1) << mode;
        // A new seed for each mode, so a picture left over from the previous mode cannot pass.
        std::vector<uint8_t> f = randomFrame(++seed);
        drawFrame(f);
        presentScreen();
        pageFlip();
        expectShown(f.data(), 640);
    }
    // Flipping: a scroll without a move still starts the back buffer from
    // the picture on show.
    ASSERT_EQ(setScreenMode(SM_DIRECT_DRAW | SM_FLIPPING | SM_CLOUDS), 1);
    // The first frame is flipped on show and the second stays in the back buffer. The scroll by
    // (0, 0) must replace the second with the first.
    std::vector<uint8_t> shown = randomFrame(20);
    drawFrame(shown);
    pageFlip();
    drawFrame(randomFrame(21));
    scrollScreen(0, 0, 640, 480, 0, 0);
    lockScreen();
    EXPECT_EQ(0, std::memcmp(drawBits, shown.data(), shown.size()));
    unlockScreen();

    // Parallax with the DIB makes no layers.
    ASSERT_EQ(setScreenMode(SM_DIRECT_DRAW | SM_BACK_BUFFER_DIB | SM_CLOUDS | SM_PARALLAX), 1);
    EXPECT_EQ(mapSurf, nullptr);
    EXPECT_EQ(cldSurf, nullptr);
    EXPECT_EQ(drawSurf, dibSurf);

    // Parallax: the cloud layer shows where the board layer holds 255.
    ASSERT_EQ(setScreenMode(SM_DIRECT_DRAW | SM_CLOUDS | SM_PARALLAX), 1);
    ASSERT_NE(mapSurf, nullptr);
    ASSERT_NE(cldSurf, nullptr);
    EXPECT_EQ(drawSurf, mapSurf);
    std::vector<uint8_t> board = randomFrame(30), clouds = randomFrame(31), want(640 * 480);
    // Each third pixel is forced to 255, and random ones may be 255 as well; the expected value
    // treats both alike.
    for (int i = 0; i < 640 * 480; ++i) {
        if (i % 3 == 0)
            board[i] = 255;
        want[i] = board[i] == 255 ? clouds[i] : board[i];
    }
    drawFrame(board);
    // While the cloud layer is locked, drawBits and drawPitch refer to it instead of the board.
    // Unlocking must make the board the draw surface again.
    lockCloudSurface();
    for (int y = 0; y < 480; ++y)
        std::memcpy(drawBits + y * drawPitch, clouds.data() + y * 640, 640);
    unlockCloudSurface();
    EXPECT_EQ(drawSurf, mapSurf);
    presentScreen();
    expectShown(want.data(), 640);
    // New colours show at once in full screen too.
    RgbQuad table[256];
    // Red is a third of the index here, so entry 10 has red 3, the value looked up after the
    // return to the window.
    for (int i = 0; i < 256; ++i)
        table[i] = RgbQuad{uint8_t(255 - i), uint8_t(i), uint8_t(i / 3), 0};
    setPaletteEntries(0, 256, table, 1);
    expectShown(want.data(), 640);

    // Back to the window: the colours stay.
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    EXPECT_FALSE(plat::videoIsFullScreen(window));
    EXPECT_EQ(mapSurf, nullptr);
    EXPECT_EQ(primarySurf, nullptr);
    EXPECT_EQ(currentPalette[10].rgbRed, 3);
}

TEST_F(ScreenTest, InvalidModesAreRefusedWithTheirLines)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    struct Case {
        uint32_t flags;
        std::vector<const char*> lines;
    } cases[] = {
        {SM_FLIPPING | SM_BACK_BUFFER_DIB, {"Illegal screen mode: flipping without DirectDraw\n"}},
        {SM_PARALLAX | SM_BACK_BUFFER_DIB, {"Illegal screen mode: parallax without clouds\n"}},
        {SM_ANIMATING | SM_BACK_BUFFER_DIB, {"Illegal screen mode: animating without clouds\n"}},
        {SM_CLOUDS, {"Illegal screen mode: no DirectDraw and no DIB\n"}},
        {SM_FLIPPING | SM_PARALLAX | SM_ANIMATING,
         {"Illegal screen mode: flipping without DirectDraw\n", "Illegal screen mode: parallax without clouds\n",
          "Illegal screen mode: animating without clouds\n", "Illegal screen mode: no DirectDraw and no DIB\n"}},
    };
    // A refused mode returns 0, leaves the current flags alone and traces its reason. The last
    // case breaks four rules at once and expects four lines, so checking must not stop at the
    // first. Each case has its own capture, which keeps its lines apart from the others.
    for (const Case& k : cases) {
        TraceCapture capture;
        uint32_t before = screenModeFlags;
        EXPECT_EQ(setScreenMode(k.flags), 0);
        EXPECT_EQ(screenModeFlags, before);
        std::string text = capture.text();
        for (const char* line : k.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    {
        TraceCapture capture;
        int installed = directDrawInstalled;
        // This global outlives the test, so its value is saved and put back at the end of the
        // block.
        directDrawInstalled = 0;
        EXPECT_EQ(validateScreenMode(SM_DIRECT_DRAW), 0);
        EXPECT_NE(capture.text().find("Illegal screen mode: DirectDraw without being installed\n"), std::string::npos);
        // Asking for full screen without it gives the window with clouds.
        EXPECT_EQ(setScreenMode(SM_DIRECT_DRAW | SM_FLIPPING), 1);
        // The fallback is compared as a whole: unlike the window mode in the first test, its flags
        // do not include SM_SOFTWARE_DRAW.
        EXPECT_EQ(screenModeFlags, SM_BACK_BUFFER_DIB | SM_CLOUDS);
        directDrawInstalled = installed;
    }
}

TEST_F(ScreenTest, LocksNestAndBlitsClip)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    // lockScreen returns the nesting depth. The inner unlock keeps the pointer and the lock; only
    // the outer one clears drawBits and the buffer in screenWindow.
    EXPECT_EQ(lockScreen(), 1);
    uint8_t* bits = drawBits;
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(lockScreen(), 2);
    EXPECT_EQ(drawBits, bits);
    unlockScreen();
    EXPECT_EQ(drawBits, bits);
    EXPECT_TRUE(dibSurf->isLocked());
    unlockScreen();
    EXPECT_EQ(drawBits, nullptr);
    EXPECT_FALSE(dibSurf->isLocked());
    EXPECT_EQ(screenWindow.buffer, nullptr);

    // A buffer blitted partly outside the clip lands only inside, with the
    // matching source pixels.
    std::vector<uint8_t> src(100 * 80);
    // Values run from 1 to 250, so a copied pixel can be neither the cleared 0 nor the clear index
    // 255.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(1 + i % 250);
    lockScreen();
    std::memset(drawBits, 0, 640 * 480);
    setClipRect(20, 30, 60, 70);
    // The block would cover columns 5 to 64 and rows 50 to 89, of which the clip leaves columns 20
    // to 59 and rows 50 to 69. Its first visible pixel (20, 50) comes from source column 25, row
    // 20, which holds 1 + 2025 % 250 = 26.
    bltFromBufferToScreen(5, 50, src.data(), 100, 10, 20, 70, 60);  // 60 x 40 from (10, 20)
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            bool inside = x >= 20 && x < 60 && y >= 50 && y < 70;
            uint8_t want = inside ? src[(20 + y - 50) * 100 + (10 + x - 5)] : 0;
            ASSERT_EQ(drawBits[y * 640 + x], want) << x << "," << y;
        }
    // With clear, index 255 keeps what was there.
    src[(20 + 55 - 50) * 100 + (10 + 30 - 5)] = 255;
    drawBits[55 * 640 + 30] = 7;
    bltFromBufferWithClearToScreen(5, 50, src.data(), 100, 10, 20, 70, 60);
    EXPECT_EQ(drawBits[55 * 640 + 30], 7);
    unlockScreen();
}

TEST_F(ScreenTest, ScrollsMoveOverlappingRowsSafely)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    const int x = 40, y = 30, w = 200, h = 150;
    // The moves take both signs on each axis and also a single axis alone. Source and target
    // overlap, so the copying order has to suit each direction.
    const int moves[][2] = {{5, 3}, {-7, 4}, {6, -9}, {-3, -2}, {0, 11}, {13, 0}};
    for (const auto& m : moves) {
        std::vector<uint8_t> f = randomFrame(unsigned(m[0] * 100 + m[1] + 500));
        drawFrame(f);
        scrollScreen(x, y, w, h, m[0], m[1]);
        // Starting from f covers the strip that has no source. For the move (5, 3), pixel (40, 30)
        // shows (45, 33), while columns 235 to 239 and rows 177 to 179 of the rectangle keep their
        // old pixels.
        std::vector<uint8_t> want = f;
        int dx = m[0], dy = m[1];
        // The view moves by (dx, dy): pixel (px, py) shows what was at (px + dx, py + dy).
        for (int py = y; py < y + h; ++py)
            for (int px = x; px < x + w; ++px) {
                int fx = px + dx, fy = py + dy;
                if (fx >= x && fx < x + w && fy >= y && fy < y + h)
                    want[py * 640 + px] = f[fy * 640 + fx];
            }
        lockScreen();
        for (int i = 0; i < 640 * 480; ++i)
            ASSERT_EQ(drawBits[i], want[i]) << "move " << dx << "," << dy << " at " << i % 640 << "," << i / 640;
        unlockScreen();
    }
    // A move as wide as the rectangle does nothing.
    std::vector<uint8_t> f = randomFrame(99);
    drawFrame(f);
    scrollScreen(x, y, w, h, w, 0);
    lockScreen();
    EXPECT_EQ(0, std::memcmp(drawBits, f.data(), f.size()));
    unlockScreen();
}

TEST_F(ScreenTest, PixelOperationsKeepToTheClip)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    lockScreen();
    std::memset(drawBits, 0, 640 * 480);
    setClipRect(10, 10, 20, 20);
    // The clip's right and bottom edges are exclusive, so of this tall rectangle only columns 10
    // to 14 and rows 10 to 19 are filled.
    fillRect(0, 0, 15, 640, 3);
    EXPECT_EQ(drawBits[10 * 640 + 10], 3);
    EXPECT_EQ(drawBits[19 * 640 + 14], 3);
    EXPECT_EQ(drawBits[19 * 640 + 15], 0);
    EXPECT_EQ(drawBits[9 * 640 + 12], 0);
    // Column 20 is the clip's right edge and already outside; column 19 is the last one inside.
    putPixel(20, 15, 9);
    putPixel(19, 15, 9);
    EXPECT_EQ(drawBits[15 * 640 + 20], 0);
    EXPECT_EQ(drawBits[15 * 640 + 19], 9);
    std::memset(drawBits, 0, 640 * 480);
    // Stippling paints only pixels whose x + y is odd, which is half of the 10 x 10 clip.
    fillRectStippled(0, 0, 640, 480, 5);
    int count = 0;
    for (int i = 0; i < 640 * 480; ++i)
        if (drawBits[i]) {
            ++count;
            EXPECT_EQ((i % 640 + i / 640) & 1, 1);
        }
    EXPECT_EQ(count, 50);
    std::memset(drawBits, 0, 640 * 480);
    unlockScreen();
    // Called without a lock and with a clip that excludes the frame, so the routine has to lock
    // the screen, widen the clip and restore it by itself. Its last corner pixel is (109, 104).
    drawFrameRect(100, 100, 110, 105, 8);
    EXPECT_EQ(clipRect.x1, 20);  // the clip comes back
    lockScreen();
    EXPECT_EQ(drawBits[100 * 640 + 100], 8);
    EXPECT_EQ(drawBits[104 * 640 + 109], 8);
    EXPECT_EQ(drawBits[102 * 640 + 105], 0);
    EXPECT_EQ(drawBits[105 * 640 + 110], 0);
    unlockScreen();
}

// A close that destroys the window while something still draws (the title
// pictures end after the close message was handled): later presents, clears
// and palette changes find no renderer and do nothing.
TEST_F(ScreenTest, DrawingAfterTheWindowIsDestroyedDoesNothing)
{
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB | SM_CLOUDS), 1);
    std::vector<uint8_t> f = randomFrame(3);
    drawFrame(f);
    presentScreen();
    // The window is only destroyed here, not freed, as TearDown still passes it to freeWindow.
    plat::destroyWindow(window);
    clearScreen(0);
    presentScreen();
    plat::videoShow();
    RgbQuad table[256] = {};
    setPaletteEntries(0, 256, table, 1);
    // No frame is left to compare, so reaching this point is the whole check.
    SUCCEED();
}
