// The window that adds islands to my fort: the fort's chunk map as a
// picture, the 21 shapes, picking one up with a click on the list, carrying
// it over the map (snapped, shaded where it does not fit) and dropping it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/template.h"
#include "gumps/ButtonGump.h"
#include "screens/UserInput.h"
#include "screens/commandTable.h"
#include "screens/commands.h"
#include "screens/metaDisplay.h"
#include "screens/minimap.h"
#include "screens/placeIslands.h"
#include "shell/InputQueue.h"
#include "shell/config.h"
#include "tests/world/terrainFixture.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"

namespace {

constexpr int ME = 1;

class PlaceIslandsTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        freeAllGumps();
        initGumps();
        inFortMode = 1;
        setMyPlayerId(ME, ME);
        char dir[] = "/tmp/qm-place-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        templates[ME].create((home + "/fort.fort").c_str(), 1);
        ASSERT_TRUE(templates[ME].isOpen());
        // The fort: one 2 by 2 island in the top left corner of the map.
        Terr list[TERRITORY_COUNT];
        list[0] = terr(canonOfSize(2, 2), 0, 0, 37);
        templates[ME].writeTerritory(list);
        IslandBuilder b;
        b.init(&worldChunkMap, 0, 0, CHUNK_GRID, CHUNK_GRID, ME);
        b.buildFortTerritories();
        b.build(NO_ISLAND);
        minimapFullRebuild = 0;
        std::string tellFile = home + "/tell.txt";
        FILE* f = fopen(tellFile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("PlacingIslands = \"Carry an island over the fort.\"\r\n", f);
        fclose(f);
        theConfiguration.clear();
        theConfiguration.appendText(("missionSpec = \"" + tellFile + "\"").c_str());
        theConfiguration.appendText("OkButton = \"$Button=OK,DoNothing,0\"");
    }
    void TearDown() override
    {
        freeAllGumps();
        theConfiguration.clear();
        EXPECT_EQ(PlaceNewIslandsGump::refCount, 0);
        EXPECT_EQ(placeNewIslandsWindow(), nullptr);
        templates[ME].close();
        setMyPlayerId(0, 1);
        inFortMode = 0;
        minimapFullRebuild = 0;
        std::string rm = "rm -rf '" + home + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
        TerrainTest::TearDown();
    }
    int fortIslands()
    {
        Terr list[TERRITORY_COUNT];
        EXPECT_TRUE(templates[ME].readTerritory(list));
        int n = 0;
        for (const Terr& t : list)
            n += t.exists() ? 1 : 0;
        return n;
    }
    // A left press (or release) as the input pass sends it, at a screen point.
    Gump* press(int sx, int sy, bool release = false)
    {
        inputPass.pointerX = sx;
        inputPass.pointerY = sy;
        uint32_t code = EVENT_LEFT_BUTTON;
        if (release)
            code |= EVENT_RELEASE;
        return Gump::dispatchEvent(code, sx, sy, 0);
    }
    // Clicks the list cell of a shape and lets the press go.
    void pickUpShape(PlaceNewIslandsGump* w, int shape)
    {
        int index = -1;
        for (int i = 0; i < w->islandList->count; ++i)
            if (w->islandList->valueAt(i) == shape)
                index = i;
        ASSERT_GE(index, 0);
        GumpRect r = w->islandList->screenRect();
        int cx = r.x1 + (int)((float)(index % 4) * w->islandList->cellWidth + w->islandList->cellWidth / 2);
        int cy = r.y1 + (int)((float)(index / 4) * w->islandList->cellHeight + w->islandList->cellHeight / 2);
        press(cx, cy);
        press(cx, cy, true);
        ASSERT_NE(w->dragIsland(), nullptr);
    }
    // The pointer that puts the carried island's corner over chunk (cx, cy).
    void pointAtCell(PlaceNewIslandsGump* w, int cx, int cy, int* sx, int* sy)
    {
        GumpRect pic = w->fortGump->screenRect();
        ImageGump* d = w->dragIsland();
        *sx = pic.x1 + cx * 16 + 8 + (int)(d->width / 2);
        *sy = pic.y1 + cy * 16 + 8 + (int)(d->height / 2);
    }
    static void runCommand(CommandId id, intptr_t a, intptr_t b)
    {
        InputEvent e;
        e.code = (id & 0x100FFFF) | EVENT_COMMAND;
        e.param1 = a;
        e.param2 = b;
        dispatchCommand(e);
    }
    std::string home;
};

}  // namespace

