/*
 * Moves a squid along a planned route and carries that route to clients. On the boss,
 * startPathProcess creates the kind that fits the mover's type, plans and times the path and
 * attaches it to the kernel; on a client, receivePathZacket rebuilds the same path from the bytes
 * that pack wrote. From then on run places the mover by game time through interpolate and the
 * kind's moveMover, and at the last vertex finish asks the mover what follows. onKill settles what
 * is left, such as a visit or a refund. The order plan, startTimes, attach must be kept.
 */
#include "core/pathprocess.h"
#include "shell/byteorder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Kernel.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/geometry.h"
#include "core/regular.h"
#include "core/spot.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "shell/clamp.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/worldServices.h"

// Each hook in here is optional: the code tests it for null and goes on without that service.
PathWorldServices pathWorld;
// Genera that collapse when a mover arrives on a blocked point; 0 switches the test in finish off.
uint32_t pathCollapseGenusMask = 0;

// Reports a failed condition but does not leave the function itself. That is why ordinary guards
// often repeat the condition right after a check: they decide what happens if assertFailed
// returns.
#define PATH_CHECK(cond, text) ((cond) ? (void)0 : assertFailed(text, __FILE__, __LINE__))

namespace {

constexpr uint32_t VISIT_GENUS = gDAIS | gFACTORY | gVORTEX;
constexpr int BALLOON_CRUISE_HEIGHT = 44;


bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

// The type test comes before the mainSquidAt lookups that follow a call of this: a live squid
// below FIRST_WORLD_TYPE is turned away here.
bool liveMainSquid(int sid) { return liveSquid(sid) && squidAt(sid)->getType() >= FIRST_WORLD_TYPE; }

// Decides the node format of the zacket, so pack and receivePathZacket must both ask it. If they
// disagreed, coordinate pairs would be read as steps.
bool isFlyingMover(int typeNum) { return (typeOf(typeNum).genus & (gFLYER | gBALLOON)) != 0; }

// Rounds halves upward for negative values too: 3.5 gives 4 and -0.5 gives 0.
int roundCell(float v) { return (int)std::floor(v + 0.5f); }

void playAt(const char* name, float x, float y)
{
    if (name && *name && squidServices.playSoundAt)
        squidServices.playSoundAt(name, x, y);
}

// Whether the squid is found by a finder over the box of radius cells
// around the point rounded up.
bool standsNear(int sid, float x, float y, int radius)
{
    // Adding 0.99999 and truncating rounds a position on the board up while a whole number stays
    // put: 3.2 becomes 4.19999 and then 4, and 3.0 becomes 3.99999 and then 3. finish and onKill
    // find the mover's cell in the same way.
    int cx = (int)std::trunc(x + 0.99999f);
    int cy = (int)std::trunc(y + 0.99999f);
    SquidFinder f;
    for (f.init(cx - radius, cy - radius, cx + radius, cy + radius); f.sid; f.next())
        if (f.sid == sid)
            return true;
    return false;
}

int nuggetOf(int sid) { return findContainedGenus(sid, 0, gNUGGET, 0); }

// ------------------------------------------------------------ the kinds

class SearchPathProcess : public PathProcess {
public:
    // With axisOnly the search gets PATH_AXIS_ONLY. The walker and bulf kinds set it, and their
    // frame choice relies on legs at right angles.
    explicit SearchPathProcess(bool axisOnly) : axisOnly(axisOnly) {}
    int plan(int moverSid, float destX, float destY, float startX, float startY) override;

private:
    bool axisOnly;
};

class TeleportEffectPathProcess : public SearchPathProcess {
public:
    TeleportEffectPathProcess() : SearchPathProcess(false) {}
    int kindProcessType() const override { return teleportEffectProcessType; }
    void attach(int moverSid, int form, uint32_t popFlags) override
    {
        init(teleportEffectProcessType, moverSid, form, popFlags);
    }
};

class FlightPathProcess : public PathProcess {
public:
    int plan(int moverSid, float destX, float destY, float startX, float startY) override;
    // Ends an earlier flight of this kind on the mover before the new one is registered.
    // startPathProcess does that only on the boss, so for a path received by a client this is the
    // step that replaces the old one.
    void attach(int moverSid, int form, uint32_t popFlags) override
    {
        killProcesses(moverSid, kindProcessType());
        init(kindProcessType(), moverSid, form, popFlags);
    }

protected:
    virtual int cruiseHeight() const = 0;
    virtual int currentHeight(const MainSquid* m) const = 0;
};

class BalloonPathProcess : public FlightPathProcess {
public:
    int kindProcessType() const override { return balloonProcessType; }

protected:
    int cruiseHeight() const override { return BALLOON_CRUISE_HEIGHT; }
    int currentHeight(const MainSquid* m) const override;
    void moveMover(const BoardCoord& pos, float angle, float oldAngle) override;
};

class SimpleFlyPathProcess : public FlightPathProcess {
public:
    int kindProcessType() const override { return simpleFlyProcessType; }

protected:
    int cruiseHeight() const override { return 0; }
    int currentHeight(const MainSquid*) const override { return 0; }
    void moveMover(const BoardCoord& pos, float angle, float oldAngle) override;
};

class SimpleWalkerPathProcess : public SearchPathProcess {
public:
    SimpleWalkerPathProcess() : SearchPathProcess(true) {}
    int kindProcessType() const override { return simpleWalkerProcessType; }
    // Like the flight kinds, clears an older walk from the mover first, so two processes do not
    // move the same walker to different places.
    void attach(int moverSid, int form, uint32_t popFlags) override
    {
        killProcesses(moverSid, simpleWalkerProcessType);
        init(simpleWalkerProcessType, moverSid, form, popFlags);
    }

protected:
    bool waitsForFall() const override { return true; }
    bool keepsToGround() const override { return true; }
    void moveMover(const BoardCoord& pos, float angle, float oldAngle) override;
};

class BulfPathProcess : public SearchPathProcess {
public:
    BulfPathProcess() : SearchPathProcess(true) {}
    int kindProcessType() const override { return bulfProcessType; }
    void attach(int moverSid, int form, uint32_t popFlags) override
    {
        init(bulfProcessType, moverSid, form, popFlags);
    }

protected:
    bool waitsForFall() const override { return true; }
    void moveMover(const BoardCoord& pos, float angle, float oldAngle) override;
};

// One class serves three process types, the dude, the priest and the sun walker. The process type,
// the expected mover type and the text reported on a mismatch are handed in by createPathProcess.
class FootPathProcess : public SearchPathProcess {
public:
    FootPathProcess(int processType, int moverType, const char* check)
        : SearchPathProcess(false), processType(processType), moverType(moverType), check(check)
    {
    }
    int kindProcessType() const override { return processType; }
    void attach(int moverSid, int form, uint32_t popFlags) override
    {
        PATH_CHECK(isValidSid(moverSid) && squidAt(moverSid)->getType() == moverType, check);
        init(processType, moverSid, form, popFlags);
    }
    void finish() override;

protected:
    bool waitsForFall() const override { return true; }
    bool keepsToGround() const override { return true; }
    void moveMover(const BoardCoord& pos, float angle, float oldAngle) override;

private:
    int processType;
    int moverType;
    const char* check;
};

// ------------------------------------------------------------ planning

int SearchPathProcess::plan(int moverSid, float destX, float destY, float startX, float startY)
{
    BoardCoord start{startX, startY};
    BoardCoord dest{destX, destY};
    if (start.equals(invalidCoord))
        assertFailed("0", __FILE__, __LINE__);
    PATH_CHECK(!start.equals(invalidCoord), "!_startPos.equals( invalidCoord )");
    PATH_CHECK(!dest.equals(invalidCoord), "!_destPos .equals( invalidCoord )");
    if (start.equals(invalidCoord) || dest.equals(invalidCoord))
        return 0;
    BoardCoord cell = start;
    cell.ceil();
    if (sidAtCell((int)cell.x, (int)cell.y) == 0)
        return 0;
    // A void mover is put on the board at the start point before the search runs.
    if (liveMainSquid(moverSid) && squidAt(moverSid)->isVoid())
        mainSquidAt(moverSid)->popAt(startX, startY, 0);
    return bexGo(&path, startX, startY, destX, destY, axisOnly ? PATH_AXIS_ONLY : 0, moverSid);
}

// Flyers need no surface, so no cell is tested here. A mover that is not live counts as being at
// height 0.
int FlightPathProcess::plan(int moverSid, float destX, float destY, float startX, float startY)
{
    const MainSquid* m = liveMainSquid(moverSid) ? mainSquidAt(moverSid) : nullptr;
    makeStraightPath(&path, BoardCoord{startX, startY}, BoardCoord{destX, destY}, cruiseHeight(),
                     m ? currentHeight(m) : 0);
    return path.nVert > 0;
}

// For a balloon the graph number holds its altitude; moveMover below reads and writes it in that
// sense.
int BalloonPathProcess::currentHeight(const MainSquid* m) const { return m->getGraphNumber(); }

}  // namespace

