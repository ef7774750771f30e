// The island list and its flood fills: table rules, fills against
// scipy.ndimage.label on the same grids (fixture), and the owner walk.
#include "world/islandList.h"
#include "world/bridge.h"

#include "core/Player.h"
#include "floodFixture.h"
#include "groundFixture.h"

namespace {

class IslandListTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        createPlayers();
        defineType(TYPE_SUN_CANNON, 0, 1, 1);
    }
    void TearDown() override
    {
        inFortMode = inEditorMode = 0;
        inSingle = 0;
        residenceList.clear();
        GroundTest::TearDown();
    }
    // An island tile at (x, y) that no island has claimed yet (id 0).
    static int tile(int x, int y, char letter, int alloc = ALLOC_SERVER)
    {
        int sid = put(TYPE_ISLE, x, y, letter, 'P', 0, alloc);
        squidAt(sid)->setIslandId(0);
        return sid;
    }
    // Lays a fixture grid; answers the sid of each tile (0 none).
    static std::vector<std::vector<int>> lay(const FloodGrid& g)
    {
        std::vector<std::vector<int>> sids((size_t)g.size, std::vector<int>((size_t)g.size, 0));
        for (int y = 0; y < g.size; ++y)
            for (int x = 0; x < g.size; ++x)
                if (g.letters[(size_t)y][(size_t)x] != '.')
                    sids[(size_t)y][(size_t)x] = tile(g.originX + x, g.originY + y, g.letters[(size_t)y][(size_t)x]);
        return sids;
    }
};

