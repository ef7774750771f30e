/*
 * Checks the cell path finder, the vertex list of a path and its timetable on small hand-painted
 * boards. Most tests paint rectangles of walkable cells into the shared sidGrid and spot arrays,
 * run bexGo and compare the route, written out as text, with a literal string. The graph and
 * connector hooks stand in for the world's rules, so a test can cut the board in two by swapping a
 * hook. Failed assertions inside the tested code are collected and read back through reports() and
 * reported().
 */
#include "core/path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "core/squid.h"
#include "shell/FullTime.h"
#include "squidFixture.h"

namespace {

constexpr int FLOOR_SID = 1000;
constexpr int SIDE_SID = 1001;  // a surface beside a building

class PathFinderTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
        clearSpotArray();
        // The two surface sids differ in q alone. The route choice between equally short ways is
        // expected to follow from that value, 0 against 2.
        squidAt(FLOOR_SID)->q = 0;
        squidAt(SIDE_SID)->q = 2;
        pathGraphAtHook = [](float, float) { return 1; };
        // Occupied cells connect in every direction here, so a route depends on where floor() has
        // painted and not on piece shapes.
        pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; };
        pathDisplayOn = 0;
        throwExceptionOnAssert = 0;
        // A fixed clock, so that the timetable test can expect exact times.
        frameGameTime = 500.0;
        // assertion reports write their page into the current directory
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
        std::string tmpl = root + "/pathXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        // mkdtemp overwrites the X's in place, so it needs a writable buffer that ends in a zero
        // byte.
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // The working directory must be left before it is removed, or the next test would find no
        // current directory to remember.
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
        pathGraphAtHook = nullptr;
        pathCellsConnectHook = nullptr;
        // the grid held sids of no squid
        memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
        clearSpotArray();
        SquidWorldTest::TearDown();
    }
    // Both corners are inclusive and a later call overwrites an earlier one, which lets a test lay
    // a marked strip over plain floor.
    static void floor(int x0, int y0, int x1, int y1, int sid = FLOOR_SID, int flags = SPOT_ISLAND)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                sidGrid[y * 256 + x] = (uint16_t)sid;
                spot[y * 256 + x] = (uint8_t)flags;
            }
    }
    // Writes each vertex as (x,y,direction). Coordinates are cut to whole numbers, so fractions
    // don't show in the text.
    static std::string describe(const Path& p)
    {
        std::string s;
        for (int i = 0; i < p.nVert; ++i)
            s += "(" + std::to_string((int)p.v[i].x) + "," + std::to_string((int)p.v[i].y) + "," +
                 std::to_string(p.dir[i]) + ")";
        return s;
    }
    Path path;
    std::string dir;
    std::string oldDir;
};

TEST_F(PathFinderTest, RoutesOverOpenGround)
{
    floor(5, 5, 30, 30);
    struct Case {
        float fx, fy, tx, ty;
        int flags;
        const char* expected;
    } cases[] = {
        // mover on the destination
        {10, 10, 10, 10, 0, "(10,10,0)"},
        // straight corridor east
        {10, 10, 20, 10, 0, "(10,10,2)(20,10,2)"},
        // diagonals beat axis moves
        {10, 10, 15, 15, 0, "(10,10,3)(15,15,3)"},
        {20, 20, 17, 17, 0, "(20,20,7)(17,17,7)"},
        // axis only: east first (earlier in the order), then keeps its direction
        {10, 10, 12, 12, PATH_AXIS_ONLY, "(10,10,2)(12,10,2)(12,10,4)(12,12,4)"},
        // a point inside a cell is taken up to the next whole cell
        {9.5f, 9.2f, 19.01f, 10.0f, 0, "(10,10,2)(20,10,2)"},
    };
    for (const Case& c : cases) {
        path.clear();
        EXPECT_EQ(bexGo(&path, c.fx, c.fy, c.tx, c.ty, c.flags, 0), 1);
        EXPECT_EQ(describe(path), c.expected) << c.fx << "," << c.fy << " -> " << c.tx << "," << c.ty;
    }
    EXPECT_TRUE(reports().empty());
}

