// The guns of a full battle, per frame: the game server's target search
// for 200 guns among 2,000 enemy pieces, and 300 missiles in flight.  The
// frame budget is 13.3 ms (75 frames a second); the counters give the
// share of it that one frame of the work takes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/SquidFinder.h"
#include "core/squid.h"
#include "display/effectsSquids.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/Missile.h"

namespace {

constexpr double kFrameBudgetMs = 13.3;

void defineGun(int type, int group, int theme, float range, TypeFactory f)
{
    VeltType& t = *getType(type);
    t.footX = t.footY = 1;
    t.numFrames = 28;
    t.group = group;
    t.theme = theme;
    t.range = range;
    t.hpPerSec = 10;
    t.delayBetweenShots = 2;
    t.genus = gEMPLACEMENT | gGUN_GROUP;
    t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
    t.maxHitPoints = 200;
    t.factory = f;
}

void setUpTypes()
{
    server = boss = 1;
    inBattleMode = 1;
    inFortMode = 0;
    Kernel::killAll();
    initEmptyTypeTable();
    initSquidWorld(NUM_SQUIDS);
    createPlayers();
    defineGun(TYPE_SUN_CANNON, grCANNON, THEME_SUN, 8, &createCannon);
    defineGun(TYPE_SUN_ARCHER, grARCHER, THEME_SUN, 8, &createSunArcher);
    defineGun(TYPE_THUNDER_ARCHER, grARCHER, THEME_THUNDER, 6, &createThunderArcher);
    VeltType& p = *getType(TYPE_RAIN_FACTORY);
    p.footX = p.footY = 1;
    p.numFrames = 1;
    p.group = NO_GROUP;
    p.genus = gFACTORY;
    p.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
    p.maxHitPoints = 30000;
    p.factory = &squidFactory<Damageable>;
    // The impact animations: three frames, then they end.
    registerEffectSquidFactories();
    VeltType& a = *getType(TYPE_ANIM);
    a.footX = a.footY = 1;
    a.factory = registeredTypeFactory(TYPE_ANIM);
    if (!a.frames) {
        a.numFrames = 12;
        a.frames = new FrameDescriptor[12]();
        for (int i = 0; i < 12; ++i)
            a.frames[i].sequence = (char)('A' + i / 3);
        for (int q = 0; q < 4; ++q) {
            a.firstFrame[q] = q * 3;
            a.frameCount[q] = 3;
        }
    }
    VeltType& m = *getType(TYPE_BLANK_MISSILE);
    m.footX = m.footY = 1;
    m.numFrames = 1;
    m.factory = &squidFactory<MainSquid>;
}

MainSquid* place(int type, float x, float y, int owner)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    s->setPlayerId(owner);
    s->setHitPoints(typeOf(type).maxHitPoints);
    s->popAt(x, y, 0);
    return s;
}

// 2,000 enemy pieces over a 100 x 100 field and 200 guns among them.
struct Battle {
    std::vector<int> pieces, guns;
    Battle()
    {
        setUpTypes();
        Kernel::reset();
        frameGameTime = 10.0;
        for (int i = 0; i < 2000; ++i)
            pieces.push_back(place(TYPE_RAIN_FACTORY, 20.5f + (float)((i * 37) % 100), 20.5f + (float)((i * 53 / 7) % 100),
                                   2)
                                 ->getSid());
        static const int kinds[] = {TYPE_SUN_CANNON, TYPE_SUN_ARCHER, TYPE_THUNDER_ARCHER};
        for (int i = 0; i < 200; ++i)
            guns.push_back(place(kinds[i % 3], 20.0f + (float)((i * 13) % 100), 20.0f + (float)((i * 29) % 100), 1)
                               ->getSid());
    }
    ~Battle()
    {
        Kernel::killAll();
        for (int sid : guns)
            mainSquidAt(sid)->destroy(0);
        for (int sid : pieces)
            mainSquidAt(sid)->destroy(0);
        Kernel::reset();
        rebuildServerFreeList();
    }
};

}  // namespace

static void BM_GunTargetSearch200Among2000(benchmark::State& state)
{
    KeepProgramFlags keep;
    Battle b;
    long found = 0;
    for (auto _ : state) {
        for (int sid : b.guns) {
            MainSquid* g = mainSquidAt(sid);
            found += findTarget(g->x, g->y, g->getType(), static_cast<Unit*>(g)->getDirection(), g->getPlayerId()) != 0;
        }
    }
    state.counters["targets"] = benchmark::Counter((double)found / (double)state.iterations());
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_GunTargetSearch200Among2000)->Unit(benchmark::kMillisecond);

static void BM_Missiles300InFlight(benchmark::State& state)
{
    KeepProgramFlags keep;
    Battle b;
    std::vector<int> shots(300, 0);
    auto launch = [&](size_t i) {
        int gun = b.guns[i % b.guns.size()];
        int target = b.pieces[(i * 7) % b.pieces.size()];
        MainSquid* t = mainSquidAt(target);
        t->setHitPoints(30000);
        // Slow shots at up to 100 cells: each flies for many frames.
        Missile* m = new Missile(gun, target, 4.0f, TYPE_BLANK_MISSILE, 0, BoardCoord{t->x, t->y}, invalidCoord, 0,
                                 invalidCoord);
        shots[i] = m->attachToSid;
    };
    // Only the missiles run: the guns' own processes are stopped.
    for (int sid : b.guns)
        killProcesses(sid, gunProcessType);
    for (size_t i = 0; i < shots.size(); ++i)
        launch(i);
    std::vector<size_t> ended;
    long relaunched = 0;
    for (auto _ : state) {
        frameGameTime += 1.0 / 75.0;
        Kernel::runAll();
        // Those that ended are replaced, after all are known: a new shot may
        // take a freed slot.
        ended.clear();
        for (size_t i = 0; i < shots.size(); ++i)
            if (squidAt(shots[i])->isFree())
                ended.push_back(i);
        for (size_t i : ended)
            launch(i);
        relaunched += (long)ended.size();
    }
    state.counters["budget_ms"] = kFrameBudgetMs;
    state.counters["relaunched_per_frame"] = (double)relaunched / (double)state.iterations();
}
// The same 150 frames from the same launch in every repetition.
BENCHMARK(BM_Missiles300InFlight)->Iterations(150)->Unit(benchmark::kMillisecond);
