/*
 * Feeds text and markup to a line buffer, a scrolling text pane and a label, and compares the
 * rows, sizes and positions they give with worked pixel numbers. The buffer holds completed lines
 * and wraps them into soft lines, which the pane draws and searches for the item under a click.
 * The numbers rest on a fixture font of 6 pixels a character and 14 a row. Scrolling is a request
 * that draw() clamps and carries out, so the tests draw before they read scrollY.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "gumps/StyleText.h"
#include "screens/commandTable.h"
#include "tests/gumps/gumpFixture.h"
#include "tests/gumps/markupFixture.h"

namespace {

// The soft lines of a buffer as "line/line/...".
std::string softLines(const LineBuffer& b)
{
    // The soft lines form a ring with b.soft as its head: the walk ends on coming back to it, and
    // an empty buffer gives an empty string.
    std::string out;
    for (const SoftLine* s = b.soft.next; s != &b.soft; s = s->next) {
        if (s != b.soft.next)
            out += '/';
        out += describeRow(s->items);
    }
    return out;
}

class LineBufferTest : public ::testing::Test {
protected:
    MarkupFonts fonts;
    MarkupTypes types;
    TextContext style;
};

TEST_F(LineBufferTest, KeepsTheNewestCompletedLines)
{
    LineBuffer b(128);
    // A buffer of 128 keeps 127 completed lines, so after 200 of them index 0 holds number 200 -
    // 127 = 73 and index 126 holds 199.
    for (int i = 0; i < 200; ++i)
        b.addText(("line " + std::to_string(i) + "\n").c_str(), style, -1, 0);
    EXPECT_EQ(b.line_count, 127);
    EXPECT_EQ(describeRow(b.line[0]), "line 73");
    EXPECT_EQ(describeRow(b.line[126]), "line 199");

    b.setText("open", style, -1, 0);
    EXPECT_EQ(b.line_count, 0);
    b.wrap(100);
    EXPECT_EQ(b.softCount, 0);   // shown only once a newline completes it
    b.addText(" now\n", style, -1, 0);
    b.wrap(100);
    EXPECT_EQ(softLines(b), "open| now");
}

TEST_F(LineBufferTest, RowsOfAWrappedLine)
{
    LineBuffer b(128);
    // The first two words need 11 * 6 = 66 pixels, over the 60 allowed, so the row breaks after
    // the space, which stays on the upper row. The other 9 characters take 54.
    b.addText("hello world foo\n", style, -1, 0);
    b.wrap(60);
    ASSERT_EQ(b.softCount, 2);
    EXPECT_EQ(describeRow(b.soft.next->items), "hello ");
    EXPECT_EQ(describeRow(b.soft.prev->items), "world foo");
    EXPECT_EQ(b.soft.prev->y, 14);
    EXPECT_EQ(b.textHeight(), 28);

    LineBuffer wide(128);
    wide.addText("abcdefghijklmnop tail\n", style, -1, 0);
    // A word is not split: its 16 letters and the space after them make a row of 17 characters,
    // 102 pixels in a width of 60.
    wide.wrap(60);
    ASSERT_EQ(wide.softCount, 2);
    EXPECT_EQ(wide.widestLine(), 17 * 6);   // the long word overflows alone

    LineBuffer pictures(128);
    pictures.addText("ab", style, -1, 0);
    pictures.addPicture(ICON_TYPE, 0, 0, 0, 0);   // 130 wide
    pictures.addText("\n", style, -1, 0);
    pictures.wrap(60);
    EXPECT_EQ(softLines(pictures), "ab/<5:0>|");
    EXPECT_EQ(pictures.soft.prev->height, 60);
}

class StyleTextTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();   // makes a fresh type table
        types = std::make_unique<MarkupTypes>();
    }
    void TearDown() override
    {
        styleTextScrollHooks = StyleTextScrollHooks();
        types.reset();
        GumpTest::TearDown();
    }
    MarkupFonts fonts;
    // A pointer and not a plain member, because a member would be built before SetUp() has made
    // the type table.
    std::unique_ptr<MarkupTypes> types;
};

// Remembers the commands that reach it.
class CommandCatcher : public Gump {
public:
    CommandCatcher() : Gump(0, 400, 400, GF_SHOWN | GF_COMMANDS) {}
    int handleEvent(uint32_t event, intptr_t a, intptr_t b) override
    {
        events.push_back({event, a, b});
        return 1;
    }
    struct Seen {
        uint32_t event;
        intptr_t a, b;
    };
    std::vector<Seen> events;
};

TEST_F(StyleTextTest, LinksBubbleTheirTags)
{
    auto* holder = new CommandCatcher;
    holder->push(0, 0, root, PUSH_NO_ADJUST);
    auto* pane = new StyleTextGump(200, 100, 0, 5);
    pane->flags |= GF_SHOWN;
    pane->push(0, 0, holder, PUSH_NO_ADJUST);
    pane->addMarkup("~[T7]here");
    pane->addMarkup(" still~[T0] there\n");   // the tag carries into the next call
    // The first word covers x 0 to 23, the linked second part 24 to 59 and the unlinked rest 60 to
    // 95, so the presses at 3, 36 and 72 hit one run each.
    EXPECT_EQ(pane->handleEvent(EVENT_LEFT_BUTTON, 3, 5), 1);
    EXPECT_EQ(pane->handleEvent(EVENT_LEFT_BUTTON, 6 * 6, 5), 1);
    ASSERT_EQ(holder->events.size(), 2u);
    EXPECT_EQ(holder->events[0].event, Cmd::STGTextLeftClicked);
    EXPECT_EQ(holder->events[0].a, pane->serial);
    EXPECT_EQ(holder->events[0].b, 7);
    EXPECT_EQ(holder->events[1].b, 7);

    // " there" has no link: a press starts a drag
    EXPECT_EQ(pane->handleEvent(EVENT_LEFT_BUTTON, 6 * 12, 5), 1);
    EXPECT_EQ(holder->events.size(), 2u);
    EXPECT_TRUE(pane->flags & GF_MOUSE_MOVE);
    pane->handleEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 6 * 12, 5);
    EXPECT_FALSE(pane->flags & GF_MOUSE_MOVE);

    // Unlike the left press above, a right press on text without a link is still reported, with
    // tag 0.
    EXPECT_EQ(pane->handleEvent(EVENT_RIGHT_BUTTON, 6 * 12, 5), 1);
    ASSERT_EQ(holder->events.size(), 3u);
    EXPECT_EQ(holder->events[2].event, Cmd::STGTextRightClicked);
    EXPECT_EQ(holder->events[2].b, 0);
    EXPECT_EQ(pane->handleEvent(EVENT_RIGHT_BUTTON, 190, 50), 0);   // on no item
    EXPECT_EQ(pane->itemAt(500, 5), nullptr);
}

TEST_F(StyleTextTest, ScrollRequestsClampToTheText)
{
    auto* pane = new StyleTextGump(200, 100, 0, 5);
    pane->push(0, 0, root, PUSH_NO_ADJUST);
    pane->addText("short\n");
    pane->draw();
    EXPECT_EQ(pane->scrollY, 0);   // shorter than the view: from its top

    for (int i = 0; i < 19; ++i)
        pane->addText("line\n");   // 20 lines of 14 pixels
    pane->scrollTo(1000);
    EXPECT_EQ(pane->scrollY, 0);   // only a request until drawn
    pane->draw();
    EXPECT_EQ(pane->scrollY, 280 - 100);
    EXPECT_TRUE(pane->isScrolledToEnd());
    // No draw comes before the next two checks, so both go by the request. From offset 14 the
    // first row is 1 and 100 / 14 = 7 whole rows show, which makes 7 the last. Moving by -50 gives
    // -36, held at 0.
    pane->scrollTo(14);
    EXPECT_EQ(pane->lastVisibleLine(), 1 + 7 - 1);
    pane->scrollBy(-50);
    EXPECT_EQ(pane->vscrollRequest, 0);
    pane->scrollToEnd();
    pane->draw();
    EXPECT_EQ(pane->scrollY, 180);
}

TEST_F(StyleTextTest, FittingMeasuresTheText)
{
    auto* pane = new StyleTextGump(20, 20, 0, 5);
    pane->addText("hello\n");
    pane->fitToText(0, 0);
    EXPECT_EQ(pane->baseWidth, 31);
    EXPECT_EQ(pane->baseHeight, 14);
    pane->addText("more\n");
    // Two rows are 28 pixels; fitHeight() without arguments leaves one more, while fitToText(0, 0)
    // added none to the height.
    pane->fitHeight();
    EXPECT_EQ(pane->baseHeight, 29);
    pane->kill();
}

TEST_F(StyleTextTest, ChatPanesTakeOnlySmallPictures)
{
    auto* pane = new StyleTextGump(300, 100, 0, 5);
    pane->smallPicturesOnly = 1;
    // Frame 99 is cut to the last one, 5, which has no picture, so it is left out just as the 60
    // pixel frame is.
    pane->addMarkup("a~[Iicon.0]~[Iicon.2]~[Iicon.99]\n");   // 60 high, 10 high, no frame
    EXPECT_EQ(describeRow(pane->buff->line[0]), "a|<5:2>|");   // the newline ends it with an empty run
    pane->kill();
}

TEST_F(StyleTextTest, SharedBuffersStayWithTheirOwner)
{
    LineBuffer shared(STG_LINES);
    {
        auto* pane = new StyleTextGump(100, 50, 0, 5);
        // The 0 leaves ownership with the caller. The buffer lives on the stack, so the pane must
        // not delete it.
        pane->setLineBuffer(&shared, 0);
        pane->addText("kept\n");
        pane->kill();
        Gump::flushKillList();
    }
    EXPECT_EQ(shared.line_count, 1);
}

TEST_F(StyleTextTest, LabelsStartEveryMarkupWithoutALink)
{
    auto* label = new StyleLabelGump(100, 20, 0, 5);
    // A pane would carry tag 4 into the next call; a label starts again without one, so the second
    // run gets 0.
    label->addMarkup("~[T4]a");
    label->addMarkup("b");
    ASSERT_EQ(describeRow(label->runs), "a|b");
    EXPECT_EQ(label->runs.head->next->linkTag, 0);
    label->fitSize(2, 1);
    EXPECT_EQ(label->baseWidth, 14);
    EXPECT_EQ(label->baseHeight, 15);
    label->addTextDefault("x", 0);
    EXPECT_EQ(label->runs.count(), 2);
    label->clear();
    EXPECT_TRUE(label->runs.empty());
    label->kill();
}

TEST_F(StyleTextTest, RandomMarkupNeverBreaksThePane)
{
    auto* pane = new StyleTextGump(80, 40, 0, 5);
    pane->push(0, 0, root, PUSH_NO_ADJUST);
    std::mt19937 rng(777);
    const char alphabet[] = "~[]IT.*#&ABC0123 icon\n-x";
    for (int round = 0; round < 400; ++round) {
        std::string text;
        int n = int(rng() % 80);
        for (int i = 0; i < n; ++i) {
            unsigned r = rng();
            // Half the characters come from the alphabet, which is rich in markup codes, the rest
            // from 1 to 255. Zero is left out, as it would end the string early, and sizeof less 1
            // keeps out the alphabet's own terminator.
            text += (r & 1) ? alphabet[(r >> 1) % (sizeof alphabet - 1)] : char((r >> 8) % 255 + 1);
        }
        pane->addMarkup(text.c_str());
        pane->draw();
        pane->itemAt(int(rng() % 100), int(rng() % 60));
    }
    EXPECT_LE(pane->buff->line_count, STG_LINES - 1);
}

}  // namespace

namespace {

// An item of a fixed size that records where it is drawn.
class ProbeItem : public MarkupItem {
public:
    ProbeItem(int w, int h, int a, std::vector<std::pair<int, int>>* log) : w(w), h(h), a(a), log(log) {}
    void getMetrics(int* height, int* ascent) const override
    {
        *height = h;
        *ascent = a;
    }
    void getSize(int* width, int* height) const override
    {
        *width = w;
        *height = h;
    }
    void draw(int x, int y, const TextContext*) const override { log->push_back({x, y}); }
    // A clone writes to the same log, so a copied row still reports its draws; the log has to
    // outlive the copies.
    MarkupItem* clone() const override { return new ProbeItem(w, h, a, log); }
    int w, h, a;
    std::vector<std::pair<int, int>>* log;
};

TEST_F(StyleTextTest, RowsDrawOnACommonBaselineBelowTheScrollPosition)
{
    std::vector<std::pair<int, int>> drawn;
    ItemList row;
    row.append(new ProbeItem(10, 14, 11, &drawn));   // a text run
    row.append(new ProbeItem(30, 60, 20, &drawn));   // a picture, hot spot 20 down
    // The baseline lies the largest ascent, 20, below the row's top, at 70. The text therefore
    // starts at 70 - 11 = 59 and the picture at 50. The text reaches only 20 + 14 - 11 = 23 down,
    // so the picture sets the height.
    EXPECT_EQ(row.drawRow(100, 50, nullptr), 60);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], std::make_pair(100, 50 + 20 - 11));
    EXPECT_EQ(drawn[1], std::make_pair(110, 50));

    drawn.clear();
    auto* pane = new StyleTextGump(200, 30, 0, 5);
    pane->push(40, 60, root, PUSH_NO_ADJUST);
    TextContext plain;
    for (int i = 0; i < 5; ++i) {
        pane->buff->addItem(new ProbeItem(10, 20, 15, &drawn));
        // The newline completes the line, and its empty run does not make the row higher: 15 + 14
        // - 11 = 18 is below 20.
        pane->buff->addText("\n", plain, -1, 0);   // an empty run: height 14, ascent 11
    }
    pane->scrollTo(25);   // rows 20 high: row 1 from 20..40 shows from its sixth pixel
    pane->draw();
    ASSERT_EQ(drawn.size(), 2u);   // rows 1 and 2 reach into the 30-pixel view
    // Offset 25 shows text pixels 25 to 54, so row 0 ends above the view and row 3, from 60,
    // starts below it. Row 1 begins 5 pixels above the pane's top, at 55.
    EXPECT_EQ(drawn[0], std::make_pair(40, 60 + 20 - 25));
    EXPECT_EQ(drawn[1], std::make_pair(40, 60 + 40 - 25));
}

}  // namespace

namespace {

// Takes the place of a real scroll bar. The hooks below capture nothing, so the bar and its
// position sit in function statics that both the hooks and the test can reach.
struct FakeBar {
    static Gump*& made()
    {
        static Gump* g = nullptr;
        return g;
    }
    static int& position()
    {
        static int p = 0;
        return p;
    }
};

TEST_F(StyleTextTest, AScrollBarFollowsThePane)
{
    styleTextScrollHooks.makeBar = [](float w, float h, uint32_t, uint32_t) {
        FakeBar::made() = new Gump(GK_SCROLL, w, h, GF_SHOWN);
        return FakeBar::made();
    };
    styleTextScrollHooks.setBar = [](Gump*, int, int, int, int p) { FakeBar::position() = p; };
    styleTextScrollHooks.barValue = [](Gump*) { return FakeBar::position(); };
    auto* pane = new StyleTextGump(69, 50, 0, 5);
    Gump* bar = FakeBar::made();
    ASSERT_EQ(pane->scrollBar, bar);
    EXPECT_FALSE(bar->isShown());
    pane->push(0, 0, root, PUSH_NO_ADJUST);

    pane->addText("aaaaa aaaa\n");   // 60 wide: fits 69, not 60
    pane->draw();
    EXPECT_EQ(pane->buff->softCount, 1);
    pane->showScrollBar(1);
    EXPECT_TRUE(bar->isShown());
    EXPECT_EQ(bar->x, 60);
    for (int i = 0; i < 9; ++i)
        pane->addText("b\n");
    pane->scrollTo(0);
    pane->draw();   // "aaaaa aaaa" no longer fits the 60 pixels left of the bar
    // A row of exactly 60 pixels does not fit into 60, so the first line becomes two rows. That
    // makes 2 + 9 = 11 rows, 154 pixels, and a largest offset of 154 - 50 = 104.
    EXPECT_EQ(pane->buff->softCount, 11);
    EXPECT_EQ(pane->buff->textHeight(), 154);

    // Request 1 moves down by 5 pixels and request 3 by 50, the height of the view: 0, 5, 55.
    pane->handleEvent(Cmd::SGChangeRequest, bar->serial, 1);
    pane->draw();
    EXPECT_EQ(pane->scrollY, 5);
    pane->handleEvent(Cmd::SGChangeRequest, bar->serial, 3);
    pane->draw();
    EXPECT_EQ(pane->scrollY, 55);
    // The event itself carries no position; the pane asks the barValue hook, and 100 is within the
    // limit of 104.
    FakeBar::position() = 100;
    EXPECT_EQ(pane->handleEvent(Cmd::SGValChanged, bar->serial, 0), 1);
    pane->draw();
    EXPECT_EQ(pane->scrollY, 100);

    pane->setScrollable(0);
    EXPECT_FALSE(bar->isShown());
}

}  // namespace
