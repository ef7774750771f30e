/*
 * Decides what a unit does on its own when a path ends: take up what lies there, hand a captured
 * priest to a dais, shuttle between geyser and drop-off, or move out of the way. carrierWalkStep
 * looks at the unit's position and cargo, picks one job, and starts the next path through the goTo
 * functions or stepAside. Targets come from nearestDropOff and nearestGeyser, which filter
 * candidates by ownership and graph and leave the choice to nearestByTravelTime. The
 * stepAsideCount on the unit's path process links successive calls: while it is non-zero the cargo
 * work is skipped, and it limits how many times in a row a unit steps aside. Cargo transfers and
 * new paths need boss; without it the step can do no more than request a pick-up.
 */
#include "world/carrierWork.h"

#include <algorithm>
#include <cmath>

#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/factory.h"
#include "world/graph.h"
#include "world/nugget.h"

namespace {

// Bit of a spotAt value; both ways of stepping aside refuse a cell that has it.
constexpr int SPOT_DROP_BLOCKING = 0x10;

// The sid is validated before squidAt is used, so 0 or a stale number from a remembered target may
// be passed in.
bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

// Forms also have sids (the path process is found through one), so they are ruled out before a sid
// is treated as something on the board.
bool livePiece(int sid) { return liveSquid(sid) && !squidAt(sid)->isForm(); }

// Rounds a positive coordinate up to its cell, with a small tolerance: 3.0 stays 3 and 3.2 becomes
// 4.
int cellUp(float v) { return (int)std::trunc(v + 0.9999f); }

bool isBalloon(int sid) { return livePiece(sid) && (squidAt(sid)->getGenus() & gBALLOON); }

// A player is allied with itself even when the number lies outside the matrix; any other
// out-of-range number is allied with nobody.
bool allied(int a, int b)
{
    if (a == b)
        return true;
    if (a < 0 || b < 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS)
        return false;
    return allianceMatrix[a][b] != 0;
}

// Whether a squid lies on the unit's graph; a balloon reaches everything.
bool onUnitGraph(int unitSid, int sid)
{
    if (isBalloon(unitSid))
        return true;
    return graphIdOfSquid(sid) == graphIdOfSquid(unitSid);
}

// Null when the unit has no path process form, or when the form runs a process of another kind, so
// callers must test the result.
PathProcess* pathProcessOf(int sid)
{
    int form = hasPathProcess(sid);
    ProcessForm* f = form ? processFormAt(form) : nullptr;
    return f ? dynamic_cast<PathProcess*>(f->getProcess()) : nullptr;
}

// Heads for the point just outside the target's footprint on the side facing the unit, not for the
// target's own position. False means no path was started.
bool startTowardSquid(int unitSid, int targetSid)
{
    MainSquid* u = mainSquidAt(unitSid);
    BoardCoord exit = mainSquidAt(targetSid)->getFootprintRect().exitPointToward(BoardCoord{u->x, u->y}, 1);
    return startPathProcess(unitSid, exit.x, exit.y, 0, 0, 0, 0) != nullptr;
}

// The dais within a cell of P whose sacrifice spot is P itself.
int daisWithSpotAt(float px, float py)
{
    int cx = cellUp(px), cy = cellUp(py);
    SquidFinder f;
    for (f.init(cx - 1, cy - 1, cx + 1, cy + 1); f.sid; f.next()) {
        Squid* s = squidAt(f.sid);
        if ((s->getGenus() & gDAIS) && !s->isAbstract() && isAtDaisDropPoint(f.sid, px, py))
            return f.sid;
    }
    return 0;
}

// Tries the four even direction indexes, beginning at firstAxis and wrapping: firstAxis 3 gives
// directions 6, 0, 2, 4. The first unblocked cell for which a path starts wins, and the new
// process inherits the count. The answer is the same when no direction worked.
int stepAsideToward(int unitSid, float step, int firstAxis, int count)
{
    MainSquid* u = mainSquidAt(unitSid);
    float px = u->x, py = u->y;
    for (int i = 0; i < 4; ++i) {
        int d = ((firstAxis + i) & 3) * 2;
        float qx = px + step * (float)dirDX[d], qy = py + step * (float)dirDY[d];
        if (spotAt(cellUp(qx), cellUp(qy)) & SPOT_DROP_BLOCKING)
            continue;
        if (!livePiece(unitSid))
            break;
        if (PathProcess* p = startPathProcess(unitSid, qx, qy, 0, 0, 0, 0)) {
            p->stepAsideCount = count;
            break;
        }
    }
    return pathALREADY_DEAD;
}

// Looks through the surfaces within five cells and takes the one with the earliest arrival,
// turning time included. Surfaces that are blocked, hold a walker or cannot be reached are passed
// over; if none is left, no path starts.
int stepAsideBySearch(int unitSid, int count)
{
    MainSquid* u = mainSquidAt(unitSid);
    const VeltType& t = u->getVeltType();
    float px = u->x, py = u->y;
    int cx = cellUp(px), cy = cellUp(py);
    double best = NO_TRAVEL_TIME;
    BoardCoord target = invalidCoord;
    int flags = isWalkingUnitType(u->getType()) ? PATH_AXIS_ONLY : 0;
    SquidFinder f;
    for (f.init(cx - 5, cy - 5, cx + 5, cy + 5); f.sid; f.next()) {
        Squid* s = squidAt(f.sid);
        if (!(s->getTypeFlags() & TYPE_FLAG_SURFACE))
            continue;
        if ((spotAt(cellUp(s->x), cellUp(s->y)) & SPOT_DROP_BLOCKING) || findGenusAt(s->x, s->y, gWALKER))
            continue;
        Path path;
        if (!bexGo(&path, px, py, s->x, s->y, flags, unitSid) || path.nVert <= 0)
            continue;
        path.computeTimes(frameGameTime, t.speed, t.turningSpeed, path.dir[0]);
        // Path times are absolute game times, so the current frame time is taken off to get a
        // duration.
        double arrival = path.t[path.nVert - 1] - frameGameTime;
        if (arrival < best) {
            best = arrival;
            target = BoardCoord{s->x, s->y};
        }
    }
    if (target.isValid())
        if (PathProcess* p = startPathProcess(unitSid, target.x, target.y, 0, 0, 0, 0))
            p->stepAsideCount = count;
    return pathALREADY_DEAD;
}

}  // namespace

