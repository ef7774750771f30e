/*
 * Sends mouse events, commands and idle ticks through the gump tree and checks what buttons do and
 * report. Buttons hang under an Owner panel that records the commands reaching it, while hooks
 * replace the left-button query and the sound player, and frameRealTime is moved by hand. A press
 * goes in through dispatchEvent(), pointer moves through broadcastMouseMove() and timed behaviour
 * through runIdleGumps(); the result is read from the button's fields and from heard(). The
 * records outlive a test, so SetUp() empties them.
 */
#include <string>
#include <vector>

#include "gumps/ButtonGump.h"
#include "gumps/FrameGump.h"
#include "gumps/MenuGump.h"
#include "gumps/ShapeGump.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "tests/gumps/gumpFixture.h"

namespace {

struct Heard {
    uint32_t event;
    intptr_t x, y;
    bool operator==(const Heard& o) const { return event == o.event && x == o.x && y == o.y; }
};

std::vector<Heard>& heard()
{
    static std::vector<Heard> h;
    return h;
}
// Kept outside the fixture, like leftHeld(): the hooks are lambdas without captures and cannot
// reach its members.
std::vector<std::string>& sounds()
{
    static std::vector<std::string> s;
    return s;
}
int& leftHeld()
{
    static int held = 0;
    return held;
}

// A panel that writes down every command that reaches it and consumes none.
class Owner : public Gump {
public:
    Owner() : Gump(0, 300, 300, GF_SHOWN) {}
    int handleEvent(uint32_t event, intptr_t ex, intptr_t ey) override
    {
        if (event & EVENT_COMMAND)
            heard().push_back(Heard{event, ex, ey});
        return consume;
    }
    int consume = 0;
};

class ButtonTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        heard().clear();
        sounds().clear();
        // Held by default, because a button that hears of a pointer move while the left button is
        // up stops following the pointer.
        leftHeld() = 1;
        leftButtonHeld = [] { return leftHeld(); };
        gumpServices.playSound = [](const char* name) { sounds().push_back(name); };
        frameRealTime = 100.0;
        owner = new Owner();
        owner->push(100, 100, root, 0);
    }
    void TearDown() override
    {
        GumpTest::TearDown();
        leftButtonHeld = savedHeld;
    }
    // Positions are relative to the parent. The owner is at (100, 100), so a 20 by 20 button at
    // (10, 10) covers 110 to 129 on screen and holds IN_X, IN_Y; one at (50, 10) starts at x 150
    // and is pressed at 155.
    template <class B>
    B* add(B* b, float bx = 10, float by = 10, Gump* under = nullptr)
    {
        b->push(bx, by, under ? under : owner, 0);
        return b;
    }
    // Screen points inside and outside the first button at (10, 10) in the owner.
    static constexpr int IN_X = 115, IN_Y = 115, OUT_X = 400, OUT_Y = 400;
    Gump* press(int px = IN_X, int py = IN_Y) { return Gump::dispatchEvent(EVENT_LEFT_BUTTON, px, py, 0); }
    Gump* release(int px = IN_X, int py = IN_Y)
    {
        return Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, px, py, 0);
    }
    static std::vector<Heard> presses(const std::vector<Heard>& all, uint32_t command = Cmd::ButtonPress)
    {
        std::vector<Heard> out;
        for (const Heard& h : all)
            if ((h.event & EVENT_CODE_MASK) == command)
                out.push_back(h);
        return out;
    }

    Owner* owner = nullptr;
    // Initialised when the fixture is constructed, before SetUp() replaces the hook, so it holds
    // the pointer that TearDown() puts back.
    int (*savedHeld)() = leftButtonHeld;
};

}  // namespace

