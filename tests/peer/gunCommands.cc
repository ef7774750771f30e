// The client peer's view of the guns: the gun and piece classes the game
// installs at start-up, and what a test needs to see of a shot.
//
//   watch SID   prints "hp SID HP" now and whenever the squid's hit points
//               change ("hp SID gone" once it is free or dead)
//   timer SID   prints "timer SID SHOTTIME GAMETIME" whenever the last-shot
//               time of the gun SID changes
//   gun SID     prints "gun SID STATE TARGET" of the gun's process, or
//               "gun SID none"
//
// Every pass a missile that starts flying prints "missile FIRING TARGET",
// and a fire animation that starts on a gun prints "fire GUN".
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/Kernel.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "peerCommands.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/Missile.h"
#include "world/unit.h"
#include "shell/FullTime.h"

namespace {

// sid -> the hit points printed last (-1 none yet).
std::map<int, int> watched;
// gun sid -> the shot time printed last (-1 none yet).
std::map<int, double> timers;
std::set<const BaseProcess*> seenMissiles, seenFires;

bool live(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

void printHitPoints(int sid, int& last)
{
    if (!live(sid)) {
        if (last != -2) {
            printf("hp %d gone\n", sid);
            fflush(stdout);
            last = -2;
        }
        return;
    }
    int hp = mainSquidAt(sid)->hitPoints;
    if (hp != last) {
        printf("hp %d %d\n", sid, hp);
        fflush(stdout);
        last = hp;
    }
}

peer::AddCommand watch("watch", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    int& last = watched[sid];
    last = -1;
    printHitPoints(sid, last);
});

peer::AddCommand timer("timer", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    timers[sid] = -1;
    printf("timer %d watched\n", sid);
    fflush(stdout);
});

peer::AddCommand gun("gun", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    GunProcess* gp = gunProcessOf(sid);
    if (gp)
        printf("gun %d %d %d\n", sid, gp->getState(), gp->getTarget());
    else
        printf("gun %d none\n", sid);
    fflush(stdout);
});

// Processes of a type that were not there on the last pass.
template <class F>
void newOfType(int processType, std::set<const BaseProcess*>& seen, F report)
{
    std::set<const BaseProcess*> now;
    for (int c = 1;;) {
        int pid = Kernel::findNextOfType(processType, c);
        if (pid < 0)
            break;
        const BaseProcess* p = Kernel::getProcess(pid);
        now.insert(p);
        if (!seen.count(p))
            report(p);
    }
    seen = now;
}

peer::AddPass pass([] {
    // The piece and gun classes, as the game's start-up installs them
    // (before the first board zacket can arrive: the login is still on
    // its way on the first pass).
    static bool installed = false;
    if (!installed) {
        installed = true;
        installDamageable();
        installGuns();
    }
    newOfType(missileProcessType, seenMissiles, [](const BaseProcess* p) {
        const Missile* m = static_cast<const Missile*>(p);
        printf("missile %d %d\n", m->firingSid, m->targetSid);
        fflush(stdout);
    });
    newOfType(fireAnimProcessType, seenFires, [](const BaseProcess* p) {
        printf("fire %d\n", p->attachToSid);
        fflush(stdout);
    });
    for (auto& [sid, last] : watched)
        printHitPoints(sid, last);
    for (auto& [sid, last] : timers) {
        if (!live(sid) || squidAt(sid)->getGroup() != grCANNON)
            continue;
        double t = static_cast<Unit*>(mainSquidAt(sid))->getLastShotTime();
        if (t != last) {
            printf("timer %d %.3f %.3f\n", sid, t, frameGameTime);
            fflush(stdout);
            last = t;
        }
    }
});

}  // namespace
