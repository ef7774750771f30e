/*
 * Checks the board's coordinates, directions, bearings, rectangles, segment crossings and
 * connector letters. Many cases are rows of a local table run through one call, so a new edge case
 * is usually one more row. Coordinates are in cells with y growing southwards, and headings are
 * counted clockwise from north in eight steps of 45 degrees. Calls without an answer give a marker
 * value, such as the point (-10000, -10000) or direction -1, and some of them also report an
 * assertion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/squid.h"
#include "squidFixture.h"

namespace {

// An exact compare is enough because the marker is a constant that float holds exactly, not a
// calculated value.
bool isInvalidPoint(BoardCoord p) { return p.x == -10000.0f && p.y == -10000.0f; }

// Bearings that the formula gives a hair away from the round value.
float bearingDistance(float a, float b)
{
    float d = std::fabs(a - b);
    // Goes the shorter way round the circle, so 359.9995 against 0 gives 0.0005. This holds for
    // bearings between 0 and 360.
    return d > 180.0f ? 360.0f - d : d;
}

}  // namespace

// The range is open at both ends: 0 and 256 are out, 0.0001 and 255.99 are in. Comparisons with
// NaN are false, so a check written as "not outside" would wrongly accept the NaN row.
TEST(BoardCoordTest, ValidityUsesStrictBoundsAndTreatsNegativeZeroAsNotPositive)
{
    struct Case {
        float x, y;
        bool valid;
    } cases[] = {
        {0.0f, 5.0f, false},   {-0.0f, 5.0f, false}, {0.0001f, 5.0f, true}, {255.99f, 1.0f, true},
        {256.0f, 5.0f, false}, {5.0f, -0.0f, false}, {NAN, 5.0f, false},     {-10000.0f, -10000.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoardCoord({c.x, c.y}).isValid(), c.valid) << c.x << "," << c.y;
    EXPECT_TRUE(invalidCoord.equals(BoardCoord{-10000.0f, -10000.0f}));
}

TEST(BoardCoordTest, RoundingClampingAndForcingOntoTheBoard)
{
    BoardCoord p = {-0.5f, 2.7f};
    // The cut goes toward zero: -0.5 becomes 0, where std::floor would give -1.
    p.floor();
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 2.0f);

    // Rounding up has a small tolerance: 0.00001 above 2 goes to 3, but 0.000001 above it counts
    // as rounding noise and stays 2.
    p = {2.00001f, 3.0f};
    p.ceil();
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 3.0f);
    p = {2.000001f, 3.0f};
    p.ceil();
    EXPECT_EQ(p.x, 2.0f);

    p = {0.5f, 300.0f};
    p.clampToBoard();
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 255.0f);

    // Unlike clampToBoard, one bad coordinate moves the whole point to (1, 1), even though y = 5
    // was fine. The return value tells whether the point was moved; (255.9, 0.1) is inside the
    // open range and stays.
    p = {256.0f, 5.0f};
    EXPECT_EQ(p.forceOnBoard(), 1);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 1.0f);
    p = {255.9f, 0.1f};
    EXPECT_EQ(p.forceOnBoard(), 0);
    EXPECT_EQ(p.x, 255.9f);

    p = {10.0f, 10.0f};
    // A cell is 16 pixels wide and 11 high, so 8 and 11 pixels add 0.5 and 1 cell.
    p.addPixels(8, 11);
    EXPECT_FLOAT_EQ(p.x, 10.5f);
    EXPECT_FLOAT_EQ(p.y, 11.0f);
    p.step(DIR_NORTH_WEST);
    EXPECT_FLOAT_EQ(p.x, 9.5f);
    EXPECT_FLOAT_EQ(p.y, 10.0f);
}

// In eight-way mode the signs of both offsets decide, however small: a y offset of -0.01 against
// 100 in x still makes the heading north-east. In axis mode the longer offset wins. The -0.0 rows
// guard the sign-bit reading, since -0.0 has its sign bit set and must not count as west.
TEST(BoardCoordTest, DirectionToReadsSignsFromTheFloatBits)
{
    struct Case {
        BoardCoord from;
        float tx, ty;
        int axisOnly;
        int expected;
    } cases[] = {
        {{10, 10}, 110, 9.99f, 0, DIR_NORTH_EAST},  // no angle sectors
        {{10, 10}, 110, 9.99f, 1, DIR_EAST},
        {{10, 10}, 10, 10, 1, DIR_NORTH},           // zero in axis mode
        {{10, 10}, 5, 15, 1, DIR_SOUTH},            // tie goes to the y axis
        {{10, 10}, 5, 5, 0, DIR_NORTH_WEST},
        {{10, 10}, 15, 10, 0, DIR_EAST},
        {{10, 10}, 10, 12, 0, DIR_SOUTH},
        {{0.0f, 5}, -0.0f, 9, 0, DIR_SOUTH},        // dx is -0.0: neither west nor east
        {{0.0f, 5}, -0.0f, 1, 0, DIR_NORTH},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from.directionTo(c.tx, c.ty, c.axisOnly), c.expected) << c.tx << "," << c.ty;
}

// Cases that provoke assertion reports, or need the type table or the spot array, run on the squid
// world fixture.
class GeometryAssertTest : public SquidWorldTest {};

TEST_F(GeometryAssertTest, ZeroOffsetInEightWayModeReportsAndGivesMinusOne)
{
    // Axis mode answers this same zero offset with DIR_NORTH; eight-way mode has no direction for
    // it.
    EXPECT_EQ(BoardCoord({10, 10}).directionTo(10, 10, 0), -1);
    EXPECT_TRUE(reported("false"));
    BoardRect a, b;
    a.set(5, 5, 10, 10);
    b.set(8, 8, 15, 15);
    // directionTo and exitPointToward both report "false", so the trace is emptied between calls
    // to tie each report to the call just made.
    clearTrace();
    EXPECT_EQ(a.sideOf(b.x0, b.y0, b.x1, b.y1), -1);
    EXPECT_TRUE(reported("0"));
    clearTrace();
    // Flags 0 name no way to choose a side. The calls that succeed in SidesIntersectionAndSnapping
    // pass 1 or 1 | 2.
    EXPECT_TRUE(a.exitPointToward({20, 7}, 0).equals(invalidCoord));
    EXPECT_TRUE(reported("false"));
}

TEST(GeometryTest, BearingsWrapIntoZeroTo360)
{
    BoardCoord c = {100, 100};
    EXPECT_EQ(c.angleTo(100, 100), 0.0f);
    // North is where bearings wrap, and rounding may leave the result just above 0 or just below
    // 360. The range is therefore checked first and the closeness measured round the circle.
    float north = c.angleTo(100, 90);
    EXPECT_LT(north, 360.0f);
    EXPECT_GE(north, 0.0f);
    EXPECT_LT(bearingDistance(north, 0.0f), 0.001f);
    EXPECT_LT(bearingDistance(c.angleTo(110, 100), 90.0f), 0.001f);
    EXPECT_LT(bearingDistance(c.angleTo(100, 110), 180.0f), 0.001f);
    EXPECT_LT(bearingDistance(c.angleTo(90, 100), 270.0f), 0.001f);

    struct Case {
        float in, out;
    } cases[] = {{-90.0f, 270.0f}, {720.0f, 0.0f}, {450.0f, 90.0f}, {-1e-6f, 359.9999f}, {0.0f, 0.0f}};
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(normalizeDegrees(k.in), k.out) << k.in;
    // Floats near 360 lie about 0.00003 apart, so -1e-6 + 360 rounds to 360 itself.
    // EXPECT_FLOAT_EQ allows four such steps and would accept 360 for 359.9999, so the upper bound
    // needs its own check.
    EXPECT_LT(normalizeDegrees(-1e-6f), 360.0f);

    EXPECT_EQ(atan2Degrees(3, 3, 3, 3), 0.0f);
    EXPECT_NEAR(atan2Degrees(0, 0, 0, -1), 90.0f, 0.001f);
    // The screen bearing stretches y by 16/11.
    EXPECT_NEAR(screenAngleTo(0, 0, 1.0f, 11.0f / 16.0f), 135.0f, 0.01f);
}

// The result is the step count times 45, brought into the range above -180 up to 180. From 6 to 1
// is -225, which becomes 135; from 6 to 2 is -180, which becomes 180.
TEST(GeometryTest, TurnAngleTakesTheShorterWayAndAHalfTurnIsPositive)
{
    struct Case {
        int from, to;
        float angle;
    } cases[] = {{0, 4, 180}, {0, 7, -45}, {7, 1, 90}, {3, 3, 0}, {6, 2, 180}, {1, 6, -135}, {6, 1, 135}};
    for (const Case& c : cases)
        EXPECT_EQ(turnAngle(c.from, c.to), c.angle) << c.from << "->" << c.to;
}

TEST(GeometryTest, DistancesAndMargins)
{
    BoardCoord p = {3, 4};
    EXPECT_FLOAT_EQ(p.distanceTo(0, 0), 5.0f);
    EXPECT_FLOAT_EQ(p.distanceToRect(5, 0, 10, 10), 2.0f);
    EXPECT_FLOAT_EQ(p.distanceToRect(0, 0, 10, 10), 0.0f);
    // The nearest corner is (6, 8), 3 across and 4 down from (3, 4), hence 5.
    EXPECT_FLOAT_EQ(p.distanceToRect(6, 8, 9, 9), 5.0f);
    // Both ends are cut to cells first, (1, 1) and (4, 2), giving offsets 3 and 1: one diagonal
    // step and two straight ones, with the sum doubled.
    EXPECT_FLOAT_EQ(BoardCoord({1.9f, 1.2f}).octileDistance(4.5f, 2.0f), (3.0f - 1.0f + 1.4142135f) * 2.0f);
    EXPECT_TRUE(BoardCoord({5, 5}).isWithinMargin(4.9f));
    EXPECT_FALSE(BoardCoord({5, 251}).isWithinMargin(5.0f));
}

TEST(BoardRectTest, SidesIntersectionAndSnapping)
{
    BoardRect r;
    r.set(2, 3, 6, 5);
    EXPECT_EQ(r.area(), 8.0f);
    EXPECT_EQ(r.longerSide(), 4.0f);
    EXPECT_EQ(r.shorterSide(), 2.0f);
    EXPECT_TRUE(r.hasArea());

    // The overlap takes the larger of the starts and the smaller of the ends. When nothing is
    // left, as for x from 7 against an end at 6, the result is marked invalid.
    BoardRect i = r.intersect(4, 0, 300, 4);
    EXPECT_EQ(i.x0, 4.0f);
    EXPECT_EQ(i.y0, 3.0f);
    EXPECT_EQ(i.x1, 6.0f);
    EXPECT_EQ(i.y1, 4.0f);
    EXPECT_TRUE(r.intersect(7, 0, 9, 9).isInvalid());

    // Snapping widens the rectangle to whole cells with a small offset: 2.5 goes down to 2.0001
    // and 4.2 up to 5.1. Board limits then win, so 300 ends at 255.
    BoardRect s;
    s.set(2.5f, 0.2f, 4.2f, 300.0f);
    s.snapToCells();
    EXPECT_FLOAT_EQ(s.x0, 2.0001f);
    EXPECT_FLOAT_EQ(s.y0, 1.0f);  // clamped
    EXPECT_FLOAT_EQ(s.x1, 5.1f);
    EXPECT_FLOAT_EQ(s.y1, 255.0f);

    BoardRect a;
    a.set(5, 5, 10, 10);
    EXPECT_EQ(a.sideOf(5, 0, 10, 4), DIR_NORTH);
    EXPECT_EQ(a.sideOf(5, 11, 10, 14), DIR_SOUTH);
    EXPECT_EQ(a.sideOf(11, 5, 12, 8), DIR_EAST);
    EXPECT_EQ(a.sideOf(1, 5, 4, 8), DIR_WEST);

    BoardCoord m = a.sideMidpoint(DIR_EAST, 0);
    EXPECT_EQ(m.x, 10.0f);
    EXPECT_EQ(m.y, 7.5f);
    // With 4 as second argument the point lies one cell outside the top edge: y is 4 where the
    // edge is at 5.
    m = a.sideMidpoint(DIR_NORTH, 4);
    EXPECT_EQ(m.x, 7.5f);
    EXPECT_EQ(m.y, 4.0f);
    // A target north-west of the rectangle with flag 2 leaves by the west side.
    m = a.exitPointToward({6, 1}, 1 | 2);
    // The target (6, 1) is above the rectangle and left of its centre (7.5, 7.5); the exit is the
    // middle of the west side.
    EXPECT_EQ(m.x, 5.0f);
    EXPECT_EQ(m.y, 7.5f);
    m = a.exitPointToward({30, 7}, 1);
    EXPECT_EQ(m.x, 10.0f);
}

// Neighbours start one cell past the other's end, 11 after 10, and must also share some length of
// that side. Starting at 13 leaves a gap.
TEST(BoardRectTest, SideAdjacency)
{
    BoardRect r;
    r.set(5, 5, 10, 10);
    struct Case {
        float x0, y0, x1, y1;
        bool adjacent;
    } cases[] = {
        {11, 5, 20, 10, true},    // shares the east side
        {5, 11, 10, 20, true},    // shares the south side
        {11, 11, 20, 20, false},  // corner contact only
        {8, 8, 15, 15, false},    // overlap
        {13, 5, 20, 10, false},   // a gap
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.isSideAdjacent(c.x0, c.y0, c.x1, c.y1), c.adjacent) << c.x0 << "," << c.y0;
}

namespace {
// Records each bound asked for and returns the highest value allowed, so the drawn point is the
// far cell and can be worked out by hand.
struct CountingRandom {
    std::vector<int> asked;
    int range(int n)
    {
        asked.push_back(n);
        return n - 1;
    }
};
}  // namespace

// A width of 0.5 has no whole cell to choose from, so the corner comes back without a draw,
// although the height is 16. The wide rectangle draws 2 of 3 and 4 of 5, giving (14, 22). Swapping
// the draws would change the points a given seed yields.
TEST(BoardRectTest, RandomPointDrawsYFirstAndSkipsThinRectangles)
{
    BoardRect thin;
    thin.set(3, 4, 3.5f, 20);
    CountingRandom r;
    BoardCoord p = thin.randomPoint(r);
    EXPECT_TRUE(r.asked.empty());
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);

    BoardRect wide;
    wide.set(10, 20, 15, 23);
    p = wide.randomPoint(r);
    ASSERT_EQ(r.asked.size(), 2u);
    EXPECT_EQ(r.asked[0], 3);  // height first
    EXPECT_EQ(r.asked[1], 5);
    EXPECT_EQ(p.x, 14.0f);
    EXPECT_EQ(p.y, 22.0f);
}

TEST(GeometryTest, LineIntersectionAtEndsAndCorners)
{
    // A meeting point counts only if it lies in the boxes of both segments; an edge is enough, as
    // with the zero-width box at x = 1, but a shared corner is not. Swapped pairs check that the
    // order of the segments does not matter. In rows not found, x and y are unused.
    struct Case {
        BoardCoord p1, p2, p3, p4;
        bool found;
        float x, y;
    } cases[] = {
        {{0, 2}, {10, 12}, {0, 1}, {5, 11}, true, 1, 3},
        {{0, 2}, {10, 12}, {1, 0}, {1, 12}, true, 1, 3},
        {{1, 0}, {1, 12}, {0, 2}, {10, 12}, true, 1, 3},
        {{0, 0}, {0, 12}, {1, 0}, {1, 12}, false, 0, 0},
        {{0, 0}, {0, 12}, {12, 13}, {100, 1200}, false, 0, 0},
        {{12, 13}, {100, 1200}, {0, 0}, {0, 12}, false, 0, 0},
        // both start at their top-left end: the meeting point is a box corner
        {{5, 5}, {10, 10}, {5, 5}, {10, 20}, false, 0, 0},
        // parallel lines never meet
        {{2, 2}, {10, 10}, {2, 4}, {10, 12}, false, 0, 0},
        // crossing inside both boxes
        {{2, 2}, {10, 10}, {2, 10}, {10, 2}, true, 6, 6},
    };
    for (const Case& c : cases) {
        BoardCoord p = lineIntersection(c.p1, c.p2, c.p3, c.p4);
        if (c.found) {
            EXPECT_FLOAT_EQ(p.x, c.x);
            EXPECT_FLOAT_EQ(p.y, c.y);
        } else {
            EXPECT_TRUE(isInvalidPoint(p)) << p.x << "," << p.y;
        }
    }
    BoardRect r;
    r.set(5, 5, 10, 10);
    EXPECT_TRUE(r.crossesSegment(2, 7, 12, 8));
    EXPECT_FALSE(r.crossesSegment(2, 20, 12, 21));
}

TEST(GeometryTest, ConnectorLettersAreInverseTablesAndFallbacksDropUnsupportedCorners)
{
    // A round trip over all 16 masks also proves that no two masks share a letter.
    for (int mask = 0; mask < 16; ++mask)
        EXPECT_EQ(sideMaskOfLetter(letterOfSideMask(mask)), mask);
    EXPECT_EQ(sideMaskOfLetter('A'), 15);
    EXPECT_EQ(sideMaskOfLetter('I'), 3);
    EXPECT_EQ(sideMaskOfLetter('P'), 0);
    EXPECT_EQ(cornerLetterOfSides('A'), 'A');
    EXPECT_EQ(sideLetterOfCorners('O'), 'I');  // north-east corner needs north and east

    // The sides of 'I' are north and east, so of all corners in 'A' only the north-east one, 'O',
    // survives. When no corner is left, both letters fall to 'P'.
    struct Case {
        char s, o, s2, o2;
    } cases[] = {{'I', 'A', 'I', 'O'}, {'A', 'A', 'A', 'A'}, {'N', 'A', 'P', 'P'}, {'F', 'P', 'P', 'P'}};
    for (const Case& c : cases) {
        FrameLetters f = fallbackFrameLetters(c.s, c.o);
        EXPECT_EQ(f.sequence, c.s2) << c.s << c.o;
        EXPECT_EQ(f.orientation, c.o2) << c.s << c.o;
    }
    EXPECT_EQ(oppositeDirection[DIR_SOUTH_WEST], DIR_NORTH_EAST);
    EXPECT_EQ(sideBitOfDirection[DIR_SOUTH_EAST], 4);
}

TEST_F(GeometryAssertTest, HeadingToFrameCountsOrientationsClockwiseFromNorth)
{
    VeltType& t = *getType(120);
    // Eight frames over four orientations make two frames each, so east, the second orientation,
    // starts at frame 2.
    t.orientations = 4;
    t.numFrames = 8;
    EXPECT_EQ(headingToFrame(50, 50, 50, 40, 120), 0);
    EXPECT_EQ(headingToFrame(50, 50, 60, 50, 120), 2);
    EXPECT_EQ(headingToFrame(50, 50, 50, 60, 120), 4);
    EXPECT_EQ(headingToFrame(50, 50, 40, 50, 120), 6);
}

TEST_F(GeometryAssertTest, CellTestsReadTheSpotArrayAndEdgePointsFollowTheGraph)
{
    addSpotFlags(12, 7, SPOT_ISLAND);
    BoardRect r;
    r.set(10, 5, 14.5f, 9.9f);
    EXPECT_FALSE(r.noCellHas(SPOT_ISLAND));
    EXPECT_TRUE(r.noCellHas(SPOT_BLOCKED));
    EXPECT_FALSE(r.everyCellHas(SPOT_ISLAND));
    for (int x = 10; x <= 14; ++x)
        for (int y = 5; y <= 9; ++y)
            addSpotFlags(x, y, SPOT_BRIDGE);
    // One matching bit per cell is enough: only (12, 7) has the island flag, yet the combined mask
    // passes for every cell.
    EXPECT_TRUE(r.everyCellHas(SPOT_BRIDGE | SPOT_ISLAND));

    // Graph 1 only on the rim's west column below row 7.
    graphIdAtHook = [](float x, float y) { return (int)x == 20 && (int)y >= 27 ? 1 : 2; };
    BoardRect box;
    box.set(20, 20, 30, 30);
    BoardCoord target = {5, 28};  // graph... of the target
    // The target (5, 28) is in graph 1, and on the box's rim only the west column from row 27 down
    // shares it, so the point must come from there.
    graphIdAtHook = [](float x, float y) { return ((int)x <= 20 && (int)y >= 27) ? 1 : 2; };
    BoardCoord p = box.edgePointToward(target, 0);
    EXPECT_EQ((int)p.x, 20);
    EXPECT_GE((int)p.y, 27);
    // From the north the walk goes west along the top row, then down the west side.
    p = box.edgePointToward(BoardCoord{25, 1}, 0);
    EXPECT_EQ(graphIdAtHook(p.x, p.y), 2);
    // The checks above are EXPECTs, which do not leave the test on failure, so this reset is
    // reached and no later case looks up graphs through the lambda.
    graphIdAtHook = nullptr;
}