// ------------------------------------------------------------ PathProcess

int PathProcess::plan(int, float, float, float, float) { return 0; }

// Looks the mover up afresh and gives null once it is dead, freed or not a world squid. Calls that
// may run other game code can change the answer, so it has to be asked again after them.
MainSquid* PathProcess::mover() const { return liveMainSquid(attachToSid) ? mainSquidAt(attachToSid) : nullptr; }

// Stamps the path from the current frame's game time. Without a given type the mover's own is
// used, or type 0 when there is no mover. Passing the path's own first direction as the start
// direction means that no opening turn is asked for.
void PathProcess::startTimes(const VeltType* ts)
{
    if (!ts) {
        const MainSquid* m = mover();
        ts = &typeOf(m ? m->getType() : 0);
    }
    PATH_CHECK(ts->speed != 0, "ts->speed != 0");
    PATH_CHECK(ts->turningSpeed != 0, "ts->turningSpeed != 0");
    PATH_CHECK(path.isValid(), "path.isValid()");
    path.computeTimes(frameGameTime, ts->speed, ts->turningSpeed, path.nVert > 0 ? path.dir[0] : 0);
}

// Gives the place and angle for the time now and returns true once the last vertex is reached.
// currentPathVert is the vertex being headed for, and one call advances it by at most one, so
// after a long frame the mover catches up vertex by vertex over several runs.
bool PathProcess::interpolate(double now, BoardCoord& pos, float& angle)
{
    const MainSquid* m = mover();
    pos = m ? BoardCoord{m->x, m->y} : BoardCoord{0, 0};
    angle = currentAngle;
    // Reached when finish asks again after run has already stepped past the last vertex: the
    // answer is then exactly that vertex, with its direction times 45 degrees, so direction 2
    // gives 90.
    if (currentPathVert >= path.nVert) {
        PATH_CHECK(currentPathVert > 0 && currentPathVert == path.nVert,
                   "currentPathVert > 0 && currentPathVert == path.nVert");
        if (path.nVert > 0 && path.nVert <= MAX_PATH_LENGTH) {
            pos = path.v[path.nVert - 1];
            angle = (float)(path.dir[path.nVert - 1] * 45);
        }
        return true;
    }
    int i = currentPathVert;
    if (now >= path.t[i]) {
        pos = path.v[i];
        angle = (float)(path.dir[i] * 45);
        ++currentPathVert;
        if (currentPathVert == path.nVert)
            return true;
        // On a path built by rebuildPath for a walking mover, the odd vertices are the ends of
        // legs and the even ones after the start are ends of turns, so the sound falls on leg
        // ends.
        if ((i & 1) && m)
            playAt(typeOf(m->getType()).soundNames[SND_ACTIVE], m->x, m->y);
        return false;
    }
    // Before the path's start time the mover keeps its present place and angle.
    if (i == 0 || now < path.t[i - 1])
        return false;
    double span = path.t[i] - path.t[i - 1];
    // The share of the leg already covered: with times 10 and 14, now = 11 gives 0.25. Two
    // vertices with the same time would divide by zero, so such a leg counts as finished.
    float scale = span > 0 ? (float)((now - path.t[i - 1]) / span) : 1.0f;
    PATH_CHECK(0.0f <= scale && scale <= 1.0f, "0.0f <= scale && scale <= 1.0f");
    const BoardCoord& a = path.v[i - 1];
    const BoardCoord& b = path.v[i];
    pos = BoardCoord{a.x + scale * (b.x - a.x), a.y + scale * (b.y - a.y)};
    angle = (float)(path.dir[i - 1] * 45) + scale * turnAngle(path.dir[i - 1], path.dir[i]);
    // Brings the sum back into 0 up to but not including 360: -22.5 becomes 337.5 and 360 becomes
    // 0. The kinds compare angles exactly with 0, 90 and so on, so 360 must not get through.
    if (angle < 0)
        angle += 360.0f;
    if (angle >= 360.0f)
        angle -= 360.0f;
    currentAngle = angle;
    return false;
}

