// Picking, selection, hot keys and the piece cursor.
#include "core/SquidFinder.h"
#include "core/placement.h"
#include "world/construction.h"

#include <cmath>
#include "screens/CombatGump.h"
#include "tests/screens/inputFixture.h"
#include "world/Mana.h"

namespace {

constexpr int ISLAND = TYPE_ISLE;
constexpr int WALKER = TYPE_SUN_WALKER;
constexpr int BUILDING = TYPE_SUN_CANNON;
constexpr int CONTAINER = 150;

class SelectTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // Without a canon table the cursor piece is its one cell, whatever
        // an earlier test installed.
        canonPlacementCells = nullptr;
        defineType(ISLAND, gISLAND, 1, 1);
        defineType(WALKER, gWALKER, 1, 1);
        defineType(BUILDING, gEMPLACEMENT, 1, 1);
        defineType(TYPE_DAIS, gDAIS, 1, 1);
        defineType(TYPE_ALTAR, gALTAR, 1, 1);
        defineType(CONTAINER, 0, 1, 1);
        getType(BUILDING)->cost = 125.0f;
    }
    // The screen point of the middle of a board cell.
    static int sx(float x) { return (int)(x * 16) - 1000; }
    static int sy(float y) { return (int)(y * 11) - 1000; }
};

}  // namespace

TEST_F(SelectTest, PickingRanksThenDepthThenPosition)
{
    // The board point under (sx(80), sy(100)) is (80, 100) rounded up.
    int isle = piece(ISLAND, 0, 80, 100, 0);
    int unit = piece(WALKER, 1, 81, 101, 9);  // behind the island, but own unit
    hitSids() = {isle, unit};
    EXPECT_EQ(pickSquidAt(sx(80), sy(100), 0), unit);

    // Same rank: lower z, then greater y, then greater x.
    struct Case {
        int za, zb;
        float ya, yb, xa, xb;
        bool second;
    } cases[] = {
        {5, 3, 100, 100, 80, 80, true},   // b in front
        {3, 5, 100, 100, 80, 80, false},
        {4, 4, 100, 100.5f, 80, 80, true},  // b lower on the board
        {4, 4, 100, 100, 80, 80.5f, true},  // same y: b further right
        {4, 4, 100, 100, 80.5f, 80, false},
    };
    for (const Case& c : cases) {
        int a = piece(BUILDING, 2, c.xa, c.ya, c.za);
        int b = piece(BUILDING, 2, c.xb, c.yb, c.zb);
        hitSids() = {a, b};
        EXPECT_EQ(pickSquidAt(sx(80), sy(100), 0), c.second ? b : a) << c.za << " " << c.zb;
        squidAt(a)->destroy(pfDONT_TRANSMIT);
        squidAt(b)->destroy(pfDONT_TRANSMIT);
    }
    // Own building over a foreign one in front of it.
    int mine = piece(BUILDING, 1, 80, 100, 9);
    int theirs = piece(BUILDING, 2, 80, 100, 0);
    hitSids() = {mine, theirs};
    EXPECT_EQ(pickSquidAt(sx(80), sy(100), 0), mine);

    // Only the island is hit: the unit standing near wins.
    hitSids() = {isle};
    squidAt(mine)->destroy(pfDONT_TRANSMIT);
    squidAt(theirs)->destroy(pfDONT_TRANSMIT);
    EXPECT_EQ(pickSquidAt(sx(80), sy(100), 0), unit);
}

TEST_F(SelectTest, TheDaisHandsTheSelectionToItsAltar)
{
    static int altar = 0;
    int dais = piece(TYPE_DAIS, 1, 50, 50);
    altar = piece(TYPE_ALTAR, 1, 52, 52);
    squidServices.daisStandIn = [](int) { return altar; };
    EXPECT_EQ(selectSquid(dais, 0, 1), altar);
    EXPECT_EQ(getSelectedSid(), altar);
    EXPECT_TRUE(squidAt(altar)->isSelected());
    EXPECT_FALSE(squidAt(dais)->isSelected());
    squidServices.daisStandIn = nullptr;
}

