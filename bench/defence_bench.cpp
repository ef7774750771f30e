// The fort's defences in one frame: 50 batteries melting down at once (the
// targets gathered, the whirligig fire on every machine's copy, the
// batteries destroyed) and 30 sun fence shields relinking (a middle post
// taken off its row, the outer posts joined across it, and back), each
// beside the 13.3 ms of a frame at 75 frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/VeltType.h"
#include "core/Player.h"
#include "core/squid.h"
#include "display/sound.h"
#include "net/state.h"
#include "shell/trace.h"
#include "world/battery.h"
#include "world/bomb.h"
#include "world/fence.h"

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;

void report(benchmark::State& state, double totalMs)
{
    double perRun = totalMs / (double)state.iterations();
    state.counters["run_ms"] = perRun;
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["budget_pct"] = 100.0 * perRun / FRAME_BUDGET_MS;
}

VeltType& define(int type, uint32_t genus, int foot, int hp)
{
    VeltType& t = *getType(type);
    snprintf(t.name, sizeof t.name, "type%d", type);
    t.genus = genus;
    t.footX = t.footY = foot;
    t.numFrames = 1;
    t.typeFlags = hp ? (uint32_t)TYPE_FLAG_HAS_HIT_POINTS : 0u;
    t.maxHitPoints = hp;
    return t;
}

// An empty board, the kernel emptied (the effects of the last run included).
void freshBoard()
{
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
}

void buildWorld()
{
    throwExceptionOnAssert = 0;
    tracelevel = 0;
    // The fire's sound plays on a silent device, as the game's does.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    initSound(3);
    server = boss = 1;
    Kernel::killAll();
    // Only the classes registered here: none another benchmark installed.
    for (int t = 0; t < NUM_TYPES; ++t)
        registerTypeFactory(t, nullptr);
    initEmptyTypeTable();
    createPlayers();
    setMyPlayerId(1, 0);
    registerFenceFactories();
    registerBatteryFactories();
    define(TYPE_WIND_BATTERY, gEMPLACEMENT, 2, 200).group = grBATTERY;
    define(TYPE_SUN_WALKER, gWALKER, 1, 30000).factory = &squidFactory<Unit>;
    VeltType& post = define(TYPE_SUN_FENCE, gFENCE_POST | gFENCE | gEMPLACEMENT, 1, 200);
    post.group = grFENCE;
    post.range = 6;
    post.theme = THEME_NONE;  // no frame timer: the relink alone is measured
    // The shield's two runs: sequence 'J' (frame 0) and 'K' (frame 1).
    VeltType& shield = define(TYPE_FENCE_SHIELD, 0, 1, 0);
    shield.numFrames = 2;
    shield.frames = new FrameDescriptor[2]();
    for (int i = 0; i < NUM_SEQUENCES; ++i)
        shield.firstFrame[i] = -1;
    shield.firstFrame['J' - 'A'] = 0;
    shield.firstFrame['K' - 'A'] = 1;
    shield.frameCount['J' - 'A'] = shield.frameCount['K' - 'A'] = 1;
    shield.frames[0].sequence = 'J';
    shield.frames[1].sequence = 'K';
    define(TYPE_FENCEMARK, 0, 1, 0);
    registerFenceFactories();
    registerBatteryFactories();
    freshBoard();
}

MainSquid* put(int type, float x, float y, int owner)
{
    MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    m->setPlayerId(owner);
    m->setHitPoints(m->getMaxHitPoints());
    m->popAt(x, y, pfFIRST_POP);
    return m;
}

void BM_FiftyBatteriesMeltDown(benchmark::State& state)
{
    KeepProgramFlags keep;
    buildWorld();
    double total = 0;
    int hurt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshBoard();
        // Each battery with four enemy walkers around it.
        std::vector<int> batteries, walkers;
        for (int i = 0; i < 50; ++i) {
            float bx = 20.0f + (float)(i % 10) * 20.0f, by = 20.0f + (float)(i / 10) * 20.0f;
            batteries.push_back(put(TYPE_WIND_BATTERY, bx, by, 1)->getSid());
            for (int k = 0; k < 4; ++k)
                walkers.push_back(
                    put(TYPE_SUN_WALKER, bx + (float)(k % 2) * 2.0f + 0.5f, by + (float)(k / 2) * 2.0f + 0.5f, 2)
                        ->getSid());
        }
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        for (int sid : batteries)
            meltdown(sid);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        hurt = 0;
        for (int sid : walkers)
            hurt += mainSquidAt(sid)->hitPoints < 30000;
    }
    report(state, total);
    state.counters["walkers_hurt"] = hurt;
}
BENCHMARK(BM_FiftyBatteriesMeltDown)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ThirtyShieldsRelink(benchmark::State& state)
{
    KeepProgramFlags keep;
    buildWorld();
    std::vector<SunFence*> middles;
    for (int i = 0; i < 30; ++i) {
        float x = 20.0f + (float)(i % 6) * 30.0f, y = 20.0f + (float)(i / 6) * 30.0f;
        put(TYPE_SUN_FENCE, x, y, 1);
        middles.push_back(static_cast<SunFence*>(put(TYPE_SUN_FENCE, x + 3, y, 1)));
        put(TYPE_SUN_FENCE, x + 6, y, 1);
    }
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (SunFence* m : middles)
            m->unlinkPosts();
        for (SunFence* m : middles)
            m->linkPosts();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, total);
}
BENCHMARK(BM_ThirtyShieldsRelink)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
