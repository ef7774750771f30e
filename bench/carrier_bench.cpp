// Carriers: the nearest geyser by travel time for one of 50 carriers (a
// path search per candidate that beats the best so far), and one frame of
// the kernel with 200 walkers on their paths.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/spot.h"
#include "core/squid.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "world/carrier.h"
#include "world/carrierWork.h"
#include "world/graph.h"
#include "world/nugget.h"

namespace {

// Both benchmarks build the same walled island with prepareBoard, place their pieces through make
// and finish with tearDown. One asks nearestGeyser for a different carrier in each iteration. The
// other gives walkers path processes and advances the game clock by hand before each
// Kernel::runAll. The types, path hooks and flags are globals, so tearDown has to undo what
// prepareBoard set before another benchmark runs.
constexpr int SIDE = 120;  // the island: cells 10 .. 10 + SIDE - 1 both ways
constexpr int FROM = 10;

VeltType& define(int type, uint32_t genus, int foot)
{
    // Returns the table entry itself, so callers can add speed, cost or a factory, or replace the
    // 40 frames, as the geyser does.
    VeltType& t = *getType(type);
    t.genus = genus;
    t.footX = t.footY = foot;
    t.numFrames = 40;
    return t;
}

// One big island with short walls on every tenth row, two players, the
// carrier classes and player 1's temple in a corner.
void prepareBoard()
{
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    // The table is emptied before the define calls, which fill in just the types this board uses.
    initEmptyTypeTable();
    initForms();
    Kernel::reset();
    createPlayers();
    resetGeyserState();
    clearSpotArray();
    server = boss = 1;
    inBattleMode = 1;
    graphsEnabled = 0;  // one island: the path finder's own graph hook answers
    frameGameTime = 1000.0;
    define(TYPE_ISLE, gISLAND, 1);
    VeltType& walker = define(TYPE_WIND_WALKER, gWALKER, 1);
    // The factory makes createSquid build a Carrier for this type, which the benchmarks rely on
    // when they call make.
    walker.factory = &squidFactory<Carrier>;
    walker.speed = 4.0f;
    walker.turningSpeed = 360.0f;
    VeltType& geyser = define(TYPE_GEYSER, gGEYSER, 3);
    geyser.factory = &Geyser::create;
    geyser.cost = 900;
    geyser.numFrames = 1;
    define(TYPE_WIND_VORTEX, gVORTEX, 3);
    define(TYPE_NUGGET, gNUGGET, 1).cost = 30;
    // Island cells answer 1 and other cells 254. Both are nonzero, so the connect hook answers 1
    // for either, and it is left to the path search to find the walls.
    pathGraphAtHook = [](float x, float y) { return (spotAtPoint(x, y) & SPOT_ISLAND) ? 1 : 254; };
    pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; };
    installCarriers();
    for (int y = FROM; y < FROM + SIDE; ++y)
        for (int x = FROM; x < FROM + SIDE; ++x) {
            // A wall is a stretch of cells without tiles. Rows 10, 20 up to 120 have gaps where x
            // % 40 is 0 to 4, so at x 40 to 44, 80 to 84 and 120 to 124. That is 12 rows of 105
            // missing cells, leaving 13,140 tiles of 14,400.
            bool wall = y % 10 == 0 && (x % 40) > 4;
            if (wall)
                continue;
            MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_PREDICTABLE));
            s->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        }
}

MainSquid* make(int type, float x, float y, int owner)
{
    MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    // The owner is set before popAt, so the piece already has its player when it enters the board.
    m->playerId = (uint8_t)owner;
    m->popAt(x, y, pfFIRST_POP);
    return m;
}

void tearDown()
{
    // Processes end while the path hooks they may use are still in place.
    Kernel::killAll();
    pathWorld = PathWorldServices();
    pathGraphAtHook = nullptr;
    pathCellsConnectHook = nullptr;
    server = boss = 0;
    inBattleMode = 0;
    graphsEnabled = 1;
}

