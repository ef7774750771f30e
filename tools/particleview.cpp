// Particle view: opens the game's window over a small island, starts one
// effect of every kind (lightning, smoke, fiery tail, streak, shrapnel,
// dissolve, construction, flares) and lets the board renderer draw them.
// For each effect it reports how many pixels inside its box differ from
// the board drawn without effects, and fails when one of them drew none.
//
//   particleview [--data DIR] [--seconds S] [--gif OUT.gif]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/squid.h"
#include "display/ColorSort.h"
#include "display/Particle.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "display/effectsBuild.h"
#include "display/effectsLightning.h"
#include "display/effectsShrapnel.h"
#include "display/effectsSmoke.h"
#include "display/effectsSquids.h"
#include "display/palette.h"
#include "net/state.h"
#include "platform/pwindow.h"
#include "platform/pvideo.h"
#include "shell/FullTime.h"
#include "shell/exceptions.h"
#include "tools/viewWindow.h"

namespace {

// The flags are set before popAt, so the piece already carries them when it enters the board.
// Returns null when the piece cannot be created.
MainSquid* place(int type, float x, float y, uint8_t flags = 0)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_CLIENT));
    if (s) {
        s->displayFlags = (uint8_t)(s->displayFlags | flags);
        s->popAt(x, y, pfDONT_TRANSMIT);
    }
    return s;
}

// Copies row by row because drawPitch may differ from 640. The copy stays valid after the screen
// is unlocked.
std::vector<uint8_t> grab()
{
    lockScreen();
    std::vector<uint8_t> out(640 * 480);
    for (int y = 0; y < 480; ++y)
        std::memcpy(&out[(size_t)y * 640], drawBits + (size_t)y * drawPitch, 640);
    unlockScreen();
    return out;
}

// Turns the box from board pixels into screen pixels by subtracting the scroll position, with a
// margin of 2. With no scroll, 100..110 covers columns 98..112. A box wholly off the screen leaves
// an empty range and counts 0.
int changedIn(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const float box[4])
{
    int x0 = std::max(0, (int)box[0] - boardView.scrollPosPixX - 2);
    int y0 = std::max(0, (int)box[1] - boardView.scrollPosPixY - 2);
    int x1 = std::min(640, (int)box[2] - boardView.scrollPosPixX + 3);
    int y1 = std::min(480, (int)box[3] - boardView.scrollPosPixY + 3);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += a[(size_t)y * 640 + x] != b[(size_t)y * 640 + x];
    return n;
}

// Advances game time by a fixed 1/30 second, whatever the real time, so the test sees the same
// times on a slow machine. The clock moves first, then the processes run, then the result is
// drawn.
void step()
{
    frameGameTime += 1.0 / 30;
    ++frameCounter;
    Kernel::runAll();
    theRenderer->render();
    theRenderer->present();
}

}  // namespace

