// The ground of the board: a full rebuild of the surface graphs over a board
// of island tiles, a bridge that joins two islands and its removal, and a
// decode of every canon of the data set at every rotation; each beside the
// 13.3 ms of a frame at 75 frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/squid.h"
#include "net/state.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/ChunkMap.h"
#include "world/graph.h"
#include "world/worldServices.h"

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;
constexpr int ISLAND = 85;                 // four islands of 85 by 85 tiles
constexpr int TILES = 4 * ISLAND * ISLAND;  // 28,900: as many as the squid list holds with room to spare

const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

void report(benchmark::State& state, double totalMs)
{
    double perRun = totalMs / (double)state.iterations();
    state.counters["run_ms"] = perRun;
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["budget_pct"] = 100.0 * perRun / FRAME_BUDGET_MS;
}

void giveLetterFrames(VeltType& t)
{
    delete[] t.frames;
    t.numFrames = 16;
    t.frames = new FrameDescriptor[16];
    for (int m = 0; m < 16; ++m)
        t.frames[m] = {connectivityLetter(m), 'P', 0, 0};
    t.computeSequences();
}

int placed = 0;

int put(int type, int x, int y, int mask)
{
    int alloc = placed < 17500 ? ALLOC_PREDICTABLE : placed < 25400 ? ALLOC_SERVER : ALLOC_CLIENT;
    MainSquid* m = static_cast<MainSquid*>(createSquid(type, alloc));
    if (!m)
        return 0;
    ++placed;
    m->frame = (uint8_t)mask;
    m->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
    return m->getSid();
}

// Four islands in a square, 20 cells of sky between them; the islands are
// not joined.  Answers the left end of the gap between the top two.
void buildBoard()
{
    Kernel::killAll();
    placed = 0;
    throwExceptionOnAssert = 0;
    server = boss = 1;
    initEmptyTypeTable();
    for (int type : {(int)TYPE_ISLE, (int)TYPE_BRIDGE}) {
        VeltType& t = *getType(type);
        t.genus = type == TYPE_ISLE ? gISLAND : gBRIDGE;
        t.typeFlags = TYPE_FLAG_SURFACE;
        t.footX = t.footY = 1;
        giveLetterFrames(t);
    }
    initSquidWorld(NUM_SQUIDS);
    initGraphs();
    graphsEnabled = 0;
    for (int island = 0; island < 4; ++island) {
        int x0 = 10 + (island % 2) * (ISLAND + 20), y0 = 10 + (island / 2) * (ISLAND + 20);
        for (int y = 0; y < ISLAND; ++y)
            for (int x = 0; x < ISLAND; ++x) {
                int m = (y > 0 ? 1 : 0) | (x < ISLAND - 1 ? 2 : 0) | (y < ISLAND - 1 ? 4 : 0) | (x > 0 ? 8 : 0);
                put(TYPE_ISLE, x0 + x, y0 + y, m);
            }
    }
    graphsEnabled = 1;
    rebuildGraphs(true);
}

void BM_RebuildSurfaceGraphs(benchmark::State& state)
{
    KeepProgramFlags keep;
    buildBoard();
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rebuildGraphs(true);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, total);
    state.counters["tiles"] = placed;
    state.counters["graphs"] = countGraphsInUse();
    state.counters["ms_per_40k_tiles"] = total / (double)state.iterations() * 40000.0 / (double)placed;
}
BENCHMARK(BM_RebuildSurfaceGraphs)->Unit(benchmark::kMillisecond);

// A bridge of 20 pieces joins the two top islands (the new piece floods one
// island into the other's graph) and is taken away again (the split floods
// one side into a fresh graph).
void BM_BridgeJoinsAndSplitsIslands(benchmark::State& state)
{
    KeepProgramFlags keep;
    buildBoard();
    const int y = 10 + ISLAND / 2, x0 = 10 + ISLAND;
    std::vector<int> bridge;
    for (int x = x0; x < x0 + 19; ++x)
        bridge.push_back(put(TYPE_BRIDGE, x, y, 10));
    double join = 0, split = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int last = put(TYPE_BRIDGE, x0 + 19, y, 10);
        auto t1 = std::chrono::steady_clock::now();
        mainSquidAt(last)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
        auto t2 = std::chrono::steady_clock::now();
        --placed;
        join += std::chrono::duration<double, std::milli>(t1 - t0).count();
        split += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    report(state, join + split);
    state.counters["join_ms"] = join / (double)state.iterations();
    state.counters["split_ms"] = split / (double)state.iterations();
    for (int sid : bridge)
        mainSquidAt(sid)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
    placed -= (int)bridge.size();
}
// A fixed count: the sids of the placed pieces are not handed out again at once.
BENCHMARK(BM_BridgeJoinsAndSplitsIslands)->Iterations(40)->Unit(benchmark::kMillisecond);

// Every canon of every type with canons, at the four rotations, decoded
// against the data set's frames.
void BM_DecodeEveryCanon(benchmark::State& state)
{
    KeepProgramFlags keep;
    throwExceptionOnAssert = 0;
    if (!loadTypesFrom(dataDir(), false)) {
        state.SkipWithError("no data set (set QM_DATA_DIR)");
        return;
    }
    const int types[] = {TYPE_PUZZLE_PIECE, TYPE_BRIDGE,          TYPE_ISLAND,        TYPE_NO_ISLAND,
                         TYPE_RAIN_CANNON,  TYPE_THUNDER_CANNON, TYPE_WIND_ARCHER,  TYPE_WIND_BLOCKER};
    long cells = 0;
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int sum = 0;
        for (int type : types) {
            int count = 0;
            canonTableOf(type, &count);
            for (int canon = 0; canon < count; ++canon)
                for (int rot = 0; rot < 8; rot += 2) {
                    CanonIterator it;
                    for (it.begin(type, canon, rot, 100.0f, 100.0f, false); it.remaining; it.next()) {
                        sum += it.frame;
                        ++cells;
                    }
                }
        }
        benchmark::DoNotOptimize(sum);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, total);
    state.counters["cells"] = (double)cells / (double)state.iterations();
}
BENCHMARK(BM_DecodeEveryCanon)->Unit(benchmark::kMicrosecond);

}  // namespace
