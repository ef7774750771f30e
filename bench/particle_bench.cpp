// Particle systems: the renderer's collector over a crowded registry (it
// runs once per dirty rectangle), and a frame of a full smoke system and of
// a bolt.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/squid.h"
#include "display/ColorSort.h"
#include "display/Particle.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "display/effectsLightning.h"
#include "display/effectsSmoke.h"
#include "display/palette.h"
#include "net/state.h"
#include "shell/FullTime.h"

namespace {

// An empty QM_DATA_DIR counts as unset. The fallback "d" is relative to the working directory.
const char* particleDataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

// Rebuilds the whole world for each benchmark, so none inherits squids, processes or a renderer
// from the one before. The old renderer is deleted before its screen is closed, and the new one is
// created only after the types have loaded. False means they did not load, and the caller skips
// its benchmark.
bool setUpParticleWorld()
{
    {
        delete theRenderer;
        theRenderer = nullptr;
        closeScreen();
        Kernel::killAll();
        initScreen();
        initDibSurface();
        setScreenMode(SM_BACK_BUFFER_DIB);
        loadPalette((std::string(particleDataDir()) + "/game.col").c_str(), 0);
        initColorSort();
        buildColourTables();
        if (!loadTypesFrom(particleDataDir(), false))
            return false;
        initParticleSystems();
        initSquidWorld(NUM_SQUIDS);
        server = boss = 1;
    }
    createRenderer();
    // Every benchmark starts from the same game time, whatever the previous one advanced it to.
    frameGameTime = 100.0;
    return true;
}

MainSquid* placeAt(float x, float y)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_DUDE, ALLOC_CLIENT));
    if (s)
        s->popAt(x, y, pfDONT_TRANSMIT);
    return s;
}

// 200 systems over the board, one rectangle of a quarter of the view.
void BM_CollectParticleSystems(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpParticleWorld()) {
        state.SkipWithError("no data set");
        return;
    }
    MainSquid* s = placeAt(20, 20);
    std::vector<LightningSystem*> made;
    for (int i = 0; i < 200; ++i) {
        auto* l = new LightningSystem(s->getSid(), 0, 0, 1, 1, nullptr, 0);
        // Lays the boxes out in 20 columns 32 apart and 10 rows 40 apart, each 30 by 30, so none
        // overlap. For i = 45 that is column 5, row 2: a box from (160, 80) to (190, 110).
        float x = (float)(i % 20) * 32, y = (float)(i / 20) * 40;
        l->setScreenBox(x, y, x + 30, y + 30);
        made.push_back(l);
    }
    DrawItem items[DRAW_LIST_SIZE];
    int found = 0;
    for (auto _ : state) {
        found = findParticleSystemsInRect(5, 5, 25, 25, items, DRAW_LIST_SIZE);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    Kernel::killAll();
}
BENCHMARK(BM_CollectParticleSystems);

// One run of a smoke system whose pool of 200 is full.
void BM_SmokeRunFullPool(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpParticleWorld()) {
        state.SkipWithError("no data set");
        return;
    }
    MainSquid* s = placeAt(30, 30);
    auto* smoke = new SmokeSystem(s->getSid(), 0, 0, -1, 0.1f);
    // Untimed warm-up: 400 runs at 1/30 second move the game clock from 100 to about 113.3, so
    // that the timed runs start with the pool filled.
    for (int f = 0; f < 400; ++f) {
        frameGameTime += 1.0 / 30;
        smoke->run();
    }
    for (auto _ : state) {
        // The clock must keep moving in the timed loop too, so that each run sees the same 1/30
        // second step as in the warm-up.
        frameGameTime += 1.0 / 30;
        smoke->run();
    }
    // Read while the system still exists, before killAll() clears the processes.
    state.counters["particles"] = smoke->pool.totalParticles;
    Kernel::killAll();
}
BENCHMARK(BM_SmokeRunFullPool);

// A whole bolt from spawn to its end, frame by frame at 30 frames a second.
void BM_LightningBolt(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpParticleWorld()) {
        state.SkipWithError("no data set");
        return;
    }
    MainSquid* from = placeAt(10, 10);
    MainSquid* to = placeAt(30, 25);
    for (auto _ : state) {
        spawnLightning(from->getSid(), to->getSid(), nullptr);
        // A pass ends when no process is left, or after 20 frames, about 0.67 seconds of game
        // time, so it is bounded either way.
        for (int f = 0; f < 20 && Kernel::countProcesses() > 0; ++f) {
            frameGameTime += 1.0 / 30;
            ++frameCounter;
            Kernel::runAll();
        }
    }
    Kernel::killAll();
}
BENCHMARK(BM_LightningBolt);

}  // namespace
