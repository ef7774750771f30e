// The ground of a board: the same fort built twice gives the same terrain
// and the same predictable sids, the carving rules, random placement, the
// builder's rectangle checks and the island drop with its message.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/SquidFinder.h"
#include "core/spot.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"
#include "terrainFixture.h"
#include "world/CanonDecoder.h"
#include "world/IslandDropper.h"
#include "world/addRandom.h"
#include "world/islandbuilder.h"

namespace {

// Values copied out of the global board, so the first build can still be compared after the second
// one has reset the world. The hash and the squid count cover the whole board, the sid list and
// the grid only its land.
struct BoardSnapshot {
    uint64_t hash;
    int squids;
    std::vector<int> tileSids;
    std::vector<std::string> grid;
};

// Walks the squid table upwards, so the list is sorted by sid and not by the moment of creation.
// Free slots are skipped before their type is read.
std::vector<int> tileSids()
{
    std::vector<int> out;
    for (int sid = FIRST_PREDICTABLE_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() &&
            (s->getType() == TYPE_ISLE || s->getType() == TYPE_FRINGE || s->getType() == TYPE_EDGE_FARM))
            out.push_back(sid);
    }
    return out;
}

// The land of the board as the tiles in the sid grid show it.
std::vector<std::string> landGrid()
{
    // Indexed as rows[y][x]. An island id from 0 up becomes a character between '0' and 'W', so it
    // can't be mistaken for the '.' of water, but ids 40 apart, such as 0 and 40, look the same.
    std::vector<std::string> rows(256, std::string(256, '.'));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (isIsleAt((float)x, (float)y))
                rows[y][x] = (char)('0' + squidAt(sidAtCell(x, y))->islandId % 40);
    return rows;
}

}  // namespace

class IslandBuilderTest : public TerrainTest {
protected:
    // Starts from an empty world, so that a second call hands out the same sids again. The three
    // territories become three islands, and everything the caller needs is read before it builds
    // anew.
    BoardSnapshot buildFortBoard()
    {
        resetWorld();
        IslandBuilder b;
        b.setPlayer(1);
        b.cRect = {1, 1, 15, 15};
        b.buildTerritory(terr(canonOfSize(2, 2), 0, 0, 37), 0, false);
        b.buildTerritory(terr(canonOfSize(3, 1), 4, 1, 201), 1, false);
        b.buildTerritory(terr(0, 8, 6, 9), 2, false);
        b.build(NO_ISLAND);
        BoardSnapshot s;
        // Gives the hash and writes the squid count through the pointer in the same call.
        s.hash = boardHash(&s.squids);
        s.tileSids = tileSids();
        s.grid = landGrid();
        return s;
    }
    // The battle counterpart of buildFortBoard. The archipelago settings are left to the caller,
    // who sets them before the call; battle mode is set here, after the reset.
    BoardSnapshot buildBattleBoard()
    {
        resetWorld();
        inBattleMode = 1;
        IslandBuilder b;
        b.buildBattleIsland(terr(canonOfSize(3, 3), 0, 0, 88));
        BoardSnapshot s;
        s.hash = boardHash(&s.squids);
        s.tileSids = tileSids();
        s.grid = landGrid();
        return s;
    }
};

TEST_F(IslandBuilderTest, SameFortTwiceGivesTheSameBoardAndSids)
{
    // A negative answer would mean there is no canon of that size, and the boards below would be
    // built from a bad index.
    ASSERT_GE(canonOfSize(2, 2), 0);
    ASSERT_GE(canonOfSize(3, 1), 0);
    BoardSnapshot a = buildFortBoard();
    BoardSnapshot b = buildFortBoard();
    // Two empty boards would be equal as well, so the comparisons below only mean something once
    // there is a fair amount of land.
    ASSERT_GT(a.tileSids.size(), 100u);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.squids, b.squids);
    EXPECT_EQ(a.tileSids, b.tileSids);
    EXPECT_EQ(a.grid, b.grid);
    // The tiles take predictable sids in creation order, one after another.
    for (size_t i = 0; i < a.tileSids.size(); ++i)
        ASSERT_EQ(a.tileSids[i], FIRST_PREDICTABLE_SID + 1 + (int)i);
    // The list is global and reset with the world, so it holds the islands of the second build
    // only: 3, not 6.
    EXPECT_EQ(islandList.getTotal(), 3);
}

