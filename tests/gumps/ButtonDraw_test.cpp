/*
 * Draws buttons into a locked screen and checks single pixels of the result. The fixture builds
 * fonts and gumps on top of the renderer fixture, fills the screen with one paper colour, and
 * leaves each test to push a button and call draw() on it. Whatever is no longer paper was drawn
 * by the button, so a test that compares two looks fills the screen with paper again between the
 * draws.
 */
#include <cstring>
#include <set>

#include "display/Font.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/FrameGump.h"
#include "tests/display/rendererFixture.h"
#include "tests/shell/fileTestUtil.h"

namespace {

constexpr uint8_t PAPER = 0x55;

class ButtonDrawTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        setFontCacheDirectory(fontDir.path);
        buildFonts("Arial");
        freeAllGumps();  // what an earlier test left
        initGumps();
        lockScreen();
        setClipRect(0, 0, 640, 480);
        std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
        // A button colour equal to the paper would be invisible to coloursIn(), so the set-up
        // fails at once.
        ASSERT_NE(colorWhite, PAPER);
        ASSERT_NE(colorBlack, PAPER);
        ASSERT_NE(colorCharcoal, PAPER);
    }
    void TearDown() override
    {
        unlockScreen();
        freeAllGumps();
        freeAllFonts();
        setFontCacheDirectory("");
        rendererServices = RendererServices();
        RendererTest::TearDown();
    }
    TestDir fontDir;
    uint8_t at(int x, int y) const { return drawBits[y * drawPitch + x]; }
    // x2 and y2 are not included, and paper never enters the set.
    std::set<uint8_t> coloursIn(int x1, int y1, int x2, int y2) const
    {
        std::set<uint8_t> s;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (at(x, y) != PAPER)
                    s.insert(at(x, y));
        return s;
    }
};

}  // namespace

// A 60 by 20 button at (100, 100) spans rows 100 to 119, but its outline ends on row 118 and row
// 119 stays paper.
TEST_F(ButtonDrawTest, TextButtonOutlineAndCaptionStyles)
{
    TextButtonGump* b = new TextButtonGump(60, 20, "Wg", 0, nullptr);
    b->push(100, 100, ROOT_PARENT, 0);
    b->draw();
    // The outline: corners left open.
    EXPECT_EQ(at(101, 100), colorCharcoal);
    EXPECT_EQ(at(158, 100), colorCharcoal);
    EXPECT_EQ(at(100, 100), PAPER);
    EXPECT_EQ(at(100, 117), colorCharcoal);
    EXPECT_EQ(at(159, 101), colorCharcoal);
    EXPECT_EQ(at(130, 118), colorCharcoal);
    EXPECT_EQ(at(130, 119), PAPER);
    // White text with its black shadow inside.
    std::set<uint8_t> normal = coloursIn(101, 101, 159, 118);
    EXPECT_TRUE(normal.count((uint8_t)colorWhite));
    EXPECT_TRUE(normal.count((uint8_t)colorBlack));

    std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
    b->setEnabled(0);
    b->draw();
    EXPECT_EQ(coloursIn(101, 101, 159, 118), std::set<uint8_t>{(uint8_t)colorBlack});

    // Pressed: the caption moves one pixel right and down.
    auto inkBox = [&](GumpRect& box) {
        // The box starts at the far corner so that the first white pixel pulls both values in;
        // only x1 and y1 are tracked.
        box = GumpRect{640, 480, 0, 0};
        for (int y = 101; y < 118; ++y)
            for (int x = 101; x < 159; ++x)
                if (at(x, y) == colorWhite) {
                    box.x1 = std::min(box.x1, x);
                    box.y1 = std::min(box.y1, y);
                }
    };
    b->setEnabled(1);
    b->buttonFlags |= BMF_NO_OUTLINE;
    std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
    b->draw();
    EXPECT_EQ(at(101, 100), PAPER);
    GumpRect up, down;
    inkBox(up);
    b->setPressed(1);
    std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
    b->draw();
    inkBox(down);
    EXPECT_EQ(down.x1, up.x1 + 1);
    EXPECT_EQ(down.y1, up.y1 + 1);
}

TEST_F(ButtonDrawTest, FitToCaptionAndPictureSwatch)
{
    TextButtonGump* b = new TextButtonGump(10, 10, "Longer caption", 0, nullptr);
    int w = 0, h = 0;
    textExtent("Longer caption", &w, &h, b->textContext);
    b->fitToCaption();
    // The size given to the constructor is replaced by the text extent plus 12 across and 6 down.
    EXPECT_EQ(b->width, w + 12);
    EXPECT_EQ(b->height, h + 6);

    PictureButtonGump* p = new PictureButtonGump(40, 40);
    p->fillColour = 9;
    p->push(200, 200, ROOT_PARENT, 0);
    p->draw();
    // The fill is inset by 2: a 40-wide swatch at 200 is coloured from 202 to 237.
    EXPECT_EQ(at(202, 202), 9);
    EXPECT_EQ(at(237, 237), 9);
    EXPECT_NE(at(201, 220), 9);
    std::set<uint8_t> plain = coloursIn(202, 202, 238, 238);
    EXPECT_EQ(plain, std::set<uint8_t>{9});
    p->setChecked(1);
    p->draw();
    EXPECT_GT(coloursIn(202, 202, 238, 238).size(), 1u);  // the check mark
}
