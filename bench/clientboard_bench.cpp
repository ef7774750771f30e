// Board replication: the compressed size of squid updates over a board of
// the generated data set (the whole board sent to a joining player, and the
// updates of units moving in play), beside the 24 bytes of a full state;
// and the draw lists of one frame (the whole play area and twenty small
// dirty rectangles), beside the 13.3 ms of a frame at 75 frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "display/Renderer.h"
#include "net/ClientBoard.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;

const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

std::vector<int> units;

// Island tiles over 64 by 64 cells, about 2,500 pieces of the data set's
// world types on whole cells for four owners, and 300 units between cells
// with part of their hit points.  Answers false when the data set is missing.
bool setUpBoard()
{
    Kernel::killAll();
    units.clear();
    throwExceptionOnAssert = 0;
    // Plain squids only: no world classes another board installed.
    for (int t = 0; t < NUM_TYPES; ++t)
        registerTypeFactory(t, nullptr);
    if (!loadTypesFrom(dataDir(), false))
        return false;
    server = boss = 1;
    inBattleMode = 1;
    // The view unscrolled and unzoomed: the screen shows the board's
    // top-left corner, where the pieces stand.
    boardView = ViewRecord{};
    initSquidWorld(NUM_SQUIDS);
    std::mt19937 rng(11);
    for (int y = 2; y < 66; ++y)
        for (int x = 2; x < 66; ++x) {
            MainSquid* t = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_PREDICTABLE));
            if (!t)
                return false;
            t->frame = (uint8_t)(rng() % 4);
            t->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        }
    std::vector<int> pieces, movers;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        if (!v.shapeTable || v.numFrames <= 0 || (v.genus & (gISLAND | gBRIDGE)))
            continue;
        ((v.genus & (gWALKER | gBALLOON | gFLYER)) ? movers : pieces).push_back(t);
    }
    if (pieces.empty() || movers.empty())
        return false;
    for (int i = 0; i < 2500; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(pieces[rng() % pieces.size()], ALLOC_SERVER));
        if (!s)
            return false;
        s->playerId = (uint8_t)(1 + (i / 625));
        s->popAt((float)(10 + rng() % 54), (float)(10 + rng() % 54), pfDONT_TRANSMIT);
    }
    for (int i = 0; i < 300; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(movers[rng() % movers.size()], ALLOC_SERVER));
        if (!s)
            return false;
        s->playerId = (uint8_t)(1 + rng() % 4);
        if (s->hasHitPoints())
            s->hitPoints = (int16_t)(s->getMaxHitPoints() * (int)(1 + rng() % 9) / 10);
        s->frame = (uint8_t)(rng() % (unsigned)std::max(1, s->getNumFrames()));
        s->popAt(10.0f + (float)(rng() % 5400) / 100.0f, 10.0f + (float)(rng() % 5400) / 100.0f, pfDONT_TRANSMIT);
        units.push_back(s->getSid());
    }
    units.shrink_to_fit();
    return true;
}

// The whole board as a joining player gets it: every server-sid world
// squid, surfaces first, with the same-player compression on.
void BM_CompressBoardSend(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpBoard()) {
        state.SkipWithError("the data set did not load");
        return;
    }
    cs = 1;
    uint8_t out[TRANSMIT_BUFFER_SIZE];
    long long updates = 0, bytes = 0;
    for (auto _ : state) {
        setSamePlayerCompression(1);
        for (int pass = 0; pass < 2; ++pass)
            for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
                Squid* s = squidAt(sid);
                if (s->isFree() || s->isForm() || ((s->getTypeFlags() & TYPE_FLAG_SURFACE) != 0) != (pass == 0))
                    continue;
                bytes += s->writeState(out);
                ++updates;
            }
        setSamePlayerCompression(0);
    }
    state.counters["bytes_per_update"] = (double)bytes / (double)updates;
    state.counters["full_state_bytes"] = SQUID_STATE_LENGTH;
    state.counters["percent_of_full"] = 100.0 * (double)bytes / (double)(updates * SQUID_STATE_LENGTH);
    state.counters["updates"] = (double)updates / (double)state.iterations();
}
BENCHMARK(BM_CompressBoardSend)->Unit(benchmark::kMillisecond);

