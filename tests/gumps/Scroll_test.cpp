/*
 * Drives scroll bars with synthetic mouse events and checks their layout, their value and the
 * commands they send. Each bar hangs under an owner gump that logs those commands and may consume
 * them. A click on an arrow first sends a change request; if the owner leaves it, the bar steps by
 * itself and then reports the changed value. A click on the track of a vertical bar only asks for
 * a page, and a knob drag sets the value without asking. Button state and time come from
 * test-controlled variables, so holds and drags don't depend on real input.
 */
#include <functional>
#include <vector>

#include "gumps/ScrollGump.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "tests/gumps/gumpFixture.h"

namespace {

// For both commands x holds the serial of the sending gump. For a change request y is the SG_ code
// of the wanted move; for a value change it is 0.
struct Heard {
    uint32_t event;
    intptr_t x, y;
    bool operator==(const Heard& o) const { return event == o.event && x == o.x && y == o.y; }
};

// leftButtonHeld is a plain function pointer, so the lambda put there can't capture the fixture.
// The state therefore lives in a function-local static, which SetUp must reset to 1 for each test.
int& held()
{
    static int h = 1;
    return h;
}

// Writes down the scroll-bar commands that reach it; `answer` decides
// whether it consumes one.
class Owner : public Gump {
public:
    Owner() : Gump(0, 400, 400, GF_SHOWN) {}
    int handleEvent(uint32_t event, intptr_t ex, intptr_t ey) override
    {
        uint32_t code = event & EVENT_CODE_MASK;
        if (code == Cmd::SGChangeRequest || code == Cmd::SGValChanged)
            heard.push_back(Heard{code, ex, ey});
        // The answer function is asked about every event that gets here, not just the two logged
        // commands, so it has to check the code itself. It runs after the logging, so anything it
        // triggers is logged later than the request.
        return answer ? answer(code, ex, ey) : 0;
    }
    std::vector<Heard> heard;
    std::function<int(uint32_t, intptr_t, intptr_t)> answer;
};

class ScrollTest : public GumpTest {
protected:
    void SetUp() override
    {
        // The base set-up assigns root, so it has to run before owner is pushed.
        GumpTest::SetUp();
        held() = 1;
        leftButtonHeld = [] { return held(); };
        frameRealTime = 50.0;
        owner = new Owner();
        owner->push(0, 0, root, 0);
    }
    void TearDown() override
    {
        GumpTest::TearDown();
        leftButtonHeld = savedHeld;
    }
    ScrollGump* bar(float w, float h, float bx = 100, float by = 100)
    {
        ScrollGump* s = new ScrollGump(w, h, 0, 7);
        s->push(bx, by, owner, 0);
        return s;
    }
    void click(int px, int py)
    {
        Gump::dispatchEvent(EVENT_LEFT_BUTTON, px, py, 0);
        Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, px, py, 0);
    }

    Owner* owner = nullptr;
    // Initialised when the fixture is constructed, before SetUp swaps the hook, so it holds the
    // pointer that TearDown puts back.
    int (*savedHeld)() = leftButtonHeld;
};

}  // namespace

