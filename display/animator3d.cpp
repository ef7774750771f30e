/*
 * Moves islands and the view's height on the meta map and shows them in perspective. The animate
 * functions and startCameraMove find or create a process attached to a squid and give its mover a
 * target. Each run then steps the mover and, for an island, projects the position and writes place
 * and scale back into the squid. The two kinds of process meet in camera3d: the camera process
 * sets its height and the island process reads it in project. A process ends on the run after its
 * mover has arrived, so the final position is applied first.
 */
#include "display/animator3d.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/squid.h"
#include "display/Renderer.h"
#include "gumps/Gump.h"
#include "net/state.h"
#include "screens/metaDisplay.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "world/clouds.h"

Camera3D camera3d(3.14159265f / 4.0f);

namespace {

constexpr double STEP = 1.0 / 30.0;
// At the default top speed of 8 a step covers 8 / 30 = 0.267, less than the 0.364 width of this
// circle, so a mover heading through its target cannot jump over it.
constexpr float SNAP_DISTANCE = 0.18181819f;
constexpr int zoFALLING = 30;

bool isIslandType(int t) { return t == TYPE_BATTLE_ISLAND || t == TYPE_PLAYER_ISLAND; }

// Null for an sid out of range and for a free, dead or form squid. The type is not tested here, so
// callers that need an island also ask isIslandType.
MainSquid* liveIsland(int sid)
{
    if (!isValidSid(sid))
        return nullptr;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return nullptr;
    return mainSquidAt(sid);
}

void killGumpsOf(int sid)
{
    forEachGumpOf(sid, [](Gump* g) { g->kill(); });
}

}  // namespace

// Walks the forms inside the squid and skips those that are not gump forms or whose gump id no
// longer finds a gump.
void forEachGumpOf(int sid, const std::function<void(Gump*)>& f)
{
    FormIterator it;
    for (it.first(sid); it.sid; it.next()) {
        Squid* s = squidAt(it.sid);
        if (s->getType() != gumpFormType)
            continue;
        if (Gump* g = Gump::byId(static_cast<GumpForm*>(s)->getGumpId()))
            f(g);
    }
}

// ------------------------------------------------------------ the camera

Camera3D::Camera3D(float angle) { setAngle(angle); }

// k turns height into depth and c turns it into a shift along y. At the starting angle of pi/4
// both are about 0.707.
void Camera3D::setAngle(float a)
{
    k = std::sin(a);
    c = std::cos(a);
}

// Height 0 gives 20 * 0.707 + 1, cut to 15; height -12 gives 23 and height 12 gives 6. From 20
// upward the answer stays 1, so the divisor does not reach zero.
int Camera3D::scaleForZ() const
{
    if (z >= 20.0f)
        return 1;
    return (int)((20.0f - z) * k + 1.0f);
}

// A point at the camera's own height has d = 0, hence scale 1 and an unchanged position. Greater
// heights are farther off: 12 above the camera gives f = 8.49 and a scale of about 0.105. Below
// the camera things grow, and one unit below gives a scale of about 3.4.
Camera3D::Projection Camera3D::project(float x, float y, float height) const
{
    // x shrinks toward the centre of the play area, y toward the board row under the fixed screen
    // point (320, 240).
    BoardCoord v = screenToBoard(playAreaCentreX(), playAreaCentreY());
    BoardCoord s = screenToBoard(320, 240);
    float d = height - z;
    float e = d * c + y - s.y;
    float f = d * k;
    Projection p;
    // At f = -1 the divisor is zero and beyond it negative, so the point counts as behind the
    // camera. Scale 0 then marks that there is no usable size.
    if (f > -1.0f) {
        p.scale = 1.0f / (f + 1.0f);
        p.point = BoardCoord{v.x + (x - v.x) * p.scale, s.y + e * p.scale};
        p.behind = 0;
    } else {
        p.scale = 0;
        p.point = BoardCoord{x, s.y + e};
        p.behind = 1;
    }
    return p;
}

// ------------------------------------------------------------ the mover

Mover3D::Mover3D() { lastTime = FullTime::realTime(); }

// The target moves along with the position. The arrived bits and the velocity stay as they were.
void Mover3D::setPosition(float px, float py, float pz)
{
    x = targetX = px;
    y = targetY = py;
    z = targetZ = pz;
}

