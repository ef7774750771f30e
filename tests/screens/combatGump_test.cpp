// Slot-grid shapes and the Vorm Power display's stepping and flashing.
#include <gtest/gtest.h>

#include "world/Mana.h"

#include "core/Kernel.h"

#include "core/Player.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "shell/options.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "screens/commandTable.h"
#include "screens/cursor.h"
#include "shell/config.h"
#include "world/ChunkMap.h"

#include <vector>
#include "tests/gumps/gumpFixture.h"
#include "tests/support/fakeClock.h"

namespace {

TEST(SlotGrid, ShapesOfTheGrid)
{
    struct Case {
        int slots;
        float w, h;
        int minCols, minRows;
        bool fixed;
        int cols, rows;
    } cases[] = {
        // 40 by 250 with 5 pieces: floor(0.16 * 2.24) = 0, so one column.
        {5, 40, 250, 1, 1, false, 1, 5},
        {5, 40, 250, 1, 6, false, 1, 6},  // the teleport grid: at least 6 rows
        {7, 40, 250, 1, 6, false, 1, 7},
        {0, 40, 250, 1, 6, false, 1, 6},
        {4, 200, 50, 1, 1, false, 8, 1},   // wide: floor(4 * 2) columns, one row
        {1, 100, 10, 12, 1, false, 12, 1},  // a single row gets the minimum columns
        {9, 100, 100, 1, 1, false, 3, 3},
        {10, 100, 100, 1, 1, false, 3, 4},  // 3 * 3 < 10: one more row
        {9, 40, 54, 2, 3, true, 2, 3},      // fixed: the minimum, whatever the count
        // Many pieces in a narrow column: as many columns as give the largest
        // square cells (4 x 15 cells of 20 pixels, not 60 cells of 5).
        {60, 80, 320, 1, 6, false, 4, 15},
        {40, 40, 330, 1, 6, false, 2, 20},
    };
    for (const Case& c : cases) {
        GridShape g = slotGridShape(c.slots, c.w, c.h, c.minCols, c.minRows, c.fixed);
        EXPECT_EQ(g.columns, c.cols) << c.slots << " in " << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.slots << " in " << c.w << "x" << c.h;
    }
}

TEST(MoneyDisplay, StepsTowardTheAmount)
{
    struct {
        int shown, target, next;
    } cases[] = {
        {0, 1000, 100}, {0, 301, 100}, {0, 300, 10}, {0, 31, 10}, {0, 30, 1},
        {0, 1, 1},      {5, 5, 5},     {6500, 0, 6400}, {40, 0, 30}, {3, 0, 2},
    };
    for (auto& c : cases)
        EXPECT_EQ(moneyDisplayStep(c.shown, c.target), c.next) << c.shown << " -> " << c.target;
}

class MoneyGumpTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        createPlayers();
        saved = getMoney(myPlayerId());
    }
    void TearDown() override
    {
        setMoney(myPlayerId(), saved);
        inFortMode = 0;
        GumpTest::TearDown();
    }
    // One frame of the fake clock.
    void frame(FakeClock& clock, double seconds)
    {
        clock.advance(seconds);
        FullTime::frameStep();
    }
    float saved = 0;
};

TEST_F(MoneyGumpTest, ValueWalksOverFramesAndFlashesOnTheClock)
{
    FakeClock clock;
    FullTime::frameStep();
    MoneyGump* g = new MoneyGump();
    g->push(0, 2, ROOT_PARENT, 0);
    setMoney(myPlayerId(), 1000);
    g->idle();
    EXPECT_EQ(g->shownValue, 1000);  // the first reading is taken as it is
    setMoney(myPlayerId(), 1500.7f);
    int seen[6];
    for (int& v : seen) {
        frame(clock, 1.0 / 30);
        g->idle();
        v = g->shownValue;
    }
    EXPECT_EQ(seen[0], 1100);
    EXPECT_EQ(seen[1], 1200);
    EXPECT_EQ(seen[2], 1210);  // 300 away is not more than 300: by 10
    EXPECT_EQ(seen[3], 1220);
    EXPECT_EQ(seen[5], 1240);
    inFortMode = 1;
    frame(clock, 1.0 / 30);
    g->idle();
    EXPECT_EQ(g->shownValue, 1500);  // in a fort it jumps

    // Ten flashes 0.15 s apart: blank on odd counts.
    flashVormPowerDisplay();
    EXPECT_EQ(g->flashCount, 10);
    frame(clock, 0.1);
    g->idle();
    EXPECT_EQ(g->flashCount, 10);
    frame(clock, 0.06);
    g->idle();
    EXPECT_EQ(g->flashCount, 9);
    EXPECT_TRUE(g->blank);
    frame(clock, 0.15);
    g->idle();
    EXPECT_EQ(g->flashCount, 8);
    EXPECT_FALSE(g->blank);
    for (int i = 0; i < 10; ++i) {
        frame(clock, 0.15);
        g->idle();
    }
    EXPECT_EQ(g->flashCount, 0);
    EXPECT_FALSE(g->blank);
}

}  // namespace

