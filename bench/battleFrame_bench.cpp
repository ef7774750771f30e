// One whole battle frame on the game server, through the parts the main
// loop runs in its order: the network flush, clock and tick, the idle work
// (bridges, gumps), the computer players, the kernel (guns, missiles,
// walkers, burning), the geysers, the battle timers and the renderer's
// frame.  8 players on their home islands with their brains, 2,000 pieces,
// 200 guns firing, 300 walkers on paths, 100 burning pieces, and 7 clients
// linked over loopback TCP that receive what the server broadcasts.  Each
// part's CPU time is a counter; the goal is below 4 ms of CPU a frame (30 %
// of the 13.3 ms frame at 75 frames a second).  The board is built afresh
// for every run and the frames step a fixed game time, so every repetition
// plays the same frames.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchState.h"
#include "bench/brainBoard.h"
#include "eightPlayerBoard.h"
#include "ai/Ai.h"
#include "ai/aiParams.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "core/squid.h"
#include "core/template.h"
#include "display/ColorSort.h"
#include "display/Particle.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "gumps/Gump.h"
#include "net/ClientBoard.h"
#include "net/loginStatus.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/ChunkMap.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/burning.h"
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
#include "world/worldTick.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;
constexpr double GOAL_MS = 4.0;
constexpr int CLIENTS = 7;
constexpr int PIECES = 2000;
constexpr int GUNS = 200;
constexpr int WALKERS = 300;
constexpr int BURNING = 100;

double cpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The server's ends of the 7 client links and the clients' sockets, which
// the frame's bytes are drained from outside the timed parts.
struct Links {
    NetSocket listener;
    std::vector<Transceiver*> clients;
    long drained = 0;

    bool open()
    {
        NetAddress a;
        a.parse("tcp,127.0.0.1:0,sn");
        if (!listener.open(a))
            return false;
        for (int id = 2; id < 2 + CLIENTS; ++id) {
            NetAddress c;
            c.parse("tcp,127.0.0.1:0,cnb", listener.address.port());
            Transceiver* client = new Transceiver(0, c, LINK_BUFFER);
            clients.push_back(client);
            for (int spin = 0; listener.accept() == 0; ++spin)
                if (spin > 50000000)
                    return false;
            Transceiver* served = new Transceiver(id, listener, LINK_BUFFER);
            for (int spin = 0; client->socket.isConnected() == 0; ++spin)
                if (spin > 50000000)
                    return false;
            served->setBuffered(1);
            setTransceiver(id, served);
        }
        return true;
    }
    void drain()
    {
        static uint8_t sink[1 << 16];
        for (Transceiver* c : clients)
            for (;;) {
                ssize_t n = recv(c->socket.handle, sink, sizeof sink, MSG_DONTWAIT);
                if (n <= 0)
                    break;
                drained += n;
            }
    }
    void close()
    {
        resetTransceiversForTest();
        for (Transceiver* c : clients)
            releaseTransceiver(c);
        clients.clear();
        listener.close();
    }
};

MainSquid* make(int type, float x, float y, int owner)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    if (!s)
        return nullptr;
    s->setPlayerId(owner);
    s->setHitPoints(typeOf(type).maxHitPoints);
    s->popAt(x, y, 0);
    return s;
}

struct Battle {
    std::vector<int> walkers;
    std::vector<BoardCoord> walkFrom, walkTo;
    std::vector<bool> outward;
    int items = 0, alive = 0, burning = 0;

    bool build();
    void rewalk();
};