// Returns 1 when the caller must stop, which includes the case that this process no longer exists.
// After a 1 the callers leave without touching their members.
int PathProcess::halt()
{
    MainSquid* m = mover();
    if (!m)
        return 1;
    PATH_CHECK(!deadFlag, "!deadFlag");
    bool dead = false;
    // shouldHalt may end this very process. The flag lives on the stack, so it can still be read
    // afterwards when members can not. It has to be set back to null on the surviving path,
    // because the next halt or finish checks that it is clear.
    deadFlag = &dead;
    int result = m->shouldHalt();
    if (dead)
        return 1;
    deadFlag = nullptr;
    PATH_CHECK(result == haltNO || result == haltYES || result == haltALREADY_DEAD,
               "result == haltNO || result == haltYES || result == haltALREADY_DEAD");
    // Paralysis stops a mover that would itself have gone on; a stop or death it reported is left
    // as it is.
    if (result == haltNO && (m->displayFlags & DF_PARALYSED))
        result = haltYES;
    if (result == haltYES) {
        // A client does not kill a process whose form belongs to the server. It just stops moving
        // the squid and leaves the process in place.
        if (!boss && !isClientSid(formSid))
            return 1;
        kill(0);
        return 1;
    }
    // Redirects an errand whose goal has died: a mover carrying a nugget gets a new drop target,
    // one without a nugget gets a new pickup target. This is decided on the boss alone, and only
    // for walkers and balloons.
    if (boss && (m->getGenus() & (gWALKER | gBALLOON)) && (pickupSid || dropSid)) {
        int mSid = attachToSid;
        deadFlag = &dead;
        if (dropSid && isValidSid(dropSid) && squidAt(dropSid)->isDead() && nuggetOf(mSid)) {
            int target = pathWorld.chooseDropTarget ? pathWorld.chooseDropTarget(mSid) : 0;
            if (dead)
                return 1;
            // Must be stored before headForDropTarget is called. If that starts a new path,
            // startPathProcess copies dropSid from this process and then kills it, so a later
            // store would be lost and would write to a dead object.
            dropSid = target;
            if (target && pathWorld.headForDropTarget)
                pathWorld.headForDropTarget(mSid, target);
        } else if (pickupSid && isValidSid(pickupSid) && squidAt(pickupSid)->isDead() && !nuggetOf(mSid)) {
            int target = pathWorld.choosePickupTarget ? pathWorld.choosePickupTarget(mSid) : 0;
            if (dead)
                return 1;
            pickupSid = target;
            // A drop chosen for the old pickup no longer applies once a new pickup is chosen.
            dropSid = 0;
            if (target && pathWorld.headForPickupTarget)
                pathWorld.headForPickupTarget(mSid, target);
        }
        if (dead)
            return 1;
        deadFlag = nullptr;
    }
    return result == haltALREADY_DEAD ? 1 : 0;
}

// The frame changes while the mover is off the board: unpop comes first and popAt after it. The
// frame is stored in one byte, so callers must pass 0 to 255.
void PathProcess::repop(const BoardCoord& pos, int frame, uint32_t popFlags)
{
    MainSquid* m = mover();
    if (!m)
        return;
    m->unpop(0);
    m->frame = (uint8_t)frame;
    m->popAt(pos.x, pos.y, popFlags);
}

// Tells whether the new position is at least as far from the mover as the foot offset of its
// present frame. Bulf and foot kinds wait for this before they take the next frame and place, so
// the body moves in strides. Squared distances are enough for the comparison; without an offset
// service the answer is true for a live mover.
bool PathProcess::passedFootPoint(const BoardCoord& pos) const
{
    const MainSquid* m = mover();
    if (!m)
        return false;
    float fx = 0, fy = 0;
    if (pathWorld.frameFootOffset)
        pathWorld.frameFootOffset(m->getType(), m->frame, &fx, &fy);
    float footX = m->x + fx;
    float footY = m->y + fy;
    float toNew = (pos.x - m->x) * (pos.x - m->x) + (pos.y - m->y) * (pos.y - m->y);
    float toFoot = (footX - m->x) * (footX - m->x) + (footY - m->y) * (footY - m->y);
    return toNew >= toFoot;
}

void PathProcess::moveMover(const BoardCoord& pos, float, float)
{
    const MainSquid* m = mover();
    if (m && (m->x != pos.x || m->y != pos.y))
        repop(pos, m->frame, pfDONT_TRANSMIT);
}

// The order matters: a finishing process does nothing, a falling mover is left alone, and halt
// gets its say before any movement. Path times are absolute, so the clock goes on during a fall
// and the mover catches up afterwards.
void PathProcess::run()
{
    if (finishing)
        return;
    if (waitsForFall() && pathWorld.unitFalling && pathWorld.unitFalling(attachToSid))
        return;
    if (halt())
        return;
    MainSquid* m = mover();
    if (!m)
        return;
    float oldAngle = currentAngle;
    BoardCoord pos;
    float angle;
    if (interpolate(frameGameTime, pos, angle)) {
        finish();
        return;
    }
    if (keepsToGround()) {
        int t = m->getType();
        if (t == TYPE_PRIEST || t == TYPE_WIND_WALKER || t == TYPE_RAIN_WALKER || t == TYPE_BULF) {
            // A position between cells is tested at both its rounded-down and rounded-up corner:
            // (10.4, 7) looks at (10, 7) and (11, 7). Both must be walkable, unless a dais is near
            // enough to carry the mover. Otherwise the path ends, or on a client without its own
            // form the mover waits.
            int down = spotAt((int)std::floor(pos.x), (int)std::floor(pos.y));
            int up = spotAt((int)std::ceil(pos.x), (int)std::ceil(pos.y));
            bool onGround = (down & SPOT_WALKABLE_MASK) && (up & SPOT_WALKABLE_MASK);
            if (!onGround && findGenusNear(pos.x, pos.y, 1, gDAIS) == 0) {
                if (boss || isClientSid(formSid))
                    kill(0);
                return;
            }
        }
    }
    moveMover(pos, angle, oldAngle);
}

