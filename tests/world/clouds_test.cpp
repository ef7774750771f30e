// The cloud backdrop: the map from its picture or the flat fallback, the
// seamless tiling under any scroll, the row-shifting animation and its
// phases, the dirty-row bookkeeping, the renderer's one band per frame and
// the lightning flash on the hand-driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "display/VFXDraw.h"
#include "screens/commands.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/display/rendererFixture.h"
#include "tests/shell/fileTestUtil.h"
#include "tests/support/fakeClock.h"
#include "world/clouds.h"

namespace {

// The test picture's pixel at (x, y): a cloud shade that differs between
// most neighbours, so that any misplaced tile or row shows.
uint8_t pattern(int x, int y)
{
    uint32_t h = (uint32_t)x * 2654435761u ^ (uint32_t)y * 40503u;
    return (uint8_t)(CLOUD_FIRST_SHADE + (h >> 7) % CLOUD_SHADE_COUNT);
}

int mod512(int a) { return ((a % 512) + 512) % 512; }

class CloudTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        resetClouds();
        cloudSpeed = 2;
        cloudFury = 10;
        theConfiguration.clear();
        theConfiguration.appendText(("CloudFileSpec = \"" + dir.path + "/clouds.gif\"\r\n").c_str());
        setClipRect(0, 0, 640, 480);
    }
    void TearDown() override
    {
        resetClouds();
        cloudSpeed = 2;
        cloudFury = 10;
        theConfiguration.clear();
        RendererTest::TearDown();
    }
    static void resetClouds()
    {
        freeCloudMap();
        cloudBackdrop = CloudBackdrop();
    }
    void writePicture(int w, int h)
    {
        std::vector<uint8_t> px((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[(size_t)y * w + x] = pattern(x, y);
        ASSERT_EQ(writeGifFile((dir / "clouds.gif").c_str(), px.data(), w, h, w), 1);
    }
    void fillScreen(uint8_t v) { memset(drawSurf->pixels(), v, 640 * 480); }
    std::vector<uint8_t> mapCopy() const
    {
        return std::vector<uint8_t>(cloudBackdrop.cloudMap, cloudBackdrop.cloudMap + CLOUD_MAP_BYTES);
    }
    int dirtyRowCount() const
    {
        int n = 0;
        for (uint8_t f : cloudBackdrop.rowDirty)
            n += f ? 1 : 0;
        return n;
    }

    TestDir dir;
};

}  // namespace

// The picture's pixels are the map, and the map repeats every 512 pixels
// both ways under any scroll: every screen pixel shows the picture at
// ((x + scrollX) mod 512, (y + scrollY) mod 512), and nothing outside the
// rectangle is touched.
TEST_F(CloudTest, ThePictureTilesTheScreenSeamlesslyUnderAnyScroll)
{
    writePicture(512, 512);
    ensureCloudMap();
    ASSERT_NE(cloudBackdrop.cloudMap, nullptr);
    EXPECT_EQ(cloudMapByte(5 * 512 + 7), pattern(7, 5));
    EXPECT_EQ(cloudMapByte(CLOUD_MAP_BYTES + 3), pattern(3, 0)) << "addresses wrap";

    struct Case {
        int x0, y0, x1, y1, scrollX, scrollY;
    } cases[] = {
        {0, 0, 640, 480, 0, 0},        // one tile row, two tile columns
        {0, 0, 640, 480, 0, 100},      // tile rows at -100 and 412
        {0, 0, 640, 480, 511, 37},
        {0, 0, 640, 480, 700, 1030},   // scrolls beyond one map
        {100, 50, 300, 200, 13, 600},  // a rectangle inside the screen
        {500, 400, 640, 480, -20, -7}, // negative scroll still wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " scroll " << c.scrollX << "," << c.scrollY);
        fillScreen(7);
        requestCloudRedraw();
        drawCloudBackdrop(c.x0, c.y0, c.x1, c.y1, c.scrollX, c.scrollY);
        EXPECT_EQ(cloudBackdrop.fullDrawn, 1);
        int wrong = 0, outside = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                uint8_t want = in ? pattern(mod512(x + c.scrollX), mod512(y + c.scrollY)) : 7;
                if (pixel(x, y) != want)
                    ++(in ? wrong : outside);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(clipRect.x0, 0);
        EXPECT_EQ(clipRect.x1, 640) << "the clip rectangle comes back";
        EXPECT_EQ(screenLockDepth, 0);
    }
    // An empty rectangle draws nothing and draws no full map.
    requestCloudRedraw();
    drawCloudBackdrop(10, 10, 10, 400, 0, 0);
    EXPECT_EQ(cloudBackdrop.fullDrawn, 0);
}

