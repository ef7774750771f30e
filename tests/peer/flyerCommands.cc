// The client peer's view of flyers and aviaries.
//
//   flyer SID   prints "flyer SID KIND TARGET HOME X Y" of the flyer and its
//               process (KIND 0 rain, 1 wind, 2 sun), or "flyer SID none"
//   aviary SID  prints "aviary SID STATE FRAME", or "aviary SID none"
//
// Every pass a flyer process that appears prints "flyerprocess FLYER KIND".
#include <cstdio>
#include <set>
#include <string>

#include "core/Kernel.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "peerCommands.h"
#include "world/aviary.h"
#include "world/flyer.h"

namespace {

std::set<const BaseProcess*> seenFlyers;

peer::AddCommand flyer("flyer", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    FlyerProcess* p = flyerProcessOf(sid);
    if (p && isValidSid(sid))
        printf("flyer %d %d %d %d %.3f %.3f\n", sid, (int)p->kind(), p->getTargetSid(), p->getHomeSid(),
               (double)squidAt(sid)->x, (double)squidAt(sid)->y);
    else
        printf("flyer %d none\n", sid);
    fflush(stdout);
});

peer::AddCommand aviary("aviary", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    if (aviaryProcessOf(sid))
        printf("aviary %d %d %d\n", sid, aviaryStateOf(sid), (int)squidAt(sid)->frame);
    else
        printf("aviary %d none\n", sid);
    fflush(stdout);
});

peer::AddPass pass([] {
    std::set<const BaseProcess*> now;
    for (int c = 1;;) {
        int pid = Kernel::findNextOfType(baseFlyerProcessType, c);
        if (pid < 0)
            break;
        const BaseProcess* p = Kernel::getProcess(pid);
        now.insert(p);
        if (!seenFlyers.count(p)) {
            const FlyerProcess* f = dynamic_cast<const FlyerProcess*>(p);
            printf("flyerprocess %d %d\n", p->attachToSid, f ? (int)f->kind() : -1);
            fflush(stdout);
        }
    }
    seenFlyers = now;
});

}  // namespace
