// The root screen: where its bars and panels sit, how the layouts of the
// modes move them, dragging the chat bar, and the play-area predicates.
#include <gtest/gtest.h>

#include "gumps/HtmlGump.h"
#include "gumps/ShapeGump.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "screens/chatgump.h"
#include "screens/commandTable.h"
#include "screens/commands.h"
#include "screens/minimap.h"
#include "screens/ubergump.h"
#include "tests/gumps/gumpFixture.h"
#include "tests/support/ownConfiguration.h"

namespace {

struct Box {
    float x, y, w, h;
};
void expectBox(const Gump* g, Box b, const char* what)
{
    ASSERT_NE(g, nullptr) << what;
    EXPECT_FLOAT_EQ(g->x, b.x) << what;
    EXPECT_FLOAT_EQ(g->y, b.y) << what;
    EXPECT_FLOAT_EQ(g->width, b.w) << what;
    EXPECT_FLOAT_EQ(g->height, b.h) << what;
}

class UberGumpTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        savedArea = playAreaRect;
        savedPlay = playArea;
        savedPlayF = playAreaF;
        savedPanel = lowerLeftPanel;
        savedX = playX, savedY = playY, savedW = playWidth, savedH = playHeight;
        savedSwap = swapLeftRightSpeakers;
        noProducerNeeded = 0;
        backgroundName[0] = 0;
        // The type the screens draw their frames and boxes from, which every
        // data set holds (the seats' ready boxes ask for it by name).
        snprintf(getType(TYPE_FORT_GUMP)->name, sizeof getType(TYPE_FORT_GUMP)->name, "fortGump");
        initUberGump();
        u = uberGump();
        ASSERT_NE(u, nullptr);
    }
    void TearDown() override
    {
        noProducerNeeded = 0;
        // The play area of the screens built here is not the next test's.
        playAreaRect = savedArea;
        playArea = savedPlay;
        playAreaF = savedPlayF;
        lowerLeftPanel = savedPanel;
        playX = savedX, playY = savedY, playWidth = savedW, playHeight = savedH;
        swapLeftRightSpeakers = savedSwap;
        GumpTest::TearDown();
    }
    void post(CommandId c, intptr_t a, intptr_t b) { Gump::dispatchInputEvent(c, a, b, 1); }

    UberGump* u = nullptr;
    PlayArea savedArea{};
    PlayRect savedPlay{};
    PlayRectF savedPlayF{};
    PlayRect savedPanel{};
    int savedX = 0, savedY = 0, savedW = 0, savedH = 0;
    int savedSwap = 0;
};

TEST_F(UberGumpTest, BuiltLayoutPutsThePanelsInTheLeftColumnAndTheChatBelow)
{
    EXPECT_EQ(ROOT_PARENT, u);
    EXPECT_EQ(u->id, 0);
    expectBox(u->leftBar, {80, 0, 5, 480}, "left bar");
    expectBox(u->panelBar, {0, 400, 80, 5}, "panel bar");
    expectBox(u->chatBar, {85, 384, 555, 5}, "chat bar");
    // The production window ends at the left bar and above the panel bar:
    // the left column, not the right edge of the screen.
    expectBox(u->productionWindow, {0, 0, 80, 400}, "production window");
    expectBox(u->minimap, {0, 405, 80, 75}, "minimap");
    expectBox(u->chatWindow, {85, 389, 555, 91}, "chat window");
    EXPECT_STREQ(u->chatWindow->helpName, "chatView");
    // The play area starts right of the left bar and ends at the chat bar.
    EXPECT_EQ(playX, 85);
    EXPECT_EQ(playArea.left, 85);
    EXPECT_EQ(playArea.right, 640);
    EXPECT_EQ(playArea.top, 0);
    EXPECT_EQ(playArea.bottom, 384);
    EXPECT_EQ(playAreaRect.x0, 85);
    EXPECT_EQ(playAreaRect.y1, 384);
    EXPECT_EQ(lowerLeftPanel.top, 400);
    EXPECT_EQ(lowerLeftPanel.right, 80);
}