// Without a usable picture the map is one colour, index 228, and its ticks
// change nothing visible.
TEST_F(CloudTest, WithoutAUsablePictureTheMapIsFlatAndStaysSo)
{
    struct Case {
        const char* what;
        int w, h;  // 0: no file; -1: a file that is not a GIF
        int fury;
    } cases[] = {
        {"no picture", 0, 0, 10},
        {"a 256 x 256 picture", 256, 256, 10},
        {"a 512 x 256 picture", 512, 256, 10},
        {"not a picture", -1, -1, 10},
        {"no picture and a fury of 0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetClouds();
        remove((dir / "clouds.gif").c_str());
        if (c.w > 0)
            writePicture(c.w, c.h);
        else if (c.w < 0)
            dir.write("clouds.gif", "GIF89a but nothing else");
        cloudFury = c.fury;
        ensureCloudMap();
        ASSERT_NE(cloudBackdrop.cloudMap, nullptr);
        EXPECT_EQ(cloudBackdrop.fullRedraw, 1);
        for (int k = 0; k < 10; ++k)
            tickCloudBackdrop();
        std::vector<uint8_t> map = mapCopy();
        EXPECT_EQ(std::count(map.begin(), map.end(), (uint8_t)CLOUD_FIRST_SHADE), CLOUD_MAP_BYTES);
    }
}

// One shift moves the runs of 989 bytes of the next phase's rows one byte
// towards the map's start, after the last byte took the first byte's value;
// the sixteen phases come in their fixed order and then repeat.
TEST_F(CloudTest, ShiftsMoveTheRunsOfEachPhaseInTurn)
{
    writePicture(512, 512);
    ensureCloudMap();
    memset(cloudBackdrop.rowDirty, 0, sizeof cloudBackdrop.rowDirty);
    const int order[16] = {8, 4, 12, 1, 11, 5, 15, 3, 10, 2, 7, 14, 9, 6, 13, 0};
    const long last = CLOUD_MAP_BYTES - 1;
    for (int step = 0; step < 16; ++step) {
        SCOPED_TRACE(step);
        const int r = order[step];
        std::vector<uint8_t> before = mapCopy();
        memset(cloudBackdrop.rowDirty, 0, sizeof cloudBackdrop.rowDirty);
        shiftCloudRows();
        EXPECT_EQ(cloudBackdrop.rowPhase, (step + 1) & 15);
        std::vector<uint8_t> after = mapCopy();
        // Which byte each offset should now hold, from the picture as it was.
        std::vector<uint8_t> want = before;
        want[last] = before[0];
        std::vector<uint8_t> source = want;
        for (int j = r; j < 512; j += 16) {
            long a = std::min(989L * j, last), b = std::min(989L * j + 989, last);
            for (long o = a; o < b; ++o)
                want[o] = source[o + 1];
        }
        EXPECT_TRUE(after == want);
        for (int row = 0; row < 512; ++row)
            EXPECT_EQ(cloudBackdrop.rowDirty[row] != 0, row % 16 == r) << "row " << row;
    }
    // A tick is cloudSpeed shifts.
    cloudSpeed = 3;
    tickCloudBackdrop();
    EXPECT_EQ(cloudBackdrop.rowPhase, 3);
}

// Between redraw requests only dirty rows are drawn, and only those inside
// the rectangle count as drawn; clearing after the frame cleans exactly
// those, and a full redraw ends once it was drawn.
TEST_F(CloudTest, DirtyRowsAreDrawnAndClearedOnlyWhereTheyWereDrawn)
{
    writePicture(512, 512);
    ensureCloudMap();
    EXPECT_TRUE(isCloudRowDirty(123, 0)) << "a new map asks for a full redraw";
    drawCloudBackdrop(0, 0, 640, 30, 0, 0);
    clearCloudDirtyRows();
    EXPECT_EQ(cloudBackdrop.fullRedraw, 0);
    EXPECT_EQ(cloudBackdrop.fullDrawn, 0);
    memset(cloudBackdrop.rowDirty, 0, sizeof cloudBackdrop.rowDirty);

    shiftCloudRows();  // phase 1: rows 8, 24, 40, ... change
    ASSERT_EQ(dirtyRowCount(), 32);
    EXPECT_TRUE(isCloudRowDirty(8, 0));
    EXPECT_TRUE(isCloudRowDirty(0, 40));
    EXPECT_TRUE(isCloudRowDirty(-472, 0)) << "screen rows wrap to map rows";
    EXPECT_FALSE(isCloudRowDirty(9, 0));

    fillScreen(7);
    drawCloudBackdrop(0, 0, 640, 30, 0, 0);
    for (int x : {0, 300, 511, 512, 639}) {
        EXPECT_EQ(pixel(x, 8), cloudMapByte(8 * 512 + mod512(x))) << x;
        EXPECT_EQ(pixel(x, 24), cloudMapByte(24 * 512 + mod512(x))) << x;
        EXPECT_EQ(pixel(x, 0), 7) << "a clean row is not drawn";
    }
    clearCloudDirtyRows();
    EXPECT_FALSE(isCloudRowDirty(8, 0));
    EXPECT_FALSE(isCloudRowDirty(24, 0));
    EXPECT_TRUE(isCloudRowDirty(40, 0)) << "outside every drawn rectangle: still dirty";
    EXPECT_EQ(dirtyRowCount(), 30);
    for (int y = 31; y < 480; ++y)
        EXPECT_EQ(pixel(100, y), 7);
}

// The animated board: after the full first frame the renderer redraws one
// 30-row band a frame in its interleaved order, the band showing the map as
// it is now under the scroll.
TEST_F(CloudTest, TheAnimatedBoardRedrawsOneBandPerFrame)
{
    writePicture(512, 512);
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB | SM_CLOUDS | SM_ANIMATING), 1);
    r->maxScrollX = r->maxScrollY = 4000;
    r->targetScrollX = 40;
    r->targetScrollY = 90;
    r->setScrollPixels(40, 90);
    cloudBand = 0;
    requestFullRedraw();
    r->render();
    ASSERT_NE(cloudBackdrop.cloudMap, nullptr);
    r->present();
    EXPECT_EQ(cloudBand, 1);
    // The rows where the bands start, in the order they are redrawn.
    const int bandStarts[16] = {0, 450, 120, 330, 30, 420, 150, 300, 60, 390, 180, 270, 90, 360, 210, 240};
    for (int k = 1; k <= 16; ++k) {
        SCOPED_TRACE(k);
        const int top = bandStarts[k % 16];
        fillScreen(7);
        r->render();
        ASSERT_EQ(r->dirtyCount, 1);
        EXPECT_EQ(r->dirtyRects[0].y0, top);
        EXPECT_EQ(r->dirtyRects[0].y1, std::min(480, top + 30));
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; x += 7) {
                bool in = y >= top && y < top + 30;
                uint8_t want = in ? cloudMapByte(mod512(y + 90) * 512 + mod512(x + 40)) : 7;
                wrong += pixel(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
        r->present();
        EXPECT_EQ(cloudBand, (k + 1) % 16);
    }
}