TEST_F(PlaceIslandsTest, BadgeSelectOpensOneWindowWithTheFortAndAllShapes)
{
    runCommand(Cmd::BadgeSelect, 0, 0);
    PlaceNewIslandsGump* w = placeNewIslandsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((int)w->width, 432);
    EXPECT_EQ((int)w->height, 412);
    EXPECT_EQ(w->fortPicture.width, 14 * 16);
    EXPECT_EQ(w->fortPicture.height, 14 * 16);
    EXPECT_EQ(w->islandList->count, 21);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(w->islandList->valueAt(i), i);
        EXPECT_EQ(w->entries[i].shape(), i);
        EXPECT_GE(w->entries[i].bytes[3], 1);
        EXPECT_LE(w->entries[i].bytes[3], 254);
    }
    // The copy of the fort holds its island, the rest is empty.
    EXPECT_NE(w->chunkMap.islandIdAt(0, 0), NO_ISLAND);
    EXPECT_EQ(w->chunkMap.islandIdAt(7, 7), NO_ISLAND);
    // The help page sits inside the window, below the list, not modal.
    Gump* help = w->help();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(Gump::modalCount, 0);
    GumpRect hr = help->screenRect(), lr = w->islandList->screenRect(), wr = w->screenRect();
    EXPECT_GE(hr.y1, lr.y2) << hr.x1 << "," << hr.y1 << " " << hr.x2 << "," << hr.y2;
    EXPECT_GE(hr.x1, wr.x1);
    EXPECT_LE(hr.x2, wr.x2 + 1);
    // A second ask brings the same window.
    runCommand(Cmd::BadgeSelect, 0, 0);
    EXPECT_EQ(placeNewIslandsWindow(), w);
    EXPECT_EQ(PlaceNewIslandsGump::refCount, 1);

    w->dismiss->bubbleEvent(Cmd::ButtonPress, w->dismiss->serial, 0);
    Gump::flushKillList();
    EXPECT_EQ(placeNewIslandsWindow(), nullptr);
}

TEST_F(PlaceIslandsTest, ACarriedIslandSnapsToTheGridIsShadedOverLandAndStaysOnThePointer)
{
    PlaceNewIslandsGump* w = openPlaceNewIslands();
    ASSERT_NE(w, nullptr);
    int shape = canonOfSize(2, 2);
    ASSERT_GE(shape, 0);
    pickUpShape(w, shape);
    ImageGump* d = w->dragIsland();
    GumpRect pic = w->fortGump->screenRect();
    struct Case {
        int cx, cy;
        int shaded;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 0, 0}, {6, 6, 0}, {12, 12, 0}, {13, 13, 1}};
    for (const Case& c : cases) {
        int sx, sy;
        pointAtCell(w, c.cx, c.cy, &sx, &sy);
        w->mouseMove(0, sx, sy);
        GumpRect r = d->screenRect();
        EXPECT_EQ(r.x1, pic.x1 + 16 * c.cx) << c.cx << "," << c.cy;
        EXPECT_EQ(r.y1, pic.y1 + 16 * c.cy) << c.cx << "," << c.cy;
        EXPECT_EQ(d->shaded, c.shaded) << c.cx << "," << c.cy;
    }
    // Dropped on the fort's own island: not taken, still carried.
    int sx, sy;
    pointAtCell(w, 1, 0, &sx, &sy);
    EXPECT_EQ(press(sx, sy), nullptr);
    EXPECT_NE(w->dragIsland(), nullptr);
    EXPECT_EQ(fortIslands(), 1);
    // Above and left of the map (still over the picture): swallowed, carried.
    EXPECT_EQ(press(pic.x1 + 2, pic.y1 + 2), w);
    EXPECT_NE(w->dragIsland(), nullptr);
    EXPECT_EQ(fortIslands(), 1);
    // The list still takes it back.
    GumpRect list = w->islandList->screenRect();
    press(list.x1 + 2, list.y1 + 2);
    EXPECT_EQ(w->dragIsland(), nullptr);
    EXPECT_EQ(w->islandList->selected, -1);
    EXPECT_EQ(fortIslands(), 1);
}

TEST_F(PlaceIslandsTest, DroppingOnTheListCancelsAndLeavesTheFort)
{
    PlaceNewIslandsGump* w = openPlaceNewIslands();
    ASSERT_NE(w, nullptr);
    pickUpShape(w, 3);
    EXPECT_EQ(w->islandList->selected >= 0, true);
    GumpRect r = w->islandList->screenRect();
    EXPECT_EQ(press(r.x1 + 2, r.y1 + 2), w);
    EXPECT_EQ(w->dragIsland(), nullptr);
    EXPECT_EQ(w->islandList->selected, -1);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    EXPECT_EQ(fortIslands(), 1);
    EXPECT_EQ(islandList.getTotal(), 1);
}

