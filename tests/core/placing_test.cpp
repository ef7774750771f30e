/*
 * Squids are put on the board with popAt and taken off with unpop, and the tests check the
 * structures those calls keep in step: the levelled hash of positions, the sid grid of island
 * cells and the spot array of footprint flags. The fixture defines types that differ in genus,
 * footprint and frame extent, because these decide the hash level and the bits written. Further
 * tests cover containers, frame changes and the messages a server sends on a pop. A long random
 * run then compares the hash and the spot array with values worked out from the squids alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "squidFixture.h"

namespace {

constexpr int PIECE = 130;    // 2 x 2, blocking
constexpr int ISLANDS = 131;  // 1 x 1 island piece
constexpr int DAIS5 = 132;    // 5 x 5 dais
constexpr int SMALL = 133;    // frame extent 1
constexpr int MEDIUM = 134;   // frame extent 3
constexpr int LARGE = 135;    // frame extent 5
constexpr int BRIDGES = 136;
constexpr int RESIDENCE3 = 137;
constexpr int SURFACE = 138;

class PlacingTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        defineType(PIECE, gBLOCKING | gDROPBLOCKING, 2, 2);
        defineType(ISLANDS, gISLAND, 1, 1);
        defineType(DAIS5, gDAIS, 5, 5);
        // The last argument is the extent of frame 0. These three types share genus and footprint,
        // so a difference in hash level can come from the extent alone.
        defineType(SMALL, 0, 1, 1, 1.0f);
        defineType(MEDIUM, 0, 1, 1, 3.0f);
        defineType(LARGE, 0, 1, 1, 5.0f);
        defineType(BRIDGES, gBRIDGE, 1, 1);
        defineType(RESIDENCE3, gRESIDENCE, 3, 3);
        defineType(SURFACE, gISLAND, 1, 1).typeFlags = TYPE_FLAG_SURFACE;
    }
    // Uses a client squid, so the pop sends nothing. The flags argument of popAt is 0, an ordinary
    // pop.
    MainSquid* make(int type, float x, float y)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_CLIENT));
        s->popAt(x, y, 0);
        return s;
    }
};

}  // namespace

// One bad coordinate replaces both: (0, 5) becomes (10, 10), not (10, 5). Negative zero compares
// equal to 0 and so is off the board too. NAN fails every comparison, so the range check has to
// ask whether a position is inside, not whether it is outside.
TEST_F(PlacingTest, PositionsOffTheBoardAreRepairedTo10And10)
{
    struct Case {
        float x, y;
    } cases[] = {{0, 5}, {256, 5}, {5, -0.0f}, {NAN, 3}};
    for (const Case& c : cases) {
        clearTrace();
        MainSquid* s = make(SMALL, c.x, c.y);
        EXPECT_EQ(s->x, 10.0f);
        EXPECT_EQ(s->y, 10.0f);
        EXPECT_NE(traced().find("Error type133 popped to("), std::string::npos);
        EXPECT_NE(traced().find("Set to( 10,10)\n"), std::string::npos);
    }
    MainSquid* s = make(SMALL, 12.3f, 4.5f);
    // 12.3 * 16 is 196.8 and 4.5 * 11 is 49.5; plain truncation would give 196 and 49.
    EXPECT_EQ(s->screenX, 197);  // 12.3 * 16 rounded
    EXPECT_EQ(s->screenY, 50);   // 4.5 * 11 rounded
}

TEST_F(PlacingTest, HashLevelsFollowGenusAndFrameExtent)
{
    struct Case {
        int type;
        int level;
    } cases[] = {{ISLANDS, 0}, {BRIDGES, 0}, {SMALL, 1}, {MEDIUM, 2}, {LARGE, 3}};
    for (const Case& c : cases) {
        MainSquid* s = make(c.type, 13.5f, 7.2f);
        EXPECT_EQ(s->hashLevel, c.level) << c.type;
        // The bridge lands in the same level-0 cell as the island popped before it, so this also
        // requires a new squid to become the head of its chain.
        EXPECT_EQ(*squidHash.cellFor(13.5f, 7.2f, c.level), s->getSid());
    }
    // Extent 3 at (13.5, 7.2) sits in level-2 cell (3, 1).
    EXPECT_EQ(*squidHash.cellAt(3, 1, 2), squidAt(*squidHash.cellFor(13.5f, 7.2f, 2))->getSid());

    MainSquid* island = make(ISLANDS, 10.0f, 20.0f);
    EXPECT_EQ(*squidHash.cellAt(10, 20, 0), island->getSid());
    EXPECT_EQ(sidAtCell(10, 20), island->getSid());
    // Cells outside 0..255 read as empty instead of indexing past the grid.
    EXPECT_EQ(sidAtCell(-1, 20), 0);
    EXPECT_EQ(sidAtCell(10, 256), 0);
}

TEST_F(PlacingTest, UnpopFindsASquidWhoseLevelChangedAndUnpoppingTwiceDoesNothing)
{
    MainSquid* s = make(SMALL, 40.5f, 40.5f);
    int sid = s->getSid();
    // The squid is still chained at level 1, so unpop finds nothing at the recorded level and has
    // to look in the others.
    s->hashLevel = 3;  // as if its frame had changed size meanwhile
    extents()[SMALL][0] = 5.0f;
    s->unpop(0);
    EXPECT_EQ(*squidHash.cellFor(40.5f, 40.5f, 1), 0);
    EXPECT_TRUE(s->isVoid());
    s->unpop(0);
    EXPECT_TRUE(reports().empty());
    // The pop works the level out afresh from the extent, now 5, which gives level 3.
    s->popAt(40.5f, 40.5f, 0);
    EXPECT_EQ(s->hashLevel, 3);
    EXPECT_EQ(*squidHash.cellFor(40.5f, 40.5f, 3), sid);
}

TEST_F(PlacingTest, FootprintMarksTheSpotArray)
{
    // A footprint reaches left and up from the cell of the position: 2 x 2 at (3.5, 8.0) covers
    // columns 2..3 and rows 7..8.
    make(PIECE, 3.5f, 8.0f);
    EXPECT_EQ(spotAt(1, 8), 0);
    EXPECT_EQ(spotAt(2, 8), gBLOCKING | gDROPBLOCKING);
    EXPECT_EQ(spotAt(3, 8), gBLOCKING | gDROPBLOCKING);
    EXPECT_EQ(spotAt(3, 7), gBLOCKING | gDROPBLOCKING);
    EXPECT_EQ(spotAt(4, 8), 0);
    EXPECT_EQ(spotFlagsInRect(0, 0, 300, 9), gBLOCKING | gDROPBLOCKING);
    // Row 9 to row 8 is an empty rectangle. The OR over no cells is 0 and the AND over no cells
    // keeps all its bits, so a caller of the AND form must expect 0xFFFF here.
    EXPECT_EQ(spotFlagsInRect(0, 9, 300, 8), 0);
    EXPECT_EQ(spotFlagsAndInRect(0, 9, 300, 8), 0xFFFF);
    EXPECT_EQ(spotFlagsAndInRect(2, 7, 3, 8), gBLOCKING | gDROPBLOCKING);
    EXPECT_EQ(spotFlagsAndInRect(2, 7, 4, 8), 0);

    addSpotFlags(100, 1, SPOT_BRIDGE);
    addSpotFlags(0, 0, SPOT_ISLAND);  // outside the clamped range
    EXPECT_EQ(spotFlagsInRect(0, 0, 300, 0), SPOT_BRIDGE);  // reads row 1, columns 1..255
}

TEST_F(PlacingTest, ADaisBlocksItsInnerCellsExceptTheUpperMiddleColumn)
{
    make(DAIS5, 20.0f, 30.0f);  // cells 16..20 by 26..30
    // Rows run downwards from 26, columns rightwards from 16. Only the inner 3 x 3 cells can be
    // blocked. Middle column 18 stays open while 2 * (j - 26) <= 4, that is in rows 27 and 28, and
    // is blocked in row 29.
    const char* expected[5] = {".....", ".#.#.", ".#.#.", ".###.", "....."};
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ((spotAt(16 + k, 26 + j) & SPOT_BLOCKED) != 0, expected[j][k] == '#') << k << "," << j;
}

TEST_F(PlacingTest, APieceLeavingASharedCellKeepsTheBitsOfThePieceThatStays)
{
    MainSquid* a = make(PIECE, 11.0f, 11.0f);  // cells 10..11
    MainSquid* b = make(PIECE, 12.0f, 11.0f);  // cells 11..12
    // Both pieces set the same bits in cell (11, 11), so simply clearing the bits of the leaving
    // piece would erase those of the other as well.
    a->unpop(0);
    EXPECT_EQ(spotAt(10, 11), 0);
    EXPECT_EQ(spotAt(11, 11), gBLOCKING | gDROPBLOCKING);
    b->unpop(0);
    EXPECT_EQ(spotAt(11, 11), 0);
}

TEST_F(PlacingTest, SideMarkingPiecesMarkTheSurfacesBesideThem)
{
    // Surfaces under the left and right columns of a 3 x 3 residence.
    MainSquid* left = make(SURFACE, 30.0f, 31.0f);
    MainSquid* right = make(SURFACE, 32.0f, 31.0f);
    MainSquid* top = make(SURFACE, 30.0f, 30.0f);
    MainSquid* isle = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_CLIENT));
    defineType(TYPE_ISLE, gISLAND, 1, 1);
    isle->popAt(32.0f, 32.0f, 0);
    clearTrace();
    MainSquid* house = make(RESIDENCE3, 32.0f, 32.0f);  // cells 30..32 by 30..32
    // Both surfaces stand in row 31, beside the house's only inner cell (31, 31). The mask 6 looks
    // at bits 1 and 2 of q: the house sets the first, and its unpop must clear it again.
    EXPECT_EQ(left->q & 6, 2);
    EXPECT_EQ(right->q & 6, 2);
    EXPECT_EQ(top->q & 6, 0);  // top row is left alone
    EXPECT_NE(spotAt(31, 31) & SPOT_BLOCKED, 0);
    house->unpop(0);
    EXPECT_EQ(left->q & 6, 0);
    EXPECT_EQ(right->q & 6, 0);

    // A surface dropped onto a cell of another piece traces the replacement.
    clearTrace();
    // The first surface is still on the board. The grid has one entry per cell, so the newcomer
    // takes it over and the trace names both sids.
    MainSquid* second = make(SURFACE, 30.0f, 31.0f);
    char line[128];
    snprintf(line, sizeof line, "ERROR: gridSid %d( type138) replacing %d( type138)\n", second->getSid(),
             left->getSid());
    EXPECT_NE(traced().find(line), std::string::npos) << traced();
}

TEST_F(PlacingTest, ContainedSquidsLeaveTheirContainerNotTheHash)
{
    MainSquid* box = make(SMALL, 50.0f, 50.0f);
    MainSquid* item = static_cast<MainSquid*>(createSquid(SMALL, ALLOC_CLIENT));
    item->popInto(box->getSid(), 0);
    EXPECT_TRUE(reported("0"));  // world objects need their own popInto
    EXPECT_TRUE(item->isContained());
    EXPECT_EQ(item->getParentSid(), box->getSid());
    EXPECT_EQ(box->head, item->getSid());
    // The item was never hashed, so taking it out of the box must leave the chain at this position
    // as it was.
    int headBefore = *squidHash.cellFor(50.0f, 50.0f, 1);
    clearTrace();
    // The report does not stop the removal: the item is still unlinked and the box ends up empty.
    item->unpop(0);
    EXPECT_TRUE(reported("!isContained()"));
    EXPECT_FALSE(item->isContained());
    EXPECT_EQ(box->head, 0);
    EXPECT_EQ(*squidHash.cellFor(50.0f, 50.0f, 1), headBefore);
}

TEST_F(PlacingTest, StepFrameWrapsWithinTheSequence)
{
    VeltType& t = *getType(SMALL);
    static FrameDescriptor frames[6] = {{'A', 'P', 0, 0}, {'B', 'P', 0, 0}, {'B', 'P', 1, 0},
                                        {'B', 'P', 2, 0}, {'C', 'P', 0, 0}, {'C', 'P', 1, 0}};
    t.frames = frames;
    t.numFrames = 6;
    // Sequence 1 covers frames 1..3. Stepping on from 3 gives 1 and stepping back from 1 gives 3;
    // the return value is 1 just when the step wrapped.
    t.firstFrame[1] = 1;
    t.frameCount[1] = 3;
    MainSquid* s = make(SMALL, 60, 60);
    s->frame = 2;
    EXPECT_EQ(s->stepFrame(1, 0), 0);
    EXPECT_EQ(s->frame, 3);
    EXPECT_EQ(s->stepFrame(1, 0), 1);
    EXPECT_EQ(s->frame, 1);
    EXPECT_EQ(s->stepFrameBack(1, 0), 1);
    EXPECT_EQ(s->frame, 3);
    t.frames = nullptr;
    t.numFrames = 1;
}

TEST_F(PlacingTest, AFrameOfAnotherSizeMovesTheSquidToItsLevel)
{
    extents()[SMALL][1] = 5.0f;
    MainSquid* s = make(SMALL, 70.5f, 70.5f);
    int sid = s->getSid();
    // The squid is on the board while its extent goes from 1 to 5, so setFrame must also move it
    // from its level-1 chain to a level-3 one.
    s->setFrame(1, 0);
    EXPECT_EQ(s->hashLevel, 3);
    EXPECT_EQ(*squidHash.cellFor(70.5f, 70.5f, 1), 0);
    EXPECT_EQ(*squidHash.cellFor(70.5f, 70.5f, 3), sid);
    EXPECT_TRUE(reports().empty());
}

// The hash, the sid grid and the spot array after any sequence of pops,
// moves and unpops equal what a rebuild from the squids on the board gives.
TEST_F(PlacingTest, RandomPopsMovesAndUnpopsMatchAFullRebuild)
{
    const int types[] = {PIECE, ISLANDS, DAIS5, SMALL, MEDIUM, LARGE, BRIDGES, RESIDENCE3};
    // The fixed seed makes each run of a build take the same steps, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<MainSquid*> squids;
    for (int i = 0; i < 300; ++i)
        squids.push_back(static_cast<MainSquid*>(createSquid(types[rng() % 8], ALLOC_CLIENT)));
    // Gives 6.0 to 205.95. The widest footprint is 5, so the lowest cell touched is 6 - 5 + 1 = 2
    // and no footprint is cut off by the board edge.
    auto place = [&] { return 6.0f + (float)(rng() % 4000) / 20.0f; };
    for (int step = 0; step < 5000; ++step) {
        MainSquid* s = squids[rng() % squids.size()];
        if (s->isVoid())
            s->popAt(place(), place(), 0);
        else if (rng() % 2)
            s->unpop(0);
        else {
            s->unpop(0);
            s->popAt(place(), place(), 0);
        }
    }

    // Every chain holds exactly the squids on the board, in the cell of their level.
    std::map<int, int> found;
    for (int level = 0; level < HASH_LEVEL_COUNT; ++level) {
        int perRow = SquidHash::cellsPerRowOf(level);
        for (int row = 0; row < perRow; ++row)
            for (int column = 0; column < perRow; ++column)
                for (int sid = *squidHash.cellAt(column, row, level); sid; sid = squidAt(sid)->getNext()) {
                    // Catches a squid chained twice, and ends the test on a chain that loops
                    // instead of walking it forever.
                    ASSERT_EQ(found.count(sid), 0u);
                    found[sid] = level;
                    MainSquid* s = mainSquidAt(sid);
                    EXPECT_EQ(squidHash.cellFor(s->x, s->y, level), squidHash.cellAt(column, row, level));
                }
    }
    std::vector<uint8_t> rebuilt(65536, 0);
    int onBoard = 0;
    for (MainSquid* s : squids) {
        if (s->isVoid()) {
            EXPECT_EQ(found.count(s->getSid()), 0u);
            continue;
        }
        ++onBoard;
        ASSERT_EQ(found.count(s->getSid()), 1u);
        EXPECT_EQ(found[s->getSid()], s->hashLevel);
        const VeltType& t = s->getVeltType();
        int fx = (int)s->x, fy = (int)s->y;
        for (int j = fy - t.footY + 1; j <= fy; ++j)
            for (int k = fx - t.footX + 1; k <= fx; ++k) {
                int f = (int)(t.genus & 0xFF);
                // The footprint truncates the position but the inner cells are found by rounding
                // it up. At x = 12.5 a width of 3 covers columns 10..12, while x1 = 13 and x0 = 11
                // leave 12 as the inner column. Since k < x1 never passes fx, the loop over the
                // footprint reaches every inner cell.
                int x1 = (int)(s->x + 0.9999f), y1 = (int)(s->y + 0.9999f);
                int x0 = x1 - t.footX + 1, y0 = y1 - t.footY + 1;
                bool inner = (t.genus & gSIDE_MARKING) && k > x0 && k < x1 && j > y0 && j < y1;
                // The column test holds only halfway between x0 and x1, so a dais of even width
                // would have no open column.
                bool open = (t.genus & gDAIS) && 2 * k - x0 == x1 && 2 * (j - y0) <= y1 - y0;
                if (inner && !open)
                    f |= SPOT_BLOCKED;
                // Footprints may overlap, so the bits of all squids on a cell are merged.
                rebuilt[j * 256 + k] |= (uint8_t)f;
            }
    }
    // Every squid on the board was found above, so a larger count means that a chain holds a
    // stranger.
    EXPECT_EQ((int)found.size(), onBoard);
    // Compares all 256 x 256 cells, so bits left behind on cells that no squid covers fail too.
    EXPECT_EQ(std::memcmp(rebuilt.data(), spot, 65536), 0);
    EXPECT_TRUE(reports().empty());
}

namespace {
// The send hook captures nothing and so writes to a static list. The list outlives a test, hence
// the clear before use.
std::vector<std::vector<uint8_t>>& popSent()
{
    static std::vector<std::vector<uint8_t>> list;
    return list;
}
}  // namespace

TEST_F(PlacingTest, TheServerSendsTheFirstStateOfAServerSquidMarkedNew)
{
    popSent().clear();
    cs = 0;
    squidServices.send = [](int dest, const uint8_t* z) {
        EXPECT_EQ(dest, -1);
        // Bytes 2 and 3 hold the message length, low byte first: 0x10 and 0x01 mean 272 bytes.
        popSent().emplace_back(z, z + (z[2] | z[3] << 8));
    };
    // Static because a local class cannot use the automatic variables of the function around it.
    static uint32_t seenFlags;
    registerTypeFactory(SMALL, [](int sid, int) -> Squid* {
        struct Watch : MainSquid {
            // Records the flags and passes them on, so the pop runs as it does for a plain
            // MainSquid.
            uint32_t postPop(uint32_t f) override
            {
                seenFlags = f;
                return MainSquid::postPop(f);
            }
        };
        return installClass<Watch>(sid);
    });
    MainSquid* s = static_cast<MainSquid*>(createSquid(SMALL, ALLOC_SERVER));
    s->popAt(80, 80, 0);
    ASSERT_EQ(popSent().size(), 1u);
    EXPECT_EQ(popSent()[0][1], ZSquidState);
    EXPECT_EQ(popSent()[0][17], SF_XMIT_JUST_CREATED);  // sent while new, VOID already cleared
    EXPECT_FALSE(s->flags & SF_XMIT_JUST_CREATED);
    EXPECT_EQ(seenFlags, pfFIRST_POP | pfSERVER_POP);

    // A move is sent without the mark; client squids and quiet pops are not sent.
    s->unpop(0);
    s->popAt(81, 80, 0);
    ASSERT_EQ(popSent().size(), 2u);
    EXPECT_EQ(popSent()[1][17], 0);
    MainSquid* local = static_cast<MainSquid*>(createSquid(SMALL, ALLOC_CLIENT));
    local->popAt(82, 80, 0);
    EXPECT_EQ(seenFlags, pfFIRST_POP | pfCLIENT_POP);
    s->unpop(0);
    // The squid is a server squid and has moved, so the flag alone keeps the count at 2.
    s->popAt(83, 80, pfDONT_TRANSMIT);
    EXPECT_EQ(popSent().size(), 2u);

    // On a client nothing is sent and the pop counts as the client's own.
    server = 0;
    MainSquid* taken = static_cast<MainSquid*>(takeSquid(SMALL, 9000));
    taken->popAt(84, 80, 0);
    EXPECT_EQ(seenFlags, pfFIRST_POP | pfCLIENT_POP);
    EXPECT_EQ(popSent().size(), 2u);
}

TEST_F(PlacingTest, HashCellGeometryAndSidGridValidation)
{
    // cellOriginOfPoint takes no level and uses the one set here, so this call must come first.
    // Level-2 cells are 4 wide, which puts cell (3, 1) at (12, 4).
    squidHash.setLevel(2);
    BoardCoord o = squidHash.cellOrigin(3, 1, 2);
    EXPECT_EQ(o.x, 12.0f);
    EXPECT_EQ(o.y, 4.0f);
    BoardCoord f = squidHash.cellFarCorner(3, 1, 2);
    EXPECT_FLOAT_EQ(f.x, 15.999f);
    o = squidHash.cellOriginOfPoint(15.6f, 3.4f);  // x rounds to 16: the next cell
    EXPECT_EQ(o.x, 16.0f);
    EXPECT_EQ(o.y, 0.0f);
    // 255.9 rounds to 256, which would be cell 64; the last cell is 63, with its origin at 63 * 4
    // = 252.
    o = squidHash.cellOriginOfPoint(255.9f, 255.9f);  // clamped to the last cell
    EXPECT_EQ(o.x, 252.0f);
    EXPECT_FALSE(isIsleAt(5, 5));

    MainSquid* island = make(ISLANDS, 5, 5);
    validateSidGrid();
    EXPECT_TRUE(reports().empty());
    // Changes the squid behind the grid's back: its entry stays, but an abstract squid may not be
    // in the grid.
    island->displayFlags |= DF_ABSTRACT;
    validateSidGrid();
    EXPECT_TRUE(reported("!s.isAbstract()"));
    clearTrace();
    squidHash.dumpCell(5, 5, 0);
    EXPECT_NE(traced().find("dumping hash level 0 for BoardCoord(5.000000, 5.000000)\nhash coords (5, 5)\n"),
              std::string::npos);
}