void BM_NearestGeyserFor50Carriers(benchmark::State& st)
{
    KeepProgramFlags keep;
    prepareBoard();
    int home = make(TYPE_WIND_VORTEX, FROM + 3, FROM + 3, 1)->getSid();
    getPlayer(1)->setTempleSids(home, 0);
    // Multiplying and wrapping scatters the geysers the same way in every run: i = 3 gives x = 18
    // + 111 % 108 = 21 and y = 22 + 159 % 104 = 77.
    for (int i = 0; i < MAX_TRAVEL_CANDIDATES; ++i)
        make(TYPE_GEYSER, (float)(FROM + 8 + (i * 37) % (SIDE - 12)), (float)(FROM + 12 + (i * 53) % (SIDE - 16)), 0);
    std::vector<int> carriers;
    for (int i = 0; i < 50; ++i)
        carriers.push_back(make(TYPE_WIND_WALKER, (float)(FROM + 2 + (i * 17) % (SIDE - 4)),
                                (float)(FROM + 2 + (i * 29) % (SIDE - 4)), 1)
                               ->getSid());
    // How many candidates a search can reach from the drop-off.
    int reachable = 0;
    BoardRect from = mainSquidAt(home)->getFootprintRect();
    for (int k = 0; k < geyserList.size(); ++k) {
        BoardRect r = mainSquidAt(geyserList[k])->getFootprintRect();
        // Each probe runs between the exit points that the two footprints have toward each other,
        // and is done before the timed loop.
        BoardCoord a = from.exitPointToward(r.centre(), 1), b = r.exitPointToward(from.centre(), 1);
        Path path;
        reachable += bexGo(&path, a.x, a.y, b.x, b.y, PATH_AXIS_ONLY, carriers[0]);
    }
    st.counters["reachable"] = reachable;
    size_t i = 0;
    int found = 0;
    for (auto _ : st) {
        // Takes the carriers in turn, so the average covers different starting points; after 50
        // iterations each has been asked once.
        found = nearestGeyser(carriers[i++ % carriers.size()]);
        benchmark::DoNotOptimize(found);
    }
    st.counters["found"] = found != 0;
    tearDown();
}
BENCHMARK(BM_NearestGeyserFor50Carriers)->Unit(benchmark::kMillisecond);

void BM_FrameWith200MovingWalkers(benchmark::State& st)
{
    KeepProgramFlags keep;
    prepareBoard();
    std::vector<int> walkers;
    // Ten rows of 20 walkers, five cells apart, on the odd rows 11 to 29, which miss the walls.
    // Walker 45 stands at x 36, y 15.
    for (int i = 0; i < 200; ++i)
        walkers.push_back(
            make(TYPE_WIND_WALKER, (float)(FROM + 1 + (i % 20) * 5), (float)(FROM + 1 + (i / 20) * 2), 1)->getSid());
    auto reorder = [&] {
        int started = 0;
        for (size_t k = 0; k < walkers.size(); ++k)
            if (!hasPathProcess(walkers[k])) {
                MainSquid* m = mainSquidAt(walkers[k]);
                // The goal is in the other half at the same x: from y below 70 to 127, otherwise
                // to 12. Walkers thus go back and forth and must detour through the gaps.
                float ty = m->y < FROM + SIDE / 2 ? (float)(FROM + SIDE - 3) : (float)(FROM + 2);
                started += startPathProcess(walkers[k], m->x, ty, 0, 0, 0, 0) != nullptr;
            }
        return started;
    };
    // The first paths are searched before timing starts, so the first frame already has walkers to
    // move.
    reorder();
    long frames = 0;
    for (auto _ : st) {
        frameGameTime += 1.0 / 64;
        Kernel::runAll();
        // New orders come once per 64 frames, one second of game time, with the timer paused so
        // that their path searches are not counted.
        if (++frames % 64 == 0) {
            st.PauseTiming();
            reorder();
            st.ResumeTiming();
        }
    }
    int moving = 0;
    // Shows how many walkers still had a path at the end, and so how full the load was.
    for (int w : walkers)
        moving += hasPathProcess(w) != 0;
    st.counters["moving"] = moving;
    tearDown();
}
BENCHMARK(BM_FrameWith200MovingWalkers)->Unit(benchmark::kMillisecond);

}  // namespace