TEST_F(IslandBuilderTest, ArchipelagoBattleBoardIsTheSameTwice)
{
    ASSERT_GE(canonOfSize(3, 3), 0);
    archipelago = 1;
    archipelagoPercent = 20;
    BoardSnapshot a = buildBattleBoard();
    // The traced figure is 19 for a setting of 20, so the text must not be matched against
    // archipelagoPercent itself.
    EXPECT_NE(traced().find("\nArchipelago Percentage: 19\n"), std::string::npos) << traced();
    // Must be read before the second build, which resets the global island list.
    int islandsA = islandList.getTotal();
    BoardSnapshot b = buildBattleBoard();
    EXPECT_GT(islandsA, 1) << "the flood fill splits the archipelago into islands";
    EXPECT_EQ(islandsA, islandList.getTotal());
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.tileSids, b.tileSids);
    EXPECT_EQ(a.grid, b.grid);
}

TEST_F(IslandBuilderTest, BattleIslandOfThreeByThreeUsesChunksSixToNine)
{
    inBattleMode = 1;
    IslandBuilder b;
    b.buildBattleIsland(terr(canonOfSize(3, 3), 0, 0, 88));
    ASSERT_EQ(islandList.getTotal(), 1);
    // The upper bounds are exclusive: chunks 6, 7 and 8 are used. At 16 tiles to a chunk the
    // island's rectangle runs from 6 * 16 = 96 to 9 * 16 = 144.
    EXPECT_EQ(worldChunkMap.islandBounds(0), (ChunkRect{6, 6, 9, 9}));
    EXPECT_EQ(islandList.ownerOf(0), 0);
    BoardRect r = islandList.rect(0);
    EXPECT_EQ(r.x0, 96.0f);
    EXPECT_EQ(r.y1, 144.0f);
}

// Random placement tests the cell that holds the point: a one-cell piece
// lands only where there is ground, right up to the island's lower and right
// edges.
TEST_F(IslandBuilderTest, RandomPlacementTestsTheCellOfThePoint)
{
    inBattleMode = 1;
    IslandBuilder b;
    b.buildBattleIsland(terr(canonOfSize(3, 3), 0, 0, 88));
    ASSERT_EQ(islandList.getTotal(), 1);
    int placed = 0, onTheEdge = 0;
    // A fixed seed makes each run draw the same numbers, so a failure can be repeated.
    SeededRandom rng;
    rng.seed = 7;
    for (int y = 96; y < 144; ++y)
        for (int x = 96; x < 144; ++x) {
            bool ground = spotAt(x, y) & 0x3f;
            // Ground whose diagonal neighbour to the lower right is not ground. A placement that
            // tested (x + 1, y + 1) instead of the cell itself would refuse exactly these, and
            // onTheEdge would stay 0.
            bool edge = ground && !(spotAt(x + 1, y + 1) & 0x3f);
            int sid = placeRandomSquid(rng, TYPE_NUGGET, (float)x, (float)y, 0, false, false);
            if (sid <= 1)
                continue;
            // A sid of 0 or 1 counts as not placed. The reverse is not checked: ground that
            // refuses a piece is no failure here.
            ++placed;
            EXPECT_TRUE(ground) << x << "," << y;
            onTheEdge += edge;
            // Takes the nugget away before the next point is tried, so earlier pieces don't build
            // up on the board.
            squidAt(sid)->destroy(pfDONT_TRANSMIT);
        }
    EXPECT_GT(placed, 0);
    EXPECT_GT(onTheEdge, 0);
}