// Places the mover exactly on the last vertex and lets it decide what comes next. This pop has no
// pfDONT_TRANSMIT, unlike the steps made on the way.
void PathProcess::finish()
{
    MainSquid* m = mover();
    PATH_CHECK(m != nullptr, "walker.isValid() && !walker.isDead() && !walker.isFree()");
    if (!m) {
        // Nothing left to move: the process ends here.
        kill(0);
        return;
    }
    BoardCoord pos;
    float angle;
    interpolate(frameGameTime, pos, angle);
    m->unpop(0);
    m->popAt(pos.x, pos.y, 0);

    // When a squid of a masked genus lies at the arrival cell, it is handed to collapseAt and the
    // mover's pathFinished is not called in this pass.
    if (pathCollapseGenusMask && (spotAtPoint(m->x, m->y) & SPOT_BLOCKED)) {
        int cx = (int)std::trunc(m->x + 0.99999f);
        int cy = (int)std::trunc(m->y + 0.99999f);
        SquidFinder f;
        for (f.init(cx, cy, cx, cy); f.sid; f.next()) {
            Squid* s = squidAt(f.sid);
            if (s->getGenus() & pathCollapseGenusMask) {
                if (pathWorld.collapseAt)
                    pathWorld.collapseAt(s->x, s->y, s->getType());
                return;
            }
        }
    }
    if (halt())
        return;
    // Looked up again because halt may have run code that removed the mover.
    m = mover();
    if (!m)
        return;
    // Set before pathFinished so that run does nothing if it is entered while the mover is still
    // deciding.
    finishing = 1;
    PATH_CHECK(!m->isDead() && !m->isFree(), "!walker.isDead() && !walker.isFree()");
    PATH_CHECK(!deadFlag, "!deadFlag");
    bool dead = false;
    deadFlag = &dead;
    int returnCode = m->pathFinished(pickupSid, dropSid);
    if (dead)
        return;
    deadFlag = nullptr;
    PATH_CHECK(returnCode == pathKILL || returnCode == pathALREADY_DEAD || returnCode == pathLINGER,
               "returnCode == pathKILL || returnCode == pathALREADY_DEAD || returnCode == pathLINGER");
    // Lingering keeps the process alive. With finishing cleared, the next run comes back here for
    // as long as the path stays at its end.
    if (returnCode == pathLINGER) {
        finishing = 0;
        return;
    }
    kill(0);
}

void PathProcess::onKill(uint32_t)
{
    // mover() is not used because it refuses a dead squid, and the visit and priest steps below
    // also apply to a mover that has just died. Steps that need a living one test isDead
    // themselves.
    MainSquid* m = isValidSid(attachToSid) && squidAt(attachToSid)->getType() >= FIRST_WORLD_TYPE &&
                           !squidAt(attachToSid)->isFree()
                       ? mainSquidAt(attachToSid)
                       : nullptr;
    // Puts the mover down once more without pfDONT_TRANSMIT, since the moves along the route were
    // popped with it.
    if (m && !m->isDead() && (boss || isClientSid(formSid))) {
        m->unpop(0);
        m->popAt(m->x, m->y, 0);
    }
    // A target within two cells counts as reached and gets a visit process that runs one second
    // from now. Clearing visitSid afterwards keeps the last block of this method from refunding
    // and destroying a target that was reached.
    if (m && visitSid && liveSquid(visitSid) && (squidAt(visitSid)->getGenus() & VISIT_GENUS) &&
        standsNear(visitSid, m->x, m->y, 2)) {
        RegularProcess* r = new RegularProcess(PATH_VISIT_PARAM, visitSid, 1.0f);
        // A pid of 0 means that the kernel did not take the process, so it still belongs to this
        // code and has to be deleted.
        if (Kernel::pidOf(r) == 0)
            delete r;
        else
            r->nextTime = frameGameTime + 1.0;
        visitSid = 0;
    }
    if (m && !m->isDead()) {
        int nugget = nuggetOf(attachToSid);
        // A carried nugget is destroyed when the path ends on ground of the mover's own player
        // that belongs to the same graph as the mover.
        if (nugget && boss) {
            int cx = (int)std::trunc(m->x + 0.99999f);
            int cy = (int)std::trunc(m->y + 0.99999f);
            int ground = sidAtCell(cx, cy);
            if (ground && liveSquid(ground) && squidAt(ground)->playerId == m->playerId &&
                graphIdOfSquid(ground) == graphIdOfSquid(attachToSid))
                squidAt(nugget)->destroy(0);
        }
    }
    if (m && m->getType() == TYPE_PRIEST) {
        int cx = (int)std::trunc(m->x + 0.99999f);
        int cy = (int)std::trunc(m->y + 0.99999f);
        SquidFinder f;
        // Looks at the box of two cells around the priest and reports the first altar that is not
        // astral; the search stops there, so one arrival reports one altar.
        for (f.init(cx - 2, cy - 2, cx + 2, cy + 2); f.sid; f.next()) {
            Squid* s = squidAt(f.sid);
            if ((s->getGenus() & gALTAR) && !s->isAstral()) {
                if (pathWorld.priestArrived)
                    pathWorld.priestArrived(f.sid, attachToSid);
                break;
            }
        }
    }
    // Still set here means that the target was not reached. If it is still abstract, its cost goes
    // back to the owner and it is removed.
    if (boss && visitSid && liveSquid(visitSid) && squidAt(visitSid)->isAbstract() &&
        (squidAt(visitSid)->getGenus() & VISIT_GENUS)) {
        Squid* v = squidAt(visitSid);
        refundTypeCost(v->getType(), v->playerId);
        v->destroy(0);
    }
}

// ------------------------------------------------------------ kind runs

