/*
 * Plays the turning and firing animations of guns, each as a process attached to one gun.
 * startGunAnim picks a class from the gun's group, theme or type, and start() stores form and
 * target before init. From then on run() calls step(), which moves the gun's frame whenever
 * nextTime has come and calls shoot() at the release frame. finish() reports the result to the
 * gun's own process and then kills the animation. Frame functions answer a frame number in the low
 * bits, with 0x4000 for "shoot now" and 0x8000 for "sequence over".
 */
#include "world/GunAnim.h"

#include <cmath>
#include <cstdio>

#include "core/Kernel.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "display/effectsLightning.h"
#include "display/effectsSmoke.h"
#include "display/sound.h"
#include "shell/FullTime.h"
#include "world/fence.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/GunProcess.h"
#include "world/Missile.h"


namespace {

void report(const char* text, int line) { assertFailed(text, "GunAnim.cpp", line); }

bool liveSquid(int sid)
{
    // The range check must come before squidAt, so that sid 0 (no target) and stale numbers never
    // index the squid table.
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

void soundAtGun(int gunSid, const char* name)
{
    MainSquid* g = mainSquidAt(gunSid);
    playSoundAt(g->x, g->y, name, 0);
}

// A name with one random digit 1..9.
void randomDigitSound(int gunSid, const char* format)
{
    char name[64];
    // Integer division makes the digit: 1000 to 1999 give 1, and 9999 gives 9.
    snprintf(name, sizeof name, format, randomRange(1000, 10000) / 1000);
    soundAtGun(gunSid, name);
}

constexpr int D = -1;  // the frame already faces the quarter
// Row is the wanted quarter, column the present frame, entry the next frame. Each row has a single
// D, where the turn ends. For quarter 0 from frame 0 the chain runs 0, 4, 5, 6, 7, 8, 9, 10, 11,
// 1, and frame 1 holds D.
const int turnTable[4][24] = {
    {4, D, 12, 19, 5, 6, 7, 8, 9, 10, 11, 1, 13, 14, 15, 16, 20, 16, 17, 18, 21, 8, 8, 22},
    {4, 11, 12, D, 5, 6, 7, 8, 22, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 3, 16, 20, 23, 16},
    {D, 11, 12, 19, 0, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 20, 16, 17, 18, 21, 8, 8, 22},
    {4, 11, D, 19, 5, 6, 7, 8, 22, 8, 9, 10, 2, 12, 13, 14, 15, 16, 17, 18, 16, 20, 23, 16},
};

const float windAngles[20] = {0,   21,  35,  52,  71,  86,  97,  115, 121, 148,
                              180, 205, 237, 256, 272, 282, 291, 314, 328, 345};

// The first and last frame of the sequence of a frame of a type.
void sequenceOf(int typeNum, int frame, int* first, int* last)
{
    const VeltType& t = typeOf(typeNum);
    int seq = t.getFrameSequence(frame);
    *first = *last = frame;
    // A frame with no lettered sequence, or whose letter has no first frame, counts as a sequence
    // of one. With first frame 40 and a count of 8, last becomes 47.
    if (seq >= 'A' && seq <= 'Z' && t.firstFrame[seq - 'A'] >= 0) {
        *first = t.firstFrame[seq - 'A'];
        *last = *first + t.frameCount[seq - 'A'] - 1;
    }
}

}  // namespace

int sunCannonTurnEntry(int quarter, int frame)
{
    // The out-of-range answer equals D, so nextTurnFrame ends the turn for a bad quarter instead
    // of reading outside the table.
    if (quarter < 0 || quarter > 3 || frame < 0 || frame >= 24)
        return -1;
    return turnTable[quarter][frame];
}

bool sunCannonFrameFaces(int frame, int dir)
{
    if (frame < 24)
        return sunCannonTurnEntry((dir / 2) & 3, frame) == D;
    // These are the firing twins of frames 0 to 3, which SunCannonFire reaches by adding 24. Frame
    // 25 faces direction 0 just as frame 1 does, being the D of row 0. Here the direction must
    // match exactly, while below 24 two neighbouring directions share a quarter.
    static const int faces[4] = {4, 0, 6, 2};  // frames 24..27
    return frame < 28 && faces[frame - 24] == dir;
}

float windArcherAngle(int facing) { return facing >= 0 && facing < 20 ? windAngles[facing] : 0.0f; }

// Picks the nearest of the unevenly spaced angles; on a tie the lower facing wins. Expects a
// bearing within 0 to 360.
int windArcherFacingFor(float bearing)
{
    int best = 0;
    float bestDist = 1e9f;
    for (int i = 0; i < 20; ++i) {
        float d = std::fabs(bearing - windAngles[i]);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    // Closes the circle, since the loop measures facing 0 only from 0 degrees. Bearing 355 is 10
    // from facing 19 (345) but 5 from 360, so it becomes facing 0; bearing 350 stays at 19.
    if (best == 19 && std::fabs(360.0f - bearing) < bestDist)
        best = 0;
    return best;
}

// One step the shorter way round a ring of n facings. From 18 to 2 with n = 20, forward is 4 and
// backward 16, so the answer is 19. A tie goes backward: 5 to 15 gives 4. Equal facings would
// still step forward, so the caller compares them first.
int windArcherStep(int current, int wanted, int n)
{
    int forward = ((wanted - current) % n + n) % n;
    int backward = n - forward;
    if (forward < backward)
        return (current + 1) % n;
    return (current - 1 + n) % n;
}

// ------------------------------------------------------------ the base

GunAnimProcess::GunAnimProcess(bool fireFamily)
{
    if (fireFamily)
        data = std::make_unique<FireAnimProcessData>();
    else
        data = std::make_unique<RotateAnimProcessData>();
}

// The base versions of the speed and time functions report an error: a subclass whose step() or
// shoot() uses one has to override it.
float GunAnimProcess::missileSpeed()
{
    report("false", __LINE__);
    return 1;
}
float GunAnimProcess::turnStepTime()
{
    report("false", __LINE__);
    return 1;
}
float GunAnimProcess::fireStepTime()
{
    report("false", __LINE__);
    return 1;
}
int GunAnimProcess::nextTurnFrame(int frame, int)
{
    report("false", __LINE__);
    return frame | 0x8000;
}
// The default ends the firing at once on the present frame, without a shot.
int GunAnimProcess::nextFireFrame(int frame) { return frame | 0x8000; }

void GunAnimProcess::brokenInvariant(const char* text, int line)
{
    // What came from the network is traced, never asserted.
    if (received)
        trace(TRACE_ERROR, "ERROR in %s: %s\n", data->layout().module, text);
    else
        report(text, line);
}

void GunAnimProcess::start(int formOfGun, int target, int processType)
{
    setGunFormSid(formOfGun);
    setTarget(target);
    // Due immediately, so the first run already moves a frame.
    setNextTime(frameGameTime);
    int gun = processSquidServices.parentSid ? processSquidServices.parentSid(formOfGun) : 0;
    init(processType, gun, 0, pfCLIENT_POP);
}

void GunAnimProcess::run()
{
    // The step() functions use the gun without checking it again, so they depend on this test. A
    // gun that fails it only pauses the animation; nothing is killed here.
    if (!liveSquid(attachToSid))
        return;
    step();
}

// Notifies the gun process first and kills last, so callers return straight afterwards. The
// animation dies even when no gun process is found.
void GunAnimProcess::finish(int state, int code)
{
    GunProcess* gp = gunProcessOfForm(gunFormSid());
    if (!gp) {
        brokenInvariant("gunProcess->getProcessType() == gunProcessType", __LINE__);
    } else {
        gp->notify(1, state, code);
    }
    kill(0);
}

// The frame is changed only while the gun is off the board, and the position is read beforehand so
// that it returns to the same spot. Flag bits must be stripped by the caller, and the frame is
// stored in 8 bits, so it has to stay below 256.
void GunAnimProcess::setGunFrame(int frame)
{
    MainSquid* g = mainSquidAt(attachToSid);
    float x = g->x, y = g->y;
    g->unpop(pfDONT_TRANSMIT);
    g->frame = (uint8_t)frame;
    g->popAt(x, y, pfDONT_TRANSMIT);
}

// On failure the last known position and corner are kept, which lets a turn or shot carry on
// towards the place where the target was.
bool GunAnimProcess::refreshTarget()
{
    int t = getTargetSid();
    if (!liveSquid(t))
        return false;
    MainSquid* s = mainSquidAt(t);
    targetPos = BoardCoord{s->x, s->y};
    targetTopLeft = s->getTopLeft();
    return true;
}

// Answers whether the target is alive after the shot. False can also mean that nothing was fired,
// because the target was already gone or has no hit points. Callers tell a fresh kill from an old
// one by their own refreshTarget result taken before the shot.
bool GunAnimProcess::shoot()
{
    int g = attachToSid;
    int t = getTargetSid();
    if (!liveSquid(t) || !mainSquidAt(t)->hasHitPoints())
        return false;
    BoardCoord stop = fenceStopPoint(g, t);
    Unit* gun = static_cast<Unit*>(mainSquidAt(g));
    if (gun->getType() == TYPE_THUNDER_ARCHER) {
        spawnZap(g, t);
        // The target is checked again because the zap comes first and the damage call needs a live
        // squid.
        if (liveSquid(t)) {
            // Against a rain balloon, a draw below 800 out of 1000 only resets the shot timer and
            // deals no damage, roughly four shots in five.
            if (squidAt(t)->getType() == TYPE_RAIN_BALLOON && !(randomFloat(0, 1000) >= 800))
                gun->resetShotTimer();
            else
                gun->dealTimedDamage(t);
        }
    } else {
        if (targetPos.isInvalid())
            refreshTarget();
        Missile::launch(g, t, missileSpeed(), missileType(), trailProcessType(), targetPos, stop, 0, invalidCoord);
    }
    return liveSquid(t);
}

// ------------------------------------------------------------ turning

int SunCannonRotate::nextTurnFrame(int frame, int quarter)
{
    // Frames from 24 up have no column in the turn table, so the turn ends with the frame
    // unchanged.
    if (frame >= 24)
        return frame | 0x8000;
    int e = sunCannonTurnEntry(quarter, frame);
    return e == D ? (frame | 0x8000) : e;
}

void SunCannonRotate::step()
{
    if (getTargetSid() == 0) {
        brokenInvariant("getTargetSid() != 0", __LINE__);
        kill(0);
        return;
    }
    // Done before the time check, so the remembered position stays fresh on runs where no frame is
    // due. If the target dies between frames, the turn still aims at its latest place.
    refreshTarget();
    if (nextTime() > frameGameTime)
        return;
    setNextTime(frameGameTime + turnStepTime());
    MainSquid* g = mainSquidAt(attachToSid);
    BoardCoord a = g->getTopLeft();
    // Eight directions are halved to the four rows of the turn table: direction 5 becomes quarter
    // 2.
    int quarter = a.directionTo(targetTopLeft.x, targetTopLeft.y, 1) / 2;
    int r = nextTurnFrame(g->frame, quarter);
    if (r & 0x8000) {
        finish(3, 4);
        return;
    }
    setGunFrame(r & 0x3FFF);
    randomDigitSound(attachToSid, "sunCannonRaiseLower%d.wav");
}

void WindArcherRotate::step()
{
    refreshTarget();
    if (nextTime() > frameGameTime)
        return;
    setNextTime(frameGameTime + turnStepTime());
    MainSquid* g = mainSquidAt(attachToSid);
    int n = g->getVeltType().orientations > 0 ? g->getVeltType().orientations : 20;
    // Frames per facing. With 100 frames and 20 orientations r is 5, so frame 37 belongs to facing
    // 7, and a step to facing 8 shows frame 40, the first of that facing. The minimum of 1
    // prevents a division by zero.
    int r = g->getNumFrames() / n;
    if (r <= 0)
        r = 1;
    int facing = g->frame / r;
    // Without a target the archer turns back to the quarter given by its graph number, for example
    // 3 to 270 degrees.
    BoardCoord a = g->getTopLeft();
    float bearing = getTargetSid() && targetTopLeft.isValid() ? a.angleTo(targetTopLeft.x, targetTopLeft.y)
                                                              : (float)g->getGraphNumber() * 90.0f;
    int wanted = windArcherFacingFor(bearing);
    if (facing == wanted) {
        finish(3, 4);
        return;
    }
    setGunFrame(windArcherStep(facing, wanted, n) * r);
    randomDigitSound(attachToSid, "sunDiscThrowerRatchet0%d.wav");
}

// ------------------------------------------------------------ frame firing

void FrameFireAnim::step()
{
    if (getTargetSid() == 0) {
        brokenInvariant("getTargetSid() != 0", __LINE__);
        kill(0);
        return;
    }
    // Remembers whether the target was missing before the shot, so that a kill made by this shot
    // can be told apart below.
    bool gone = !refreshTarget();
    if (nextTime() > frameGameTime)
        return;
    MainSquid* g = mainSquidAt(attachToSid);
    int c = nextFireFrame(g->frame);
    // The release frame goes up before shoot(), so the gun already shows it when the missile
    // leaves.
    setGunFrame(c & 0x3FFF);
    if (c & 0x4000) {
        bool deadFlagLocal = false;
        // shoot() may bring about the end of this very process. The flag lives on the stack, so it
        // can be read afterwards without touching a member of a destroyed object.
        deadFlag = &deadFlagLocal;
        bool lives = shoot();
        if (deadFlagLocal)
            return;
        deadFlag = nullptr;
        // The shot killed the target. nextTime is left as it was, so if the process runs again it
        // moves on without waiting, this time with gone set.
        if (!lives && !gone)
            return;
    }
    if (c & 0x8000) {
        finish(6, 7);
        return;
    }
    // The thunder cannon holds its release frame only a quarter step.
    double stepTime = fireStepTime();
    if (g->getType() == TYPE_THUNDER_CANNON && (c & 0x4000))
        stepTime = fireStepTime() * 0.25;
    setNextTime(frameGameTime + stepTime);
}

// Two steps make a shot: frame 1 goes to 25 and fires, then 25 returns to 1 and ends.
int SunCannonFire::nextFireFrame(int frame)
{
    if (frame < 24)
        return (frame + 24) | 0x4000;
    return (frame - 24) | 0x8000;
}

// Walks the sequence once, fires on its last frame, then returns to the first and ends. For frames
// 10 to 19 the growl comes at 14, the roar at 18 and the shot at 19. A sequence of one frame ends
// without firing.
int ThunderCannonFire::nextFireFrame(int frame)
{
    int first, last;
    sequenceOf(attachToSid ? mainSquidAt(attachToSid)->getType() : TYPE_THUNDER_CANNON, frame, &first, &last);
    int n = frame + 1;
    if (n > last)
        return first | 0x8000;
    if (n == last - 5)
        soundAtGun(attachToSid, "thunderCannonGrowl.wav");
    if (n == last - 1)
        soundAtGun(attachToSid, "thunderCannonRoar.wav");
    if (n == last)
        return n | 0x4000;
    return n;
}

RainCannonFire::RainCannonFire() : burstTimer(frameGameTime + 4.0) {}

// Bursts of 4 seconds alternate with pauses of 6. The frames loop throughout, but the last one
// fires only during a burst. The loop has no end of its own: it stops when the target is no longer
// valid.
int RainCannonFire::nextFireFrame(int frame)
{
    if (burstTimer <= frameGameTime) {
        if (burst) {
            burst = false;
            spawnSmokeAtSquid(attachToSid);
            burstTimer = frameGameTime + 6.0;
            // The frame is held for one step while the smoke appears.
            return frame;
        }
        burst = true;
        burstTimer = frameGameTime + 4.0;
    }
    int first, last;
    sequenceOf(mainSquidAt(attachToSid)->getType(), frame, &first, &last);
    int n = frame + 1;
    if (n > last)
        return first;
    if (!isValidTargetFrom(attachToSid, getTargetSid()))
        return frame | 0x8000;
    if (n == last && burst)
        return n | 0x4000;
    return n;
}

// ------------------------------------------------------------ archers

void WindArcherFire::step()
{
    bool gone = !refreshTarget();
    if (nextTime() > frameGameTime)
        return;
    MainSquid* g = mainSquidAt(attachToSid);
    int n = g->getVeltType().orientations > 0 ? g->getVeltType().orientations : 20;
    int r = g->getNumFrames() / n;
    if (r <= 0)
        r = 1;
    int f = g->frame;
    // Draws by counting down to the first frame of the facing, then jumps to its last frame and
    // shoots. With r = 5 and facing 7, the frames run 39, 38, 37, 36, 35 and the shot comes on the
    // jump back to 39.
    if (f % r != 0) {
        setGunFrame(f - 1);
        setNextTime(frameGameTime + 0.2);
        return;
    }
    setGunFrame(f + r - 1);
    bool out = shoot();
    // After a shot that kills, the archer draws once more; the target is then gone, so the next
    // release ends the animation.
    if (out || gone)
        finish(6, 7);
}

SunArcherFire::SunArcherFire(int gunSid) : GunAnimProcess(true)
{
    MainSquid* g = mainSquidAt(gunSid);
    // The inverse of the frame choice in step(): 16 frames a turn, 22.5 degrees each, counted
    // backwards. Frame 4, like frame 20, gives 270 degrees.
    angle = 360.0f - 22.5f * (float)(g->frame % 16);
    if (!(0.0f <= angle && angle <= 360.0f))
        report("0.0 <= a && a <= 360.0", __LINE__);
    // The low bit of Q stays clear from here until step() sets it at the release.
    g->setQ(g->getQ() & ~1);
}

void SunArcherFire::step()
{
    MainSquid* g = mainSquidAt(attachToSid);
    double dt = frameDelta;
    bool gone = false;
    // A zero delta or a jump of 2 seconds or more moves nothing, so the swing cannot leap past its
    // release point.
    if (dt > 0 && dt < 2) {
        gone = !refreshTarget();
        angle += angularSpeed * (float)dt;
        angularSpeed += angularAccel * (float)dt;
        BoardCoord p{g->x, g->y};
        // The angle is not wrapped, so the four added turns make the arm wind up before letting
        // go. For a target at bearing 90 the release comes at 1500 and the change of acceleration
        // at 1320. It is recomputed on each moving step, so it follows the target.
        float release = p.angleTo(targetTopLeft.x, targetTopLeft.y) - 30.0f + 4.0f * 360.0f;
        if (!released) {
            if (!sprung && angle >= release - 180.0f) {
                angularAccel = -angularAccel;
                sprung = true;
                soundAtGun(attachToSid, "sasprung.wav");
            }
            if (angle >= release) {
                sprung = released = true;
                g->setQ(g->getQ() | 1);
                bool lives = shoot();
                if (lives || gone)
                    soundAtGun(attachToSid, "safired.wav");
                // The shot killed the target. Skipping the rest leaves the frame alone for this
                // run; the next one sees gone and released set and swings on.
                if (!lives && !gone)
                    return;
            }
        } else if (sprung && angle >= release + 180.0f) {
            sprung = false;
        }
        if (angle > 0) {
            float a = std::fmod(angle + 720.0f, 360.0f);
            if (a >= 360.0f)
                a = 0;
            int e = (int)std::lround((360.0f - a) * 16.0f / 360.0f);
            // While sprung, the second set of 16 frames is used, two places ahead. At 270 degrees
            // e is 4, giving frame 4 normally and 22 when sprung.
            int fr = sprung ? (e + 2) % 16 + 16 : e % 16;
            // The gun is taken off the board and put back only when its picture really changes.
            if (fr != g->frame) {
                setGunFrame(fr);
                if (angularSpeed < 0)
                    soundAtGun(attachToSid, "sarachet.wav");
                else if (fr == 2)
                    soundAtGun(attachToSid, "sunDiscThrowerWhoosh.wav");
            }
        }
    }
    if (!(angularAccel == initAngularAccel || angularAccel == -initAngularAccel))
        report("angularAccel == initAngularAccel || angularAccel == -initAngularAccel", __LINE__);
    float a = std::fmod(angle, 360.0f);
    if (a <= 0)
        a += 360.0f;
    if (!(0.0f < a && a <= 360.0f) && angle >= 0)
        report("0.0 < a && a <= 360.0", __LINE__);
    float norm = std::fmod(std::fmod(angle, 360.0f) + 360.0f, 360.0f);
    // Ends once the arm has slowed to 180 degrees a second or less and is within 30 degrees of
    // 270. A negative angle ends it too, in case the reversed acceleration has swung the arm back
    // past zero.
    if ((released && angularSpeed <= 180.0f && std::fabs(norm - 270.0f) <= 30.0f) || angle < 0)
        finish(6, 7);
}

// ------------------------------------------------------------ starting

int startGunAnim(int kind, int formOfGun, int target)
{
    if (formOfGun == 0) {
        report("gunFormSid != 0", __LINE__);
        return 0;
    }
    GunProcess* gp = gunProcessOfForm(formOfGun);
    if (!gp) {
        report("gunProcess->getProcessType() == gunProcessType", __LINE__);
        return 0;
    }
    int gun = gp->attachToSid;
    // Needed before the type is read, and before the SunArcherFire constructor, which changes the
    // gun itself.
    if (!liveSquid(gun))
        return 0;
    const VeltType& t = mainSquidAt(gun)->getVeltType();
    int typeNum = mainSquidAt(gun)->getType();
    GunAnimProcess* a = nullptr;
    int ptype = 0;
    if (kind == GUN_ANIM_TURN) {
        ptype = rotateAnimProcessType;
        // Cannons of every theme share one turning class, while among archers only those of the
        // wind theme turn. Other guns get no object and the answer is 0.
        if (t.group == grCANNON)
            a = new SunCannonRotate();
        else if (t.group == grARCHER && t.theme == THEME_WIND)
            a = new WindArcherRotate();
    } else if (kind == GUN_ANIM_FIRE) {
        ptype = fireAnimProcessType;
        if (t.group == grCANNON) {
            if (t.theme == THEME_THUNDER)
                a = new ThunderCannonFire();
            else if (t.theme == THEME_RAIN)
                a = new RainCannonFire();
            else
                a = new SunCannonFire();
        } else if (t.group == grARCHER) {
            if (typeNum == TYPE_SUN_ARCHER)
                a = new SunArcherFire(gun);
            else if (typeNum == TYPE_WIND_ARCHER)
                a = new WindArcherFire();
            else if (typeNum == TYPE_THUNDER_ARCHER)
                a = new ThunderArcherFire();
        } else {
            report("false", __LINE__);
        }
    } else {
        report("false", __LINE__);
    }
    if (!a)
        return 0;
    a->start(formOfGun, target, ptype);
    // Without a pid after start() the process is not running, so it is deleted here.
    if (Kernel::pidOf(a) == 0) {
        delete a;
        return 0;
    }
    return a->formSid;
}

namespace {

// A peer's full state: the class by the gun's type.
// Another gun's type has no class: the zacket is dropped (with its trace).
GunAnimProcess* receivedAnim(GunAnimProcess* a)
{
    if (a)
        a->received = true;
    return a;
}

// Only the sun archer and the sun cannon have a firing animation that can arrive from a peer. The
// parent must be a valid sid, as it is read unchecked.
DataProcess* createFireAnimProcess(int parentSid, int)
{
    int t = squidAt(parentSid)->getType();
    if (t == TYPE_SUN_ARCHER)
        return receivedAnim(new SunArcherFire(parentSid));
    if (t == TYPE_SUN_CANNON)
        return receivedAnim(new SunCannonFire());
    return nullptr;
}

DataProcess* createRotateAnimProcess(int parentSid, int)
{
    int t = squidAt(parentSid)->getType();
    if (t == TYPE_SUN_CANNON)
        return receivedAnim(new SunCannonRotate());
    if (t == TYPE_WIND_ARCHER)
        return receivedAnim(new WindArcherRotate());
    return nullptr;
}

// The process factories: an animation of the gun's own process.
template <int Kind>
Squid* animFactory(int sid, int)
{
    // Aims at whatever the gun process currently targets. The answer is null even on success, so
    // the caller cannot learn the new process from it.
    if (GunProcess* gp = gunProcessOf(sid))
        startGunAnim(Kind, gp->formSid, gp->getTarget());
    return nullptr;
}

}  // namespace

// Connects both ways in: the creators build animations received from a peer, the type factories
// start them locally through startGunAnim.
void installGunAnims()
{
    processDataCreators.fireAnim = &createFireAnimProcess;
    processDataCreators.rotateAnim = &createRotateAnimProcess;
    registerTypeFactory(fireAnimProcessType, &animFactory<GUN_ANIM_FIRE>);
    registerTypeFactory(rotateAnimProcessType, &animFactory<GUN_ANIM_TURN>);
}
