// The client peer's view of workshops and bridges.
//
//   upgrade SID   posts the Upgrade command to the workshop; prints
//                 "upgrade SID asked" (or "upgrade SID none")
//   level SID     prints "level SID LEVEL RUNNING" (RUNNING 1 while the
//                 upgrade timer runs), or "level SID none"
//   bridge X Y    prints "bridge SID LETTER LEVEL" of the bridge in the cell,
//                 or "bridge none"
//   classes       gives the workshop, outpost and bridge types their classes
//                 (this peer's type table has none) and the squids of those
//                 types already on the board too; prints "classes"
//
// Every pass a workshop whose level rose prints "upgraded SID LEVEL".
#include <cstdio>
#include <map>

#include "core/SquidHash.h"
#include "core/forms.h"
#include "core/regular.h"
#include "core/squid.h"
#include "peerCommands.h"
#include "screens/commandTable.h"
#include "world/bridge.h"
#include "world/factory.h"

namespace {

std::map<int, int> levels;  // sid -> the level last seen

void say(const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    printf(format, a, b, c, d);
    fflush(stdout);
}

peer::AddCommand classes("classes", [](const peer::Words&) {
    const struct {
        int type;
        TypeFactory factory;
    } kinds[] = {{TYPE_SUN_FACTORY, &createFactory},  {TYPE_WIND_FACTORY, &createFactory},
                 {TYPE_RAIN_FACTORY, &createFactory}, {TYPE_THUNDER_FACTORY, &createFactory},
                 {TYPE_OUTPOST, &createOutpost},      {TYPE_BRIDGE, &createBridge}};
    for (const auto& k : kinds)
        if (VeltType* t = getType(k.type))
            t->factory = k.factory;
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm())
            continue;
        for (const auto& k : kinds)
            if (s->getType() == k.type)
                s->placeClass();
    }
    printf("classes\n");
    fflush(stdout);
});

peer::AddCommand upgrade("upgrade", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    Factory* f = factoryAt(sid);
    if (!f) {
        say("upgrade %d none\n", sid);
        return;
    }
    levels[sid] = f->getLevel();
    f->handleCommand(Cmd::Upgrade, 0, sid);
    say("upgrade %d asked\n", sid);
});

peer::AddCommand level("level", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    Factory* f = factoryAt(sid);
    if (!f) {
        say("level %d none\n", sid);
        return;
    }
    say("level %d %d %d\n", sid, f->getLevel(), findRegularProcess(sid, FACTORY_UPGRADE_EVENT) ? 1 : 0);
});

peer::AddCommand bridgeInCell("bridge", [](const peer::Words& w) {
    int x = w.size() > 1 ? atoi(w[1].c_str()) : -1, y = w.size() > 2 ? atoi(w[2].c_str()) : -1;
    int sid = x >= 0 && y >= 0 && x < 256 && y < 256 ? sidAtCell(x, y) : 0;
    Bridge* b = bridgeAt(sid);
    if (!b) {
        printf("bridge none\n");
        fflush(stdout);
        return;
    }
    say("bridge %d %c %d\n", sid, b->getFrameSequence(), b->supportLevel());
});

peer::AddPass watchLevels([] {
    for (auto& [sid, last] : levels) {
        Factory* f = factoryAt(sid);
        if (f && f->getLevel() != last) {
            last = f->getLevel();
            say("upgraded %d %d\n", sid, last);
        }
    }
});

}  // namespace
