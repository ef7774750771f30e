// The routes of the path finder on a set of generated boards, compared with
// the routes recorded in tests/fixtures/core/pathRoutes.txt (written by the
// finder as it was before its flood loop was made fast). Set
// QM_WRITE_PATH_ROUTES=1 to write the file instead of comparing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/spot.h"
#include "core/squid.h"
#include "shell/trace.h"
#include "squidFixture.h"
#include "tests/support/expectedAssertions.h"

namespace {

constexpr int FIRST_SID = 1000;
constexpr int SIDS = 900;

class PathRoutesTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        throwExceptionOnAssert = 0;
        pathDisplayOn = 0;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
        std::string tmpl = root + "/routesXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
        pathGraphAtHook = nullptr;
        pathCellsConnectHook = nullptr;
        memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
        clearSpotArray();
        SquidWorldTest::TearDown();
    }
    std::string dir, oldDir;
};

// Pieces of 1x1 to 4x4 cells over land with holes, blocked cells, bridges
// and long walls; every fifth piece lies beside a building.
void buildBoard(int seed)
{
    std::mt19937 rng(uint32_t(seed) * 7919u + 1);
    memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
    clearSpotArray();
    for (int sid = FIRST_SID; sid < FIRST_SID + SIDS; ++sid)
        squidAt(sid)->q = sid % 5 == 0 ? 2 : 0;
    const int x0 = int(rng() % 40), y0 = int(rng() % 40);
    const int x1 = 255 - int(rng() % 40), y1 = 255 - int(rng() % 40);
    for (int by = y0; by <= y1; by += 4)
        for (int bx = x0; bx <= x1; bx += 4) {
            int w = 1 + int(rng() % 4), h = 1 + int(rng() % 4);
            int sid = FIRST_SID + int(rng() % SIDS);
            for (int y = by; y < by + 4 && y <= y1; ++y)
                for (int x = bx; x < bx + 4 && x <= x1; ++x) {
                    int s = (x - bx < w && y - by < h) ? sid : sid + 1 - (sid + 1 >= FIRST_SID + SIDS) * SIDS;
                    sidGrid[y * 256 + x] = uint16_t(s);
                    uint32_t r = rng() % 100;
                    spot[y * 256 + x] = r < 8 ? 0 : r < 11 ? SPOT_ISLAND | SPOT_BLOCKED : r < 16 ? SPOT_BRIDGE : SPOT_ISLAND;
                }
        }
    // Walls with gaps make long detours.
    for (int k = 0; k < 6; ++k) {
        bool across = rng() % 2;
        int at = 20 + int(rng() % 216), gap = int(rng() % 256);
        for (int i = 0; i < 256; ++i)
            if (i < gap - 2 || i > gap + 2)
                spot[across ? at * 256 + i : i * 256 + at] = 0;
    }
}

std::string describe(const Path& p)
{
    std::string s;
    for (int i = 0; i < p.nVert; ++i)
        s += "(" + std::to_string(int(p.v[i].x)) + "," + std::to_string(int(p.v[i].y)) + "," +
             std::to_string(p.dir[i]) + ")";
    return s;
}

uint64_t gridHash()
{
    const int16_t* g = pathDistanceGrid();
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; g && i < 256 * 256; ++i) {
        h ^= uint16_t(g[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Every route of every board, one line each; the assertion reports of each
// board's searches counted in `reportsOf`.
std::vector<std::string> allRoutes(const ExpectedAssertions& expected, std::vector<size_t>& reportsOf)
{
    std::vector<std::string> lines;
    static Path path;
    for (int board = 0; board < 12; ++board) {
        const size_t before = expected.count();
        buildBoard(board);
        pathGraphAtHook = [](float, float) { return 1; };
        // Three connector rules: any two pieces, a selective rule, and the
        // world's own test (only cells of one piece connect).
        switch (board % 3) {
        case 0: pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; }; break;
        case 1:
            pathCellsConnectHook = [](int a, int b, int d) { return a && b && (a == b || (a + b + d) % 5 != 0) ? 1 : 0; };
            break;
        default: pathCellsConnectHook = nullptr; break;
        }
        std::mt19937 rng(uint32_t(board) + 77);
        for (int q = 0; q < 16; ++q) {
            auto pick = [&](int& x, int& y) {
                for (int tries = 0; tries < 1000; ++tries) {
                    x = int(rng() % 256);
                    y = int(rng() % 256);
                    if (spot[y * 256 + x] & SPOT_WALKABLE_MASK)
                        return;
                }
            };
            int sx, sy, dx, dy;
            pick(sx, sy);
            pick(dx, dy);
            if (board % 3 == 2) {  // one piece: stay near it
                dx = std::clamp(sx + int(rng() % 5) - 2, 0, 255);
                dy = std::clamp(sy + int(rng() % 5) - 2, 0, 255);
            }
            for (int flags = 0; flags <= PATH_AXIS_ONLY; ++flags) {
                path.clear();
                int found = bexGo(&path, float(sx), float(sy), float(dx), float(dy), flags, 0);
                std::ostringstream line;
                line << board << " " << sx << "," << sy << " " << dx << "," << dy << " " << flags << " " << found
                     << " " << std::hex << gridHash() << std::dec << " " << describe(path);
                lines.push_back(line.str());
            }
        }
        reportsOf.push_back(expected.count() - before);
    }
    return lines;
}

TEST_F(PathRoutesTest, RoutesOnGeneratedBoardsAreTheRecordedOnes)
{
    const std::string file = std::string(QM_TEST_DATA_DIR) + "/core/pathRoutes.txt";
    // The selective connector rule is one-way (it counts the direction), so
    // a back-trace against the flood's direction can meet a step it may not
    // take: the finder reports the broken trace as its Part says. The rules
    // that connect both ways never do.
    ExpectedAssertions expected;
    std::vector<size_t> reportsOf;
    std::vector<std::string> got = allRoutes(expected, reportsOf);
    for (const std::string& r : expected.reported())
        EXPECT_TRUE(r == "bestValue != 9999" || r == "mx == sx && my == sy" || r == "nextSid") << r;
    ASSERT_EQ(reportsOf.size(), 12u);
    for (int board = 0; board < 12; ++board) {
        if (board % 3 != 1) {
            EXPECT_EQ(reportsOf[board], 0u) << "board " << board;
        }
    }
    const char* write = getenv("QM_WRITE_PATH_ROUTES");
    if (write && *write == '1') {
        std::ofstream out(file);
        for (const std::string& l : got)
            out << l << "\n";
        GTEST_SKIP() << "wrote " << file;
    }
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::vector<std::string> want;
    for (std::string l; std::getline(in, l);)
        want.push_back(l);
    ASSERT_EQ(got.size(), want.size());
    int found = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << "route " << i;
        std::istringstream fields(got[i]);
        std::string board, from, to, flags, result;
        fields >> board >> from >> to >> flags >> result;
        found += result == "1";
    }
    // The set means something: many searches find a route.
    EXPECT_GT(found, int(got.size()) / 3);
}

}  // namespace