namespace {

class ProductionWindowTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        // The cursor's evaluation reads the mana sources: none of an earlier
        // test's board.
        clearManaSources();
        createPlayers();
        installDeckServices();
        setMyPlayerId(1, 1);
        savedKnown = playerIdKnown;
        playerIdKnown = 1;
        createPlayerSquid(1);
        inFortMode = 1;
        savedLimit = inventoryLimit;
        savedTimers = useProductTimers;
        bridgeDrawCount = 0;
        // The options the deck and the bridge supply read, at their defaults.
        theConfiguration.clear();
        theConfiguration.appendText("getTeleportTechFree = 0\r\nalwaysUseBridgeCanon = 0\r\nsimpleBridgeReplace = 0\r\n");
        // The bridge pieces the window shows: a frame of every connector
        // letter, as the canon decoder looks them up.
        VeltType& bridge = *getType(TYPE_BRIDGE);
        delete[] bridge.frames;
        bridge.numFrames = 16;
        bridge.frames = new FrameDescriptor[16];
        for (int m = 0; m < 16; ++m)
            bridge.frames[m] = {connectivityLetter(m), 'P', 1, 0};
        bridge.computeSequences();
        window = new ProductionWindow();
        window->push(0, 0, ROOT_PARENT, 0);
        me = myPlayerSid();
    }
    void TearDown() override
    {
        inFortMode = 0;
        noBridgeWait = 0;
        inventoryLimit = savedLimit;
        useProductTimers = savedTimers;
        playerIdKnown = savedKnown;
        theConfiguration.clear();
        Kernel::killAll();  // the player squid's process goes with the test
        GumpTest::TearDown();
    }
    ProductionWindow* window = nullptr;
    int me = 0;
    int savedKnown = 0, savedLimit = 0, savedTimers = 0;
};

TEST_F(ProductionWindowTest, EveryFifthBridgeFromTheFirstIsTheStraightPiece)
{
    ASSERT_NE(me, 0);
    noBridgeWait = 1;
    int canons[11];
    for (int& c : canons) {
        window->idle();
        int sid = findContained(me, CFF_BRIDGE_SUPPLY, 0, 0);
        ASSERT_NE(sid, 0);
        c = contentFormAt(sid)->getQ();
        destroyContentsWithFlags(me, CFF_BRIDGE_SUPPLY);  // picked: none of canon 0 stays
    }
    EXPECT_EQ(canons[0], 0);
    EXPECT_EQ(canons[5], 0);
    EXPECT_EQ(canons[10], 0);
    EXPECT_EQ(bridgeDrawCount, 11);
    // The grid fills up to its capacity and no further.
    for (int i = 0; i < 10; ++i)
        window->idle();
    EXPECT_EQ(countContained(me, CFF_BRIDGE_SUPPLY, 0), window->bridgeCapacity);
}

TEST_F(ProductionWindowTest, TeleportSupplyRefillsUpToTheInventoryLimit)
{
    FakeClock clock;
    FullTime::frameStep();
    useProductTimers = 1;
    inventoryLimit = 3;
    Deck* deck = myDeck();
    ASSERT_NE(deck, nullptr);
    fullDeck = 1;
    deck->addEntryFull(TYPE_SUN_ARCHER, 3, 1, 255);
    restockTeleportSupply();
    int sid = findContained(me, CFF_TELEPORT, TYPE_SUN_ARCHER, 0);
    ASSERT_NE(sid, 0);
    EXPECT_EQ(contentFormAt(sid)->getValue(), 3);
    for (int i = 0; i < 4; ++i) {
        clock.advance(31);
        FullTime::frameStep();
        window->idle();
    }
    EXPECT_EQ(contentFormAt(sid)->getValue(), 3);
    inventoryLimit = 0;
    clock.advance(31);
    FullTime::frameStep();
    window->idle();
    EXPECT_EQ(contentFormAt(sid)->getValue(), 4);
    fullDeck = 0;
}

// In edit mode the refill wait is skipped: every frame adds a piece (outside
// it the next one is 30 s away, as the test above shows).
TEST_F(ProductionWindowTest, RefillWaitIsSkippedInEditMode)
{
    FakeClock clock;
    FullTime::frameStep();
    useProductTimers = 1;
    inventoryLimit = 0;
    fullDeck = 1;
    int savedEdit = inEditorMode;
    inEditorMode = 1;
    Deck* deck = myDeck();
    ASSERT_NE(deck, nullptr);
    deck->addEntryFull(TYPE_SUN_ARCHER, 2, 1, 255);
    restockTeleportSupply();
    int sid = findContained(me, CFF_TELEPORT, TYPE_SUN_ARCHER, 0);
    int start = sid ? contentFormAt(sid)->getValue() : 0;
    for (int i = 0; i < 4; ++i) {
        clock.advance(1);
        FullTime::frameStep();
        window->idle();
    }
    int after = sid ? contentFormAt(sid)->getValue() : 0;
    inEditorMode = savedEdit;
    fullDeck = 0;
    ASSERT_NE(sid, 0);
    EXPECT_EQ(after, start + 4);
}

// Taking a piece out of the player's supply and putting it back tell the
// slot grids that track the player squid, so they lay themselves out again.
TEST_F(ProductionWindowTest, PickUpAndPutBackTellTheGridsOfTheContainer)
{
    struct CountingGrid : public SlotGridGump {
        CountingGrid() : SlotGridGump(1, 6, CFF_TELEPORT) {}
        int handleEvent(uint32_t event, intptr_t a, intptr_t b) override
        {
            if ((event & EVENT_CODE_MASK) == (Cmd::ContentsChanged & EVENT_CODE_MASK)) {
                heard.push_back((int)a);
                return 1;
            }
            return SlotGridGump::handleEvent(event, a, b);
        }
        std::vector<int> heard;
    };
    ASSERT_NE(me, 0);
    CountingGrid* grid = new CountingGrid();
    grid->push(100, 100, ROOT_PARENT, 0);
    grid->track(me);
    int holder = addContent(me, TYPE_SUN_ARCHER, 0, CFF_TELEPORT, pfCLIENT_POP, 3);
    ASSERT_NE(holder, 0);
    grid->heard.clear();
    pickUpPiece(holder, 0);
    EXPECT_EQ(grid->heard, std::vector<int>{holder});
    cancelCursorPiece();
    EXPECT_EQ(grid->heard, (std::vector<int>{holder, holder}));
    grid->kill();
}

}  // namespace
