// Finder queries over a populated board.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/squid.h"
#include "net/state.h"

namespace {

// Slots of the type table that populate() fills in itself; they mean nothing until it has run.
constexpr int FINDER_UNIT = 132;
constexpr int FINDER_PIECE = 133;
constexpr int FINDER_ISLAND = 134;

// 5,000 squids spread over the board: units, 3 x 3 pieces and island cells.
void populate()
{
    server = 1;
    boss = 1;
    initEmptyTypeTable();
    VeltType& unit = *getType(FINDER_UNIT);
    unit.footX = unit.footY = 1;
    unit.numFrames = 1;
    VeltType& piece = *getType(FINDER_PIECE);
    piece.footX = piece.footY = 3;
    piece.numFrames = 1;
    VeltType& island = *getType(FINDER_ISLAND);
    island.footX = island.footY = 1;
    island.genus = gISLAND;
    island.numFrames = 1;
    // Gives the pieces the same extent of 3 as their footprint and everything else 1.
    squidFrameExtentHook = [](int typeNum, int) { return typeNum == FINDER_PIECE ? 3.0f : 1.0f; };
    // Messages to other machines are dropped, so creating the squids doesn't need a connection.
    squidServices.send = [](int, const uint8_t*) {};
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) {
        // Of every five squids one is a piece, one an island cell and three are units: 1,000,
        // 1,000 and 3,000 in all.
        int type = i % 5 == 0 ? FINDER_PIECE : (i % 5 == 1 ? FINDER_ISLAND : FINDER_UNIT);
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        // Positions run from 4.0 to 251.9 in steps of a tenth. The generator has a fixed seed, so
        // both benchmarks search the same board.
        float x = 4.0f + (float)(rng() % 2480) / 10.0f;
        float y = 4.0f + (float)(rng() % 2480) / 10.0f;
        s->popAt(x, y, pfDONT_TRANSMIT);
    }
}

void BM_FinderBox10x10(benchmark::State& state)
{
    KeepProgramFlags keep;
    populate();
    std::mt19937 rng(3);
    long found = 0;
    for (auto _ : state) {
        // The corner is at most 239 and the box includes its far edge, so it covers 10 x 10 cells
        // and ends at 248 or below.
        int x = (int)(rng() % 240);
        int y = (int)(rng() % 240);
        SquidFinder f;
        // init already stands on the first match, and a sid of 0 means there are no more, so an
        // empty box skips the loop.
        for (f.init(x, y, x + 9, y + 9); f.sid; f.next())
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FinderBox10x10);

void BM_NeighborRing(benchmark::State& state)
{
    KeepProgramFlags keep;
    populate();
    std::mt19937 rng(5);
    long found = 0;
    for (auto _ : state) {
        // A new spot for every search, from 10 to 239 on each axis, so that the timing doesn't
        // hang on one crowded or empty neighbourhood.
        float x = 10.0f + (float)(rng() % 230);
        float y = 10.0f + (float)(rng() % 230);
        NeighborFinder n(x, y, FINDER_PIECE, 0, NF_RING | NF_NO_CONNECTOR_TEST | NF_NOT_ONLY_SURFACES);
        for (; n.sid; n.next())
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NeighborRing);

}  // namespace
