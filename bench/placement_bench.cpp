// The placement test of a 3 x 3 building over a field of isle cells, as the
// piece cursor asks it every frame.
#include <benchmark/benchmark.h>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/placement.h"
#include "core/squid.h"
#include "net/state.h"

namespace {

constexpr int BENCH_ISLE = TYPE_ISLE;
constexpr int BENCH_BUILDING = TYPE_SUN_CANNON;

// The types are filled in before any squid is created from them, and the old processes are killed
// before the squid world is set up again. The result is a field of 60 x 60 = 3,600 one-cell isles,
// with x and y from 40 to 99.
void populate()
{
    server = 1;
    boss = 1;
    initEmptyTypeTable();
    VeltType& isle = *getType(BENCH_ISLE);
    isle.footX = isle.footY = 1;
    isle.numFrames = 1;
    isle.genus = gISLAND;
    isle.typeFlags = TYPE_FLAG_SURFACE;
    VeltType& building = *getType(BENCH_BUILDING);
    building.footX = building.footY = 3;
    building.numFrames = 1;
    building.genus = gEMPLACEMENT;
    building.group = grCANNON;
    building.typeFlags = TYPE_FLAG_MAY_DROP_ON_ISLE;
    squidFrameExtentHook = [](int typeNum, int) { return typeNum == BENCH_BUILDING ? 3.0f : 1.0f; };
    // Drops whatever the squid code sends, so the benchmark needs no network link.
    squidServices.send = [](int, const uint8_t*) {};
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    for (int y = 40; y < 100; ++y)
        for (int x = 40; x < 100; ++x) {
            MainSquid* s = static_cast<MainSquid*>(createSquid(BENCH_ISLE, ALLOC_SERVER));
            s->playerId = 1;
            s->popAt((float)x, (float)y, pfDONT_TRANSMIT);
        }
}

void BM_CanPlaceBuildingOnIsland(benchmark::State& state)
{
    KeepProgramFlags keep;
    populate();
    const VeltType& t = *getType(BENCH_BUILDING);
    int allowed = 0;
    for (auto _ : state) {
        // Ten positions, x from 45 to 54 at y = 50. A 3 x 3 footprint at any of them stays well
        // inside the field, so every test covers isle cells only.
        for (int x = 45; x < 55; ++x)
            allowed += t.canPlaceAt(0, (float)x, 50.0f, 0, 1, 0);
        benchmark::DoNotOptimize(allowed);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_CanPlaceBuildingOnIsland);

}  // namespace
