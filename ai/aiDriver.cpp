// The computer players' per-frame driver, their picture of the battle, the
// goal choice, their money and what the rest of the game tells them.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "ai/Ai.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "world/ChunkMap.h"
#include "world/carrier.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/priest.h"

// Drives the computer players: runAiPlayers takes each brain through one pass, and the hooks
// further down feed it events between passes. A pass refreshes the picture of the battle, picks a
// goal, lets the job methods act, then settles the money. The hooks and the pass share the brain's
// lists of units, factories, geysers and hated attackers. A brain joins in only after initialise
// succeeds, and updateSituation must come before chooseGoal, which reads the flags it sets.
const char* const aiGoalNames[5] = {"None", "Player", "Geyser", "Attack", "Hookup"};
// Indexed by the AI_LOG_ constants; the value is the channel handed to trace. Slots 1 and 3 start
// at 29, the value the debug menu shows as checked.
int aiLogChannels[AI_LOG_CHANNELS] = {99, 29, 99, 29, 99, 99, 99};
int aiTimingReport = 1;
int aiUnlimitedBudgets = 0;
// Set while the guide runs a demonstration: the brain's money has a floor.
int aiDemonstration = 0;

namespace {

constexpr int DEMO_FLOOR = 1190;

// Turns a sid into a pointer, or null for 0, out-of-range, free and dead squids. Callers can
// therefore pass 0 for "none" without testing it first.
Squid* liveSquid(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return nullptr;
    Squid* s = squidAt(sid);
    if (!s || s->isFree() || s->isDead())
        return nullptr;
    return s;
}

// A player is allied with itself, whatever the id. Otherwise an id outside the matrix counts as
// not allied, and only the a-to-b entry is read.
bool allied(int a, int b)
{
    if (a == b)
        return true;
    if (a < 0 || b < 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS)
        return false;
    return allianceMatrix[a][b] != 0;
}

int startIslandOf(int player)
{
    Player* p = getPlayer(player);
    return p ? p->startIsland : NO_START_ISLAND;
}

// Scales chunk coordinates to board units, 16 per chunk, so chunk 5 starts at 80. Without a start
// island the rectangle stays as AiRect constructs it.
AiRect islandRectOf(int player)
{
    AiRect r;
    int island = startIslandOf(player);
    if (island == NO_START_ISLAND)
        return r;
    Terr terr;
    if (islandList.exists(island))
        terr = worldChunkMap.islandTerr(island);
    ChunkRect c = worldChunkMap.startArea(player, terr);
    r.left = (float)c.x0 * 16;
    r.top = (float)c.y0 * 16;
    r.right = (float)c.x1 * 16;
    r.bottom = (float)c.y1 * 16;
    return r;
}

int vortexOfStartIsland(int player)
{
    int island = startIslandOf(player);
    if (island == NO_START_ISLAND || !islandList.exists(island))
        return 0;
    int v = islandList.getVortexSid(island);
    return liveSquid(v) ? v : 0;
}

int graphOf(int sid)
{
    return liveSquid(sid) ? graphIdOfSquid(sid) : NO_GRAPH;
}

float sqDist(float ax, float ay, float bx, float by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

// During a demonstration 900 becomes 1190; otherwise the amount passes through unchanged.
int floorMoney(int m) { return aiDemonstration && m < DEMO_FLOOR ? DEMO_FLOOR : m; }

}  // namespace

// The file and line reported are those of this function, so the text has to identify the condition
// that failed.
void aiCheck(bool ok, const char* text)
{
    if (!ok)
        assertFailed(text, __FILE__, __LINE__);
}

// ------------------------------------------------------------ log

void Ai::log(int channel, const char* format, ...)
{
    if (!reporting)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    trace(channel, "AI%d: %s\n", playerId, text);
}

// More than a log call: it also sets the delay before the next move, even with reporting off. With
// timeBetweenMoves 3 at time 100, the next move is due at 103 and the next lay at 104. Replacing
// it with log would drop that pacing.
void Ai::logAction(int channel, const char* format, ...)
{
    if (reporting) {
        char text[1024];
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        trace(channel, "AI%d: %s\n", playerId, text);
    }
    nextMoveTime = frameGameTime + params.timeBetweenMoves;
    nextLayTime = frameGameTime + params.timeBetweenMoves + 1;
}

int Ai::playerSquid() const
{
    Player* p = getPlayer(playerId);
    return p ? p->playerSquidSid : 0;
}

bool Ai::isLocal() const { return playerIdKnown && playerId == myPlayerId(); }

// Uses the vortex while it lives and the centre of the start island once it is gone, so distances
// to home still have an origin.
BoardCoord Ai::homePoint() const
{
    if (Squid* v = liveSquid(myVortex))
        return BoardCoord{v->x, v->y};
    return homeCentre;
}

// ------------------------------------------------------------ situation

void Ai::chooseEnemy()
{
    // An enemy once chosen is kept until it becomes an ally, even if its priest has gone.
    if (enemyPlayerId != 0 && !allied(playerId, enemyPlayerId))
        return;
    if (params.enemy > 0 && params.enemy < END_REAL_PLAYERS) {
        enemyPlayerId = params.enemy;
        return;
    }
    // Takes the lowest-numbered player who is not allied and has a priest. If there is none the
    // enemy stays 0, which keeps initialise from succeeding.
    enemyPlayerId = 0;
    for (int q = 1; q < END_REAL_PLAYERS; ++q)
        if (!allied(playerId, q) && findPriestOfPlayer(q)) {
            enemyPlayerId = q;
            return;
        }
}

// Returns false until an enemy and both start islands are known, and the driver calls it again on
// its next pass. Those tests come before the stock and squid contents are touched, so a failed
// attempt adds nothing twice.
bool Ai::initialise()
{
    chooseEnemy();
    if (enemyPlayerId == 0)
        return false;
    if (startIslandOf(playerId) == NO_START_ISLAND || startIslandOf(enemyPlayerId) == NO_START_ISLAND)
        return false;
    homeRect = islandRectOf(playerId);
    homeCentre = BoardCoord{homeRect.left + homeRect.width() / 2, homeRect.top + homeRect.height() / 2};
    int ps = playerSquid();
    if (ps) {
        planner.stockTarget = params.maxInHand;
        planner.owner = playerId;
        // Draws at most 8 times towards the target and gives up as soon as a draw leaves the stock
        // unchanged.
        for (int i = 0; i < 8 && planner.countStock(ps) < planner.stockTarget; ++i) {
            int before = planner.countStock(ps);
            planner.drawIfDue(ps, true);
            if (planner.countStock(ps) == before)
                break;
        }
    }
    int vortex = vortexOfStartIsland(playerId);
    if (vortex && ps && !findContainedType(ps, CFF_TELEPORT, TYPE_SUN_WALKER, 0)) {
        if (!isLocal())
            addContent(ps, TYPE_SUN_WALKER, 1, CFF_TELEPORT, isClientSid(ps) ? (uint32_t)pfCLIENT_POP : 0u, 0);
        // Checked separately from the player's own entry, so a vortex that already produces the
        // Sun Walker does not get a second one.
        if (!findContainedType(vortex, CFF_PRODUCES, TYPE_SUN_WALKER, 0))
            addContent(vortex, TYPE_SUN_WALKER, 1, CFF_PRODUCES, 0, 0);
        myElement = squidAt(vortex)->getTheme();
        if (myElement < 0 || myElement > 3)
            myElement = 3;
    }
    initialised = true;
    return true;
}

// Rebuilds what the rest of the pass relies on. The enemy comes first because its vortex, graph,
// rectangle and priest are all looked up from enemyPlayerId.
void Ai::updateSituation()
{
    chooseEnemy();
    aiCheck(enemyPlayerId != INVALID_PLAYER_ID, "enemyPlayerId != INVALID_PLAYER_ID");
    myVortex = vortexOfStartIsland(playerId);
    // May switch the enemy to a player whose priest is weakened, but only if this brain's priest
    // is the nearest among its allies, so allies don't all turn on the same one.
    if (params.has(CAPTURE_ENEMY_PRIEST)) {
        for (int q = 1; q < END_REAL_PLAYERS; ++q) {
            if (allied(playerId, q))
                continue;
            Squid* qp = liveSquid(findPriestOfPlayer(q));
            // Only a priest below half its hit points qualifies: 49 of 100 does, 50 does not.
            if (!qp || qp->hitPoints * 2 >= static_cast<MainSquid*>(qp)->getMaxHitPoints())
                continue;
            // Players are tried in id order, so a lower id can still take over, but reaching the
            // current enemy with a weakened priest ends the search.
            if (q == enemyPlayerId)
                break;
            // Distances are squared, so this limit is about 316 board units. If no allied priest
            // is within it, nearest stays 0 and the enemy is kept.
            float best = 99999.0f;
            int nearest = 0;
            for (int a = 1; a < END_REAL_PLAYERS; ++a) {
                if (!allied(playerId, a))
                    continue;
                Squid* ap = liveSquid(findPriestOfPlayer(a));
                if (!ap)
                    continue;
                float d = sqDist(ap->x, ap->y, qp->x, qp->y);
                if (d < best) {
                    best = d;
                    nearest = a;
                }
            }
            if (nearest == playerId) {
                enemyPlayerId = q;
                break;
            }
        }
    }
    enemyVortex = vortexOfStartIsland(enemyPlayerId);
    myGraph = graphOf(myVortex);
    // The planner is given the parameters again on every pass, so a changed draw rate or hand size
    // takes effect without a restart.
    planner.graph = myGraph;
    planner.owner = playerId;
    planner.drawRate = params.bridgeDrawRate;
    planner.stockTarget = params.maxInHand;
    enemyGraph = graphOf(enemyVortex);
    // If the enemy has no start island, the previous rectangle and centre are kept.
    if (startIslandOf(enemyPlayerId) != NO_START_ISLAND) {
        enemyRect = islandRectOf(enemyPlayerId);
        enemyCentre = BoardCoord{enemyRect.left + enemyRect.width() / 2, enemyRect.top + enemyRect.height() / 2};
    }
    myPriest = findPriestOfPlayer(playerId);
    enemyPriest = findPriestOfPlayer(enemyPlayerId);
    if (isLocal()) {
        // The player's own interface may have gained or spent Vorm Power
        // since the last frame: the brain takes the player's amount up.
        money = (int)getMoney(playerId);
    }
    // Runs once, to pass what already stands on the board through the same hooks as later changes.
    // It needs myVortex set above, since the geyser hook measures from homePoint.
    if (!firstScanDone) {
        int blockers[300];
        int blockerCount = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = liveSquid(sid);
            if (!s || s->isForm() || s->isContained() || s->getType() < TYPE_DUDE)
                continue;
            uint32_t g = s->getGenus();
            if ((g & gISLAND))
                continue;
            if (g & gGEYSER)
                onGeyserChanged(sid, 1);
            else if (s->playerId == playerId) {
                // Blockers wait until the other pieces are in, because onPieceChanged tests their
                // distance to the factories list, which this loop is still filling. Those beyond
                // 300 are left out.
                if (g & gBLOCKER_GROUP) {
                    if (blockerCount < 300)
                        blockers[blockerCount++] = sid;
                } else {
                    onPieceChanged(sid, 1);
                }
            }
        }
        for (int i = 0; i < blockerCount; ++i)
            onPieceChanged(blockers[i], 1);
        // Set after the scan, since each emplacement or battery found there has added 3 credits of
        // its own.
        attackCredits = 3;
        firstScanDone = true;
    }
    // Only geysers on the same surface graph as the brain's vortex count as attached.
    int onGraph = 0;
    for (int i = 0; i < connectedGeysers.count; ++i)
        if (geyserGraph(connectedGeysers[i]) == myGraph)
            ++onGraph;
    // With an attached geyser the brain wants the full number of collectors; before that one unit
    // is enough, or none if collectors is 0.
    if (onGraph > 0)
        enoughUnits = units.count >= params.collectors;
    else
        enoughUnits = params.collectors != 0 ? units.count >= 1 : true;
    // With several candidates at least one attachment is required even if the parameter is 0; with
    // a parameter of 3, two attached geysers are not enough. With one candidate or none the test
    // passes.
    if (candidateGeysers.count > 1)
        enoughAttachments = onGraph >= (params.geyserAttachments > 1 ? params.geyserAttachments : 1);
    else
        enoughAttachments = true;
    if (money > 12000)
        enoughAttachments = true;
}

