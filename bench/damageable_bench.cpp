// One frame of a battle under fire: 50 burning pieces stepping their flames
// and 300 hits dealt to pieces of the board.
#include <benchmark/benchmark.h>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/squid.h"
#include "core/VeltType.h"
#include "display/Renderer.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "screens/ubergump.h"
#include "world/burning.h"

namespace {

// Old processes are killed before the type table and the squid world are replaced. The type entry
// is filled in last because initEmptyTypeTable would wipe it.
void setUpBoard()
{
    Kernel::killAll();
    server = boss = 1;
    inBattleMode = 1;
    initEmptyTypeTable();
    initSquidWorld(NUM_SQUIDS);
    createPlayers();
    VeltType& t = *getType(TYPE_SUN_FACTORY);
    t.footX = t.footY = 1;
    t.numFrames = 1;
    t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
    t.maxHitPoints = 30000;
    // createSquid builds its object through this factory, which is why the benchmark can treat the
    // new squids as pieces that take damage.
    t.factory = &squidFactory<Damageable>;
    // The whole board is in view, so no flame freezes.
    playAreaRect = PlayArea{-100000, -100000, 100000, 100000, 0, 0, 200000, 200000};
}

}  // namespace

static void BM_BurningAndDamageFrame(benchmark::State& state)
{
    KeepProgramFlags keep;
    setUpBoard();
    std::vector<int> pieces;
    for (int i = 0; i < 300; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_SUN_FACTORY, ALLOC_SERVER));
        s->setPlayerId(1 + i % 4);
        // The pieces stand three cells apart in rows of 30, so their 1 x 1 footprints never touch:
        // piece 299 is in column 29 of row 9, at (97, 37).
        s->popAt((float)(10 + (i % 30) * 3), (float)(10 + (i / 30) * 3), 0);
        pieces.push_back(s->getSid());
    }
    // 50 of them burn on a 32 x 32 picture.
    std::vector<BurningSystem*> fires;
    for (int i = 0; i < 50; ++i) {
        BurningSystem* b = new BurningSystem(pieces[(size_t)i]);
        b->w = b->h = 32;
        b->mask = new uint8_t[32 * 32];
        for (int p = 0; p < 32 * 32; ++p)
            b->mask[p] = 7;
        // Integer division gives 12 bands, and the trailing parentheses on the next line start
        // them all at zero.
        b->bandCount = 64 / 5;
        b->bands = new uint8_t[(size_t)b->bandCount]();
        b->phase = 2;
        MainSquid* s = mainSquidAt(pieces[(size_t)i]);
        b->setScreenBox(s->x * 16, s->y * 11, s->x * 16 + 1, s->y * 11 + 1);
        fires.push_back(b);
    }
    double t = 10.0;
    for (auto _ : state) {
        // Game time moves on by one frame of 1/75 second before anything steps, so an iteration
        // stands for a single frame.
        t += 1.0 / 75.0;
        frameGameTime = t;
        for (BurningSystem* b : fires)
            b->step();
        for (int sid : pieces) {
            MainSquid* s = mainSquidAt(sid);
            // The points are put back before every hit. Otherwise the damage would add up over the
            // iterations, and how long a piece lasted would depend on how many the library chose
            // to run.
            s->hitPoints = 1000;  // far below half: the fires keep burning
            s->takeDamage(3, 2, 0);
        }
    }
    // The fires go before the pieces, since each fire was created for the sid of one of them.
    for (BurningSystem* b : fires)
        b->kill(0);
    for (int sid : pieces)
        squidAt(sid)->destroy(0);
    Kernel::runAll();
}
BENCHMARK(BM_BurningAndDamageFrame)->Unit(benchmark::kMicrosecond);