TEST_F(IslandBuilderTest, CarvingRules)
{
    // One chunk without connections: the 4 by 4 core around (px, py).
    ChunkMap map;
    // P stands alone as island 0, while O, K and M lie side by side in chunks 5, 6 and 7 of row 8
    // and form island 1.
    for (auto [cx, cy, letter] : {std::tuple{2, 2, 'P'}, std::tuple{5, 8, 'O'}, std::tuple{6, 8, 'K'},
                                  std::tuple{7, 8, 'M'}}) {
        ChunkCell& c = map.get(cx, cy);
        c.islandId = cx == 2 ? 0 : 1;
        c.letter = letter;
        // This byte shifts the core inside its chunk. For 13 the remainder by 8 is 5, so px = 32 +
        // 4 + 5 = 41 and py = 32 + 4 + 2 = 38, and the core covers x 40 to 43 and y 37 to 40. Over
        // all remainders the core stays between offsets 3 and 13, inside the 16 tiles.
        c.terr.bytes[3] = cx == 2 ? 13 : 2;
    }
    // Works on the private map, so the results are read back through tb and not from the board.
    TerrainBuilder tb(1, 0, 0, 16, 16, &map, NO_ISLAND);
    tb.carve();
    int tag = 13;
    int px = 32 + 4 + tag % 8, py = 32 + 4 + (7 - tag % 8);
    for (int x = px - 1; x <= px + 2; ++x)
        for (int y = py - 1; y <= py + 2; ++y) {
            EXPECT_EQ(tb.cellAt(x, y), 'x') << x << "," << y;
            EXPECT_EQ(tb.islandAt(x, y), 0);
        }
    // The land of a lone chunk stays inside it.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            if (tb.cellAt(x, y) == 'x' && tb.islandAt(x, y) == 0) {
                ASSERT_TRUE(x / 16 == 2 && y / 16 == 2) << x << "," << y;
            }
    // The second chunk of island 1 gains the 10 by 10 block.
    for (int x = 16 * 6 + 3; x <= 16 * 6 + 12; ++x)
        for (int y = 16 * 8 + 3; y <= 16 * 8 + 12; ++y)
            ASSERT_EQ(tb.cellAt(x, y), 'x') << x << "," << y;
    // Connected chunks join: the arm runs across the shared sides.
    EXPECT_EQ(tb.cellAt(16 * 6, 16 * 8 + 4 + (7 - 2)), 'x');
    // Tiles 96 and 111 are the outermost columns of chunk 6, where it meets chunks 5 and 7. Their
    // row follows from the byte 2: 128 + 4 + 5 = 137.
    EXPECT_EQ(tb.cellAt(16 * 7 - 1, 16 * 8 + 4 + (7 - 2)), 'x');
}

TEST_F(IslandBuilderTest, FringesKeepToTheMask)
{
    for (int battle : {0, 1}) {
        resetWorld();
        inBattleMode = battle;
        IslandBuilder b;
        b.init(&worldChunkMap, 1, 1, 15, 15, battle ? 2 : 0);
        b.buildTerritory(terr(canonOfSize(2, 2), 3, 3, 50), 0, false);
        b.build(NO_ISLAND);
        // Bit 16 is barred in both modes, bit 8 only outside battle: 24 = 16 + 8. A battle board
        // may therefore use fringe frames that a fort board may not.
        int mask = battle ? 16 : 24;
        const VeltType& fringe = typeOf(TYPE_FRINGE);
        int fringes = 0;
        for (int sid = FIRST_PREDICTABLE_SID; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (s->isFree() || s->getType() != TYPE_FRINGE)
                continue;
            ++fringes;
            // The frame indexes the table on the next line, so a frame out of range has to end the
            // test first.
            ASSERT_LT(s->frame, fringe.numFrames);
            EXPECT_EQ(fringe.frames[s->frame].flags & mask, 0) << "frame " << (int)s->frame;
        }
        // Without a single fringe the loop would pass without having checked anything.
        EXPECT_GT(fringes, 0);
    }
}

TEST_F(IslandBuilderTest, CanonFitsOnlyOnFreeChunksInsideTheRect)
{
    ChunkMap map;
    IslandBuilder b;
    b.init(&map, 0, 0, 14, 14, 0);
    int c22 = canonOfSize(2, 2);
    // Packs the canon into the low 16 bits, x into bits 16 to 19 and y into bits 20 to 23. Four
    // bits hold 0 to 15, just enough for the 16 chunks of a side.
    auto code = [&](int x, int y) { return (uint32_t)c22 | ((uint32_t)x << 16) | ((uint32_t)y << 20); };
    EXPECT_TRUE(b.canonFits(code(0, 0)));
    // The upper bound is exclusive: 12 + 2 = 14 still fits, while 13 + 2 = 15 does not.
    EXPECT_TRUE(b.canonFits(code(12, 12)));
    EXPECT_FALSE(b.canonFits(code(13, 0))) << "x reaches x1";
    EXPECT_FALSE(b.canonFits(code(0, 13))) << "y reaches y1";
    // Takes chunks from (5, 5) to (6, 6). A piece at (4, 4) then collides at (5, 5), one at (6, 6)
    // collides at its own corner, and (7, 7) is the first free place on the diagonal.
    b.buildTerritory(terr(c22, 5, 5, 1), 0, false);
    EXPECT_FALSE(b.canonFits(code(4, 4))) << "a chunk is taken";
    EXPECT_FALSE(b.canonFits(code(6, 6))) << "a chunk is taken";
    EXPECT_TRUE(b.canonFits(code(7, 7)));
    // Into a private map twice: the same chunk cells.
    ChunkMap again;
    IslandBuilder b2;
    b2.init(&again, 0, 0, 14, 14, 0);
    b2.buildTerritory(terr(c22, 5, 5, 1), 0, false);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            const ChunkCell &p = map.get(x, y), &q = again.get(x, y);
            ASSERT_EQ(p.islandId, q.islandId);
            ASSERT_EQ(p.letter, q.letter);
            ASSERT_EQ(p.index, q.index);
            ASSERT_EQ(memcmp(p.terr.bytes, q.terr.bytes, 6), 0);
        }
    EXPECT_EQ(islandList.getTotal(), 0) << "a private map registers no island";
}