namespace {

// Limits placement to one move in 0.02 seconds, about 50 a second. Vertices still advance in
// between, because run calls interpolate beforehand.
void SimpleFlyPathProcess::moveMover(const BoardCoord& pos, float angle, float oldAngle)
{
    if (frameGameTime < nextRunTime)
        return;
    nextRunTime = frameGameTime + 0.02;
    PathProcess::moveMover(pos, angle, oldAngle);
}

void BalloonPathProcess::moveMover(const BoardCoord& pos, float, float)
{
    MainSquid* m = mover();
    if (!m)
        return;
    int altitude = m->getGraphNumber();
    int i = currentPathVert;
    if (i >= 1 && i < path.nVert) {
        double remaining = path.t[i] - frameGameTime;
        double legDuration = path.t[i] - path.t[i - 1];
        // Keeps the divisions below from dividing by zero when two vertices share a time.
        if (legDuration < 0.001)
            legDuration = 0.001;
        int current = m->getGraphNumber();
        // On the first leg the height climbs with the time spent: with 1 of 4 seconds left it is
        // 44 - 11 = 33. Taking the larger of this and the present height means that a balloon
        // already higher does not drop at the start.
        if (i == 1) {
            int rising = clampToInt(BALLOON_CRUISE_HEIGHT - remaining * BALLOON_CRUISE_HEIGHT / legDuration);
            altitude = current > rising ? current : rising;
            if (altitude == 0 && m->getType() == TYPE_SUN_BALLOON)
                playAt("balloonFlame.wav", m->x, m->y);
        }
        // On the last leg the height follows the time left: 1 of 4 seconds gives 11. The smaller
        // value wins here, so the balloon does not climb again before landing.
        if (i == path.nVert - 1) {
            int sinking = clampToInt(remaining * BALLOON_CRUISE_HEIGHT / legDuration);
            altitude = current < sinking ? current : sinking;
        }
    }
    if (m->x == pos.x && m->y == pos.y)
        return;
    m->unpop(0);
    m->setGraphNumber(altitude < 0 ? 0 : (altitude > 255 ? 255 : altitude));
    m->popAt(pos.x, pos.y, pfDONT_TRANSMIT);
}

// Shared by all wind walkers, so it moves on once for each of them that is moved, not once per
// walker.
int windWalkerStep = 0;

bool isRightAngle(float angle) { return angle == 0.0f || angle == 90.0f || angle == 180.0f || angle == 270.0f; }

void SimpleWalkerPathProcess::moveMover(const BoardCoord& pos, float angle, float)
{
    MainSquid* m = mover();
    if (!m)
        return;
    const VeltType& ts = typeOf(m->getType());
    int frame = m->frame;
    if (m->getType() == TYPE_WIND_WALKER) {
        windWalkerStep = (windWalkerStep + 1) % 4;
        // The exact comparisons work because a straight leg has the same direction at both ends,
        // which leaves the angle at a multiple of 45; other values appear during turns.
        if (angle == 0.0f)
            frame = 0 + windWalkerStep;
        else if (angle == 90.0f)
            frame = 12 + windWalkerStep;
        else if (angle == 180.0f)
            frame = 8 + windWalkerStep;
        else if (angle == 270.0f)
            frame = 4 + windWalkerStep;
        else
            frame = 16 + (int)std::lround(19.0 * (1.0 - angle / 360.0));
    } else if (m->getType() == TYPE_RAIN_WALKER) {
        // The leg animation takes a step each 0.08 seconds at most. Between steps the frame stays
        // as it is, but the position is still updated below.
        if (frameGameTime >= nextRunTime) {
            if (!isRightAngle(angle))
                return;
            int seq = (angle == 0.0f || angle == 180.0f) ? 1 : 0;
            int first = ts.firstFrame[seq];
            int count = ts.frameCount[seq];
            if (count <= 0)
                frame = first;
            else if (frame >= first && frame < first + count)
                frame = first + (frame - first + 1) % count;
            else
                frame = first;
            nextRunTime = frameGameTime + 0.08;
        }
    } else {
        assertFailed("0", __FILE__, __LINE__);
        return;
    }
    // A number that does not fit the one-byte frame is dropped and the present frame is kept.
    if (frame < 0 || frame > 255)
        frame = m->frame;
    if (frame != m->frame || m->x != pos.x || m->y != pos.y)
        repop(pos, frame, pfDONT_TRANSMIT);
}

void BulfPathProcess::moveMover(const BoardCoord& pos, float angle, float oldAngle)
{
    MainSquid* m = mover();
    if (!m)
        return;
    int i = currentPathVert;
    PATH_CHECK(i < path.nVert, "i < nVert");
    if (i >= path.nVert)
        return;
    const VeltType& ts = typeOf(m->getType());
    // Halves the eight directions to the four straight ones: 0, 2, 4 and 6 become 0, 1, 2 and 3,
    // which are the walking sequences.
    int q = (path.dir[i] / 2) & 3;
    int frame = m->frame;
    // A changed angle means a turn, shown with sequence 4 or 5. The frame is picked by the angle
    // itself and not by counting, so in a sequence of 37 frames 90 degrees gives the tenth, at
    // offset 9.
    if (angle != oldAngle) {
        int seq = (oldAngle > angle || angle - oldAngle > 180.0f) ? 5 : 4;
        frame = ts.firstFrame[seq] + (int)std::lround(angle / 360.0f * (float)(ts.frameCount[seq] - 1));
    } else if (std::fmod(angle, 90.0f) == 0.0f && passedFootPoint(pos)) {
        static const int afterTurn[4] = {3, 9, 17, 30};
        int seqNow = m->getSequenceIndex();
        // Coming out of a turn, the present frame belongs to a turning sequence, so the walk
        // resumes from a fixed place chosen by direction instead.
        int base = (seqNow == 4 || seqNow == 5) ? afterTurn[q] : frame;
        int count = ts.frameCount[q] > 0 ? ts.frameCount[q] : 1;
        frame = (base + 1) % count + ts.firstFrame[q];
    }
    PATH_CHECK(frame < ts.numFrames, "frame < ts->numFrames");
    // Without a new frame the bulf is not placed anew either, so its position changes together
    // with its frames.
    if (frame < 0 || frame > 255 || frame == m->frame)
        return;
    repop(pos, frame, pfDONT_TRANSMIT);
    if ((frame + 1) % 4 == 0) {
        char name[32];
        // Integer division turns the draw into a file number: 1000 to 1999 gives 1, 2000 to 2999
        // gives 2.
        snprintf(name, sizeof name, "bulfWalk%d.wav", randomRange(1000, 6000) / 1000);
        playAt(name, m->x, m->y);
    }
}

void FootPathProcess::moveMover(const BoardCoord& pos, float angle, float)
{
    MainSquid* m = mover();
    if (!m || m->isFree())
        return;
    // Legs run in eight directions, so a walking angle is a multiple of 45. Anything between is a
    // turn, during which the figure stands still.
    if (std::fmod(angle, 45.0f) != 0.0f || !passedFootPoint(pos))
        return;
    int i = currentPathVert < path.nVert ? currentPathVert : path.nVert - 1;
    if (i < 0)
        return;
    const VeltType& ts = typeOf(m->getType());
    int d = path.dir[i] & 7;
    int count = ts.frameCount[d] > 0 ? ts.frameCount[d] : 1;
    // Adding count before the second remainder handles a frame from an earlier sequence, where the
    // difference is negative: with first 40 and count 10, frame 25 gives -14 % 10 = -4, then 6, so
    // frame 46. Frame 49 wraps to 40.
    int frame = ts.firstFrame[d] + (((m->frame - ts.firstFrame[d] + 1) % count) + count) % count;
    PATH_CHECK(frame >= 0, "frame >= 0");
    PATH_CHECK(frame < ts.numFrames, "frame < ts->numFrames");
    if (frame < 0 || frame > 255 || frame == m->frame)
        return;
    repop(pos, frame, pfDONT_TRANSMIT);
}

// Switches to the second frame of the current sequence before the common finish, so the mover
// stops in a pose that still faces the way it walked. This pop is marked pfDONT_TRANSMIT because
// PathProcess::finish pops again without that flag.
void FootPathProcess::finish()
{
    if (MainSquid* m = mover()) {
        const VeltType& ts = typeOf(m->getType());
        int seq = m->getSequenceIndex();
        if (seq >= 0 && seq < NUM_SEQUENCES) {
            int standing = ts.firstFrame[seq] + 1;
            if (standing >= 0 && standing < 256) {
                m->unpop(0);
                m->frame = (uint8_t)standing;
                m->pop(pfDONT_TRANSMIT);
            }
        }
    }
    PathProcess::finish();
}

}  // namespace