TEST_F(ButtonTest, ConstructionAndKinds)
{
    ButtonGump* b = new ButtonGump(30, 20, BMF_TOGGLE);
    EXPECT_EQ(b->kind, GK_BUTTON);
    EXPECT_TRUE(b->flags & GF_CLICKS);
    EXPECT_TRUE(b->flags & GF_COMMANDS);
    EXPECT_TRUE(b->isShown());
    EXPECT_EQ(b->width, 30);
    EXPECT_EQ(b->checked + b->pressed + b->lit, 0);

    TextButtonGump* t = new TextButtonGump(60, 20, "A caption that is far longer than sixty-three characters, so it is cut",
                                           0, nullptr);
    EXPECT_EQ(t->kind, GK_TEXT_BUTTON);
    EXPECT_EQ(std::string(t->caption).size(), 63u);
    EXPECT_EQ(t->textContext.shadowDx, 1);
    ASSERT_NE(t->face, nullptr);
    EXPECT_EQ(t->face->parent, t);
    // The face is inset by one pixel on each side: 60 - 2 = 58 here, and 80 by 30 gives 78 by 28
    // after setSize().
    EXPECT_EQ(t->face->width, 58);
    EXPECT_EQ(t->face->frameStyle, 0x3e00000u);
    EXPECT_EQ(t->face->textureFrame, 1);
    t->setSize(80, 30);
    t->push(0, 0, owner, 0);
    EXPECT_EQ(t->face->x, 1);
    EXPECT_EQ(t->face->width, 78);
    EXPECT_EQ(t->face->height, 28);
    EXPECT_GT(t->face->depth, t->depth);  // behind the button

    TextButtonGump* none = new TextButtonGump(20, 20, nullptr, 0, nullptr);
    EXPECT_EQ(none->caption[0], 0);
    EXPECT_EQ((new PictureButtonGump(10, 10))->kind, GK_BUTTON);
    RadioGroupGump* group = new RadioGroupGump();
    EXPECT_EQ(group->kind, GK_RADIO_GROUP);
    EXPECT_TRUE(group->flags & GF_CHILDREN_OUTSIDE);
}

// The press takes the mouse capture and keeps it while the pointer is outside, so the button still
// gets the release there and ends the press without reporting. In the second round the pointer
// leaves and comes back before the release, which counts as a click; the state sent is 0, since a
// plain button is not checked by it.
TEST_F(ButtonTest, PlainButtonReportsOnlyWhenReleasedInside)
{
    ButtonGump* b = add(new ButtonGump(20, 20, 0));
    EXPECT_EQ(press(), b);
    EXPECT_EQ(b->pressed, 1);
    EXPECT_EQ(Gump::mouseCapture, b);
    EXPECT_TRUE(b->flags & GF_IDLE);
    EXPECT_EQ(sounds(), std::vector<std::string>{"button.wav"});

    Gump::broadcastMouseMove(0, OUT_X, OUT_Y);
    EXPECT_EQ(b->pressed, 0);
    EXPECT_EQ(release(OUT_X, OUT_Y), b);  // the capture takes it
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    EXPECT_FALSE(b->flags & (GF_IDLE | GF_MOUSE_MOVE));

    press();
    Gump::broadcastMouseMove(0, OUT_X, OUT_Y);
    Gump::broadcastMouseMove(0, IN_X + 4, IN_Y + 4);
    EXPECT_EQ(b->pressed, 1);
    EXPECT_EQ(release(), b);
    EXPECT_EQ(heard(), (std::vector<Heard>{{Cmd::ButtonPress, b->serial, 0}}));
    EXPECT_EQ(b->pressed, 0);
    EXPECT_EQ(b->checked, 0);
}

TEST_F(ButtonTest, ToggleFlipsOnceAndFollowsThePointer)
{
    ButtonGump* b = add(new ButtonGump(20, 20, BMF_TOGGLE));
    press();
    release();
    EXPECT_EQ(b->checked, 1);
    EXPECT_EQ(heard(), (std::vector<Heard>{{Cmd::ButtonPress, b->serial, 1}}));

    // Held over a checked toggle the look is the state a release would give.
    press();
    Gump::broadcastMouseMove(0, IN_X, IN_Y);
    // The button is checked, so a release inside would uncheck it: it looks up (0) over the button
    // and down (1) outside, where a release changes nothing.
    EXPECT_EQ(b->pressed, 0);
    Gump::broadcastMouseMove(0, OUT_X, OUT_Y);
    EXPECT_EQ(b->pressed, 1);
    release(OUT_X, OUT_Y);
    EXPECT_EQ(b->checked, 1);
    EXPECT_EQ(heard().size(), 1u);

    // The pointer let go outside the window: the button stops following it.
    press();
    leftHeld() = 0;
    Gump::broadcastMouseMove(0, IN_X, IN_Y);
    EXPECT_FALSE(b->flags & GF_MOUSE_MOVE);
}

