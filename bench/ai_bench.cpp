// The computer players' frame: 8 brains on a board of 8 home islands with
// vortices, priests and geysers, each brain's share of a frame of the driver
// (the goal below 2 ms a brain against the 13.3 ms frame; the driver flags
// 0.1 s), and the priest's building-site search slice (0.03 s at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchState.h"
#include "bench/brainBoard.h"
#include "ai/Ai.h"
#include "ai/aiParams.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/squid.h"
#include "core/template.h"
#include "core/VeltType.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/ChunkMap.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/factory.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/terrainBuilder.h"
#include "world/unitOrders.h"
#include "world/vortex.h"
#include "world/worldServices.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

bool buildBoardOnce();
bool buildBusyBoard()
{
    // Built afresh for every benchmark: the others leave boards of their own.
    return buildBoardOnce();
}

bool buildBoardOnce()
{
    if (!brainBoard::buildQuietBoard())
        return false;
    for (int p = 1; p <= 8; ++p)
        brainBoard::giveHomeVortex(p);
    brainBoard::layGeysers(16);
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 0.5f;
    for (int p = 1; p <= 8; ++p)
        createAi(p, params);
    return true;
}

// What the board leaves: its brains, its processes and the world's classes.
void tearDownBusyBoard()
{
    tearDownEightPlayerBoard();
}

using brainBoard::brainsFrame;

// One frame of the driver with 8 brains, after a minute of play has
// filled the board with their carriers, pieces and bridges.
void BM_EightBrainsFrame(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!buildBusyBoard()) {
        state.SkipWithError("no board");
        return;
    }
    for (int i = 0; i < 30 * 60; ++i)
        brainsFrame();
    long frames = 0;
    for (auto _ : state) {
        frameGameTime += 1.0 / 30;
        frameRealTime = FullTime::realTime();
        runAiPlayers();
        ++frames;
        state.PauseTiming();
        Kernel::runAll();
        state.ResumeTiming();
    }
    int pieces = 0, bridges = 0;
    for (int p = 1; p <= 8; ++p)
        if (Ai* ai = getAi(p)) {
            pieces += ai->laidPieces;
            bridges += ai->laidBridges;
        }
    state.counters["brains"] = 8;
    state.counters["pieces"] = pieces;
    state.counters["bridges"] = bridges;
    state.counters["perBrain_us"] =
        benchmark::Counter((double)frames * 8, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    tearDownBusyBoard();
}
BENCHMARK(BM_EightBrainsFrame)->Unit(benchmark::kMicrosecond);

// The priest's site search over the home island in one slice, with the
// 0.03 s limit of a frame.
void BM_SiteSearchSlice(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!buildBusyBoard()) {
        state.SkipWithError("no board");
        return;
    }
    Ai* ai = getAi(2);
    for (auto _ : state) {
        ai->startSiteSearch(TYPE_WIND_FACTORY);
        ai->search.run(true);
        benchmark::DoNotOptimize(ai->search.bestX);
    }
    tearDownBusyBoard();
}
BENCHMARK(BM_SiteSearchSlice)->Unit(benchmark::kMicrosecond);

// Twenty minutes of game time of the 8 brains' battle, each whole frame
// (the driver and the kernel) timed: the 99th percentile against the
// 13.3 ms frame, with the median and the worst frame.
void BM_EightBrainBattleFrameP99(benchmark::State& state)
{
    if (!buildBusyBoard()) {
        state.SkipWithError("no board");
        return;
    }
    constexpr int FRAMES = 30 * 60 * 20;
    std::vector<double> ms;
    ms.reserve(FRAMES);
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            brainsFrame();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[(size_t)((double)(ms.size() - 1) * q)]; };
    state.counters["frames"] = (double)ms.size();
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["budget_ms"] = 13.3;
    tearDownBusyBoard();
}
BENCHMARK(BM_EightBrainBattleFrameP99)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
