/*
 * Runs the firing cycle of archers and cannons and chooses what they shoot at. A gun process
 * attached to the gun takes at most one step per run: the server's search hands a target to
 * setTarget, which restarts the cycle at aiming and sends it out, then the turn and fire
 * animations report back through notify, and afterShot decides whether the target is kept. Archers
 * and cannons share one eligibility test, validTarget, applied to squids around an archer or along
 * the lanes laneAt builds for a cannon. The pop hooks of the gun squids create the process on the
 * server, while peers receive theirs through the creator that installGuns registers.
 */
#include "world/GunProcess.h"
#include "ai/Ai.h"

#include <cmath>

#include "ai/tutorialMission.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "display/shape.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "core/debugState.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/GunAnim.h"
#include "world/Missile.h"

namespace {

// Reporting does not stop the caller here: several callers carry on afterwards, and those that
// cannot must return themselves.
void report(const char* text, int line) { assertFailed(text, "GunProcess.cpp", line); }

// A sid of 0 is not live, so a cleared target can be passed straight in. The range test must come
// before squidAt, and forms are refused because callers go on to treat the sid as a main squid.
bool liveSquid(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

// The footprint of a squid at its position, optionally with its height.
BoardRect footprintOf(int sid, int withHeight)
{
    // There is no check here, so the caller must already know that the sid is a live main squid.
    MainSquid* s = mainSquidAt(sid);
    BoardRect r;
    s->getVeltType().getFootprintRect(&r, s->x, s->y, withHeight);
    return r;
}

// Where the line from the centre of r toward p leaves r (p itself inside).
BoardCoord exitPoint(const BoardRect& r, float px, float py)
{
    // A point inside or on the edge is its own exit point, which makes the distance measured by
    // archerMetric zero.
    if (px >= r.x0 && px <= r.x1 && py >= r.y0 && py <= r.y1)
        return BoardCoord{px, py};
    // t is the share of the way from the centre to p at which the first side is met. For a
    // rectangle from (10,10) to (12,12) and p (15,13), x allows 1/4 and y allows 1/2, so t is 0.25
    // and the exit is (12, 11.5). An axis with no difference is skipped, which avoids dividing by
    // zero.
    BoardCoord c = r.centre();
    float dx = px - c.x, dy = py - c.y;
    float t = 1.0f;
    if (dx > 0)
        t = std::fmin(t, (r.x1 - c.x) / dx);
    else if (dx < 0)
        t = std::fmin(t, (r.x0 - c.x) / dx);
    if (dy > 0)
        t = std::fmin(t, (r.y1 - c.y) / dy);
    else if (dy < 0)
        t = std::fmin(t, (r.y0 - c.y) / dy);
    return BoardCoord{c.x + dx * t, c.y + dy * t};
}

// No root is taken, so a result may be compared only with other squared distances or with a
// squared range.
float squaredDistance(float ax, float ay, float bx, float by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

void markRectDirty(const BoardRect& r) { r.drawOutline(0); }

// Both are declared ahead of their bodies: afterShot needs validTarget, and validTarget in turn
// needs laneAt.
bool validTarget(int gunSid, float x, float y, float tlx, float tly, int typeNum, int dir, int owner, int sid);
BoardRect laneAt(int typeNum, float x, float y, int facing, int dir);

}  // namespace

void framePixelPair(int typeNum, int frame, int* px, int* py)
{
    *px = *py = 0;
    // Without a shape table, or with a frame outside it, the pair stays 0,0, so callers can add it
    // to a position without checking.
    const VeltType& t = typeOf(typeNum);
    if (t.shapeTable && frame >= 0 && frame < t.shapeCount()) {
        // The frame's anchor, measured from its hot spot: the muzzle of a
        // gun, the hand of a thrower.
        *px = frameAnchorX(t.shapeTable, frame);
        *py = frameAnchorY(t.shapeTable, frame);
    }
}

// A player counts as its own ally even when no Player exists for the number. Otherwise only a's
// side of the alliance is asked, and a missing a has no allies.
bool playersAllied(int a, int b)
{
    if (a == b)
        return true;
    Player* p = getPlayer(a);
    return p && p->isAlliedWith(b);
}

// The squared distance from the gun to the point where the line toward the target's centre enters
// its footprint. Large targets are therefore measured to their edge rather than their middle,
// though that point need not be the nearest one.
float archerMetric(float x, float y, int targetSid)
{
    BoardCoord e = exitPoint(footprintOf(targetSid, 0), x, y);
    return squaredDistance(x, y, e.x, e.y);
}

// ------------------------------------------------------------ GunProcess

GunProcess::GunProcess()
{
    data.listener = this;
    // Due at once, so the first run can already leave GS_START.
    data.setNextTime(frameGameTime);
    data.setTarget(0);
    data.setState(GS_START);
    // This group is provisional: the constructor taking a gun replaces it with the type's group,
    // and for a process made from the network keepDataSound takes it from the gun.
    data.setGroup(grARCHER);
}

GunProcess::GunProcess(int gunSid) : GunProcess()
{
    int group = typeOf(squidAt(gunSid)->getType()).group;
    if (group != grARCHER && group != grCANNON)
        report("gun.getGroup() == grARCHER || gun.getGroup() == grCANNON", __LINE__);
    data.setGroup(group);
    data.markAll();
    init(gunProcessType, gunSid, 0, 0);
}

GunProcess::~GunProcess() = default;

void GunProcess::setState(int s) { data.setState(s); }

// GS_TURNING and GS_FIRING only wait for an animation to report back. A process that starts in one
// of them steps back to the state that launches that animation, or it could wait for a report that
// does not come.
int GunProcess::start()
{
    keepDataSound();
    if (getState() == GS_TURNING)
        setState(GS_AIM);
    else if (getState() == GS_FIRING)
        setState(GS_FIRE);
    return 1;
}

void GunProcess::transmitData()
{
    if (!server)
        return;
    uint8_t buffer[64];
    int n = pack(buffer, 0, 0);
    // A packet no longer than its header carries no changed data, so nothing is sent.
    if (n <= PD_HEADER_LENGTH)
        return;
    // An installed send hook replaces the broadcast; the two are not used together.
    if (squidServices.send)
        squidServices.send(-1, buffer);
    else
        broadcastZacket(buffer);
}

void GunProcess::run()
{
    int gunSid = attachToSid;
    if (!liveSquid(gunSid))
        return;
    Unit* gun = static_cast<Unit*>(mainSquidAt(gunSid));
    if (gun->getGroup() != data.getGroup())
        report("getGroup() == parent.getGroup()", __LINE__);
    if (gun->isAbstract())
        report("!parent.isAbstract()", __LINE__);
    if (gun->isAstral())
        report("!parent.isAstral()", __LINE__);
    // The cycle is suspended rather than reset: state, target and next time stay as they are, and
    // the gun resumes from the same step.
    if ((gun->displayFlags & DF_PARALYSED) || inEditorMode || tutorialHoldFire)
        return;

    // This check runs before the due time is looked at, so a dead or newly allied target is
    // dropped even during the reload delay. clearTarget(0) leaves the state alone; aiming, ready
    // and fire then find no target and fall back to searching.
    if (boss) {
        int t = getTarget();
        if (t) {
            bool drop = t <= 0 || t >= numSquids || !liveSquid(t);
            if (!drop && !shootMyFriends && playersAllied(gun->getPlayerId(), mainSquidAt(t)->getPlayerId()))
                drop = true;
            if (drop)
                clearTarget(0);
        }
    }
    // A state that does not set a new next time is followed up on the next pass, so a chain such
    // as aim, ready, fire takes one pass per step.
    if (getNextTime() > frameGameTime || gun->isAbstract())
        return;

    switch (getState()) {
    case GS_START:
        setState(GS_SEARCH);
        break;
    case GS_SEARCH: {
        // Only the server searches; other machines get their target with the process data. In fort
        // mode the search is held back unless shooting friends is on.
        if (!server || (inFortMode && !shootMyFriends))
            break;
        int t = findTarget(gun->x, gun->y, gun->getType(), gun->getDirection(), gun->getPlayerId());
        // When nothing is found the next search comes 0.4 to 0.6 later. The random part keeps guns
        // placed together from searching in the same pass.
        if (t)
            setTarget(t);
        else
            setNextTime(frameGameTime + 0.4 + randomFloat(0.0f, 0.2f));
        break;
    }
    case GS_AIM:
        // Only the sun cannon and the wind archer have a turn animation; other types go straight
        // from aiming to ready.
        if (!getTarget())
            setState(GS_SEARCH);
        else if (gun->getType() == TYPE_SUN_CANNON || gun->getType() == TYPE_WIND_ARCHER) {
            startGunAnim(GUN_ANIM_TURN, formSid, getTarget());
            setState(GS_TURNING);
        } else
            setState(GS_READY);
        break;
    // Nothing here moves the state on. The animation's report through notify does, or a new target
    // that sets it back to GS_AIM.
    case GS_TURNING:
    case GS_FIRING:
        break;
    case GS_READY:
        // The target may have been cleared while the gun was turning, so it is looked at again
        // before firing.
        setState(getTarget() ? GS_FIRE : GS_SEARCH);
        break;
    case GS_FIRE:
        if (getTarget()) {
            // The state moves first: a fire animation that finishes at once
            // must find the process waiting.
            setState(GS_FIRING);
            startGunAnim(GUN_ANIM_FIRE, formSid, getTarget());
        } else
            setState(GS_SEARCH);
        break;
    case GS_RELOAD:
        afterShot();
        break;
    default:
        report("false", __LINE__);
        break;
    }
}

void GunProcess::afterShot()
{
    int gunSid = attachToSid;
    if (!liveSquid(gunSid))
        return;
    MainSquid* gun = mainSquidAt(gunSid);
    if ((gun->displayFlags & DF_PARALYSED) || inEditorMode)
        return;
    // The sid may have been freed since the shot, so it is checked before mainSquidAt is used on
    // it.
    int t = getTarget();
    bool keep = t > 0 && t < numSquids && liveSquid(t);
    // A sun cannon also has to be facing the target with its present frame; otherwise it gives the
    // target up and searches afresh.
    if (keep && gun->getType() == TYPE_SUN_CANNON) {
        BoardCoord a = gun->getTopLeft();
        BoardCoord b = mainSquidAt(t)->getTopLeft();
        keep = sunCannonFrameFaces(gun->frame, a.directionTo(b.x, b.y, 1));
    }
    if (keep) {
        BoardCoord tl = gun->getTopLeft();
        // Passing the gun's own sid makes validTarget measure the lane from this gun instead of
        // looking one up by place.
        keep = validTarget(gunSid, gun->x, gun->y, tl.x, tl.y, gun->getType(),
                           static_cast<Unit*>(gun)->getDirection(), gun->getPlayerId(), t);
    }
    // A kept target goes back to aiming, not firing, so a gun that turns can follow a target that
    // has moved.
    if (keep)
        setState(GS_AIM);
    else
        clearTarget(1);
    // The delay applies to both outcomes: dropping the target does not bring the next shot
    // forward.
    setNextTime(frameGameTime + gun->getVeltType().delayBetweenShots);
}

void GunProcess::notify(int kind, int param, int code)
{
    // Kind 1 is a report from the gun's animation: code 4 ends a turn and code 7 ends a shot,
    // while code 10 leaves the state as it is.
    if (kind == 1) {
        switch (code) {
        case 4:
            setState(GS_READY);
            break;
        case 7:
            // A shot's end counts only while the process still waits for it. If setTarget has
            // meanwhile moved the state to GS_AIM, a late code 7 must not push the new aim into
            // reload.
            if (getState() == GS_FIRING)
                setState(GS_RELOAD);
            break;
        case 10:
            break;
        default:
            report("false", __LINE__);
        }
        return;
    }
    // kind 2: a watched squid died; code names it.
    if (kind == 2 && server && code == getTarget() && code != 0) {
        // The reset flag sends the gun back to searching from whatever state it was in, including
        // the middle of a turn or shot.
        clearTarget(1);
        if (liveSquid(attachToSid))
            transmitData();
    }
    (void)param;
}

void GunProcess::keepDataSound()
{
    // A peer's numbers stay inside what the cycle knows.
    int s = getState();
    // A state outside the enumerated range would land in run's default branch on each due pass, so
    // it is replaced by searching.
    if (s < GS_START || s > GS_RELOAD) {
        trace(TRACE_ERROR, "ERROR in _p_gunprocessdata receive: state %d\n", s);
        data.setState(GS_SEARCH);
    }
    // The gun itself decides the group, not the received number; run compares the two.
    if (attachToSid > 0 && attachToSid < numSquids && !squidAt(attachToSid)->isFree()) {
        int group = squidAt(attachToSid)->getGroup();
        if (data.getGroup() != group) {
            trace(TRACE_ERROR, "ERROR in _p_gunprocessdata receive: group %d\n", data.getGroup());
            data.setGroup(group);
        }
    }
    // Off the server transmitData sends nothing, so pending change marks are thrown away instead
    // of piling up.
    if (!server)
        data.mask = 0;
}

void GunProcess::onDataChanged(int mask, int before)
{
    // The listener is told on both sides of a change. With before at 0 the new values are in place
    // and can be corrected; otherwise the data still holds the old ones.
    if (!before) {
        keepDataSound();
        // A target comes only from the server's setTarget, which restarted
        // the gun's shot timer there: the first shot at it deals the same
        // damage here as on the server.
        if (!server && (mask & 0x04) && getTarget() && liveSquid(attachToSid)) {
            // The group is tested before the cast, because the shot timer belongs to Unit and the
            // squid could be something else.
            int group = squidAt(attachToSid)->getGroup();
            if (group == grARCHER || group == grCANNON)
                static_cast<Unit*>(mainSquidAt(attachToSid))->resetShotTimer();
        }
        return;
    }
    if (!(mask & 0x08))
        return;
    // This is still the old state, so leaving GS_TURNING or GS_FIRING ends the animation that
    // belonged to it.
    if (getState() == GS_TURNING || getState() == GS_FIRING) {
        killProcesses(attachToSid, fireAnimProcessType);
        killProcesses(attachToSid, rotateAnimProcessType);
    }
}

void GunProcess::setTarget(int sid)
{
    if (!server) {
        report("server", __LINE__);
        return;
    }
    // The watch on the old target must go before the number is overwritten, since the old sid is
    // needed to find it. Left behind, it would keep reporting a squid the gun no longer aims at.
    int old = getTarget();
    if (old && isValidSid(old))
        removeDependency(formSid, old, 0);
    data.setTarget((uint16_t)sid);
    // The death watch makes notify hear of the target's end with kind 2. A sid of 0 sets no watch,
    // and the next due run turns GS_AIM into searching.
    if (sid)
        addProcessDependency(sid, this);
    // The state changes before the animations are killed, so a code 7 arriving during the kill is
    // ignored by notify. The old animations were aimed at the previous target and must not finish
    // their shot.
    setState(GS_AIM);
    killProcesses(attachToSid, fireAnimProcessType);
    killProcesses(attachToSid, rotateAnimProcessType);
    if (liveSquid(attachToSid)) {
        Squid* g = squidAt(attachToSid);
        int group = g->getGroup();
        if (group == grARCHER || group == grCANNON || (g->getGenus() & gFLYER))
            static_cast<Unit*>(mainSquidAt(attachToSid))->resetShotTimer();
    }
    // Sent last, so one packet carries both the new target and the new state.
    transmitData();
}

void GunProcess::clearTarget(int resetState)
{
    if (!boss) {
        report("server", __LINE__);
        return;
    }
    int old = getTarget();
    // Worked out before anything is altered. A gun that had no target and was already searching
    // sends nothing.
    bool changed = old != 0 || (resetState && getState() != GS_SEARCH);
    if (old && isValidSid(old))
        removeDependency(formSid, old, 0);
    data.setTarget(0);
    // With resetState 0 the state stays, and run finds the missing target at its next decision.
    if (resetState)
        setState(GS_SEARCH);
    if (changed)
        transmitData();
}

GunProcess* gunProcessOfForm(int formSid)
{
    // A sid of 0 or less gives null here, so callers can pass on a failed lookup unchecked.
    if (formSid <= 0 || formSid >= numSquids)
        return nullptr;
    Squid* f = squidAt(formSid);
    if (f->isFree() || f->getType() != gunProcessType)
        return nullptr;
    // Without the hook the pid is 0. The dynamic cast also turns a process of another class into
    // null, so callers need one null test.
    int pid = processSquidServices.formPid ? processSquidServices.formPid(formSid) : 0;
    return dynamic_cast<GunProcess*>(Kernel::getProcess(pid));
}

GunProcess* gunProcessOf(int gunSid)
{
    if (!isValidSid(gunSid))
        return nullptr;
    return gunProcessOfForm(findProcess(gunSid, gunProcessType, 0, 0));
}

// ------------------------------------------------------------ targeting

namespace {

// The test itself; a cannon's lane needs the gun (0: found at its place).
bool validTarget(int gunSid, float x, float y, float tlx, float tly, int typeNum, int dir, int owner, int sid)
{
    // Client sids are refused because they number squids local to one machine, and a target has to
    // mean the same squid on the others.
    if (!liveSquid(sid) || ::isClientSid(sid))
        return false;
    MainSquid* t = mainSquidAt(sid);
    if (!t->hasHitPoints())
        return false;
    if (!shootMyFriends && playersAllied(owner, t->getPlayerId()))
        return false;
    if (t->displayFlags & (DF_ABSTRACT | DF_INVISIBLE))
        return false;
    if ((t->getGenus() & gPRIEST) && t->hitPoints <= 1)
        return false;
    // The gun passes its own position, so this rules out the gun itself as well as a squid on
    // exactly the same spot.
    if (t->x == x && t->y == y)
        return false;
    const VeltType& gun = typeOf(typeNum);
    if (gun.group == grARCHER) {
        BoardRect r = footprintOf(sid, 0);
        BoardCoord p{x, y};
        // The distance runs to the footprint's edge, so a wide building is in reach as soon as its
        // near side is. A distance equal to the range is already too far.
        if (!(p.distanceToRect(r.x0, r.y0, r.x1, r.y1) < gun.range))
            return false;
        if (typeNum == TYPE_WIND_ARCHER) {
            BoardCoord ttl = t->getTopLeft();
            float bearing = p.angleTo(ttl.x, ttl.y);
            // The wind archer covers 30 degrees to either side of its direction. For dir 2 that is
            // 60 to 120. For dir 0 it is 330 to 30, where lo exceeds hi, so a bearing of 350 or 10
            // passes through the wrapped form of the test.
            float lo = std::fmod((float)dir * 45.0f - 30.0f + 720.0f, 360.0f);
            float hi = std::fmod((float)dir * 45.0f + 30.0f + 720.0f, 360.0f);
            bool inside = lo > hi ? (bearing <= hi || bearing >= lo) : (bearing >= lo && bearing <= hi);
            if (!inside)
                return false;
        }
        return true;
    }
    if (gun.group == grCANNON) {
        BoardCoord tl{tlx, tly};
        BoardCoord ttl = t->getTopLeft();
        // The direction is taken between top-left corners, and only the lane that way is tested,
        // not all four.
        int d = tl.directionTo(ttl.x, ttl.y, 1);
        if (!gunSid)
            gunSid = findTypeAt(x, y, typeNum);
        // Without a gun there (a place being weighed), the lane is that of
        // a gun of the type standing there with the given facing.
        BoardRect lane = gunSid ? fireLane(gunSid, d) : laneAt(typeNum, x, y, dir, d);
        // An empty lane means that the cannon may not fire in this direction at all.
        if (!(lane.width() > 0 && lane.height() > 0))
            return false;
        // The footprint includes the target's height, and touching the lane's edge is enough.
        BoardRect r = footprintOf(sid, 1);
        return r.x0 <= lane.x1 && r.x1 >= lane.x0 && r.y0 <= lane.y1 && r.y1 >= lane.y0;
    }
    // Types of other groups get no range or lane test here; findAviaryTarget limits its choice by
    // the box it searches.
    return true;
}

}  // namespace

bool isValidTarget(float x, float y, float tlx, float tly, int typeNum, int dir, int owner, int sid)
{
    // With 0 for the gun, a cannon is first looked up at (x, y). Use isValidTargetFrom when the
    // gun is known.
    return validTarget(0, x, y, tlx, tly, typeNum, dir, owner, sid);
}

bool isValidTargetFrom(int gunSid, int sid)
{
    if (!liveSquid(gunSid))
        return false;
    MainSquid* g = mainSquidAt(gunSid);
    BoardCoord tl = g->getTopLeft();
    return validTarget(gunSid, g->x, g->y, tl.x, tl.y, g->getType(), static_cast<Unit*>(g)->getDirection(),
                       g->getPlayerId(), sid);
}

namespace {

// The lane of a cannon of the type standing at (x, y) facing `facing`, for
// a shot towards dir; empty when it may not fire that way.
BoardRect laneAt(int typeNum, float x, float y, int facing, int dir)
{
    BoardRect empty;
    empty.set(0, 0, 0, 0);
    const VeltType& ts = typeOf(typeNum);
    if (ts.group != grCANNON) {
        report("rookTS->group == grCANNON", __LINE__);
        return empty;
    }
    // Odd directions are the diagonals, in which cannons have no lane.
    if (dir & 1)
        return empty;
    // Rain and thunder cannons fire only the way they face, while other cannons get a lane in each
    // of the four straight directions.
    if ((ts.theme == THEME_RAIN || ts.theme == THEME_THUNDER) && facing != dir)
        return empty;
    BoardCoord p{x, y};
    int px, py;
    // The muzzle comes from the frame for dir, not from the gun's present frame, so the lane is
    // that of a cannon already turned that way.
    framePixelPair(typeNum, frameForDirection(typeNum, dir), &px, &py);
    p.addPixels(px, py);
    p.addPixels(-ts.hotSpotX, -ts.hotSpotY);
    BoardCoord e{p.x + (float)dirDX[dir] * ts.range, p.y + (float)dirDY[dir] * ts.range};
    BoardCoord e2 = e;
    e2.clampToBoard();
    BoardRect lane;
    if (p.x > 0 && p.y > 0 && p.x < (float)boardSize && p.y < (float)boardSize)
        lane.set(std::fmin(p.x, e2.x), std::fmin(p.y, e2.y), p.x, p.y);
    else
        lane.set(e2.x, e2.y, e2.x, e2.y);
    lane.extend(e.x, e.y);
    // A straight lane is a bare line across its direction and is widened here to cell bounds. A
    // line at y 10.4 gets y0 10.0001 and y1 11.1, the latter from trunc(11.3999) + 0.1. Both axes
    // are then held within 1 to 255.
    if (lane.width() < 2.0f || lane.height() < 2.0f) {
        auto clampc = [](float v) { return std::fmax(1.0f, std::fmin(255.0f, v)); };
        lane.x0 = clampc(std::trunc(lane.x0) + 0.0001f);
        lane.y0 = clampc(std::trunc(lane.y0) + 0.0001f);
        lane.x1 = clampc(std::trunc(lane.x1 + 0.9999f) + 0.1f);
        lane.y1 = clampc(std::trunc(lane.y1 + 0.9999f) + 0.1f);
    }
    return lane;
}

}  // namespace

BoardRect fireLane(int gunSid, int dir)
{
    MainSquid* g = mainSquidAt(gunSid);
    BoardRect lane = laneAt(g->getType(), g->x, g->y, static_cast<Unit*>(g)->getDirection(), dir);
    // Outlining is a debug aid and does not alter the lane returned; guns of computer players are
    // left out.
    if (drawFireRects && lane.width() > 0 && !(isAiPlayer(g->getPlayerId())))
        markRectDirty(lane);
    return lane;
}

namespace {

// Squids without hit points are dropped inside the finder, so the loops below do not see them.
class TargetFinder : public SquidFinder {
public:
    int filter(int candidateSid) override { return mainSquidAt(candidateSid)->hasHitPoints() ? 1 : 0; }
};

}  // namespace

namespace {

// What a gun of the type at (x, y), top-left corner tl, facing dir, of the
// owner would shoot first; gunSid is the gun itself or 0 for a place being
// weighed.
int archerTargetAt(int gunSid, float x, float y, BoardCoord tl, int typeNum, int dir, int owner)
{
    if (!shootMyFriends && !playersAllied(owner, owner))
        report("shootMyFriends || me->isAlly(me->getPlayerId())", __LINE__);
    // The search box is only a coarse net in whole cells around the rounded-up corner; validTarget
    // makes the exact range test.
    BoardCoord c = tl;
    c.ceil();
    int r = (int)typeOf(typeNum).range;
    bool airOnly = typeNum == TYPE_THUNDER_ARCHER;
    double best = 1.0e13;
    int bestSid = 0;
    TargetFinder f;
    f.skipLevel0 = 1;
    f.withHeight = 1;
    for (f.init((int)c.x - r, (int)c.y - r, (int)c.x + r, (int)c.y + r); f.sid; f.next()) {
        int s = f.sid;
        uint32_t genus = squidAt(s)->getGenus();
        if (airOnly && !(genus & (gFLYER | gBALLOON)))
            continue;
        if (!validTarget(gunSid, x, y, tl.x, tl.y, typeNum, dir, owner, s))
            continue;
        // Any non-flyer, balloons included, is handicapped by 1000 in squared distance. A flyer 20
        // away scores 400 and beats a ground squid 3 away with 1009. On equal scores the first one
        // found stays.
        double m = archerMetric(x, y, s) + ((genus & gFLYER) ? 0.0 : 1000.0);
        if (m < best) {
            best = m;
            bestSid = s;
        }
    }
    return bestSid;
}

int cannonTargetAt(int gunSid, float x, float y, BoardCoord tl, int typeNum, int dir, int owner)
{
    float range = typeOf(typeNum).range;
    // The starting bound is twice the squared range, so anything beyond about 1.4 times the range
    // is not considered. With a range of 8 that is 128.
    float best = range * range * 2.0f;
    int bestSid = 0;
    for (int d = 0; d < 8; d += 2) {
        BoardRect lane = gunSid ? fireLane(gunSid, d) : laneAt(typeNum, x, y, dir, d);
        if (!(lane.width() > 0 && lane.height() > 0))
            continue;
        TargetFinder f;
        f.skipLevel0 = 1;
        f.withHeight = 1;
        for (f.init((int)lane.x0, (int)lane.y0, (int)lane.x1, (int)lane.y1); f.sid; f.next()) {
            int s = f.sid;
            float m = archerMetric(x, y, s);
            // The distance is compared first because validTarget builds a lane again. It uses the
            // direction toward the squid's own corner, so merely touching lane d is not enough.
            if (m < best && validTarget(gunSid, x, y, tl.x, tl.y, typeNum, dir, owner, s)) {
                best = m;
                bestSid = s;
            }
        }
    }
    return bestSid;
}

}  // namespace

int findArcherTarget(int gunSid)
{
    MainSquid* g = mainSquidAt(gunSid);
    return archerTargetAt(gunSid, g->x, g->y, g->getTopLeft(), g->getType(), static_cast<Unit*>(g)->getDirection(),
                          g->getPlayerId());
}

int findCannonTarget(int gunSid)
{
    MainSquid* g = mainSquidAt(gunSid);
    return cannonTargetAt(gunSid, g->x, g->y, g->getTopLeft(), g->getType(), static_cast<Unit*>(g)->getDirection(),
                          g->getPlayerId());
}

int findTarget(float x, float y, int typeNum, int dir, int owner)
{
    if (typeNum <= 0 || typeNum >= NUM_TYPES)
        return 0;
    // The gun standing there, when there is one; else a gun of the type as
    // it would stand there (the computer players weigh places this way).
    int gunSid = findTypeAt(x, y, typeNum);
    const VeltType& ts = typeOf(typeNum);
    // Position is the footprint's bottom-right cell: with footX 2 and x 20 the left column is 19.
    BoardCoord tl{x - (float)ts.footX + 1.0f, y - (float)ts.footY + 1.0f};
    // A gun found there overrides the caller's place, direction and owner, so the arguments matter
    // only for a place where none of that type stands.
    if (gunSid) {
        MainSquid* g = mainSquidAt(gunSid);
        x = g->x;
        y = g->y;
        tl = g->getTopLeft();
        dir = static_cast<Unit*>(g)->getDirection();
        owner = g->getPlayerId();
    }
    int t = 0;
    if (ts.group == grARCHER)
        t = archerTargetAt(gunSid, x, y, tl, typeNum, dir, owner);
    else if (ts.group == grCANNON)
        t = cannonTargetAt(gunSid, x, y, tl, typeNum, dir, owner);
    else
        report("group == grCANNON", __LINE__);
    if (t && drawFireRects)
        markRectDirty(footprintOf(t, 1));
    return t;
}

namespace {

// Whether a death watch observes the squid: it holds the watched half of a
// dependency pair.
bool isDeathWatched(int sid)
{
    FormIterator it;
    for (it.first(sid); it.sid; it.next())
        if (DependForm* d = dependFormAt(it.sid))
            if (d->getWatcherFid() != 0)
                return true;
    return false;
}

}  // namespace

int findAviaryTarget(float x, float y, int typeNum, int owner)
{
    const VeltType& ts = typeOf(typeNum);
    BoardCoord tl{x - (float)ts.footX + 1.0f, y - (float)ts.footY + 1.0f};
    tl.ceil();
    int r = (int)ts.range;
    float best = 1.0e13f;
    int bestSid = 0;
    TargetFinder f;
    for (f.init((int)tl.x - r, (int)tl.y - r, (int)tl.x + r, (int)tl.y + r); f.sid; f.next()) {
        int s = f.sid;
        uint32_t genus = squidAt(s)->getGenus();
        if (genus & (gFLYER | gBALLOON))
            continue;
        // A sun aviary passes over walkers entirely; other aviary types take them unless the next
        // test refuses.
        if (typeNum == TYPE_SUN_AVIARY && (genus & gWALKER))
            continue;
        // A walker under a death watch is left out, so it is not picked again while something is
        // tracking it. Buildings are not held to this.
        if ((genus & gWALKER) && isDeathWatched(s))
            continue;
        // The facing passed is 0, because only wind archers and cannons are judged by it.
        if (!isValidTarget(x, y, tl.x, tl.y, typeNum, 0, owner, s))
            continue;
        float m = archerMetric(x, y, s);
        if (m < best) {
            best = m;
            bestSid = s;
        }
    }
    return bestSid;
}

int collectGunsToRetarget(int owner, float x, float y, int* list, int capacity)
{
    int count = 0;
    const VeltType& wallType = typeOf(TYPE_SUN_BLOCKER);
    BoardRect wall;
    // The wall covers the cells from its position back to its top-left corner, as in findTarget.
    // The corner is clamped only when the position itself is on the board.
    BoardCoord near{x + 1.0f - (float)wallType.footX, y + 1.0f - (float)wallType.footY};
    if (BoardCoord{x, y}.isValid())
        near.clampToBoard();
    wall.set(std::fmin(near.x, x), std::fmin(near.y, y), std::fmax(near.x, x), std::fmax(near.y, y));
    BoardCoord m = wall.centre();
    // When shooting friends is on, guns of the wall owner's own side qualify too.
    auto notAllied = [&](int sid) { return shootMyFriends || !playersAllied(owner, mainSquidAt(sid)->getPlayerId()); };

    // Archers whose line to their target crosses the wall.
    {
        BoardCoord c = m;
        c.ceil();
        int r = (int)maxArcherReach;
        SquidFinder f;
        f.skipLevel0 = 1;
        for (f.init((int)c.x - r, (int)c.y - r, (int)c.x + r, (int)c.y + r); f.sid && count < capacity; f.next()) {
            MainSquid* a = mainSquidAt(f.sid);
            if (a->getGroup() != grARCHER || a->isAbstract() || !notAllied(f.sid))
                continue;
            BoardCoord tl = a->getTopLeft();
            float d2 = squaredDistance(tl.x, tl.y, m.x, m.y);
            if (d2 > maxArcherReach * maxArcherReach)
                continue;
            GunProcess* gp = gunProcessOf(f.sid);
            if (!gp || !liveSquid(gp->getTarget()))
                continue;
            int t = gp->getTarget();
            // A target nearer than the wall is not shielded by it, so that gun keeps its target.
            if (!(archerMetric(a->x, a->y, t) > d2))
                continue;
            BoardCoord mz{a->x, a->y};
            int px, py;
            framePixelPair(a->getType(), a->frame, &px, &py);
            mz.addPixels(px, py);
            mz.addPixels(-a->getVeltType().hotSpotX, -a->getVeltType().hotSpotY);
            MainSquid* ts = mainSquidAt(t);
            // The shot is taken as a straight line from the present frame's muzzle to the target's
            // position; crossing the wall's rectangle is what counts.
            if (wall.crossesSegment(mz.x, mz.y, ts->x, ts->y))
                list[count++] = f.sid;
        }
    }
    // Cannons that face back toward the wall along a lane.
    for (int dir = 0; dir < 8 && count < capacity; dir += 2) {
        // The lane runs outward from the wall, so a cannon found in it threatens the wall only
        // when it faces the opposite way.
        BoardRect lane = wall;
        lane.extend(m.x + (float)dirDX[dir] * maxCannonReach, m.y + (float)dirDY[dir] * maxCannonReach);
        SquidFinder f;
        f.skipLevel0 = 1;
        for (f.init((int)lane.x0, (int)lane.y0, (int)lane.x1, (int)lane.y1); f.sid && count < capacity; f.next()) {
            MainSquid* c = mainSquidAt(f.sid);
            if (c->getGroup() != grCANNON || c->isAbstract() || !notAllied(f.sid))
                continue;
            // Adding 4 modulo 8 reverses a direction: for dir 2 the cannon must face 6, and for
            // dir 6 it must face 2.
            if (static_cast<Unit*>(c)->getDirection() != ((dir + 4) & 7))
                continue;
            GunProcess* gp = gunProcessOf(f.sid);
            if (!gp)
                continue;
            BoardCoord tl = c->getTopLeft();
            float toWall = squaredDistance(tl.x, tl.y, m.x, m.y);
            int t = gp->getTarget();
            // A cannon without a live target counts as infinitely far from one, so it is listed
            // whenever the wall lies in its reach.
            float toTarget = liveSquid(t) ? squaredDistance(c->x, c->y, mainSquidAt(t)->x, mainSquidAt(t)->y) : 1.0e13f;
            bool listed = false;
            // A squid met a second time must not take another place in the limited list.
            for (int i = 0; i < count; ++i)
                listed = listed || list[i] == f.sid;
            if (toTarget > toWall && !listed)
                list[count++] = f.sid;
        }
    }
    return count;
}

void retargetOnWall(int wallSid)
{
    // setTarget is refused off the server, so other machines leave at once and learn of the new
    // targets from the process data.
    if (!server || !liveSquid(wallSid))
        return;
    MainSquid* w = mainSquidAt(wallSid);
    // At most 20 guns are turned onto one wall; further ones keep their targets.
    int list[20];
    int n = collectGunsToRetarget(w->getPlayerId(), w->x, w->y, list, 20);
    for (int i = 0; i < n; ++i)
        if (GunProcess* gp = gunProcessOf(list[i]))
            gp->setTarget(wallSid);
}

// ------------------------------------------------------------ gun squids

namespace {

bool firstPopOnServer(MainSquid* s, uint32_t popFlags) { return (popFlags & pfFIRST_POP) && server && !s->isAbstract(); }

void makeGunProcess(int sid)
{
    // A gun keeps a single process however often its pop or factory asks. The pointer is not
    // stored, as gunProcessOf finds the process again through the gun.
    if (!gunProcessOf(sid))
        new GunProcess(sid);
}

}  // namespace

uint32_t Cannon::postPop(uint32_t popFlags)
{
    const VeltType& t = getVeltType();
    bool saveQA = (t.typeFlags & TYPE_FLAG_SAVE_Q8) != 0;
    if ((popFlags & pfFIRST_POP) && !isAbstract()) {
        if (server) {
            if (!(duringLoad || (!(popFlags & (pfDONT_TRANSMIT | pfCLIENT_POP)) && !isClientSid())))
                report("duringLoad || !(popFlags &( pfDONT_TRANSMIT|pfCLIENT_POP)) && !isClientSid()", __LINE__);
            makeGunProcess(getSid());
        }
        // Loading restores the frame from the low byte of q, so q 0x0112 gives frame 0x12. This
        // has to come before setQ below, which would otherwise overwrite the saved value with the
        // present frame.
        if (duringLoad && saveQA)
            frame = (uint8_t)(q & 0xFF);
    }
    if (saveQA)
        setQ(frame);
    return Damageable::postPop(popFlags);
}

int ThunderCannon::getDisplayFrame()
{
    const VeltType& t = getVeltType();
    int seq = t.getFrameSequence(frame);
    // A letter in the frame sequence names a base picture: 'C' reads firstFrame[2]. A negative
    // entry or another character shows the frame itself.
    if (seq >= 'A' && seq <= 'Z' && t.firstFrame[seq - 'A'] >= 0)
        return t.firstFrame[seq - 'A'];
    return frame;
}

// getDisplayFrame gives the base picture, and the true frame is drawn over it here.
void ThunderCannon::drawOverdraw(int screenX, int screenY) { drawTypeFrame(screenX, screenY, typeNum, frame); }

uint32_t WindArcher::postPop(uint32_t popFlags)
{
    if (popFlags & 7) {
        // Frames are grouped by facing: 60 frames in 20 orientations make 3 per facing, so frame
        // 10 belongs to facing 3. A type without orientations falls back to facing 0.
        int per = getVeltType().orientations > 0 ? getNumFrames() / getVeltType().orientations : 0;
        int facing = per > 0 ? frame / per : 0;
        float a = windArcherAngle(facing);
        // Quarters are centred on the compass points: 50 degrees gives 1, and 320 wraps round to
        // 0.
        int quarter = a < 45 ? 0 : a < 135 ? 1 : a < 225 ? 2 : a < 315 ? 3 : 0;
        setGraphNumber(quarter);
    }
    if (firstPopOnServer(this, popFlags))
        makeGunProcess(getSid());
    return Damageable::postPop(popFlags);
}

float WindArcher::getFacingAngle()
{
    int n = getVeltType().orientations;
    int count = getNumFrames();
    if (n <= 0 || count <= 0)
        return 0;
    // The angle advances in whole facings. With 20 orientations and 60 frames, frame 10 gives
    // floor(3.33) = 3, which is 54 degrees.
    return 360.0f / (float)n * std::floor((float)frame * (float)n / (float)count);
}

uint32_t ThunderArcher::postPop(uint32_t popFlags)
{
    if (firstPopOnServer(this, popFlags))
        makeGunProcess(getSid());
    return Damageable::postPop(popFlags);
}

uint32_t SunArcher::postPop(uint32_t popFlags)
{
    if (firstPopOnServer(this, popFlags)) {
        postCommand(Cmd::PieceDropped, 0, getSid());
        makeGunProcess(getSid());
        if (!(inFortMode || (!(popFlags & (pfDONT_TRANSMIT | pfCLIENT_POP)) && !isClientSid())))
            report("inFortMode || ( !(popFlags &( pfDONT_TRANSMIT|pfCLIENT_POP)) && !isClientSid() )", __LINE__);
    }
    return Damageable::postPop(popFlags);
}

void SunArcher::drawOverdraw(int screenX, int screenY)
{
    if (isAbstract() || isAstral()) {
        drawTypeFrame(screenX, screenY, typeNum, frame);
        return;
    }
    // When the display frame and the true frame agree, the base drawing already shows everything
    // and nothing is added.
    if (getDisplayFrame() != frame) {
        drawTypeFrame(screenX, screenY, typeNum, frame);
        // While the low bit of q is clear the disc is still held, so it is drawn at the anchor of
        // the present frame.
        if (!(q & 1)) {
            int px, py;
            framePixelPair(typeNum, frame, &px, &py);
            drawTypeFrame(screenX + px, screenY + py, TYPE_SUN_DISC, 0);
        }
    }
}

BoardCoord SunArcher::getPosition()
{
    int ax, ay, bx, by;
    framePixelPair(typeNum, getDisplayFrame(), &ax, &ay);
    framePixelPair(typeNum, frame, &bx, &by);
    // The pixel anchors of both frames are added, then divided by 16 across and 11 down to get
    // board units. Anchors of 6 and 10 move x by 1.0.
    return BoardCoord{x + (float)(ax + bx) / 16.0f, y + (float)(ay + by) / 11.0f};
}

namespace {

template <class T>
Squid* overdrawFactory(int sid, int)
{
    Squid* s = installClass<T>(sid);
    // The flag is for the classes that supply their own drawOverdraw, the thunder cannon and the
    // sun archer.
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

// The process factory: the gun process of a gun squid.
Squid* gunProcessFactory(int sid, int)
{
    if (liveSquid(sid) && server)
        makeGunProcess(sid);
    // What is made is a process and not a squid, so there is nothing to hand back.
    return nullptr;
}

// Only a gun gets a gun process from the network.
DataProcess* createGunProcessForZacket(int parentSid, int)
{
    // The new process has no gun or group of its own yet: the received data fills it in, and
    // keepDataSound then matches the group to the gun.
    int group = squidAt(parentSid)->getGroup();
    if (group != grARCHER && group != grCANNON)
        return nullptr;
    return new GunProcess();
}

}  // namespace

Squid* createCannon(int sid, int p) { return squidFactory<Cannon>(sid, p); }
Squid* createThunderCannon(int sid, int p) { return overdrawFactory<ThunderCannon>(sid, p); }
Squid* createWindArcher(int sid, int p) { return squidFactory<WindArcher>(sid, p); }
Squid* createThunderArcher(int sid, int p) { return squidFactory<ThunderArcher>(sid, p); }
Squid* createSunArcher(int sid, int p) { return overdrawFactory<SunArcher>(sid, p); }

void installGuns()
{
    // Local requests by type go through the factory, which acts only on the server, while gun data
    // from a peer goes through the creator below.
    registerTypeFactory(gunProcessType, &gunProcessFactory);
    processDataCreators.gun = &createGunProcessForZacket;
    installGunAnims();
    installMissiles();
}