// Retargeting one axis leaves a move on the other running. The arrived bits come from the mover
// and not from the caller, and are cleared just for the axes named in newFlags. Velocity is kept,
// so a mover under way changes course without stopping.
void Mover3D::setTarget(float tx, float ty, float tz, int32_t newFlags)
{
    flags = (newFlags & ~(MOVE_Z_ARRIVED | MOVE_XY_ARRIVED)) | (flags & (MOVE_Z_ARRIVED | MOVE_XY_ARRIVED));
    if (newFlags & MOVE_XY) {
        targetX = tx;
        targetY = ty;
        flags &= ~MOVE_XY_ARRIVED;
    }
    if (newFlags & MOVE_Z) {
        targetZ = tz;
        // The sign gives the direction of travel, which update needs to tell when the target has
        // been passed.
        zRate = z > targetZ ? -0.5f : 0.5f;
        flags &= ~MOVE_Z_ARRIVED;
    }
    // Restarts the clock, so time spent idle before this call is not replayed as movement.
    lastTime = FullTime::realTime();
}

void Mover3D::getPosition(float* px, float* py, float* pz) const
{
    *px = x;
    *py = y;
    *pz = z;
}

// Both axes must be done. An axis that was never given a target still has its bit from
// construction and does not hold this up.
bool Mover3D::arrived() const
{
    return (flags & (MOVE_Z_ARRIVED | MOVE_XY_ARRIVED)) == (MOVE_Z_ARRIVED | MOVE_XY_ARRIVED);
}

// Runs as many fixed steps as the elapsed time holds and leaves the rest for the next call,
// because lastTime advances by whole steps. After 0.05 s one step runs and about 0.017 s carries
// over. After a long pause the missed steps run in one call.
bool Mover3D::update()
{
    ++steps;
    double dt = FullTime::realTime() - lastTime;
    bool stepped = false;
    while (dt > STEP) {
        stepped = true;
        bool zArrived = flags & MOVE_Z_ARRIVED;
        bool xyArrived = flags & MOVE_XY_ARRIVED;
        // An axis that arrived in an earlier step loses its speed before positions are advanced,
        // so it stays on the target while the other axis still moves.
        if (zArrived) {
            az = 0;
            vz = 0;
        } else {
            az = zRate;
        }
        if (xyArrived)
            vx = vy = ax = ay = 0;
        x += vx / 30.0f;
        y += vy / 30.0f;
        z += vz / 30.0f;
        // Replaces the integrated height with the camera's. The island then projects at scale 1,
        // and its arrival depends on the camera reaching targetZ.
        if (flags & MOVE_FOLLOW_CAMERA)
            z = camera3d.z;
        float dx = targetX - x, dy = targetY - y;
        float dist = std::sqrt(dx * dx + dy * dy);
        if (!xyArrived && dist < SNAP_DISTANCE) {
            x = targetX;
            y = targetY;
            flags |= MOVE_XY_ARRIVED;
            xyArrived = true;
        }
        // Height arrives by passing the target in the direction of travel, and the overshoot is
        // cut back to it. Speeding up at 0.5 from rest, a move of 12 units takes about 7 seconds.
        if (!zArrived && ((az < 0 && targetZ >= z) || (az > 0 && targetZ <= z) || az == 0)) {
            z = targetZ;
            flags |= MOVE_Z_ARRIVED;
            zArrived = true;
        }
        if (!xyArrived) {
            vx += ax / 30.0f;
            vy += ay / 30.0f;
            float speed = std::sqrt(vx * vx + vy * vy);
            if (speed > maxSpeed) {
                vx = vx / speed * maxSpeed;
                vy = vy / speed * maxSpeed;
                speed = maxSpeed;
            }
            thrustInUse = thrust;
            float ux = dist > 0 ? dx / dist : 0, uy = dist > 0 ? dy / dist : 0;
            // With the default values thrust gives 16 / 4 = 4 toward the target and drag takes 8 /
            // 4 = 2 against the motion. A straight run therefore gains 2 units per second each
            // second until the clamp above holds it at 8.
            ax = thrust / mass * ux;
            ay = thrust / mass * uy;
            // The drag direction is velocity divided by speed, which does not exist at rest.
            if (speed != 0) {
                ax -= drag / mass * vx / speed;
                ay -= drag / mass * vy / speed;
            }
        }
        if (!zArrived)
            vz += az / 30.0f;
        dt -= STEP;
        lastTime += STEP;
    }
    return stepped;
}

// ------------------------------------------------------------ island animator

IslandAnimator::IslandAnimator(int sid, float startZ, int away)
{
    // Uses the squid unchecked, so sid must name a live one; findOrCreateIslandAnimator tests that
    // first.
    MainSquid* s = mainSquidAt(sid);
    mover.setPosition(s->x, s->y, startZ);
    // setAway returns at once when ANIM_AWAY is already set, so the gumps have to be killed here.
    if (away) {
        animFlags |= ANIM_AWAY;
        killGumpsOf(sid);
    }
    init(islandAnimatorProcessType, sid, 0, pfCLIENT_POP);
}

IslandAnimator::~IslandAnimator() = default;

