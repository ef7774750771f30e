// The path finder over pieces with the world's own connector test: island
// and bridge pieces in random connector frames, some over several cells.
// The labels of each search are compared with a breadth-first search that
// asks canConnect for every step, and every step of each route must connect.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/path.h"
#include "core/spot.h"
#include "tests/world/groundFixture.h"
#include "world/connection.h"

namespace {

constexpr int X0 = 10, Y0 = 10, SIDE = 48;
constexpr int stepX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int stepY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

class PathWorldConnectorTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        throwExceptionOnAssert = 0;
        memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
        clearSpotArray();
        pathGraphAtHook = [](float, float) { return 1; };
        pathCellsConnectHook = nullptr;
    }
    void TearDown() override
    {
        pathGraphAtHook = nullptr;
        memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
        clearSpotArray();
        GroundTest::TearDown();
    }

    // Pieces of 1 x 1 or 2 x 2 cells; most are open on every side, the
    // others take a random letter and orientation; one piece in eight is a
    // bridge.
    static void buildBoard(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (int by = 0; by < SIDE; by += 2)
            for (int bx = 0; bx < SIDE; bx += 2) {
                const bool big = rng() % 3 == 0;
                for (int cell = 0; cell < (big ? 1 : 4); ++cell) {
                    const int type = rng() % 8 == 0 ? TYPE_BRIDGE : TYPE_ISLE;
                    Squid* q = createSquid(type, ALLOC_SERVER);
                    ASSERT_NE(q, nullptr);
                    const int mask = rng() % 5 < 3 ? 15 : int(rng() % 16);
                    q->frame = (uint8_t)(mask * 2 + (rng() % 2 ? 1 : 0));
                    for (int k = 0; k < 4; ++k) {
                        if (!big && k != cell)
                            continue;
                        const int x = X0 + bx + (k & 1), y = Y0 + by + (k >> 1);
                        sidGrid[y * 256 + x] = (uint16_t)q->getSid();
                        spot[y * 256 + x] = type == TYPE_BRIDGE ? SPOT_BRIDGE : SPOT_ISLAND;
                    }
                }
            }
    }

    // Labels from the destination outwards, north, east, south, west from
    // each cell, until the mover's cell is taken from the queue.
    static std::vector<int16_t> oracleLabels(int sx, int sy, int dx, int dy)
    {
        std::vector<int16_t> label(256 * 256, 0);
        std::vector<int> queue;
        label[dy * 256 + dx] = 1;
        queue.push_back(dy * 256 + dx);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int c = queue[head];
            if (c == sy * 256 + sx)
                break;
            for (int dir = 0; dir < 8; dir += 2) {
                const int x = (c & 255) + stepX[dir], y = (c >> 8) + stepY[dir];
                if (x < 0 || y < 0 || x > 255 || y > 255)
                    continue;
                const int n = y * 256 + x;
                const bool enterable = (spot[n] & SPOT_WALKABLE_MASK) && !(spot[n] & SPOT_BLOCKED) && sidGrid[n];
                if (label[n] || !enterable || !canConnect(sidGrid[c], sidGrid[n], dir))
                    continue;
                label[n] = int16_t(label[c] + 1);
                queue.push_back(n);
            }
        }
        return label;
    }
};

TEST_F(PathWorldConnectorTest, LabelsAndRoutesFollowTheConnectorRules)
{
    Path path;
    int found = 0, searches = 0;
    for (uint32_t board = 0; board < 3; ++board) {
        buildBoard(board * 31 + 5);
        std::mt19937 rng(board + 11);
        for (int q = 0; q < 8; ++q) {
            const int sx = X0 + int(rng() % SIDE), sy = Y0 + int(rng() % SIDE);
            const int dx = X0 + int(rng() % SIDE), dy = Y0 + int(rng() % SIDE);
            const std::vector<int16_t> want = oracleLabels(sx, sy, dx, dy);
            for (int flags = 0; flags <= PATH_AXIS_ONLY; ++flags) {
                path.clear();
                const int result = bexGo(&path, float(sx), float(sy), float(dx), float(dy), flags, 0);
                ++searches;
                const int16_t* got = pathDistanceGrid();
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(memcmp(got, want.data(), want.size() * sizeof(int16_t)), 0)
                    << "board " << board << " search " << q;
                ASSERT_EQ(result, want[sy * 256 + sx] != 0 ? 1 : 0);
                if (!result)
                    continue;
                ++found;
                // Walk the route cell by cell: every step connects and goes
                // one label down (diagonals one or two).
                ASSERT_GT(path.nVert, 0);
                int x = sx, y = sy;
                for (int i = 1; i < path.nVert; ++i) {
                    const int tx = int(path.v[i].x), ty = int(path.v[i].y), dir = path.dir[i];
                    if (flags & PATH_AXIS_ONLY) {
                        ASSERT_EQ(dir % 2, 0);
                    }
                    while (x != tx || y != ty) {
                        const int nx = x + stepX[dir], ny = y + stepY[dir];
                        ASSERT_TRUE(nx >= X0 && ny >= Y0 && nx < X0 + SIDE && ny < Y0 + SIDE) << nx << "," << ny;
                        ASSERT_TRUE(canConnect(sidGrid[y * 256 + x], sidGrid[ny * 256 + nx], dir))
                            << x << "," << y << " dir " << dir;
                        const int drop = got[y * 256 + x] - got[ny * 256 + nx];
                        ASSERT_TRUE(drop == 1 || (dir % 2 == 1 && drop == 2)) << x << "," << y;
                        x = nx;
                        y = ny;
                    }
                }
                EXPECT_EQ(x, dx);
                EXPECT_EQ(y, dy);
            }
        }
    }
    // The boards mean something: many searches find a route, some do not.
    EXPECT_GT(found, searches / 3);
    EXPECT_LT(found, searches);
}

}  // namespace