bool unitOfComputerPlayer(int unitSid)
{
    if (!livePiece(unitSid))
        return false;
    Player* p = getPlayer(squidAt(unitSid)->playerId);
    return p && squidAt(unitSid)->playerId != 0 && (p->flags & PF_IS_AI);
}

// ------------------------------------------------------------ drop-offs and geysers

bool isDropOff(int sid)
{
    if (!livePiece(sid) || squidAt(sid)->isAbstract())
        return false;
    return (squidAt(sid)->getGenus() & gVORTEX) || squidAt(sid)->getType() == TYPE_OUTPOST;
}

// Answers the first drop-off found in the box, whoever owns it, so callers must check the owner.
// With x 7.5 and radius 1 the box spans columns 6 to 8.
int findDropOffAt(float x, float y, float radius)
{
    int x0 = (int)std::trunc(x - radius), x1 = (int)std::trunc(x + radius);
    int y0 = (int)std::trunc(y - radius), y1 = (int)std::trunc(y + radius);
    // A finder reads -1 as the board's far edge: keep the box on the board.
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    if (x1 < 0 || y1 < 0)
        return 0;
    SquidFinder f;
    for (f.init(x0, y0, x1, y1); f.sid; f.next())
        if (isDropOff(f.sid))
            return f.sid;
    return 0;
}

// The drop-off must belong to the unit's own player; an ally's does not count.
bool canUseDropOff(int unitSid, int sid)
{
    if (!livePiece(unitSid) || !isDropOff(sid))
        return false;
    Squid* d = squidAt(sid);
    if (d->playerId != squidAt(unitSid)->playerId || d->isAstral())
        return false;
    return onUnitGraph(unitSid, sid);
}