TEST_F(UberGumpTest, TheOldRootsChildrenMoveUnderTheNewRoot)
{
    RecordingGump* g = new RecordingGump("dialog", 50, 40, 0);
    g->setDepth(zoDIALOGGUMP);
    g->push(120, 130, ROOT_PARENT, 0);
    float gx = g->x, gy = g->y;
    UberGump* old = u;
    initUberGump();
    EXPECT_NE(uberGump(), old);
    EXPECT_EQ(g->parent, ROOT_PARENT);
    EXPECT_FLOAT_EQ(g->x, gx);
    EXPECT_FLOAT_EQ(g->y, gy);
    EXPECT_EQ(g->depth, zoDIALOGGUMP);
    // Only the old screen's other children moved: one set of bars.
    int bars = 0;
    for (Gump* c = ROOT_PARENT->firstChild; c; c = c->next)
        bars += dynamic_cast<EdgeBarGump*>(c) != nullptr;
    EXPECT_EQ(bars, 3);
    rebuildUberGump();
    ASSERT_NE(uberGump(), nullptr);
    EXPECT_EQ(uberGump()->id, 0);
    EXPECT_EQ(Gump::gumpTable[0], uberGump());
}

// The root screen has no size of its own: its children are kept on the
// screen where they are pushed, not in its corner; centring uses the screen.
TEST_F(UberGumpTest, ItsChildrenAreKeptOnTheScreenWhereTheyArePushed)
{
    RecordingGump* g = new RecordingGump("window", 100, 50, 0);
    g->push(300, 200, ROOT_PARENT, 0);
    EXPECT_FLOAT_EQ(g->x, 300);
    EXPECT_FLOAT_EQ(g->y, 200);
    g->unlink();
    g->push(600, 470, ROOT_PARENT, 0);
    EXPECT_FLOAT_EQ(g->x, 540);
    EXPECT_FLOAT_EQ(g->y, 430);
    g->unlink();
    g->alignFlags = GFA_CENTER_X | GFA_CENTER_Y;
    g->push(0, 0, ROOT_PARENT, PUSH_ALIGN);
    EXPECT_FLOAT_EQ(g->x, 270);
    EXPECT_FLOAT_EQ(g->y, 215);
}

// A moved gump that looks up its parents while it is pushed again (a dialog
// lays itself out first) finds none: the old root is gone by then.
TEST_F(UberGumpTest, AMovedGumpNeverReachesTheOldRootOnceItIsGone)
{
    struct LookingGump : RecordingGump {
        using RecordingGump::RecordingGump;
        void push(float px, float py, Gump* p, int pushFlags) override
        {
            for (const Gump* g = parent; g; g = g->parent)
                ++parentsSeen;
            RecordingGump::push(px, py, p, pushFlags);
        }
        int parentsSeen = 0;
    };
    auto* g = new LookingGump("dialog", 50, 40, 0);
    g->push(120, 130, ROOT_PARENT, 0);
    g->parentsSeen = 0;
    initUberGump();
    EXPECT_EQ(g->parentsSeen, 0);
    EXPECT_EQ(g->parent, ROOT_PARENT);
}

