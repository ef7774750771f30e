/*
 * Draws a scroll bar's arrows and track straight into screen memory and compares the pixels with
 * known positions. The fixture keeps the screen locked and filled with one background value, so
 * the effect of a draw call can be read back directly from drawBits. The arrow test probes corners
 * and apexes of the triangles, while the knob test compares two whole snapshots, one with the knob
 * and one without.
 */
#include <cstring>
#include <vector>

#include "display/VFXDraw.h"
#include "display/palette.h"
#include "gumps/ScrollGump.h"
#include "tests/display/rendererFixture.h"

namespace {

// PAPER differs from INK, so a pixel nobody has touched passes the checks that expect something
// other than INK.
constexpr uint8_t PAPER = 0x55, INK = 9;

class ScrollDrawTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        freeAllGumps();  // what an earlier test left
        initGumps();
        defaultTextureType = findTypeNum("fortGump");
        defaultTextureFrame = 0;
        ASSERT_GT(defaultTextureType, 0);
        lockScreen();
        setClipRect(0, 0, 640, 480);
        clear();
    }
    void TearDown() override
    {
        unlockScreen();
        freeAllGumps();
        defaultTextureType = 0;
        rendererServices = RendererServices();
        RendererTest::TearDown();
    }
    void clear() { std::memset(drawBits, PAPER, size_t(drawPitch) * 480); }
    uint8_t at(int x, int y) const { return drawBits[y * drawPitch + x]; }
    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(drawBits, drawBits + size_t(drawPitch) * 480); }
};

}  // namespace

TEST_F(ScrollDrawTest, ArrowsPointTheirWay)
{
    ScrollGump* v = new ScrollGump(20, 200, 0, INK);
    v->push(100, 100, ROOT_PARENT, 0);
    // The button less 2 pixels: x 102..117, y 102..117 (up), 282..297 (down).
    v->backArrow->draw();
    EXPECT_EQ(at(109, 102), INK);  // apex at the top centre
    EXPECT_EQ(at(102, 117), INK);  // base along the bottom
    EXPECT_EQ(at(117, 117), INK);
    EXPECT_NE(at(110, 110), INK);  // an outline, not filled
    EXPECT_NE(at(102, 102), INK);
    v->forwardArrow->draw();
    EXPECT_EQ(at(109, 297), INK);
    EXPECT_EQ(at(110, 282), INK);
    EXPECT_NE(at(102, 297), INK);

    clear();
    ScrollGump* h = new ScrollGump(200, 20, 0, INK);
    h->push(300, 300, ROOT_PARENT, 0);
    h->forwardArrow->draw();  // x 482..497
    EXPECT_EQ(at(482, 303), INK);  // base along the left
    EXPECT_EQ(at(497, 309), INK);  // apex at the right middle
    EXPECT_NE(at(497, 302), INK);
    h->backArrow->draw();  // x 302..317
    EXPECT_EQ(at(317, 310), INK);
    EXPECT_EQ(at(302, 309), INK);
}

TEST_F(ScrollDrawTest, TheKnobIsDrawnOverTheTrack)
{
    ScrollGump* v = new ScrollGump(20, 200, 0, INK);
    v->push(100, 100, ROOT_PARENT, 0);
    ScrollTrackGump* t = v->track;
    // The qualified call skips the track's own draw() and paints the frame alone, which gives the
    // baseline. The clear() further down makes the second draw start from the same background.
    t->FrameGump::draw();
    std::vector<uint8_t> plain = snapshot();
    clear();
    t->draw();
    int ty = 120, changedInKnob = 0, changedOutside = 0;
    for (int y = ty; y < ty + 160; ++y)
        for (int x = 100; x < 120; ++x) {
            bool differs = plain[size_t(y) * drawPitch + x] != at(x, y);
            // Knob edges are relative to the track, whose top is 100 + 20 = 120 on the screen. The
            // right and bottom edges are exclusive.
            bool inKnob = x >= 100 + t->knobX1 && x < 100 + t->knobX2 && y >= ty + t->knobY1 && y < ty + t->knobY2;
            (inKnob ? changedInKnob : changedOutside) += differs;
        }
    EXPECT_GT(changedInKnob, 0);
    EXPECT_EQ(changedOutside, 0);
}