// A palette-set change makes the map anew from the picture in force.
TEST_F(CloudTest, APaletteSetChangeReloadsTheMap)
{
    ensureCloudMap();
    EXPECT_EQ(cloudMapByte(1), CLOUD_FIRST_SHADE);
    writePicture(512, 512);
    freeCloudMap();
    EXPECT_EQ(cloudBackdrop.cloudMap, nullptr);
    reloadCloudMap();
    ASSERT_NE(cloudBackdrop.cloudMap, nullptr);
    // One tick (two shifts) went by: the byte at (3, 300) lies in a run
    // that neither shift moved, so it is the picture's.
    EXPECT_EQ(cloudMapByte(512 * 300 + 3), pattern(3, 300));
    EXPECT_EQ(cloudBackdrop.fullRedraw, 1);
}

// The data set's picture is the one the game uses: 512 x 512, in the cloud
// shades only, with many of them.
TEST_F(CloudTest, TheDataSetsCloudPictureIsTheMap)
{
    theConfiguration.clear();
    ASSERT_TRUE(theConfiguration.loadFile(QM_BUILD_DIR "/d/setup.cfg"));
    ensureCloudMap();
    ASSERT_NE(cloudBackdrop.cloudMap, nullptr);
    std::vector<uint8_t> map = mapCopy();
    int counts[256] = {};
    for (uint8_t v : map)
        ++counts[v];
    int shades = 0, others = 0;
    for (int i = 0; i < 256; ++i) {
        bool cloud = i >= CLOUD_FIRST_SHADE && i < CLOUD_FIRST_SHADE + CLOUD_SHADE_COUNT;
        if (cloud && counts[i])
            ++shades;
        if (!cloud)
            others += counts[i];
    }
    EXPECT_EQ(others, 0);
    EXPECT_GE(shades, 14);
}