// ------------------------------------------------------------ kinds by type

int pathProcessTypeFor(int typeNum)
{
    switch (typeNum) {
    case TYPE_SUN_WALKER: return wormProcessType;
    case TYPE_WIND_WALKER:
    case TYPE_RAIN_WALKER: return simpleWalkerProcessType;
    default: break;
    }
    if (typeNum >= FIRST_WORLD_TYPE && typeNum < NUM_TYPES && (typeOf(typeNum).genus & gBALLOON))
        return balloonProcessType;
    switch (typeNum) {
    case TYPE_TELEPORT_EFFECT: return teleportEffectProcessType;
    case TYPE_BULF: return bulfProcessType;
    case TYPE_DUDE: return dudeProcessType;
    case TYPE_PRIEST: return priestProcessType;
    case TYPE_MANABOLT: return simpleFlyProcessType;
    default: break;
    }
    assertFailed("0", __FILE__, __LINE__);
    return 0;
}

// Narrower than the set of types that can walk a path: the sun walker, the dude and the priest are
// not counted.
bool isWalkingUnitType(int typeNum)
{
    return typeNum == TYPE_WIND_WALKER || typeNum == TYPE_RAIN_WALKER || typeNum == TYPE_BULF;
}

// The new process is not attached to anything yet. The caller owns it until attach has given it a
// pid, and gets null for an unknown kind.
PathProcess* createPathProcess(int processType)
{
    switch (processType) {
    case teleportEffectProcessType: return new TeleportEffectPathProcess;
    case balloonProcessType: return new BalloonPathProcess;
    case simpleFlyProcessType: return new SimpleFlyPathProcess;
    case simpleWalkerProcessType: return new SimpleWalkerPathProcess;
    case bulfProcessType: return new BulfPathProcess;
    case dudeProcessType:
        return new FootPathProcess(dudeProcessType, TYPE_DUDE, "Cast(MainSquid,_attachToSid).getType() == dudeType");
    case priestProcessType:
        return new FootPathProcess(priestProcessType, TYPE_PRIEST,
                                   "Cast(MainSquid,_attachToSid).getType() == priestType");
    case wormProcessType:
        return new FootPathProcess(wormProcessType, TYPE_SUN_WALKER,
                                   "Cast(MainSquid,_attachToSid).getType() == sunWalkerType");
    default: return nullptr;
    }
}

namespace {

PathProcess* pathProcessOn(int moverSid, int processType)
{
    int form = findProcess(moverSid, processType, 0, 0);
    if (!form)
        return nullptr;
    ProcessForm* f = processFormAt(form);
    // The cast gives null if the process found is of some other class, so callers need just one
    // test.
    return f ? dynamic_cast<PathProcess*>(f->getProcess()) : nullptr;
}

}  // namespace

// Starts a new route and returns its process, or null when the mover is not live, no route was
// found or the kernel refused it. On the boss an existing path of the same kind is ended before
// the new search, so a null result does not leave the old route running.
PathProcess* startPathProcess(int moverSid, float destX, float destY, int keepStart, int visitSid,
                              int sideTargetSid, int sideIndex)
{
    if (!liveMainSquid(moverSid))
        return nullptr;
    destX = destX < 0 ? 0 : (destX > 254 ? 254 : destX);
    destY = destY < 0 ? 0 : (destY > 254 ? 254 : destY);
    MainSquid* m = mainSquidAt(moverSid);
    int type = m->getType();
    int processType = pathProcessTypeFor(type);
    PATH_CHECK(processType, "processType");
    if (!processType)
        return nullptr;
    int carriedPickup = 0;
    int carriedDrop = 0;
    int carriedSteps = 0;
    if (boss) {
        if (PathProcess* old = pathProcessOn(moverSid, processType)) {
            // Read before the kill, as the old process may not be touched after it. Through these
            // values an errand goes on across a change of route.
            carriedPickup = old->pickupSid;
            carriedDrop = old->dropSid;
            carriedSteps = old->stepAsideCount;
            old->kill(0);
        }
    }
    PathProcess* p = createPathProcess(processType);
    if (!p)
        return nullptr;
    p->pickupSid = carriedPickup;
    p->dropSid = carriedDrop;
    p->stepAsideCount = carriedSteps;
    p->plan(moverSid, destX, destY, m->x, m->y);
    p->visitSid = visitSid;
    p->sideTargetSid = sideTargetSid;
    p->sideIndex = sideIndex;
    // The return value of plan is not used; an empty path is the sign of failure. The process was
    // not attached, so it is deleted directly.
    if (p->path.nVert == 0) {
        delete p;
        return nullptr;
    }
    // The route begins at the rounded-up cell, say (4, 8) for a mover at (3.4, 7.2). Setting it to
    // the real position spares the mover a jump. The loop covers several vertices because a turn
    // on the spot repeats the cell. It must come before startTimes, so that the times fit the
    // changed vertices.
    if (keepStart) {
        BoardCoord cell{m->x, m->y};
        cell.ceil();
        for (int i = 0; i < p->path.nVert && p->path.v[i].equals(cell); ++i)
            p->path.v[i] = BoardCoord{m->x, m->y};
    }
    p->startTimes(&typeOf(type));
    uint32_t popFlags = (type == TYPE_DUDE || type == TYPE_MANABOLT || type == TYPE_TELEPORT_EFFECT) ? (uint32_t)pfCLIENT_POP : 0u;
    p->attach(moverSid, 0, popFlags);
    if (Kernel::pidOf(p) == 0) {
        // The kernel refused it.
        delete p;
        return nullptr;
    }
    // Attaching may have cost the mover its life; m must then not be used for the two notices
    // below.
    if (!liveMainSquid(moverSid))
        return p;
    m->pathPlanned(destX, destY, p);
    m->pathStarted();
    return p;
}

