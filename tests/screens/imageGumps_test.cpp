// The picture gumps: a picture shrunk into its gump, and the grid of
// pictures the player picks one of.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/Image.h"
#include "display/Screen.h"
#include "gumps/Gump.h"
#include "screens/commandTable.h"
#include "screens/imageGumps.h"
#include "shell/memalloc.h"
#include "tests/display/rendererFixture.h"

namespace {

// Paper and ink must differ, because inkBox finds a drawn picture by its ink value alone.
constexpr uint8_t PAPER = 0x55;
constexpr uint8_t INK = 0x21;

// Takes what its children bubble up.
class OwnerGump : public Gump {
public:
    OwnerGump() : Gump(GK_PLAIN, 640, 480, GF_SHOWN) {}
    int handleEvent(uint32_t event, intptr_t a, intptr_t b) override
    {
        // Compared under the mask, so bits outside the code do not matter. Other events go on to
        // the base class.
        if ((event & EVENT_CODE_MASK) == (Cmd::ImageSlotClicked & EVENT_CODE_MASK)) {
            clicks.push_back({(int)a, (int)b});
            return 1;
        }
        return Gump::handleEvent(event, a, b);
    }
    // One pair for each click command: the entry's index, then 1 if it became selected or 0 if it
    // was deselected.
    std::vector<std::pair<int, int>> clicks;
};

class ImageGumpTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        freeAllGumps();
        initGumps();
        // The screen is locked before drawBits is touched and stays locked for the whole test, so
        // a test can draw and read pixels without locking. TearDown unlocks it before the renderer
        // goes.
        lockScreen();
        setClipRect(0, 0, 640, 480);
        std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
    }
    void TearDown() override
    {
        unlockScreen();
        freeAllGumps();
        RendererTest::TearDown();
    }
    // A w x h picture of solid ink.
    static void fill(Image& image, int w, int h)
    {
        auto* bits = static_cast<uint8_t*>(memAlloc(size_t(w * h)));
        std::memset(bits, INK, size_t(w * h));
        image.setBits(bits, w, h, 0);
    }
    // The box round the inked pixels: {x1, y1, x2, y2}, x2 and y2 exclusive.
    GumpRect inkBox() const
    {
        // Starts inside out, so the first inked pixel sets all four sides. With no ink at all the
        // box stays {640, 480, 0, 0}, which fails any position check.
        GumpRect box{640, 480, 0, 0};
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (drawBits[y * drawPitch + x] == INK) {
                    box.x1 = std::min(box.x1, x);
                    box.y1 = std::min(box.y1, y);
                    // The + 1 makes the far side exclusive: ink in columns 200 to 209 gives x1 =
                    // 200 and x2 = 210, a width of 10.
                    box.x2 = std::max(box.x2, x + 1);
                    box.y2 = std::max(box.y2, y + 1);
                }
        return box;
    }
};

}  // namespace

TEST_F(ImageGumpTest, APictureLargerThanItsGumpIsDrawnShrunk)
{
    Image big;
    fill(big, 28, 28);
    auto* g = new ImageGump(&big);
    EXPECT_FLOAT_EQ(g->width, 29) << "a gump is the picture's size plus one";
    // Half the picture's 28 x 28, so the scale expected after the push is 14 / 28 = 0.5.
    g->setSize(14, 14);
    g->push(100, 50, ROOT_PARENT, PUSH_NO_ADJUST);
    EXPECT_FLOAT_EQ(g->imageScale, 0.5f);
    g->draw();
    GumpRect box = inkBox();
    EXPECT_EQ(box.x1, 100);
    EXPECT_EQ(box.y1, 50);
    // One pixel of slack for rounding at the shrunk picture's far edge; the near corner must be
    // exact.
    EXPECT_NEAR(box.x2 - box.x1, 14, 1) << "half of 28 wide";
    EXPECT_NEAR(box.y2 - box.y1, 14, 1) << "half of 28 high";

    // One that fits is drawn as it is, where the gump is.
    std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
    Image small;
    fill(small, 10, 6);
    g->setImage(&small);
    // The gump still has its 14 x 14 size from above; fitSize takes the new picture's size, and
    // unlinking allows a second push at another place.
    g->fitSize();
    g->unlink();
    g->push(200, 60, ROOT_PARENT, PUSH_NO_ADJUST);
    EXPECT_FLOAT_EQ(g->imageScale, 1.0f);
    g->draw();
    box = inkBox();
    EXPECT_EQ(box.x1, 200);
    EXPECT_EQ(box.y1, 60);
    EXPECT_EQ(box.x2, 210);
    EXPECT_EQ(box.y2, 66);
}

