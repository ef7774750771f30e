// The cloud backdrop behind the board: tiling the whole 640 x 480 frame
// (what a full redraw pays), the dirty rows of one animation tick, the tick
// itself and one animated renderer frame (one 30-row band), each beside a
// memcpy of a frame and the 13.3 ms of a frame at 75 frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/squid.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "screens/ubergump.h"
#include "shell/config.h"
#include "world/clouds.h"

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;

const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

// The screen in the window mode of the data set and the data set's cloud
// picture as the map.
bool setUpClouds(uint32_t mode)
{
    initScreen();
    initDibSurface();
    if (setScreenMode(mode) != 1)
        return false;
    std::string pal = std::string(dataDir()) + "/game.col";
    loadPalette(pal.c_str(), 0);
    theConfiguration.clear();
    theConfiguration.appendText(("CloudFileSpec = \"" + std::string(dataDir()) + "/clouds.gif\"\r\n").c_str());
    freeCloudMap();
    cloudBackdrop = CloudBackdrop();
    ensureCloudMap();
    setClipRect(0, 0, 640, 480);
    return cloudBackdrop.cloudMap != nullptr;
}

void tearDownClouds()
{
    freeCloudMap();
    cloudBackdrop = CloudBackdrop();
    theConfiguration.clear();
    closeScreen();
}

void pixelRate(benchmark::State& state, double pixelsPerIteration)
{
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * pixelsPerIteration / 1e6, benchmark::Counter::kIsRate);
}

void BM_CloudBackdropFullFrame(benchmark::State& state)
{
    if (!setUpClouds(SM_BACK_BUFFER_DIB | SM_CLOUDS)) {
        state.SkipWithError("no screen or no cloud picture");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        requestCloudRedraw();
        drawCloudBackdrop(0, 0, 640, 480, 37 + (k & 255), 100 + (k & 127));
        clearCloudDirtyRows();
        ++k;
    }
    pixelRate(state, 640.0 * 480.0);
    tearDownClouds();
}
BENCHMARK(BM_CloudBackdropFullFrame)->Unit(benchmark::kMicrosecond);

// The rows one tick marks (64 of 512) over the whole frame.
void BM_CloudBackdropDirtyRowsOfATick(benchmark::State& state)
{
    if (!setUpClouds(SM_BACK_BUFFER_DIB | SM_CLOUDS)) {
        state.SkipWithError("no screen or no cloud picture");
        return;
    }
    requestCloudRedraw();
    drawCloudBackdrop(0, 0, 640, 480, 0, 0);
    clearCloudDirtyRows();
    memset(cloudBackdrop.rowDirty, 0, sizeof cloudBackdrop.rowDirty);
    for (auto _ : state) {
        tickCloudBackdrop();
        drawCloudBackdrop(0, 0, 640, 480, 0, 0);
        clearCloudDirtyRows();
    }
    tearDownClouds();
}
BENCHMARK(BM_CloudBackdropDirtyRowsOfATick)->Unit(benchmark::kMicrosecond);

void BM_CloudTick(benchmark::State& state)
{
    if (!setUpClouds(SM_BACK_BUFFER_DIB | SM_CLOUDS)) {
        state.SkipWithError("no screen or no cloud picture");
        return;
    }
    for (auto _ : state) {
        tickCloudBackdrop();
        benchmark::ClobberMemory();
    }
    tearDownClouds();
}
BENCHMARK(BM_CloudTick)->Unit(benchmark::kMicrosecond);

// One animated frame of an empty board: tick, one band redrawn, present.
void BM_RenderAnimatedCloudFrame(benchmark::State& state)
{
    if (!setUpClouds(SM_BACK_BUFFER_DIB | SM_CLOUDS | SM_ANIMATING)) {
        state.SkipWithError("no screen or no cloud picture");
        return;
    }
    initSquidWorld(NUM_SQUIDS);  // an empty board
    playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
    delete theRenderer;
    createRenderer();
    requestFullRedraw();
    theRenderer->render();
    theRenderer->present();
    double rows = 0;
    for (auto _ : state) {
        theRenderer->render();
        for (int i = 0; i < theRenderer->dirtyCount; ++i)
            rows += theRenderer->dirtyRects[i].y1 - theRenderer->dirtyRects[i].y0;
        theRenderer->present();
    }
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["rows_redrawn"] = rows / (double)state.iterations();
    delete theRenderer;
    theRenderer = nullptr;
    tearDownClouds();
}
BENCHMARK(BM_RenderAnimatedCloudFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