// Units stepping between cells in play (no same-player compression).
void BM_CompressUnitMoves(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpBoard()) {
        state.SkipWithError("the data set did not load");
        return;
    }
    cs = 1;
    setSamePlayerCompression(0);
    uint8_t out[TRANSMIT_BUFFER_SIZE];
    long long updates = 0, bytes = 0;
    for (auto _ : state) {
        for (int sid : units) {
            MainSquid* s = mainSquidAt(sid);
            s->x += 0.01f;
            bytes += s->writeState(out);
            s->x -= 0.01f;
            ++updates;
        }
    }
    state.counters["bytes_per_update"] = (double)bytes / (double)updates;
    state.counters["full_state_bytes"] = SQUID_STATE_LENGTH;
    state.counters["percent_of_full"] = 100.0 * (double)bytes / (double)(updates * SQUID_STATE_LENGTH);
}
BENCHMARK(BM_CompressUnitMoves)->Unit(benchmark::kMicrosecond);

void reportFrame(benchmark::State& state, double totalMs, long long items)
{
    double perFrame = totalMs / (double)state.iterations();
    state.counters["frame_ms"] = perFrame;
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["budget_pct"] = 100.0 * perFrame / FRAME_BUDGET_MS;
    state.counters["items"] = (double)items / (double)state.iterations();
}

// Both draw lists over a play area of 640 by 400 pixels (the screen above
// the bottom bar).
void BM_DrawListsPlayArea(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpBoard()) {
        state.SkipWithError("the data set did not load");
        return;
    }
    static DrawItem items[DRAW_LIST_SIZE], tiles[TILE_LIST_SIZE];
    static TileRow rows[TILE_ROW_BLOCK];
    BoardCoord a = screenToBoard(0, 0), b = screenToBoard(640, 400);
    double ms = 0;
    long long n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int full = 0;
        int r = buildTileDrawList(a.x, a.y, b.x, b.y, rows, tiles, TILE_LIST_SIZE, &full);
        int s = buildSquidDrawList(a.x, a.y, b.x, b.y, items, DRAW_LIST_SIZE);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        for (int k = 0; k < r; ++k)
            n += rows[k].count;
        n += s;
        benchmark::DoNotOptimize(full);
    }
    reportFrame(state, ms, n);
}
BENCHMARK(BM_DrawListsPlayArea)->Unit(benchmark::kMillisecond);

// Twenty dirty rectangles of 40 by 40 pixels, as an ordinary frame has.
void BM_DrawListsTwentyRects(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!setUpBoard()) {
        state.SkipWithError("the data set did not load");
        return;
    }
    static DrawItem items[DRAW_LIST_SIZE], tiles[TILE_LIST_SIZE];
    static TileRow rows[TILE_ROW_BLOCK];
    std::mt19937 rng(9);
    double ms = 0;
    long long n = 0;
    for (auto _ : state) {
        BoardCoord corners[20][2];
        for (int k = 0; k < 20; ++k) {
            int x = (k % 5) * 128 + (int)(rng() % 80), y = (k / 5) * 120 + (int)(rng() % 72);
            corners[k][0] = screenToBoard(x, y);
            corners[k][1] = screenToBoard(x + 40, y + 40);
        }
        auto t0 = std::chrono::steady_clock::now();
        for (auto& c : corners) {
            int full = 0;
            int r = buildTileDrawList(c[0].x, c[0].y, c[1].x, c[1].y, rows, tiles, TILE_LIST_SIZE, &full);
            int s = buildSquidDrawList(c[0].x, c[0].y, c[1].x, c[1].y, items, DRAW_LIST_SIZE);
            for (int k = 0; k < r; ++k)
                n += rows[k].count;
            n += s;
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    reportFrame(state, ms, n);
}
BENCHMARK(BM_DrawListsTwentyRects)->Unit(benchmark::kMicrosecond);

}  // namespace
