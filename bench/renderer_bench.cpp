// The board renderer: a full redraw of a crowded screen and an incremental
// frame of 20 dirty rectangles, each beside the 13.3 ms of a frame at 75
// frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/squid.h"
#include "display/ColorSort.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "net/state.h"
#include "net/ClientBoard.h"

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;

const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

// Opens the screen and fills the visible board with squids; answers the
// number of draw items a full-screen gather finds.
bool setUpBoard(int squidCount)
{
    // Everything afresh: the screen, the tables and the board.
    {
        delete theRenderer;
        theRenderer = nullptr;
        closeScreen();
        Kernel::killAll();
        initScreen();
        initDibSurface();
        setScreenMode(SM_BACK_BUFFER_DIB);
        std::string pal = std::string(dataDir()) + "/game.col";
        loadPalette(pal.c_str(), 0);
        initColorSort();
        buildColourTables();
        buildAllTypeRemaps();
        // Plain squids only, whatever world classes another board
        // installed: the same pieces land on the same cells every time.
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, nullptr);
        if (!loadTypesFrom(dataDir(), false))
            return false;
        initSquidWorld(NUM_SQUIDS);
        server = boss = 1;
    }
    createRenderer();
    std::vector<int> types;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        if (v.shapeTable && v.numFrames > 0 && !(v.genus & (gISLAND | gBRIDGE)))
            types.push_back(t);
    }
    std::mt19937 rng(5);
    for (int i = 0; i < squidCount; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(types[rng() % types.size()], ALLOC_CLIENT));
        if (!s)
            return false;
        if (i % 10 == 0)
            s->displayFlags |= DF_SELECTED;
        s->popAt(8.0f + (float)(rng() % 3400) / 100.0f, 8.0f + (float)(rng() % 3800) / 100.0f, pfDONT_TRANSMIT);
    }
    return true;
}

void tearDownBoard()
{
    delete theRenderer;
    theRenderer = nullptr;
    Kernel::killAll();
    initSquidWorld(0);
    closeScreen();
}

int itemsOnScreen()
{
    static DrawItem items[DRAW_LIST_SIZE];
    BoardCoord a = screenToBoard(0, 0), b = screenToBoard(640, 480);
    return buildSquidDrawList(a.x, a.y, b.x, b.y, items, DRAW_LIST_SIZE);
}

void report(benchmark::State& state, double totalMs, int items)
{
    double perFrame = totalMs / (double)state.iterations();
    state.counters["frame_ms"] = perFrame;
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["budget_pct"] = 100.0 * perFrame / FRAME_BUDGET_MS;
    state.counters["items"] = items;
}

void BM_FullRedraw(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpBoard(1050)) {
        state.SkipWithError("the data set did not load");
        return;
    }
    int items = itemsOnScreen();
    // The first frame of a fresh renderer fills its caches: timed apart
    // from the others, so the figure does not hang on the iteration count.
    auto first = std::chrono::steady_clock::now();
    requestFullRedraw();
    theRenderer->render();
    theRenderer->present();
    state.counters["first_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    double ms = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        requestFullRedraw();
        theRenderer->render();
        theRenderer->present();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, ms, items);
    tearDownBoard();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_IncrementalFrame(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpBoard(1050)) {
        state.SkipWithError("the data set did not load");
        return;
    }
    int items = itemsOnScreen();
    requestFullRedraw();
    theRenderer->render();
    theRenderer->present();
    std::mt19937 rng(9);
    double ms = 0;
    int rects = 0;
    for (auto _ : state) {
        // 20 separate 40 x 40 rectangles on a 5 x 4 grid of screen cells.
        for (int k = 0; k < 20; ++k) {
            int x = (k % 5) * 128 + (int)(rng() % 80), y = (k / 5) * 120 + (int)(rng() % 72);
            markScreenRectDirty(x, y, 40, 40, 0);
        }
        rects += theRenderer->dirtyCount;
        auto t0 = std::chrono::steady_clock::now();
        theRenderer->render();
        theRenderer->present();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, ms, items);
    state.counters["dirty_rects"] = (double)rects / (double)state.iterations();
    tearDownBoard();
}
BENCHMARK(BM_IncrementalFrame)->Unit(benchmark::kMillisecond);

}  // namespace
