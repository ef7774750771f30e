// The sky overview: its picture against an independent downsample of the
// board, block redraws, recentring on the view, clicks and drags that move
// the view or send the selected unit, and ToggleMinimap.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/spot.h"
#include "display/palette.h"
#include "screens/minimap.h"
#include "screens/ubergump.h"
#include "tests/screens/inputFixture.h"

namespace {

class MinimapTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        resetMinimap();
        // Distinct colours without a palette.
        saved[0] = colorLeafGreen, saved[1] = colorSand, saved[2] = colorYellow, saved[3] = colorWhite;
        colorLeafGreen = 20, colorSand = 30, colorYellow = 40, colorWhite = 50;
        theRenderer->setBoardExtent(256, 256);
        savedW = playWidth;
        savedH = playHeight;
        playWidth = 640;
        playHeight = 400;
        defineType(TYPE_BRIDGE, gBRIDGE, 1, 1);
        map = new MinimapGump();
        map->push(100, 100, root, 0);
        ordered().clear();
    }
    void TearDown() override
    {
        if (theMinimap)
            theMinimap->kill();
        Gump::flushKillList();
        resetMinimap();
        colorLeafGreen = saved[0], colorSand = saved[1], colorYellow = saved[2], colorWhite = saved[3];
        playWidth = savedW;
        playHeight = savedH;
        InputTest::TearDown();
    }
    uint8_t pixel(int x, int y) const { return minimapImage()[y * MINIMAP_SIZE + x]; }
    // The island mask of a pseudo-random board: a few round islands.
    static bool islandAt(int x, int y)
    {
        const int centres[][3] = {{40, 40, 18}, {130, 70, 30}, {200, 200, 25}, {70, 190, 9}, {251, 3, 6}};
        for (const auto& c : centres) {
            int dx = x - c[0], dy = y - c[1];
            if (dx * dx + dy * dy <= c[2] * c[2])
                return true;
        }
        return ((x * 7 + y * 13) % 97) == 0;  // a sprinkle of single cells
    }
    // Fills the spot grid with the mask.
    static void layIslands()
    {
        for (int y = 0; y < SPOT_SIZE; ++y)
            for (int x = 0; x < SPOT_SIZE; ++x)
                if (islandAt(x, y))
                    addSpotFlags(x, y, SPOT_ISLAND);
    }
    // What the picture should hold: each pixel is the island colour when any
    // of its 2 by 2 cells is island ground, bridges on top.
    static std::vector<uint8_t> expected(const std::vector<std::pair<int, int>>& bridges)
    {
        MinimapColours c = minimapColours();
        std::vector<uint8_t> img((size_t)MINIMAP_SIZE * MINIMAP_SIZE, c.background);
        for (int py = 0; py < MINIMAP_SIZE; ++py)
            for (int px = 0; px < MINIMAP_SIZE; ++px) {
                bool land = false;
                for (int k = 0; k < 4; ++k)
                    land = land || islandAt(px * 2 + (k & 1), py * 2 + (k >> 1));
                if (land)
                    img[(size_t)py * MINIMAP_SIZE + px] = c.island;
            }
        for (auto [x, y] : bridges)
            img[(size_t)(y / 2) * MINIMAP_SIZE + x / 2] = c.bridge;
        return img;
    }
    static std::vector<std::pair<float, float>>& ordered()
    {
        static std::vector<std::pair<float, float>> list;
        return list;
    }

    MinimapGump* map = nullptr;
    int savedW = 0, savedH = 0;
    uint32_t saved[4] = {};
};

TEST_F(MinimapTest, TheRebuiltPictureIsTheBoardAtHalfResolution)
{
    MinimapColours c = minimapColours();
    ASSERT_NE(c.island, c.background);
    ASSERT_NE(c.bridge, c.island);
    layIslands();
    std::vector<std::pair<int, int>> bridges = {{101, 60}, {160, 61}, {3, 250}};
    for (auto [x, y] : bridges)
        piece(TYPE_BRIDGE, 1, (float)x, (float)y);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 64 * 64);
    ASSERT_NE(minimapImage(), nullptr);
    std::vector<uint8_t> want = expected(bridges);
    int wrong = 0;
    for (int y = 0; y < MINIMAP_SIZE; ++y)
        for (int x = 0; x < MINIMAP_SIZE; ++x)
            if (pixel(x, y) != want[(size_t)y * MINIMAP_SIZE + x] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << (int)pixel(x, y) << " want "
                              << (int)want[(size_t)y * MINIMAP_SIZE + x];
    EXPECT_EQ(wrong, 0);

    // One block changes: only it is redrawn, and it shows the change.
    for (int y = 40; y < 44; ++y)
        for (int x = 40; x < 44; ++x)
            removeSpotFlags(x, y, SPOT_ISLAND);
    markMinimapBlockDirty(41.5f, 42.0f);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 1);
    for (int y = 20; y < 22; ++y)
        for (int x = 20; x < 22; ++x)
            EXPECT_EQ(pixel(x, y), c.background) << x << "," << y;
    EXPECT_EQ(pixel(22, 20), c.island);  // the next block was not touched
}