// At a turn the corner appears twice, first with the direction of arrival and then with the new
// one. Labels count axis steps from the destination, which has 1. Once (13,11) is floor, (13,10)
// has label 6, both (14,10) and (13,11) have 5 and (14,11) has 4, so the diagonal to (14,11) saves
// a step. Without (13,11) one of the two axis cells is missing and no diagonal is taken.
TEST_F(PathFinderTest, DiagonalOnlyWhereBothAxisCellsAreOnShortestRoutes)
{
    // an L-shaped corridor: (10,10)..(14,10) then (14,10)..(14,14)
    floor(10, 10, 14, 10);
    floor(14, 10, 14, 14);
    EXPECT_EQ(bexGo(&path, 10, 10, 14, 14, 0, 0), 1);
    EXPECT_EQ(describe(path), "(10,10,2)(14,10,2)(14,10,4)(14,14,4)");

    // a wider bend lets the mover cut the corner once
    path.clear();
    floor(13, 11, 13, 11);
    EXPECT_EQ(bexGo(&path, 10, 10, 14, 14, 0, 0), 1);
    EXPECT_EQ(describe(path), "(10,10,2)(13,10,2)(13,10,3)(14,11,3)(14,11,4)(14,14,4)");
}

TEST_F(PathFinderTest, AvoidsSurfacesBesideBuildingsWhenAsShort)
{
    floor(10, 10, 12, 12);
    // the eastern route is marked; south then east is as short
    floor(11, 10, 12, 10, SIDE_SID);
    EXPECT_EQ(bexGo(&path, 10, 10, 12, 11, PATH_AXIS_ONLY, 0), 1);
    EXPECT_EQ(describe(path), "(10,10,4)(10,11,4)(10,11,2)(12,11,2)");
}

TEST_F(PathFinderTest, ConnectorsAndBlockedCellsStopTheFlood)
{
    floor(10, 10, 20, 10);
    spot[10 * 256 + 15] |= SPOT_BLOCKED;
    EXPECT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 0);
    EXPECT_EQ(path.nVert, 0);

    // Assigning the whole byte drops the blocked bit and also shows that bridge ground can be
    // walked on.
    spot[10 * 256 + 15] = SPOT_BRIDGE;
    EXPECT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 1);

    // pieces that do not connect
    path.clear();
    pathCellsConnectHook = [](int, int, int) { return 0; };
    EXPECT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 0);
}

TEST_F(PathFinderTest, NoSearchWithoutCommonGraphOrWalkableStart)
{
    floor(10, 10, 20, 10);
    // start not walkable
    EXPECT_EQ(bexGo(&path, 9, 9, 20, 10, 0, 0), 0);
    // start outside the board after rounding up
    EXPECT_EQ(bexGo(&path, 255.5f, 10, 20, 10, 0, 0), 0);
    // without a path object only the graphs are asked
    EXPECT_EQ(bexGo(nullptr, 1, 1, 200, 200, 0, 0), 1);
    EXPECT_TRUE(reports().empty());
    // With the display on, a missing path object is reported, yet the answer stays the same.
    pathDisplayOn = 1;
    EXPECT_EQ(bexGo(nullptr, 1, 1, 200, 200, 0, 0), 1);
    EXPECT_TRUE(reported("path"));
    pathDisplayOn = 0;
    // destination off every graph, or on another graph
    pathGraphAtHook = [](float x, float) { return x > 15 ? 254 : 1; };
    EXPECT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 0);
    pathGraphAtHook = [](float x, float) { return x > 15 ? 2 : 1; };
    EXPECT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 0);
    EXPECT_EQ(bexGo(nullptr, 10, 10, 20, 10, 0, 0), 0);
    EXPECT_FALSE(sameGraphAt(10, 10, 20, 10));
    EXPECT_TRUE(sameGraphAt(10, 10, 12, 10));
    EXPECT_EQ(path.nVert, 0);
}

TEST_F(PathFinderTest, DestinationWithoutSquidFails)
{
    floor(10, 10, 20, 10);
    // The spot still says island; the missing sid alone makes the search fail.
    sidGrid[10 * 256 + 20] = 0;
    EXPECT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 0);
}

