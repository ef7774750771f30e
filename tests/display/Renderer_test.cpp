/*
 * Checks the renderer from its dirty list through to the pixels it leaves in the 8-bit drawing
 * surface. Rectangles enter through addDirtyRect(), render() draws what they cover, and present()
 * applies pending scrolls and zooms and empties the list, so most tests go through these calls in
 * that order. Several tests fill the surface with 9 first, which lets an untouched pixel be told
 * from a drawn one. Others call the sorting, coordinate and hit-testing functions directly. The
 * gathering test replaces the service hooks and records the order in which they run.
 */
#include "display/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "display/palette.h"
#include "tests/display/rendererFixture.h"

namespace {

struct Dirty {
    ScreenRect r;
    uint32_t flags;
};

bool sameRect(const ScreenRect& a, const ScreenRect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

}  // namespace

// The expected lists follow one rule: two rectangles merge when the sum of their areas exceeds the
// area of their union less an eighth of it, in integer arithmetic. For the adjacent pair the union
// is 14 and 14 / 8 is 1, so 14 > 13 merges; with a gap of one, 14 > 15 - 1 fails. The gumps-only
// flag changes this, as its cases show.
TEST_F(RendererTest, DirtyRectanglesMergeByTheSevenEighthsRule)
{
    struct Case {
        const char* what;
        // Added in this order to an empty list. Order matters: a small rectangle added before the
        // gumps-only one around it stays as a superseded entry, while one added after it leaves no
        // entry.
        std::vector<Dirty> add;
        std::vector<Dirty> expect;  // the list afterwards, flags included
    } cases[] = {
        {"overlapping large ones merge",
         {{{0, 0, 100, 100}, 0}, {{10, 0, 110, 100}, 0}},
         {{{0, 0, 110, 100}, 0}}},
        {"small distant ones stay apart",
         {{{0, 0, 10, 10}, 0}, {{100, 100, 110, 110}, 0}},
         {{{0, 0, 10, 10}, 0}, {{100, 100, 110, 110}, 0}}},
        {"adjacent: 14 > 14 - 1",
         {{{0, 0, 7, 1}, 0}, {{7, 0, 14, 1}, 0}},
         {{{0, 0, 14, 1}, 0}}},
        {"a gap of one: 14 is not more than 15 - 1",
         {{{0, 0, 7, 1}, 0}, {{8, 0, 15, 1}, 0}},
         {{{0, 0, 7, 1}, 0}, {{8, 0, 15, 1}, 0}}},
        {"a gumps-only rectangle supersedes what it contains",
         {{{10, 10, 20, 20}, 0}, {{300, 300, 310, 310}, 0}, {{0, 0, 100, 100}, DR_GUMPS_ONLY}},
         {{{10, 10, 20, 20}, DR_SUPERSEDED}, {{300, 300, 310, 310}, 0}, {{0, 0, 100, 100}, DR_GUMPS_ONLY}}},
        {"a rectangle inside a gumps-only one adds nothing",
         {{{0, 0, 100, 100}, DR_GUMPS_ONLY}, {{10, 10, 20, 20}, 0}},
         {{{0, 0, 100, 100}, DR_GUMPS_ONLY}}},
        {"superseded entries are passed over",
         {{{10, 10, 20, 20}, 0}, {{0, 0, 100, 100}, DR_GUMPS_ONLY}, {{0, 0, 100, 100}, 0}},
         {{{10, 10, 20, 20}, DR_SUPERSEDED}, {{0, 0, 100, 100}, DR_GUMPS_ONLY}}},
        {"a union with board outside the gumps is no longer gumps-only",
         {{{0, 0, 100, 100}, DR_GUMPS_ONLY}, {{0, 0, 100, 110}, DR_KEEP_ON_SCROLL}},
         {{{0, 0, 100, 110}, DR_KEEP_ON_SCROLL}}},
        {"callers cannot set the superseded bit",
         {{{0, 0, 5, 5}, DR_SUPERSEDED | DR_KEEP_ON_SCROLL}},
         {{{0, 0, 5, 5}, DR_KEEP_ON_SCROLL}}},
        {"off-screen ones are dropped, partly visible ones kept unclipped",
         {{{640, 0, 700, 10}, 0}, {{0, 480, 10, 500}, 0}, {{-10, -10, 0, 5}, 0}, {{-10, -10, 5, 5}, 0}},
         {{{-10, -10, 5, 5}, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Empties the list, so that nothing from the previous case can merge with this one.
        r->dirtyCount = 0;
        for (const Dirty& d : k.add)
            r->addDirtyRect(d.r, d.flags);
        // Fatal on a mismatch, because the loop below would otherwise compare entries beyond the
        // end of the list.
        ASSERT_EQ(r->dirtyCount, (int)k.expect.size());
        for (size_t i = 0; i < k.expect.size(); ++i) {
            EXPECT_TRUE(sameRect(r->dirtyRects[i], k.expect[i].r)) << i;
            EXPECT_EQ((uint32_t)r->dirtyFlags[i], k.expect[i].flags) << i;
        }
    }
    // Without merging every rectangle is appended.
    r->dirtyCount = 0;
    dirtyNoMerge = 1;
    r->addDirtyRect({0, 0, 100, 100}, 0);
    r->addDirtyRect({0, 0, 100, 100}, 0);
    EXPECT_EQ(r->dirtyCount, 2);
    // Cleared again so that the setting does not outlast this check.
    dirtyNoMerge = 0;
}

TEST_F(RendererTest, TheHundredAndFirstRectangleTurnsIntoAFullRedraw)
{
    // A grid of 2 x 2 squares, 60 pixels apart across and 45 down. Neighbours in a row have a
    // union of 62 x 2 = 124 pixels against 8 of their own, far below seven eighths, so none merge
    // and the list fills to exactly 100.
    for (int i = 0; i < 100; ++i)
        r->addDirtyRect({(i % 10) * 60, (i / 10) * 45, (i % 10) * 60 + 2, (i / 10) * 45 + 2}, 0);
    EXPECT_EQ(r->dirtyCount, 100);
    EXPECT_EQ(fullRedraw, 0);
    // Stands clear of the grid, whose last square ends at 542, 407, so it cannot be absorbed by
    // merging and really needs a new entry. The count stays at 100 and the flag is raised instead.
    r->addDirtyRect({630, 470, 632, 472}, 0);
    EXPECT_EQ(r->dirtyCount, 100);
    EXPECT_EQ(fullRedraw, 1);
    // The frame then redraws and presents the whole screen once.
    r->render();
    EXPECT_EQ(r->dirtyCount, 1);
    EXPECT_TRUE(sameRect(r->dirtyRects[0], ScreenRect{0, 0, 640, 480}));
    r->present();
    EXPECT_EQ(r->dirtyCount, 0);
    EXPECT_EQ(fullRedraw, 0);
}

// Many rectangles, or rectangles over a quarter of the 640 x 480 screen
// (76,800 pixels), are drawn as one whole screen; fewer and smaller stay
// as they are.  Either way the board under them is drawn.
TEST_F(RendererTest, ManyOrLargeDirtyRectanglesAreDrawnAsTheWholeScreen)
{
    struct Case {
        const char* what;
        std::vector<ScreenRect> add;
        bool whole;
    };
    // Squares of 4 x 4 pixels, eight to a row. Forty of them cover just 640 pixels, so the count
    // alone decides between 39 and 40.
    std::vector<ScreenRect> spread39, spread40;
    for (int i = 0; i < 40; ++i) {
        ScreenRect s{(i % 8) * 80, (i / 8) * 90, (i % 8) * 80 + 4, (i / 8) * 90 + 4};
        spread40.push_back(s);
        if (i < 39)
            spread39.push_back(s);
    }
    // The area cases sit right at the limit: 319 * 240 + 1 * 239 = 76,799 stays as it is, while 2
    // * 320 * 120 = 76,800 is already enough. The last rectangle has 153,360 pixels unclipped, but
    // only 319 * 240 = 76,560 of them are on screen.
    const Case cases[] = {
        {"39 small ones", spread39, false},
        {"40 small ones", spread40, true},
        {"76,799 pixels in two", {{0, 0, 319, 240}, {600, 200, 601, 439}}, false},
        {"two of 76,800 pixels together", {{0, 0, 320, 120}, {320, 360, 640, 480}}, true},
        {"off-screen parts do not count", {{-320, 0, 319, 240}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The bottom right corner lies outside the rectangles of the cases that are not whole, so
        // a 9 left there shows that the drawing stayed within them.
        memset(drawSurf->pixels(), 9, 640 * 480);
        for (const ScreenRect& s : k.add)
            r->addDirtyRect(s, 0);
        // Taken after adding, so the comparison below does not depend on whether any of the
        // rectangles merged.
        int before = r->dirtyCount;
        r->render();
        if (k.whole) {
            ASSERT_EQ(r->dirtyCount, 1);
            EXPECT_TRUE(sameRect(r->dirtyRects[0], ScreenRect{0, 0, 640, 480}));
            EXPECT_EQ(pixel(639, 479), backgroundColour);
        } else {
            EXPECT_EQ(r->dirtyCount, before);
            EXPECT_EQ(pixel(639, 479), 9);
        }
        // A rectangle that starts left of the screen is probed at column 0, since the pixel must
        // be on the surface.
        EXPECT_EQ(pixel(k.add[0].x0 < 0 ? 0 : k.add[0].x0, k.add[0].y0), backgroundColour);
        r->present();
        EXPECT_EQ(r->dirtyCount, 0);
    }
}

TEST_F(RendererTest, DrawItemsSortByZOrderThenDepthThenX)
{
    // Only the addresses of these variables are used, to recognise the items after sorting; their
    // values are not read.
    int a, b, c, d, e, f;
    // The initialisers give x, y, object, z, kind and flags. The gump has the smallest x and y but
    // z -40, so z must outrank both to put it last; c and a tie on z and y, which leaves x to
    // decide.
    std::vector<DrawItem> items = {
        {5, 5, &a, 0, DI_SQUID, 0},      {5, 5.001f, &b, 0, DI_PARTICLES, 0}, {4, 5, &c, 0, DI_SQUID, 0},
        {0, 9, &d, 10, DI_SQUID, 0},     {0, 0, &e, -40, DI_GUMP, 0},         {5, 4.9f, &f, 0, DI_SQUID, DIF_SHADOW},
    };
    sortDrawItems(items.data(), (int)items.size());
    std::vector<void*> order;
    for (const DrawItem& i : items)
        order.push_back(i.object);
    // Further back (higher z) first; then by y; then by x; gumps last; the
    // particle system after the squid of the same depth.
    EXPECT_EQ(order, (std::vector<void*>{&d, &f, &c, &a, &b, &e}));

    // A strict weak ordering over items with many ties.
    std::mt19937 rng(3);
    static int objects[4];
    std::vector<DrawItem> pool;
    // The small value ranges produce many equal fields, and the four shared addresses let the
    // object pointers tie as well.
    for (int i = 0; i < 40; ++i)
        pool.push_back(DrawItem{(float)(rng() % 3), (float)(rng() % 3), &objects[rng() % 4], (int16_t)(rng() % 2),
                                (uint8_t)(rng() % 2), (uint8_t)((rng() % 2) * DIF_SHADOW)});
    // Tries each pair and triple of the 40 items. An item must not precede itself, two items must
    // not precede each other, and precedence must carry over from x to y to z. Items that compare
    // equal must do so transitively too. Without these properties a comparison sort may leave any
    // order, or even misbehave.
    for (const DrawItem& x : pool) {
        EXPECT_FALSE(compareDrawItems(x, x));
        for (const DrawItem& y : pool) {
            EXPECT_FALSE(compareDrawItems(x, y) && compareDrawItems(y, x));
            for (const DrawItem& z : pool) {
                if (compareDrawItems(x, y) && compareDrawItems(y, z)) {
                    EXPECT_TRUE(compareDrawItems(x, z));
                }
                bool exy = !compareDrawItems(x, y) && !compareDrawItems(y, x);
                bool eyz = !compareDrawItems(y, z) && !compareDrawItems(z, y);
                if (exy && eyz) {
                    EXPECT_FALSE(compareDrawItems(x, z) || compareDrawItems(z, x));
                }
            }
        }
    }
}

TEST_F(RendererTest, BoardAndScreenConvertAtEveryZoom)
{
    // The two conversions are not exact inverses. At zoom 16 without scrolling, screen 0,0 is
    // board 1,1, and board 1,1 maps back to 16,11, so the round trip adds a fixed offset.
    BoardCoord c = screenToBoard(0, 0);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f);
    ScreenPoint p = boardToScreen(1, 1);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 11);

    // Levels run from 2 to 31. A refused level returns 0 and leaves the target at 16 * 4096 =
    // 0x10000, with no scroll request counted.
    EXPECT_EQ(r->setZoom(1), 0);
    EXPECT_EQ(r->setZoom(32), 0);
    EXPECT_EQ(r->targetZoom, 0x10000);
    EXPECT_EQ(r->scrollRequests, 0);

    // A scroll position other than zero makes the conversions below account for scrolling as well
    // as zoom.
    r->scrollBy(333, 222);
    r->present();
    for (int level = 2; level <= 31; ++level) {
        SCOPED_TRACE(level);
        ASSERT_EQ(r->setZoom(level), 1);
        // The view is read after present(), where the new zoom is taken over.
        r->present();
        EXPECT_EQ(r->v.zoom, level * 4096);
        EXPECT_EQ(boardView.zoom, level * 4096);
        // Tile sizes are truncated to whole pixels: level 12 gives 12 x 8, since 11 * 12 / 16 is
        // 8.25.
        EXPECT_EQ(r->v.tileW, 16 * level / 16);
        EXPECT_EQ(r->v.tileH, 11 * level / 16);
        EXPECT_EQ(fullRedraw, 1);
        for (int sy = 0; sy < 480; sy += 37)
            for (int sx = 0; sx < 640; sx += 41) {
                BoardCoord b = screenToBoard(sx, sy);
                ScreenPoint q = boardToScreen(b.x, b.y);
                // The offset stays at 16 and 11 pixels at each level; it does not shrink or grow
                // with the tiles.
                ASSERT_EQ(q.x, sx + 16) << sx << "," << sy;
                ASSERT_EQ(q.y, sy + 11) << sx << "," << sy;
            }
        // Cleared by hand, so that the 1 expected at the next level must come from that zoom
        // change.
        fullRedraw = 0;
    }
}

TEST_F(RendererTest, ScrollTargetsAreClampedToTheBoardAtPresent)
{
    r->scrollBy(-500, -500);
    r->present();
    EXPECT_EQ(r->v.scrollPosPixX, 0);
    EXPECT_EQ(r->v.scrollPosPixY, 0);
    r->scrollBy(100000, 100000);
    r->present();
    // The board is 256 x 256 tiles of 16 x 11 pixels, so the furthest position that still fills
    // the screen is 3456, 2336.
    EXPECT_EQ(r->v.scrollPosPixX, 256 * 16 - 640);
    EXPECT_EQ(r->v.scrollPosPixY, 256 * 11 - 480);
    EXPECT_FLOAT_EQ(boardView.scrollX, (256 * 16 - 640) / 16.0f);
    r->centreOnBoardPoint(100, 100);
    r->present();
    // Half the screen is taken off the point's pixel position: 100 * 16 - 320 = 1280 and 100 * 11
    // - 240 = 860.
    EXPECT_EQ(r->v.scrollPosPixX, 1600 - 320);
    EXPECT_EQ(r->v.scrollPosPixY, 1100 - 240);
}

TEST_F(RendererTest, AScrollMovesTheDirtyListAndMarksTheExposedStrips)
{
    r->addDirtyRect({100, 100, 120, 120}, DR_KEEP_ON_SCROLL);
    r->addDirtyRect({300, 300, 310, 310}, 0);
    // Sets the target directly and calls applyScroll() rather than present(), so that the dirty
    // list can be examined before it is emptied.
    r->targetScrollX = 32;
    r->targetScrollY = 0;
    r->applyScroll();
    EXPECT_EQ(r->v.scrollPosPixX, 32);
    EXPECT_EQ(r->scrolled, 1);
    ASSERT_EQ(r->dirtyCount, 3);
    // Scrolling right by 32 moves the board's picture left by 32. The entry flagged
    // DR_KEEP_ON_SCROLL grows to cover its old and new places, 68 to 120; the unflagged one just
    // moves from 300 to 268. The last entry is the strip uncovered at the right edge.
    EXPECT_TRUE(sameRect(r->dirtyRects[0], ScreenRect{68, 100, 120, 120}));
    EXPECT_TRUE(sameRect(r->dirtyRects[1], ScreenRect{268, 300, 278, 310}));
    EXPECT_TRUE(sameRect(r->dirtyRects[2], ScreenRect{608, 0, 640, 480}));
    r->dirtyCount = 0;
    r->targetScrollX = 0;
    r->targetScrollY = 22;
    r->applyScroll();
    ASSERT_EQ(r->dirtyCount, 2);
    // Going back 32 pixels exposes the left edge and going down 22 exposes the bottom. The strips
    // overlap in a corner, but their 29,440 pixels are far below seven eighths of their
    // whole-screen union, so they stay separate.
    EXPECT_TRUE(sameRect(r->dirtyRects[0], ScreenRect{0, 0, 32, 480}));
    EXPECT_TRUE(sameRect(r->dirtyRects[1], ScreenRect{0, 458, 640, 480}));
}

TEST_F(RendererTest, HealthBarsChangeColourAtAHalfAndAQuarter)
{
    int type = -1;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES && type < 0; ++t) {
        const VeltType& v = typeOf(t);
        // At least 8 hit points keep the six cases below distinct: a maximum of 8 gives 8, 5, 4,
        // 3, 2 and 1.
        if ((v.typeFlags & TYPE_FLAG_HAS_HIT_POINTS) && v.maxHitPoints >= 8 && v.shapeTable && !(v.genus & gDAIS))
            type = t;
    }
    ASSERT_GE(type, 0);
    MainSquid* s = make(type, 20, 20, DF_SELECTED);
    ASSERT_TRUE(s);
    const int mx = s->getMaxHitPoints();
    // If two of these colours were equal, the pixel checks could not tell the bands apart.
    ASSERT_TRUE(colorLeafGreen != colorYellow && colorYellow != colorRed && colorRed != colorLeafGreen);
    const ShapeTable* st = typeOf(type).shapeTable;
    int f = s->frame;
    // The bar's left end is 10 pixels left of the middle of the frame and its top 8 pixels above
    // the frame. Subtracting the hot spot turns the squid's screen position into the frame's
    // corner.
    int bx = s->screenX - frameHotX(st, f) + frameWidth(st, f) / 2 - 10;
    int by = s->screenY - frameHotY(st, f) - 8;
    struct Case {
        int hp;
        // Exactly half is already yellow and exactly a quarter already red. With a maximum of 20,
        // 11 is green, 10 and 6 are yellow, and 5 is red.
        uint32_t colour;
    } cases[] = {{mx, colorLeafGreen},     {mx / 2 + 1, colorLeafGreen}, {mx / 2, colorYellow},
                 {mx / 4 + 1, colorYellow}, {mx / 4, colorRed},          {1, colorRed}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hp);
        s->setHitPoints(k.hp);
        requestFullRedraw();
        r->render();
        r->present();
        EXPECT_EQ(pixel(bx, by + 2), k.colour);
        EXPECT_EQ(pixel(bx - 1, by - 1), colorBlack);
        // The bar's length follows the hit points.
        EXPECT_EQ(pixel(bx + 19 * k.hp / mx - 1, by + 2), k.colour);
        if (19 * k.hp / mx < 19) {
            EXPECT_EQ(pixel(bx + 19 * k.hp / mx, by + 2), colorBlack);
        }
    }
    EXPECT_TRUE(reports().empty()) << reports().front();
}

TEST_F(RendererTest, OwnedSquidsAreDrawnInTheirSlotColoursAndHitTestByPixel)
{
    inBattleMode = 1;
    // Player 2 is given slot 3, two different numbers, so using the player id in place of the slot
    // would select another remap table.
    setPlayerColourSlot(2, 3);
    MainSquid* s = make(TYPE_PRIEST, 20, 20);
    ASSERT_TRUE(s);
    s->playerId = 2;
    const VeltType& t = typeOf(TYPE_PRIEST);
    const ShapeTable* st = t.shapeTable;
    ASSERT_TRUE(st);
    int f = s->frame;
    ShapeView v = shapeView(st, f);
    // Holds the colour index of each opaque pixel, with -1 for transparent ones.
    std::vector<int> sprite((size_t)(v.width() * v.height()), -1);
    {
        // Decodes the shape over a buffer of zeros and one of ones. An opaque pixel comes out the
        // same in both, while a transparent one keeps the differing backgrounds. This finds
        // transparency without reserving a colour index for it.
        std::vector<uint8_t> a((size_t)(v.width() * v.height()), 0), b((size_t)(v.width() * v.height()), 1);
        shapeDecodeInto(v, a.data(), v.width());
        shapeDecodeInto(v, b.data(), v.width());
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] == b[i])
                sprite[i] = a[i];
    }
    bool hasPlayerColour = false;
    for (int c : sprite)
        hasPlayerColour = hasPlayerColour || (c >= 228 && c <= 245);
    // Without a pixel in the range 228 to 245, the colour checks below would pass with no player
    // colour remapped.
    ASSERT_TRUE(hasPlayerColour);