TEST_F(IslandBuilderTest, TerritoryImageShowsLandAndWater)
{
    // The pixels belong to the caller and are released with delete[] at the end. A side is 14
    // chunks of 16 pixels, 224 in all.
    TerrainImage image = makeTerritoryImage(terr(canonOfSize(2, 2), 0, 0, 77));
    ASSERT_EQ(image.width, 16 * 14);
    ASSERT_EQ(image.height, 16 * 14);
    int land = 0;
    for (int i = 0; i < image.width * image.height; ++i)
        land += image.pixels[i] != 0;
    EXPECT_GT(land, 64);
    EXPECT_EQ(image.pixels[image.width * (image.height - 1) + image.width - 1], 0) << "far corner is sky";
    delete[] image.pixels;
}

TEST_F(IslandBuilderTest, AddRandomRefusesAnInvalidType)
{
    SeededRandom rng;
    rng.seed = 5;
    // The squid count before and after shows that a refused call leaves nothing behind; the hash
    // itself is not compared.
    int before = 0;
    boardHash(&before);
    EXPECT_EQ(AddRandom(rng, 0, 0, 100, 100, 0, 3, -1, true), 0);
    EXPECT_EQ(AddRandom(rng, 0, 0, 100, 100, 0, 3, 0, true), 0);
    int after = 0;
    boardHash(&after);
    EXPECT_EQ(before, after);
    EXPECT_NE(traced().find("AddRandom: Invalid Type\n"), std::string::npos);
}

TEST_F(IslandBuilderTest, EnsureResidenceGivesUpWithATraceLine)
{
    // An island without a single tile: no residence can ever stand there.
    inBattleMode = 1;
    int id = islandList.add(3, 0);
    islandList.setRect(id, 32, 32, 48, 48);
    // Ties the empty island to the player, so that the search has an island to look at and still
    // finds no ground.
    getPlayer(3)->startIsland = id;
    ensureResidence(3);
    EXPECT_NE(traced().find("ensureResidence: no room for a residence of player 3"), std::string::npos);
}

// ------------------------------------------------------------ island drop

class IslandDropTest : public TerrainTest {
protected:
    // An island piece at (x, y) for the owner: the island, its rock and the
    // nine surface cells of its footprint; answers the sids.
    std::vector<int> makeIslandPiece(int x, int y, int owner)
    {
        std::vector<int> sids;
        // The owner is set before the squid pops onto the board, so it is never placed there under
        // a different one. The cast requires that each type passed in is created as a MainSquid.
        auto put = [&](int type, float px, float py) {
            MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
            m->playerId = (uint8_t)owner;
            m->popAt(px, py, pfDONT_TRANSMIT);
            sids.push_back(m->getSid());
        };
        // The footprint extends left and up from (x, y): a 3 by 3 island at (40, 40) covers 38 to
        // 40 both ways. With the island and its rock that makes 9 + 1 + 1 = 11 sids.
        const VeltType& island = typeOf(TYPE_ISLAND);
        for (int j = 0; j < island.footY; ++j)
            for (int i = 0; i < island.footX; ++i)
                put(TYPE_NO_ISLAND, (float)(x - i), (float)(y - j));
        put(TYPE_ISLAND, (float)x, (float)y);
        put(TYPE_ISLAND_STALAG, (float)x, (float)y);
        return sids;
    }
    // Counts a squid as gone whether its slot is already free or it is only marked dead, so
    // callers needn't know when slots are released.
    static int live(const std::vector<int>& sids)
    {
        int n = 0;
        for (int s : sids)
            n += !squidAt(s)->isFree() && !squidAt(s)->isDead();
        return n;
    }
};

