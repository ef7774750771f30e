// The chunk map, its island lookups and the players' start areas.
#include "world/ChunkMap.h"

#include "ai/guide.h"
#include "core/Player.h"
#include "groundFixture.h"
#include "world/CanonDecoder.h"

namespace {

// Checks the chunk map bottom up: connectivity letters, cell storage and clamping, then the start
// areas, island bounds and territory records built on them. Tests paint chunks with an island id
// and a copy of a territory record, then read them back through the map's lookups. The tests share
// the global map, the island list and the mode flags, so setup puts the game in battle mode
// outside a mission and teardown undoes it. Failed checks in the tested code are collected as
// reports, which the tests match by their text.
class ChunkMapTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        VeltType& t = defineType(TYPE_PUZZLE_PIECE, 0, 1, 1);
        delete[] t.frames;
        t.numFrames = 16;
        t.frames = new FrameDescriptor[16];
        // Frame m gets the letter for side mask m, so a frame's index is also its set of open
        // sides.
        for (int m = 0; m < 16; ++m)
            t.frames[m] = {connectivityLetter(m), 'P', 1, 0};
        t.computeSequences();
        inMission = 0;
        inBattleMode = 1;
    }
    void TearDown() override
    {
        inMission = 0;
        inBattleMode = 0;
        // The hook installed by the island test writes through a pointer to a local counter, so it
        // must not outlive that test.
        sendFortChangedToGumpsHook = nullptr;
        GroundTest::TearDown();
    }
    static Terr terr(int canon, int rotation, int cx, int cy, int tag)
    {
        Terr t;
        // The canon fills the low six bits and the rotation the top two: canon 5 turned once gives
        // 5 + 64 = 69.
        t.bytes[0] = (uint8_t)(canon | rotation << 6);
        t.bytes[1] = 1;
        // The x position sits in the low four bits and y in the high four, so each must stay
        // within 0..15: (3, 2) gives 35.
        t.bytes[2] = (uint8_t)(cx | cy << 4);
        t.bytes[3] = (uint8_t)tag;
        return t;
    }
    // Marks chunks with an island id, a letter and a territory record.
    static void paint(ChunkMap& map, int island, const Terr& t, std::initializer_list<std::pair<int, int>> chunks)
    {
        int index = 0;
        for (auto [x, y] : chunks) {
            ChunkCell& c = map.get(x, y);
            c.islandId = (int8_t)island;
            c.letter = 'A';
            // Every chunk carries its own copy of the record, so changing an island's territory
            // means rewriting all its chunks.
            c.terr = t;
            c.index = index++;
        }
    }
};

TEST_F(ChunkMapTest, LettersAndTheirSides)
{
    const char* letters = "ABCDEFGHIJKLMNOP";
    const int masks[16] = {15, 7, 14, 13, 11, 6, 12, 9, 3, 5, 10, 4, 8, 1, 2, 0};
    for (int i = 0; i < 16; ++i) {
        // The bits are north 1, east 2, south 4 and west 8; 'K' is 10, open to the east and west.
        EXPECT_EQ(connectivityMask(letters[i]), masks[i]) << letters[i];
        EXPECT_EQ(connectivityLetter(masks[i]), letters[i]);
    }
    // Characters outside 'A'..'P' count as closed on all sides, the same as 'P'.
    EXPECT_EQ(connectivityMask('Q'), 0);
    EXPECT_EQ(connectivityMask(0), 0);
    // one quarter turn clockwise, as listed
    const char* turned = "ACDEBGHIFKJMNOLP";
    for (int i = 0; i < 16; ++i) {
        // A clockwise turn moves each bit up one place and west round to north: 'B' is 7 and
        // becomes 14, which is 'C'.
        EXPECT_EQ(rotateConnectivityLetter(letters[i], 1), turned[i]) << letters[i];
        EXPECT_EQ(rotateConnectivityLetter(letters[i], 4), letters[i]);
    }
}