    requestFullRedraw();
    r->render();
    const uint8_t* table = typeRemapTable(TYPE_PRIEST, 3);
    // The corner of the decoded box on screen: the view's own offset is added to the squid's
    // position and the hot spot taken off.
    int left = s->screenX + v.x0 - t.hotSpotX, top = s->screenY + v.y0 - t.hotSpotY;
    int opaque = 0, clear = 0;
    for (int y = 0; y < v.height(); ++y)
        for (int x = 0; x < v.width(); ++x) {
            int c = sprite[(size_t)(y * v.width() + x)];
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Hit testing must agree with the sprite pixel by pixel; a transparent pixel inside
            // the box is a miss.
            bool hit = s->hitTest(left + x, top + y);
            if (c < 0) {
                EXPECT_FALSE(hit);
                ++clear;
                continue;
            }
            ++opaque;
            EXPECT_TRUE(hit);
            EXPECT_EQ(pixel(left + x, top + y), table[c]);
            EXPECT_FALSE(isPlayerRangeColour(pixel(left + x, top + y)));
        }
    // Both kinds of pixel must occur, or one half of the loop has checked nothing.
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
    EXPECT_FALSE(s->hitTest(left - 1, top));
    EXPECT_FALSE(s->hitTest(left, top - 1));
    resetPlayerColourSlots();
}