bool canMineGeyser(int unitSid, int sid)
{
    if (!livePiece(unitSid) || !livePiece(sid))
        return false;
    Squid* g = squidAt(sid);
    if (g->getType() != TYPE_GEYSER || g->isAbstract() || g->isAstral())
        return false;
    return onUnitGraph(unitSid, sid);
}

// Finds the candidate with the shortest trip from fromSid, using unitSid's speed and turning.
// Candidates are sorted by straight-line time, and a real path is searched only while the estimate
// beats the best so far. With estimates 4 and 6, if the first path really takes 9, the second is
// searched and wins with 7; had the first taken 5, the second would be dropped unsearched. Answers
// 0 when nothing qualifies.
int nearestByTravelTime(const int* list, int count, int fromSid, int unitSid)
{
    if (!livePiece(fromSid) || count <= 0)
        return 0;
    float speed = 1.0f, turning = 90.0f;
    bool search = true;
    int flags = 0;
    if (livePiece(unitSid)) {
        const VeltType& t = squidAt(unitSid)->getVeltType();
        // A type with zero speed falls back to 1, which keeps the division in the estimate valid.
        speed = t.speed != 0 ? t.speed : 1.0f;
        turning = t.turningSpeed != 0 ? t.turningSpeed : 90.0f;
        // Computer players' units and balloons are ranked by the straight-line estimate alone.
        search = !unitOfComputerPlayer(unitSid) && !isBalloon(unitSid);
        flags = isWalkingUnitType(squidAt(unitSid)->getType()) ? PATH_AXIS_ONLY : 0;
    }
    BoardRect fromRect = mainSquidAt(fromSid)->getFootprintRect();
    struct Entry {
        int sid;
        double estimate;
        BoardCoord from, to;
    };
    Entry entries[MAX_TRAVEL_CANDIDATES];
    int n = 0;
    for (int i = 0; i < count && n < MAX_TRAVEL_CANDIDATES; ++i) {
        Entry e{list[i], NO_TRAVEL_TIME * 2, invalidCoord, invalidCoord};
        // Surfaces keep their invalid from point and are skipped in the loop below.
        if (livePiece(e.sid) && !(squidAt(e.sid)->getTypeFlags() & TYPE_FLAG_SURFACE)) {
            BoardRect r = mainSquidAt(e.sid)->getFootprintRect();
            e.from = fromRect.exitPointToward(r.centre(), 1);
            e.to = r.exitPointToward(fromRect.centre(), 1);
            e.estimate = std::trunc(e.from.distanceTo(e.to.x, e.to.y) / speed);
        } else if (!livePiece(e.sid)) {
            e.estimate = NO_TRAVEL_TIME * 4;  // invalid sids go last
        }
        entries[n++] = e;
    }
    // The stable sort, with the strict comparisons below, lets the earlier list entry win between
    // equal estimates.
    std::stable_sort(entries, entries + n, [](const Entry& a, const Entry& b) { return a.estimate < b.estimate; });
    double best = NO_TRAVEL_TIME;
    int answer = 0;
    for (int i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        if (!livePiece(e.sid) || e.from.equals(invalidCoord))
            continue;
        double t = e.estimate;
        if (search && t < best) {
            Path path;
            // When no path is found the estimate stays in force, so an unreachable candidate can
            // still be chosen.
            if (bexGo(&path, e.from.x, e.from.y, e.to.x, e.to.y, flags, unitSid) && path.nVert > 0) {
                path.computeTimes(frameGameTime, speed, turning, path.dir[0]);
                t = path.t[path.nVert - 1] - frameGameTime;
            }
        }
        if (t < best) {
            best = t;
            answer = e.sid;
        }
    }
    return answer;
}

