/*
 * Drives short-lived client-side effects such as explosions, flares and mana bolts. A spawner
 * creates a squid, sets its first frame, pops it onto the board and attaches a RegularProcess; the
 * process then calls regularUpdate with a rising callCount, from which the frame is worked out.
 * Anims and flares destroy themselves after their last frame, while a bolt loops its frames until
 * it finds no target. Spawners give up quietly when effects are held back, too many processes run
 * or no squid can be created.
 */
#include "display/effectsSquids.h"

#include <algorithm>
#include <cmath>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/regular.h"
#include "display/Particle.h"
#include "display/Renderer.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "net/state.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/worldServices.h"

int (*loginTimerRunningHook)() = nullptr;

namespace {

float clampToBoard(float v) { return std::clamp(v, 1.0f, 255.0f); }

void playAt(const char* name, float x, float y)
{
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(name, x, y);
}

// The test is strict: at exactly MAX_EFFECT_PROCESSES one more effect may still start.
bool tooManyProcesses() { return Kernel::countProcesses() > MAX_EFFECT_PROCESSES; }

// First frame and frame count of sequence n of a type (0 frames when the
// sequence does not exist).
void sequenceOf(const VeltType& t, int n, int& first, int& count)
{
    // An unknown sequence yields no frames, so an anim playing it is destroyed on its very first
    // update instead of showing a wrong frame.
    if (n < 0 || n >= NUM_SEQUENCES) {
        first = count = 0;
        return;
    }
    first = t.firstFrame[n];
    count = t.frameCount[n];
}

Squid* makeManabolt(int sid, int)
{
    // The bolt has its own factory because the flag must be set on each new instance; it goes with
    // the drawOverdraw override.
    Squid* s = installClass<ManaboltSquid>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

}  // namespace

bool effectsHeldBack() { return (loginTimerRunningHook && loginTimerRunningHook()) || duringLoad > 0; }

// ---- anim ---------------------------------------------------------------------------------

float AnimSquid::regularUpdate(int param, int callCount, float lastValue)
{
    int first, count;
    sequenceOf(getVeltType(), param, first, count);
    // Here param is the sequence number. With first 12 and count 4, calls 0 to 3 show frames 12 to
    // 15 and call 4 destroys the squid.
    if (callCount >= count) {
        destroy(0);
        return -1;
    }
    setFrame(first + callCount, 0);
    return lastValue;
}

// ---- flare --------------------------------------------------------------------------------

float FlareSquid::regularUpdate(int param, int callCount, float lastValue)
{
    const VeltType& t = getVeltType();
    int seq = getSequenceIndex();
    int first, count;
    sequenceOf(t, seq, first, count);
    float period = lastValue;
    // Drawn once per flare and carried on through lastValue, so flares differ in speed but each
    // keeps its own.
    if (callCount == 0)
        period = randomFloat(0.05f, 0.13f);
    // Param counts the flares left in a chain. On its last frame a flare starts a successor with
    // param - 1, so param 3 gives three flares in a row, each scattered up to 0.4 cells around the
    // rounded position of the one before.
    if (param > 1 && callCount == count - 1) {
        // Over the limit the chain ends: this call leaves the frame as it is, and the next one,
        // with callCount equal to count, destroys the flare.
        if (tooManyProcesses())
            return 0;
        if (Squid* s = createSquid(typeNum, ALLOC_CLIENT)) {
            MainSquid* next = static_cast<MainSquid*>(s);
            next->frame = (uint8_t)first;
            next->popAt(clampToBoard(std::round(x) + randomFloat(-0.4f, 0.4f)),
                        clampToBoard(std::round(y) + randomFloat(-0.4f, 0.4f)), pfCLIENT_POP);
            // The period of 0 is just a start value, since the successor's first update draws its
            // own.
            new RegularProcess(param - 1, next->getSid(), 0.0f);
        }
    }
    if (callCount > count - 1) {
        registerDisplay();
        destroy(0);
        return -1;
    }
    setFrame(first + callCount, 0);
    if (seq == 1 && callCount == count / 2)
        playAt("powerup.wav", x, y);
    return period;
}

// ---- manabolt -----------------------------------------------------------------------------

int ManaboltSquid::findTarget()
{
    class Target : public SquidFinder {
    public:
        Target(int self, int owner) : self(self), owner(owner) {}
        int filter(int sid) override
        {
            const Squid* s = squidAt(sid);
            // The bolt must rule itself out by sid, as the search covers the cell it stands in.
            return sid != self && (s->displayFlags & DF_ABSTRACT) && !(s->displayFlags & DF_ASTRAL) &&
                   s->playerId == owner;
        }
        int self, owner;
    } f(getSid(), playerId);
    // Both corners are the same cell. Callers read a result of 0 as no target.
    f.init((int)x, (int)y, (int)x, (int)y);
    return f.sid;
}

int ManaboltSquid::pathFinished(int, int)
{
    playAt("sunCannonRaiseLower5.wav", x, y);
    if (!findTarget()) {
        destroy(0);
        return pathALREADY_DEAD;
    }
    int sid = getSid();
    // The flight's processes go before the new one is made: the other order would kill the new
    // process too, and keeping the old ones would leave several updates driving one bolt. Param 1
    // marks the phase in which the bolt sits on its target.
    killProcesses(sid, regularProcessType);
    killProcesses(sid, sharedRegularProcessType);
    new RegularProcess(1, sid, 0.05f);
    return pathKILL;
}

float ManaboltSquid::regularUpdate(int param, int callCount, float)
{
    int first, count;
    sequenceOf(getVeltType(), getSequenceIndex(), first, count);
    if (callCount == 0 && param == 0)
        playAt("influenceIcon.wav", x, y);
    // Frames repeat while the bolt lives: with count 4, call 6 shows first + 2. The test also
    // keeps the modulo from dividing by zero.
    if (count > 0)
        setFrame(first + callCount % count, 0);
    if (param == 1) {
        // The target is looked up again on each update, so the bolt follows it and vanishes once
        // it is gone.
        int target = findTarget();
        if (!target) {
            destroy(0);
            return -1;
        }
        const Squid* t = squidAt(target);
        const ShapeTable* st = getVeltType().shapeTable;
        int shift = 0;
        if (st && shapeTableCount(st) > 0)
            shift = frameWidth(st, 0) + frameHotX(st, 0);
        ScreenPoint p = boardToScreen(t->x, t->y);
        // The offset is in pixels, so the position goes to screen space and back. The bolt is
        // raised 32 pixels for q 0 and 48 for q 1.
        BoardCoord b = screenToBoard(p.x - shift, p.y - 16 * (q + 2));
        unpop(0);
        popAt(clampToBoard(b.x), clampToBoard(b.y), pfCLIENT_POP);
    }
    return 0.05f;
}

void ManaboltSquid::registerDisplay()
{
    // The -10 values correspond to the shadow offset of 10 pixels in drawOverdraw; change them
    // together.
    markFramePartDirty(typeNum, frame, x, y, 0, 0, 0, -10, -10);
}

void ManaboltSquid::drawOverdraw(int sx, int sy)
{
    const ShapeTable* st = getVeltType().shapeTable;
    if (!st || frame >= shapeTableCount(st))
        return;
    // The shadow is drawn first so that the bolt covers it where they overlap.
    drawShapeShaded(st, frame, sx + 10, sy + 10, shadowTable);
    drawShape(st, frame, sx, sy);
}

// ---- spawners -----------------------------------------------------------------------------

void spawnAnimAt(float x, float y, int n, float period)
{
    if (effectsHeldBack() || tooManyProcesses())
        return;
    x = clampToBoard(x);
    y = clampToBoard(y);
    Squid* s = createSquid(TYPE_ANIM, ALLOC_CLIENT);
    if (!s)
        return;
    MainSquid* anim = static_cast<MainSquid*>(s);
    int first, count;
    sequenceOf(anim->getVeltType(), n, first, count);
    // Set before popAt, so the squid already has the right image when it enters the board, ahead
    // of its first update.
    anim->frame = (uint8_t)first;
    anim->popAt(x, y, pfCLIENT_POP);
    new RegularProcess(n, anim->getSid(), period);
}

void spawnAnimAtSquid(int sid, int n, float period)
{
    if (effectsHeldBack() || tooManyProcesses())
        return;
    // The sid must belong to an existing squid, because it is read without a check. The anim is
    // moved left by half of footX.
    const Squid* s = squidAt(sid);
    spawnAnimAt(s->x - (float)s->getVeltType().footX * 0.5f, s->y, n, period);
}

void spawnBlastAt(float x, float y)
{
    x = clampToBoard(x);
    y = clampToBoard(y);
    // Reactions happen even when the animation itself is held back.
    makeDudesReact(x, y);
    spawnAnimAt(x, y, 3, 0.02f);
}

void spawnDebris(int sid, int count, int param, int type, int n)
{
    if (effectsHeldBack())
        return;
    if (!isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm())
        return;
    MainSquid* origin = mainSquidAt(sid);
    const VeltType& ot = origin->getVeltType();
    int hotX = 0, hotY = 0;
    if (ot.shapeTable && origin->frame < shapeTableCount(ot.shapeTable)) {
        hotX = frameHotX(ot.shapeTable, origin->frame);
        hotY = frameHotY(ot.shapeTable, origin->frame);
    }
    float lo = 0, hi = 0;
    // For these genus bits the scatter area moves 0.7 cells right and 0.1 down, because lo and hi
    // are subtracted from the origin.
    if (ot.genus & 0x30000) {
        lo = -0.7f;
        hi = -0.1f;
    }
    // Counted once and then kept up by hand, so the limit also holds within a large batch.
    int running = Kernel::countProcesses();
    for (int i = 0; i < count; ++i) {
        if (running > MAX_EFFECT_PROCESSES)
            break;
        Squid* s = createSquid(type, ALLOC_CLIENT);
        if (!s)
            break;
        MainSquid* d = static_cast<MainSquid*>(s);
        int first, frames;
        sequenceOf(d->getVeltType(), n, first, frames);
        d->frame = (uint8_t)first;
        d->z = (uint8_t)(origin->z - 1);
        d->q = 0;
        d->displayFlags |= DF_ASTRAL;
        // The hot spot in pixels is scaled to cells: a hotX of 32 gives 2, so pieces land from 0
        // to 2 cells left of the origin, or from 1.3 left to 0.7 right with the shifted area.
        // Without a usable shape both hot spot values stay 0.
        float px = origin->x - randomFloat(lo, (float)hotX * 0.0625f + lo);
        float py = origin->y - randomFloat(hi, (float)hotY * 0.0909f + hi);
        d->popAt(clampToBoard(px), clampToBoard(py), pfCLIENT_POP);
        new RegularProcess(param, d->getSid(), randomFloat(0, 0.07f) + 0.05f);
        ++running;
    }
}

void spawnFlares(int sid, int count, int param) { spawnDebris(sid, count, param, TYPE_FLARE, 0); }

void registerEffectSquidFactories()
{
    registerTypeFactory(TYPE_ANIM, &squidFactory<AnimSquid>);
    registerTypeFactory(TYPE_FLARE, &squidFactory<FlareSquid>);
    registerTypeFactory(TYPE_MANABOLT, &makeManabolt);
}