TEST_F(ScrollTest, ConstructionAndLayout)
{
    ScrollGump* v = bar(20, 200);
    EXPECT_EQ(v->kind, GK_SCROLL);
    EXPECT_TRUE(v->flags & GF_CLICKS);
    EXPECT_EQ(v->horizontal, 0);
    EXPECT_EQ(v->val_min, 0);
    EXPECT_EQ(v->val_max, 100);
    EXPECT_EQ(v->value, 50);
    EXPECT_EQ(v->val_length, 10);
    EXPECT_EQ(v->step, 1);
    EXPECT_EQ(v->backArrow->kind, GK_SCROLL_ARROW);
    EXPECT_EQ(v->backArrow->direction, ARROW_UP);
    EXPECT_EQ(v->forwardArrow->direction, ARROW_DOWN);
    EXPECT_TRUE(v->backArrow->buttonFlags & BMF_KEEP_POPUPS);
    EXPECT_EQ(v->backArrow->textContext.colour, 7);
    EXPECT_EQ(v->backArrow->caption[0], 0);
    EXPECT_EQ(v->track->kind, GK_SCROLL_TRACK);
    EXPECT_EQ(v->track->frameStyle, 0x3ec0000u);
    EXPECT_TRUE(v->track->flags & GF_CLICKS);

    // Arrows 20 x 20 at both ends, a track of 160 between them.
    EXPECT_EQ(v->backArrow->x, 0);
    EXPECT_EQ(v->backArrow->width, 20);
    EXPECT_EQ(v->forwardArrow->y, 180);
    EXPECT_EQ(v->track->y, 20);
    EXPECT_EQ(v->track->height, 160);
    // Knob: start 160 * 50 / 100, length 160 * 10 / 100.
    EXPECT_EQ(v->track->knobY1, 81);
    // The knob is inset by one pixel at each end: 80 + 1 = 81 and 80 + 16 - 1 = 95. Across the bar
    // the same inset gives 1 and 20 - 1 = 19.
    EXPECT_EQ(v->track->knobY2, 95);
    EXPECT_EQ(v->track->knobX1, 1);
    EXPECT_EQ(v->track->knobX2, 19);

    ScrollGump* h = bar(300, 16, 0, 350);
    EXPECT_EQ(h->horizontal, 1);
    EXPECT_EQ(h->backArrow->direction, ARROW_LEFT);
    EXPECT_EQ(h->forwardArrow->direction, ARROW_RIGHT);
    // The arrows are squares as thick as the bar, so the forward one starts at 300 - 16 = 284 and
    // the track keeps 300 - 2 * 16 = 268.
    EXPECT_EQ(h->forwardArrow->x, 284);
    EXPECT_EQ(h->track->x, 16);
    EXPECT_EQ(h->track->width, 268);
    EXPECT_EQ(h->track->knobX1, 268 * 50 / 100 + 1);
    EXPECT_EQ(h->track->knobX2, 268 * 50 / 100 + 268 * 10 / 100 - 1);
    EXPECT_EQ(h->track->knobY2, 15);

    // A size of zero falls back to 40 by 40, and a bar with equal sides counts as vertical.
    ScrollGump* zero = new ScrollGump(0, 0, 0, 7);
    EXPECT_EQ(zero->width, 40);
    EXPECT_EQ(zero->height, 40);
    EXPECT_EQ(zero->horizontal, 0);

    // A new value lays the knob out again.
    v->setValue(0);
    EXPECT_EQ(v->track->knobY1, 1);
    EXPECT_FALSE(v->isVoid());
    EXPECT_EQ(v->x, 100);
}

// The rule is min < max, 0 <= length <= max - min, and min <= value <= max - length. With range
// 0..100 and length 10, a value of 95 becomes 90; a length clamped to 100 leaves 0 as the only
// possible value.
TEST_F(ScrollTest, RangeLengthAndValueKeepTheInvariant)
{
    ScrollGump* s = bar(20, 200);
    struct Case {
        int a, b, length, value;
        int min, max, wantLength, wantValue;
    } cases[] = {
        {5, 5, 10, 50, 5, 6, 1, 5},        // an empty range becomes one wide
        {10, 0, 3, 4, 0, 10, 3, 4},        // ends in either order
        {0, 100, 200, 50, 0, 100, 100, 0}, // a length past the span clamps to it
        {0, 100, 10, -5, 0, 100, 10, 0},
        {0, 100, 10, 95, 0, 100, 10, 90},
        {-20, 20, -3, 40, -20, 20, 0, 20},
    };
    // Range and length go back to the same start each time, so no case depends on the one before.
    // The value is set last because its upper limit depends on both.
    for (const Case& c : cases) {
        s->setRange(0, 100);
        s->setLength(10);
        s->setRange(c.a, c.b);
        s->setLength(c.length);
        s->setValue(c.value);
        EXPECT_EQ(s->val_min, c.min) << c.a << "," << c.b;
        EXPECT_EQ(s->val_max, c.max) << c.a << "," << c.b;
        EXPECT_EQ(s->val_length, c.wantLength) << c.a << "," << c.b;
        EXPECT_EQ(s->value, c.wantValue) << c.a << "," << c.b;
    }
}

