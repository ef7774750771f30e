// Flyers of a full battle, per frame: the game server's target search of 50
// flyers among 2,000 enemy pieces, the formation count of 50 flyers on
// targets that other flyers attack, and 50 flyer processes running a frame.
// The frame budget is 13.3 ms (75 frames a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/squid.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "world/flyer.h"

namespace {

constexpr double kFrameBudgetMs = 13.3;

// Sets up a board with three flyer types and one building type as their prey. The type table is
// emptied before any entry is written, and installFlyers has to run before the loop, which reads
// the factories it registers.
void setUpTypes()
{
    server = boss = 1;
    inBattleMode = 1;
    inFortMode = 0;
    Kernel::killAll();
    initEmptyTypeTable();
    initSquidWorld(NUM_SQUIDS);
    createPlayers();
    installFlyers();
    static const int flyers[] = {TYPE_RAIN_FLYER, TYPE_SUN_FLYER, TYPE_WIND_FLYER};
    for (int type : flyers) {
        VeltType& t = *getType(type);
        t.footX = t.footY = 1;
        t.numFrames = 28;
        t.group = NO_GROUP;
        t.theme = type == TYPE_RAIN_FLYER ? THEME_RAIN : type == TYPE_WIND_FLYER ? THEME_WIND : THEME_SUN;
        t.genus = gFLYER;
        t.speed = 4;
        t.range = 8;
        t.hpPerSec = 10;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = 100;
        // An emptied table entry has to be given its class again; this takes it from the registry,
        // so createSquid makes real flyers and not plain squids.
        t.factory = registeredTypeFactory(type);
    }
    VeltType& p = *getType(TYPE_RAIN_FACTORY);
    p.footX = p.footY = 3;
    p.numFrames = 1;
    p.group = NO_GROUP;
    p.genus = gFACTORY;
    p.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
    // A large reserve, so that targets outlast the shots of a long run.
    p.maxHitPoints = 30000;
    p.factory = &squidFactory<Damageable>;
}

// Owner and hit points are set before popAt puts the squid on the board, so it never stands there
// without them.
MainSquid* place(int type, float x, float y, int owner)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    s->setPlayerId(owner);
    s->setHitPoints(typeOf(type).maxHitPoints);
    s->popAt(x, y, 0);
    return s;
}

// 2,000 enemy pieces over a 100 x 100 field and 50 flyers (rain and sun)
// among them, each with its process.
struct Battle {
    // Sids are kept instead of pointers because a squid may be gone by the end of the run, and the
    // destructor can still ask whether its slot is free.
    std::vector<int> pieces, flyers;
    Battle()
    {
        setUpTypes();
        Kernel::reset();
        frameGameTime = 10.0;
        // Multiplying by 37 visits all 100 columns before one repeats, which scatters the pieces
        // without a random generator. The y term multiplies first and then divides whole numbers:
        // piece 3 gets 159 / 7 = 22 and stands at (31.5, 42.5).
        for (int i = 0; i < 2000; ++i)
            pieces.push_back(
                place(TYPE_RAIN_FACTORY, 20.5f + (float)((i * 37) % 100), 20.5f + (float)((i * 53 / 7) % 100), 2)
                    ->getSid());
        // Odd numbers are sun flyers and even ones rain flyers, 25 of each, all owned by player 1
        // against the pieces of player 2.
        for (int i = 0; i < 50; ++i)
            flyers.push_back(place(i % 2 ? TYPE_SUN_FLYER : TYPE_RAIN_FLYER, 20.0f + (float)((i * 13) % 100),
                                   20.0f + (float)((i * 29) % 100), 1)
                                 ->getSid());
    }
    // Stops the processes first, so none is left running for a squid that is being destroyed.
    // Slots already free are skipped, and the free list is rebuilt once everything is gone.
    ~Battle()
    {
        Kernel::killAll();
        for (int sid : flyers)
            if (!squidAt(sid)->isFree())
                mainSquidAt(sid)->destroy(0);
        for (int sid : pieces)
            if (!squidAt(sid)->isFree())
                mainSquidAt(sid)->destroy(0);
        Kernel::reset();
        rebuildServerFreeList();
    }
};

}  // namespace

static void BM_FlyerFindTarget50Among2000(benchmark::State& state)
{
    KeepProgramFlags keep;
    Battle b;
    long found = 0;
    for (auto _ : state) {
        for (int sid : b.flyers) {
            FlyerProcess* p = flyerProcessOf(sid);
            // Forgets the last target, so every pass makes a full search and doesn't begin from an
            // earlier result.
            p->data.setTargetSid(0);
            p->findTarget();
            // Adds 1 for a flyer that found a target, so the "targets" counter is the average per
            // frame and can reach 50 at most.
            found += p->getTargetSid() != 0;
        }
    }
    state.counters["targets"] = benchmark::Counter((double)found / (double)state.iterations());
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_FlyerFindTarget50Among2000)->Unit(benchmark::kMillisecond);

static void BM_FlyerCountCloser50OnSharedTargets(benchmark::State& state)
{
    KeepProgramFlags keep;
    Battle b;
    // Ten targets, each watched by five of the flyers.
    for (size_t i = 0; i < b.flyers.size(); ++i)
        addProcessDependency(b.pieces[i % 10], flyerProcessOf(b.flyers[i]));
    // The links above are made once, outside the timing. Each flyer then asks about the very piece
    // it was linked to, so the count always has other flyers to look at.
    long closer = 0;
    for (auto _ : state)
        for (size_t i = 0; i < b.flyers.size(); ++i)
            closer += countCloserFlyers(b.pieces[i % 10], b.flyers[i]);
    state.counters["closer"] = benchmark::Counter((double)closer / (double)state.iterations());
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_FlyerCountCloser50OnSharedTargets)->Unit(benchmark::kMillisecond);

static void BM_FlyerFrame50(benchmark::State& state)
{
    KeepProgramFlags keep;
    Battle b;
    // The rain flyers live as long as the run does.
    for (int sid : b.flyers)
        if (RainFlyerProcess* p = dynamic_cast<RainFlyerProcess*>(flyerProcessOf(sid))) {
            p->initKind();
            // Set after initKind so that this value stands whatever initKind does to it. The cast
            // above gives null for the sun flyers, which are passed over.
            p->endOfLife = 1.0e12;
        }
    for (auto _ : state) {
        // Moves the clock before the flyers run, so all 50 see the same time within a frame.
        frameGameTime += 1.0 / 75.0;
        // The process is looked up again each frame and may be missing, since a flyer can end
        // during the run.
        for (int sid : b.flyers)
            if (FlyerProcess* p = flyerProcessOf(sid))
                p->run();
    }
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_FlyerFrame50)->Unit(benchmark::kMillisecond);