bool Battle::build()
{
    assertDialogHook = [](const char*, const char*, const char*) {};
    throwExceptionOnAssert = 0;
    static FILE* devNull = fopen("/dev/null", "w");
    traceStream = devNull;
    tracelevel = 0;
    // The screen and its tables first, as at start-up.
    delete theRenderer;
    theRenderer = nullptr;
    closeScreen();
    initScreen();
    initDibSurface();
    setScreenMode(SM_BACK_BUFFER_DIB);
    std::string pal = std::string(benchDataDir()) + "/game.col";
    loadPalette(pal.c_str(), 0);
    initColorSort();
    buildColourTables();
    initParticleSystems();
    if (!loadTypesFrom(benchDataDir(), false))
        return false;
    buildAllTypeRemaps();
    if (!buildEightPlayerBoard(true))
        return false;
    brainBoard::layGeysers(16);
    for (int p = 1; p <= 8; ++p)
        if (brainBoard::giveHomeVortex(p))
            rebuildGraphs(false);

    createRenderer();
    // The view of player 1, over the middle of the home island.
    BoardRect home = islandList.rect(getPlayer(1)->startIsland);
    theRenderer->centreOnBoardPoint((home.x0 + home.x1) / 2, (home.y0 + home.y1) / 2);
    theRenderer->applyScroll();
    theRenderer->publishView();
    BoardCoord a = screenToBoard(0, 0), b = screenToBoard(640, 480);
    // Half the pieces in view, the other half over the rest of the board;
    // the guns stand among them, each beside pieces of other players.
    static const int pieceKinds[] = {TYPE_RAIN_FACTORY, TYPE_WIND_FACTORY, TYPE_WIND_BLOCKER, TYPE_PUZZLE_PIECE};
    std::vector<int> pieces;
    std::vector<BoardCoord> at;
    for (int i = 0; i < PIECES; ++i) {
        float x, y;
        if (i % 2 == 0) {
            x = a.x + 3 + (float)((i * 37) % 997) / 997.0f * (b.x - a.x - 6);
            y = a.y + 3 + (float)((i * 53) % 991) / 991.0f * (b.y - a.y - 6);
        } else {
            x = 20.5f + (float)((i * 37) % 211);
            y = 20.5f + (float)((i * 59) % 211);
        }
        MainSquid* s = make(pieceKinds[i % 4], x, y, 1 + i % 8);
        if (!s)
            return false;
        pieces.push_back(s->getSid());
        at.push_back(BoardCoord{x, y});
    }
    static const int gunKinds[] = {TYPE_SUN_CANNON, TYPE_SUN_ARCHER, TYPE_THUNDER_ARCHER, TYPE_RAIN_CANNON};
    for (int i = 0; i < GUNS; ++i) {
        const BoardCoord& near = at[(size_t)(i * 10) % at.size()];
        if (!make(gunKinds[i % 4], near.x + 1.5f, near.y + 1.5f, 1 + (i + 3) % 8))
            return false;
    }
    // A hundred of the pieces that stand burn, at a third of their hit points.
    for (size_t i = 0, lit = 0; i < pieces.size() && lit < BURNING; i += 7) {
        if (squidAt(pieces[i])->isFree())
            continue;
        ++lit;
        MainSquid* s = mainSquidAt(pieces[i]);
        s->setHitPoints(typeOf(s->getType()).maxHitPoints / 3);
        burning += startBurning(s->getSid()) != nullptr;
    }
    // Walkers on the home islands, to and fro between corners of the island.
    for (int i = 0; i < WALKERS; ++i) {
        int p = 1 + i % 8;
        BoardRect r = islandList.rect(getPlayer(p)->startIsland);
        BoardCoord from{r.x0 + 4.5f + (float)(i / 8 % 6), r.y0 + 4.5f + (float)(i / 48 % 6)};
        BoardCoord to{r.x1 - 4.5f - (float)(i / 8 % 6), r.y1 - 4.5f - (float)(i / 48 % 6)};
        MainSquid* w = make(i % 2 ? TYPE_WIND_WALKER : TYPE_RAIN_WALKER, from.x, from.y, p);
        if (!w)
            return false;
        walkers.push_back(w->getSid());
        walkFrom.push_back(from);
        walkTo.push_back(to);
        outward.push_back(true);
    }
    rewalk();
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 0.5f;
    for (int p = 1; p <= 8; ++p)
        createAi(p, params);
    static DrawItem drawn[DRAW_LIST_SIZE];
    items = buildSquidDrawList(a.x, a.y, b.x, b.y, drawn, DRAW_LIST_SIZE);
    for (int sid : pieces)
        alive += !squidAt(sid)->isFree();
    return true;
}

// Walkers that arrived set off back to where they came from.
void Battle::rewalk()
{
    for (size_t i = 0; i < walkers.size(); ++i) {
        Squid* s = squidAt(walkers[i]);
        if (s->isFree() || hasPathProcess(walkers[i]))
            continue;
        const BoardCoord& to = outward[i] ? walkTo[i] : walkFrom[i];
        startPathProcess(walkers[i], to.x, to.y, 0, 0, 0, 0);
        outward[i] = !outward[i];
    }
}

void tearDown()
{
    destroyAllAi();
    Kernel::killAll();
    delete theRenderer;
    theRenderer = nullptr;
    tearDownEightPlayerBoard();
    closeScreen();
}

