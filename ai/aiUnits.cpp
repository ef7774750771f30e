// Units, the priest and the factories under computer control: launching
// carriers, sending them to geysers and home, fetching a wounded enemy
// priest, the priest's building errands and the factories' production.
#include <cmath>

#include "ai/Ai.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/geometry.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "core/spot.h"
#include "display/sound.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/factory.h"
#include "world/graph.h"
#include "world/priest.h"
#include "world/unitOrders.h"
#include "world/worldServices.h"

namespace {

MainSquid* live(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return nullptr;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return nullptr;
    return static_cast<MainSquid*>(s);
}

// A walk exists as a process of the kind for the unit's type. The last argument 0 only looks,
// where stopWalking passes 1 to end it.
bool isWalking(int sid)
{
    MainSquid* s = live(sid);
    if (!s)
        return false;
    int pt = (s->getGenus() & (gWALKER | gBALLOON | gPRIEST)) ? pathProcessTypeFor(s->getType()) : 0;
    return pt && findProcess(sid, pt, 0, 0);
}

void stopWalking(int sid)
{
    MainSquid* s = live(sid);
    if (!s)
        return;
    int pt = pathProcessTypeFor(s->getType());
    if (pt)
        findProcess(sid, pt, 0, 1);
}

int cargoOfGenus(int sid, uint32_t genus)
{
    for (int n = 0;; ++n) {
        int c = findContained(sid, 0x20, 0, n);
        if (!c)
            return 0;
        ContentForm* cf = contentFormAt(c);
        if (cf && cf->getContentType() > 0 && cf->getContentType() < NUM_TYPES &&
            (typeOf(cf->getContentType()).genus & genus))
            return c;
    }
}

int carriesNugget(int sid) { return findContained(sid, 0x20, TYPE_NUGGET, 0); }

// Doubling avoids the rounding of a halved maximum: 5 of 11 points fails, though 11 / 2 would
// round to 5.
bool halfHealthy(MainSquid* s) { return s->hitPoints * 2 >= s->getMaxHitPoints(); }

// Tries up to 20 random cells. After a false answer x and y may hold the last refused cell, so
// callers use them only on success.
bool randomHomeCell(const AiRect& r, int type, int player, float& x, float& y)
{
    if (!r.isSet())
        return false;
    for (int i = 0; i < 20; ++i) {
        x = r.left + (float)randomInt((uint32_t)std::max(1, (int)r.width()));
        y = r.top + (float)randomInt((uint32_t)std::max(1, (int)r.height()));
        if (typeOf(type).canPlaceAt(0, x, y, 0, player, 1))
            return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ orders

void Ai::moveUnitToPoint(int unit, float x, float y, int flag)
{
    // On the server the walk starts here; elsewhere only carriers are asked to move, and flag
    // matters only there.
    MainSquid* u = live(unit);
    if (!u)
        return;
    ++unitOrders;
    if (boss) {
        startPathProcess(unit, x, y, 0, 0, 0, 0);
    } else if (u->getGenus() & gCARRIER) {
        static_cast<Carrier*>(static_cast<Squid*>(u))->requestMove(x, y, flag);
    }
}

void Ai::moveUnitTo(int unit, int targetSid, int flag)
{
    MainSquid* u = live(unit);
    MainSquid* t = live(targetSid);
    if (!u || !t)
        return;
    ++unitOrders;
    if (boss) {
        if (!startPathToSquid(unit, targetSid, 0, 0))
            return;
    } else {
        // Off the server a request needs a point, so the unit is sent to the target's edge on its
        // own side.
        BoardCoord p = t->getFootprintRect().exitPointToward(BoardCoord{u->x, u->y}, 0);
        if (u->getGenus() & gCARRIER)
            static_cast<Carrier*>(static_cast<Squid*>(u))->requestMove(p.x, p.y, flag);
    }
    log(aiLogChannels[AI_LOG_MOVE], "Move %s to %s", u->getVeltType().name, t->getVeltType().name);
}

void Ai::sendHome(int unit)
{
    MainSquid* u = live(unit);
    // A unit closer than 2 is already home; without the check it would get a new order each time.
    if (myVortex && u && distanceToFootprint(u->x, u->y, myVortex) >= 2)
        moveUnitTo(unit, myVortex, 0);
}

int Ai::nearestListedGeyser(const SidList<40>& list, BoardCoord from, int graph)
{
    // Distances are squared, so 65536 limits the search to less than 256 cells. They are measured
    // from the given point, not from a unit, and geysers on another graph are passed over. 0 means
    // none.
    float best = 65536;
    int found = 0;
    for (int i = 0; i < list.count; ++i) {
        MainSquid* g = live(list[i]);
        if (!g || geyserGraph(list[i]) != graph)
            continue;
        float d = std::trunc((g->x - from.x) * (g->x - from.x) + (g->y - from.y) * (g->y - from.y));
        if (d < best) {
            best = d;
            found = list[i];
        }
    }
    return found;
}

// ------------------------------------------------------------ launching

void Ai::launchUnits()
{
    // An empty unitTypes must stop here, since the code below draws a random index from it and
    // reads entry 0.
    if (!myVortex || myGraph == NO_GRAPH || unitTypes.empty())
        return;
    int ps = playerSquid();
    MainSquid* ep = live(enemyPriest);
    // About one call in ten may go for an enemy priest below half health. Nothing is launched for
    // it when the player already has a balloon; otherwise the first balloon type in the supplies
    // is used.
    if (frameGameTime >= nextMoveTime && randomInt(1000) < 100 && params.has(CAPTURE_ENEMY_PRIEST) &&
        priestGetters.count < priestGetters.capacity && ep && isPlayerInPlay(ep->playerId) && !halfHealthy(ep) &&
        frameGameTime >= captureCooldownTime) {
        bool haveBalloon = false;
        for (int i = 0; i < units.count; ++i)
            if (MainSquid* u = live(units[i]); u && (u->getGenus() & gBALLOON))
                haveBalloon = true;
        if (!haveBalloon)
            for (int i = 0; i < unitTypes.count; ++i) {
                int t = unitTypes[i];
                if (!(typeOf(t).genus & gBALLOON) || !findContainedType(ps, CFF_TELEPORT, t, 0))
                    continue;
                float x, y;
                if (randomHomeCell(homeRect, t, playerId, x, y))
                    layPieceLogged(t, x, y, 0, 0);
                return;
            }
    }
    if (enoughUnits)
        return;
    int t = unitTypes[(int)randomInt((uint32_t)unitTypes.count)];
    int supply = findContained(ps, CFF_TELEPORT, t, 0);
    if (!supply) {
        t = unitTypes[0];
        supply = findContained(ps, CFF_TELEPORT, t, 0);
        if (!supply)
            return;
    }
    ContentForm* cf = contentFormAt(supply);
    if (frameGameTime < nextMoveTime || (cf && (cf->getListFlags() & 0x100)) || money < (int)typeOf(t).cost)
        return;
    float x, y;
    if (randomHomeCell(homeRect, t, playerId, x, y))
        layPieceLogged(t, x, y, 0, 0);
}

// ------------------------------------------------------------ buildings

int Ai::chooseBuilding()
{
    // Answers the type to build next, 0 for none: a dais first, then a vortex, then a planned
    // factory. managePriest asks again while its errand lasts, so the answer can change on the
    // way.
    int daisCost = (int)typeOf(TYPE_DAIS).cost;
    if (params.has(BUILD_DAIS) && !myDais && enemyPlayerId && isPlayerPriestHeld(enemyPlayerId) &&
        !isPlayerOut(enemyPlayerId) && money >= daisCost) {
        int enemyMoney = (enemyPlayerId == myPlayerId()) ? (int)getMoney(enemyPlayerId) : getAiMoney(enemyPlayerId);
        if (myVortex || enemyMoney < 1000)
            return TYPE_DAIS;
    }
    // Element 3 goes without a vortex here and moves straight to the factories.
    if (!myVortex && myElement != 3) {
        int v = vortexTypeOfElement(myElement);
        return v > 0 && money >= (int)typeOf(v).cost ? v : 0;
    }
    // Money must also cover as many sun walkers as there are collectors. The two sums are compared
    // one by one, not added.
    if (factoryType == 0 || money < (int)typeOf(factoryType).cost ||
        money < (int)typeOf(TYPE_SUN_WALKER).cost * params.collectors)
        return 0;
    int counts[4];
    for (int e = 0; e < 4; ++e) {
        int f = factoryTypeOfElement(e);
        counts[e] = f > 0 ? typeCounts[f] : 0;
    }
    // Each standing factory cancels one planned entry of its element. With elements 0, 1, 0
    // planned and one factory of each standing, the third entry brings counts[0] to -1 and is
    // built.
    for (int i = 0; i < plannedFactoryCount; ++i) {
        int e = plannedFactoryElements[i];
        if (--counts[e] < 0)
            return factoryTypeOfElement(e);
    }
    return 0;
}

// Only sets up the search; run does the work. The best site is the free one farthest from the
// enemy's centre.
void Ai::startSiteSearch(int type)
{
    const VeltType& t = typeOf(type);
    search.type = type;
    search.bestDistance = 0;
    search.bestX = search.bestY = AI_NONE;
    search.awayX = enemyCentre.x;
    search.awayY = enemyCentre.y;
    search.player = playerId;
    // Starts far enough in for the whole footprint, which reaches toward lower cells, to lie
    // inside the home rectangle.
    search.firstColumn = (int)homeRect.left + std::max(1, t.footX);
    search.lastColumn = (int)homeRect.right;
    search.row = (int)homeRect.top + std::max(1, t.footY);
    search.lastRow = (int)homeRect.bottom;
}

void SiteSearch::run(bool timeLimited)
{
    // row is a field, so a search cut short by the clock goes on at the next call. The clock is
    // read only between rows, so no row is left half done. A site must beat bestDistance, which
    // leaves the first of equal sites in place.
    if (!type)
        return;
    const VeltType& t = typeOf(type);
    double began = FullTime::realTime();
    int w = std::max(1, t.footX), d = std::max(1, t.footY);
    for (; row < lastRow; ++row) {
        if (timeLimited && !aiUnlimitedBudgets && FullTime::realTime() - began >= 0.03)
            return;
        for (int x = firstColumn; x < lastColumn; ++x) {
            int y = row;
            if (x < 0 || y < 0 || x >= SPOT_SIZE || y >= SPOT_SIZE || (spotAt(x, y) & 0x3F) != SPOT_ISLAND)
                continue;
            bool all = true;
            for (int cy = y - d + 1; cy <= y && all; ++cy)
                for (int cx = x - w + 1; cx <= x && all; ++cx)
                    all = cx >= 0 && cy >= 0 && (spotAt(cx, cy) & 0x3F) == SPOT_ISLAND;
            if (!all)
                continue;
            float dist = (x - awayX) * (x - awayX) + (y - awayY) * (y - awayY);
            // The cheap distance test comes first, so canPlaceAt is asked only about sites that
            // would win.
            if (dist <= bestDistance)
                continue;
            if (!t.canPlaceAt(0, (float)x, (float)y, 0, player, 1))
                continue;
            bestDistance = dist;
            bestX = (float)x;
            bestY = (float)y;
        }
    }
}

// One decision per call, in order: finish a running search, tend the dais, build, collect, go
// home. The building errand spans several calls: search, walk to buildSite, then lay the piece on
// arrival.
void Ai::managePriest(int priestSid)
{
    if (search.running()) {
        search.run(false);
        return;
    }
    MainSquid* p = live(priestSid);
    if (!p || frameGameTime < nextMoveTime || !halfHealthy(p) || unitHasDropTimer(priestSid) ||
        isWalking(priestSid) || frameGameTime < nextBuildingTime)
        return;
    // With a captive on the dais the priest stays for the sacrifice, which only the server carries
    // out. Without one it walks up to the dais and, once within 2, goes on with the other tasks.
    if (myDais && params.has(SACRIFICE_ENEMY_PRIEST)) {
        if (isPriestImmobile(priestSid))
            return;
        if (daisHoldsCaptiveOf(enemyPlayerId, myDais)) {
            if (boss)
                sacrificePriest(priestSid, myDais);
            return;
        }
        if (distanceToFootprint(p->x, p->y, myDais) > 2) {
            moveUnitTo(priestSid, myDais, 0);
            return;
        }
    }
    int b = chooseBuilding();
    // With a vortex, too few units and money at 399 or less, the priest skips building and can
    // collect.
    if (!myVortex || enoughUnits || money > 399) {
        bool errand = true;
        if (!buildSite.isValid() && b == 0)
            errand = false;
        if (errand) {
            // The reason to build has gone since the site was chosen, so the site is given up.
            if (buildSite.isValid() && b == 0) {
                buildSite = BoardCoord{AI_NONE, AI_NONE};
                return;
            }
            BoardCoord here{p->x, p->y};
            // buildSite holds rounded-up coordinates, so the position must be rounded the same way
            // to match.
            here.ceil();
            if (buildSite.isValid() && buildSite.equals(here)) {
                nextBuildingTime = frameGameTime + 20;
                layPiece(b, here.x, here.y, 0, 0);
                ++laidPieces;
                logAction(aiLogChannels[AI_LOG_LAY_PIECE], "Lay %s at (%d,%d)", typeOf(b).name, (int)here.x,
                          (int)here.y);
                if (isLocal())
                    playSound("droppiece.wav");
                buildSite = BoardCoord{AI_NONE, AI_NONE};
                return;
            }
            if (frameGameTime < priestWalkTime)
                return;
            // The old result belongs to another type's footprint, so a changed choice starts a new
            // search.
            if (b != search.type) {
                startSiteSearch(b);
            } else if (search.finished()) {
                search.type = 0;
                buildSite = BoardCoord{std::ceil(search.bestX), std::ceil(search.bestY)};
                if (buildSite.isValid()) {
                    if (boss) {
                        if (!startPathProcess(priestSid, buildSite.x, buildSite.y, 0, 0, 0, 0))
                            return;
                    }
                    ++unitOrders;
                    log(aiLogChannels[AI_LOG_MOVE], "Move %s to (%d,%d)", p->getVeltType().name, (int)buildSite.x,
                        (int)buildSite.y);
                    return;
                }
            }
            // A finished search with no room for the dais gives up a building: the factory with
            // the most hit points, or the vortex when there is no factory and the enemy has less
            // than 1000.
            if (b == TYPE_DAIS && search.finished() && !buildSite.isValid() && daisPause == 0) {
                int piece = 0, hp = -1;
                for (int i = 0; i < factories.count; ++i)
                    if (MainSquid* f = live(factories[i]); f && f->hitPoints > hp) {
                        hp = f->hitPoints;
                        piece = factories[i];
                    }
                int enemyMoney = getAiMoney(enemyPlayerId);
                if (!piece && myVortex && enemyMoney < 1000)
                    piece = myVortex;
                if (!piece) {
                    priestWalkTime = frameGameTime + 3;
                    return;
                }
                // The walk is ordered before the salvage, because moveUnitTo needs a live target.
                moveUnitTo(priestSid, piece, 0);
                salvageSquid(piece);
                // Keeps buildPieces from laying on the freed ground for 10 on the game clock, and
                // a value other than 0 stops a second salvage.
                daisPause = frameGameTime + 10;
                startSiteSearch(TYPE_DAIS);
                search.run(true);
            }
            priestWalkTime = frameGameTime + 3;
            return;
        }
    }
    // Only a priest at full health collects, a higher bar than the half health needed for
    // building.
    if (!enoughUnits && p->hitPoints >= p->getMaxHitPoints() && params.has(USE_PRIEST_TO_COLLECT)) {
        if (!myVortex || myGraph == NO_GRAPH)
            return;
        if (!carriesNugget(priestSid) && params.has(COLLECT_VORM_POWER)) {
            int g = nearestListedGeyser(connectedGeysers, homePoint(), graphIdOfSquid(priestSid));
            if (g) {
                moveUnitTo(priestSid, g, 0);
                return;
            }
        }
        sendHome(priestSid);
        return;
    }
    if (myVortex && distanceToFootprint(p->x, p->y, myVortex) >= 2)
        moveUnitTo(priestSid, myVortex, 0);
}

// ------------------------------------------------------------ units

void Ai::manageUnits()
{
    // Getters that hold a priest come first, then one unit per call is handled in turn. The first
    // idle getter with a captive goes to the dais, or home when there is no dais.
    for (int i = 0; i < priestGetters.count; ++i) {
        int u = priestGetters[i];
        if (!live(u) || !cargoOfGenus(u, gPRIEST) || isWalking(u))
            continue;
        if (Dais* d = myDais ? daisAtSid(myDais) : nullptr) {
            BoardCoord dp = d->dropPoint();
            moveUnitToPoint(u, dp.x, dp.y, 0);
            log(aiLogChannels[AI_LOG_MOVE], "Move %s to (%d,%d)", squidAt(u)->getVeltType().name, (int)dp.x,
                (int)dp.y);
        } else {
            sendHome(u);
        }
        // With the priest in hand the other getters are released, and this one stays listed.
        priestGetters.clear();
        priestGetters.add(u);
        return;
    }
    if (units.empty() || frameGameTime < nextMoveTime)
        return;
    unitCursor = (unitCursor + 1) % units.count;
    int sid = units[unitCursor];
    MainSquid* u = live(sid);
    if (!u) {
        units.removeAt(unitCursor);
        return;
    }
    aiCheck(!(u->getGenus() & gPRIEST), "!( s.getGenus() & gPRIEST )");
    // A getter walks on. With a vortex, so does a unit that heads for no geyser or for one still
    // connected and in reach. Any other walk is stopped, and a later call gives the unit a new
    // order.
    if (isWalking(sid)) {
        if (priestGetters.contains(sid))
            return;
        if (myVortex && myGraph != NO_GRAPH) {
            int geyser = 0, drop = 0;
            getPathTargets(sid, &geyser, &drop);
            if (!geyser)
                return;
            MainSquid* g = live(geyser);
            if (g && connectedGeysers.contains(geyser) &&
                ((u->getGenus() & gBALLOON) || graphIdOfSquid(sid) == geyserGraph(geyser)))
                return;
            recheckConnectedGeysers();
        }
        stopWalking(sid);
        return;
    }
    MainSquid* ep = live(enemyPriest);
    bool capture = params.has(CAPTURE_ENEMY_PRIEST) && priestGetters.count < priestGetters.capacity && ep &&
                   isPlayerInPlay(ep->playerId) && !halfHealthy(ep) && frameGameTime >= captureCooldownTime;
    if (capture) {
        // Across graphs only one balloon at a time goes after the priest, while units on the
        // priest's own graph may join until the list is full.
        bool getterBalloon = false;
        for (int i = 0; i < priestGetters.count; ++i)
            if (MainSquid* g = live(priestGetters[i]); g && (g->getGenus() & gBALLOON))
                getterBalloon = true;
        if (((u->getGenus() & gBALLOON) && !getterBalloon) || graphIdOfSquid(sid) == graphIdOfSquid(enemyPriest)) {
            // The nugget has to leave first. The server destroys it at once; elsewhere an unload
            // is requested and the order waits for a later call.
            if (int n = carriesNugget(sid)) {
                if (!boss) {
                    unloadFirstContent(sid);
                    return;
                }
                squidAt(n)->destroy(0);
            }
            moveUnitTo(sid, enemyPriest, 0);
            if (!priestGetters.contains(sid)) {
                priestGetters.add(sid);
                log(29, "PriestGetter==%d\n", sid);
            }
            return;
        }
    }
    if (cargoOfGenus(sid, gPRIEST)) {
        if (Dais* d = myDais ? daisAtSid(myDais) : nullptr) {
            BoardCoord dp = d->dropPoint();
            moveUnitToPoint(sid, dp.x, dp.y, 0);
        } else {
            sendHome(sid);
        }
        return;
    }
    if (myVortex && myGraph != NO_GRAPH) {
        if (carriesNugget(sid)) {
            sendHome(sid);
        } else if (params.has(COLLECT_VORM_POWER)) {
            int g = nearestListedGeyser(connectedGeysers, homePoint(), graphIdOfSquid(sid));
            if (g)
                moveUnitTo(sid, g, 0);
            else
                sendHome(sid);
        } else {
            sendHome(sid);
        }
    }
    // A unit that gets here has no part in a capture any more, so its place in the list is freed.
    priestGetters.remove(sid);
}

// ------------------------------------------------------------ factories

void Ai::addProduction(int factory, int t)
{
    // For a player that is not this machine's own, old supplies of the type are removed and one
    // fresh supply is added, so none is doubled. For a local player only the factory's entry is
    // added here.
    aiCheck(t > 0 && t < NUM_TYPES, "typeNum > 0 && typeNum < numTypes");
    if (t <= 0 || t >= NUM_TYPES)
        return;
    int ps = playerSquid();
    aiCheck(!findContainedType(factory, CFF_PRODUCES, t, 0), "!haveProd( typeNum )");
    aiCheck(!findContainedType(ps, CFF_TELEPORT, t, 0), "!haveTeleportable( typeNum )");
    if (!isLocal()) {
        while (int c = findContained(ps, CFF_TELEPORT, t, 0))
            squidAt(c)->destroy(0);
        aiCheck(!findContainedType(ps, CFF_TELEPORT, t, 0), "!s.findContainedType( CFF_TELEPORT, typeNum )");
        addContent(ps, t, 1, CFF_TELEPORT, isClientSid(ps) ? (uint32_t)pfCLIENT_POP : 0u, 0);
    }
    addContent(factory, t, 1, CFF_PRODUCES, 0, 0);
}

// Whether a learned type suits a factory of element fe under the plan's marks.
static bool suits(const Ai* ai, int t, int fe)
{
    // Carriers never suit. Other types need the factory's own element, except batteries: with mark
    // 0 they go to their own element, with mark 1 to element 3 only, with another mark to either.
    // A battery of theme 1 with mark 1 is made in an element 3 factory.
    const VeltType& vt = typeOf(t);
    if (vt.genus & gCARRIER)
        return false;
    int te = vt.theme;
    if (vt.genus & gBATTERY_GROUP) {
        if (te < 0 || te > 3)
            return false;
        switch (ai->elementMarks[te]) {
        case 0: return fe == te;
        case 1: return fe == 3;
        default: return fe == te || fe == 3;
        }
    }
    return fe == te;
}

void Ai::manageFactories()
{
    // Does at most one thing per call: adds one product, or starts one upgrade when no factory
    // waits to be filled.
    if (!myVortex || myGraph == NO_GRAPH || frameGameTime < nextMoveTime)
        return;
    if (factoriesToFill.empty()) {
        // Upgrades wait until there are enough units and 1200 in money; the entry leaves the list
        // even when the factory is gone.
        if (enoughUnits && money >= 1200 && !factoriesToUpgrade.empty()) {
            int f = factoriesToUpgrade[0];
            if (Factory* fac = factoryAt(f))
                fac->startUpgrade();
            factoriesToUpgrade.removeAt(0);
            logAction(aiLogChannels[AI_LOG_FACTORY], "Upgrade factory!\n");
        }
        return;
    }
    int f = factoriesToFill[0];
    MainSquid* fs = live(f);
    if (!fs) {
        factoriesToFill.removeAt(0);
        return;
    }
    int slots = fs->getLevel() + 2;
    int used = countContained(f, CFF_PRODUCES, 0);
    int fe = fs->getTheme();
    int ps = playerSquid();
    // Finds the first learned type that suits this factory and is neither a supply nor already its
    // product; skip leaves out one more.
    auto findSuitable = [&](int skip) {
        for (int n = 0;; ++n) {
            int c = findContained(ps, CFF_LEARNED, 0, n);
            if (!c)
                return 0;
            ContentForm* cf = contentFormAt(c);
            int t = cf ? cf->getContentType() : 0;
            if (t <= 0 || t >= NUM_TYPES || t == skip)
                continue;
            if (suits(this, t, fe) && !findContainedType(ps, CFF_TELEPORT, t, 0) &&
                !findContainedType(f, CFF_PRODUCES, t, 0))
                return t;
        }
    };
    int t = findSuitable(0);
    if (t && used < slots) {
        addProduction(f, t);
        ++used;
        logAction(aiLogChannels[AI_LOG_FACTORY], "Added %s to factory.\n", typeOf(t).name);
        // The factory stays first in the list while it has free slots, so the next call goes on
        // with it.
        if (used < slots)
            return;
    }
    factoriesToFill.removeAt(0);
    if (!t || fs->getLevel() > 1)
        return;
    // A suitable type other than t is still left over, so a further slot would be used and an
    // upgrade is queued.
    if (findSuitable(t))
        factoriesToUpgrade.addUnique(f);
}