// The order of the tests is the priority: the enemy island when rich, missing geysers, a requested
// bridge, geysers again when money is short, then attack.
int Ai::chooseGoal() const
{
    // With maxLearnedCost 800, money must be at least 2001.
    bool richReady = enoughAttachments && maxLearnedCost + 1200 < money;
    if (richReady && params.has(ATTACH_TO_ENEMY_ISLAND) && enemyGraph != myGraph)
        return GOAL_PLAYER;
    if (!enoughAttachments && params.has(COLLECT_VORM_POWER))
        return GOAL_GEYSER;
    // The point must lie strictly inside the board, so a coordinate of 0 means no bridge is
    // wanted.
    if (sendBridgeHere.x > 0 && sendBridgeHere.x < boardSize && sendBridgeHere.y > 0 && sendBridgeHere.y < boardSize)
        return GOAL_HOOKUP;
    // Reached with enough geysers but too little money. It stands after the hookup test so that a
    // requested bridge goes first.
    if (!richReady && params.has(COLLECT_VORM_POWER))
        return GOAL_GEYSER;
    return GOAL_ATTACK;
}

// Applies the recharge and writes the result to the player. Recharge comes at most once per unit
// of game time, and time missed is not made up. With maxLearnedCost 800 and rate 30, 2990 becomes
// 3020 and then stops, as the limit is 3000.
void Ai::endTick()
{
    if (nextTickTime <= frameGameTime) {
        nextTickTime = frameGameTime + 1;
        if (money < maxLearnedCost + 2200 && params.moneyRechargeRate)
            money = floorMoney(money + params.moneyRechargeRate);
    }
    // While either side's priest is held, money is lifted straight to the recharge limit instead
    // of climbing to it.
    if (enemyPlayerId && isPlayerPriestHeld(enemyPlayerId) && money < maxLearnedCost + 2200)
        money = floorMoney(maxLearnedCost + 2200);
    if (isPlayerPriestHeld(playerId) && money < maxLearnedCost + 2200)
        money = floorMoney(maxLearnedCost + 2200);
    setMoney(playerId, (float)money);
}