TEST_F(UberGumpTest, PlayAreaPerMode)
{
    struct Case {
        int mode, noProducer;
        float leftBarX, panelBarY;
        int playLeft;
        bool production, battleStatus;
    } cases[] = {
        {1, 0, -5, 400, 0, true, false},   // a battle's fort view without producers: left column empty
        {1, 1, 80, 400, 85, true, false},  // fort editing
        {3, 0, 80, 400, 85, true, false},  // battle running
        {4, 0, 170, 480, 175, false, true},  // meta world
    };
    for (const Case& c : cases) {
        noProducerNeeded = c.noProducer;
        post(Cmd::ModeChange, c.mode, 0);
        EXPECT_FLOAT_EQ(u->leftBar->x, c.leftBarX) << c.mode;
        EXPECT_FLOAT_EQ(u->panelBar->y, c.panelBarY) << c.mode;
        EXPECT_EQ(playArea.left, c.playLeft) << c.mode;
        EXPECT_EQ(playAreaRect.x0, c.playLeft) << c.mode;
        EXPECT_EQ(playArea.bottom, 384) << c.mode;
        EXPECT_EQ(u->productionWindow->isShown(), c.production) << c.mode;
        EXPECT_EQ(u->battleStatusWindow->isShown(), c.battleStatus) << c.mode;
        EXPECT_FLOAT_EQ(u->productionWindow->width, c.leftBarX) << c.mode;
        EXPECT_FLOAT_EQ(u->chatWindow->x, c.leftBarX + 5) << c.mode;
    }
    // Mode 4: the panel bar off the bottom gives the status window the column.
    EXPECT_FLOAT_EQ(u->battleStatusWindow->height, 480);
}

// The state machine's mode change reaches the root screen while a message
// box is modal (a failed connection shows "Failed to connect." and then
// returns to the title screen, whose fort must not keep the lobby's or the
// battle's column).
TEST_F(UberGumpTest, TheStatesModeChangeReachesTheRootScreenPastAModalMessage)
{
    resetStateServices();
    stateServices.modeChange(3);
    ASSERT_FLOAT_EQ(u->leftBar->x, 80);
    Gump* box = new Gump(GK_PLAIN, 200, 100, GF_SHOWN | GF_COMMANDS);
    box->push(220, 190, u, 0);
    box->setModal(1);
    ASSERT_EQ(Gump::modalTop, box);
    stateServices.modeChange(1);
    EXPECT_FLOAT_EQ(u->leftBar->x, -5) << "the fort without producers has no left column";
    EXPECT_EQ(playArea.left, 0);
    stateServices.modeChange(4);
    EXPECT_FLOAT_EQ(u->leftBar->x, 170);
    EXPECT_TRUE(u->battleStatusWindow->isShown());
    // The lobby's column is the status window's: its frame panel covers it,
    // so nothing of the title picture stays there.
    Gump* panel = u->battleStatusWindow->firstChild;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isShown());
    EXPECT_FLOAT_EQ(panel->width, 170);
    EXPECT_FLOAT_EQ(panel->height, 480);
    EXPECT_FALSE(box->isDead()) << "the message box stays";
    box->setModal(0);
    box->kill();
    Gump::flushKillList();
}

TEST_F(UberGumpTest, DraggingTheChatBarResizesItsSlavesAndThePlayArea)
{
    EdgeBarGump* bar = u->chatBar;
    EXPECT_TRUE(u->leftBar->handleEvent(EVENT_LEFT_BUTTON, 100, 386) == 0 || !u->leftBar->dragging());
    ASSERT_TRUE(bar->handleEvent(EVENT_LEFT_BUTTON, 300, 386));
    ASSERT_TRUE(bar->dragging());
    bar->mouseMove(0, 300, 202);
    EXPECT_FLOAT_EQ(bar->y, 200);
    expectBox(u->chatWindow, {85, 205, 555, 275}, "chat window after drag");
    EXPECT_EQ(playArea.bottom, 200);
    EXPECT_EQ(playAreaRect.y1, 200);
    // Limits: 25 .. screen height - 25.
    bar->mouseMove(0, 300, 3);
    EXPECT_FLOAT_EQ(bar->y, 25);
    bar->mouseMove(0, 300, 479);
    EXPECT_FLOAT_EQ(bar->y, 455);
    EXPECT_TRUE(bar->handleEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 300, 457));
    EXPECT_FALSE(bar->dragging());
    bar->mouseMove(0, 300, 100);
    EXPECT_FLOAT_EQ(bar->y, 455);
    // The left and panel bars cannot be dragged.
    EXPECT_FALSE(u->leftBar->dragging());
    EXPECT_FALSE(u->panelBar->handleEvent(EVENT_LEFT_BUTTON, 10, 402) && u->panelBar->dragging());
}

