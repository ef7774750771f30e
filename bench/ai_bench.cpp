// The computer players' frame: 8 brains on a board of 8 home islands with
// vortices, priests and geysers, each brain's share of a frame of the driver
// (the goal below 2 ms a brain against the 13.3 ms frame; the driver flags
// 0.1 s), and the priest's building-site search slice (0.03 s at most).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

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

const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

int canonOfSize(int w, int h)
{
    for (int c = 0; c < TERRITORY_CANONS; ++c) {
        Terr t;
        t.bytes[0] = (uint8_t)c;
        int cw = 0, ch = 0;
        terrSize(t, &cw, &ch);
        if (cw == w && ch == h && terrCellCount(t) == w * h)
            return c;
    }
    return -1;
}

BoardCoord placeOn(const BoardRect& r, int type, int player)
{
    float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    for (int d = 0; d < 20; ++d)
        for (int y = (int)cy - d; y <= (int)cy + d; ++y)
            for (int x = (int)cx - d; x <= (int)cx + d; ++x)
                if (typeOf(type).canPlaceAt(0, (float)x, (float)y, 0, player, 0))
                    return BoardCoord{(float)x, (float)y};
    return BoardCoord{-1, -1};
}

bool buildBoardOnce();
bool buildBusyBoard()
{
    // Built afresh for every benchmark: the others leave boards of their own.
    return buildBoardOnce();
}

bool buildBoardOnce()
{
    assertDialogHook = [](const char*, const char*, const char*) {};
    throwExceptionOnAssert = 0;
    if (!loadTypesFrom(dataDir(), false))
        return false;
    static FILE* devNull = fopen("/dev/null", "w");
    traceStream = devNull;
    server = boss = 1;
    inBattleMode = 1;
    graphsEnabled = 1;
    // What an earlier build left: its brains, forts and board, and the
    // configuration of another benchmark.
    theConfiguration.clear();
    theConfiguration.appendText("; no keys: every value is its default\r\n");
    destroyAllAi();
    Kernel::killAll();
    resetCarriers();
    resetGeyserState();
    closeAllTemplates();
    initSquidWorld(NUM_SQUIDS);
    islandList.reset();
    worldChunkMap = ChunkMap();
    resetTerrainState();
    createPlayers();
    resetPriests();
    installWorldServices();
    installDamageable();
    installGeysers();
    installCarriers();
    installPriestsAndAltars();
    installVortices();
    installFactories();
    installUnitOrders();
    playerServices.setStatusNotice = [](int, int, int, int) {};
    playerServices.tell = [](const char*) {};
    playerServices.refreshVormPowerDisplay = [] {};
    frameGameTime = 100;
    setMyPlayerId(1, 1);
    int homeCanon = canonOfSize(2, 2);
    for (int p = 1; p <= 8; ++p) {
        Player* pl = getPlayer(p);
        pl->subId = 3000 + p;
        pl->flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
        Template& t = templates[p];
        char name[16];
        snprintf(name, sizeof name, "fort%d", p);
        t.create(name, p);
        t.writeSubscriber(pl->subId, name);
        Terr list[TERRITORY_COUNT];
        list[0].bytes[0] = (uint8_t)homeCanon;
        list[0].bytes[1] = 1 | 2 | 4;
        list[0].bytes[3] = (uint8_t)(50 + p);
        t.writeTerritory(list);
        createPlayerSquid(p);
        makeBattleIsland(p);
        if (pl->startIsland == NO_START_ISLAND)
            return false;
        setMoney(p, 6500);
    }
    rebuildGraphs(false);
    for (int p = 1; p <= 8; ++p) {
        BoardRect r = islandList.rect(getPlayer(p)->startIsland);
        BoardCoord at = placeOn(r, TYPE_PRIEST, p);
        MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
        priest->playerId = (uint8_t)p;
        priest->popAt(at.x, at.y, pfFIRST_POP);
        BoardCoord v = placeOn(r, TYPE_WIND_VORTEX, p);
        MainSquid* vortex = static_cast<MainSquid*>(createSquid(TYPE_WIND_VORTEX, ALLOC_SERVER));
        vortex->playerId = (uint8_t)p;
        vortex->popAt(v.x, v.y, pfFIRST_POP);
        setIslandVortex(getPlayer(p)->startIsland, vortex->getSid());
    }
    SeededRandom rng;
    rng.seed = 4242;
    BoardRect field;
    field.set(20, 20, 236, 236);
    placeGeysersIn(16, rng, field, true, false, true);
    rebuildGraphs(false);
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 0.5f;
    for (int p = 1; p <= 8; ++p)
        createAi(p, params);
    return true;
}

void step()
{
    frameGameTime += 1.0 / 30;
    frameRealTime = FullTime::realTime();
    runAiPlayers();
    Kernel::runAll();
}

// One frame of the driver with 8 brains, after a minute of play has
// filled the board with their carriers, pieces and bridges.
void BM_EightBrainsFrame(benchmark::State& state)
{
    if (!buildBusyBoard()) {
        state.SkipWithError("no board");
        return;
    }
    for (int i = 0; i < 30 * 60; ++i)
        step();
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
}
BENCHMARK(BM_EightBrainsFrame)->Unit(benchmark::kMicrosecond);

// The priest's site search over the home island in one slice, with the
// 0.03 s limit of a frame.
void BM_SiteSearchSlice(benchmark::State& state)
{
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
}
BENCHMARK(BM_SiteSearchSlice)->Unit(benchmark::kMicrosecond);

}  // namespace