// Puts the squid into its animated state at scale 1.0, in the encoding that run keeps up: the
// whole part in hitPoints, the fraction in islandId. A squid that is no island is destroyed if it
// was to leave; otherwise just this process ends.
int IslandAnimator::start()
{
    int sid = getParent();
    MainSquid* s = liveIsland(sid);
    if (!s)
        return 0;
    const Image* pic = nullptr;
    // Fetched while q still holds the squid's own value, since a leaving island has q overwritten
    // with this process's form below.
    if (s->typeNum == TYPE_PLAYER_ISLAND)
        pic = chalPlayerPicture(s->q);
    if (!isIslandType(s->typeNum)) {
        if (animFlags & ANIM_AWAY)
            s->destroy(0);
        else
            kill(0);
        return 0;
    }
    if (pic)
        picture.copy(*pic);
    s->unpop(0);
    s->islandId = 0;
    if (animFlags & ANIM_AWAY) {
        // Bit 15 marks a leaving island and the low 1 is the whole part of scale 1.0.
        s->hitPoints = (int16_t)(uint16_t)0x8001;
        s->q = (uint16_t)getForm();
    } else {
        s->hitPoints = 1;
    }
    s->displayFlags |= DF_ASTRAL;
    s->popAt(s->x, s->y, 0);
    return 0;
}

// Works in one direction: once leaving, an island stays leaving, and a call with 0 changes
// nothing.
void IslandAnimator::setAway(int on)
{
    if (animFlags & ANIM_AWAY)
        return;
    if (on) {
        int sid = getParent();
        MainSquid* s = liveIsland(sid);
        if (!s || !isIslandType(s->typeNum)) {
            assertFailed("s.getType() == battleIslandType || s.getType() == playerIslandType", __FILE__, __LINE__);
            return;
        }
        killGumpsOf(sid);
        s->hitPoints = (int16_t)(uint16_t)((uint16_t)s->hitPoints | 0x8000);
        s->q = (uint16_t)getForm();
        animFlags |= ANIM_AWAY;
    }
}

void IslandAnimator::run()
{
    int sid = getParent();
    MainSquid* s = liveIsland(sid);
    if (!s)
        return;
    // Tested before the step, so the arrival position has been shown once. A leaving island is
    // then destroyed. Any other goes back to the board at its unprojected position with the
    // animation values cleared from its fields.
    if (mover.arrived()) {
        if (animFlags & ANIM_AWAY) {
            s->destroy(0);
            return;
        }
        s->unpop(0);
        s->islandId = 0;
        s->z = (uint8_t)endZOrder;
        s->hitPoints = 0;
        s->displayFlags &= (uint8_t)~DF_ASTRAL;
        s->popAt(mover.x, mover.y, 0);
        kill(0);
        traceMetaPlaces();
        return;
    }
    mover.update();
    Camera3D::Projection p = camera3d.project(mover.x, mover.y, mover.z);
    int behind = p.behind ? ANIM_BEHIND : 0;
    // Scale 0 belongs to a point behind the camera and is reported by ANIM_BEHIND alone.
    int scaled = (p.scale < 0.9f || p.scale > 1.1f) && p.scale != 0 ? ANIM_SCALED : 0;
    // Gumps are hidden or shown just when one of the two states changes, which avoids invalidating
    // them on each run.
    if (behind != (animFlags & ANIM_BEHIND) || scaled != (animFlags & ANIM_SCALED)) {
        bool hide = behind || scaled;
        forEachGumpOf(sid, [hide](Gump* g) {
            if (hide)
                g->flags &= ~GF_SHOWN;
            else
                g->flags |= GF_SHOWN;
            g->invalidate();
        });
    }
    animFlags = (animFlags & ~(ANIM_BEHIND | ANIM_SCALED)) | behind | scaled;
    s->unpop(0);
    // 16.16 fixed point: scale 1.5 becomes 98304, which puts 0x8000 in islandId and 1 in
    // hitPoints. The cap keeps the large scales just in front of the camera within an int32_t.
    int32_t fixed = (int32_t)std::fmin(p.scale * 65536.0f, 2.0e9f);
    s->islandId = (uint16_t)(fixed & 0xFFFF);
    // The whole part gets 14 bits, leaving bit 14 for behind and bit 15 for leaving.
    uint16_t hp = (uint16_t)((int)p.scale & 0x3FFF);
    if (animFlags & ANIM_AWAY)
        hp |= 0x8000;
    if (behind)
        hp |= 0x4000;
    s->hitPoints = (int16_t)hp;
    if (mover.z > 0)
        s->z = (uint8_t)zoFALLING;
    s->popAt(p.point.x, p.point.y, 0);
}