// An instant button checks itself and reports on the press without keeping the capture, which is
// why the release finds no taker. Pressing the checked one again still plays the sound, hence 2
// sounds for one report. With BMF_TOGGLE added, a second press unchecks and reports 0.
TEST_F(ButtonTest, InstantButtonsActOnThePress)
{
    ButtonGump* radio = add(new ButtonGump(20, 20, BMF_INSTANT));
    ButtonGump* toggle = add(new ButtonGump(20, 20, BMF_INSTANT | BMF_TOGGLE), 50, 10);
    EXPECT_EQ(press(), radio);
    EXPECT_EQ(radio->checked, 1);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    EXPECT_FALSE(radio->flags & (GF_MOUSE_MOVE | GF_IDLE));
    EXPECT_EQ(press(), radio);  // already checked: nothing to report
    EXPECT_EQ(release(), nullptr);
    EXPECT_EQ(heard(), (std::vector<Heard>{{Cmd::ButtonPress, radio->serial, 1}}));
    EXPECT_EQ(sounds().size(), 2u);

    heard().clear();
    press(155, 115);
    press(155, 115);
    EXPECT_EQ(heard(), (std::vector<Heard>{{Cmd::ButtonPress, toggle->serial, 1},
                                           {Cmd::ButtonPress, toggle->serial, 0}}));
}

TEST_F(ButtonTest, HoldingRepeatsEveryTwentiethOfASecondAfterTheDelay)
{
    ButtonGump* b = add(new ButtonGump(20, 20, 0));
    press();
    std::vector<double> at;
    for (int step = 1; step <= 100; ++step) {  // one second in 10 ms frames
        frameRealTime = 100.0 + step * 0.01;
        size_t before = heard().size();
        Gump::runIdleGumps();
        if (heard().size() != before)
            at.push_back(frameRealTime - 100.0);
    }
    // The first repeat comes after 0.4 s, leaving 0.6 s: at 0.05 s apart that is 12 more, 13 in
    // all. Repeats fall on 10 ms frames, so gaps may stretch to 0.06 s, which gives 10 more and 11
    // in all.
    ASSERT_GE(at.size(), 11u);
    EXPECT_LE(at.size(), 13u);
    EXPECT_NEAR(at[0], 0.4, 0.011);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 0.05, 0.011);
    for (const Heard& h : heard())
        EXPECT_EQ(h, (Heard{Cmd::ButtonRepeat, b->serial, 1}));

    // Moving out stops the repeat; moving back in starts the delay again.
    heard().clear();
    Gump::broadcastMouseMove(0, OUT_X, OUT_Y);
    frameRealTime += 1.0;
    Gump::runIdleGumps();
    EXPECT_TRUE(heard().empty());
    Gump::broadcastMouseMove(0, IN_X, IN_Y);
    // 0.3 s after coming back is short of the 0.4 s delay; 0.3 + 0.11 = 0.41 s is past it, so one
    // repeat arrives.
    frameRealTime += 0.3;
    Gump::runIdleGumps();
    EXPECT_TRUE(heard().empty());
    frameRealTime += 0.11;
    Gump::runIdleGumps();
    EXPECT_EQ(heard().size(), 1u);
}

