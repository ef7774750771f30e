/*
 * Flies missiles as squids made on this machine. Missile::launch builds the flight: the
 * constructor fixes the start, the aim and the arrival time, creates the missile's squid and
 * attaches the process to it. After that run moves the squid along the line at each step, tests it
 * against the target's box and the range, and ends the flight through impact for the effects and
 * outcome for the damage. A rain cannon's missile may bounce by launching a further Missile from
 * the impact. SunDisc is a missile squid that cycles its own frames.
 */
#include "world/Missile.h"

#include <cmath>
#include <cstdio>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/geometry.h"
#include "core/regular.h"
#include "display/effectsSquids.h"
#include "display/sound.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/GunAnim.h"
#include "world/GunProcess.h"

namespace {

void report(const char* text, int line) { assertFailed(text, "Missile.cpp", line); }

constexpr float kBoardDim = 256.0f;

// A dying squid is not live here, yet freeSlot does not call its slot free; impact relies on that
// difference.
bool liveSquid(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

bool freeSlot(int sid) { return sid <= 0 || sid >= numSquids || squidAt(sid)->isFree(); }

// Keeps points at least one cell inside the board's edge.
float clampBoard(float v) { return v < 1 ? 1 : v > 255 ? 255 : v; }
void clampPoint(BoardCoord& p)
{
    p.x = clampBoard(p.x);
    p.y = clampBoard(p.y);
}

bool isGun(int sid)
{
    if (!liveSquid(sid))
        return false;
    int g = squidAt(sid)->getGroup();
    return g == grARCHER || g == grCANNON;
}

}  // namespace

// Shifts the squid's place by its current frame's anchor less the type's hot spot, so the result
// changes as the gun turns.
BoardCoord muzzlePoint(int sid)
{
    MainSquid* s = mainSquidAt(sid);
    BoardCoord p{s->x, s->y};
    int px, py;
    framePixelPair(s->getType(), s->frame, &px, &py);
    p.addPixels(px, py);
    p.addPixels(-s->getVeltType().hotSpotX, -s->getVeltType().hotSpotY);
    return p;
}

BoardRect muzzleBox(int sid)
{
    MainSquid* s = mainSquidAt(sid);
    const VeltType& t = s->getVeltType();
    // The near corner of the footprint: 2 cells wide at x = 10 starts at 9. Both corners then get
    // the muzzle shift.
    BoardCoord a{s->x - (float)t.footX + 1.0f, s->y - (float)t.footY + 1.0f};
    BoardCoord b{s->x, s->y};
    int px, py;
    framePixelPair(s->getType(), s->frame, &px, &py);
    for (BoardCoord* c : {&a, &b}) {
        c->addPixels(px, py);
        c->addPixels(-t.hotSpotX, -t.hotSpotY);
    }
    BoardRect r;
    r.set(a.x, a.y, b.x, b.y);
    return r;
}

// Bends the aim onto the cannon's straight lane. If the cannon faces another way than the aim, the
// aim becomes the point at full range in its facing; then one coordinate is taken from p. From
// (10, 10) in direction 0, an aim at (11, 4) becomes (10, 4).
BoardCoord cannonLanePoint(BoardCoord p, BoardCoord a, int gun)
{
    int b = p.directionTo(a.x, a.y, 1);
    MainSquid* g = mainSquidAt(gun);
    int d = b;
    if (g->getType() == TYPE_SUN_CANNON) {
        if (!sunCannonFrameFaces(g->frame, b)) {
            // A sun cannon's facing is read from its frame, so the first even direction which that
            // frame covers is used.
            d = -1;
            for (int c = 0; c < 8 && d < 0; c += 2)
                if (sunCannonFrameFaces(g->frame, c))
                    d = c;
            if (d < 0) {
                report("false", __LINE__);
                return invalidCoord;
            }
        }
    } else {
        d = static_cast<Unit*>(g)->getDirection();
    }
    if (d != b) {
        // Whole cells only: a range of 8.5 reaches 8.
        float r = std::trunc(g->getVeltType().range);
        a = BoardCoord{p.x + (float)dirDX[d] * r, p.y + (float)dirDY[d] * r};
        clampPoint(a);
    }
    if (d == 0 || d == 4)
        return BoardCoord{p.x, a.y};
    return BoardCoord{a.x, p.y};
}

// ------------------------------------------------------------ launch

Missile::Missile(int firing, int target, float spd, int missileType, int trailType, BoardCoord targetPos,
                 BoardCoord stopPos, int isRicochet, BoardCoord firingPosOverride)
{
    riccochet = isRicochet;
    firingSid = firing;
    targetSid = target;
    speed = spd;
    bool fireLive = liveSquid(firing);
    int firingType = fireLive ? squidAt(firing)->getType() : 0;
    // A start point from the caller is meant for ricochets, which begin where the earlier missile
    // struck.
    if (firingPosOverride.isValid()) {
        if (!riccochet)
            report("riccochet", __LINE__);
        firingPos = firingPosOverride;
    } else if (fireLive) {
        MainSquid* f = mainSquidAt(firing);
        if (f->getGroup() == grARCHER || f->getGroup() == grCANNON || (f->getGenus() & gFLYER))
            firingPos = static_cast<Unit*>(f)->getPosition();
        else
            firingPos = BoardCoord{f->x, f->y};
        // A sun archer has its own getPosition, whose result is used without the muzzle shift.
        if (!riccochet && firingType != TYPE_SUN_ARCHER) {
            int px, py;
            framePixelPair(firingType, f->frame, &px, &py);
            firingPos.addPixels(px, py);
            firingPos.addPixels(-f->getVeltType().hotSpotX, -f->getVeltType().hotSpotY);
        }
    }
    // Copies kept for reachTest, which needs them if the gun goes before the missile lands.
    if (fireLive) {
        firingTopLeft = mainSquidAt(firing)->getTopLeft();
        firingRange = mainSquidAt(firing)->getVeltType().range;
    }
    // A missing target, or one of a type outside 10 to 170, is treated as 3 by 3 cells.
    int w = 3, h = 3;
    int targetType = liveSquid(target) ? squidAt(target)->getType() : 0;
    if (targetType >= 10 && targetType <= 170)
        typeOf(targetType).getFootprint(&w, &h, true);
    if (!targetPos.isValid())
        report("_targetPos.isValid()", __LINE__);
    // From the footprint's far corner to its middle: a 3 by 3 target at (20, 20) gives (18.5,
    // 18.5).
    targetCenter = BoardCoord{targetPos.x - (float)w / 2, targetPos.y - (float)h / 2};
    bool cannon = fireLive && squidAt(firing)->getGroup() == grCANNON;
    if (riccochet) {
        targetPoint = targetPos;
    } else if (!stopPos.isValid()) {
        targetPoint = targetPos;
        if (cannon)
            targetCenter = cannonLanePoint(firingPos, targetCenter, firing);
    } else {
        if (cannon)
            targetCenter = cannonLanePoint(firingPos, stopPos, firing);
        // A stopped shot ends at stopPos, and outcome deals no damage to the target for it.
        stopped = 1;
        targetPoint = stopPos;
    }
    clampPoint(targetCenter);
    if (firingPos.isValid())
        clampPoint(firingPos);
    if (freeSlot(firing) && freeSlot(target))
        report("!firing.isFree() || !target.isFree()", __LINE__);
    // With no usable start the missile begins at its aim, so the distance is zero and it arrives
    // at once.
    if (!firingPos.isValid()) {
        report("firingPos.isValid()", __LINE__);
        firingPos = targetCenter;
    }
    if (!targetCenter.isValid())
        report("targetCenter.isValid()", __LINE__);
    float dist = targetCenter.distanceTo(firingPos.x, firingPos.y);
    if (!(dist >= 0.0f && dist < kBoardDim))
        report("dist >= 0.0 && dist < boardDimInTiles", __LINE__);
    launchTime = frameGameTime;
    // 12 cells at speed 6 take 2 seconds. A speed of zero or less gives a flight of no length,
    // which run treats as arrived.
    arrivalTime = frameGameTime + (speed > 0 ? dist / speed : 0.0);

    Squid* m = createSquid(missileType, ALLOC_CLIENT);
    // Leaves before init, so the process is not registered; launch notices this by its missing
    // pid.
    if (!m)
        return;
    MainSquid* ms = static_cast<MainSquid*>(m);
    // A sun disc starts at frame 1 and is animated by SunDisc::regularUpdate; other missiles with
    // orientations get the frame of their heading.
    if (typeOf(missileType).orientations > 0)
        ms->frame = (uint8_t)(missileType == TYPE_SUN_DISC
                                  ? 1
                                  : headingToFrame(firingPos.x, firingPos.y, targetCenter.x, targetCenter.y,
                                                   missileType));
    if (fireLive)
        ms->setPlayerId(mainSquidAt(firing)->getPlayerId());
    // The gun's own firing sound comes before the missile type's.
    Sound* fire = firingType ? typeOf(firingType).sounds[SND_FIRE] : nullptr;
    if (!fire)
        fire = typeOf(missileType).sounds[SND_FIRE];
    if (fire)
        playSoundEntryAt(firingPos.x, firingPos.y, fire, 0, 0);
    int missileSid = m->getSid();
    ms->popAt(firingPos.x, firingPos.y, 0);
    if (trailType) {
        TypeFactory f = typeOf(trailType).factory;
        if (f)
            f(missileSid, 0);
    }
    init(missileProcessType, missileSid, 0, pfCLIENT_POP);
}

// Creates a missile and returns it only if its process was registered. Otherwise it removes the
// squid, deletes the object and answers null, so callers must test the result.
Missile* Missile::launch(int firing, int target, float spd, int missileType, int trailType, BoardCoord targetPos,
                         BoardCoord stopPos, int isRicochet, BoardCoord firingPosOverride)
{
    Missile* m = new Missile(firing, target, spd, missileType, trailType, targetPos, stopPos, isRicochet,
                             firingPosOverride);
    if (Kernel::pidOf(m) != 0)
        return m;
    if (m->attachToSid > 0 && liveSquid(m->attachToSid))
        mainSquidAt(m->attachToSid)->destroy(0);
    delete m;
    return nullptr;
}

// ------------------------------------------------------------ flight

void Missile::renewHitRect()
{
    if (stopped) {
        BoardCoord c = targetCenter;
        clampPoint(c);
        // A stopped shot is tested against the single cell that ends at its aim.
        hitRect.set(c.x - 1, c.y - 1, c.x, c.y);
        return;
    }
    int t = squidAt(targetSid)->getType();
    const VeltType& ts = typeOf(t < 10 || t > 170 ? TYPE_SUN_CANNON : t);
    float x = targetPoint.x, y = targetPoint.y;
    // The box also extends upwards by the type's height: a 2 by 2 target of height 1 at (20, 20)
    // spans (18, 17) to (20, 20) before the margin. It is built on targetPoint, set at launch, and
    // does not follow a moving target.
    BoardCoord a{x - (float)ts.footX, y - (float)ts.footY - (float)ts.height};
    if (BoardCoord{x, y}.isValid())
        clampPoint(a);
    hitRect.set(a.x - margin, a.y - margin, x + margin, y + margin);
}

// Tests the whole stretch since the last step, not just the new place, so a fast missile cannot
// jump over the box between two steps. The first step has no previous place and finds no hit.
bool Missile::hitTest(const BoardCoord& pos) const
{
    if (dodged || !previousPos.isValid())
        return false;
    BoardCoord a = pos, b = previousPos;
    clampPoint(a);
    clampPoint(b);
    float x0 = std::fmin(a.x, b.x), x1 = std::fmax(a.x, b.x);
    float y0 = std::fmin(a.y, b.y), y1 = std::fmax(a.y, b.y);
    if (!(x0 <= hitRect.x1 && x1 >= hitRect.x0 && y0 <= hitRect.y1 && y1 >= hitRect.y0))
        return false;
    if (liveSquid(targetSid) && (squidAt(targetSid)->displayFlags & DF_INVISIBLE))
        return false;
    return true;
}

// Whether the flight is over without a hit, with k cells of slack: range 10 and k = 4 end it
// beyond 14. A ricochet is measured from its bounce point, a stopped shot against the distance to
// its aim, and others against the gun's range from its top left corner.
bool Missile::reachTest(const BoardCoord& pos, float k) const
{
    if (riccochet)
        return pos.distanceTo(firingPos.x, firingPos.y) > typeOf(squidAt(attachToSid)->getType()).range + k;
    BoardCoord corner = firingTopLeft;
    float range = firingRange;
    // A live gun's present place and range go before the copies made at launch.
    if (liveSquid(firingSid)) {
        corner = mainSquidAt(firingSid)->getTopLeft();
        range = mainSquidAt(firingSid)->getVeltType().range;
    }
    if (stopped)
        return pos.distanceTo(corner.x, corner.y) > targetCenter.distanceTo(corner.x, corner.y) + k;
    return pos.distanceTo(corner.x, corner.y) > range + k;
}

void Missile::run()
{
    lastOutcome = FLYING;
    int sid = attachToSid;
    if (!liveSquid(sid))
        return;
    MainSquid* m = mainSquidAt(sid);
    int type = m->getType();
    double now = frameGameTime;
    float k = type == TYPE_THUNDER_CANNON_MISSILE ? 10.0f : (!riccochet ? 4.0f : 0.0f);
    BoardCoord pos;
    double span = arrivalTime - launchTime;
    if (span > 0) {
        // f is the share of the way still to go. From launch at 10 to arrival at 12 it is 0.5 at
        // time 11 and -0.5 at 13, so a missile that hits nothing flies on past its aim until
        // reachTest ends it.
        double f = (arrivalTime - now) / span;
        pos = BoardCoord{(float)(targetCenter.x - (targetCenter.x - firingPos.x) * f),
                         (float)(targetCenter.y - (targetCenter.y - firingPos.y) * f)};
    } else {
        // Launched on its target: it is there at once.
        pos = targetCenter;
    }
    if (!pos.isValid()) {
        // Ends here without impact or outcome.
        lastOutcome = LEFT_BOARD;
        m->destroy(0);
        return;
    }
    m->unpop(0);
    m->popAt(pos.x, pos.y, 0);
    if (targetSid && liveSquid(targetSid))
        renewHitRect();
    if (drawFireRects && ((liveSquid(firingSid) && squidAt(firingSid)->isSelected()) ||
                          (liveSquid(targetSid) && squidAt(targetSid)->isSelected())))
        hitRect.drawOutline(0);
    bool hit = hitTest(pos);
    // A flight of no length is over as soon as it starts.
    if (!hit && span <= 0 && !dodged && targetSid && liveSquid(targetSid) && !stopped)
        hit = true;
    bool reached = reachTest(pos, k);
    // About four in five shots at a rain balloon miss. The dodge is kept for the rest of the
    // flight; otherwise the next step inside the box would roll again.
    if (hit && liveSquid(targetSid) && squidAt(targetSid)->getType() == TYPE_RAIN_BALLOON &&
        randomFloat(0, 1000) < 800) {
        dodged = 1;
        hit = false;
    }
    if (hit) {
        // The blast is placed halfway along the last step, which is closer to where the box was
        // entered.
        if (previousPos.isValid())
            pos = BoardCoord{(previousPos.x + pos.x) / 2, (previousPos.y + pos.y) / 2};
        impact(pos);
    }
    previousPos = pos;
    if (!hit && !reached)
        return;
    lastOutcome = hit ? HIT : REACHED;
    // Must come before the squid is destroyed, because outcome reads the missile's type and player
    // from it.
    outcome(hit, pos);
    if (liveSquid(sid))
        mainSquidAt(sid)->destroy(0);
}

void Missile::impact(const BoardCoord& at)
{
    int type = squidAt(attachToSid)->getType();
    // Tests for a free slot, not a live squid, so a target that is just dying still shows the
    // blast.
    if (targetSid && !freeSlot(targetSid)) {
        if (!stopped && type != TYPE_RAIN_CANNON_MISSILE)
            spawnBlastAt(at.x, at.y);
        else
            spawnAnimAt(at.x, at.y, 2, 0.02f);
        if (!stopped) {
            if (type == TYPE_RAIN_CANNON_MISSILE) {
                if (typeOf(type).sounds[SND_IMPACT] || typeOf(type).soundNames[SND_IMPACT]) {
                    char name[40];
                    // Integer division picks the sound number: a draw of 2700 gives 2.
                    snprintf(name, sizeof name, "iceCannonImpact%d.wav", randomRange(1000, 5000) / 1000);
                    playSoundAt(at.x, at.y, name, 0);
                }
            } else if (Sound* s = typeOf(type).sounds[SND_IMPACT]) {
                playSoundEntryAt(at.x, at.y, s, 0, 0);
            }
        } else if (Sound* s = typeOf(TYPE_SUN_FENCE).sounds[SND_IMPACT]) {
            playSoundEntryAt(at.x, at.y, s, 0, 0);
        }
    }
    if (!stopped && type == TYPE_RAIN_CANNON_MISSILE)
        ricochet();
    if (type == TYPE_THUNDER_CANNON_MISSILE && liveSquid(targetSid) &&
        squidAt(targetSid)->getType() == TYPE_SUN_BLOCKER)
        postCommand(Cmd::MissileHitTarget, TYPE_THUNDER_CANNON_MISSILE, TYPE_SUN_BLOCKER);
}

// A gun that still stands works out the damage itself, and a miss or a stopped shot resets its
// shot timer.
void Missile::outcome(bool hit, const BoardCoord& pos)
{
    int type = squidAt(attachToSid)->getType();
    if (isGun(firingSid)) {
        Unit* f = static_cast<Unit*>(mainSquidAt(firingSid));
        if (hit && !stopped)
            f->dealTimedDamage(targetSid);
        else
            f->resetShotTimer();
    } else if (hit && !stopped && targetSid && liveSquid(targetSid)) {
        // The gun is gone (or the shot is a ricochet): a fixed amount.
        int amount = (int)(0.6f * typeOf(TYPE_RAIN_CANNON).hpPerSec);
        mainSquidAt(targetSid)->takeDamage(amount, mainSquidAt(attachToSid)->getPlayerId(), 0);
    }
    if (type == TYPE_RAIN_CANNON_MISSILE && !hit)
        spawnAnimAt(pos.x, pos.y, 2, 0.02f);
}

// ------------------------------------------------------------ ricochet

BoardCoord Missile::bouncePoint(BoardCoord* out)
{
    MainSquid* s = mainSquidAt(attachToSid);
    BoardCoord m{s->x, s->y};
    // With no distance flown there is no heading to turn from, so the answer is the invalid
    // coordinate and ricochet gives up.
    if (m.equals(firingPos)) {
        *out = invalidCoord;
        return *out;
    }
    float a = firingPos.angleTo(m.x, m.y);
    float sign = randomRange(0, 100) < 50 ? 1.0f : -1.0f;
    // Turns 30 to 150 degrees to either side, which rules out flying nearly straight on or
    // straight back.
    a += sign * randomFloat(30, 150);
    while (a < 0)
        a += 360;
    a = std::fmod(a, 360.0f);
    float r = typeOf(s->getType()).range;
    float rad = a * (float)M_PI / 180.0f;
    // Angle 0 points towards smaller y and 90 towards larger x: from (10, 10) at 90 degrees with
    // range 6 the point is (16, 10).
    BoardCoord b{m.x + std::sin(rad) * r, m.y - std::cos(rad) * r};
    clampPoint(b);
    *out = b;
    return b;
}

// Bounces in about four of five cases. The new missile has the same type, so it may bounce again
// when it hits. It is launched from this missile's squid, which therefore must still exist; run
// destroys it only afterwards.
void Missile::ricochet()
{
    if (randomRange(0, 99) < 20)
        return;
    BoardCoord b;
    bouncePoint(&b);
    if (!b.isValid())
        return;
    MainSquid* s = mainSquidAt(attachToSid);
    BoardCoord m{s->x, s->y};
    // The new target is sought in the 3 by 3 cells around the bounce point: (12.3, 7) searches 12
    // to 14 across and 6 to 8 down.
    int cx = (int)std::ceil(b.x), cy = (int)std::ceil(b.y);
    SquidFinder f;
    int best = 0;
    float bestD = 1e30f;
    for (f.init(cx - 1, cy - 1, cx + 1, cy + 1); f.sid; f.next()) {
        MainSquid* c = mainSquidAt(f.sid);
        // Only pieces that can take damage qualify, not squids made on this machine; flyers,
        // balloons and the target just hit are passed over.
        if (!c->hasHitPoints() || ::isClientSid(f.sid) || c->isAbstract())
            continue;
        if (c->getGenus() & (gFLYER | gBALLOON))
            continue;
        if (f.sid == targetSid)
            continue;
        float d = BoardCoord{c->x, c->y}.distanceTo(b.x, b.y);
        if (d < bestD) {
            bestD = d;
            best = f.sid;
        }
    }
    int owner = s->getPlayerId();
    // With nothing found best is 0, and the missile still flies to the bounce point and ends by
    // its range.
    Missile* r = launch(attachToSid, best, speed, s->getType(), 0, b, invalidCoord, 1, m);
    if (r && liveSquid(r->attachToSid))
        mainSquidAt(r->attachToSid)->setPlayerId(owner);
}

// ------------------------------------------------------------ the disc

uint32_t SunDisc::postPop(uint32_t popFlags)
{
    if (popFlags & pfFIRST_POP)
        new RegularProcess(0, getSid(), 0.05f);
    return MainSquid::postPop(popFlags);
}

float SunDisc::regularUpdate(int, int, float lastValue)
{
    const VeltType& t = getVeltType();
    int per = t.orientations > 0 ? t.numFrames / t.orientations : t.numFrames;
    if (per > 0) {
        // Steps within the frames of the current orientation: with 8 frames each, frame 15 goes
        // back to 8 and not on to 16.
        int f = frame;
        frame = (uint8_t)((f + 1) % per + (f - f % per));
    }
    return lastValue;
}

Squid* createSunDisc(int sid, int p) { return squidFactory<SunDisc>(sid, p); }
// A factory for types that get no squid; its callers must accept null.
Squid* createNothing(int, int) { return nullptr; }

void installMissiles() {}