int main(int argc, char** argv)
{
    viewwindow::Options o;
    o.seconds = 2;
    for (int i = 1; i < argc; ++i)
        if (!viewwindow::takeOption(argc, argv, i, o)) {
            fprintf(stderr, "usage: particleview [--data DIR] [--seconds S] [--gif OUT.gif]\n");
            return 2;
        }
    const std::string& data = o.data;
    plat::Window* window = viewwindow::open("particleview", "Quellmar particle view", data);
    if (!window)
        return 1;
    initParticleSystems();
    if (!viewwindow::loadTypes("particleview", data, false))
        return 1;
    initSquidWorld(NUM_SQUIDS);
    server = boss = 1;
    createRenderer();
    frameGameTime = 1000.0;

    // Lays 36 by 38 island cells, with 0.5 added to stand each piece at the middle of its cell.
    // They go down before the pieces that use the ground.
    for (int y = 4; y < 42; ++y)
        for (int x = 3; x < 39; ++x)
            place(TYPE_ISLE, (float)x + 0.5f, (float)y + 0.5f);
    MainSquid* archer = place(TYPE_THUNDER_ARCHER, 8.5f, 12.5f);
    MainSquid* target = place(TYPE_DUDE, 20.5f, 8.5f);
    MainSquid* smoker = place(TYPE_DUDE, 30.5f, 30.5f);
    MainSquid* missile = place(TYPE_DUDE, 10.5f, 34.5f);
    MainSquid* streaker = place(TYPE_DUDE, 16.5f, 34.5f);
    MainSquid* victim = place(TYPE_THUNDER_FACTORY, 30.5f, 14.5f);
    MainSquid* fence = place(TYPE_RAIN_FENCE, 24.5f, 24.5f);
    MainSquid* post = place(TYPE_DUDE, 20.5f, 24.5f);
    MainSquid* other = place(TYPE_DUDE, 28.5f, 24.5f);
    MainSquid* building = place(TYPE_SUN_FACTORY, 12.5f, 24.5f, DF_ABSTRACT);
    if (!archer || !target || !smoker || !missile || !streaker || !victim || !fence || !post || !other ||
        !building) {
        fprintf(stderr, "particleview: the pieces could not be placed\n");
        return 1;
    }
    // Leaves the building at two thirds of its hit points, so 300 would become 200. Done before
    // the first picture, so that this change is not counted as an effect.
    building->hitPoints = (int16_t)(building->getMaxHitPoints() * 2 / 3);

    viewwindow::drawPicture();
    // Must be taken before the first spawn, since it is the reference for the pixel counts.
    std::vector<uint8_t> before = grab();

    spawnSmokeWith(smoker->getSid(), 0, -10, -1, 2.0f);
    typeOf(fieryTailSystemProcessType).factory(missile->getSid(), 0);
    typeOf(streakSystemProcessType).factory(streaker->getSid(), 0);
    // The spawn calls take the piece's sid, so they come before destroy, here and for the fence
    // below.
    spawnShrapnel(victim->getSid());
    victim->destroy(0);
    spawnDissolve(fence->getSid(), post->getSid(), other->getSid(), 1);
    fence->destroy(0);
    spawnQuickBuildEffect(building->getSid());
    spawnFlares(smoker->getSid(), 4, 2);

    struct Watch {
        // The pointer is not owned. A system can end while it is watched, so Kernel::pidOf is
        // asked before the object is used.
        const char* name;
        ParticleSystemBase* system;
    };
    std::vector<Watch> watched;
    // Slots may be null. The name comes from the first cast that succeeds, and a system that
    // matches none is listed as other.
    for (int i = 0; i < totalSystemsAllocated; ++i)
        if (ParticleSystemBase* s = systems[i]) {
            const char* name = dynamic_cast<SmokeSystem*>(s)            ? "smoke"
                               : dynamic_cast<FieryTailSystem*>(s)      ? "fiery tail"
                               : dynamic_cast<StreakSystem*>(s)         ? "streak"
                               : dynamic_cast<FlyingShrapnelSystem*>(s) ? "shrapnel"
                               : dynamic_cast<DissolveSystem*>(s)       ? "dissolve"
                               : dynamic_cast<BuildSystem*>(s)          ? "construction"
                                                                        : "other";
            watched.push_back({name, s});
        }
    for (int f = 0; f < 8; ++f)
        step();
    // the bolt lives about three tenths: started late so it is caught mid-way
    spawnZap(archer->getSid(), target->getSid());
    // Systems that ended during the first 8 steps are set to null here and reported below as ended
    // early.
    for (Watch& w : watched)
        if (!Kernel::pidOf(w.system))
            w.system = nullptr;
    // Looks for lightning alone, because the systems started earlier are already in the list and
    // would appear twice.
    for (int i = 0; i < totalSystemsAllocated; ++i)
        if (auto* l = dynamic_cast<LightningSystem*>(systems[i]))
            watched.push_back({"lightning", l});
    // Four steps are about 0.13 seconds, which falls inside the bolt's life of roughly 0.3.
    for (int f = 0; f < 4; ++f)
        step();

    viewwindow::drawPicture(o.gifPath);
    std::vector<uint8_t> after = grab();
    int failures = 0;
    for (const Watch& w : watched) {
        // Asked again because a system may have ended in the last four steps. An early end counts
        // as a failure, since there is no box left to measure.
        if (!w.system || !Kernel::pidOf(w.system)) {
            printf("particleview: %-12s ended early\n", w.name);
            ++failures;
            continue;
        }
        int n = changedIn(before, after, w.system->box);
        printf("particleview: %-12s %5d pixels changed\n", w.name, n);
        // Adds 1 when no pixel in the box changed.
        failures += n == 0;
    }

    // Runs after the counting, so the length of the showing does not affect the result.
    viewwindow::keepUp(o.seconds, 20, step);
    Kernel::killAll();
    viewwindow::close(window);
    printf("particleview: %s\n", failures ? "some effects drew nothing" : "every effect drew");
    // The exit status is 1 if an effect failed, so a script can use the program as a check.
    return failures ? 1 : 0;
}