// ------------------------------------------------------------ the driver

void runAiPlayers()
{
    if (!inBattleMode || !players)
        return;
    for (int id = 1; id < END_REAL_PLAYERS; ++id) {
        Player* p = getPlayer(id);
        Ai* ai = p ? p->brain : nullptr;
        if (!ai)
            continue;
        // The brain is destroyed here, so the pointer must not be used again in this round.
        if (ai->params.off) {
            destroyAi(id);
            continue;
        }
        if (!ai->initialised && !ai->initialise())
            continue;
        double started = FullTime::realTime();
        ai->updateSituation();
        int g = ai->chooseGoal();
        // A bridge job and plan made for the old goal are dropped; an unchanged goal lets them
        // carry on over many passes.
        if (g != ai->goal) {
            ai->goal = g;
            ai->resetBridgeJob();
            ai->planner.reset();
        }
        ai->launchUnits();
        ai->manageFactories();
        // The result doubles as the type removed: 0 means nothing, and a match with a nonzero
        // fakeDrySpotType picks the other message.
        int removed = ai->drySpots.checkNext();
        if (removed)
            ai->log(aiLogChannels[AI_LOG_DRY_SPOT], removed == ai->fakeDrySpotType && ai->fakeDrySpotType
                                                        ? "Killed Fake Dry Spot\n"
                                                        : "Killed Dry Spot\n");
        ai->managePriest(ai->myPriest);
        ai->buildPieces();
        ai->buildBridges();
        ai->manageUnits();
        ai->endTick();
        // Holds because endTick has just stored the amount. Code that changes money between the
        // two must call setMoney as well.
        aiCheck((float)ai->money == getMoney(id), "money == getMoney( playerId )");
        double spent = FullTime::realTime() - started;
        if (aiTimingReport && spent > 0.1)
            ai->log(29, "Took %02.1f seconds.\n", spent);
    }
}