// Tries the point of the target's footprint facing the mover first, then the middle of sides 0, 2,
// 4 and 6, and returns the first path that starts. The footprint is read once at the beginning, so
// the later tries do not depend on the target still existing.
PathProcess* startPathToSquid(int moverSid, int targetSid, int keepStart, int visitSid)
{
    if (!liveMainSquid(moverSid) || !liveMainSquid(targetSid))
        return nullptr;
    MainSquid* m = mainSquidAt(moverSid);
    BoardRect r = mainSquidAt(targetSid)->getFootprintRect();
    BoardCoord exit = r.exitPointToward(BoardCoord{m->x, m->y}, 1);
    if (PathProcess* p = startPathProcess(moverSid, exit.x, exit.y, keepStart, visitSid, 0, 0))
        return p;
    for (int side = 0; side < 8; side += 2) {
        BoardCoord mid = r.sideMidpoint(side, 0);
        // A failed try can still have ended an old path and run its code, so the mover is tested
        // again before the next one.
        if (!liveMainSquid(moverSid))
            return nullptr;
        if (PathProcess* p = startPathProcess(moverSid, mid.x, mid.y, keepStart, visitSid, 0, 0))
            return p;
    }
    return nullptr;
}

// ------------------------------------------------------------ the zacket

namespace {

uint8_t cellByte(float v)
{
    int c = roundCell(v);
    return (uint8_t)(c < 0 ? 0 : (c > 255 ? 255 : c));
}

}  // namespace

// Writes the path as one zacket into buffer and returns its length. Vertex 0 goes into the header;
// the nodes hold the rest, as x and y bytes for flyers and as direction and length for the others.
int PathProcess::pack(uint8_t* buffer, int, int)
{
    constexpr int capacity = TRANSMIT_BUFFER_SIZE - 1;
    const Squid* m = isValidSid(attachToSid) ? squidAt(attachToSid) : nullptr;
    bool flying = m && isFlyingMover(m->getType());
    int n = 0;
    uint8_t* nodes = buffer + PATH_ZACKET_HEADER_LENGTH;
    int room = capacity - PATH_ZACKET_HEADER_LENGTH;
    int nVert = path.nVert < 0 ? 0 : (path.nVert > MAX_PATH_LENGTH ? MAX_PATH_LENGTH : path.nVert);
    for (int i = 1; i < nVert; ++i) {
        const BoardCoord& v = path.v[i];
        trace(TRACE_PATH_NODES, "[%d] (%d,%d) , %d\n", i, roundCell(v.x), roundCell(v.y), path.dir[i]);
        if (flying) {
            if (n + 2 > room)
                break;
            nodes[n++] = cellByte(v.x);
            nodes[n++] = cellByte(v.y);
            continue;
        }
        // Differences are taken between rounded cells, so rounding errors do not add up along the
        // route.
        int dx = roundCell(v.x) - roundCell(path.v[i - 1].x);
        int dy = roundCell(v.y) - roundCell(path.v[i - 1].y);
        // A turn on the spot needs no node: rebuildPath recreates it from the change of direction.
        if (dx == 0 && dy == 0)
            continue;
        int d = path.dir[i] & 7;
        // A diagonal step moves x and y together, so one axis gives the count; on a straight leg
        // one of the two differences is zero and the sum is the length.
        int cells = (d & 1) ? std::abs(dx) : std::abs(dx) + std::abs(dy);
        while (cells > 0 && n < room) {
            // Five bits hold the length and three the direction, so 31 cells is the most for one
            // node. 40 cells in direction 2 become 31 and 9, the bytes 250 and 74.
            int len = cells > 31 ? 31 : cells;
            nodes[n] = (uint8_t)((len << 3) | d);
            trace(TRACE_PATH_NODES, "n[%d] %d | %d\n", n, len, d);
            ++n;
            cells -= len;
        }
    }
    if (n >= room)
        trace(TRACE_ERROR, "ERROR in PathProcess::pack: path of %d vertices cut to the zacket\n", nVert);
    int length = PATH_ZACKET_HEADER_LENGTH + n;
    // bytes 8..10 are left as they are
    Zacket::initHeader(ZPathUpdate, length, PATH_ZACKET_VERSION, 0, buffer);
    put16(buffer + 4, (uint32_t)formSid & 0xFFFF);
    put16(buffer + 6, (uint32_t)attachToSid & 0xFFFF);
    put16(buffer + 11, (uint32_t)visitSid & 0xFFFF);
    put16(buffer + 13, (uint32_t)n & 0xFFFF);
    buffer[15] = nVert > 0 ? cellByte(path.v[0].x) : 0;
    buffer[16] = nVert > 0 ? cellByte(path.v[0].y) : 0;
    // The start time travels in eighths of a second, cut to a whole number: 12.3 becomes 98, which
    // the receiver reads as 12.25. A time that is not finite or too large for 32 bits is sent as
    // 0.
    double eighths = nVert > 0 ? path.t[0] * 8.0 : 0.0;
    int32_t start = std::isfinite(eighths) && std::fabs(eighths) < 2.0e9 ? (int32_t)eighths : 0;
    put32(buffer + 17, (uint32_t)start);
    put16(buffer + 21, (uint32_t)sideTargetSid & 0xFFFF);
    buffer[23] = (uint8_t)sideIndex;
    return length;
}

namespace {

// Returns false so that rebuildPath can report and fail in one statement.
bool badPath(const char* why, int value)
{
    trace(TRACE_ERROR, "ERROR in receivePathZacket: %s (%d)\n", why, value);
    return false;
}

// Rebuilds the sender's path from the nodes; false (with the trace line)
// when the nodes do not make a path on the board.
bool rebuildPath(Path& path, bool flying, int x, int y, const uint8_t* nodes, int count)
{
    path.clear();
    if (flying) {
        if (count & 1)
            return badPath("odd node count for a flyer", count);
        if (1 + count / 2 > MAX_PATH_LENGTH)
            return badPath("too many vertices", count);
        path.append((float)x, (float)y, 0);
        for (int i = 0; i < count; i += 2)
            path.append((float)nodes[i], (float)nodes[i + 1], 0);
        return true;
    }
    int curDir = count > 0 ? (nodes[0] & 7) : 0;
    int cx = x;
    int cy = y;
    path.append((float)cx, (float)cy, curDir);
    for (int i = 0; i < count; ++i) {
        int d = nodes[i] & 7;
        int len = nodes[i] >> 3;
        if (d != curDir) {
            // Room is needed for the two corner vertices added here and for the closing vertex
            // after the loop.
            if (path.nVert + 3 > MAX_PATH_LENGTH)
                return badPath("too many vertices", count);
            // A corner takes two vertices in one cell, the first with the old direction and the
            // second with the new, and the time between them is the turn. Three cells in direction
            // 0 and then two in direction 2 give four vertices. Nodes with the same direction join
            // into one leg, which undoes the split at 31.
            path.append((float)cx, (float)cy, curDir);
            path.append((float)cx, (float)cy, d);
            curDir = d;
        }
        cx += dirDX[d] * len;
        cy += dirDY[d] * len;
        if (cx < 0 || cy < 0 || cx > 255 || cy > 255)
            return badPath("node leaves the board", i);
    }
    path.append((float)cx, (float)cy, curDir);
    return true;
}

}  // namespace