TEST_F(ChunkMapTest, FreshMapIsEmptyEverywhereAndClamps)
{
    ChunkMap map;
    EXPECT_EQ(map.valid, 1);
    for (int x = -3; x < 20; ++x)
        for (int y = -3; y < 20; ++y) {
            EXPECT_FALSE(map.hasIsland(x, y));
            EXPECT_EQ(map.islandIdAt(x, y), NO_ISLAND);
        }
    EXPECT_EQ(map.islandIdAt(-1000, 5000), NO_ISLAND);
    // Unlike the cell lookups, the bounds test does not clamp, so it can tell an outside
    // coordinate from a border cell.
    EXPECT_TRUE(map.inBounds(0, 15));
    EXPECT_FALSE(map.inBounds(16, 0));
    EXPECT_FALSE(map.inBounds(0, -1));

    // storage is column by column; coordinates outside clamp to the border cell
    map.get(3, 5).islandId = 7;
    EXPECT_EQ(map.cells[3 * 16 + 5].islandId, 7);
    map.get(15, 15).islandId = 9;
    EXPECT_EQ(map.islandIdAt(40, 99), 9);
    EXPECT_EQ(&map.get(-5, 2), &map.get(0, 2));

    // a fort view's 14 by 14 map clamps to its own extent; clear leaves the valid flag
    ChunkMap small(14, 14);
    small.get(13, 13).islandId = 4;
    EXPECT_EQ(small.islandIdAt(15, 15), 4);
    EXPECT_FALSE(small.inBounds(14, 3));
    small.valid = 5;
    small.clear();
    EXPECT_EQ(small.islandIdAt(13, 13), NO_ISLAND);
    EXPECT_EQ(small.valid, 5);
}

