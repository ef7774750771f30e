/*
 * Tests the mouse pointer in both its forms: the system cursor set through plat, and the software
 * pointer that the program draws into its own frame. SM_SOFTWARE_MOUSE in screenModeFlags chooses
 * between them, while currentPointer, systemCursorHides and softwarePointerHidden carry the rest
 * of the state from call to call. Moves and changes of the software pointer are checked through
 * the rectangles marked dirty in the renderer. Its drawing is checked by comparing a whole 640 by
 * 480 memory frame with one composed in the test.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "display/pointers.h"
#include "platform/pcursor.h"

namespace {

// The renderer's dirty rectangles as x, y, width, height.
struct DirtyList {
    // Builds a new list from the current renderer at each call, so it stays right when the fixture
    // replaces the renderer, and is empty when there is none. The right and bottom edges are
    // exclusive: width is x1 - x0.
    std::vector<std::array<int, 4>> rects() const
    {
        std::vector<std::array<int, 4>> out;
        for (int i = 0; theRenderer && i < theRenderer->dirtyCount; ++i) {
            const ScreenRect& r = theRenderer->dirtyRects[i];
            out.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        }
        return out;
    }
    size_t size() const { return rects().size(); }
    bool empty() const { return rects().empty(); }
    // at() throws for an index past the end instead of reading beyond the list.
    std::array<int, 4> operator[](size_t i) const { return rects().at(i); }
    void clear() const
    {
        if (theRenderer)
            theRenderer->dirtyCount = 0;
    }
} dirty;
// One byte per pixel and shared by the tests, so it has to be cleared before a drawing is
// compared.
std::vector<uint8_t> frame(640 * 480);

class Pointers : public ::testing::Test {
protected:
    int savedWidth = 0, savedHeight = 0, savedNoMerge = 0;
    void SetUp() override
    {
        screenModeFlags = 0;
        savedWidth = drawWidth;
        savedHeight = drawHeight;
        savedNoMerge = dirtyNoMerge;
        drawWidth = 640;
        drawHeight = 480;
        dirtyNoMerge = 1;  // each rectangle as it was marked
        // The old renderer goes first, so that the new one is made with the 640 by 480 size set
        // above.
        delete theRenderer;
        theRenderer = nullptr;
        createRenderer();
        // Drops whatever making the renderer has marked, so that the tests count their own
        // rectangles from zero.
        fullRedraw = 0;
        dirty.clear();
        // A colour cube, so that the pictures keep their colours.
        for (int i = 0; i < 216; ++i)
            logPalette[16 + i] = PaletteEntry{uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51), 0};
        // Follows the palette on purpose, since the pictures take their colours from it. In the
        // cube, i = 37 gives red 51, green 0 and blue 51 at entry 53.
        initMousePointers();
        // The limits are the last column and row, 639 and 479, not the size.
        screenWindow = RasterWindow{frame.data(), 639, 479, 1, 1};
        screenPane = RasterPane{&screenWindow, 0, 0, 639, 479};
    }
    // Window and pane are cleared as well, so that nothing keeps pointing into the test's frame.
    void TearDown() override
    {
        delete theRenderer;
        theRenderer = nullptr;
        rendererServices = RendererServices();
        fullRedraw = 0;
        dirtyNoMerge = savedNoMerge;
        drawWidth = savedWidth;
        drawHeight = savedHeight;
        screenModeFlags = 0;
        screenWindow = RasterWindow{};
        screenPane = RasterPane{};
    }
    // Whether the frame shows pointer n with its top-left at (x0, y0) on a
    // cleared frame (and nothing else).
    static bool showsPointer(int n, int x0, int y0)
    {
        std::vector<uint8_t> expect(frame.size(), 0);
        ShapeView s = shapeView(pointerShapes, n);
        // Zero is also the value of the cleared frame, so pixels the decoder skips match the
        // background.
        std::vector<uint8_t> px(size_t(s.width()) * s.height(), 0);
        shapeDecodeInto(s, px.data(), s.width());
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                expect[size_t(y0 + pointerHotSpotY[n] + s.y0 + y) * 640 + x0 + pointerHotSpotX[n] + s.x0 + x] =
                    px[size_t(y) * s.width() + x];
        return expect == frame;
    }
    static bool frameClear()
    {
        for (uint8_t v : frame)
            if (v)
                return false;
        return true;
    }
    static void clearFrame() { std::fill(frame.begin(), frame.end(), 0); }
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
    // The hide count may fall below zero. "s" takes it to -1, so in "sh" the hide merely returns
    // it to 0 and the cursor stays visible, while "shh" reaches 1 and hides it. With the software
    // mouse the system cursor stays hidden whatever the steps.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps) + " push " + std::to_string(c.push) + (c.software ? " software" : ""));
        // Brings count and cursor back to a known state in the system-cursor mode before the case
        // sets its own flags.
        systemCursorHides = 0;
        screenModeFlags = 0;
        resetSystemCursor();
        screenModeFlags = c.software ? uint32_t(SM_SOFTWARE_MOUSE) : 0u;
        // A push of -50 means fifty calls that lower the display counter, and 50 as many that
        // raise it.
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
        // The counter must end at exactly 0 or -1, however far it was pushed, so that a single
        // call can change visibility again.
        EXPECT_EQ(plat::cursorDisplayCount(), c.visible ? 0 : -1);
        EXPECT_EQ(plat::cursorVisible(), c.visible);
    }
    // A screen-mode change hides the pointer one level, then sets the mode
    // and calls back.
    screenModeFlags = 0;
    resetSystemCursor();
    ASSERT_NE(hideSystemPointerHook, nullptr);
    hideSystemPointerHook(1);
    EXPECT_EQ(systemCursorHides, 1);
    EXPECT_FALSE(plat::cursorVisible());
    ASSERT_NE(screenModeChangedHook, nullptr);
    // The new mode has no software mouse, so the callback is expected to clear the hide count,
    // show the cursor and select pointer 1.
    screenModeFlags = SM_BACK_BUFFER_DIB;
    screenModeChangedHook(SM_BACK_BUFFER_DIB);
    EXPECT_EQ(systemCursorHides, 0);
    EXPECT_TRUE(plat::cursorVisible());
    EXPECT_EQ(currentPointer, 1);
}

TEST_F(Pointers, EighteenDistinctShapesWithHotSpotsInside)
{
    ASSERT_NE(pointerShapes, nullptr);
    EXPECT_TRUE(shapeTableHasMark(pointerShapes));
    // Eighteen pointers and an empty entry 0, because pointers are numbered from 1.
    ASSERT_EQ(shapeTableCount(pointerShapes), 19);
    EXPECT_TRUE(shapeView(pointerShapes, 0).empty());
    std::set<std::string> pictures;   // the pictures' bytes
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
        // x1 and y1 are the last column and row of the box, so 31 is still inside.
        EXPECT_LE(s.x1 + pointerHotSpotX[n], 31);
        EXPECT_GE(s.y0 + pointerHotSpotY[n], 0);
        EXPECT_LE(s.y1 + pointerHotSpotY[n], 31);
        // Each picture is decoded at its place in a 32 by 32 square, so two pointers differ if
        // either their pixels or their position does.
        std::vector<uint8_t> px(32 * 32, 0);
        shapeDecodeInto(s, px.data() + (s.y0 + pointerHotSpotY[n]) * 32 + s.x0 + pointerHotSpotX[n], 32);
        pictures.insert(std::string(px.begin(), px.end()));
    }
    // The set drops equal pictures, so a size of 18 means that no two are alike.
    EXPECT_EQ(pictures.size(), 18u);
    EXPECT_EQ(softwareMouseRect[0], 0);
    EXPECT_EQ(softwareMouseRect[2], 32);
    EXPECT_EQ(pointersReady, 1);
}

TEST_F(Pointers, SelectingTheCurrentPointerDoesNothing)
{
    screenModeFlags = 0;
    setMousePointer(3);
    plat::Cursor* three = plat::currentCursor();
    ASSERT_NE(three, nullptr);
    setMousePointer(3);
    EXPECT_EQ(plat::currentCursor(), three);
    setMousePointer(16);
    EXPECT_NE(plat::currentCursor(), three);
    // Changing the system cursor needs no repaint of the frame.
    EXPECT_TRUE(dirty.empty());

    screenModeFlags = SM_SOFTWARE_MOUSE;
    setMousePointer(5);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0][2], 32);
    EXPECT_EQ(dirty[0][3], 32);
    setMousePointer(5);
    // Still the one rectangle from the first selection: choosing the same pointer again marks
    // nothing.
    EXPECT_EQ(dirty.size(), 1u);
    EXPECT_EQ(currentPointer, 5);
}

TEST_F(Pointers, SoftwareMouseFollowsTheHotSpotAndDrawsOnlyWhenShown)
{
    screenModeFlags = SM_SOFTWARE_MOUSE;
    systemCursorHides = 0;
    softwarePointerHidden = 0;
    // With no pointer selected yet, the move and the drawing are expected to use pointer 1.
    currentPointer = 0;
    moveSoftwareMouse(100, 50);
    // A move marks two squares, the one left behind and the new one. The first is at 0, 0, where
    // the pointer starts.
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[0], (std::array<int, 4>{0, 0, 32, 32}));
    std::array<int, 4> at{100 - pointerHotSpotX[1], 50 - pointerHotSpotY[1], 32, 32};
    EXPECT_EQ(dirty[1], at);
    clearFrame();
    drawSoftwareMouse();
    EXPECT_TRUE(showsPointer(1, at[0], at[1]));

    setMousePointer(12);
    moveSoftwareMouse(200, 100);
    clearFrame();
    drawSoftwareMouse();
    EXPECT_TRUE(showsPointer(12, 200 - pointerHotSpotX[12], 100 - pointerHotSpotY[12]));

    // Each case departs in one value from the state in which the pointer is drawn: not ready,
    // hidden, hide count 1, or no software mouse.
    struct Case {
        int ready, hidden, hides;
        uint32_t flags;
    } quiet[] = {{0, 0, 0, SM_SOFTWARE_MOUSE}, {1, 1, 0, SM_SOFTWARE_MOUSE}, {1, 0, 1, SM_SOFTWARE_MOUSE}, {1, 0, 0, 0}};
    for (const Case& c : quiet) {
        pointersReady = c.ready;
        softwarePointerHidden = c.hidden;
        systemCursorHides = c.hides;
        screenModeFlags = c.flags;
        clearFrame();
        drawSoftwareMouse();
        EXPECT_TRUE(frameClear());
    }
    // Without the software mouse moving does not mark anything.
    dirty.clear();
    moveSoftwareMouse(10, 10);
    EXPECT_TRUE(dirty.empty());
}

TEST_F(Pointers, SwitchingBetweenTheProgramsPointerAndTheSystemArrow)
{
    screenModeFlags = SM_SOFTWARE_MOUSE;
    useSoftwarePointer(1);
    // No system cursor at all, so that it does not appear beside the drawn one.
    EXPECT_EQ(plat::currentCursor(), nullptr);
    EXPECT_EQ(softwarePointerHidden, 0);
    useSoftwarePointer(0);
    EXPECT_EQ(plat::currentCursor(), plat::systemArrowCursor());
    // The arrow takes over, so the drawn pointer has to be hidden.
    EXPECT_EQ(softwarePointerHidden, 1);

    screenModeFlags = 0;
    // Starts from another pointer, so that the return to pointer 1 can be seen.
    setMousePointer(7);
    useSoftwarePointer(1);
    EXPECT_EQ(currentPointer, 1);
    EXPECT_NE(plat::currentCursor(), nullptr);
    // The cursor is the program's own: neither missing nor the system arrow.
    EXPECT_NE(plat::currentCursor(), plat::systemArrowCursor());
}

}  // namespace