TEST_F(SelectTest, UnitsTakeOrdersAndTheMultiSelectionHoldsThirty)
{
    int first = piece(WALKER, 1, 40, 40);
    EXPECT_EQ(selectSquid(first, 0, 1), first);
    EXPECT_EQ(getCursorMode(), CURSOR_UNIT_ORDERS);
    std::vector<int> units;
    for (int i = 0; i < 32; ++i)
        units.push_back(piece(WALKER, 1, 10.0f + i, 60));
    for (int sid : units)
        toggleMultiSelection(sid, 1);
    EXPECT_EQ(multiSelectionCount(), MAX_MULTI_SELECTION);
    // Turning the primary off promotes the first member.
    toggleMultiSelection(first, 0);
    EXPECT_EQ(getSelectedSid(), units[0]);
    EXPECT_EQ(multiSelectionCount(), MAX_MULTI_SELECTION - 1);

    // Shift+click on a unit while a building is selected selects it.
    int building = piece(BUILDING, 1, 90, 90);
    selectSquid(building, 0, 1);
    EXPECT_EQ(multiSelectionCount(), 0);
    hitSids() = {units[5]};
    setCursorMode(CURSOR_UNIT_ORDERS);
    pushInputEvent(EVENT_LEFT_BUTTON | EVENT_SHIFT, sx(15), sy(60));
    processUserInput();
    EXPECT_EQ(getSelectedSid(), units[5]);
    EXPECT_EQ(multiSelectionCount(), 0);

    // A right click in the order mode leaves it and deselects.
    pushInputEvent(EVENT_RIGHT_BUTTON, sx(15), sy(60));
    processUserInput();
    EXPECT_EQ(getCursorMode(), CURSOR_NORMAL);
    EXPECT_EQ(getSelectedSid(), 0);
}

TEST_F(SelectTest, BookmarksStoreAndJump)
{
    theRenderer->setScrollPixels(1600, 1100);  // centre (120, 121.8..)
    pushInputEvent('#', 0, 0);                  // shifted 3: bookmark 2
    processUserInput();
    BoardCoord stored = viewBookmarks[2];
    EXPECT_NEAR(stored.x, (1600 + 320) / 16.0f, 0.5f);
    theRenderer->setScrollPixels(0, 0);
    pushInputEvent('3', 0, 0);
    processUserInput();
    EXPECT_EQ(theRenderer->targetScrollX, (int)(stored.x * 16) - 320);
    // With the root screen's bars round a smaller play area, the jump still
    // gives back the view that was stored.
    PlayArea savedArea = playAreaRect;
    playAreaRect = PlayArea{85, 16, 640, 384, 85, 16, 555, 368};
    theRenderer->setScrollPixels(1600, 1100);
    pushInputEvent('@', 0, 0);  // shifted 2: bookmark 1
    processUserInput();
    theRenderer->setScrollPixels(0, 0);
    pushInputEvent('2', 0, 0);
    processUserInput();
    playAreaRect = savedArea;
    EXPECT_NEAR(theRenderer->targetScrollX, 1600, 1);
    EXPECT_NEAR(theRenderer->targetScrollY, 1100, 1);
    // Out of the board: no jump.
    viewBookmarks[4] = BoardCoord{300, 10};
    theRenderer->targetScrollX = 7;
    pushInputEvent('5', 0, 0);
    processUserInput();
    EXPECT_EQ(theRenderer->targetScrollX, 7);
}