// The owner's first temple is listed ahead of the outposts, so it wins a tie in estimates.
int nearestDropOff(int unitSid)
{
    if (!livePiece(unitSid))
        return 0;
    int list[MAX_TRAVEL_CANDIDATES];
    int n = 0;
    Player* owner = getPlayer(squidAt(unitSid)->playerId);
    if (owner && canUseDropOff(unitSid, owner->firstTempleSid))
        list[n++] = owner->firstTempleSid;
    for (int i = 0; i < outpostList.size() && n < MAX_TRAVEL_CANDIDATES; ++i) {
        int sid = outpostList[i];
        if (canUseDropOff(unitSid, sid))
            list[n++] = sid;
    }
    return nearestByTravelTime(list, n, unitSid, unitSid);
}

// Distance is measured from the unit's nearest drop-off, not from the unit, which favours a short
// shuttle route. Without a usable drop-off there is no geyser either.
int nearestGeyser(int unitSid)
{
    int dropOff = nearestDropOff(unitSid);
    if (!livePiece(dropOff))
        return 0;
    int list[MAX_TRAVEL_CANDIDATES];
    int n = 0;
    for (int i = 0; i < geyserList.size() && n < MAX_TRAVEL_CANDIDATES; ++i)
        if (canMineGeyser(unitSid, geyserList[i]))
            list[n++] = geyserList[i];
    return nearestByTravelTime(list, n, dropOff, unitSid);
}

bool goToGeyser(int unitSid, int geyserSid)
{
    if (!livePiece(unitSid) || unitOfComputerPlayer(unitSid))
        return false;
    if (!livePiece(geyserSid) || !(squidAt(geyserSid)->getGenus() & gGEYSER))
        return false;
    return startTowardSquid(unitSid, geyserSid);
}

bool goToDropOff(int unitSid, int dropOffSid)
{
    if (!livePiece(unitSid) || unitOfComputerPlayer(unitSid) || !livePiece(dropOffSid))
        return false;
    return startTowardSquid(unitSid, dropOffSid);
}

void returnToDropOff(int unitSid)
{
    if (!boss)
        return;
    if (int d = nearestDropOff(unitSid))
        startPathToSquid(unitSid, d, 0, 0);
}

// Answers pathKILL when the unit should stay where it is, pathALREADY_DEAD once a move was
// attempted. The count is one more than that of the current path process; above MAX_STEPS_ASIDE
// the unit gives up, which ends a chain of crowded cells.
int stepAside(int unitSid, float step, int direction)
{
    if (!livePiece(unitSid))
        return pathKILL;
    PathProcess* p = pathProcessOf(unitSid);
    int count = (p ? p->stepAsideCount : 0) + 1;
    if (count > MAX_STEPS_ASIDE)
        return pathKILL;
    // A balloon ignores one-cell requests, so it may share a cell with another carrier.
    if (step == 1.0f && isBalloon(unitSid))
        return pathKILL;
    // The search does not use the step length; there it matters only for the balloon test above.
    if (direction == STEP_SEARCH)
        return stepAsideBySearch(unitSid, count);
    // Direction indexes are halved into axes: 5 becomes axis 2, which is tried as direction 4.
    int first = direction == STEP_RANDOM ? randomRange(0, 4) : (direction & 7) / 2;
    return stepAsideToward(unitSid, step, first, count);
}

// ------------------------------------------------------------ the end of a path

