// The client peer's view of the fort's defences and spells: the fence and
// bomb zackets the game installs at start-up, and what a test needs to see.
//
//   drop CARRIER   sends the carrier drop of the carrier's first spell, as
//                  the unit's "Cast" menu line does, and prints
//                  "drop CARRIER CONTENT" (CONTENT 0: no spell inside)
//   flags SID      prints "flags SID DISPLAYFLAGS" ("flags SID gone")
//
// Once either command has been given, every pass a missile that starts
// flying prints "shot FIRING TARGET
// stopped" when a fence stops it, else "shot FIRING TARGET through"; a bomb
// that appears prints "bomb SID TYPE" and one that goes "bomb SID gone".
#include <cstdio>
#include <map>
#include <set>

#include "core/Kernel.h"
#include "core/forms.h"
#include "core/squid.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerCommands.h"
#include "shell/byteorder.h"
#include "world/Missile.h"
#include "world/bomb.h"
#include "world/carrier.h"
#include "world/construction.h"
#include "world/fence.h"

namespace {

bool live(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

// The scans below run only for the tests that use these commands: they
// cost every other test's peer time on each pass.
bool watching = false;
std::set<const BaseProcess*> seenShots;
std::map<int, int> bombs;  // sid -> type

peer::AddCommand drop("drop", [](const peer::Words& w) {
    watching = true;
    int carrier = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    int content = 0;
    if (live(carrier)) {
        FormIterator it;
        for (it.first(carrier); it.sid && !content; it.next())
            if (ContentForm* c = contentFormAt(it.sid))
                if (c->getListFlags() & CFF_CAST)
                    content = it.sid;
    }
    if (content) {
        uint8_t z[CARRIER_DROP_LENGTH];
        Zacket::initHeader(ZCarrierDrop, CARRIER_DROP_LENGTH, 1, 0, z);
        put16(z + 4, (uint32_t)carrier);
        put16(z + 6, (uint32_t)content);
        sendZacket(GAME_SERVER_ID, z);
    }
    printf("drop %d %d\n", carrier, content);
    fflush(stdout);
});

peer::AddCommand flags("flags", [](const peer::Words& w) {
    watching = true;
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    if (live(sid))
        printf("flags %d %d\n", sid, (int)squidAt(sid)->displayFlags);
    else
        printf("flags %d gone\n", sid);
    fflush(stdout);
});

peer::AddPass pass([] {
    static bool installed = false;
    if (!installed) {
        installed = true;
        installFences();
        installBombs();
    }
    if (!watching)
        return;
    std::set<const BaseProcess*> now;
    for (int c = 1;;) {
        int pid = Kernel::findNextOfType(missileProcessType, c);
        if (pid < 0)
            break;
        const Missile* m = static_cast<const Missile*>(Kernel::getProcess(pid));
        now.insert(m);
        if (!seenShots.count(m)) {
            printf("shot %d %d %s\n", m->firingSid, m->targetSid, m->stopped ? "stopped" : "through");
            fflush(stdout);
        }
    }
    seenShots = now;
    for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        bool isBomb = !s->isFree() && !s->isDead() && !s->isForm() && (s->getGenus() & gBOMB);
        if (isBomb && !bombs.count(sid)) {
            bombs[sid] = s->getType();
            printf("bomb %d %d\n", sid, s->getType());
            fflush(stdout);
        } else if (!isBomb && bombs.count(sid)) {
            bombs.erase(sid);
            printf("bomb %d gone\n", sid);
            fflush(stdout);
        }
    }
});

}  // namespace
