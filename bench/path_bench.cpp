// Long path searches over a full 256 x 256 board.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/path.h"
#include "core/squid.h"

namespace {

void prepareBoard(bool serpentine)
{
    static bool allocated = false;
    initSquidWorld(allocated ? 0 : NUM_SQUIDS);
    allocated = true;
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

void BM_PathAcrossOpenBoard(benchmark::State& st)
{
    prepareBoard(false);
    auto path = std::make_unique<Path>();
    for (auto _ : st) {
        path->clear();
        benchmark::DoNotOptimize(bexGo(path.get(), 1, 1, 254, 254, 0, 0));
    }
    st.counters["vertices"] = path->nVert;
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
}
BENCHMARK(BM_PathThroughSerpentine)->Unit(benchmark::kMillisecond);

}  // namespace