// Tab cycles the view through the ring of last build places that
// construction fills; an invalid place sends it back to the newest one.
TEST_F(SelectTest, TabCyclesTheLastBuildPlaces)
{
    BoardCoord saved[5];
    int savedIndex = lastBuildIndex;
    for (int i = 0; i < 5; ++i) {
        saved[i] = lastBuildPlaces[i];
        lastBuildPlaces[i] = BoardCoord{-10000, -10000};
    }
    lastBuildIndex = 0;
    auto tab = [] {
        theRenderer->targetScrollX = theRenderer->targetScrollY = 7;
        pushInputEvent(9, 0, 0);
        processUserInput();
        return theRenderer->targetScrollX;
    };
    EXPECT_EQ(tab(), 7) << "an empty ring moves nothing";
    lastBuildPlaces[0] = BoardCoord{50, 60};
    lastBuildPlaces[1] = BoardCoord{100, 120};
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
        seen.push_back(tab());
    const int first = 50 * 16 - 320, second = 100 * 16 - 320;
    EXPECT_EQ(seen, (std::vector<int>{first, second, first, second}));
    for (int i = 0; i < 5; ++i)
        lastBuildPlaces[i] = saved[i];
    lastBuildIndex = savedIndex;
}

// ---------------------------------------------------------------------------
// The piece cursor

TEST_F(SelectTest, MessagePrecedence)
{
    struct Case {
        int showCannot, placeOk, manaOk, islandOk, reachFlag, reachOk, expected;
    } cases[] = {
        {0, 0, 1, 1, 0, 1, CURSOR_MSG_NONE},              // refused, text off: none
        {1, 0, 0, 1, 0, 1, CURSOR_MSG_CANNOT_PLACE},       // wins over energy
        {0, 0, 0, 1, 0, 1, CURSOR_MSG_ENERGY},
        {0, 0, 1, 0, 0, 1, CURSOR_MSG_CONTROLLED_ISLAND},
        {0, 1, 0, 0, 0, 1, CURSOR_MSG_ENERGY},
        {1, 0, 0, 0, 1, 0, CURSOR_MSG_NONE},              // the priest can't reach: nothing
        {0, 1, 1, 1, 0, 1, CURSOR_MSG_NONE},
    };
    for (const Case& c : cases) {
        cursorShowCannotPlace = c.showCannot;
        theCursor.placeOk = c.placeOk;
        theCursor.manaOk = c.manaOk;
        theCursor.islandOk = c.islandOk;
        theCursor.flags = c.reachFlag ? CURSOR_REACH_SOURCE : 0;
        theCursor.reachOk = c.reachOk;
        theCursor.gumpUnder = nullptr;
        EXPECT_EQ(cursorMessageIndex(), c.expected)
            << c.showCannot << c.placeOk << c.manaOk << c.islandOk << c.reachFlag << c.reachOk;
    }
}

TEST_F(SelectTest, ADropOnTheBoardChargesOnce)
{
    static int placed = 0;
    placed = 0;
    placementServices.hackmover = [] { return 1; };
    cursorServices.placeHeldPiece = [](int, float, float, int, int) { ++placed; };
    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    setMoney(1, 1000.0f);
    inputPass.pointerX = 300;
    inputPass.pointerY = 200;
    pickUpPiece(holder, CURSOR_CHARGE);
    ASSERT_TRUE(isCursorActive());
    EXPECT_EQ(theCursor.numSids, 1);
    pushInputEvent(EVENT_LEFT_BUTTON, 300, 200);
    pushInputEvent(EVENT_LEFT_BUTTON, 300, 200);  // the second click holds nothing
    processUserInput();
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(getMoney(1), 875.0f);
    EXPECT_FALSE(cursorHoldsPiece());
    EXPECT_EQ(theCursor.numSids, 0);

    // Without the charge flag nothing is paid; a refused place drops nothing.
    holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    dropCursorPiece();
    EXPECT_EQ(getMoney(1), 875.0f);
    EXPECT_EQ(placed, 2);
    placementServices.hackmover = nullptr;
    holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, CURSOR_CHARGE);
    dropCursorPiece();
    EXPECT_EQ(placed, 2);
    EXPECT_TRUE(cursorHoldsPiece());
    EXPECT_EQ(getMoney(1), 875.0f);
    cancelCursorPiece();
}