TEST_F(IslandListTest, IdsExistenceAndLookups)
{
    EXPECT_FALSE(islandList.exists(0));
    EXPECT_EQ(islandList.getTotal(), 0);
    EXPECT_EQ(islandList.add(2, 4), 0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(islandList.add(3, i + 4), i);
    islandList.remove(3);
    EXPECT_FALSE(islandList.exists(3));
    EXPECT_EQ(islandList.add(1, -1), 5);  // ids are not handed out again
    EXPECT_TRUE(islandList.exists(0));
    EXPECT_FALSE(islandList.exists(-1));
    EXPECT_FALSE(islandList.exists(6));
    EXPECT_EQ(islandList.getVortexSid(NO_ISLAND), 0);
    EXPECT_EQ(islandList.ownerOf(NO_ISLAND), 0);
    EXPECT_EQ(islandList.ownerOf(0), 2);
    EXPECT_EQ(islandList.entry(0).fortOwner, 2);
    EXPECT_EQ(islandList.entry(5).territory, -1);
    BoardRect r = islandList.rect(1);
    EXPECT_EQ(r.x0, -10000.0f);
    islandList.setRect(1, 10, 11, 20, 21);
    EXPECT_EQ(islandList.rect(1).y1, 21.0f);
    islandList.setRect(3, 1, 1, 2, 2);  // removed: ignored
    islandList.setVortexSid(3, 77);
    EXPECT_EQ(islandList.getVortexSid(3), 0);
    EXPECT_TRUE(reports().empty());
    islandList.rect(3);
    EXPECT_TRUE(reported("exists( islandId )"));

    EXPECT_EQ(islandList.findByTerritory(6), 2);
    EXPECT_EQ(islandList.findByTerritory(7), NO_ISLAND);  // island 3 was removed
    EXPECT_EQ(islandList.countOwnedBy(3), 3);
    EXPECT_EQ(islandList.countOwnedByOthers(3), 2);

    // a captured island still counts as its fort's territory outside edit mode
    islandList.setRect(1, 10, 11, 20, 21);
    islandList.setOwner(1, 2);
    EXPECT_EQ(islandList.ownerOf(1), 2);
    EXPECT_TRUE(islandList.isTerritoryOf(1, 3, 5));
    EXPECT_FALSE(islandList.isTerritoryOf(1, 2, 5));
    EXPECT_FALSE(islandList.isTerritoryOf(1, 3, 6));
    inEditorMode = 1;
    EXPECT_TRUE(islandList.isTerritoryOf(1, 9, 5));   // any owner, same territory
    int neutral = islandList.add(0, 9);
    EXPECT_FALSE(islandList.isTerritoryOf(neutral, 0, 9));  // ... but it must have one
    inEditorMode = 0;
    EXPECT_TRUE(islandList.isTerritoryOf(neutral, 0, 9));
    islandList.remove(neutral);

    // outside fort mode the territory must be both the player's fort's and owned by the player
    EXPECT_EQ(islandList.findTerritory(3, 5), NO_ISLAND);
    EXPECT_EQ(islandList.findTerritory(3, 6), 2);
    int unowned = islandList.add(0, 8);
    EXPECT_EQ(islandList.findTerritory(7, 8), NO_ISLAND);
    inFortMode = 1;
    EXPECT_EQ(islandList.findTerritory(7, 8), unowned);  // in fort mode an unowned island will do
    EXPECT_EQ(islandList.findTerritory(2, 5), 1);       // or one the player owns

    islandList.reset();
    EXPECT_EQ(islandList.getTotal(), 0);
    EXPECT_FALSE(islandList.exists(0));
    EXPECT_EQ(islandList.add(0, -1), 0);
}

TEST_F(IslandListTest, TheHundredAndFirstIslandIsRefused)
{
    for (int i = 0; i < MAX_ISLANDS; ++i)
        ASSERT_EQ(islandList.add(1, i % 20), i);
    clearTrace();
    EXPECT_EQ(islandList.add(1, 3), NO_ISLAND);
    EXPECT_EQ(islandList.add(1, 3), NO_ISLAND);
    EXPECT_EQ(islandList.getTotal(), MAX_ISLANDS);
    EXPECT_NE(traced().find("IslandList::add: all 100 island ids are taken, island refused"), std::string::npos);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(islandList.exists(99));
    EXPECT_FALSE(islandList.exists(100));

    // a flood fill that runs out leaves the rest of its tiles at id 0
    islandList.reset();
    for (int i = 0; i < MAX_ISLANDS - 2; ++i)
        islandList.add(0, -1);
    int a = tile(10, 10, 'P'), b = tile(12, 10, 'P'), c = tile(14, 10, 'P');
    EXPECT_EQ(islandList.floodFillIslands(), 2);
    EXPECT_EQ(squidAt(a)->getIslandId(), 98);
    EXPECT_EQ(squidAt(b)->getIslandId(), 99);
    EXPECT_EQ(squidAt(c)->getIslandId(), 0);
}

TEST_F(IslandListTest, FloodFillsMatchConnectedLabelsOfTheFixture)
{
    std::vector<FloodGrid> grids = floodFixture();
    ASSERT_EQ(grids.size(), 3u);
    int k = 0;
    for (const FloodGrid& g : grids) {
        SCOPED_TRACE("grid " + std::to_string(k));
        islandList.reset();
        // the first grid comes after the builder's island 0; the others on an
        // empty list, where 0 (the mark of an unclaimed tile) is never handed to a fill
        if (k == 0)
            islandList.add(0, -1);
        std::vector<std::vector<int>> sids = lay(g);
        EXPECT_EQ(islandList.floodFillIslands(), g.islands);
        for (int y = 0; y < g.size; ++y)
            for (int x = 0; x < g.size; ++x) {
                int sid = sids[(size_t)y][(size_t)x];
                if (sid) {
                    EXPECT_EQ(squidAt(sid)->getIslandId(), g.expected[(size_t)y][(size_t)x]) << x << "," << y;
                }
            }
        for (const FloodGrid::Box& b : g.boxes) {
            ASSERT_TRUE(islandList.exists(b.id)) << b.id;
            BoardRect r = islandList.rect(b.id);
            EXPECT_EQ(r.x0, (float)b.x0) << b.id;
            EXPECT_EQ(r.y0, (float)b.y0) << b.id;
            EXPECT_EQ(r.x1, (float)b.x1) << b.id;
            EXPECT_EQ(r.y1, (float)b.y1) << b.id;
        }
        if (k > 0) {
            EXPECT_FALSE(islandList.exists(0));
        }
        // a second fill finds nothing left to claim
        EXPECT_EQ(islandList.floodFillIslands(), 0);
        for (auto& row : sids)
            for (int sid : row)
                if (sid)
                    removePiece(sid);
        ++k;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(IslandListTest, FillRulesOnSmallBoards)
{
    islandList.add(0, -1);  // the builder's island 0
    // 'P' alone; two tiles side by side whose letters do not point at each other
    int alone = tile(30, 30, 'P');
    int left = tile(40, 30, 'N'), right = tile(41, 30, 'N');
    // a tile already on island 5 is never the start of a new island
    int claimed = put(TYPE_ISLE, 50, 30, 'P');
    squidAt(claimed)->setIslandId(5);
    // a bridge between two tiles does not carry the fill
    int west = tile(60, 30, 'O');
    put(TYPE_BRIDGE, 61, 30, 'K');
    int east = tile(62, 30, 'M');
    // open sides towards the board's edge stop there
    int edge = tile(255, 255, 'A');
    EXPECT_EQ(islandList.floodFillIslands(), 6);
    int ids[] = {squidAt(alone)->getIslandId(), squidAt(left)->getIslandId(), squidAt(right)->getIslandId(),
                 squidAt(west)->getIslandId(), squidAt(east)->getIslandId(), squidAt(edge)->getIslandId()};
    std::set<int> distinct(std::begin(ids), std::end(ids));
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(squidAt(claimed)->getIslandId(), 5);
    BoardRect r = islandList.rect(squidAt(edge)->getIslandId());
    EXPECT_EQ(r.x0, 255.0f);
    EXPECT_EQ(r.y1, 255.0f);

    // lookups by cell and by point
    int id = squidAt(alone)->getIslandId();
    EXPECT_EQ(islandList.islandIdAtCell(30, 30), id);
    EXPECT_EQ(islandList.islandIdAtCell(31, 30), NO_ISLAND);
    EXPECT_EQ(islandList.islandIdAtCell(-1, 30), NO_ISLAND);
    EXPECT_EQ(islandList.islandIdAtCell(256, 30), NO_ISLAND);
    EXPECT_EQ(islandList.islandAt(BoardCoord{29.2f, 29.5f}), id);
    islandList.setVortexSid(id, 4321);
    EXPECT_EQ(islandList.vortexSidAt(29.5f, 29.01f), 4321);
    EXPECT_TRUE(isIsleAt(30.0f, 30.0f));
    EXPECT_FALSE(isIsleAt(61.0f, 30.0f));
    inFortMode = 1;
    squidAt(alone)->setIslandId(islandList.add(1, 7));
    EXPECT_EQ(islandList.territoryAt(30, 30), 7);
    EXPECT_EQ(islandList.territoryAt(BoardCoord{29.5f, 29.5f}), 7);
    EXPECT_TRUE(reports().empty());
    islandList.territoryAt(61, 30);
    EXPECT_TRUE(reported("exists(islandId)"));
}

TEST_F(IslandListTest, LargeIslandNeedsNoDeepRecursion)
{
    islandList.add(0, -1);
    // a block of 120 by 120 tiles in one piece, and a one-tile-wide spiral
    constexpr int N = 120, X0 = 10, Y0 = 10;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            int m = (y > 0 ? 1 : 0) | (x < N - 1 ? 2 : 0) | (y < N - 1 ? 4 : 0) | (x > 0 ? 8 : 0);
            tile(X0 + x, Y0 + y, connectivityLetter(m), ALLOC_PREDICTABLE);
        }
    EXPECT_EQ(islandList.floodFillIslands(), 1);
    BoardRect r = islandList.rect(1);
    EXPECT_EQ(r.x0, (float)X0);
    EXPECT_EQ(r.y0, (float)Y0);
    EXPECT_EQ(r.x1, (float)(X0 + N - 1));
    EXPECT_EQ(r.y1, (float)(Y0 + N - 1));
    for (int y = 0; y < N; y += 7)
        for (int x = 0; x < N; x += 5)
            EXPECT_EQ(islandList.islandIdAtCell(X0 + x, Y0 + y), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(IslandListTest, OwnersFollowTheIsland)
{
    islandList.add(0, -1);
    int a = tile(20, 20, 'O'), b = tile(21, 20, 'G'), c = tile(21, 21, 'N');
    int other = tile(25, 20, 'P');
    EXPECT_EQ(islandList.floodFillIslands(), 2);
    int id = squidAt(a)->getIslandId();

    islandList.fillOwner(21, 21, 3);
    EXPECT_EQ(squidAt(a)->playerId, 3);
    EXPECT_EQ(squidAt(b)->playerId, 3);
    EXPECT_EQ(squidAt(c)->playerId, 3);
    EXPECT_EQ(squidAt(other)->playerId, 0);
    EXPECT_EQ(islePlayerAt(BoardCoord{20.5f, 19.5f}), 3);
    EXPECT_EQ(islePlayerAt(BoardCoord{24.5f, 19.5f}), 0);

    // a residence inside the island's box takes the owner of the ground under it
    int residence = put(TYPE_SUN_CANNON, 21, 20, 'P');
    residenceList.clear();
    residenceList.add(residence);
    getPlayer(4)->startIsland = NO_ISLAND;
    islandList.setOwner(id, 4);
    EXPECT_EQ(islandList.ownerOf(id), 4);
    EXPECT_EQ(squidAt(residence)->playerId, 3);
    EXPECT_EQ(getPlayer(4)->startIsland, id);
    EXPECT_TRUE(reports().empty());

    // in fort mode (not editing) nothing changes; an island without a box is reported
    inFortMode = 1;
    islandList.setOwner(id, 5);
    EXPECT_EQ(islandList.ownerOf(id), 4);
    inFortMode = 0;
    int bare = islandList.add(0, -1);
    islandList.setOwner(bare, 2);
    EXPECT_TRUE(reported("bcr.isValid()"));
}

}  // namespace