// ------------------------------------------------------------ hooks

bool isAiPlayer(int playerId) { return getAi(playerId) != nullptr; }

// Does not test for death, so a squid that is dying still reports its owner.
bool isAiOwned(int sid)
{
    Squid* s = (sid > 0 && sid < numSquids) ? squidAt(sid) : nullptr;
    return s && !s->isForm() && s->playerId != 0 && getAi(s->playerId) != nullptr;
}

// Any count above 0 becomes 1 and the rest 0, as onPieceChanged knows only gain and loss.
void aiPieceChanged(int playerId, int sid, int added)
{
    if (Ai* ai = getAi(playerId))
        ai->onPieceChanged(sid, added > 0 ? 1 : 0);
}

// Sent to every brain, since each keeps its own geyser lists and decides for itself whether the
// geyser is its concern.
void aiGeyserChanged(int sid, int added)
{
    for (int id = 1; id < END_REAL_PLAYERS; ++id)
        if (Ai* ai = getAi(id))
            ai->onGeyserChanged(sid, added);
}

void aiAttacked(int playerId, int victimSid, int attackerSid)
{
    if (Ai* ai = getAi(playerId))
        ai->onAttacked(victimSid, attackerSid);
}

// Fractions are dropped towards zero, so -12.7 takes 12. Negative amounts are charges, and the
// demonstration floor applies to them too.
void addAiMoney(int playerId, double amount)
{
    if (Ai* ai = getAi(playerId))
        ai->money = floorMoney(ai->money + (int)std::trunc(amount));
}

