/*
 * Animates three kinds of building that grow and release flyers, each driven by a process holding
 * a small state machine. The first real pop on the server attaches the process; its run then moves
 * through the states, changing the building's frame until a flyer is made and given the building
 * as its home. The squid and its process find each other by sid, so either side copes with the
 * other being gone. watchedEvent sends a building back into its cycle and transmits the new state.
 * The factories and process creators registered at the end must be in place before an aviary is
 * created or its process data arrives.
 */
#include "world/aviary.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "display/shape.h"
#include "display/sound.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "core/debugState.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/flyer.h"

namespace {

void report(const char* text, int line) { assertFailed(text, "aviary.cpp", line); }

// The range is tested before squidAt is asked, so a zero or out-of-range sid simply counts as not
// live.
bool liveSquid(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

// The lookup goes from the aviary to the process form, from there to a pid, and then to the
// object. The dynamic_cast yields null if the process is of another class, so callers need only
// test the pointer.
template <class P>
P* processOfType(int aviarySid, int processType)
{
    if (!isValidSid(aviarySid) || squidAt(aviarySid)->isFree())
        return nullptr;
    int form = findProcess(aviarySid, processType, 0, 0);
    if (!form)
        return nullptr;
    int pid = processSquidServices.formPid ? processSquidServices.formPid(form) : 0;
    return dynamic_cast<P*>(Kernel::getProcess(pid));
}

// Animation takes a squid off the board and pops it again; the pfFIRST_POP test keeps such repeats
// from asking for a second process.
bool realServerPop(MainSquid* s, uint32_t popFlags) { return (popFlags & pfFIRST_POP) && server && !s->isAbstract(); }

// The process of an aviary, made once; a second is a broken invariant.
template <class P>
void makeAviaryProcess(MainSquid* a, int processType, const char* invariant)
{
    if (findProcess(a->getSid(), processType, 0, 0)) {
        report(invariant, __LINE__);
        return;
    }
    P* p = new P();
    p->init(processType, a->getSid(), 0, pfSERVER_POP);
    // Without a pid the kernel does not hold the process after init, so it is freed here.
    if (Kernel::pidOf(p) == 0)
        delete p;
}

void playAt(const char* name, MainSquid* a)
{
    if (squidServices.playSoundAt && !duringLoad)
        squidServices.playSoundAt(name, a->x, a->y);
}

// Rain and wind aviaries breed only in battle, unless friends may be shot.
bool breedsHere() { return !inFortMode || shootMyFriends; }

}  // namespace

// ------------------------------------------------------------ squids

uint32_t SunAviary::postPop(uint32_t popFlags)
{
    if (realServerPop(this, popFlags))
        makeAviaryProcess<SunAviaryProcess>(this, sunAviaryProcessType,
                                            "!findProcess( getSid(), sunAviaryProcessType, 0 )");
    return Damageable::postPop(popFlags);
}

// Restarts the swing on the server and sends the state, so the other machines follow. Without a
// process there is nothing to restart.
void SunAviary::watchedEvent(int, int)
{
    if (!server || isFree() || isDead())
        return;
    SunAviaryProcess* p = processOfType<SunAviaryProcess>(getSid(), sunAviaryProcessType);
    if (!p)
        return;
    p->showFrame(27);
    p->data.setAviaryState(AVS_SWING);
    p->transmitData();
}

// Build frames 11 to 19 map to 2 to 10, so frame 14 shows as 5, and 20 to 26 stay at 10. The real
// frame is drawn separately by drawOverdraw.
int SunAviary::getDisplayFrame()
{
    if (isAbstract() || isAstral())
        return frame;
    if (frame >= 11 && frame <= 19)
        return frame - 9;
    if (frame >= 20 && frame <= 26)
        return 10;
    return -1;
}

void SunAviary::drawOverdraw(int screenX, int screenY)
{
    if (isAbstract() || isAstral())
        return;
    drawTypeFrame(screenX, screenY, typeNum, frame);
}

uint32_t RainAviary::postPop(uint32_t popFlags)
{
    if (realServerPop(this, popFlags) && breedsHere())
        makeAviaryProcess<RainAviaryProcess>(this, rainAviaryProcessType,
                                             "!findProcess( getSid(), rainAviaryProcessType, 0 )");
    return Damageable::postPop(popFlags);
}

void RainAviary::watchedEvent(int, int)
{
    if (!server || isFree() || isDead())
        return;
    RainAviaryProcess* p = processOfType<RainAviaryProcess>(getSid(), rainAviaryProcessType);
    if (!p)
        return;
    // The wait is chosen on the server and sent along with the state, so other machines do not
    // roll a different one. When it is over, run goes on to AVS_BUILD.
    p->data.setAviaryState(AVS_REBUILD);
    // A whole number of seconds from 10 to 14.
    p->data.setDueTime(frameGameTime + (double)(randomRange(10000, 15000) / 1000));
    p->transmitData();
}

uint32_t WindAviary::postPop(uint32_t popFlags)
{
    if (realServerPop(this, popFlags) && breedsHere())
        makeAviaryProcess<WindAviaryProcess>(this, windAviaryProcessType,
                                             "!findProcess( getSid(), windAviaryProcessType, 0 )");
    return Damageable::postPop(popFlags);
}

void WindAviary::watchedEvent(int, int)
{
    if (!server || isFree() || isDead())
        return;
    WindAviaryProcess* p = processOfType<WindAviaryProcess>(getSid(), windAviaryProcessType);
    if (!p)
        return;
    // AVS_START is skipped and the cycle start stays as it was. If that lies more than four
    // seconds back, the next build pass on the server can make a flyer at once.
    p->data.setAviaryState(AVS_BUILD);
    p->transmitData();
}

// ------------------------------------------------------------ the processes

MainSquid* AviaryProcess::aviary() const { return liveSquid(attachToSid) ? mainSquidAt(attachToSid) : nullptr; }

// A missing aviary also counts as standing still, which is why each run may use aviary() without a
// null test after this check.
bool AviaryProcess::standsStill() const
{
    MainSquid* a = aviary();
    return !a || (a->displayFlags & DF_PARALYSED) || inEditorMode;
}

void AviaryProcess::transmitData()
{
    if (!server)
        return;
    uint8_t buffer[64];
    int n = pack(buffer, 0, 0);
    // A packet no longer than its header carries no data and is not sent.
    if (n <= PD_HEADER_LENGTH)
        return;
    if (squidServices.send)
        squidServices.send(-1, buffer);
    else
        broadcastZacket(buffer);
}

// Frames are stored in one byte, hence the limit of 255. An unchanged frame returns early and
// costs no trip off and onto the board.
void AviaryProcess::showFrame(int f)
{
    MainSquid* a = aviary();
    if (!a || f < 0 || f > 255 || a->frame == f)
        return;
    // A void squid only has its number changed, without being unpopped and popped.
    if (a->isVoid()) {
        a->frame = (uint8_t)f;
        return;
    }
    // The squid leaves the board under its old frame and returns under the new one, so the order
    // matters. The pop is not transmitted, since each machine steps the animation in its own
    // process.
    a->unpop(0);
    a->frame = (uint8_t)f;
    a->pop(pfDONT_TRANSMIT);
}

// Makes the flyer on the server under the aviary's owner and returns its sid, or 0 if the position
// is off the board, no squid could be made or it did not survive the pop.
int AviaryProcess::makeFlyer(int flyerType, int frame, float x, float y)
{
    MainSquid* a = aviary();
    if (!server || !a)
        return 0;
    if (!BoardCoord{x, y}.isValid())
        return 0;
    Squid* s = createSquid(flyerType, ALLOC_SERVER);
    if (!s)
        return 0;
    MainSquid* f = static_cast<MainSquid*>(s);
    f->frame = (uint8_t)frame;
    f->setPlayerId(a->getPlayerId());
    int sid = f->getSid();
    // The aviary remembers its latest flyer here; the wind process later compares this value
    // before setting the flyer's home.
    a->setQ(sid);
    // The launching aviary is known only while popAt runs. It must be cleared afterwards, or later
    // pops would seem to come from this aviary.
    setLaunchingAviary(a->getSid());
    f->popAt(x, y, 0);
    setLaunchingAviary(0);
    return liveSquid(sid) ? sid : 0;
}

AviaryProcess* aviaryProcessOf(int aviarySid)
{
    if (AviaryProcess* p = processOfType<AviaryProcess>(aviarySid, sunAviaryProcessType))
        return p;
    if (AviaryProcess* p = processOfType<AviaryProcess>(aviarySid, rainAviaryProcessType))
        return p;
    return processOfType<AviaryProcess>(aviarySid, windAviaryProcessType);
}

int aviaryStateOf(int aviarySid)
{
    if (SunAviaryProcess* p = processOfType<SunAviaryProcess>(aviarySid, sunAviaryProcessType))
        return (int)p->data.getAviaryState();
    if (RainAviaryProcess* p = processOfType<RainAviaryProcess>(aviarySid, rainAviaryProcessType))
        return (int)p->data.getAviaryState();
    if (WindAviaryProcess* p = processOfType<WindAviaryProcess>(aviarySid, windAviaryProcessType))
        return (int)p->data.getAviaryState();
    return 0;
}

// ------------------------------------------------------------ sun

SunAviaryProcess::SunAviaryProcess()
{
    // Only the server chooses the starting state; elsewhere it comes with the server's data.
    if (server) {
        data.setDueTime(frameGameTime);
        data.setAviaryState(AVS_START);
    }
    data.markAll();
}

void SunAviaryProcess::run()
{
    if (standsStill())
        return;
    MainSquid* a = aviary();
    double now = frameGameTime;
    // Taken once per pass, so a due time set further down takes effect on a later pass.
    bool due = now >= data.getDueTime();
    int f = a->frame;
    int state = (int)data.getAviaryState();
    switch (state) {
    case AVS_START:
        showFrame(27);
        playAt("apStart.wav", a);
        data.setAviaryState(AVS_SWING);
        break;
    case AVS_SWING:
    case AVS_DOCKED: {
        if (!due)
            break;
        int nf = f;
        // An even swingCount moves the frame up to 30, an odd one down to 27, and each turn adds
        // one. From frame 27 the first turn comes on step 4 and the tenth on step 31, back at the
        // low end.
        if (swingCount % 2 == 0) {
            if (f < 30) {
                nf = f + 1;
            } else {
                ++swingCount;
                nf = f - 1;
            }
        } else {
            if (f > 27) {
                nf = f - 1;
            } else {
                ++swingCount;
                nf = f + 1;
                if (state == AVS_SWING)
                    playAt("apStart.wav", a);
            }
        }
        if (swingCount >= 10) {
            swingCount = 0;
            // After ten turns a swinging aviary starts building at frame 11, while a docked one
            // just comes to rest.
            if (state == AVS_SWING) {
                nf = 11;
                data.setAviaryState(AVS_BUILD);
            } else {
                data.setAviaryState(AVS_IDLE);
            }
        }
        showFrame(nf);
        data.setDueTime(now + AVIARY_FRAME_STEP);
        break;
    }
    case AVS_BUILD:
        // Frames run from 11 to 26, which is 15 timed steps; the pass that finds 26 moves on
        // without waiting.
        if (f > 25)
            data.setAviaryState(AVS_LAUNCH);
        else if (due) {
            showFrame(f + 1);
            data.setDueTime(now + AVIARY_FRAME_STEP);
        }
        break;
    case AVS_LAUNCH: {
        if (!server)
            break;  // the server's state comes
        int flyer = makeFlyer(TYPE_SUN_FLYER, 0, a->x + 0.45f, a->y - 3.0f);
        if (flyer && flyerProcessOf(flyer))
            setFlyerHome(flyer, a->getSid());
        // The state advances even if no flyer could be made, so a failed launch is skipped rather
        // than tried again on every pass.
        data.setAviaryState(AVS_PAUSE);
        data.setDueTime(now + AVIARY_LAUNCH_PAUSE);
        // Other machines wait in AVS_LAUNCH, and this packet is what releases them.
        transmitData();
        break;
    }
    case AVS_PAUSE:
        if (due)
            data.setAviaryState(AVS_CLOSE);
        break;
    case AVS_CLOSE:
        // Closing counts all the way down, 26 steps from the last build frame to 0.
        if (f == 0)
            data.setAviaryState(AVS_IDLE);
        else if (due) {
            showFrame(f - 1);
            data.setDueTime(now + AVIARY_FRAME_STEP);
        }
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ rain

RainAviaryProcess::RainAviaryProcess()
{
    if (server) {
        data.setDueTime(frameGameTime);
        data.setAviaryState(AVS_START);
    }
    data.markAll();
}

void RainAviaryProcess::run()
{
    if (standsStill())
        return;
    MainSquid* a = aviary();
    double now = frameGameTime;
    bool due = now >= data.getDueTime();
    int f = a->frame;
    switch ((int)data.getAviaryState()) {
    case AVS_START:
        showFrame(0);
        playAt("manOWarBuild.wav", a);
        data.setAviaryState(AVS_BUILD);
        break;
    case AVS_BUILD:
        // The build takes 12 timed steps, from frame 0 to 12.
        if (f > 11)
            data.setAviaryState(AVS_LAUNCH);
        else if (due) {
            showFrame(f + 1);
            data.setDueTime(now + AVIARY_FRAME_STEP);
        }
        break;
    case AVS_LAUNCH:
        // Only the flyer is left to the server. Unlike the sun aviary, every machine leaves this
        // state by itself, so nothing is transmitted here.
        if (server) {
            int flyer = makeFlyer(TYPE_RAIN_FLYER, 0, a->x - 0.5f, a->y - 2.0f);
            if (flyer && flyerProcessOf(flyer))
                setFlyerHome(flyer, a->getSid());
        }
        data.setAviaryState(AVS_IDLE);
        // The next build counts up from the current frame, so it has to start again at 0.
        showFrame(0);
        data.setDueTime(now + AVIARY_LAUNCH_PAUSE);
        break;
    case AVS_REBUILD:
        if (due)
            data.setAviaryState(AVS_BUILD);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ wind

WindAviaryProcess::WindAviaryProcess()
{
    if (server) {
        data.setDueTime(frameGameTime);
        data.setAviaryState(AVS_START);
    }
    data.markAll();
}

void WindAviaryProcess::run()
{
    if (standsStill())
        return;
    MainSquid* a = aviary();
    double now = frameGameTime;
    int state = (int)data.getAviaryState();
    // Seconds since the current phase began. Spin-up and spin-down both measure from here, and the
    // start is reset when one gives way to the other.
    float t = (float)(now - data.getCycleStart());
    switch (state) {
    case AVS_START:
        data.setDueTime(now + 1.0);
        data.setAviaryState(AVS_BUILD);
        data.setSpinFrameTime(now);
        data.setCycleStart(now);
        data.setFlyerSid(0);
        break;
    case AVS_BUILD:
    case AVS_SPIN_DOWN: {
        // The value -1 marks a pass without a wheel step, so spin-down can end only on a pass that
        // worked out a new delay.
        float delay = -1.0f;
        double spin = data.getSpinFrameTime();
        if (spin != 0 && now >= spin) {
            showFrame((a->frame + 1) % 6);
            // The wheel slows as the delay grows: 0.05 s at t = 1 and 0.2 s at t = 2, before the
            // cap. Spinning up runs the other way, from 0.2 s at t = 0 to no delay from t = 2 on.
            if (state == AVS_SPIN_DOWN)
                delay = t * t * 0.05f;
            else
                delay = t < 2.0f ? (t - 2.0f) * (t - 2.0f) * 0.05f : 0.0f;
            delay = std::fmin(std::fmax(delay, 0.0f), WIND_WHEEL_DELAY_CAP);
            data.setSpinFrameTime(now + delay);
        }
        if (state == AVS_SPIN_DOWN) {
            if (delay >= WIND_WHEEL_DELAY_CAP)
                data.setAviaryState(AVS_IDLE);
            break;
        }
        int flyer = (int)data.getFlyerSid();
        // The type is checked too, because the sid may have passed to another squid after the
        // flyer died.
        bool haveFlyer = flyer && liveSquid(flyer) && squidAt(flyer)->getType() == TYPE_WIND_FLYER;
        if (haveFlyer && t < 6.0f) {
            // The flyer grows through frames 13 to 21 between seconds 4 and 6. At t = 5 the term
            // is 4.5, cut to 4, giving frame 17; the clamp covers times outside that span.
            int fr = (int)std::trunc((t - 4.0f) * 4.5f) + 13;
            fr = fr < 13 ? 13 : fr > 21 ? 21 : fr;
            MainSquid* w = mainSquidAt(flyer);
            if (w->frame != fr) {
                w->unpop(0);
                w->frame = (uint8_t)fr;
                w->popAt(w->x, w->y, pfDONT_TRANSMIT);
            }
        }
        // The boss waits until there is a flyer to release, while other machines move on by time
        // alone.
        if (t > 6.0f && (haveFlyer || !boss)) {
            if (server && haveFlyer) {
                // The flyer gets its own process only when fully grown; until then this state
                // machine sets its frames.
                makeFlyerProcess(FLYER_WIND, flyer, a->getSid(), typeOf(TYPE_WIND_FLYER).speed,
                                 WIND_ATTACK_DISTANCE);
                if (flyerProcessOf(flyer) && a->getQ() == flyer)
                    setFlyerHome(flyer, a->getSid());
                // From here on the flyer no longer belongs to the aviary, so onKill will leave it
                // alone.
                data.setFlyerSid(0);
            }
            data.setCycleStart(now);
            data.setAviaryState(AVS_SPIN_DOWN);
            break;  // the next flyer waits for the next spin-up
        }
        // A stored sid stops a second flyer in the same cycle. A failed attempt stores 0 and is
        // therefore repeated on the next pass.
        if (server && t > 4.0f && data.getFlyerSid() == 0) {
            float h = 0;
            const VeltType& at = a->getVeltType();
            if (at.shapeTable && a->frame < shapeTableCount(at.shapeTable))
                h = framePixelsHigh(at.shapeTable, a->frame);
            // Eleven pixels of height count as one unit of y. A frame 44 pixels high with footY 3
            // puts the flyer one unit below the aviary's y.
            int w = makeFlyer(TYPE_WIND_FLYER, 13, a->x - 1.4f, a->y + h / 11.0f - (float)at.footY);
            data.setFlyerSid((uint32_t)w);
        }
        break;
    }
    case AVS_IDLE:
        // The rest is counted from the start of spin-down, so the slowing of the wheel is part of
        // it.
        if (now - data.getCycleStart() > WIND_AVIARY_REST)
            data.setAviaryState(AVS_START);
        break;
    default:
        break;
    }
}

// A flyer still growing on the aviary dies with it. One already released is not touched, because
// its sid was cleared at release.
void WindAviaryProcess::onKill(uint32_t)
{
    if (!boss)
        return;
    int flyer = (int)data.getFlyerSid();
    if (!flyer || !isValidSid(flyer) || squidAt(flyer)->isFree() || squidAt(flyer)->isDead())
        return;
    if (squidAt(flyer)->getType() != TYPE_WIND_FLYER) {
        report("flyer.getType() == windFlyerType", __LINE__);
        return;
    }
    data.setFlyerSid(0);
    squidAt(flyer)->destroy(0);
}

// ------------------------------------------------------------ start-up

namespace {

template <class P, int aviaryType>
DataProcess* createForZacket(int parentSid, int)
{
    // Process data is accepted only for a parent of the matching aviary type, so a sid that now
    // holds something else gets no process.
    if (squidAt(parentSid)->getType() != aviaryType)
        return nullptr;
    return new P();
}

Squid* createSunAviary(int sid, int)
{
    Squid* s = installClass<SunAviary>(sid);
    // The flag belongs to SunAviary's drawOverdraw, which is why this type has its own factory
    // instead of the plain one.
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

}  // namespace

void installAviaries()
{
    registerTypeFactory(TYPE_SUN_AVIARY, &createSunAviary);
    registerTypeFactory(TYPE_RAIN_AVIARY, &squidFactory<RainAviary>);
    registerTypeFactory(TYPE_WIND_AVIARY, &squidFactory<WindAviary>);
    processDataCreators.sunAviary = &createForZacket<SunAviaryProcess, TYPE_SUN_AVIARY>;
    processDataCreators.rainAviary = &createForZacket<RainAviaryProcess, TYPE_RAIN_AVIARY>;
    processDataCreators.windAviary = &createForZacket<WindAviaryProcess, TYPE_WIND_AVIARY>;
}