// Even directions run north 0, east 2, south 4, west 6. A diagonal depends on one side of the
// cell: direction 1 passes through an open east side and 7 through an open north side. A blank
// cell or a direction beyond 7 is closed.
TEST_F(ChunkMapTest, ConnectsBySideOfDirection)
{
    ChunkMap map;
    map.get(4, 4).letter = 'O';  // east only
    map.get(5, 5).letter = 'N';  // north only
    struct Case {
        int x, y, direction;
        bool open;
    } cases[] = {
        {4, 4, 2, true}, {4, 4, 1, true},  {4, 4, 3, false}, {4, 4, 0, false}, {4, 4, 6, false},
        {5, 5, 0, true}, {5, 5, 7, true},  {5, 5, 1, false}, {5, 5, 4, false}, {0, 0, 0, false},
        {4, 4, 9, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.connects(c.x, c.y, c.direction) != 0, c.open) << c.x << "," << c.y << " dir " << c.direction;
}

TEST_F(ChunkMapTest, StartBoxesOfEveryPlayer)
{
    struct Case {
        int player;
        ChunkRect box;
    } cases[] = {
        {1, {7, 11, 9, 13}}, {2, {7, 3, 9, 5}},   {3, {3, 7, 5, 9}},   {4, {11, 7, 13, 9}},
        {5, {3, 3, 5, 5}},   {6, {11, 11, 13, 13}}, {7, {3, 11, 5, 13}}, {8, {11, 3, 13, 5}},
    };
    // The far edges are exclusive: player 1's box {7, 11, 9, 13} covers chunks 7 and 8 across, 11
    // and 12 down.
    for (const Case& c : cases) {
        ChunkRect r = worldChunkMap.startArea(c.player, Terr());
        EXPECT_EQ(r, c.box) << "player " << c.player << ": " << r.x0 << "," << r.y0 << "-" << r.x1 << "," << r.y1;
    }
    EXPECT_TRUE(reports().empty());

    // in a mission the territory's own chunk position, inside the inner 14 by 14
    inMission = 1;
    Terr t = terr(5, 0, 3, 2, 9);  // canon 5 is 3 by 2
    // The position (3, 2) moves in by the one-chunk border to (4, 3); adding the 3 by 2 size gives
    // the far corner (7, 5).
    EXPECT_EQ(worldChunkMap.startArea(1, t), (ChunkRect{4, 3, 7, 5}));
    t = terr(5, 1, 3, 2, 9);  // turned a quarter: 2 by 3
    EXPECT_EQ(worldChunkMap.startArea(1, t), (ChunkRect{4, 3, 6, 6}));

    inMission = 0;
    worldChunkMap.startArea(0, Terr());
    EXPECT_TRUE(reported("playerId>=FIRST_REAL_PLAYER && playerId < END_REAL_PLAYERS"));
    inBattleMode = 0;
    worldChunkMap.startArea(1, Terr());
    EXPECT_TRUE(reported("inBattleMode"));
}

TEST_F(ChunkMapTest, IslandBoundsAndTerritoryRecords)
{
    int a = islandList.add(1, 0);
    int b = islandList.add(2, 1);
    int empty = islandList.add(3, 2);
    Terr ta = terr(2, 0, 4, 6, 11), tb = terr(7, 0, 9, 9, 22);
    paint(worldChunkMap, a, ta, {{4, 6}, {5, 6}, {6, 6}, {5, 7}, {5, 8}});
    paint(worldChunkMap, b, tb, {{9, 9}, {10, 9}, {9, 10}, {10, 10}});
    // The painted chunks span x 4..6 and y 6..8, and the far edges lie one past them, hence 7 and
    // 9. Gaps in the shape do not matter.
    EXPECT_EQ(worldChunkMap.islandBounds(a), (ChunkRect{4, 6, 7, 9}));
    EXPECT_EQ(worldChunkMap.islandBounds(b), (ChunkRect{9, 9, 11, 11}));
    EXPECT_EQ(worldChunkMap.islandTerr(b).bytes[3], 22);
    EXPECT_TRUE(reports().empty());

    int calls = 0;
    // A lambda without captures cannot reach the local count, but it can use a static pointer to
    // it.
    static int* counter;
    counter = &calls;
    sendFortChangedToGumpsHook = [] { ++*counter; };
    Terr changed = terr(2, 0, 4, 6, 99);
    worldChunkMap.setIslandTerr(a, changed);
    // The hook runs once for the whole island, not once for each of its five chunks.
    EXPECT_EQ(calls, 1);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            const ChunkCell& c = worldChunkMap.get(x, y);
            // The tag shows whose record a cell holds; island b and the unpainted cells must keep
            // theirs.
            int tag = c.islandId == a ? 99 : c.islandId == b ? 22 : 0;
            EXPECT_EQ(c.terr.bytes[3], tag) << x << "," << y;
        }

    // an island without chunks, and one that does not exist
    EXPECT_EQ(worldChunkMap.islandBounds(empty), (ChunkRect{16, 16, 1, 1}));
    EXPECT_TRUE(reported("found"));
    // Clearing first makes sure the next match comes from the call below and not from an earlier
    // report.
    clearTrace();
    Terr none = worldChunkMap.islandTerr(empty);
    EXPECT_TRUE(reported("0"));
    for (uint8_t v : none.bytes)
        EXPECT_EQ(v, 0);
    clearTrace();
    worldChunkMap.islandTerr(50);
    EXPECT_TRUE(reported("islandList.exists(islandId)"));
}

TEST_F(ChunkMapTest, TerritorySizeAndCellCount)
{
    struct Case {
        int canon, rotation, width, height, cells;
    } cases[] = {
        {0, 0, 3, 3, 7},   {3, 0, 2, 2, 3},  {4, 0, 3, 1, 3},  {4, 1, 1, 3, 3},  {5, 0, 3, 2, 4},
        {5, 1, 2, 3, 4},   {5, 2, 3, 2, 4},  {21, 0, 4, 1, 4}, {21, 3, 1, 4, 4}, {37, 0, 6, 1, 6},
        {63, 0, 4, 3, 6},  {63, 1, 3, 4, 6}, {52, 0, 3, 2, 6},
    };
    // The size is the bounding box after rotation, so odd quarter turns swap width and height. The
    // cell count ignores rotation and may be less than the box: canon 0 fills 7 of its 9 cells.
    for (const Case& c : cases) {
        Terr t = terr(c.canon, c.rotation, 0, 0, 1);
        int w = 0, h = 0;
        terrSize(t, &w, &h);
        EXPECT_EQ(w, c.width) << "canon " << c.canon << " rotation " << c.rotation;
        EXPECT_EQ(h, c.height) << "canon " << c.canon << " rotation " << c.rotation;
        EXPECT_EQ(terrCellCount(t), c.cells) << "canon " << c.canon;
    }
    EXPECT_TRUE(reports().empty());
}

}  // namespace