TEST_F(PathFinderTest, SearchDistanceOfLastSearch)
{
    floor(10, 10, 20, 10);
    ASSERT_EQ(bexGo(&path, 10, 10, 20, 10, 0, 0), 1);
    EXPECT_EQ(pathDistanceGrid()[10 * 256 + 20], 1);
    EXPECT_EQ(pathDistanceGrid()[10 * 256 + 10], 11);
    // Label 9 at (12,10) against 8 at its eastern neighbour.
    EXPECT_FALSE(sameSearchDistance(12, 10, 2));
    EXPECT_TRUE(sameSearchDistance(12, 12, 2));  // both unlabelled
    EXPECT_FALSE(sameSearchDistance(255, 0, 2)); // neighbour off the grid
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(sameSearchDistance(0, 0, 8));
    EXPECT_TRUE(reported("dir >= 0 && dir < 8"));
}

TEST_F(PathFinderTest, FullPathDropsFurtherVertices)
{
    for (int i = 0; i < MAX_PATH_LENGTH - 1; ++i)
        path.append((float)i, 1.0f, 2);
    EXPECT_TRUE(reports().empty());
    // This vertex takes the last slot and is kept, but the full path is already reported. The next
    // one is dropped, so the last x stays 7.
    path.append(7.0f, 7.0f, 4);
    EXPECT_EQ(path.nVert, MAX_PATH_LENGTH);
    EXPECT_TRUE(reported("nVert < MAX_PATH_LENGTH"));
    path.append(8.0f, 8.0f, 4);
    EXPECT_EQ(path.nVert, MAX_PATH_LENGTH);
    EXPECT_EQ(path.v[MAX_PATH_LENGTH - 1].x, 7.0f);
}

TEST_F(PathFinderTest, TimesFollowDistanceAndTurns)
{
    path.append(0, 0, 0);
    path.append(4, 0, 2);   // 4 cells and a quarter turn
    path.append(4, 0, 6);   // half turn
    path.append(4, 3, 7);   // 3 cells, one step anticlockwise
    // At 2 cells and 90 degrees a second, starting in direction 2: 4 cells take 2 s, the half turn
    // 2 s, and the last leg 0.5 s of turning plus 1.5 s for 3 cells.
    path.computeTimes(499.0, 2.0f, 90.0f, 2);  // 1 s old: replaced by now
    EXPECT_DOUBLE_EQ(path.t[0], 500.0);
    EXPECT_EQ(path.dir[0], 2);
    EXPECT_DOUBLE_EQ(path.t[1], 502.0);
    EXPECT_DOUBLE_EQ(path.t[2], 504.0);
    EXPECT_DOUBLE_EQ(path.t[3], 506.0);

    path.computeTimes(497.0, 2.0f, 90.0f, 0);  // 3 s old: kept
    EXPECT_DOUBLE_EQ(path.t[0], 497.0);
    EXPECT_DOUBLE_EQ(path.t[1], 497.0 + 2.0 + 1.0);

    EXPECT_EQ(pathTurnDegrees(0, 4), 180);
    // The turn goes the shorter way round: two steps of 45 degrees, not six.
    EXPECT_EQ(pathTurnDegrees(1, 7), 90);
    EXPECT_EQ(pathTurnDegrees(7, 1), 90);
}

TEST_F(PathFinderTest, StraightPathsForFlyers)
{
    // Height is drawn as a shift up the board: 44 moves both cruise vertices 4 cells north, from y
    // 20 to 16 and from 10 to 6.
    makeStraightPath(&path, BoardCoord{10, 20}, BoardCoord{30, 10}, 44, 0);
    ASSERT_EQ(path.nVert, 4);
    EXPECT_FLOAT_EQ(path.v[1].y, 16.0f);
    EXPECT_FLOAT_EQ(path.v[2].x, 30.0f);
    EXPECT_FLOAT_EQ(path.v[2].y, 6.0f);
    EXPECT_EQ(path.dir[3], DIR_NORTH_EAST);
    EXPECT_EQ(path.dir[0], 0);

    path.clear();
    makeStraightPath(&path, BoardCoord{10, 20}, BoardCoord{30, 20}, 0, 0);
    EXPECT_EQ(describe(path), "(10,20,0)(30,20,2)");

    path.clear();  // already at cruise height
    makeStraightPath(&path, BoardCoord{10, 20}, BoardCoord{30, 20}, 44, 43);
    EXPECT_EQ(path.nVert, 3);
}

}  // namespace
