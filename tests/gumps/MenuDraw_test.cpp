/*
 * Draws a menu into the locked screen buffer and compares single pixels with those of the same
 * frame drawn without its items. Where an item shades the background, the expected value is the
 * plain pixel passed through ghostTable or translucentTable, so the test does not depend on the
 * colours of the texture.
 */
#include <cstring>
#include <vector>

#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "display/shape.h"
#include "gumps/MenuGump.h"
#include "tests/display/rendererFixture.h"

class MenuDrawTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        freeAllGumps();  // what an earlier test left
        initGumps();
        initMenus();
        fortGump = findTypeNum("fortGump");
        ASSERT_GT(fortGump, 0);
        defaultTextureType = fortGump;
        defaultTextureFrame = 0;
        // The tests touch drawBits only between this lock and the unlock in TearDown(), so
        // clearing has to come after it.
        lockScreen();
        setClipRect(0, 0, 640, 480);
        clear();
    }
    void TearDown() override
    {
        unlockScreen();
        freeAllGumps();
        initMenus();
        defaultTextureType = defaultTextureFrame = 0;
        rendererServices = RendererServices();
        RendererTest::TearDown();
    }
    void clear() { std::memset(drawBits, 0, size_t(drawPitch) * 480); }
    uint8_t at(int x, int y) const { return drawBits[y * drawPitch + x]; }
    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(drawBits, drawBits + size_t(drawPitch) * 480); }
    int fortGump = 0;
};

TEST_F(MenuDrawTest, BandsSeparatorsAndMarksAreDrawnInTheirPlaces)
{
    MenuGump* m = new MenuGump(MF_VERT);
    m->addItem("Open", MF_HAS_COMMAND, 1, 0, nullptr);
    m->addItem(nullptr, MF_SEPARATOR, 0, 0, nullptr);
    m->addItem("Lock", MF_CHECKED, 0, 0, nullptr);
    m->addItem("Grey", MF_DISABLED | MF_ITALIC, 0, 0, nullptr);
    m->push(100, 100, ROOT_PARENT, 0);
    EXPECT_EQ(m->frameStyle, 0x3e00000u);
    EXPECT_EQ(m->textureFrame, 1);
    ASSERT_GT(m->height, 8);

    // The frame alone, as the plain picture to compare against.
    GumpRect r = m->screenRect();
    drawFrame(r.x1, r.y1, r.x2, r.y2, m->frameStyle, m->textureType, m->textureFrame);
    std::vector<uint8_t> plain = snapshot();
    auto plainAt = [&](int x, int y) { return plain[y * drawPitch + x]; };

    clear();
    m->draw();
    int mid = 100 + (int)(m->itemY[1] + m->itemHeight[1] / 2);
    // A separator is two lines, one shaded through ghostTable and the one below it through
    // translucentTable. The samples stay 3 pixels clear of the frame's sides.
    for (int x = 103; x < r.x2 - 3; x += 7) {
        EXPECT_EQ(at(x, mid), ghostTable[plainAt(x, mid)]) << x;
        EXPECT_EQ(at(x, mid + 1), translucentTable[plainAt(x, mid + 1)]) << x;
    }
    EXPECT_EQ(at(r.x2 - 1, 101), plainAt(r.x2 - 1, 101));  // nothing outside the items' places

    // The check mark left of the checked item's text.
    int markX = 100 + (int)(m->padLeft / 4 + 5), markY = 100 + (int)(m->itemY[2] + m->padTop + 7);
    // Only some change near the mark is asked for, not its shape. The bounds test keeps the 24 by
    // 24 square inside the menu's rectangle.
    int changed = 0;
    for (int y = markY - 12; y < markY + 12; ++y)
        for (int x = markX - 12; x < markX + 12; ++x)
            if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2 && at(x, y) != plainAt(x, y))
                ++changed;
    EXPECT_GT(changed, 0);

    // A highlighted item gets a darkened band inset by 2.
    m->mouseMove(0, 110, 100 + (int)m->itemY[0] + 2);
    ASSERT_EQ(m->highlighted, 0);
    clear();
    m->draw();
    // This is the band's first row, 2 below the item's top. At its right end x2 - 4 is still
    // shaded, while x2 - 2 lies in the margin and keeps the plain pixel.
    int y0 = 100 + (int)m->itemY[0] + 2;
    EXPECT_EQ(at(r.x2 - 4, y0), ghostTable[plainAt(r.x2 - 4, y0)]);
    EXPECT_EQ(at(r.x2 - 2, y0), plainAt(r.x2 - 2, y0));

    // Greyed items are never highlighted.
    m->mouseMove(0, 110, 100 + (int)m->itemY[3] + 2);
    // Moving onto the greyed item also takes the highlight off item 0, in the index and in the
    // item's flag.
    EXPECT_EQ(m->highlighted, -1);
    EXPECT_EQ(m->items[0].flags & MF_HIGHLIGHT, 0u);
}
