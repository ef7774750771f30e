// Carriers on the client peer: the start-up steps a game takes for its
// pieces, geysers and units, a unit order given the way a click gives it,
// and what the test compares with its game server (the unit's path and
// place, the cargo it holds, a player's money).
//
//   units            the pieces' classes, the geyser and unit zackets and
//                    the money provider, as the game installs them; "units"
//   order SID X Y    the click at board point (X, Y) for the selected unit
//                    SID; "ordered SID M" with the click's meaning M
//   path SID         "path SID N x,y@t ..." of the unit's running path
//                    ("path SID 0" without one); x and y in cells
//   unit SID         "unit SID X Y N Q" (X Y times 16, N the nuggets it
//                    carries, Q its amount) or "unit SID gone"
//   cents P          "cents P M" (M: the Vorm Power times 100)
//   temple SID P     the island tiles under the vortex SID become P's home
//                    ground; "temple P T O" with player P's temple T (his
//                    first vortex, 0 none) and the owner O that the island
//                    list gives the island under SID
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Player.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "peerCommands.h"
#include "screens/UserInput.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/unitOrders.h"

namespace {

int number(const peer::Words& w, size_t i) { return i < w.size() ? atoi(w[i].c_str()) : 0; }

bool liveUnit(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

peer::AddCommand units("units", [](const peer::Words&) {
    installDamageable();
    installGeysers();
    installCarriers();
    formServices.money = [](int p) { return (double)getMoney(p); };
    formServices.addMoney = [](int p, double amount) { setMoney(p, getMoney(p) + (float)amount); };
    printf("units\n");
    fflush(stdout);
});

peer::AddCommand order("order", [](const peer::Words& w) {
    int sid = number(w, 1);
    float x = w.size() > 3 ? strtof(w[2].c_str(), nullptr) : 0.0f;
    float y = w.size() > 3 ? strtof(w[3].c_str(), nullptr) : 0.0f;
    if (inputServices.commandSelectedUnit)
        inputServices.commandSelectedUnit(sid, x, y);
    printf("ordered %d %d\n", sid, lastClickMeaning);
    fflush(stdout);
});

peer::AddCommand path("path", [](const peer::Words& w) {
    int sid = number(w, 1);
    Carrier* c = liveUnit(sid) ? carrierAt(sid) : nullptr;
    PathProcess* p = c ? c->getPathProcess() : nullptr;
    std::string line = "path " + std::to_string(sid) + " " + std::to_string(p ? p->path.nVert : 0);
    for (int i = 0; p && i < p->path.nVert; ++i) {
        char v[64];
        snprintf(v, sizeof v, " %g,%g@%.4f", p->path.v[i].x, p->path.v[i].y, p->path.t[i]);
        line += v;
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
});

peer::AddCommand unit("unit", [](const peer::Words& w) {
    int sid = number(w, 1);
    if (!liveUnit(sid)) {
        printf("unit %d gone\n", sid);
    } else {
        Squid* s = squidAt(sid);
        printf("unit %d %d %d %d %d\n", sid, (int)std::lround(s->x * 16.0f), (int)std::lround(s->y * 16.0f),
               countContained(sid, CFF_CARGO, TYPE_NUGGET), (int)s->getQ());
    }
    fflush(stdout);
});

// A player's Vorm Power in hundredths ("money" gives it whole).
peer::AddCommand cents("cents", [](const peer::Words& w) {
    int p = number(w, 1);
    printf("cents %d %ld\n", p, std::lround(getMoney(p) * 100.0f));
    fflush(stdout);
});

peer::AddCommand temple("temple", [](const peer::Words& w) {
    int sid = number(w, 1), p = number(w, 2);
    int owner = -1;
    if (liveUnit(sid)) {
        BoardCoord at{squidAt(sid)->x, squidAt(sid)->y};
        islandList.fillOwner((int)at.x, (int)at.y, p);
        owner = islandList.ownerOf(islandList.islandAt(at));
    }
    printf("temple %d %d %d\n", p, getPlayer(p) ? getPlayer(p)->firstTempleSid : 0, owner);
    fflush(stdout);
});

}  // namespace