TEST_F(ButtonTest, FlashingBlinksAndStopsWhenTheButtonGoesDown)
{
    ButtonGump* b = add(new ButtonGump(20, 20, 0));
    ButtonGump* checkedOne = add(new ButtonGump(20, 20, 0), 50, 10);
    checkedOne->setChecked(1);
    // Flashing is refused with 0 for a checked button, for a gump of another kind, for the id
    // MAX_GUMPS and for a button that already flashes.
    EXPECT_EQ(flashButtonById(checkedOne->id), 0);
    EXPECT_EQ(flashButtonById(owner->id), 0);  // not a button
    EXPECT_EQ(flashButtonById(MAX_GUMPS), 0);
    EXPECT_EQ(flashButtonById(b->id), 1);
    EXPECT_EQ(flashButtonById(b->id), 0);  // already flashing
    EXPECT_TRUE(b->flags & GF_IDLE);

    std::vector<int> litAt;
    for (int step = 0; step < 30; ++step) {
        frameRealTime = 100.0 + step * 0.1;
        Gump::runIdleGumps();
        litAt.push_back(b->lit);
    }
    // Steps are 0.1 s: lit at step 9, dark at step 10 and lit again at step 20, so the light
    // changes once a second and starts with on.
    EXPECT_EQ(litAt[0], 1);
    EXPECT_EQ(litAt[9], 1);
    EXPECT_EQ(litAt[10], 0);
    EXPECT_EQ(litAt[20], 1);

    // Held: the flashing ends but the repeat goes on.
    press();
    // The idle pass drops the flashing bit but leaves GF_IDLE, which the repeat of the held button
    // still needs. The 0.5 s added next would cover more than one repeat, yet a single idle pass
    // sends just one.
    Gump::runIdleGumps();
    EXPECT_FALSE(b->buttonFlags & BMF_FLASHING);
    EXPECT_TRUE(b->flags & GF_IDLE);
    frameRealTime += 0.5;
    Gump::runIdleGumps();
    EXPECT_EQ(presses(heard(), Cmd::ButtonRepeat).size(), 1u);
    release();
    EXPECT_FALSE(b->flags & GF_IDLE);

    b->setFlashing(1);
    b->setChecked(1);
    Gump::runIdleGumps();
    EXPECT_FALSE(b->buttonFlags & BMF_FLASHING);
    EXPECT_FALSE(b->flags & GF_IDLE);
}

TEST_F(ButtonTest, DisabledButtonsIgnoreEverything)
{
    TextButtonGump* b = add(new TextButtonGump(20, 20, "Go", 0, nullptr));
    b->setEnabled(0);
    EXPECT_EQ(b->handleEvent(EVENT_LEFT_BUTTON, IN_X, IN_Y), 0);
    EXPECT_EQ(b->handleEvent(EVENT_RIGHT_BUTTON, IN_X, IN_Y), 0);
    EXPECT_EQ(b->handleEvent(Cmd::SetButtonState, b->serial, 1), 0);
    EXPECT_EQ(b->checked + b->pressed, 0);
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(sounds().empty());
    b->setEnabled(1);
    EXPECT_EQ(b->handleEvent(EVENT_LEFT_BUTTON, IN_X, IN_Y), 1);
}

// The command names its target by serial and is not consumed, so it goes on past the button that
// acts on it. presses() leaves out any other command the owner heard.
TEST_F(ButtonTest, SetButtonStateReachesEveryButtonAndReports)
{
    ButtonGump* a = add(new ButtonGump(20, 20, 0));
    ButtonGump* other = add(new ButtonGump(20, 20, 0), 50, 10);
    EXPECT_EQ(Gump::dispatchEvent(Cmd::SetButtonState, a->serial, 1, 0), nullptr);  // not consumed
    EXPECT_EQ(a->checked, 1);
    EXPECT_EQ(other->checked, 0);
    EXPECT_EQ(presses(heard()), (std::vector<Heard>{{Cmd::ButtonPress, a->serial, 1}}));
}

TEST_F(ButtonTest, RightPressReportsAndClosesPopupsUnlessKept)
{
    ButtonGump* b = add(new ButtonGump(20, 20, 0));
    b->setChecked(1);
    Gump* popup = new Gump(0, 10, 10, GF_SHOWN | GF_EXCLUSIVE);
    popup->push(600, 0, root, 0);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_RIGHT_BUTTON, IN_X, IN_Y, 0), b);
    EXPECT_TRUE(popup->isDead());
    EXPECT_EQ(heard(), (std::vector<Heard>{{Cmd::ButtonRightPress, b->serial, 1}}));

    Gump* kept = new Gump(0, 10, 10, GF_SHOWN | GF_EXCLUSIVE);
    kept->push(600, 0, root, 0);
    // With this bit a full left click leaves the exclusive popup alive; without it the press alone
    // closes it, before the release.
    b->buttonFlags |= BMF_KEEP_POPUPS;
    press();
    release();
    EXPECT_FALSE(kept->isDead());
    b->buttonFlags &= ~BMF_KEEP_POPUPS;
    press();
    EXPECT_TRUE(kept->isDead());
    release();

    // With a help name the right button opens the help instead.
    heard().clear();
    b->setHelpName("Start");
    EXPECT_EQ(noMenuOpen(), 1);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_RIGHT_BUTTON, IN_X, IN_Y, 0), b);
    EXPECT_EQ(noMenuOpen(), 0) << "the help popup";
    EXPECT_TRUE(heard().empty());
}