// An animator already attached to sid is returned as it is, and startZ and away are then ignored.
// Null comes back for a squid that is not a live island or when the new process got no pid.
IslandAnimator* findOrCreateIslandAnimator(int sid, float startZ, int away)
{
    int cursor = 1;
    for (int pid; (pid = Kernel::findNextOfType(islandAnimatorProcessType, cursor)) > 0;) {
        BaseProcess* p = Kernel::getProcess(pid);
        if (!p) {
            assertFailed("p != NULL", __FILE__, __LINE__);
            continue;
        }
        if (p->getParent() == sid)
            return static_cast<IslandAnimator*>(p);
    }
    MainSquid* s = liveIsland(sid);
    if (!s) {
        assertFailed("s.isValid()", __FILE__, __LINE__);
        return nullptr;
    }
    if (!isIslandType(s->typeNum)) {
        assertFailed("s.getType() == battleIslandType || s.getType() == playerIslandType", __FILE__, __LINE__);
        return nullptr;
    }
    IslandAnimator* a = new IslandAnimator(sid, startZ, away);
    if (!Kernel::pidOf(a)) {
        delete a;
        return nullptr;
    }
    return a;
}

namespace {

// An island already in motion keeps its present position and just receives the new target, so
// moves can follow one another without a jump.
void startIsland(int sid, float startZ, float targetZ, int32_t flags, int zOrder, int away, float tx = 0,
                 float ty = 0)
{
    IslandAnimator* a = findOrCreateIslandAnimator(sid, startZ, away);
    if (!a)
        return;
    a->mover.setTarget(tx, ty, targetZ, flags);
    a->endZOrder = zOrder;
    a->setAway(away);
}

}  // namespace

// With the camera at 0, height 12 shrinks the island to about a tenth before it is destroyed. The
// variant below goes to -12 and passes behind the camera at about -1.41.
void animateIslandAway(int sid) { startIsland(sid, 0, 12, MOVE_Z, 0, 1); }
void animateIslandRiseAway(int sid) { startIsland(sid, 0, -12, MOVE_Z, 0, 1); }
void animateIslandDescend(int sid, int followCamera, int zOrder)
{
    startIsland(sid, -12, 0, followCamera ? MOVE_Z | MOVE_FOLLOW_CAMERA : MOVE_Z, zOrder, 0);
}
void animateIslandRise(int sid, int zOrder) { startIsland(sid, 12, 0, MOVE_Z, zOrder, 0); }
// The zero heights have no effect on an island under way, because without MOVE_Z the target height
// is not taken over.
void animateIslandMove(const IslandMove& m) { startIsland(m.sid, 0, 0, MOVE_XY, 0, 0, m.x, m.y); }

// ------------------------------------------------------------ camera animator

CameraAnimator::CameraAnimator(int attachSid, float fromZ, float toZ)
{
    mover.setPosition(0, 0, fromZ);
    mover.setTarget(0, 0, toZ, MOVE_Z);
    // Counts the camera animators in existence; the destructor takes the count back, also when
    // startCameraMove deletes one that got no pid.
    ++camera3d.animating;
    if (camera3d.animating == 0)
        assertFailed("animating != 0", __FILE__, __LINE__);
    init(cameraAnimatorProcessType, attachSid, 0, pfCLIENT_POP);
}

CameraAnimator::~CameraAnimator()
{
    --camera3d.animating;
    if (camera3d.animating == -1)
        assertFailed("animating != 0xFFFFFFFF", __FILE__, __LINE__);
}

void CameraAnimator::run()
{
    if (mover.arrived()) {
        kill(0);
        return;
    }
    mover.update();
    if (theRenderer)
        theRenderer->setCloudParallax(camera3d.scaleForZ());
    camera3d.setHeight(mover.z);
}

// The squid the camera follows: the lobby's player squid on the meta map,
// else the board's.
static int cameraSquid()
{
    int island = inMetamapMode ? myMetaPlayerSquid() : 0;
    return island ? island : currentPlayerSquid();
}

// One camera animator serves a squid: if one is running it is retargeted from its present height
// and fromZ is ignored. A form whose process is gone falls through to a new animator.
void startCameraMove(float fromZ, float toZ)
{
    int sid = cameraSquid();
    if (!sid || !isValidSid(sid) || squidAt(sid)->isFree())
        return;
    int form = findProcess(sid, cameraAnimatorProcessType, 0, 0);
    if (form) {
        if (BaseProcess* p = processFormAt(form)->getProcess()) {
            static_cast<CameraAnimator*>(p)->mover.setTarget(0, 0, toZ, MOVE_Z);
            return;
        }
    }
    CameraAnimator* a = new CameraAnimator(sid, fromZ, toZ);
    if (!Kernel::pidOf(a))
        delete a;
}

void cameraDown() { startCameraMove(-12, 0); }