int getAiMoney(int playerId)
{
    Ai* ai = getAi(playerId);
    return ai ? ai->money : 0;
}

void aiFactoryUpgraded(int playerId, int factorySid)
{
    Ai* ai = getAi(playerId);
    Squid* f = liveSquid(factorySid);
    if (!ai || !f)
        return;
    // The upgrade's cost was taken when it began (addAiMoney with the
    // charge of the upgrade request): it is not taken a second time here.
    ai->factoriesToFill.addUnique(factorySid);
}

void Ai::onPieceChanged(int sid, int added)
{
    // Does not use liveSquid, because a loss may be reported for a squid already marked dead, and
    // its type and genus are still needed.
    Squid* s = (sid > 0 && sid < numSquids) ? squidAt(sid) : nullptr;
    if (!s || s->isForm())
        return;
    int type = s->getType();
    uint32_t g = s->getGenus();
    // The lists below ignore a repeated report but this count does not, so each gain or loss must
    // be reported once.
    typeCounts[type] += added ? 1 : -1;
    if (!added) {
        if (g & gPRIEST) {
            if (sid == enemyPriest)
                enemyPriest = 0;
            if (sid == myPriest)
                myPriest = 0;
        }
        // A lost carrier puts the geyser on its path under suspicion, and losing a priest getter
        // holds back the next capture for 30 units of game time.
        if (g & gCARRIER) {
            int geyser = 0, drop = 0;
            getPathTargets(sid, &geyser, &drop);
            if (geyser)
                makeGeyserIneligible(geyser);
            if (priestGetters.remove(sid))
                captureCooldownTime = frameGameTime + 30;
        }
        if ((g & gVORTEX) && sid == myVortex)
            myVortex = 0;
        hated.remove(sid);
        hatedMore.remove(sid);
        if (concentrateTarget == sid)
            concentrateTarget = 0;
        if (lastTarget == sid)
            lastTarget = 0;
    }
    if (g & gDAIS) {
        if (added)
            myDais = sid;
        else if (myDais == sid)
            myDais = 0;
    }
    if (g & gBLOCKER_GROUP) {
        if (added) {
            bool near = false;
            auto close = [&](int other) {
                Squid* o = liveSquid(other);
                // Squared distance, so the reach is about 13.4 units: an offset of (9,9) gives 162
                // and counts, (10,10) gives 200 and does not. Only blockers this near the vortex
                // or a factory become guards.
                return o && sqDist(o->x, o->y, s->x, s->y) < 180.5f;
            };
            near = close(myVortex);
            for (int i = 0; !near && i < factories.count; ++i)
                near = close(factories[i]);
            if (near)
                guardBlockers.addUnique(sid);
        } else {
            guardBlockers.remove(sid);
        }
    }
    if ((g & gCARRIER) && !(g & gPRIEST)) {
        if (added)
            units.addUnique(sid);
        else
            units.remove(sid);
        // Called for its timing as well as its text: it restarts the delay before the next move.
        logAction(aiLogChannels[AI_LOG_BUILD], "Built %s at (%d,%d)", s->getVeltType().name, (int)std::ceil(s->x),
                  (int)std::ceil(s->y));
        if (added)
            ++launchedUnits;
    }
    if (g & gBATTERY_GROUP) {
        if (added)
            batteries.addUnique(sid);
        else
            batteries.remove(sid);
        nextBatteryTime = 0;
    }
    if ((g & gFACTORY) && type != TYPE_OUTPOST) {
        if (added) {
            factories.addUnique(sid);
            factoriesToFill.addUnique(sid);
        } else {
            // The lost factory leaves the lists before the loop below queues every remaining one
            // for filling, so it cannot be queued again.
            factories.remove(sid);
            factoriesToFill.remove(sid);
            resetJob();
            factoriesToUpgrade.remove(sid);
            for (int i = 0; i < factories.count; ++i)
                factoriesToFill.addUnique(factories[i]);
        }
        allFactoriesBuilt = factories.count >= plannedFactoryCount;
    }
    if (g & (gEMPLACEMENT | gBATTERY_GROUP)) {
        // A full list drops its oldest entry, at index 0, to make room for the newest.
        if (added) {
            if (recentEmplacements.count >= recentEmplacements.capacity)
                recentEmplacements.removeAt(0);
            recentEmplacements.add(sid);
            attackCredits += 3;
        } else {
            recentEmplacements.remove(sid);
        }
    }
    if (added && (g & (gVORTEX | gFACTORY)))
        nextBuildingTime = 0;
}

