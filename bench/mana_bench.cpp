// Gathering the mana at a place from 256 sources, as the piece cursor does
// on every pointer move.
#include <benchmark/benchmark.h>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "net/state.h"
#include "world/Mana.h"

namespace {

// A source that reaches like a battery from its own position.
class BenchSource : public MainSquid {
public:
    bool inManaRange(float, float, float, float, float cx, float cy, float r2, uint32_t) override
    {
        return inGeneratorRange(x, y, cx, cy, r2);
    }
};

constexpr int BENCH_SOURCE = 131;  // 131..134, one per element
constexpr int BENCH_PLACED = 135;

void setUpSources()
{
    Kernel::killAll();
    server = boss = 1;
    inBattleMode = 1;
    initEmptyTypeTable();
    initSquidWorld(NUM_SQUIDS);
    createPlayers();
    initManaTables();
    for (int e = 0; e < 4; ++e) {
        VeltType& t = *getType(BENCH_SOURCE + e);
        t.footX = t.footY = 1;
        t.numFrames = 1;
        t.theme = e;
        t.factory = &squidFactory<BenchSource>;
    }
    VeltType& p = *getType(BENCH_PLACED);
    p.footX = p.footY = 2;
    p.numFrames = 1;
    clearManaSources();
    // 256 sources of four players spread over a 128-cell square.
    for (int i = 0; i < MAX_MANA_SOURCES; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(BENCH_SOURCE + i % 4, ALLOC_SERVER));
        s->setPlayerId(1 + (i / 4) % 4);
        s->popAt((float)(20 + (i * 37) % 128), (float)(20 + (i * 61) % 128), 0);
        addManaSource(s->getSid());
    }
}

}  // namespace

static void BM_ManaGather256Sources(benchmark::State& state)
{
    KeepProgramFlags keep;
    setUpSources();
    ManaString m;
    int i = 0;
    for (auto _ : state) {
        float x = (float)(30 + (i * 7) % 100), y = (float)(30 + (i * 13) % 100);
        benchmark::DoNotOptimize(m.gather(x, y, BENCH_PLACED, 1, -1));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["gathers/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ManaGather256Sources);