// Checks the whole zacket before it changes the mover, then rebuilds, times and attaches the path.
// A rejected zacket leaves a trace line and the current path as it was.
void receivePathZacket(int linkId, const uint8_t* z, size_t size)
{
    if (boss || server) {
        trace(TRACE_ERROR, "ERROR in receivePathZacket: meant for clients (link %d)\n", linkId);
        return;
    }
    if (!z || size < (size_t)PATH_ZACKET_HEADER_LENGTH) {
        badPath("short zacket", (int)size);
        return;
    }
    int length = Zacket::length(z);
    int16_t nodeCount = (int16_t)get16(z + 13);
    // The stated length must fit in the bytes received and match the node count exactly, which
    // keeps the node reads inside the buffer. The count is read as signed, so 32768 and above turn
    // negative and fail.
    if (length < PATH_ZACKET_HEADER_LENGTH || (size_t)length > size || nodeCount < 0 ||
        PATH_ZACKET_HEADER_LENGTH + nodeCount != length) {
        badPath("bad length", length);
        return;
    }
    int formSid = (int)get16(z + 4);
    int moverSid = (int)get16(z + 6);
    int visitSid = (int)get16(z + 11);
    int sideTargetSid = (int)get16(z + 21);
    int sideIndex = z[23];
    // The form is a slot the boss named: a free server slot (never a client's).
    if (!isValidSid(formSid) || formSid < FIRST_SERVER_SID) {
        badPath("form sid out of range", formSid);
        return;
    }
    if (!liveMainSquid(moverSid)) {
        badPath("mover is no live squid", moverSid);
        return;
    }
    // 0 stands for no target in both fields, so only other values are tested.
    if ((visitSid && !isValidSid(visitSid)) || (sideTargetSid && !isValidSid(sideTargetSid))) {
        badPath("sid out of range", visitSid ? visitSid : sideTargetSid);
        return;
    }
    // The process is going to be attached under this form, so the slot must still be empty on this
    // client.
    if (!squidAt(formSid)->isFree()) {
        trace(TRACE_ERROR,
              "ERROR in receivePathZacket: Receiving an invalid update for a path process. Client thinks the form "
              "is a %s.\n",
              typeOf(squidAt(formSid)->getType()).name);
        return;
    }
    MainSquid* m = mainSquidAt(moverSid);
    int type = m->getType();
    int processType = 0;
    // The types are listed here because pathProcessTypeFor asserts on a type it does not know, and
    // this type depends on a sid from the network.
    switch (type) {
    case TYPE_SUN_WALKER: case TYPE_WIND_WALKER: case TYPE_RAIN_WALKER: case TYPE_TELEPORT_EFFECT:
    case TYPE_BULF: case TYPE_DUDE: case TYPE_PRIEST: case TYPE_MANABOLT:
        processType = pathProcessTypeFor(type);
        break;
    default:
        if (typeOf(type).genus & gBALLOON)
            processType = balloonProcessType;
        break;
    }
    if (!processType) {
        badPath("mover type without a path kind", type);
        return;
    }
    double start = (double)(int32_t)get32(z + 17) / 8.0;
    if (!(std::fabs(start - frameGameTime) <= PATH_MAX_START_SKEW)) {
        badPath("start time out of range", clampToInt(start));
        return;
    }
    // Until release the pointer deletes the process on the early returns; after attach the pid
    // decides who owns it.
    std::unique_ptr<PathProcess> p(createPathProcess(processType));
    bool flying = isFlyingMover(type);
    if (!rebuildPath(p->path, flying, z[15], z[16], z + PATH_ZACKET_HEADER_LENGTH, nodeCount))
        return;
    p->visitSid = visitSid;
    p->sideTargetSid = sideTargetSid;
    p->sideIndex = sideIndex;
    Path& path = p->path;
    if (sideTargetSid && liveSquid(sideTargetSid) && pathWorld.sidePoint && sideIndex < 5) {
        BoardCoord side;
        // Replaces rounded cells by exact points on the target's sides. With sideIndex 2 the first
        // vertex becomes side 1, provided the mover is within 1.5 cells of it, and the last
        // becomes side 2. This has to come before computeTimes, because the legs change.
        if (sideIndex > 0 && pathWorld.sidePoint(sideTargetSid, sideIndex - 1, &side) &&
            BoardCoord{m->x, m->y}.distanceTo(side.x, side.y) < 1.5f && std::isfinite(side.x) && std::isfinite(side.y))
            path.v[0] = side;
        // A footprint has the sides 0..3: index 4 names only a first vertex.
        if (sideIndex < 4 && pathWorld.sidePoint(sideTargetSid, sideIndex, &side) && std::isfinite(side.x) &&
            std::isfinite(side.y))
            path.v[path.nVert - 1] = side;
    }
    const VeltType& ts = typeOf(type);
    int firstDir = flying || nodeCount == 0 ? 0 : (z[PATH_ZACKET_HEADER_LENGTH] & 7);
    path.computeTimes(start, ts.speed, ts.turningSpeed, firstDir);
    if (pathWorld.notePathReceived)
        pathWorld.notePathReceived(moverSid);
    // notePathReceived runs other code that may remove the mover, so it is tested once more before
    // the process is attached.
    if (!liveMainSquid(moverSid))
        return;
    PathProcess* process = p.release();
    process->attach(moverSid, formSid, 0);
    if (Kernel::pidOf(process) == 0) {
        delete process;
        return;
    }
    // Sets the mover on the first vertex, so that it starts where the route does even if this
    // client had it elsewhere. Nothing is sent on, as pfDONT_TRANSMIT says.
    if (process->path.nVert > 0 && liveMainSquid(moverSid)) {
        m->unpop(0);
        m->popAt(process->path.v[0].x, process->path.v[0].y, pfDONT_TRANSMIT);
    }
}

// Registers under the version that pack writes into the header; the two must change together when
// the layout does.
void registerPathZacket() { registerZacketHandler(ZPathUpdate, PATH_ZACKET_VERSION, receivePathZacket); }
