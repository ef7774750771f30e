/*
 * Runs flying units on top of ordinary squids: their shadows, their choice of target, their
 * movement and attacks, and their trips home to an aviary. The first pop on the server makes a
 * process for rain and sun flyers, while a wind flyer's process comes from its aviary. From then
 * on commonRun moves the flyer each run, deals damage and, on the server, keeps, drops or seeks
 * the target. The target's own chain of depend links is the shared record of who is attacking it;
 * formation places and crowding are both worked out from that chain. Movement is not transmitted:
 * machines compute it from the shared target, speed and update time. A launch must record its
 * aviary before the first pop, because that pop uses the record up.
 */
#include "world/flyer.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/regular.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/effectsLightning.h"
#include "display/effectsShrapnel.h"
#include "display/shape.h"
#include "display/sound.h"
#include "display/soundProcess.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "world/GunProcess.h"

// Places around a larger target, indexed by formationIndex: one cell above it, then one cell to
// the lower left, then one to the lower right.
const BoardCoord formationOffsets[3] = {{0.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};

namespace {

// Callers that go on after a report take their own way out, so the test is never the only guard.
void report(const char* text, int line) { assertFailed(text, "flyer.cpp", line); }

// Holds the aviary sid between setLaunchingAviary and the first server pop that takes it; 0 means
// no launch is recorded.
int launchingAviary = 0;

// The range test comes first because squidAt needs a real slot. Forms are refused as well, so
// callers may treat the result as a piece on the board.
bool liveSquid(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

bool isFlyerSquid(int sid) { return liveSquid(sid) && (squidAt(sid)->getGenus() & gFLYER); }

float distanceBetween(const BoardCoord& a, const BoardCoord& b) { return a.distanceTo(b.x, b.y); }

// Plays a type's sound at a point, at most once per game frame for the type.
void playTypeSoundOnce(int typeNum, int which, float x, float y)
{
    // The mark is kept per type, not per sound: a fire sound silences the active sound of the same
    // type for the rest of that frame.
    Sound* s = typeOf(typeNum).sounds[which];
    if (!s || typeSoundedThisFrame(typeNum))
        return;
    markTypeSounded(typeNum);
    playSoundEntryAt(x, y, s, 0, 0);
}

// The flyer whose process a depend link's watcher is, 0 when the watcher is
// no flyer's process.
int watcherFlyer(DependForm* link)
{
    // The link leads to a process form, and that form's parent is the squid the process is
    // attached to. Both steps are checked because links of other kinds hang on the same chain.
    int watcher = link->getWatcherSid();
    if (!watcher || !isValidSid(watcher))
        return 0;
    Squid* w = squidAt(watcher);
    if (w->isFree() || !isProcessFormType(w->getType()))
        return 0;
    int parent = w->getParentSid();
    return isValidSid(parent) && !squidAt(parent)->isFree() && !squidAt(parent)->isForm() &&
                   (squidAt(parent)->getGenus() & gFLYER)
               ? parent
               : 0;
}

// Goes from the form to its process through the pid. The cast gives null when the process is of
// another kind, so callers need only test the result.
FlyerProcess* processOfForm(int formSid)
{
    if (formSid <= 0 || formSid >= numSquids || squidAt(formSid)->isFree())
        return nullptr;
    int pid = processSquidServices.formPid ? processSquidServices.formPid(formSid) : 0;
    return dynamic_cast<FlyerProcess*>(Kernel::getProcess(pid));
}

}  // namespace

// ------------------------------------------------------------ formation

int formationSlots(int targetSid)
{
    // A target that is gone reports three places, so crowding alone does not rule it out; whether
    // it is still a target is tested separately.
    if (!liveSquid(targetSid))
        return 3;
    const VeltType& t = squidAt(targetSid)->getVeltType();
    // A target of one cell has room for a single flyer, and a larger footprint has room for three.
    return t.footX == 1 && t.footY == 1 ? 1 : 3;
}

// A flyer's place is the number of flyer links ahead of its own in the target's chain. With links
// of flyers 12, 30 and 45 in that order, flyer 45 gets place 2. When an earlier link goes, those
// behind it move up a place. A flyer with no link gets 0, the same answer as the first in the
// chain.
int formationIndex(int targetSid, int flyerSid)
{
    if (!liveSquid(targetSid))
        return 0;
    int before = 0;
    FormIterator it;
    for (it.first(targetSid); it.sid; it.next()) {
        DependForm* d = dependFormAt(it.sid);
        if (!d)
            continue;
        int f = watcherFlyer(d);
        if (f == flyerSid)
            return before;
        if (f)
            ++before;
    }
    return 0;
}

BoardCoord formationOffset(int targetSid, int flyerSid)
{
    // Targets with one place, and flyers at place 3 or beyond, get no shift and aim straight at
    // the attack point.
    if (formationSlots(targetSid) == 3) {
        int i = formationIndex(targetSid, flyerSid);
        if (i >= 0 && i < 3)
            return formationOffsets[i];
    }
    return BoardCoord{0.0f, 0.0f};
}

// Counts the other flyers linked to the target whose top left is nearer to it than this flyer's.
// The comparison is strict, so two flyers at the same distance do not count against each other.
// Comparing the result with formationSlots decides who may stay: with one place, a single closer
// flyer is enough to push this one off.
int countCloserFlyers(int targetSid, int flyerSid)
{
    if (!targetSid || !flyerSid || !liveSquid(targetSid) || !isValidSid(flyerSid) || squidAt(flyerSid)->isFree() ||
        squidAt(flyerSid)->isForm())
        return 0;
    BoardCoord t = mainSquidAt(targetSid)->getTopLeft();
    float mine = distanceBetween(mainSquidAt(flyerSid)->getTopLeft(), t);
    int n = 0;
    FormIterator it;
    for (it.first(targetSid); it.sid; it.next()) {
        DependForm* d = dependFormAt(it.sid);
        if (!d)
            continue;
        int f = watcherFlyer(d);
        if (!f || f == flyerSid)
            continue;
        if (distanceBetween(mainSquidAt(f)->getTopLeft(), t) < mine)
            ++n;
    }
    return n;
}

// ------------------------------------------------------------ flyer squids

void setLaunchingAviary(int aviarySid) { launchingAviary = aviarySid; }

BoardCoord Flyer::shadowOffset() { return BoardCoord{0.0f, 0.0f}; }
BoardCoord Flyer::attackOffset() { return BoardCoord{0.0f, 0.0f}; }
BoardCoord Flyer::homeOffset() { return BoardCoord{0.0f, 0.0f}; }

namespace {

// The shadow of a flyer when it still is one: a live astral squid of the
// same type, not the flyer itself.
MainSquid* liveShadow(Flyer* f)
{
    // The sid may have outlived its shadow, so type and astral flag are matched before the squid
    // is accepted. Without that a reused slot could be moved or destroyed in its place.
    int s = f->shadowSid();
    if (!s || s == f->getSid() || !liveSquid(s))
        return nullptr;
    MainSquid* m = mainSquidAt(s);
    return m->getType() == f->getType() && m->isAstral() ? m : nullptr;
}

}  // namespace

// The shadow goes with its flyer. The link is cleared before the shadow is destroyed, and the
// destruction stays local because each machine makes its own shadow.
void Flyer::onDestroy(uint32_t popFlags)
{
    if (!isShadow()) {
        if (MainSquid* s = liveShadow(this)) {
            islandId = 0;
            s->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
        }
    }
    Damageable::onDestroy(popFlags);
}

// Shared tail of the flyers' postPop. The first pop creates the shadow, and later pops carry it
// along, so code that moves a flyer never has to move the shadow itself.
uint32_t Flyer::flyerPostPop(uint32_t popFlags)
{
    const VeltType& t = getVeltType();
    if (popFlags & pfFIRST_POP) {
        // Shadow pictures follow the flyer's own: with 10 frames, flyer frame 4 pairs with shadow
        // frame 14. Since frame is one byte, no shadow is made when the sum would reach 256.
        if (frame < t.numFrames && (t.typeFlags & TYPE_FLAG_FLYER_SHADOW) && frame + t.numFrames < 256 &&
            !liveShadow(this)) {
            if (MainSquid* s = static_cast<MainSquid*>(createSquid(typeNum, ALLOC_CLIENT))) {
                s->displayFlags |= DF_ASTRAL;
                s->frame = (uint8_t)(frame + t.numFrames);
                s->playerId = playerId;
                // islandId stores the shadow's sid, and it is set before the shadow pops so that
                // the pair is already linked during that call.
                islandId = (uint16_t)s->getSid();
                s->popAt(x, y, pfCLIENT_POP | pfDONT_TRANSMIT);
            }
        }
        // Shot timing counts from the first pop, so a new flyer does not start with time already
        // saved up.
        setLastShotTime(frameGameTime);
    }
    // Also runs right after creation, which is what puts a new shadow at its offset. If the offset
    // point is off the board the shadow stays unpopped until a later pop finds a valid point.
    if (MainSquid* s = liveShadow(this)) {
        s->unpop(0);
        if (frame + t.numFrames < 256)
            s->frame = (uint8_t)(frame + t.numFrames);
        BoardCoord o = shadowOffset();
        BoardCoord at{x + o.x, y + o.y};
        if (at.isValid())
            s->popAt(at.x, at.y, pfCLIENT_POP | pfDONT_TRANSMIT);
    }
    return Damageable::postPop(popFlags);
}

namespace {

// The aviary that launched a flyer being popped for the first time; the
// record is used up by that pop.
int takeLaunchingAviary()
{
    // Reading clears the record, so a flyer that appears later without a launch cannot inherit
    // this aviary as its home.
    int a = launchingAviary;
    launchingAviary = 0;
    return a;
}

bool realServerPop(MainSquid* s, uint32_t popFlags) { return (popFlags & pfFIRST_POP) && server && !s->isAbstract(); }

}  // namespace

uint32_t RainFlyer::postPop(uint32_t popFlags)
{
    if (isShadow())
        return Damageable::postPop(popFlags);
    // The process lookup keeps a flyer from getting two processes. The launch record is taken only
    // when a process is really made.
    if (realServerPop(this, popFlags) && !flyerProcessOf(getSid()))
        makeFlyerProcess(FLYER_RAIN, getSid(), takeLaunchingAviary(), getVeltType().speed, RAIN_ATTACK_DISTANCE);
    return flyerPostPop(popFlags);
}

// A kill renews the flyer's life: endOfLife moves to a full RAIN_FLYER_LIFE from now. The flyer
// tests itself too, because the damage call may have ended it.
void RainFlyer::hitTarget(int targetSid, int amount)
{
    if (!liveSquid(targetSid))
        return;
    MainSquid* t = mainSquidAt(targetSid);
    int r = t->takeDamage(amount, playerId, getSid());
    if (r == 0 && (t->isDead() || t->isFree()) && !isDead() && !isFree() && server) {
        RainFlyerProcess* p = dynamic_cast<RainFlyerProcess*>(flyerProcessOf(getSid()));
        if (!p)
            report("processSid", __LINE__);
        else
            p->endOfLife = frameGameTime + RAIN_FLYER_LIFE;
    }
}

uint32_t WindFlyer::postPop(uint32_t popFlags)
{
    if (isShadow())
        return Damageable::postPop(popFlags);
    // Not limited to the server, so each machine runs its own attack ticks. The lookup prevents a
    // second ticker, which would double the damage.
    if ((popFlags & pfFIRST_POP) && !isAbstract() && !findRegularProcess(getSid(), 0))
        new RegularProcess(0, getSid(), WIND_FLYER_ATTACK_TIME);
    if (realServerPop(this, popFlags))
        takeLaunchingAviary();  // its process comes from the aviary at launch
    return flyerPostPop(popFlags);
}

// One attack tick for event 0: hits what stands in the flyer's cell. The value returned is the
// period that the next tick expects to be given, hence the check against WIND_FLYER_ATTACK_TIME.
float WindFlyer::regularUpdate(int event, int count, float period)
{
    if (event != 0)
        return Damageable::regularUpdate(event, count, period);
    if (isShadow() || isFree() || isDead())
        return 0.0f;
    if (count < WIND_FLYER_ATTACKS) {
        if (period != WIND_FLYER_ATTACK_TIME)
            report("period == WIND_FLYER_ATTACK_TIME", __LINE__);
        BoardCoord c{x, y};
        c.ceil();
        // Victims are gathered first and hit afterwards, because damage can remove squids while
        // the finder is still walking over them. At most ten are taken per tick.
        int list[10];
        int n = 0;
        SquidFinder f;
        for (f.init((int)c.x, (int)c.y, (int)c.x, (int)c.y); f.sid; f.next()) {
            int s = f.sid;
            if (squidAt(s)->isForm() || n >= 10)
                continue;
            uint32_t genus = squidAt(s)->getGenus();
            // Ordinary victims must be valid targets and not airborne. A bridge is taken even when
            // it is not a valid target, since the wind cracks it rather than damaging it.
            if (!(genus & (gFLYER | gBALLOON)) && isValidTargetFrom(getSid(), s))
                list[n++] = s;
            else if ((genus & gBRIDGE) && n < 10)
                list[n++] = s;
        }
        for (int i = 0; i < n; ++i) {
            int s = list[i];
            // An earlier hit in this loop may have destroyed a later entry of the list.
            if (!isValidSid(s) || squidAt(s)->isFree() || squidAt(s)->isDead())
                continue;
            if (squidAt(s)->getGenus() & gBRIDGE) {
                if (damageableServices.crackBridge)
                    damageableServices.crackBridge(s);
            } else {
                // The rate per second is scaled to one tick and cut to a whole number, so a
                // product of 2.9 deals 2.
                mainSquidAt(s)->takeDamage((int)(getHpPerSec(s) * WIND_FLYER_ATTACK_TIME), playerId, getSid());
            }
        }
    } else if (boss) {
        // The flyer is spent after WIND_FLYER_ATTACKS ticks. Only the boss destroys it; other
        // machines keep ticking without attacking until it goes.
        destroy(0);
        return -1.0f;
    }
    if (count % 40 == 0)
        playTypeSoundOnce(typeNum, SND_ACTIVE, x, y);
    return WIND_FLYER_ATTACK_TIME;
}

uint32_t SunFlyer::postPop(uint32_t popFlags)
{
    if (isShadow())
        return Damageable::postPop(popFlags);
    if (realServerPop(this, popFlags) && !flyerProcessOf(getSid())) {
        int home = takeLaunchingAviary();
        if (liveSquid(home) && squidAt(home)->getGroup() == grAVIARY) {
            // The aviary is taken off the board while its frame changes, then put back, to show
            // that its flyer is out.
            MainSquid* a = mainSquidAt(home);
            a->unpop(0);
            a->frame = SUN_AVIARY_EMPTY_FRAME;
            a->pop(0);
        }
        makeFlyerProcess(FLYER_SUN, getSid(), home, getVeltType().speed, SUN_ATTACK_DISTANCE);
    }
    // Sound is wanted on each machine, so this does not test for the server. It is skipped during
    // a load.
    if ((popFlags & pfFIRST_POP) && !isAbstract()) {
        const VeltType& t = getVeltType();
        if (t.sounds[SND_IMPACT] && !duringLoad)
            new SoundProcess(getSid(), t.sounds[SND_IMPACT], t.sounds[SND_ACTIVE], SP_POSITIONAL);
    }
    return flyerPostPop(popFlags);
}

void SunFlyerBomb::drawOverdraw(int screenX, int screenY)
{
    if (isDead())
        return;
    const VeltType& t = getVeltType();
    // The frame is checked against the table's size so that a bad frame draws nothing instead of
    // reading past the shapes.
    if (!t.shapeTable || frame >= shapeTableCount(t.shapeTable))
        return;
    drawShapeShaded(t.shapeTable, frame, screenX, screenY, translucentTable);
}

// ------------------------------------------------------------ the process

FlyerProcess::FlyerProcess() { data.listener = this; }

FlyerProcess::~FlyerProcess() = default;

// Gives null as soon as the attached squid is dead, freed or no longer a flyer, so callers test it
// before each use.
Flyer* FlyerProcess::flyer() const
{
    return isFlyerSquid(attachToSid) ? static_cast<Flyer*>(mainSquidAt(attachToSid)) : nullptr;
}

// Builds and starts a process on the server. Returns null when the squid is no live flyer or the
// process could not be started.
FlyerProcess* makeFlyerProcess(FlyerKind kind, int flyerSid, int homeSid, float speed, float attackDistance)
{
    if (!server) {
        report("server", __LINE__);
        return nullptr;
    }
    if (!isFlyerSquid(flyerSid))
        return nullptr;
    FlyerProcess* p = nullptr;
    switch (kind) {
    case FLYER_RAIN:
        p = new RainFlyerProcess();
        break;
    case FLYER_WIND:
        p = new WindFlyerProcess();
        break;
    case FLYER_SUN:
        p = new SunFlyerProcess();
        break;
    }
    p->data.setHomeSid((uint16_t)homeSid);
    p->data.setTargetSid(0);
    p->data.setSpeed(speed);
    p->data.setAttackDistance(attackDistance);
    p->data.setReserved(0);
    p->data.setLastUpdateTime(frameGameTime);
    p->data.setReturnTime(0);
    // Marking all fields makes the first packet carry the whole state, not just the values that
    // differ from the defaults.
    p->data.markAll();
    p->init(baseFlyerProcessType, flyerSid, 0, pfSERVER_POP);
    // No pid means the kernel did not take the process, so it still belongs to this function and
    // must be deleted here.
    if (Kernel::pidOf(p) == 0) {
        delete p;
        return nullptr;
    }
    return p;
}

FlyerProcess* flyerProcessOf(int flyerSid)
{
    if (!isValidSid(flyerSid) || squidAt(flyerSid)->isFree())
        return nullptr;
    return processOfForm(findProcess(flyerSid, baseFlyerProcessType, 0, 0));
}

// Checks values after a change; the call made beforehand is ignored. Bits 1, 2 and 3 of the mask
// stand for home, target and speed. A sid that names no live squid becomes 0, meaning none.
void FlyerProcess::dataChanged(int mask, int before)
{
    if (before)
        return;
    auto keepSid = [&](int bit, int sid, void (BaseFlyerProcessData::*set)(uint16_t)) {
        if (!(mask & (1 << bit)) || sid == 0 || liveSquid(sid))
            return;
        trace(TRACE_ERROR, "ERROR in _p_baseflyerprocessdata receive: sid %d names no piece\n", sid);
        (data.*set)(0);
    };
    keepSid(1, data.getHomeSid(), &BaseFlyerProcessData::setHomeSid);
    keepSid(2, data.getTargetSid(), &BaseFlyerProcessData::setTargetSid);
    // The range test is negated as a whole so that NaN, which fails both comparisons, also ends up
    // as speed 0.
    if ((mask & (1 << 3)) && !(data.getSpeed() >= 0.0f && data.getSpeed() < 1000.0f)) {
        trace(TRACE_ERROR, "ERROR in _p_baseflyerprocessdata receive: speed %g\n", (double)data.getSpeed());
        data.setSpeed(0.0f);
    }
    if (!server)
        data.mask = 0;
}

// A process may start with its target already set, and then still needs its link on the target.
// The check avoids a second link, which would count this flyer twice in the formation.
int FlyerProcess::start()
{
    int t = getTargetSid();
    if (server && t && liveSquid(t) && !hasProcessDependency(t, this))
        addProcessDependency(t, this);
    return 1;
}

void FlyerProcess::transmitData()
{
    if (!server)
        return;
    uint8_t buffer[64];
    int n = pack(buffer, 0, 0);
    // A packet no longer than its header has no changed field, so nothing is sent.
    if (n <= PD_HEADER_LENGTH)
        return;
    if (squidServices.send)
        squidServices.send(-1, buffer);
    else
        broadcastZacket(buffer);
}

// Called from the first run. Overrides set their own fields and then call this one; without that
// call initialised would stay false and the state would be reset on each run.
void FlyerProcess::initKind()
{
    initialised = true;
    attacking = false;
    docked = false;
}

// The link is removed while the target's sid is still known. The notice then ends the attack for
// kinds that keep attack state, and the transmit tells the other machines.
void FlyerProcess::dropFlyerTarget()
{
    if (!boss) {
        report("boss", __LINE__);
        return;
    }
    int t = getTargetSid();
    if (!t)
        return;
    if (isValidSid(t))
        removeDependency(formSid, t, 0);
    data.setTargetSid(0);
    notify(1, 0, 0);
    transmitData();
}

// Event 1 reports an attack starting (a is 1) or ending (a is 0), which the base ignores. Event 2
// names in b a target to give up, and must match the present one.
void FlyerProcess::notify(int event, int a, int b)
{
    if (event == 2 && server) {
        if (b != getTargetSid()) {
            report("info2 == getTargetSid()", __LINE__);
            return;
        }
        dropFlyerTarget();
    }
    (void)a;
}

// Tells the home aviary that its flyer's process has ended. Wind flyers are left out.
void FlyerProcess::onKill(uint32_t)
{
    int home = getHomeSid();
    if (kind() != FLYER_WIND && liveSquid(home))
        squidAt(home)->watchedEvent(0, 0);
}

// The shrapnel is spawned first because it needs the flyer. The destroy can end this process too,
// so commonRun tests its dead flag after calling here.
void FlyerProcess::crash()
{
    if (!server) {
        report("server", __LINE__);
        return;
    }
    Flyer* f = flyer();
    if (!f)
        return;
    spawnShrapnelLowGravity(f->getSid());
    f->destroy(8);
}

// Picks the nearest valid target within range that still has a place for this flyer. It only sets
// the target sid; the caller adds the link and transmits.
void FlyerProcess::findTarget()
{
    if (!server) {
        report("server", __LINE__);
        return;
    }
    if (getTargetSid() != 0)
        report("getTargetSid() == 0", __LINE__);
    Flyer* f = flyer();
    if (!f)
        return;
    const VeltType& t = f->getVeltType();
    float range = t.range;
    BoardCoord ao = f->attackOffset();
    // The flyer hovers at its attack offset from a target, so that offset and half the footprint
    // are taken off to get the point distances are measured from.
    BoardCoord c{f->x - (float)t.footX / 2.0f - ao.x, f->y - (float)t.footY / 2.0f - ao.y};
    BoardCoord lo{c.x - range, c.y - range}, hi{c.x + range, c.y + range};
    lo.clampToBoard();
    hi.clampToBoard();
    // Starts above range so that range itself is the first limit; after that, each accepted target
    // lowers the bar.
    float best = 2.0f * range;
    int home = getHomeSid();
    bool sun = kind() == FLYER_SUN;
    SquidFinder finder;
    // The box is widened to whole cells: with the centre at 10.5 and a range of 3, it runs from 7
    // to 14. The distance test then trims the corners.
    for (finder.init((int)std::floor(lo.x), (int)std::floor(lo.y), (int)std::ceil(hi.x), (int)std::ceil(hi.y));
         finder.sid; finder.next()) {
        int s = finder.sid;
        if (squidAt(s)->isForm() || s == home || s == f->getSid())
            continue;
        // The distance first: it is the cheapest test, and the answer is
        // the same whichever order the tests take.
        float d = distanceBetween(c, mainSquidAt(s)->getTopLeft());
        if (!(d < best && d < range))
            continue;
        uint32_t genus = squidAt(s)->getGenus();
        if (genus & (gFLYER | gBALLOON))
            continue;
        if (sun && (genus & (gPRIEST | gWALKER)))
            continue;
        if (!isValidTargetFrom(f->getSid(), s))
            continue;
        // A closer flyer may still choose a target that is full. The one farther away then fails
        // the same test in its own commonRun and lets go.
        if (countCloserFlyers(s, f->getSid()) >= formationSlots(s))
            continue;
        best = d;
        data.setTargetSid((uint16_t)s);
        // The clock for flying home starts with the first target and is not restarted by later
        // ones.
        if (sun && data.getReturnTime() == 0)
            data.setReturnTime(frameGameTime + returnDelay());
    }
}

void FlyerProcess::run() { commonRun(); }

// One step of a flyer's life: move and attack for the time elapsed, then, on the server, review
// the target. Subclasses reach it from their own run and supply the picture through nextFrame.
void FlyerProcess::commonRun()
{
    if (!initialised)
        initKind();
    Flyer* f = flyer();
    if (!f || f->isAbstract() || f->isShadow())
        return;
    int home = getHomeSid();
    if (!(home == 0 || isSidRobust(home)))
        report("aSid == 0 || isSidRobust( aSid, 0 )", __LINE__);
    bool dead = false;
    // The flag lives on this stack frame. Calls below can destroy the flyer and this process with
    // it, after which members must not be touched; gone() tells. Ways out that leave the process
    // alive clear the pointer, because it would otherwise point at a dead frame.
    deadFlag = &dead;
    auto gone = [&] { return dead; };

    if (f->displayFlags & DF_PARALYSED) {
        if (boss)
            f->destroy(DESTROY_SALVAGED);
        if (!gone())
            deadFlag = nullptr;
        return;
    }
    double now = frameGameTime;
    // Distance moved follows game time, not the number of runs. With no time elapsed the whole
    // step is skipped.
    double dt = now - data.getLastUpdateTime();
    if (dt > 0) {
        BoardCoord pos{f->x, f->y};
        bool stepOn = true;
        if (!pos.isValid()) {
            report("pos.isValid()", __LINE__);
            stepOn = false;
        }
        // Time to fly home (sun flyers, server).
        if (stepOn && server && data.getReturnTime() != 0 && now >= data.getReturnTime()) {
            if (f->getType() != TYPE_SUN_FLYER)
                report("getParent().getType() == sunFlyerType", __LINE__);
            int t = getTargetSid();
            if (t && isValidSid(t))
                removeDependency(formSid, t, 0);
            // The aviary must still name this flyer in its q. If it is gone or holds another flyer
            // there is nowhere to land, and the flyer crashes.
            if (!isSidRobust(home) || home >= numSquids || !liveSquid(home) || squidAt(home)->getQ() != f->getSid()) {
                crash();
                if (gone())
                    return;
                stepOn = false;
            } else {
                // Home becomes the target, so the ordinary movement below flies the flyer back.
                // Clearing the return time keeps this branch from running again.
                data.setTargetSid((uint16_t)home);
                addProcessDependency(home, this);
                data.setReturnTime(0);
                transmitData();
            }
        }
        if (stepOn) {
            int t = getTargetSid();
            bool haveTarget = t && liveSquid(t);
            bool toHome = haveTarget && t == home;
            BoardCoord dest = pos;
            if (haveTarget) {
                BoardCoord tl = mainSquidAt(t)->getTopLeft();
                BoardCoord off = toHome ? f->homeOffset() : f->attackOffset();
                if (toHome && f->getType() != TYPE_SUN_FLYER)
                    report("getParent().getType() == sunFlyerType", __LINE__);
                BoardCoord fo = formationOffset(t, f->getSid());
                dest = BoardCoord{tl.x + off.x + fo.x, tl.y + off.y + fo.y};
                dest.clampToBoard();
                if (!dest.isValid())
                    report("targetPos.isValid()", __LINE__);
            }
            // The lower bound prevents a division by zero when the flyer is already at its
            // destination.
            float dist = std::fmax(distanceBetween(pos, dest), 0.0001f);
            // The share of the remaining way covered now. At speed 2 and dt 0.1, a distance of 0.5
            // gives 0.4; a distance of 0.1 gives 2, cut to 1, so the flyer lands exactly on the
            // point instead of passing it.
            float k = std::fmin(data.getSpeed() * (float)dt / dist, 1.0f);
            BoardCoord np{pos.x + k * (dest.x - pos.x), pos.y + k * (dest.y - pos.y)};
            if (!std::isfinite(k))
                np = pos;

            if (haveTarget) {
                float reach = data.getAttackDistance();
                if (dist >= reach) {
                    // Resetting on each run out of reach means no shot time builds up during the
                    // approach.
                    f->resetShotTimer();
                    if (attacking) {
                        notify(1, 0, 0);
                        attacking = false;
                        if (kind() == FLYER_RAIN)
                            findProcess(f->getSid(), soundProcessType, 0, 1);
                    }
                } else if (!toHome) {
                    // The first run within reach only starts the attack and the shot timer; damage
                    // begins with later runs. Wind flyers are left out there because their
                    // regularUpdate does the damage.
                    if (!attacking) {
                        f->resetShotTimer();
                        attacking = true;
                        notify(1, 1, 0);
                    } else if (kind() != FLYER_WIND) {
                        f->dealTimedDamage(t);
                        if (gone())
                            return;
                    }
                } else if (dist < 1.0f && server) {
                    // Docking at the aviary.
                    if (squidAt(home)->getQ() != f->getSid()) {
                        // The aviary's q was changed while the flyer was on its way.
                        crash();
                        if (!gone())
                            deadFlag = nullptr;
                        return;
                    }
                    int pf = findProcess(home, sunAviaryProcessType, 0, 0);
                    DataProcess* ap = nullptr;
                    if (pf) {
                        int pid = processSquidServices.formPid ? processSquidServices.formPid(pf) : 0;
                        ap = dynamic_cast<DataProcess*>(Kernel::getProcess(pid));
                    }
                    AviaryProcessData* ad =
                        ap ? dynamic_cast<AviaryProcessData*>(&ap->processData()) : nullptr;
                    if (!ad) {
                        report("p", __LINE__);
                    } else if (!docked) {
                        // Docking happens once per visit. The aviary is put into state 9 and this
                        // is sent; the flyer then waits here, run after run, until that state
                        // changes.
                        docked = true;
                        ad->setAviaryState(9);
                        uint8_t buffer[64];
                        int n = ap->pack(buffer, 0, 0);
                        if (n > PD_HEADER_LENGTH) {
                            if (squidServices.send)
                                squidServices.send(-1, buffer);
                            else
                                broadcastZacket(buffer);
                        }
                        f->unpop(0);
                        f->frame = SUN_FLYER_DOCKED_FRAME;
                        f->popAt(f->x, f->y, pfDONT_TRANSMIT);
                        // Old and new position are made equal so that the code below does not move
                        // the flyer off its resting point in this same step.
                        np = BoardCoord{f->x, f->y};
                        pos = np;
                    } else if (ad->getAviaryState() != 9) {
                        // The aviary has left state 9, so the flyer is released: no target, a new
                        // return time, and free to search again below.
                        removeDependency(formSid, home, 0);
                        data.setTargetSid(0);
                        data.setReturnTime(now + returnDelay());
                        transmitData();
                        docked = false;
                    }
                }
            }
            int oldFrame = f->frame;
            // Called once per step because it has effects of its own, such as advancing frame
            // timers and spawning lightning.
            int fr = nextFrame();
            if (np.x > 0 && np.y > 0 && np.x < (float)boardSize && np.y < (float)boardSize &&
                (!np.equals(pos) || fr != oldFrame)) {
                // Kept as whole cells from before the move, so that cellChanged is called only on
                // crossing a border: 4.9 to 5.1 counts, 5.1 to 5.9 does not.
                int ox = (int)pos.x, oy = (int)pos.y;
                f->unpop(0);
                f->frame = (uint8_t)fr;
                f->popAt(np.x, np.y, pfDONT_TRANSMIT);
                if (gone())
                    return;
                if ((int)np.x != ox || (int)np.y != oy)
                    f->cellChanged();
            }
        }
    }
    // Set even when the step was skipped, so that the skipped time is not made up in one jump
    // later.
    data.setLastUpdateTime(now);

    if (server) {
        int t = getTargetSid();
        if (t) {
            // Home is exempt, since the flyer's own aviary need not be a valid target. Others are
            // dropped once they are invalid or enough closer flyers have taken the places.
            if (t != home &&
                (!isValidTargetFrom(f->getSid(), t) || countCloserFlyers(t, f->getSid()) >= formationSlots(t))) {
                dropFlyerTarget();
                if (gone())
                    return;
            }
            if (getTargetSid()) {
                deadFlag = nullptr;
                return;
            }
        }
        // After a drop the search can follow in the same run. Only a failed search sets the wait,
        // which spares a scan of the area on each run when nothing is near.
        if (now >= retargetTime) {
            findTarget();
            int nt = getTargetSid();
            if (nt) {
                // This link is what makes the flyer count in the target's formation.
                addProcessDependency(nt, this);
                transmitData();
            } else {
                retargetTime = now + FLYER_RETARGET_PERIOD;
            }
        }
    }
    deadFlag = nullptr;
}

// ------------------------------------------------------------ rain

void RainFlyerProcess::initKind()
{
    endOfLife = frameGameTime + RAIN_FLYER_LIFE;
    FlyerProcess::initKind();
}

void RainFlyerProcess::run()
{
    if (!initialised)
        initKind();
    Flyer* f = flyer();
    // Only the boss ends the flyer's life. It returns at once because the destroy may have ended
    // this process.
    if (f && boss && ((f->displayFlags & DF_PARALYSED) || frameGameTime >= endOfLife)) {
        f->destroy(DESTROY_SALVAGED);
        return;
    }
    commonRun();
}

int RainFlyerProcess::nextFrame()
{
    Flyer* f = flyer();
    if (!f)
        return 0;
    double now = frameGameTime;
    if (now < nextFrameTime)
        return f->frame;
    nextFrameTime = now + 0.1;
    int t = getTargetSid();
    // The lightning is tied to frame 6, tested before the frame advances, so it strikes once per
    // pass through the sequence and only while attacking.
    if (f->frame == 6 && t && attacking && liveSquid(t)) {
        spawnLightning(f->getSid(), t, nullptr);
        playTypeSoundOnce(f->getType(), SND_FIRE, f->x, f->y);
    }
    int len = getSequenceLength(f->getSid());
    // Wraps at the end: with 8 frames, frame 7 goes to 0. An empty sequence keeps the frame and
    // avoids a modulo by zero.
    return len > 0 ? (f->frame + 1) % len : f->frame;
}

// ------------------------------------------------------------ wind

void WindFlyerProcess::initKind()
{
    nextFrameTime = frameGameTime;
    FlyerProcess::initKind();
}

int WindFlyerProcess::nextFrame()
{
    Flyer* f = flyer();
    if (!f)
        return 0;
    // The same looping as the rain flyer's, but with 0.08 seconds per frame and standing still
    // while paralysed.
    if (!(f->displayFlags & DF_PARALYSED) && frameGameTime >= nextFrameTime) {
        nextFrameTime = frameGameTime + 0.08;
        int len = getSequenceLength(f->getSid());
        return len > 0 ? (f->frame + 1) % len : f->frame;
    }
    return f->frame;
}

// ------------------------------------------------------------ sun

int sunFlyerWingFrame(int formSid, double now, int len)
{
    // k is 1/T, so the remainder times k runs from 0 to just under 1 over each period T. With 9
    // frames, half a period gives 0.5 * 8, which is frame 4. formSid shifts the phase so that
    // flyers do not all beat together. The frame depends on time alone, so no timer is kept.
    const double T = 0.145356, k = 6.879661;
    double phase = std::fmod((double)formSid, T);
    int f = roundToInt((float)(std::fmod(phase * k + now, T) * (double)(len - 1) * k));
    // The limits catch rounding and an empty sequence, where len - 1 is negative and the answer
    // becomes 0.
    if (f < 0)
        f = 0;
    if (len > 0 && f > len - 1)
        f = len - 1;
    return f;
}

bool sunFlyerBombBurstEnded(int frame)
{
    const VeltType& b = typeOf(TYPE_SUN_FLYER_BOMB);
    // With the burst starting at frame 8 and 5 frames long, frame 12 is its last and 13 has ended.
    return frame >= b.firstFrame[1] + b.frameCount[1];
}

void SunFlyerProcess::initKind()
{
    bombSid = 0;
    dropTime = 0;
    // A point far off the board until a drop records the real one. stepBomb reads it only while a
    // bomb is out, and run sets both together.
    restPoint = BoardCoord{-10000.0f, -10000.0f};
    FlyerProcess::initKind();
}

// Starting an attack sets the first bomb two seconds ahead; ending one cancels it, as bombTime 0
// means none is due. Other events go to the base, which handles a lost target.
void SunFlyerProcess::notify(int event, int a, int b)
{
    if (event == 1) {
        if (a == 1) {
            bombTime = frameGameTime + 2.0;
        } else {
            attacking = false;
            bombTime = 0;
        }
        return;
    }
    FlyerProcess::notify(event, a, b);
}

int SunFlyerProcess::nextFrame()
{
    Flyer* f = flyer();
    if (!f)
        return 0;
    // A docked flyer keeps its resting picture until it sets out again.
    if (docked)
        return f->frame;
    return sunFlyerWingFrame(formSid, frameGameTime, getSequenceLength(f->getSid()));
}

// The type is checked in case the sid now belongs to another squid. The sid is forgotten either
// way, which allows the next drop.
void SunFlyerProcess::removeBomb()
{
    if (isSidRobust(bombSid) && bombSid < numSquids && !squidAt(bombSid)->isFree() &&
        squidAt(bombSid)->getType() == TYPE_SUN_FLYER_BOMB)
        squidAt(bombSid)->destroy(16);
    bombSid = 0;
}

// Nothing but this process steps the bomb, so it has to go first or it would be left behind.
void SunFlyerProcess::onKill(uint32_t popFlags)
{
    removeBomb();
    FlyerProcess::onKill(popFlags);
}

// Moves the bomb for this machine's display: it falls while its frame is below A, then plays the
// burst from frame B. No damage is dealt here; that comes from dealTimedDamage in commonRun.
void SunFlyerProcess::stepBomb()
{
    Flyer* f = flyer();
    if (!f || !liveSquid(bombSid) || squidAt(bombSid)->getType() != TYPE_SUN_FLYER_BOMB) {
        bombSid = 0;
        return;
    }
    MainSquid* bomb = mainSquidAt(bombSid);
    const VeltType& bt = bomb->getVeltType();
    BoardCoord at{bomb->x, bomb->y};
    if (at.isValid() && !bomb->isVoid())
        bomb->unpop(0);
    int A = bt.frameCount[0];
    int B = bt.firstFrame[1];
    double now = frameGameTime;
    if (bomb->frame < A) {
        float t = (float)(now - dropTime);
        // Depth below the flyer after t seconds, with the ground 4 down: 0.3 seconds gives 3.81,
        // still falling, while 0.32 gives about 4.12 and lands, held at 4. It is measured from the
        // flyer's present position, so a falling bomb moves along with it.
        float fall = (9.0f * t + 10.0f) * t;
        float ground = f->y + 4.0f;
        float y = f->y + fall;
        bool landed = y >= ground;
        if (landed)
            y = ground;
        float width = 0;
        const VeltType& ft = f->getVeltType();
        if (ft.shapeTable && f->frame < shapeTableCount(ft.shapeTable))
            width = frameCellsWide(ft.shapeTable, f->frame);
        float x = f->x - 0.5f * width;
        bomb->frame = (uint8_t)(A > 0 ? (bomb->frame + 1) % A : 0);
        if (BoardCoord{x, y}.isValid())
            bomb->popAt(x, y, pfCLIENT_POP | pfDONT_TRANSMIT);
        // Set after the pop, so the burst picture first shows on the next run. From then on the
        // bomb stays where it landed.
        if (landed)
            bomb->frame = (uint8_t)B;
    } else {
        if (now >= bombFrameTime) {
            int next = bomb->frame + 1;
            if (sunFlyerBombBurstEnded(next)) {
                removeBomb();
                return;
            }
            bomb->frame = (uint8_t)next;
            // The field is an unsigned byte, so this is stored as 237.
            bomb->z = (uint8_t)-19;
            bombFrameTime = now + 0.04;
        }
        // Needed even when the frame did not change, because the bomb was taken off the board
        // above.
        if (at.isValid())
            bomb->popAt(at.x, at.y, pfCLIENT_POP | pfDONT_TRANSMIT);
    }
    // The flyer climbs back to where it dropped the bomb.
    if (f->y > restPoint.y && BoardCoord{f->x, f->y - 0.05f}.isValid()) {
        // At 0.05 per run, the dip of 0.4 made by a drop takes about eight runs to undo, apart
        // from what commonRun moves.
        f->unpop(0);
        f->popAt(f->x, f->y - 0.05f, pfDONT_TRANSMIT);
    }
}

void SunFlyerProcess::run()
{
    if (!initialised)
        initKind();
    Flyer* f = flyer();
    if (!f || f->isShadow())
        return;
    if (f->displayFlags & DF_PARALYSED) {
        if (boss)
            f->destroy(DESTROY_SALVAGED);
        return;
    }
    // The bomb is stepped before the flyer moves, and not at all while the game is paused.
    if (bombSid && !FullTime::isPaused())
        stepBomb();
    int t = getTargetSid();
    // One bomb is out at a time: a drop that falls due earlier waits until the last burst has
    // ended. Home is never bombed.
    if (t && liveSquid(t) && t != getHomeSid() && isValidTargetFrom(f->getSid(), t) && bombTime != 0 &&
        frameGameTime >= bombTime && !bombSid) {
        if (Squid* b = createSquid(TYPE_SUN_FLYER_BOMB, ALLOC_CLIENT)) {
            MainSquid* bomb = static_cast<MainSquid*>(b);
            bomb->displayFlags |= DF_ASTRAL;
            bomb->frame = 0;
            bombSid = bomb->getSid();
            dropTime = frameGameTime;
            f->unpop(0);
            // Recorded before the dip, so that stepBomb knows how far to climb back. The bomb
            // itself is not popped here; the next stepBomb does that.
            restPoint = BoardCoord{f->x, f->y};
            if (BoardCoord{f->x, f->y + 0.4f}.isValid())
                f->popAt(f->x, f->y + 0.4f, pfDONT_TRANSMIT);
            else
                f->popAt(f->x, f->y, pfDONT_TRANSMIT);
            if (Sound* s = typeOf(TYPE_SUN_FLYER_BOMB).sounds[SND_FIRE])
                playSoundEntryAt(f->x, f->y, s, 0, 0);
            bombTime = frameGameTime + 2.0;
        }
    }
    commonRun();
}

// ------------------------------------------------------------ home

int flyerHomeOf(int flyerSid)
{
    if (!isValidSid(flyerSid) || squidAt(flyerSid)->isFree() || squidAt(flyerSid)->isForm())
        return 0;
    if (!(squidAt(flyerSid)->getGenus() & gFLYER)) {
        report("flyer.getGenus() & gFLYER", __LINE__);
        return 0;
    }
    if (squidAt(flyerSid)->isDead())
        return 0;
    // A flyer without a process has no known home and gives 0, the same answer as for one that is
    // dead or homeless.
    FlyerProcess* p = flyerProcessOf(flyerSid);
    return p ? p->getHomeSid() : 0;
}

void setFlyerHome(int flyerSid, int aviarySid)
{
    if (!isFlyerSquid(flyerSid)) {
        report("flyer.getGenus() & gFLYER", __LINE__);
        return;
    }
    if (!liveSquid(aviarySid) || squidAt(aviarySid)->getGroup() != grAVIARY) {
        report("aviary.getGroup() == grAVIARY", __LINE__);
        return;
    }
    // The aviary must name the flyer first. A one-sided link would make the flyer crash on its way
    // home, where commonRun compares the same field.
    if (squidAt(aviarySid)->getQ() != flyerSid) {
        report("aviary.GET_FLYER_SID() == flyerSid", __LINE__);
        return;
    }
    FlyerProcess* p = flyerProcessOf(flyerSid);
    if (!p) {
        report("processSid", __LINE__);
        return;
    }
    p->data.setHomeSid((uint16_t)aviarySid);
}

// ------------------------------------------------------------ start-up

namespace {

// A peer's flyer process: the kind follows the element of the flyer.
DataProcess* createFlyerProcessForZacket(int parentSid, int theme)
{
    if (!(squidAt(parentSid)->getGenus() & gFLYER))
        return nullptr;
    if (theme == THEME_RAIN)
        return new RainFlyerProcess();
    if (theme == THEME_WIND)
        return new WindFlyerProcess();
    // Themes other than rain and wind get the sun process.
    return new SunFlyerProcess();
}

// The bomb needs its own factory because drawOverdraw relies on the overdraw flag being set from
// the start.
Squid* createBomb(int sid, int)
{
    Squid* s = installClass<SunFlyerBomb>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

}  // namespace

void installFlyers()
{
    registerTypeFactory(TYPE_RAIN_FLYER, &squidFactory<RainFlyer>);
    registerTypeFactory(TYPE_WIND_FLYER, &squidFactory<WindFlyer>);
    registerTypeFactory(TYPE_SUN_FLYER, &squidFactory<SunFlyer>);
    registerTypeFactory(TYPE_SUN_FLYER_BOMB, &createBomb);
    // Through this hook, processes that arrive by zacket are built as the right subclass.
    processDataCreators.baseFlyer = &createFlyerProcessForZacket;
    // Drops a launch left unused, so that it cannot become the home of an unrelated flyer.
    launchingAviary = 0;
}
