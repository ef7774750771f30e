// Squid finders: the box walk over the hash, the ring walk over the sid
// grid and the find helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/SquidFinder.h"
#include "squidFixture.h"

namespace {

// PIECE is defined again by tests that need another extent or size.
constexpr int PIECE = 130;   // 3 x 3
constexpr int SMALL = 131;   // 1 x 1
constexpr int SURFACE = 132; // island piece, 1 x 1, level 0

// Defines three small types and places real squids of them, so the finders run over the same world
// data as in play. The tests then compare the sids found with the sids returned by make.
class FinderTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        defineType(PIECE, 0, 3, 3);
        defineType(SMALL, gFLYER, 1, 1);
        defineType(SURFACE, gISLAND, 1, 1).typeFlags = TYPE_FLAG_SURFACE;
    }
    int make(int type, float x, float y)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->popAt(x, y, pfDONT_TRANSMIT);
        return s->getSid();
    }
    static std::vector<int> all(SquidFinder& f, int x0, int y0, int x1, int y1)
    {
        std::vector<int> found;
        // init already stands on the first match, so sid is tested before next is called; sid 0
        // ends the walk.
        for (f.init(x0, y0, x1, y1); f.sid; f.next())
            found.push_back(f.sid);
        return found;
    }
};

using V = std::vector<int>;

}  // namespace

TEST_F(FinderTest, BoxReachesTheFootprintsThatExtendUpAndLeft)
{
    int piece = make(PIECE, 12.0f, 12.0f);  // covers 10..12
    SquidFinder f;
    // This cell is two up and two left of the squid's own position, so a walk that looked just at
    // positions inside the box would miss it.
    EXPECT_EQ(all(f, 10, 10, 10, 10), V{piece});
    EXPECT_EQ(all(f, 12, 12, 12, 12), V{piece});
    EXPECT_EQ(all(f, 13, 10, 13, 10), V{});
    EXPECT_EQ(all(f, 9, 9, 9, 9), V{});

    // Every level: a large frame sits in the coarsest grid and is still met.
    for (float extent : {1.0f, 3.0f, 6.0f}) {
        // Redefining the type with a larger extent moves the next squid to another grid level,
        // while its cells stay 33 to 35.
        defineType(PIECE, 0, 3, 3, extent);
        int big = make(PIECE, 35.5f, 35.5f);
        EXPECT_EQ(all(f, 33, 33, 33, 33), V{big}) << extent;
        // Removed so that the next pass can find no squid but its own.
        squidAt(big)->destroy(0);
    }
}

TEST_F(FinderTest, AstralSquidsAreSkippedAndMinusOneMeansTheEdge)
{
    int shown = make(SMALL, 250.5f, 10.5f);
    int astral = make(SMALL, 251.5f, 10.5f);
    mainSquidAt(astral)->displayFlags |= DF_ASTRAL;
    SquidFinder f;
    EXPECT_EQ(all(f, 200, 10, -1, 10), V{shown});
    // A negative start is taken as 0 and a -1 end as the far edge, so this box is the whole world.
    EXPECT_EQ(all(f, -5, -5, -1, -1), V{shown});
    // Ends at column 249, one short of the shown squid.
    EXPECT_EQ(all(f, 0, 0, 249, 255), V{});

    // A filter picks; its answer is what init and next return.
    struct OnlyFlyers : SquidFinder {
        // Returns 7 rather than the sid, which tells the filter's answer apart from the squid
        // found; 0 refuses the squid.
        int filter(int s) override { return (squidAt(s)->getGenus() & gFLYER) ? 7 : 0; }
    } flyers;
    // Covers cells 250 to 252 inside the searched box, but is no flyer, so the filter has
    // something to refuse.
    make(PIECE, 252.0f, 12.0f);
    EXPECT_EQ(flyers.init(200, 0, -1, -1), 7);
    EXPECT_EQ(flyers.sid, shown);
    EXPECT_EQ(flyers.next(), 0);
    // Calling next after the end is allowed and keeps answering 0.
    EXPECT_EQ(flyers.next(), 0);
    EXPECT_EQ(flyers.sid, 0);
}