TEST_F(ScrollTest, ArrowsStepUnlessTheOwnerTakesTheRequest)
{
    ScrollGump* s = bar(20, 200);
    click(110, 110);  // the back arrow
    EXPECT_EQ(s->value, 49);
    EXPECT_EQ(owner->heard, (std::vector<Heard>{{Cmd::SGChangeRequest, s->serial, SG_STEP_BACK},
                                                {Cmd::SGValChanged, s->serial, 0}}));
    owner->heard.clear();
    s->step = 5;
    click(110, 290);  // the forward arrow
    EXPECT_EQ(s->value, 54);
    EXPECT_EQ(owner->heard, (std::vector<Heard>{{Cmd::SGChangeRequest, s->serial, SG_STEP_FORWARD},
                                                {Cmd::SGValChanged, s->serial, 0}}));

    owner->heard.clear();
    // Consuming the request suppresses the default step, so the value stays at 54 and no change is
    // reported.
    owner->answer = [](uint32_t code, intptr_t, intptr_t) { return code == Cmd::SGChangeRequest ? 1 : 0; };
    click(110, 290);
    EXPECT_EQ(s->value, 54);
    EXPECT_EQ(owner->heard, (std::vector<Heard>{{Cmd::SGChangeRequest, s->serial, SG_STEP_FORWARD}}));

    // At the end of the range nothing changes, so nothing is reported changed.
    owner->answer = nullptr;
    // 90 is the highest value here, 100 less the length of 10. The log is cleared only afterwards
    // because setValue() reports a change too.
    s->setValue(90);
    owner->heard.clear();
    click(110, 290);
    EXPECT_EQ(owner->heard, (std::vector<Heard>{{Cmd::SGChangeRequest, s->serial, SG_STEP_FORWARD}}));
}

TEST_F(ScrollTest, HoldingAnArrowKeepsStepping)
{
    ScrollGump* s = bar(20, 200);
    Gump::dispatchEvent(EVENT_LEFT_BUTTON, 110, 290, 0);
    // The clock moves only through frameRealTime, in steps of 0.01 s with one idle pass each.
    for (int i = 1; i <= 60; ++i) {  // 0.6 s
        frameRealTime = 50.0 + i * 0.01;
        Gump::runIdleGumps();
    }
    Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 110, 290, 0);
    // Four or five repeats between 0.4 s and 0.6 s, then the release's step.
    EXPECT_GE(s->value, 55);
    // From 50 at step 1, four or five repeats and the final step give 55 or 56.
    EXPECT_LE(s->value, 56);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
}

TEST_F(ScrollTest, TrackClicksAskTheOwnerToPage)
{
    ScrollGump* s = bar(20, 200);
    ScrollTrackGump* t = s->track;
    click(110, 130);  // above the knob (track y 10)
    EXPECT_EQ(s->value, 50);  // no default paging
    EXPECT_EQ(owner->heard, (std::vector<Heard>{{Cmd::SGChangeRequest, s->serial, SG_PAGE_BACK},
                                                {Cmd::SGChangeRequest, t->serial, SG_PAGE_BACK}}));

    owner->heard.clear();
    // The owner does the paging itself, inside the request, so the value change is logged between
    // the two requests. The serial check matters: the track's own request carries the same code,
    // and answering both would move the value to 70 instead of 60.
    owner->answer = [s](uint32_t code, intptr_t ex, intptr_t ey) {
        if (code == Cmd::SGChangeRequest && ex == s->serial && ey == SG_PAGE_FORWARD)
            s->setValue(s->value + s->val_length);
        return 0;
    };
    click(110, 260);  // below the knob
    EXPECT_EQ(s->value, 60);
    EXPECT_EQ(owner->heard, (std::vector<Heard>{{Cmd::SGChangeRequest, s->serial, SG_PAGE_FORWARD},
                                                {Cmd::SGValChanged, s->serial, 0},
                                                {Cmd::SGChangeRequest, t->serial, SG_PAGE_FORWARD}}));
    EXPECT_FALSE(t->flags & GF_MOUSE_MOVE);
}