TEST_F(ButtonTest, TextButtonFaceSinksWhileDown)
{
    TextButtonGump* b = add(new TextButtonGump(40, 20, "Go", 0, nullptr));
    EXPECT_FALSE(b->face->frameStyle & FS_SWAP_BEVELS);
    press();
    EXPECT_TRUE(b->face->frameStyle & FS_SWAP_BEVELS);
    b->setChecked(1);
    // The release outside ends the press without a click, and the face stays sunk because checked
    // alone is enough.
    release(OUT_X, OUT_Y);
    EXPECT_TRUE(b->face->frameStyle & FS_SWAP_BEVELS);  // still checked
    b->setChecked(0);
    EXPECT_FALSE(b->face->frameStyle & FS_SWAP_BEVELS);
    EXPECT_EQ(b->face->frameStyle & ~FS_SWAP_BEVELS, 0x3e00000u);
}

TEST_F(ButtonTest, ShapeButtonFrames)
{
    ShapeButtonGump* b = new ShapeButtonGump(0, 10);
    EXPECT_EQ(b->kind, GK_SHAPE_BUTTON);
    ASSERT_NE(b->face, nullptr);
    EXPECT_EQ(b->face->parent, b);
    // Frames are offsets from the base frame 10: lit adds 2, checked or pressed adds 3, and
    // checked wins over lit.
    struct Case {
        int lit, checked, pressed, frame;
    } cases[] = {{0, 0, 0, 10}, {1, 0, 0, 12}, {0, 1, 0, 13}, {0, 0, 1, 13}, {1, 1, 0, 13}};
    for (const Case& c : cases) {
        b->setLit(c.lit);
        b->setChecked(c.checked);
        b->setPressed(c.pressed);
        EXPECT_EQ(b->face->frame, c.frame) << c.lit << c.checked << c.pressed;
    }
    b->setEnabled(0);
    EXPECT_EQ(b->face->frame, 13);
}

// Each press is reported on to the owner, but the uncheck of b1 that follows from pressing b2
// sends nothing: two presses, two records.
TEST_F(ButtonTest, RadioGroupKeepsOneChecked)
{
    RadioGroupGump* group = new RadioGroupGump();
    group->push(0, 0, owner, 0);
    ButtonGump* b1 = add(new ButtonGump(20, 20, BMF_INSTANT), 10, 10, group);
    ButtonGump* b2 = add(new ButtonGump(20, 20, BMF_INSTANT), 40, 10, group);
    ButtonGump* b3 = add(new ButtonGump(20, 20, BMF_INSTANT), 70, 10, group);
    press(115, 115);
    EXPECT_EQ(b1->checked, 1);
    press(145, 115);
    EXPECT_EQ(b1->checked, 0);
    EXPECT_EQ(b2->checked, 1);
    EXPECT_EQ(heard(), (std::vector<Heard>{{Cmd::ButtonPress, b1->serial, 1}, {Cmd::ButtonPress, b2->serial, 1}}));

    // A press of someone else's button passes through the group untouched.
    heard().clear();
    EXPECT_EQ(group->handleEvent(Cmd::ButtonPress, owner->serial, 1), 0);
    EXPECT_EQ(b2->checked, 1);

    group->select(b3->serial, 1);
    EXPECT_EQ(b1->checked + b2->checked, 0);
    EXPECT_EQ(b3->checked, 1);
    // A serial that belongs to no member must not clear the current choice.
    group->select(owner->serial, 1);  // not one of its own
    EXPECT_EQ(b3->checked, 1);
}