TEST_F(FinderTest, RingWalkSkipsCornersAndNeverRepeats)
{
    // A 2 x 2 piece at (20..21, 20..21); the ring box is 19..22.
    defineType(PIECE, 0, 2, 2);
    int ref = make(PIECE, 21.0f, 21.0f);
    std::vector<int> ring, corners;
    for (int y = 19; y <= 22; ++y)
        for (int x = 19; x <= 22; ++x) {
            bool inside = x >= 20 && x <= 21 && y >= 20 && y <= 21;
            if (inside)
                continue;
            // Of the 16 cells in the 4 x 4 box, 4 lie under the piece, 4 are corners and 8 touch a
            // side. Those 8 are what the ring walk must give.
            int s = make(SURFACE, (float)x, (float)y);
            bool corner = (x == 19 || x == 22) && (y == 19 || y == 22);
            (corner ? corners : ring).push_back(s);
        }
    NeighborFinder n(ref, NF_RING | NF_NO_CONNECTOR_TEST);
    std::vector<int> found;
    for (; n.sid; n.next())
        found.push_back(n.sid);
    std::vector<int> sortedFound = found;
    std::sort(sortedFound.begin(), sortedFound.end());
    // A set drops repeats, so equal sizes prove that no neighbour came twice.
    EXPECT_EQ(std::set<int>(found.begin(), found.end()).size(), found.size());
    std::sort(ring.begin(), ring.end());
    EXPECT_EQ(sortedFound, ring);
    for (int c : corners)
        EXPECT_EQ(std::count(found.begin(), found.end(), c), 0);
    EXPECT_EQ(n.next(), 0);

    // Without the no-connector flag the connector test decides (none join here).
    NeighborFinder strict(ref, NF_RING);
    EXPECT_EQ(strict.sid, 0);
    EXPECT_EQ(collectBridgeNeighbors(ref, nullptr, 0), 0);  // not a bridge
}

TEST_F(FinderTest, HashNeighboursMustTouchASide)
{
    int ref = make(SURFACE, 40.0f, 40.0f);
    int east = make(SURFACE, 41.0f, 40.0f);
    int south = make(SURFACE, 40.0f, 41.0f);
    make(SURFACE, 41.0f, 41.0f);  // diagonal
    // Touches the west side but is no surface, so the plain walk leaves it out and
    // NF_NOT_ONLY_SURFACES lets it in.
    int flyer = make(SMALL, 39.0f, 40.0f);
    NeighborFinder n(ref, NF_NO_CONNECTOR_TEST);
    std::vector<int> found;
    for (; n.sid; n.next())
        found.push_back(n.sid);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (V{east, south}));

    NeighborFinder any(ref, NF_NO_CONNECTOR_TEST | NF_NOT_ONLY_SURFACES);
    found.clear();
    for (; any.sid; any.next())
        found.push_back(any.sid);
    EXPECT_EQ(std::count(found.begin(), found.end(), flyer), 1);

    // Abstract and blocked neighbours are refused on request and always.
    mainSquidAt(east)->displayFlags |= DF_ABSTRACT;
    // The south neighbour is refused for its blocked cell without a flag asking for it; the east
    // one is refused because of NF_REJECT_ABSTRACT. Nothing is left to find.
    addSpotFlags(40, 41, SPOT_BLOCKED);
    NeighborFinder picky(ref, NF_NO_CONNECTOR_TEST | NF_REJECT_ABSTRACT);
    EXPECT_EQ(picky.sid, 0);
}

TEST_F(FinderTest, FootprintBlockedEverywhereHasNoNeighbours)
{
    make(SURFACE, 60.0f, 61.0f);
    // Takes a position and a type instead of a sid, so neighbours can be asked for before a squid
    // stands there.
    NeighborFinder open(61.0f, 61.0f, SURFACE, 0, NF_NO_CONNECTOR_TEST);
    EXPECT_NE(open.sid, 0);
    // Blocks the one cell of the footprint itself, not the neighbour's. Both the hash walk and the
    // ring walk must then give up.
    addSpotFlags(61, 61, SPOT_BLOCKED);
    NeighborFinder blocked(61.0f, 61.0f, SURFACE, 0, NF_NO_CONNECTOR_TEST);
    EXPECT_EQ(blocked.sid, 0);
    NeighborFinder ring(61.0f, 61.0f, SURFACE, 0, NF_NO_CONNECTOR_TEST | NF_RING);
    EXPECT_EQ(ring.sid, 0);
}

TEST_F(FinderTest, FindHelpersByTypeAndGenus)
{
    int island = make(SURFACE, 70.5f, 70.5f);
    int flyer = make(SMALL, 70.5f, 70.5f);
    int piece = make(PIECE, 80.0f, 80.0f);
    // The fractions don't matter: 70.9 and 70.1 both mean cell 70.
    EXPECT_EQ(findTypeAt(70.9f, 70.1f, SURFACE), island);
    EXPECT_EQ(findTypeAt(70.5f, 70.5f, SMALL), flyer);
    EXPECT_EQ(findTypeAt(71.5f, 70.5f, SMALL), 0);
    EXPECT_EQ(findGenusAt(70.5f, 70.5f, gFLYER), flyer);
    EXPECT_EQ(findGenusAt(70.5f, 70.5f, gISLAND | gFLYER), island);  // level 0 only
    // The flyer is 5 cells away on both axes, beyond the reach of 4; from 73.5 it is 3 away.
    EXPECT_EQ(findGenusNear(75.5f, 75.5f, 4, gFLYER), 0);
    EXPECT_EQ(findGenusNear(73.5f, 73.5f, 4, gFLYER), flyer);
    EXPECT_EQ(findTypeNear(75.2f, 75.2f, 1, PIECE), 0);
    // The piece covers 78 to 80, so a reach of 1 from cell 77 touches its edge, while from 75 it
    // ends at 76.
    EXPECT_EQ(findTypeNear(77.2f, 77.2f, 1, PIECE), piece);
}