enum Part { NET_FLUSH, NET_TICK, IDLE, BRAINS, KERNEL, WORLD, RENDER, PARTS };
const char* const partNames[PARTS] = {"flush_ms", "tick_ms", "idle_ms", "brains_ms", "kernel_ms", "world_ms",
                                      "render_ms"};

void BM_WholeBattleFrame(benchmark::State& state)
{
    KeepProgramFlags keep;
    // The frame clocks from the same start in every run.
    frameGameTime = frameRealTime = 100.0;
    frameCounter = 0;
    Battle battle;
    Links links;
    if (!battle.build()) {
        state.SkipWithError("no board (set QM_DATA_DIR)");
        tearDown();
        return;
    }
    if (!links.open()) {
        state.SkipWithError("no loopback links");
        links.close();
        tearDown();
        return;
    }
    requestFullRedraw();
    theRenderer->render();
    theRenderer->present();
    double part[PARTS] = {};
    double fullMs = 0;
    long frames = 0, missiles = 0, walking = 0, dirtyRects = 0, fulls = 0;
    double dirtyArea = 0;
    for (auto _ : state) {
        // The game clock of a frame at 75 frames a second.
        frameGameTime += 1.0 / 75.0;
        frameRealTime += 1.0 / 75.0;
        double t0 = cpuMs();
        flushTransceivers();
        updateNetClock();
        double t1 = cpuMs();
        tickTransceivers();
        double t2 = cpuMs();
        updateBridges();
        GumpTables::flushKillList();
        GumpTables::runIdleGumps();
        double t3 = cpuMs();
        runAiPlayers();
        double t4 = cpuMs();
        Kernel::runAll();
        double t5 = cpuMs();
        updateGeysers();
        battleTimers();
        double t6 = cpuMs();
        state.PauseTiming();
        for (int i = 0; i < theRenderer->dirtyCount; ++i) {
            const ScreenRect& r = theRenderer->dirtyRects[i];
            dirtyArea += (double)(r.x1 - r.x0) * (r.y1 - r.y0);
        }
        dirtyRects += theRenderer->dirtyCount;
        fulls += fullRedraw != 0;
        state.ResumeTiming();
        theRenderer->render();
        theRenderer->present();
        theRenderer->publishView();
        double t7 = cpuMs();
        part[NET_FLUSH] += t1 - t0;
        part[NET_TICK] += t2 - t1;
        part[IDLE] += t3 - t2;
        part[BRAINS] += t4 - t3;
        part[KERNEL] += t5 - t4;
        part[WORLD] += t6 - t5;
        part[RENDER] += t7 - t6;
        ++frames;
        // Untimed: every tenth frame the whole screen is drawn once more and
        // timed on its own; the clients read their bytes; arrived walkers
        // turn back.
        state.PauseTiming();
        if (frames % 10 == 0) {
            double f0 = cpuMs();
            requestFullRedraw();
            theRenderer->render();
            theRenderer->present();
            fullMs += cpuMs() - f0;
        }
        links.drain();
        for (int sid : battle.walkers)
            walking += hasPathProcess(sid) != 0;
        battle.rewalk();
        for (int cursor = 1; Kernel::findNextOfType(missileProcessType, cursor) > 0;)
            ++missiles;
        state.ResumeTiming();
    }
    double total = 0;
    for (int p = 0; p < PARTS; ++p) {
        state.counters[partNames[p]] = part[p] / (double)frames;
        total += part[p];
    }
    double perFrame = total / (double)frames;
    state.counters["frame_cpu_ms"] = perFrame;
    state.counters["goal_ms"] = GOAL_MS;
    state.counters["budget_pct"] = 100.0 * perFrame / FRAME_BUDGET_MS;
    state.counters["full_redraw_ms"] = fullMs / (double)(frames / 10 ? frames / 10 : 1);
    state.counters["items_on_screen"] = battle.items;
    state.counters["pieces"] = battle.alive;
    state.counters["burning"] = battle.burning;
    state.counters["dirty_rects"] = (double)dirtyRects / (double)frames;
    state.counters["dirty_pct"] = 100.0 * dirtyArea / (640.0 * 480.0) / (double)frames;
    state.counters["full_frames"] = (double)fulls;
    state.counters["missiles"] = (double)missiles / (double)frames;
    state.counters["walking"] = (double)walking / (double)frames;
    state.counters["client_kB_per_frame"] = (double)links.drained / 1024.0 / (double)frames;
    links.close();
    tearDown();
}
// The same 300 frames from the same board in every repetition.
BENCHMARK(BM_WholeBattleFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