namespace {
// A source that gives its theme's mana within the generator range.
class CursorTestSource : public MainSquid {
public:
    bool inManaRange(float, float, float, float, float cx, float cy, float r2, uint32_t) override
    {
        return inGeneratorRange(x, y, cx, cy, r2);
    }
};
}  // namespace

// The cursor asks the mana of the place for real: a piece whose mana no
// source of mine reaches is refused with "Energy not satisfied" and its
// letters in lower case, and cannot be dropped; once my source stands in
// reach the letters are taken (upper case) and the drop goes through.
TEST_F(SelectTest, APieceWhereNoManaReachesIsRefused)
{
    constexpr int SOURCE = 131;
    static int placed = 0;
    placed = 0;
    placementServices.hackmover = [] { return 1; };
    cursorServices.placeHeldPiece = [](int, float, float, int, int) { ++placed; };
    initManaTables();
    clearManaSources();
    float savedRange = generatorRangeSq;
    generatorRangeSq = 8 * 8;
    VeltType& source = defineType(SOURCE, gBATTERY_GROUP, 1, 1);
    source.theme = THEME_THUNDER;
    source.typeFlags |= TYPE_FLAG_MANA_SOURCE;
    source.factory = &squidFactory<CursorTestSource>;
    snprintf(getType(BUILDING)->mana, sizeof(VeltType::mana), "tt");

    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    inputPass.pointerX = 300;
    inputPass.pointerY = 200;
    pickUpPiece(holder, 0);
    ASSERT_TRUE(isCursorActive());
    float bx = theCursor.boardX, by = theCursor.boardY;
    EXPECT_EQ(theCursor.placeOk, 1);
    EXPECT_EQ(theCursor.manaOk, 0);
    EXPECT_EQ(theCursor.legal, 0);
    EXPECT_STREQ(theCursor.letters, "tt");
    EXPECT_EQ(cursorMessageIndex(), CURSOR_MSG_ENERGY);
    dropCursorPiece();
    EXPECT_EQ(placed, 0);
    EXPECT_TRUE(cursorHoldsPiece());

    struct Step {
        const char* what;
        float dx;
        int owner;
        int manaOk;
        const char* letters;
    } steps[] = {
        {"another player's source", 2, 2, 0, "tt"},
        {"my source out of reach", 20, 1, 0, "tt"},
        {"one of mine in reach: one letter short", 2, 1, 0, "Tt"},
        {"two of mine in reach", -2, 1, 1, "TT"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        MainSquid* m = static_cast<MainSquid*>(createSquid(SOURCE, ALLOC_CLIENT));
        m->setPlayerId(st.owner);
        m->popAt(bx + st.dx, by, pfFIRST_POP);
        evaluateCursorPlacement();
        EXPECT_EQ(theCursor.manaOk, st.manaOk);
        EXPECT_EQ(theCursor.legal, st.manaOk);
        EXPECT_STREQ(theCursor.letters, st.letters);
        EXPECT_EQ(cursorMessageIndex(), st.manaOk ? CURSOR_MSG_NONE : CURSOR_MSG_ENERGY);
    }
    dropCursorPiece();
    EXPECT_EQ(placed, 1);
    EXPECT_FALSE(cursorHoldsPiece());

    getType(BUILDING)->mana[0] = 0;
    placementServices.hackmover = nullptr;
    clearManaSources();
    generatorRangeSq = savedRange;
}

// The canon comes from the holder as it stands: a one-cell type whose
// default frame is not 0 kept in a holder with q 0 is still canon 0 (any
// other canon is refused at the drop, after the price was taken).
TEST_F(SelectTest, TheCursorTakesTheHoldersCanonAsItStands)
{
    VeltType& t = *getType(BUILDING);
    int savedFrame = t.defaultFrame;
    t.defaultFrame = 3;
    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    EXPECT_EQ(theCursor.canon, 0);
    cancelCursorPiece();
    t.defaultFrame = savedFrame;
}

TEST_F(SelectTest, PuttingBackRestoresFlagsOrDestroysTheHolder)
{
    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x24, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    EXPECT_EQ(static_cast<ContentForm*>(squidAt(holder))->getListFlags(), 0x24 | CONTENT_HELD);
    setCursorMode(CURSOR_UNIT_ORDERS);
    pushInputEvent(27, 0, 0);  // Esc puts it back
    processUserInput();
    EXPECT_FALSE(cursorHoldsPiece());
    EXPECT_EQ(getCursorMode(), CURSOR_NORMAL);
    EXPECT_EQ(static_cast<ContentForm*>(squidAt(holder))->getListFlags(), 0x24);
    EXPECT_FALSE(squidAt(holder)->isFree());

    // With the put-back flag the holder is destroyed.
    pickUpPiece(holder, CURSOR_DESTROY_ON_PUT_BACK);
    cancelCursorPiece();
    EXPECT_TRUE(squidAt(holder)->isFree() || squidAt(holder)->isDead());

    // A piece lifted in edit mode goes back to its own place.
    inEditorMode = 1;
    int lifted = piece(BUILDING, 1, 33, 44);
    moveBoardPiece(lifted, 0);
    ASSERT_TRUE(cursorHoldsPiece());
    int editHolder = theCursor.holder;
    EXPECT_EQ(findTypeAt(33, 44, BUILDING), 0);
    cancelCursorPiece();
    inEditorMode = 0;
    EXPECT_EQ(findTypeAt(33, 44, BUILDING), lifted);
    EXPECT_EQ(squidAt(lifted)->x, 33.0f);
    EXPECT_TRUE(squidAt(editHolder)->isFree() || squidAt(editHolder)->isDead());
}

// A held piece whose content goes (its container destroyed, a bridge taken
// down) is put back at once: the cursor never keeps a freed sid.
TEST_F(SelectTest, DestroyingTheHeldContentEmptiesTheCursor)
{
    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    ASSERT_TRUE(cursorHoldsPiece());
    squidAt(holder)->destroy(0);
    EXPECT_FALSE(cursorHoldsPiece());
    EXPECT_EQ(theCursor.holder, 0);
    EXPECT_EQ(theCursor.numSids, 0);

    // The container going takes its contents, and the cursor lets go too.
    holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    ASSERT_TRUE(cursorHoldsPiece());
    squidAt(container)->destroy(0);
    EXPECT_FALSE(cursorHoldsPiece());
}

TEST_F(SelectTest, RightClickRotatesByTwo)
{
    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    int seen[4];
    for (int i = 0; i < 4; ++i) {
        pushInputEvent(EVENT_RIGHT_BUTTON, 300, 200);
        processUserInput();
        seen[i] = theCursor.rotation;
    }
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 4);
    EXPECT_EQ(seen[2], 6);
    EXPECT_EQ(seen[3], 0);
}