TEST_F(UberGumpTest, MovingTheLeftBarResizesTheColumnAndThePlayArea)
{
    u->leftBar->moveTo(120, 0, nullptr);
    EXPECT_EQ(playArea.left, 125);
    EXPECT_EQ(playWidth, 515);
    EXPECT_FLOAT_EQ(u->productionWindow->width, 120);
    EXPECT_FLOAT_EQ(u->minimap->width, 120);
    EXPECT_FLOAT_EQ(u->panelBar->width, 120);
    EXPECT_FLOAT_EQ(u->chatBar->x, 125);
    EXPECT_FLOAT_EQ(u->chatBar->width, 515);
    EXPECT_FLOAT_EQ(u->chatWindow->width, 515);
    EXPECT_EQ(lowerLeftPanel.right, 120);
}

TEST_F(UberGumpTest, BottomStripTogglesBackAndHeightRequests)
{
    post(Cmd::ToggleBottomGump, 0, 2);
    EXPECT_FLOAT_EQ(u->chatBar->y, 480);
    EXPECT_EQ(playArea.bottom, 480);
    EXPECT_EQ(savedChatBarY, 384);
    EXPECT_FLOAT_EQ(u->chatWindow->height, -5);
    post(Cmd::ToggleBottomGump, 0, 2);
    EXPECT_FLOAT_EQ(u->chatBar->y, 384);
    EXPECT_EQ(playArea.bottom, 384);
    post(Cmd::ToggleBottomGump, 0, 1);  // showing what is shown changes nothing
    EXPECT_FLOAT_EQ(u->chatBar->y, 384);
    post(Cmd::RequestGumpHeight, 0, 120);
    EXPECT_FLOAT_EQ(u->chatBar->y, 355);
    EXPECT_FLOAT_EQ(u->chatWindow->height, 120);
}

TEST_F(UberGumpTest, AnEleventhSlaveIsRefused)
{
    EdgeBarGump* bar = new EdgeBarGump(0, 5, 5, 0, 0, 0);
    Gump* slaves[11];
    for (Gump*& g : slaves) {
        g = new Gump(GK_PLAIN, 1, 1, GF_SHOWN);
        g->push(0, 0, ROOT_PARENT, 0);
    }
    for (int i = 0; i < 10; ++i)
        bar->attach(slaves[i], SLAVE_END_AT_BAR_X);
    EXPECT_FALSE(reported("i<MAX_SLAVE"));
    bar->attach(slaves[10], SLAVE_END_AT_BAR_X);
    EXPECT_TRUE(reported("i<MAX_SLAVE"));
    slaves[3]->kill();
    Gump::flushKillList();
    bar->push(30, 0, ROOT_PARENT, 0);  // a slave that is gone is skipped
    EXPECT_FLOAT_EQ(slaves[4]->width, 30);
    bar->kill();
}

TEST_F(UberGumpTest, PlayAreaPredicatesAndSoundPosition)
{
    // Play area 85..640 by 0..384: a = 277, centre x = 362.
    EXPECT_TRUE(isNearPlayArea(45, 100));
    EXPECT_FALSE(isNearPlayArea(44, 100));
    EXPECT_TRUE(isInPlayArea(85, 0));
    EXPECT_FALSE(isInPlayArea(84, 0));
    EXPECT_FALSE(isInPlayArea(640, 0));
    struct {
        int x0, y0, x1, y1, m, in;
    } rects[] = {
        {0, 0, 90, 10, 0, 1},      // overlaps the left edge
        {0, 0, 85, 10, 0, 0},      // touches it only
        {0, 0, 95, 10, 10, 0},     // inside the margin
        {600, 300, 700, 500, 0, 1},
        {100, 100, 90, 200, 0, 0},  // upside down
        {100, 100, 200, 200, 300, 0},  // shrunk area empty
    };
    for (auto& r : rects)
        EXPECT_EQ(isRectInPlayArea(r.x0, r.y0, r.x1, r.y1, r.m), r.in) << r.x0 << "," << r.x1 << " m" << r.m;
    EXPECT_EQ(soundPanFor(362, 10), 0);
    EXPECT_EQ(soundPanFor(639, 10), 10000);
    EXPECT_EQ(soundPanFor(900, 10), 10000);
    EXPECT_EQ(soundVolumeFor(362, 192), 0);
    EXPECT_EQ(soundVolumeFor(362 + 277, 192), -1000);
    swapLeftRightSpeakers = 1;
    EXPECT_EQ(soundPanFor(639, 10), -10000);
}

