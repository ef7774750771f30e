// Squid list, placing and hash throughput.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/squid.h"
#include "net/state.h"
#include "shell/trace.h"

namespace {

constexpr int BENCH_TYPE = 130;
constexpr int BENCH_PIECE = 131;

// Builds an empty world with two one-frame types, a 1 by 1 unit and a 2 by 2 blocking piece. It
// overwrites server, boss, the extent hook and the send service, so each benchmark creates its
// KeepProgramFlags before calling it. The types are filled in only after the table has been
// emptied.
void setUpWorld()
{
    server = 1;
    boss = 1;
    {
        Kernel::killAll();
        initEmptyTypeTable();
        VeltType& unit = *getType(BENCH_TYPE);
        unit.footX = unit.footY = 1;
        unit.numFrames = 1;
        VeltType& piece = *getType(BENCH_PIECE);
        piece.footX = piece.footY = 2;
        piece.genus = gBLOCKING | gDROPBLOCKING;
        piece.numFrames = 1;
        // A fixed extent of 1.0 stands in for sprite sizes, so no art has to be loaded.
        squidFrameExtentHook = [](int, int) { return 1.0f; };
        // Messages are dropped, which keeps sending out of the measured time.
        squidServices.send = [](int, const uint8_t*) {};
        initSquidWorld(NUM_SQUIDS);
    }
}

// Create, pop, move and destroy 10,000 squids.
void BM_SquidLifecycle(benchmark::State& state)
{
    KeepProgramFlags keep;
    setUpWorld();
    // The fixed seed gives the same sequence of positions on each run.
    std::mt19937 rng(7);
    std::vector<MainSquid*> squids(10000);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // Every fourth squid is a 2 by 2 piece: 2,500 of the 10,000.
            int type = i % 4 ? BENCH_TYPE : BENCH_PIECE;
            MainSquid* s = static_cast<MainSquid*>(createSquid(type, i < 5000 ? ALLOC_CLIENT : ALLOC_SERVER));
            // rng() % 2400 / 10 lies between 0 and 239.9, so positions run from 5.0 to 244.9.
            s->popAt(5.0f + (float)(rng() % 2400) / 10.0f, 5.0f + (float)(rng() % 2400) / 10.0f, pfDONT_TRANSMIT);
            squids[i] = s;
        }
        for (MainSquid* s : squids) {
            s->unpop(0);
            s->popAt(5.0f + (float)(rng() % 2400) / 10.0f, 5.0f + (float)(rng() % 2400) / 10.0f, pfDONT_TRANSMIT);
        }
        for (MainSquid* s : squids)
            s->destroy(pfDONT_TRANSMIT);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SquidLifecycle)->Unit(benchmark::kMillisecond);

// Point queries: walk the chains of the four levels at a point.
void BM_HashQuery(benchmark::State& state)
{
    KeepProgramFlags keep;
    setUpWorld();
    std::mt19937 rng(11);
    for (int i = 0; i < 10000; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(BENCH_TYPE, i < 5000 ? ALLOC_CLIENT : ALLOC_SERVER));
        s->popAt(5.0f + (float)(rng() % 2400) / 10.0f, 5.0f + (float)(rng() % 2400) / 10.0f, pfDONT_TRANSMIT);
    }
    std::vector<BoardCoord> points(4096);
    // Query points run from 1.0 to 254.9, wider than the squids' 5.0 to 244.9, so some fall in the
    // empty margin.
    for (BoardCoord& p : points)
        p = BoardCoord{1.0f + (float)(rng() % 2540) / 10.0f, 1.0f + (float)(rng() % 2540) / 10.0f};
    size_t n = 0;
    long found = 0;
    for (auto _ : state) {
        // The mask works because 4096 is a power of two: query 4096 starts again at point 0.
        const BoardCoord& p = points[n++ & 4095];
        // Sid 0 ends a chain, and an empty cell holds 0 from the start.
        for (int level = 0; level < HASH_LEVEL_COUNT; ++level)
            for (int sid = *squidHash.cellFor(p.x, p.y, level); sid; sid = squidAt(sid)->getNext())
                ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashQuery);

}  // namespace