void Ai::onGeyserChanged(int sid, int added)
{
    if (!added) {
        candidateGeysers.remove(sid);
        connectedGeysers.remove(sid);
        ineligibleGeysers.remove(sid);
        yetToConnect.remove(sid);
        givenUpGeysers.remove(sid);
        return;
    }
    Squid* gs = liveSquid(sid);
    // A geyser made ineligible stays a candidate, so a repeated report stops here and does not
    // return it to the connected list.
    if (!gs || candidateGeysers.contains(sid))
        return;
    BoardCoord home = homePoint();
    float d = sqDist(gs->x, gs->y, home.x, home.y);
    // A geyser nearer to an ally's first temple than to this brain's home is left to that ally; at
    // equal distance it is kept. Both distances are squared, so they compare directly.
    for (int q = 1; q < END_REAL_PLAYERS; ++q) {
        if (q == playerId || !allied(playerId, q))
            continue;
        Player* p = getPlayer(q);
        Squid* t = p ? liveSquid(p->firstTempleSid) : nullptr;
        if (t && sqDist(t->x, t->y, gs->x, gs->y) < d) {
            log(29, "Not closer to geyser %d.\n", sid);
            return;
        }
    }
    // Added before classification, so a geyser that ends up in neither working list still counts
    // as a candidate in updateSituation.
    candidateGeysers.add(sid);
    classifyGeyser(sid);
}

// The ground under a geyser: an island tile or the small island of a geyser
// in the sky in the cells its footprint covers, else whatever stands there.
int groundUnderGeyser(int geyser)
{
    Squid* gs = liveSquid(geyser);
    if (!gs)
        return 0;
    int under = 0;
    int gx = (int)std::ceil(gs->x), gy = (int)std::ceil(gs->y);
    // Covers 4 by 4 cells ending at the geyser's rounded-up position: for (20, 30), x 17 to 20 and
    // y 27 to 30. Islands are sought over the whole area before anything else is accepted.
    for (int y = gy - 3; y <= gy && !under; ++y)
        for (int x = gx - 3; x <= gx && !under; ++x) {
            Squid* s = liveSquid(sidAtCell(x, y));
            if (s && (s->getGenus() & gISLAND))
                under = s->getSid();
        }
    for (int y = gy - 3; y <= gy && !under; ++y)
        for (int x = gx - 3; x <= gx && !under; ++x) {
            int sid = sidAtCell(x, y);
            // The geyser occupies cells here itself and must be skipped, or it would be returned
            // as its own ground.
            if (liveSquid(sid) && sid != geyser)
                under = sid;
        }
    return under;
}