int carrierWalkStep(Carrier* unit, int g, int b)
{
    int sid = unit->getSid();
    PathProcess* own = unit->getPathProcess();
    if (unit->getType() == TYPE_PRIEST && own && own->visitSid)
        return pathKILL;
    int owner = unit->getPlayerId();
    if (owner == 0)
        return pathKILL;
    float px = unit->x, py = unit->y;
    bool computer = unitOfComputerPlayer(sid);

    int nugget = findContained(sid, CFF_CARGO, TYPE_NUGGET, 0);
    int geyser = findGenusAt(px, py, gGEYSER);
    int dropOff = findDropOffAt(px, py, 1.0f);
    int priest = findContained(sid, 0, TYPE_PRIEST, 0);
    // A unit holding a priest does no mining work; clearing these leaves only the pick-up and dais
    // branches open to it.
    if (priest)
        nugget = geyser = dropOff = 0;
    int dais = daisWithSpotAt(px, py);
    Carrier::PickUpCandidate candidate = unit->findPickUpCandidate(px, py);
    bool hasCargo = findContained(sid, CFF_CARGO, 0, 0) != 0;
    int steps = own ? own->stepAsideCount : 0;

    bool started = false;
    // A path that was itself a step aside does no cargo work at its end; only the checks on the
    // standing place below apply.
    if (steps == 0) {
        // A buried item may be taken even with cargo aboard; anything else needs an empty hold.
        if (candidate.sid && (candidate.isBuried || !hasCargo)) {
            unit->requestPickUp();
        } else if (dais) {
            if (boss) {
                Dais* d = daisAtSid(dais);
                // The dais takes the priest only if its player is allied with the unit's and it
                // has no captive yet. The priest is added to the dais with its quantity before the
                // carried one is destroyed, since getQ still needs it.
                if (priest && d && allied(d->getPlayerId(), owner) && !d->captiveSid()) {
                    addContent(dais, TYPE_PRIEST, squidAt(priest)->getQ(), CFF_CARGO, 0, 0);
                    if (liveSquid(priest))
                        squidAt(priest)->destroy(0);
                }
                // The unit leaves the sacrifice spot whether or not a priest was handed over.
                return stepAside(sid, 5.0f, 0);
            }
        } else if (dropOff && nugget) {
            if (squidAt(dropOff)->playerId == owner && onUnitGraph(sid, dropOff) && boss && !computer) {
                // The remembered geyser is kept while it can still be mined; otherwise the nearest
                // one is chosen and remembered. The nugget itself is not removed in this branch.
                if (!(g && canMineGeyser(sid, g))) {
                    g = nearestGeyser(sid);
                    setPathTargets(sid, g, 0);
                }
                if (g)
                    started = goToGeyser(sid, g);
            }
        } else if (geyser && onUnitGraph(sid, geyser)) {
            if (boss && !computer) {
                if (!(b && canUseDropOff(sid, b)))
                    b = nearestDropOff(sid);
                setPathTargets(sid, geyser, b);
                if (b)
                    started = goToDropOff(sid, b);
            }
            // Loading comes after the return path is started, so the unit is checked again. It
            // needs boss but not a human owner: a computer player's unit is loaded too, just not
            // sent off. A unit that already holds a nugget gets no second one.
            if (boss && livePiece(sid) && !nugget && livePiece(geyser) && squidAt(geyser)->getQ() > 0) {
                addContent(sid, TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
                sendGeyserMined(geyser);
            }
        }
    }
    if (started)
        return pathALREADY_DEAD;
    if (!boss || !livePiece(sid))
        return pathKILL;
    if (unit->getType() == TYPE_PRIEST && findGenusNear(px, py, 1, gDAIS))
        return pathKILL;

    int cx = (int)std::floor(px), cy = (int)std::floor(py);
    SquidFinder f;
    for (f.init(cx, cy, cx, cy); f.sid; f.next()) {
        // The pick-up candidate is passed over, so an item the unit may take never drives it away.
        if (f.sid == sid || f.sid == candidate.sid)
            continue;
        Squid* s = squidAt(f.sid);
        if (s->isAbstract() || s->isAstral() || s->isDead())
            continue;
        if (carrierAt(f.sid))
            return stepAside(sid, 1.0f, STEP_RANDOM);
        // Reached by balloons as well, because the step of 2 passes stepAside's balloon test.
        if (s->getType() == TYPE_EMPTY_GEYSER && !computer)
            return stepAside(sid, 2.0f, STEP_SEARCH);
    }
    if (computer || isBalloon(sid))
        return pathKILL;
    if (findGenusAt(px, py, gFACTORY | gVORTEX))
        return stepAside(sid, 1.0f, STEP_SEARCH);
    // Also clears the place two cells further along y from the unit when a vortex stands there.
    if (findGenusAt(px, py + 2.0f, gVORTEX))
        return stepAside(sid, 2.0f, STEP_SEARCH);
    return pathKILL;
}