namespace {

// Records the hook calls in order. The integers only lend their addresses as distinct object
// pointers for the draw items.
struct HookLog {
    std::vector<std::string> calls;
    int gumpObject = 0, particleObject = 0, cursorObject = 0;
};
// The hooks below capture nothing, so they reach the test's local log through this pointer. It is
// set before the hooks run and cleared before the log goes out of scope.
HookLog* hookLog = nullptr;

}  // namespace

TEST_F(RendererTest, GatherersAreAskedPerRectangleAndTheirItemsDrawnInOrder)
{
    HookLog log;
    hookLog = &log;
    // A gatherer writes at most capacity items and returns how many it wrote. The z of -40 makes
    // the gump sort behind the rest of the list and so be drawn last.
    rendererServices.collectGumpItems = [](int, int, int, int, DrawItem* items, int capacity) {
        hookLog->calls.push_back("gather gumps");
        if (capacity < 1)
            return 0;
        items[0] = DrawItem{0, 0, &hookLog->gumpObject, -40, DI_GUMP, 0};
        return 1;
    };
    rendererServices.findParticleSystemsInRect = [](float, float, float, float, DrawItem* items, int capacity, int,
                                                    int) {
        hookLog->calls.push_back("gather particles");
        if (capacity < 1)
            return 0;
        // Shares z and x with the cursor item but lies 0.001 further down in y, so it is drawn
        // just after it although it is gathered before.
        items[0] = DrawItem{3, 3.001f, &hookLog->particleObject, 0, DI_PARTICLES, 0};
        return 1;
    };
    rendererServices.collectCursorDrawItems = [](float, float, float, float, DrawItem* items, int capacity) {
        hookLog->calls.push_back("gather cursor");
        if (capacity < 1)
            return 0;
        items[0] = DrawItem{3, 3, &hookLog->cursorObject, 0, DI_CURSOR, 0};
        return 1;
    };
    // The draw hooks log without touching the surface, so the pixel checks see the background fill
    // alone.
    rendererServices.drawGump = [](void*) { hookLog->calls.push_back("draw gump"); };
    rendererServices.drawParticleSystem = [](void*) { hookLog->calls.push_back("draw particles"); };
    rendererServices.drawCursorPiece = [](const DrawItem&) { hookLog->calls.push_back("draw cursor"); };

    // A board rectangle: every gatherer, background filled, then the cursor,
    // the particles that follow it at the same depth, and the gump in front.
    memset(drawSurf->pixels(), 9, 640 * 480);
    r->addDirtyRect({10, 10, 50, 50}, 0);
    r->render();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"gather gumps", "gather particles", "gather cursor",
                                                    "draw cursor", "draw particles", "draw gump"}));
    EXPECT_EQ(pixel(10, 10), backgroundColour);
    EXPECT_EQ(pixel(49, 49), backgroundColour);
    // The right and bottom edges are exclusive: 49,49 is filled and 50,50 is not.
    EXPECT_EQ(pixel(50, 50), 9);
    r->present();

    // Gumps only: nothing of the board is gathered or filled.
    log.calls.clear();
    memset(drawSurf->pixels(), 9, 640 * 480);
    r->addDirtyRect({100, 100, 200, 200}, DR_GUMPS_ONLY);
    r->render();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"gather gumps", "draw gump"}));
    EXPECT_EQ(pixel(150, 150), 9);
    r->present();

    // Tiles that cover the rectangle leave the background alone; with
    // hideTiles it is first filled red.  The tiles here are level-0 hash
    // entries of one island piece that stands far off screen, so nothing of
    // them is drawn into the rectangle.
    Squid* tile = createSquid(TYPE_ISLAND, ALLOC_CLIENT);
    ASSERT_TRUE(tile);
    tile->x = tile->y = 200.0f;
    tile->screenX = 200 * 16;
    tile->screenY = 200 * 11;
    uint16_t* cells = squidHash.levelArray(0);
    // Writes one sid into the first 40 columns of the first 40 rows; HASH_BOARD_CELLS is the
    // length of a row in the array.
    auto coverTiles = [&](uint16_t sid) {
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                cells[y * HASH_BOARD_CELLS + x] = sid;
    };
    coverTiles((uint16_t)tile->getSid());
    memset(drawSurf->pixels(), 9, 640 * 480);
    r->addDirtyRect({100, 100, 200, 200}, 0);
    r->render();
    EXPECT_EQ(pixel(150, 150), 9);
    r->present();
    hideTiles = 1;
    r->addDirtyRect({100, 100, 200, 200}, 0);
    r->render();
    EXPECT_EQ(pixel(150, 150), colorRed);
    r->present();
    hideTiles = 0;

    // The play area bounds the background fill, not the drawing.
    coverTiles(0);
    playAreaRect = PlayArea{0, 0, 600, 400, 0, 0, 600, 400};
    memset(drawSurf->pixels(), 9, 640 * 480);
    // Straddles the play area's corner at 600,400, so one probe falls inside it and the other
    // outside, both within the rectangle.
    r->addDirtyRect({580, 380, 620, 420}, 0);
    r->render();
    EXPECT_EQ(pixel(590, 390), backgroundColour);
    EXPECT_EQ(pixel(610, 410), 9);
    hookLog = nullptr;
}
