// Long path searches over a full 256 x 256 board, also beside a plain
// breadth-first search over the same grid in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/beside.h"
#include "core/Kernel.h"
#include "core/spot.h"

#include "core/path.h"
#include "core/squid.h"
#include "world/ChunkMap.h"

namespace {

void prepareBoard(bool serpentine)
{
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    memset(sidGrid, 0, 256 * 256 * sizeof(uint16_t));
    clearSpotArray();
    for (int y = 1; y < 255; ++y)
        for (int x = 1; x < 255; ++x) {
            // walls on every fourth row, open at alternating ends
            bool wall = serpentine && y % 4 == 0 && (((y / 4) % 2) ? x > 2 : x < 253);
            if (wall)
                continue;
            sidGrid[y * 256 + x] = (uint16_t)(100 + (x / 3) + (y / 3) * 85);
            spot[y * 256 + x] = SPOT_ISLAND;
        }
    pathGraphAtHook = [](float, float) { return 1; };
    pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; };
}

// What the board benchmarks leave: no stand-in hooks, an empty board.
void clearBoard()
{
    pathGraphAtHook = nullptr;
    pathCellsConnectHook = nullptr;
    Kernel::killAll();
    initSquidWorld(0);
}

void BM_PathAcrossOpenBoard(benchmark::State& st)
{
    prepareBoard(false);
    auto path = std::make_unique<Path>();
    for (auto _ : st) {
        path->clear();
        benchmark::DoNotOptimize(bexGo(path.get(), 1, 1, 254, 254, 0, 0));
    }
    st.counters["vertices"] = path->nVert;
    clearBoard();
}
BENCHMARK(BM_PathAcrossOpenBoard)->Unit(benchmark::kMillisecond);

void BM_PathThroughSerpentine(benchmark::State& st)
{
    prepareBoard(true);
    auto path = std::make_unique<Path>();
    for (auto _ : st) {
        path->clear();
        benchmark::DoNotOptimize(bexGo(path.get(), 1, 1, 254, 254, PATH_AXIS_ONLY, 0));
    }
    st.counters["vertices"] = path->nVert;
    clearBoard();
}
BENCHMARK(BM_PathThroughSerpentine)->Unit(benchmark::kMillisecond);

// The peer: a plain breadth-first search over the same grid (walkable,
// unblocked, a squid in the cell), from the destination to the mover, and
// a walk back down the labels.
struct PlainBfs {
    std::vector<int16_t> label = std::vector<int16_t>(256 * 256);
    std::vector<uint16_t> queue = std::vector<uint16_t>(256 * 256);
    std::vector<uint16_t> route = std::vector<uint16_t>(256 * 256);
    int run(int sx, int sy, int dx, int dy)
    {
        std::fill(label.begin(), label.end(), 0);
        int head = 0, tail = 0;
        const int start = sy * 256 + sx, goal = dy * 256 + dx;
        label[goal] = 1;
        queue[tail++] = uint16_t(goal);
        static const int step[4] = {-256, 1, 256, -1};
        bool found = false;
        while (head < tail) {
            int c = queue[head++];
            if (c == start) {
                found = true;
                break;
            }
            for (int k = 0; k < 4; ++k) {
                int n = c + step[k];
                int x = n & 255, cx = c & 255;
                if (n < 0 || n >= 65536 || (k & 1 && (x - cx > 1 || cx - x > 1)))
                    continue;
                if (label[n] || (spot[n] & SPOT_WALKABLE_MASK) == 0 || (spot[n] & SPOT_BLOCKED) || !sidGrid[n])
                    continue;
                label[n] = int16_t(label[c] + 1);
                queue[tail++] = uint16_t(n);
            }
        }
        if (!found)
            return 0;
        int n = 0, c = start;
        while (label[c] > 1) {
            route[n++] = uint16_t(c);
            for (int k = 0; k < 4; ++k) {
                int m = c + step[k];
                if (m >= 0 && m < 65536 && label[m] == label[c] - 1) {
                    c = m;
                    break;
                }
            }
        }
        return n + 1;
    }
};

void pathBeside(benchmark::State& st, bool serpentine)
{
    prepareBoard(serpentine);
    auto path = std::make_unique<Path>();
    auto bfs = std::make_unique<PlainBfs>();
    int flags = serpentine ? PATH_AXIS_ONLY : 0;
    runBeside(
        st,
        [&] {
            path->clear();
            benchmark::DoNotOptimize(bexGo(path.get(), 1, 1, 254, 254, flags, 0));
        },
        [&] { benchmark::DoNotOptimize(bfs->run(1, 1, 254, 254)); }, 1);
    st.counters["vertices"] = path->nVert;
}

// The same maze over real island pieces (3 x 3 cells each, open on every
// side) and the world's own connector test instead of the stand-in.
void prepareIslandMaze()
{
    prepareBoard(true);
    if (!typeTable)
        initEmptyTypeTable();
    VeltType& isle = *getType(TYPE_ISLE);
    isle.genus = gISLAND;
    isle.typeFlags = TYPE_FLAG_SURFACE;
    isle.footX = isle.footY = 1;
    delete[] isle.frames;
    isle.numFrames = 16;
    isle.frames = new FrameDescriptor[16];
    for (int m = 0; m < 16; ++m)
        isle.frames[m] = {connectivityLetter(m), 'P', 0, 0};
    isle.computeSequences();
    // One island piece per 3 x 3 block, in the cells the stand-in board
    // gives that block's sid.
    std::vector<uint16_t> pieceOf(65536, 0);
    int made = 0;
    for (int i = 0; i < 256 * 256; ++i) {
        const uint16_t s = sidGrid[i];
        if (s == 0)
            continue;
        if (pieceOf[s] == 0) {
            int alloc = made < 17500 ? ALLOC_PREDICTABLE : made < 25400 ? ALLOC_SERVER : ALLOC_CLIENT;
            Squid* q = createSquid(TYPE_ISLE, alloc);
            if (!q)
                return;
            ++made;
            q->frame = 15;  // open on all four sides
            pieceOf[s] = (uint16_t)q->getSid();
        }
        sidGrid[i] = pieceOf[s];
    }
    pathCellsConnectHook = nullptr;
}

void BM_PathSerpentineWorldConnector_vsPlainBfs(benchmark::State& st)
{
    prepareIslandMaze();
    auto path = std::make_unique<Path>();
    auto bfs = std::make_unique<PlainBfs>();
    runBeside(
        st,
        [&] {
            path->clear();
            benchmark::DoNotOptimize(bexGo(path.get(), 1, 1, 254, 254, PATH_AXIS_ONLY, 0));
        },
        [&] { benchmark::DoNotOptimize(bfs->run(1, 1, 254, 254)); }, 1);
    st.counters["vertices"] = path->nVert;
    clearBoard();
}
BENCHMARK(BM_PathSerpentineWorldConnector_vsPlainBfs)->Unit(benchmark::kMillisecond);

void BM_PathOpenBoard_vsPlainBfs(benchmark::State& st)
{
    pathBeside(st, false);
    clearBoard();
}
BENCHMARK(BM_PathOpenBoard_vsPlainBfs)->Unit(benchmark::kMillisecond);
void BM_PathSerpentine_vsPlainBfs(benchmark::State& st)
{
    pathBeside(st, true);
    clearBoard();
}
BENCHMARK(BM_PathSerpentine_vsPlainBfs)->Unit(benchmark::kMillisecond);

}  // namespace