TEST_F(ImageGumpTest, TheListHoldsTwentyOneEntriesInRowsOfItsColumns)
{
    Image picture;
    fill(picture, 8, 8);
    auto* owner = new OwnerGump();
    owner->push(0, 0, ROOT_PARENT, PUSH_NO_ADJUST);
    // Four columns: five entries need two rows, so each cell is 200 / 4 = 50 wide and 100 / 2 = 50
    // high.
    auto* list = new ImageListGump(200, 100, 4);
    list->push(20, 30, owner, PUSH_NO_ADJUST);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(list->add(&picture, 100 + i), 1);
    EXPECT_FLOAT_EQ(list->cellWidth, 50) << "200 / 4 columns";
    EXPECT_FLOAT_EQ(list->cellHeight, 50) << "two rows in 100";
    // Entry positions are relative to the list. Index 3 is the last column of the first row, 3 *
    // 50 = 150; index 4 wraps to column 0 of the second row.
    EXPECT_FLOAT_EQ(list->images[3]->x, 150);
    EXPECT_FLOAT_EQ(list->images[3]->y, 0);
    EXPECT_FLOAT_EQ(list->images[4]->x, 0) << "the fifth alone in the second row";
    EXPECT_FLOAT_EQ(list->images[4]->y, 50);
    // indexAt takes screen positions, hence the list's own 20, 30 added in. Offset (10, 60) is
    // column 0, row 1, so 1 * 4 + 0 = 4; offset (60, 60) would be index 5, one past the last
    // entry.
    EXPECT_EQ(list->indexAt(20 + 10, 30 + 60), 4);
    EXPECT_EQ(list->indexAt(20 + 60, 30 + 60), -1) << "a cell of the second row without an entry";
    EXPECT_EQ(list->indexAt(19, 31), -1);

    EXPECT_EQ(list->valueAt(2), 102);
    EXPECT_EQ(list->remove(2), 1);
    EXPECT_EQ(list->valueAt(2), 103) << "the later entries move up";
    EXPECT_EQ(list->count, 4);
    EXPECT_EQ(list->remove(7), 0);
    // An index past the end gives 0, which an entry may also hold as its value; imageAt tells the
    // two apart with nullptr.
    EXPECT_EQ(list->valueAt(7), 0);
    EXPECT_EQ(list->imageAt(7), nullptr);
    EXPECT_EQ(list->imageAt(0), &picture);

    while (list->count < IML_MAX_SLOTS)
        ASSERT_EQ(list->add(&picture, 0), 1);
    EXPECT_EQ(list->add(&picture, 0), 0) << "the 22nd add fails";
    EXPECT_EQ(list->count, IML_MAX_SLOTS);
}

TEST_F(ImageGumpTest, ALeftPressTogglesTheEntryAndTellsTheOwner)
{
    Image picture;
    fill(picture, 8, 8);
    auto* owner = new OwnerGump();
    owner->push(0, 0, ROOT_PARENT, PUSH_NO_ADJUST);
    // Zero columns puts the entries in a single row that shares the width: 300 / 3 = 100 for each.
    auto* row = new ImageListGump(300, 40, 0);
    row->push(10, 10, owner, PUSH_NO_ADJUST);
    for (int i = 0; i < 3; ++i)
        row->add(&picture, i);
    EXPECT_FLOAT_EQ(row->cellWidth, 100);
    EXPECT_FLOAT_EQ(row->cellHeight, 40) << "no higher than the gump";

    // The steps run in order on one list, so each starts from the selection the step before left
    // behind.
    struct Step {
        uint32_t event;
        int x;
        int consumed;
        int selected;
        std::pair<int, int> posted;  // {-1, -1}: nothing posted
    } steps[] = {
        {EVENT_LEFT_BUTTON, 10 + 150, 1, 1, {1, 1}},
        {EVENT_LEFT_BUTTON | EVENT_RELEASE, 10 + 150, 0, 1, {-1, -1}},
        {EVENT_LEFT_BUTTON | EVENT_SHIFT, 10 + 250, 1, 2, {2, 1}},
        {EVENT_LEFT_BUTTON, 10 + 250, 1, -1, {2, 0}},
        {EVENT_RIGHT_BUTTON, 10 + 50, 0, -1, {-1, -1}},
        {EVENT_LEFT_BUTTON, 10 + 301, 0, -1, {-1, -1}},
    };
    // A press at x = 160 is 150 into the row, cell 1, and posts {1, 1}. The next press, on cell 2,
    // moves the selection and posts only {2, 1}, nothing for the entry that lost it. Pressing cell
    // 2 again clears the selection to -1 and posts {2, 0}. The release, the right button and x =
    // 311, beyond the 300-wide row, post nothing.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        owner->clicks.clear();
        // Only zero or nonzero counts here, not the exact value returned.
        EXPECT_EQ(row->handleEvent(s.event, s.x, 20) != 0, s.consumed != 0);
        EXPECT_EQ(row->selected, s.selected);
        if (s.posted.first < 0) {
            EXPECT_TRUE(owner->clicks.empty());
        } else {
            ASSERT_EQ(owner->clicks.size(), 1u);
            EXPECT_EQ(owner->clicks[0], s.posted);
        }
    }
    row->select(1);
    std::memset(drawBits, PAPER, size_t(drawPitch) * 480);
    row->draw();
    // The top left pixel of cell 1: the row's x of 10 plus one cell of 100, at the row's y of 10.
    EXPECT_EQ(drawBits[10 * drawPitch + 110], (uint8_t)colorYellow) << "the selected cell is framed";
    // With three entries, index 9 is out of range and clears the selection instead of keeping
    // entry 1.
    row->select(9);
    EXPECT_EQ(row->selected, -1);
}
