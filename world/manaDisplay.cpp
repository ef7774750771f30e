/*
 * Surrounds a squid with client-side particles, either a ring of mana icons or a set of range
 * markers. The attach functions create a process whose start() picks a frame and fills the
 * particle array, and whose run() computes positions for place(). Notifications set the hidden
 * flag or the end time, which later runs obey. A display kills itself when its squid or one of its
 * particles is gone, and onKill() destroys the particles that remain.
 */
#include "world/manaDisplay.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "display/Renderer.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/shape.h"
#include "shell/FullTime.h"

namespace {

bool liveParticle(int sid) { return sid > 0 && isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

bool onBoard(float x, float y) { return x > 0 && x < 256 && y > 0 && y < 256; }

}  // namespace

// ------------------------------------------------------------ ManaSquid

void ManaSquid::registerDisplay()
{
    MainSquid::registerDisplay();
    if (getQ() && theRenderer) {
        ScreenRect r = drawnFrameRect(typeNum, frame, x, y);
        // The shadow lies ten pixels right and down, so the dirty rectangle grows by ten on those
        // sides; without that, a moving icon could leave bits of shadow behind.
        markRectDirtyInView(r.x0, r.y0, r.x1 + 10, r.y1 + 10, 0);
    }
}

void ManaSquid::drawOverdraw(int sx, int sy)
{
    if (!getQ())
        return;
    const ShapeTable* st = getVeltType().shapeTable;
    if (!st || frame >= shapeTableCount(st))
        return;
    drawShapeShaded(st, frame, sx + 10, sy + 10, shadowTable);
    drawShapeShaded(st, frame, sx, sy, identityTable);
}

// ------------------------------------------------------------ both displays

int SelectionDisplay::makeParticle(int type, int frame, int q)
{
    if (count >= RANGE_MAX_PARTICLES)
        return 0;
    Squid* s = createSquid(type, ALLOC_CLIENT);
    if (!s)
        return 0;
    MainSquid* m = mainSquidAt(s->getSid());
    m->displayFlags |= DF_ASTRAL;
    m->setQ(q);
    m->frame = (uint8_t)(frame >= 0 && frame < typeOf(type).numFrames ? frame : 0);
    m->popAt(1, 1, pfCLIENT_POP | pfDONT_TRANSMIT);
    // The count rises only after success, so the entries stay packed from index 0 and a failed
    // creation just yields a smaller display.
    particles[count++] = m->getSid();
    return m->getSid();
}

// Moves by unpop and pop, and leaves a shown particle alone if it already stands at the point.
// Callers pass (-1, -1) to take one off the board.
void SelectionDisplay::place(int i, float px, float py)
{
    int sid = particles[i];
    if (!liveParticle(sid))
        return;
    MainSquid* m = mainSquidAt(sid);
    bool shown = !m->isVoid();
    if (shown && m->x == px && m->y == py && !hidden)
        return;
    if (shown)
        m->unpop(pfDONT_TRANSMIT);
    if (hidden || !onBoard(px, py))
        return;  // off the board (or hidden): the point is invalid
    m->popAt(px, py, pfCLIENT_POP | pfDONT_TRANSMIT);
}

bool SelectionDisplay::particlesLive() const
{
    for (int i = 0; i < count; ++i)
        if (!liveParticle(particles[i]))
            return false;
    return true;
}

void SelectionDisplay::notify(int event, int value, int)
{
    if (event == DISPLAY_NOTE_STOP) {
        stopMark = true;
    } else if (event == DISPLAY_NOTE_HIDE) {
        hidden = value != 0;
        // Hiding takes effect here at once. Showing needs no loop, since the next run() calls
        // place(), which pops the void particles again.
        for (int i = 0; i < count; ++i)
            if (hidden && liveParticle(particles[i]) && !squidAt(particles[i])->isVoid())
                mainSquidAt(particles[i])->unpop(pfDONT_TRANSMIT);
    } else {
        // A further end note pushes the deadline on: a note at 10.0 sets 13.0, one at 11.0 sets
        // 14.0.
        endTime = frameGameTime + DISPLAY_END_DELAY;
    }
}

void SelectionDisplay::onKill(uint32_t)
{
    for (int i = 0; i < count; ++i)
        if (liveParticle(particles[i]))
            squidAt(particles[i])->destroy(pfDONT_TRANSMIT);
    count = 0;
}

// ------------------------------------------------------------ mana ring

int ManaDisplayProcess::start()
{
    Squid* piece = isValidSid(attachToSid) ? squidAt(attachToSid) : nullptr;
    if (!piece || piece->isFree())
        return 0;
    int theme = piece->getVeltType().theme;
    // Themes 0 to 3 choose alphabet entries 4 to 7, and a theme outside that range is treated as
    // 3, so theme 1 reads entry 5 and theme 9 reads entry 7.
    int frame = manaIconFrame[(unsigned char)manaAlphabet[(theme >= 0 && theme < 4 ? theme : 3) + 4]];
    for (int i = 0; i < MANA_RING_PARTICLES; ++i)
        makeParticle(TYPE_MANA, frame, 1);
    ring.lastTime = frameGameTime;
    ring.started = true;
    return 1;
}

void ManaDisplayProcess::run()
{
    if (!liveParticle(attachToSid) || !particlesLive()) {
        kill(0);
        return;
    }
    double now = frameGameTime;
    // notify() writes the display's own end time, so it is copied into the ring before the step.
    ring.endTime = endTime;
    if (!ring.step(now)) {
        kill(0);
        return;
    }
    BoardCoord at = mainSquidAt(attachToSid)->getTopLeft();
    for (int i = 0; i < count; ++i) {
        float a = ManaRing::particleAngle(now, i);
        place(i, at.x + ring.radius * std::cos(a), at.y + ring.radius * std::sin(a));
    }
}

// ------------------------------------------------------------ range markers

int RangeDisplayProcess::start()
{
    if (!liveParticle(attachToSid))
        return 0;
    MainSquid* piece = mainSquidAt(attachToSid);
    const VeltType* t = &piece->getVeltType();
    // A carrier shows the range of what it holds: the content form's type replaces the carrier's,
    // provided it is a valid type number.
    if (t->genus & gCARRIER) {
        int carried = findContained(attachToSid, 0, 0, 0);
        if (carried && squidAt(carried)->getType() == TYPE_CONTENT_FORM) {
            int type = contentFormAt(carried)->getContentType();
            if (type > 0 && type < NUM_TYPES)
                t = &typeOf(type);
        }
    }
    range = t->range;
    if (range <= 0)
        return 0;
    lines = t->group == grCANNON || t->group == grFENCE;
    const VeltType& marker = typeOf(TYPE_RANGE);
    int seq = (t->genus & gBOMB) ? 'B' : 'A';
    int frame = marker.firstFrame[seq - 'A'] >= 0 ? marker.firstFrame[seq - 'A'] : 0;
    if (lines) {
        // One marker per five units of range on each of four arms, at least one and at most
        // sixteen. Range 30 gives 6 per arm, 24 in all; range 3 rounds down to 0 and becomes 1;
        // range 100 gives 20, which is cut to 16 to fit the array.
        perLine = (int)(range * 0.2f);
        if (perLine < 1)
            perLine = 1;
        if (perLine * 4 > RANGE_MAX_PARTICLES)
            perLine = RANGE_MAX_PARTICLES / 4;
        for (int i = 0; i < perLine * 4; ++i)
            makeParticle(TYPE_RANGE, frame, 0);
    } else {
        for (int i = 0; i < 8; ++i)
            makeParticle(TYPE_RANGE, frame, 0);
    }
    startTime = frameGameTime;
    return 1;
}

void RangeDisplayProcess::run()
{
    if (!liveParticle(attachToSid) || !particlesLive()) {
        kill(0);
        return;
    }
    double now = frameGameTime;
    if (endTime > 0 && now >= endTime) {
        kill(0);
        return;
    }
    MainSquid* piece = mainSquidAt(attachToSid);
    float cx = piece->x, cy = piece->y;
    if (lines) {
        static const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
        float spacing = range / (float)perLine;
        // The arms grow outward at 15 units a second. With range 30 the spacing is 5, so the
        // marker 20 units out (k = 3) appears once reach passes 15, just after one second.
        float reach = (float)(now - startTime) * 15.0f;
        for (int d = 0; d < 4; ++d)
            for (int k = 0; k < perLine; ++k) {
                int i = d * perLine + k;
                float along = (float)(k + 1) * spacing;
                if ((float)k * spacing < reach)
                    place(i, cx + (float)dx[d] * along, cy + (float)dy[d] * along);
                else
                    place(i, -1, -1);
            }
    } else {
        for (int i = 0; i < count; ++i) {
            float a = 6.2831853f * (float)i / (float)count;
            place(i, cx + range * std::cos(a), cy + range * std::sin(a));
        }
    }
}

// ------------------------------------------------------------ making and telling

namespace {

template <class P>
BaseProcess* attach(int sid, int processType)
{
    if (!liveParticle(sid))
        return nullptr;
    findProcess(sid, processType, 0, 1);  // one display of a kind per squid
    P* p = new P;
    if (!p->init(processType, sid, 0, pfCLIENT_POP)) {
        // A process that got a pid before init failed is left to the kernel; only one without a
        // pid is deleted here.
        if (!Kernel::pidOf(p))
            delete p;
        return nullptr;
    }
    return p;
}

// Walks the matching processes by index n until findProcess() answers 0. The callback must not
// remove processes, or the index would skip some.
void each(int sid, void (*f)(SelectionDisplay*, int, int), int a, int b)
{
    if (!sid || !isValidSid(sid) || squidAt(sid)->isFree())
        return;
    for (int type : {(int)manaDisplayProcessType, (int)rangeDisplayProcessType})
        for (int n = 0;; ++n) {
            int form = findProcess(sid, type, n, 0);
            if (!form)
                break;
            ProcessForm* pf = processFormAt(form);
            if (auto* d = pf ? dynamic_cast<SelectionDisplay*>(pf->getProcess()) : nullptr)
                f(d, a, b);
        }
}

}  // namespace

BaseProcess* newManaDisplayProcess(int sid, int) { return attach<ManaDisplayProcess>(sid, manaDisplayProcessType); }
BaseProcess* newRangeDisplayProcess(int sid, int) { return attach<RangeDisplayProcess>(sid, rangeDisplayProcessType); }

void notifySelectionDisplays(int sid, int event, int value)
{
    each(sid, [](SelectionDisplay* d, int e, int v) { d->notify(e, v, 0); }, event, value);
}

void endSelectionDisplays(int sid) { notifySelectionDisplays(sid, DISPLAY_NOTE_END, 0); }

void registerManaDisplayFactories() { registerTypeFactory(TYPE_MANA, &squidFactory<ManaSquid>); }
