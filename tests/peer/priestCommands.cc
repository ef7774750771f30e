// The priests, altars and battle end on the client peer.
//
//   "world"      installs the classes and services of the pieces, carriers,
//                priests and altars as the game's start-up does (send it
//                before the board comes); answers "world"
//   "altar P"    answers "altar P MONEY STATE": player P's Vorm Power and
//                battle state (0 in play, 1 priest held, 2 out)
//   "squid SID"  answers "squid SID TYPE OWNER HP" (TYPE 0: no live squid)
//
// Once "run" (peerFrames.cc) runs the frames, the battle end check's
// result is printed when it comes: "outcome N" and, for the LeaveBattle
// command it posts, "leave P1 P2".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Squid.h"
#include "core/money.h"
#include "core/Player.h"
#include "peerCommands.h"
#include "screens/commandTable.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/priest.h"
#include "world/worldServices.h"
#include "world/worldTick.h"

namespace {

void (*gamePostCommand)(uint32_t, intptr_t, intptr_t) = nullptr;

void postAndTell(uint32_t command, intptr_t p1, intptr_t p2)
{
    if (command == Cmd::LeaveBattle) {
        printf("leave %ld %ld\n", (long)p1, (long)p2);
        fflush(stdout);
    }
    if (gamePostCommand)
        gamePostCommand(command, p1, p2);
}

peer::AddCommand world("world", [](const peer::Words&) {
    installDamageable();
    installCarriers();
    installPriestsAndAltars();
    // No screen here: a page the game shows is printed, "page TEXT".
    squidServices.tell = [](const char* page) {
        printf("page %s\n", page ? page : "");
        fflush(stdout);
    };
    playerServices.tell = squidServices.tell;
    if (squidServices.postCommand != &postAndTell) {
        gamePostCommand = squidServices.postCommand;
        squidServices.postCommand = &postAndTell;
    }
    printf("world\n");
    fflush(stdout);
});

peer::AddCommand altar("altar", [](const peer::Words& w) {
    int p = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    int state = p >= 0 && p < 10 ? PlayerBattleState[p] : -1;
    printf("altar %d %.0f %d\n", p, p >= 0 && p < 9 ? getMoney(p) : 0.0f, state);
    fflush(stdout);
});

peer::AddCommand squid("squid", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    if (!isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isDead() || squidAt(sid)->isForm()) {
        printf("squid %d 0 0 0\n", sid);
    } else {
        MainSquid* m = mainSquidAt(sid);
        printf("squid %d %d %d %d\n", sid, m->getType(), m->getPlayerId(), (int)m->hitPoints);
    }
    fflush(stdout);
});

// "pieces": answers "pieces S:T:O ..." for every shared squid that is
// not island ground (sid, type, owner), the list the test compares.
peer::AddCommand pieces("pieces", [](const peer::Words&) {
    std::string out = "pieces";
    for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm() || (s->getGenus() & gISLAND))
            continue;
        out += " " + std::to_string(sid) + ":" + std::to_string(s->getType()) + ":" + std::to_string(s->playerId);
    }
    printf("%s\n", out.c_str());
    fflush(stdout);
});

// "dais SID": answers "dais SID REWARD CAPTIVE MISSING" (REWARD -1: no dais).
peer::AddCommand daisInfo("dais", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    Dais* d = isValidSid(sid) ? daisAtSid(sid) : nullptr;
    if (d)
        printf("dais %d %d %d %d\n", sid, d->rewardType(), d->captiveSid() != 0, d->numBridgesMissing());
    else
        printf("dais %d -1 0 0\n", sid);
    fflush(stdout);
});

int told = 0;
peer::AddPass outcome([] {
    if (battleOutcome != told) {
        told = battleOutcome;
        printf("outcome %d\n", told);
        fflush(stdout);
    }
});

}  // namespace