TEST_F(SelectTest, TheGhostFollowsThePointerAtAnyScroll)
{
    int container = piece(CONTAINER, 1, 20, 20);
    int holder = addContent(container, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(holder, 0);
    // Without a picture the hot spot and the frame are empty: one cell up
    // and left of the pointer, in board cells of the scrolled view.
    // The view is scrolled by 1000 pixels each way; a screen point (sx, sy)
    // is the board point ((sx + 16) / 16, (sy + 11) / 11) from the scroll.
    cursorFollowPointer(300, 200);
    EXPECT_NEAR(theCursor.boardX, (300 - 16 + 16) / 16.0 + 1000 / 16.0, 1e-4);  // 81.25
    EXPECT_NEAR(theCursor.boardY, (200 - 11 + 11) / 11.0 + 1000 / 11.0, 1e-4);  // 109.09...
    ASSERT_EQ(theCursor.numSids, 1);
    EXPECT_FLOAT_EQ(squidAt(theCursor.sids[0])->x, (float)(int)theCursor.boardX);
    cursorSnapToGrid = 1;
    cursorFollowPointer(305, 205);
    EXPECT_FLOAT_EQ(theCursor.boardX, 81.0f);  // 305 / 16 + 62.5 = 81.5625, to its cell
    cursorSnapToGrid = 0;
}

namespace {

// A container window that takes any held piece and shows the contents
// whose list flags meet its mask.
class SlotGump : public RecordingGump {
public:
    SlotGump(int mask) : RecordingGump("slots", 200, 200, GF_CLICKS), mask(mask) {}
    int handleEvent(uint32_t event, intptr_t ex, intptr_t ey) override
    {
        uint32_t code = event & EVENT_CODE_MASK;
        if (code == (Cmd::CareAboutCursor & EVENT_CODE_MASK))
            return 1;
        if (code == (Cmd::QueryViewMask & EVENT_CODE_MASK))
            return mask;
        if (code == (Cmd::NotifyPostDrop & EVENT_CODE_MASK))
            ++dropped;
        return 0;
    }
    int mask;
    int dropped = 0;
};

}  // namespace

// The production window's piece grid: a piece taken from it lies under the
// pointer over the grid, which takes it back into the squid it shows (the
// player's); a grid that shows no squid takes nothing.
TEST_F(SelectTest, APieceTakenFromTheProductionGridGoesBackIntoItsSquid)
{
    int supply = piece(CONTAINER, 1, 20, 20);
    SlotGridGump* grid = new SlotGridGump(1, 6, 0x40);
    grid->push(0, 0, root, 0);
    grid->width = 80;
    grid->height = 200;
    inputPass.pointerX = 20;
    inputPass.pointerY = 20;

    int loose = addContent(supply, BUILDING, 0, 0x40, pfCLIENT_POP, 0);
    pickUpPiece(loose, CURSOR_CHARGE);
    EXPECT_EQ(theCursor.cursorLegalGump, nullptr) << "a grid without its squid";
    cancelCursorPiece();

    grid->track(supply);
    int taken = addContent(supply, BUILDING, 0, 0x40, pfCLIENT_POP, 0);
    ASSERT_NE(taken, 0);
    pickUpPiece(taken, CURSOR_CHARGE);
    ASSERT_EQ(theCursor.cursorLegalGump, grid);
    dropCursorPiece();
    EXPECT_FALSE(cursorHoldsPiece());
    ASSERT_FALSE(squidAt(taken)->isFree());
    EXPECT_EQ(squidAt(taken)->getParentSid(), supply);
    grid->kill();
}

TEST_F(SelectTest, DroppingIntoAContainerWindowMovesThePieceUncharged)
{
    int source = piece(CONTAINER, 1, 20, 20);
    int target = piece(CONTAINER, 1, 24, 20);
    SlotGump* slots = new SlotGump(0x40);
    slots->push(0, 0, root, 0);
    slots->anchorSid = target;
    setMoney(1, 500.0f);

    // The window it came from (its mask meets the flags): put back.
    int back = addContent(source, BUILDING, 0, 0x40, pfCLIENT_POP, 0);
    inputPass.pointerX = 50;
    inputPass.pointerY = 50;
    pickUpPiece(back, CURSOR_CHARGE);
    ASSERT_EQ(theCursor.cursorLegalGump, slots);
    dropCursorPiece();
    EXPECT_FALSE(cursorHoldsPiece());
    EXPECT_EQ(slots->dropped, 0);
    EXPECT_EQ(static_cast<ContentForm*>(squidAt(back))->getListFlags(), 0x40);
    EXPECT_EQ(squidAt(back)->getParentSid(), source);

    // Another list: moved into the window's squid with its mask, told, not charged.
    int moved = addContent(source, BUILDING, 0, 0x20, pfCLIENT_POP, 0);
    pickUpPiece(moved, CURSOR_CHARGE);
    dropCursorPiece();
    EXPECT_EQ(slots->dropped, 1);
    EXPECT_EQ(squidAt(moved)->getParentSid(), target);
    EXPECT_EQ(static_cast<ContentForm*>(squidAt(moved))->getListFlags(), 0x40);
    EXPECT_EQ(getMoney(1), 500.0f);
}