TEST_F(MinimapTest, MarksOutsideTheBoardOrNotFiniteAreDropped)
{
    updateMinimap();
    for (float v : {-1.0f, 256.0f, 1e30f, std::nanf(""), INFINITY})
        markMinimapBlockDirty(v, 10);
    EXPECT_EQ(minimapDirtyCount, 0);
    markMinimapBlockDirty(255.9f, 255.9f);
    EXPECT_EQ(minimapDirtyCount, 1);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 1);
}

TEST_F(MinimapTest, TheOffsetRecentresOnTheViewAndStaysInsideThePicture)
{
    // View 640 by 400 pixels: 20 by 18.18 picture pixels.
    struct Case {
        int scrollPixX, scrollPixY;
        float gumpW, gumpH;
        int offX, offY;
    } cases[] = {
        // offset = scroll cell / 2 - (gump size - view size) / 2, truncated,
        // then kept within 0 .. 128 - gump size
        {140 * 16, 140 * 11, 80, 75, (int)(70 - (80 - 20.0f) / 2), (int)(70 - (75 - 400.0f / 22) / 2)},
        {0, 0, 80, 75, 0, 0},
        {250 * 16, 250 * 11, 80, 75, 48, 53},
        {100 * 16, 30 * 11, 80, 75, 50 - 30, 0},
        {160 * 16, 161 * 11, 128, 128, 0, 0},  // the whole picture fits: no offset
    };
    for (const Case& k : cases) {
        map->setSize(k.gumpW, k.gumpH);
        theRenderer->setScrollPixels(k.scrollPixX, k.scrollPixY);
        updateMinimap();
        EXPECT_EQ(map->offsetX, k.offX) << k.scrollPixX << " w " << k.gumpW;
        EXPECT_EQ(map->offsetY, k.offY) << k.scrollPixY << " h " << k.gumpH;
    }
}

TEST_F(MinimapTest, APressCentresTheViewAndADragScrollsUntilTheRelease)
{
    updateMinimap();
    map->offsetX = 10;
    map->offsetY = 20;
    // The press at local (30, 40): board point ((10 + 30) * 2, (20 + 40) * 2).
    ASSERT_EQ(map->handleEvent(EVENT_LEFT_BUTTON, 130, 140), 1);
    EXPECT_EQ(theRenderer->targetScrollX, 80 * 16 - theRenderer->screenW / 2);
    EXPECT_EQ(theRenderer->targetScrollY, 120 * 11 - theRenderer->screenH / 2);
    EXPECT_EQ(Gump::mouseCapture, map);
    EXPECT_EQ(map->scrolling, 1);

    // Dragged past the left and lower edges: the picture moves by 4, the
    // view follows the pointer, clamped to the gump.
    fakeInput().x = 95;
    fakeInput().y = 100 + 127;
    map->idle();
    EXPECT_EQ(map->offsetX, 6);
    EXPECT_EQ(map->offsetY, 0);  // 128 - 128: nowhere to go
    EXPECT_EQ(theRenderer->targetScrollX, (6 + 0) * 2 * 16 - theRenderer->screenW / 2);
    EXPECT_EQ(theRenderer->targetScrollY, (0 + 127) * 2 * 11 - theRenderer->screenH / 2);
    map->offsetX = 3;
    map->idle();
    EXPECT_EQ(map->offsetX, 0);  // below 5: straight to 0

    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 95, 227, 0), map);
    EXPECT_EQ(map->scrolling, 0);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
}

TEST_F(MinimapTest, InUnitOrderModeAPressSendsTheSelectedUnit)
{
    defineType(TYPE_SUN_WALKER, gWALKER, 1, 1);
    int unit = piece(TYPE_SUN_WALKER, 1, 50, 50);
    ASSERT_TRUE(selectSquid(unit, 1, 1));
    inputServices.commandSelectedUnit = [](int, float x, float y) { ordered().push_back({x, y}); };
    updateMinimap();
    map->offsetX = 4;
    map->offsetY = 6;
    int scrollBefore = theRenderer->targetScrollX;
    for (int mode : {2, (int)CURSOR_UNIT_ORDERS}) {
        ordered().clear();
        setCursorMode(mode);
        EXPECT_EQ(map->handleEvent(EVENT_LEFT_BUTTON, 110, 120), 1);
        ASSERT_EQ(ordered().size(), 1u) << mode;
        EXPECT_FLOAT_EQ(ordered()[0].first, (4 + 10) * 2);
        EXPECT_FLOAT_EQ(ordered()[0].second, (6 + 20) * 2);
        EXPECT_EQ(getCursorMode(), CURSOR_NORMAL);
        EXPECT_EQ(map->scrolling, 0);
    }
    EXPECT_EQ(theRenderer->targetScrollX, scrollBefore);
}

TEST_F(MinimapTest, ToggleKillsTheMinimapOrMakesOneAtAHundredAHundred)
{
    toggleMinimap();
    EXPECT_EQ(theMinimap, nullptr);
    Gump::flushKillList();
    markMinimapBlockDirty(10, 10);  // none there: dropped
    EXPECT_EQ(minimapDirtyCount, 0);
    updateMinimap();
    toggleMinimap();
    ASSERT_NE(theMinimap, nullptr);
    EXPECT_FLOAT_EQ(theMinimap->x, 100);
    EXPECT_FLOAT_EQ(theMinimap->y, 100);
    EXPECT_EQ(theMinimap->parent, root);
    EXPECT_EQ(minimapSerial, theMinimap->serial);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 64 * 64);
}

}  // namespace