// A geyser's surface graph: that of the ground it stands on (the geyser
// itself is no walking surface).
int geyserGraph(int geyser)
{
    int under = groundUnderGeyser(geyser);
    return under ? graphOf(under) : NO_GRAPH;
}

// Sorts a geyser by its ground. On an island other than a three by three one it counts as
// connected, unless another player, even an ally, owns the island; then it joins neither list. On
// any other ground it still has to be connected.
void Ai::classifyGeyser(int geyser)
{
    Squid* gs = liveSquid(geyser);
    if (!gs)
        return;
    int under = groundUnderGeyser(geyser);
    aiCheck(under != 0, "sid");
    if (!under)
        return;
    Squid* s = squidAt(under);
    uint32_t g = s->getGenus();
    if ((g & gISLAND) && !(g & gISLAND_THREE_BY_THREE)) {
        int owner = islandList.exists(s->getIslandId()) ? islandList.ownerOf(s->getIslandId()) : 0;
        if (owner != 0 && owner != playerId)
            return;
        connectedGeysers.addUnique(geyser);
    } else {
        yetToConnect.addUnique(geyser);
    }
}

void Ai::makeGeyserIneligible(int geyser)
{
    if (!params.has(STOP_COLLECTING_FROM_DANGEROUS_GEYSERS))
        return;
    // With no connected geyser left there is nothing to give up, so the geyser is only logged.
    if (connectedGeysers.empty()) {
        log(aiLogChannels[AI_LOG_GEYSER], "Cannot make Geyser %d Ineligible.\n", geyser);
        return;
    }
    ineligibleGeysers.addUnique(geyser);
    connectedGeysers.remove(geyser);
    log(aiLogChannels[AI_LOG_GEYSER], "Made Geyser %d Ineligible.\n", geyser);
}

// Returns early for 0 and for repeats, so each attacker is listed and logged once while it stays
// hated.
void Ai::hate(int sid)
{
    if (sid == 0 || hated.contains(sid))
        return;
    hated.add(sid);
    Squid* s = liveSquid(sid);
    if (s)
        log(29, "I hate %s at (%d,%d)\n", s->getVeltType().name, (int)s->x, (int)s->y);
}

// Grades an attacker by its victim. Harm to a guard blocker earns hate; harm to a priest, a priest
// getter or a key building also earns a place in hatedMore.
void Ai::onAttacked(int victimSid, int attackerSid)
{
    Squid* v = liveSquid(victimSid);
    Squid* a = liveSquid(attackerSid);
    if (!v || !a || attackerSid == 0)
        return;
    uint32_t g = v->getGenus();
    if (v->getType() == TYPE_ALTAR)
        g |= gDAIS;
    bool building = g & (gALTAR | gDAIS | gFACTORY | gVORTEX);
    bool important = priestGetters.contains(victimSid) || building || (g & gPRIEST);
    // Must run before the attacker joins hatedMore below, so that blockers are requested on its
    // first offence and not on every hit.
    if (building && !hatedMore.contains(attackerSid))
        blockersWanted = params.has(BUILD_BLOCKERS_WHEN_BUILDINGS_HARMED);
    bool guarded = important || guardBlockers.contains(victimSid);
    int aviary = 0;
    // A flyer's parent of group 3 shares the blame, so the brain can go for the source as well as
    // the flyer.
    if (a->getGenus() & gFLYER) {
        int home = a->getParentSid();
        Squid* h = liveSquid(home);
        if (h && h->getGroup() == 3)
            aviary = home;
    }
    if (guarded) {
        hate(attackerSid);
        if (aviary)
            hate(aviary);
    }
    if (important) {
        hatedMore.addUnique(attackerSid);
        if (aviary)
            hatedMore.addUnique(aviary);
        log(29, "I hate MORE %s at (%d,%d)\n", a->getVeltType().name, (int)std::ceil(a->x), (int)std::ceil(a->y));
    }
}