// The flash brightens the cloud shades by the offset (at most 255) and
// brings them back one unit a step; only full screen shows it.
class CloudFlashTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        createPlayers();
        setMyPlayerId(1, 1);
        getPlayer(1)->playerSquidSid = createPlayerSquid(1);
        inFortMode = 1;
        loadPalette(QM_BUILD_DIR "/d/game.col", 0);
        getPaletteEntries(0, 256, before);
    }
    void TearDown() override
    {
        Kernel::killAll();
        inFortMode = 0;
        setMyPlayerId(1, 1);
        playerIdKnown = 0;
        CloudTest::TearDown();
    }
    // The flash asks only the mode word whether the screen is full screen
    // (a test has no display to switch).
    void fullScreen() { screenModeFlags |= SM_DIRECT_DRAW; }
    int flashers()
    {
        int n = 0, cursor = 1;
        while (Kernel::findNextOfType(paletteFlasherProcessType, cursor) > 0)
            ++n;
        return n;
    }
    void frame(double seconds)
    {
        clock.advance(seconds);
        FullTime::frameStep();
        Kernel::runAll();
    }
    bool paletteAsBefore()
    {
        RgbQuad now[256];
        getPaletteEntries(0, 256, now);
        return memcmp(now, before, sizeof now) == 0;
    }

    FakeClock clock{500.0};
    RgbQuad before[256];
};

TEST_F(CloudFlashTest, InFullScreenTheShadesFadeBackOverHalfASecond)
{
    fullScreen();
    FullTime::frameStep();
    startCloudFlash(0);
    ASSERT_EQ(flashers(), 1);
    // After n steps a cloud colour byte b shows max(b, min(255, b + 64) - n).
    auto expectShades = [&](int steps) {
        RgbQuad now[256];
        getPaletteEntries(0, 256, now);
        auto lifted = [&](int b, bool cloud) { return cloud ? std::max(b, std::min(255, b + 64) - steps) : b; };
        for (int i = 0; i < 256; ++i) {
            const RgbQuad& b = before[i];
            bool cloud = i >= 228 && i <= 245;
            EXPECT_EQ(now[i].rgbRed, lifted(b.rgbRed, cloud)) << i;
            EXPECT_EQ(now[i].rgbGreen, lifted(b.rgbGreen, cloud)) << i;
            EXPECT_EQ(now[i].rgbBlue, lifted(b.rgbBlue, cloud)) << i;
        }
    };
    frame(0);
    expectShades(0);
    // One step every 0.5 / 64 s = 7.8125 ms.
    frame(0.008);
    expectShades(1);
    frame(0.024);  // 32 ms in all: four steps
    expectShades(4);
    frame(0.100);  // a slow frame catches up: 132 ms, sixteen steps
    expectShades(16);
    EXPECT_EQ(flashers(), 1);
    frame(0.400);
    EXPECT_EQ(flashers(), 0);
    EXPECT_TRUE(paletteAsBefore());
}

// An offset from the console is any number: the colour bytes stay within
// 0..255 and never wrap around.
TEST_F(CloudFlashTest, AnyOffsetKeepsTheColourBytesInRange)
{
    fullScreen();
    for (int offset : {-300, 1000}) {
        SCOPED_TRACE(offset);
        FullTime::frameStep();
        startCloudFlash(offset);
        frame(0);
        RgbQuad now[256];
        getPaletteEntries(0, 256, now);
        const int want = offset < 0 ? 0 : 255;
        for (int i = 228; i <= 245; ++i) {
            EXPECT_EQ(now[i].rgbRed, want) << i;
            EXPECT_EQ(now[i].rgbGreen, want) << i;
            EXPECT_EQ(now[i].rgbBlue, want) << i;
        }
        frame(1.0);
        EXPECT_EQ(flashers(), 0);
        EXPECT_TRUE(paletteAsBefore());
    }
}

TEST_F(CloudFlashTest, InAWindowAFlashShowsNothingAndEndsAfterItsSteps)
{
    FullTime::frameStep();
    startCloudFlash(200);
    ASSERT_EQ(flashers(), 1);
    frame(0);
    EXPECT_TRUE(paletteAsBefore());
    frame(0.016);  // 61 steps of 1/3840 s
    EXPECT_EQ(flashers(), 1);
    EXPECT_TRUE(paletteAsBefore());
    frame(0.001);
    EXPECT_EQ(flashers(), 0);
    EXPECT_TRUE(paletteAsBefore());
}

TEST_F(CloudFlashTest, OutsideAGameOrWithoutAPlayerSquidThereIsNoFlash)
{
    fullScreen();
    inFortMode = 0;
    EXPECT_EQ(currentPlayerSquid(), 0);
    startCloudFlash(0);
    EXPECT_EQ(flashers(), 0);
    inFortMode = 1;
    EXPECT_EQ(currentPlayerSquid(), getPlayer(1)->playerSquidSid);
    getPlayer(1)->playerSquidSid = 0;
    startCloudFlash(0);
    EXPECT_EQ(flashers(), 0);
    frame(0.01);
    EXPECT_TRUE(paletteAsBefore());
}

// The console command starts a flash too.
TEST_F(CloudFlashTest, TheFlashCommandStartsAFlash)
{
    FullTime::frameStep();
    dotFlash("30");
    EXPECT_EQ(flashers(), 1);
    dotFlash(nullptr);
    EXPECT_EQ(flashers(), 2);
}