TEST_F(UberGumpTest, AHundredAndFirstDirtyBlockForcesAFullRebuild)
{
    ASSERT_NE(theMinimap, nullptr);
    updateMinimap();  // the first showing rebuilds everything
    EXPECT_EQ(minimapBlocksRedrawn, 64 * 64);
    for (int i = 0; i < 100; ++i)
        markMinimapBlockDirty((float)(i % 64) * 4, (float)(i / 64) * 4);
    markMinimapBlockDirty(1, 2);  // block (0, 0) again: queued once
    EXPECT_EQ(minimapDirtyCount, 100);
    EXPECT_EQ(minimapFullRebuild, 0);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 100);
    for (int i = 0; i < 101; ++i)
        markMinimapBlockDirty((float)(i % 64) * 4, (float)(i / 64) * 4);
    EXPECT_EQ(minimapFullRebuild, 1);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 64 * 64);
    // Hidden, the marks are dropped; shown again, everything is rebuilt.
    post(Cmd::ModeChange, 4, 0);
    markMinimapBlockDirty(8, 8);
    EXPECT_EQ(minimapDirtyCount, 0);
    updateMinimap();
    post(Cmd::ModeChange, 3, 0);
    updateMinimap();
    EXPECT_EQ(minimapBlocksRedrawn, 64 * 64);
}

}  // namespace

namespace {

TEST_F(UberGumpTest, ToggleMinimapTakesThePanelAwayAndBringsAFloatingOne)
{
    // Through the command chain, as the menu and the hot key post it.
    auto toggle = [] {
        InputEvent e;
        e.code = Cmd::ToggleMinimap | EVENT_COMMAND;
        EXPECT_EQ(dispatchCommand(e), CHAIN_HANDLED);
    };
    ASSERT_EQ(theMinimap, u->minimap);
    toggle();
    EXPECT_EQ(theMinimap, nullptr);
    EXPECT_EQ(u->minimap, nullptr);
    Gump::flushKillList();
    post(Cmd::ModeChange, 4, 0);  // the layouts do without it
    post(Cmd::ModeChange, 3, 0);
    toggle();
    ASSERT_NE(theMinimap, nullptr);
    EXPECT_FLOAT_EQ(theMinimap->x, 100);
    EXPECT_FLOAT_EQ(theMinimap->y, 100);
    EXPECT_EQ(theMinimap->parent, u);
    toggle();
    EXPECT_EQ(theMinimap, nullptr);
}

}  // namespace

// A page's "ba" tag names the picture the root screen shows: the tag and the
// screen share one name.
TEST_F(UberGumpTest, ThePageBackgroundTagReachesTheRootScreen)
{
    OwnConfiguration config;  // the game reads its pages with a configuration
    static char markup[256];
    HtmlConverter c;
    c.allowCommands = 1;
    c.setOutput(markup, sizeof markup, nullptr, 0);
    c.setInput("<ba=\"victory\">Well fought");
    c.convert();
    rebuildUberGump();
    ASSERT_NE(uberGump(), nullptr);
    Gump* bg = uberGump()->background;
    backgroundName[0] = 0;
    ASSERT_NE(bg, nullptr);
    EXPECT_NE(dynamic_cast<BackgroundGump*>(bg), nullptr);
}
