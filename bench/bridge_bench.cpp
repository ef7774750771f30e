// The support sweep of the game server over a board with 1,000 bridges: the
// frame on which the sweep falls due walks the whole sid window, the worst
// frame of the ten-second round; beside the 13.3 ms of a frame at 75 frames
// per second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/benchState.h"
#include "core/squid.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "world/ChunkMap.h"
#include "world/bridge.h"
#include "world/graph.h"

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;
constexpr int ROWS = 50, SPAN = 20;  // 50 spans of 20 bridges between two islands each

void giveFrames(VeltType& t, bool bridge)
{
    delete[] t.frames;
    t.numFrames = bridge ? 48 : 16;
    t.frames = new FrameDescriptor[t.numFrames];
    for (int m = 0; m < 16; ++m) {
        char letter = connectivityLetter(m);
        if (!bridge) {
            t.frames[m] = {letter, 'P', 0, 0};
            continue;
        }
        t.frames[3 * m] = {letter, 'P', 0, 0};
        t.frames[3 * m + 1] = {letter, 'P', 10, FF_CRACKED};
        t.frames[3 * m + 2] = {letter, 'P', 20, FF_HARD};
    }
    t.computeSequences();
}

int put(int type, int x, int y, int frame)
{
    MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    if (!m)
        return 0;
    m->frame = (uint8_t)frame;
    m->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
    return m->getSid();
}

int buildBoard()
{
    throwExceptionOnAssert = 0;
    server = boss = 1;
    inEditorMode = 0;
    initEmptyTypeTable();
    for (int type : {(int)TYPE_ISLE, (int)TYPE_BRIDGE}) {
        VeltType& t = *getType(type);
        t.genus = type == TYPE_ISLE ? gISLAND : gBRIDGE;
        t.typeFlags = TYPE_FLAG_SURFACE;
        t.footX = t.footY = 1;
        giveFrames(t, type == TYPE_BRIDGE);
    }
    getType(TYPE_BRIDGE)->factory = &createBridge;
    initSquidWorld(NUM_SQUIDS);
    initGraphs();
    graphsEnabled = 1;
    int bridges = 0;
    for (int r = 0; r < ROWS; ++r) {
        int y = 10 + 4 * r, x = 10;
        for (int i = 0; i < 4; ++i)
            put(TYPE_ISLE, x++, y, 10);
        for (int i = 0; i < SPAN; ++i, ++bridges)
            put(TYPE_BRIDGE, x++, y, 10 * 3);
        for (int i = 0; i < 4; ++i)
            put(TYPE_ISLE, x++, y, 10);
    }
    resetBridges();
    return bridges;
}

void BM_BridgeSweepDueFrame(benchmark::State& state)
{
    KeepProgramFlags keep;
    int bridges = buildBoard();
    frameGameTime = 1000.0;
    frameDelta = 1.0 / 75;
    double total = 0;
    for (auto _ : state) {
        frameGameTime += 10.0;  // due: the whole window in this frame
        auto t0 = std::chrono::steady_clock::now();
        bridgeSweep();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    double perRun = total / (double)state.iterations();
    state.counters["run_ms"] = perRun;
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["budget_pct"] = 100.0 * perRun / FRAME_BUDGET_MS;
    state.counters["bridges"] = bridges;
    // The other squids' classes come back with the next board.
    getType(TYPE_BRIDGE)->factory = nullptr;
    initSquidWorld(NUM_SQUIDS);
}
BENCHMARK(BM_BridgeSweepDueFrame)->Unit(benchmark::kMillisecond);

}  // namespace