TEST_F(ScrollTest, DraggingTheKnobMovesTheValueOnEveryMove)
{
    ScrollGump* s = bar(20, 200);
    ScrollTrackGump* t = s->track;
    int y = 100 + 20 + 85;  // inside the knob (81..95)
    Gump::dispatchEvent(EVENT_LEFT_BUTTON, 110, y, 0);
    EXPECT_TRUE(t->flags & GF_MOUSE_MOVE);
    EXPECT_EQ(Gump::mouseCapture, t);
    // Pressing on the knob starts a drag and sends no page request.
    EXPECT_TRUE(owner->heard.empty());

    std::vector<int> values;
    for (int step = 1; step <= 4; ++step) {
        Gump::broadcastMouseMove(0, 110, y + 8 * step);
        values.push_back(s->value);
    }
    Gump::broadcastMouseMove(0, 110, y + 32);  // no movement: nothing
    EXPECT_EQ(owner->heard.size(), 4u);
    for (const Heard& h : owner->heard)
        EXPECT_EQ(h, (Heard{Cmd::SGValChanged, s->serial, 0}));
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GT(values[i], values[i - 1]);
    // Each move of d pixels: value = (d + knob start) * span / track length.
    EXPECT_EQ(values[0], (8 + 81) * 100 / 160);

    Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 110, y + 32, 0);
    EXPECT_FALSE(t->flags & GF_MOUSE_MOVE);
    EXPECT_EQ(Gump::mouseCapture, nullptr);

    // The button let go where the release never arrived: the drag stops.
    Gump::dispatchEvent(EVENT_LEFT_BUTTON, 110, 100 + 20 + t->knobY1 + 1, 0);
    // Only the polled button state changes; no release event is sent. The next mouse move has to
    // notice this, end the drag and leave the value alone.
    held() = 0;
    int before = s->value;
    Gump::broadcastMouseMove(0, 110, 300);
    EXPECT_EQ(s->value, before);
    EXPECT_FALSE(t->flags & GF_MOUSE_MOVE);
}

TEST_F(ScrollTest, AHorizontalBarMovesOnlyWithItsArrows)
{
    ScrollGump* s = bar(300, 16, 0, 350);
    // The bar stands at x 0, so the track's x is also its screen position: 16 + 135 + 2 = 153,
    // just inside the knob.
    int knobX = (int)s->track->x + s->track->knobX1 + 2;
    Gump* taker = Gump::dispatchEvent(EVENT_LEFT_BUTTON, knobX, 358, 0);
    // The track still takes the press, but it neither captures the mouse nor asks for moves.
    EXPECT_EQ(taker, s->track);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    EXPECT_FALSE(s->track->flags & GF_MOUSE_MOVE);
    Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, knobX, 358, 0);
    click(30, 358);  // the track left of the knob
    EXPECT_EQ(s->value, 50);
    EXPECT_TRUE(owner->heard.empty());
    // Even a direct call to drag() leaves a horizontal bar's value unchanged.
    s->drag(40);
    EXPECT_EQ(s->value, 50);
    click(5, 358);  // the left arrow
    EXPECT_EQ(s->value, 49);
}

// The knob stands where the value lies inside its range, not counted from 0,
// and a drag lands inside the range.
TEST_F(ScrollTest, KnobAndDragCountFromTheRangesMinimum)
{
    ScrollGump* s = bar(20, 200);  // track 160 pixels
    s->setRange(100, 200);
    s->setLength(10);
    s->setValue(100);
    EXPECT_EQ(s->track->knobY1, 1);
    EXPECT_EQ(s->track->knobY2, 16 - 1);
    s->setValue(150);
    // The offset from the minimum counts: (150 - 100) * 160 / 100 = 80, plus the inset.
    EXPECT_EQ(s->track->knobY1, 80 + 1);
    // A drag of 8 pixels from a knob at 81: 100 + (8 + 81) * 100 / 160.
    int y = 100 + 20 + 85;
    Gump::dispatchEvent(EVENT_LEFT_BUTTON, 110, y, 0);
    Gump::broadcastMouseMove(0, 110, y + 8);
    EXPECT_EQ(s->value, 100 + (8 + 81) * 100 / 160);
    Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 110, y + 8, 0);
}