TEST_F(IslandDropTest, RemovesExactlyTheOwnersPieceAndCountsIt)
{
    // The counts of 9 and 11 below hold only for this footprint.
    ASSERT_EQ(typeOf(TYPE_ISLAND).footX, 3);
    ASSERT_EQ(typeOf(TYPE_ISLAND).footY, 3);
    std::vector<int> mine = makeIslandPiece(40, 40, 2);
    std::vector<int> other = makeIslandPiece(40, 40, 3);
    islandDrop(40.0f, 40.0f, pfQUIET_DROP, 2);
    EXPECT_EQ(lastIslandDrop.noIsland, 9);
    EXPECT_EQ(lastIslandDrop.island, 1);
    EXPECT_EQ(lastIslandDrop.islandStalag, 1);
    EXPECT_EQ(live(mine), 0);
    EXPECT_EQ(live(other), 11) << "another owner's piece on the same cells stays";
    EXPECT_EQ(assertReports(), "");
}

TEST_F(IslandDropTest, NoIslandDeathLeavesEverything)
{
    // The same kind of drop that would remove the piece must now leave all 11 squids alone.
    noIslandDeath = 1;
    std::vector<int> mine = makeIslandPiece(40, 40, 2);
    islandDrop(40.0f, 40.0f, 0, 2);
    EXPECT_EQ(live(mine), 11);
}

TEST_F(IslandDropTest, MessageRoundTripsItsFixedPointValues)
{
    uint8_t z[ISLAND_DROP_LENGTH];
    // Four 32-bit fields follow the first four bytes: x at 4, y at 8, the flags at 12 and the
    // owner at 16. Both coordinates are exact in 16.16 fixed point, so they can be compared
    // without a tolerance.
    buildIslandDropZacket(12.5f, 7.25f, 0x1000, 4, z);
    EXPECT_EQ(Zacket::type(z), ZIslandDrop);
    EXPECT_EQ(Zacket::length(z), ISLAND_DROP_LENGTH);
    EXPECT_EQ((int32_t)get32(z + 4), 819200);  // 12.5 * 65536
    EXPECT_EQ((int32_t)get32(z + 8), 475136);  // 7.25 * 65536
    EXPECT_EQ(get32(z + 12), 0x1000u);
    EXPECT_EQ(get32(z + 16), 4u);
    // A client applies the server's drop: the same squids go.
    std::vector<int> mine = makeIslandPiece(40, 40, 4);
    // With both flags cleared the process acts as a client, which accepts a drop from
    // GAME_SERVER_ID. The piece is created before that, while this is still the server.
    server = boss = 0;
    buildIslandDropZacket(40.0f, 40.0f, pfQUIET_DROP, 4, z);
    handleIslandDrop(GAME_SERVER_ID, z, sizeof z);
    EXPECT_EQ(live(mine), 0);
    EXPECT_EQ(lastIslandDrop.noIsland, 9);
}

TEST_F(IslandDropTest, HostileDropsChangeNothing)
{
    std::vector<int> mine = makeIslandPiece(40, 40, 4);
    uint8_t z[ISLAND_DROP_LENGTH];
    // This message is well formed, so where it is refused below, the cause is the role, the sender
    // or the length passed in.
    buildIslandDropZacket(40.0f, 40.0f, pfQUIET_DROP, 4, z);
    // At the game server a drop can only come from a client.
    handleIslandDrop(4, z, sizeof z);
    // Has to come after the first call, which needs the server role. The 12 bytes passed next end
    // just before the flags and the owner.
    server = boss = 0;
    // On a client: a short message, a place off the board, an owner out of range.
    handleIslandDrop(GAME_SERVER_ID, z, 12);
    uint8_t bad[ISLAND_DROP_LENGTH];
    // One thing is wrong at a time: here the place with a valid owner, then owner 200 with a valid
    // place.
    buildIslandDropZacket(-3.0f, 40.0f, 0, 4, bad);
    handleIslandDrop(GAME_SERVER_ID, bad, sizeof bad);
    buildIslandDropZacket(40.0f, 40.0f, 0, 200, bad);
    handleIslandDrop(GAME_SERVER_ID, bad, sizeof bad);
    // From a link other than the game server's.
    handleIslandDrop(3, z, sizeof z);
    EXPECT_EQ(live(mine), 11);
    std::string t = traced();
    int lines = 0;
    // Stepping p by one moves past the start of the last match, so the same line isn't found
    // twice.
    for (size_t p = 0; (p = t.find("ERROR in handleIslandDrop", p)) != std::string::npos; ++p)
        ++lines;
    // One line for each refused call: at the server, too short, off the board, bad owner, wrong
    // link. A silent refusal would fail here even though the piece survived.
    EXPECT_EQ(lines, 5) << t;
}