TEST_F(PlaceIslandsTest, AFittingDropBuildsTheIslandIntoTheFortAndTheListFillsAgain)
{
    PlaceNewIslandsGump* w = openPlaceNewIslands();
    ASSERT_NE(w, nullptr);
    int shape = canonOfSize(2, 2);
    uint8_t oldTag = w->entries[shape].bytes[3];
    pickUpShape(w, shape);
    int sx, sy;
    pointAtCell(w, 6, 5, &sx, &sy);
    w->mouseMove(0, sx, sy);
    EXPECT_EQ(press(sx, sy), w);
    EXPECT_EQ(w->dragIsland(), nullptr);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    EXPECT_EQ(w->islandList->count, 20);
    EXPECT_EQ(w->islandList->selected, -1);
    EXPECT_EQ(minimapFullRebuild, 1);

    Terr list[TERRITORY_COUNT];
    ASSERT_TRUE(templates[ME].readTerritory(list));
    EXPECT_EQ(fortIslands(), 2);
    EXPECT_EQ(list[1].shape(), shape);
    EXPECT_EQ(list[1].xChunkCoord(), 6);
    EXPECT_EQ(list[1].yChunkCoord(), 5);
    EXPECT_EQ(list[1].bytes[3], oldTag);
    EXPECT_EQ(list[1].bytes[1] & 2, 0) << "laid in the fort, not a spare";
    // Built into the world at those chunks.
    EXPECT_EQ(islandList.getTotal(), 2);
    EXPECT_NE(worldChunkMap.islandIdAt(6, 5), NO_ISLAND);
    EXPECT_NE(worldChunkMap.islandIdAt(7, 6), NO_ISLAND);

    // Rebuilt at the next idle: all 21 shapes, the used one with a new
    // entry, and the new island in the map copy.
    w->idle();
    EXPECT_EQ(w->islandList->count, 21);
    EXPECT_EQ(w->islandList->selected, -1);
    EXPECT_NE(w->chunkMap.islandIdAt(6, 5), NO_ISLAND);
    EXPECT_EQ(w->entries[shape].shape(), shape);
    // The same place no longer fits.
    pickUpShape(w, shape);
    pointAtCell(w, 6, 5, &sx, &sy);
    w->mouseMove(0, sx, sy);
    EXPECT_EQ(w->dragIsland()->shaded, 1);
    EXPECT_EQ(press(sx, sy), nullptr);
    EXPECT_EQ(fortIslands(), 2);
}

TEST_F(PlaceIslandsTest, FortChangedRebuildsTheWindowAndAFullFortTakesNoMoreButASpareEntryIsUsed)
{
    PlaceNewIslandsGump* w = openPlaceNewIslands();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rebuildDue, 0);
    // The fort changes elsewhere: every slot now used, one more island far
    // right.
    Terr list[TERRITORY_COUNT];
    ASSERT_TRUE(templates[ME].readTerritory(list));
    for (int i = 1; i < TERRITORY_COUNT; ++i)
        list[i] = terr(canonOfSize(2, 2), 12, 12, 9);
    list[1] = terr(canonOfSize(2, 2), 10, 0, 9);
    templates[ME].writeTerritory(list);
    EXPECT_NE(sendFortChangedToGumps(), w) << "the news goes on to every fort view";
    EXPECT_EQ(w->rebuildDue, 1);
    w->idle();
    EXPECT_EQ(w->rebuildDue, 0);
    EXPECT_NE(w->chunkMap.islandIdAt(10, 0), NO_ISLAND);

    pickUpShape(w, canonOfSize(2, 2));
    int sx, sy;
    pointAtCell(w, 5, 5, &sx, &sy);
    w->mouseMove(0, sx, sy);
    EXPECT_EQ(w->dragIsland()->shaded, 0);
    EXPECT_EQ(press(sx, sy), nullptr) << "twenty territories: no room";
    EXPECT_NE(w->dragIsland(), nullptr);
    EXPECT_NE(traced().find("no room for another"), std::string::npos);

    // A spare entry (held, laid nowhere) takes the new island.
    list[5].bytes[1] |= 2;
    templates[ME].writeTerritory(list);
    EXPECT_EQ(press(sx, sy), w);
    ASSERT_TRUE(templates[ME].readTerritory(list));
    EXPECT_EQ(list[5].xChunkCoord(), 5);
    EXPECT_EQ(list[5].yChunkCoord(), 5);
    EXPECT_EQ(list[5].bytes[1] & 2, 0);
    EXPECT_EQ(list[6].xChunkCoord(), 12) << "the laid entries stay";
}
