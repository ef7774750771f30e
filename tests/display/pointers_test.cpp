#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "display/pointers.h"
#include "platform/pcursor.h"

namespace {

uint32_t modeFlags = 0;
std::vector<std::array<int, 4>> dirty;
std::vector<std::array<int, 3>> drawn;

class Pointers : public ::testing::Test {
protected:
    void SetUp() override
    {
        modeFlags = 0;
        dirty.clear();
        drawn.clear();
        pointerServices.screenModeFlags = [] { return modeFlags; };
        pointerServices.markScreenRectDirty = [](int x, int y, int w, int h, int) { dirty.push_back({x, y, w, h}); };
        pointerServices.drawShape = [](const ShapeTable* t, int n, int x, int y) {
            EXPECT_EQ(t, pointerShapes);
            drawn.push_back({n, x, y});
            return 0;
        };
        initMousePointers();
    }
    void TearDown() override { pointerServices = PointerServices{}; }
};

TEST_F(Pointers, HideCounterDecidesVisibilityWhateverTheDisplayCounterWas)
{
    // steps: 'h' hide, 's' show, 'r' reset; pushes: the display counter moved
    // by other code before the steps.
    struct Case {
        int push;
        bool software;
        const char* steps;
        bool visible;
    } cases[] = {
        {0, false, "", true},         {0, false, "h", false},    {0, false, "hh", false},
        {0, false, "hhs", false},     {0, false, "hhss", true},  {-50, false, "hhss", true},
        {50, false, "hhss", true},    {-50, false, "h", false},  {50, false, "h", false},
        {0, false, "s", true},        {0, false, "sh", true},    {0, false, "shh", false},
        {0, false, "hhhr", true},     {0, true, "", false},      {0, true, "hhss", false},
        {0, true, "r", false},        {9, true, "s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps) + " push " + std::to_string(c.push) + (c.software ? " software" : ""));
        systemCursorHides = 0;
        modeFlags = 0;
        resetSystemCursor();
        modeFlags = c.software ? 0x40 : 0;
        for (int i = 0; i < (c.push < 0 ? -c.push : c.push); ++i)
            plat::showCursor(c.push > 0);
        for (const char* p = c.steps; *p; ++p) {
            if (*p == 'h')
                showSystemCursor(0);
            else if (*p == 's')
                showSystemCursor(1);
            else
                resetSystemCursor();
        }
        if (!*c.steps)
            showSystemCursor(1), showSystemCursor(0);   // settles the pushed counter, leaves the count
        EXPECT_EQ(plat::cursorDisplayCount(), c.visible ? 0 : -1);
        EXPECT_EQ(plat::cursorVisible(), c.visible);
    }
}

TEST_F(Pointers, EighteenDistinctShapesWithHotSpotsInside)
{
    ASSERT_NE(pointerShapes, nullptr);
    EXPECT_TRUE(shapeTableHasMark(pointerShapes));
    ASSERT_EQ(shapeTableCount(pointerShapes), 19);
    EXPECT_TRUE(shapeView(pointerShapes, 0).empty());
    std::set<std::vector<uint8_t>> pictures;
    for (int n = 1; n <= NUM_MOUSE_POINTERS; ++n) {
        SCOPED_TRACE(n);
        ShapeView s = shapeView(pointerShapes, n);
        ASSERT_FALSE(s.empty());
        EXPECT_GE(pointerHotSpotX[n], 0);
        EXPECT_LT(pointerHotSpotX[n], 32);
        EXPECT_GE(pointerHotSpotY[n], 0);
        EXPECT_LT(pointerHotSpotY[n], 32);
        // The box lies in the 32 by 32 square around the hot spot.
        EXPECT_GE(s.x0 + pointerHotSpotX[n], 0);
        EXPECT_LE(s.x1 + pointerHotSpotX[n], 31);
        EXPECT_GE(s.y0 + pointerHotSpotY[n], 0);
        EXPECT_LE(s.y1 + pointerHotSpotY[n], 31);
        std::vector<uint8_t> px(32 * 32, 0);
        shapeDecodeInto(s, px.data() + (s.y0 + pointerHotSpotY[n]) * 32 + s.x0 + pointerHotSpotX[n], 32);
        pictures.insert(px);
    }
    EXPECT_EQ(pictures.size(), 18u);
    EXPECT_EQ(softwareMouseRect[0], 0);
    EXPECT_EQ(softwareMouseRect[2], 32);
    EXPECT_EQ(pointersReady, 1);
}

TEST_F(Pointers, SelectingTheCurrentPointerDoesNothing)
{
    modeFlags = 0;
    setMousePointer(3);
    plat::Cursor* three = plat::currentCursor();
    ASSERT_NE(three, nullptr);
    setMousePointer(3);
    EXPECT_EQ(plat::currentCursor(), three);
    setMousePointer(16);
    EXPECT_NE(plat::currentCursor(), three);
    EXPECT_TRUE(dirty.empty());

    modeFlags = 0x40;
    setMousePointer(5);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0][2], 32);
    EXPECT_EQ(dirty[0][3], 32);
    setMousePointer(5);
    EXPECT_EQ(dirty.size(), 1u);
    EXPECT_EQ(currentPointer, 5);
}

TEST_F(Pointers, SoftwareMouseFollowsTheHotSpotAndDrawsOnlyWhenShown)
{
    modeFlags = 0x40;
    systemCursorHides = 0;
    softwarePointerHidden = 0;
    currentPointer = 0;
    moveSoftwareMouse(100, 50);
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[0], (std::array<int, 4>{0, 0, 32, 32}));
    std::array<int, 4> at{100 - pointerHotSpotX[1], 50 - pointerHotSpotY[1], 32, 32};
    EXPECT_EQ(dirty[1], at);
    drawSoftwareMouse();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (std::array<int, 3>{1, 100, 50}));

    setMousePointer(12);
    moveSoftwareMouse(200, 100);
    drawn.clear();
    drawSoftwareMouse();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (std::array<int, 3>{12, 200, 100}));

    struct Case {
        int ready, hidden, hides;
        uint32_t flags;
    } quiet[] = {{0, 0, 0, 0x40}, {1, 1, 0, 0x40}, {1, 0, 1, 0x40}, {1, 0, 0, 0}};
    for (const Case& c : quiet) {
        pointersReady = c.ready;
        softwarePointerHidden = c.hidden;
        systemCursorHides = c.hides;
        modeFlags = c.flags;
        drawn.clear();
        drawSoftwareMouse();
        EXPECT_TRUE(drawn.empty());
    }
    // Without the software mouse moving does not mark anything.
    dirty.clear();
    moveSoftwareMouse(10, 10);
    EXPECT_TRUE(dirty.empty());
}

TEST_F(Pointers, SwitchingBetweenTheProgramsPointerAndTheSystemArrow)
{
    modeFlags = 0x40;
    useSoftwarePointer(1);
    EXPECT_EQ(plat::currentCursor(), nullptr);
    EXPECT_EQ(softwarePointerHidden, 0);
    useSoftwarePointer(0);
    EXPECT_EQ(plat::currentCursor(), plat::systemArrowCursor());
    EXPECT_EQ(softwarePointerHidden, 1);

    modeFlags = 0;
    setMousePointer(7);
    useSoftwarePointer(1);
    EXPECT_EQ(currentPointer, 1);
    EXPECT_NE(plat::currentCursor(), nullptr);
    EXPECT_NE(plat::currentCursor(), plat::systemArrowCursor());
}

}  // namespace
