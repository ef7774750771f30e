/*
 * Keeps a registry of particle effects, the pools and colour lists they use, and the hooks through
 * which the renderer finds and draws them. Constructing a system takes a registry slot, init
 * attaches it to a squid, run() steps it, and destruction empties the slot. The renderer asks for
 * the systems overlapping a rectangle and later hands each pointer back to be drawn. Boxes are
 * stored in unscrolled pixels: dirty marking subtracts the scroll position, while the rectangle
 * search divides by 16 and 11. initParticleSystems must run before the renderer can reach the
 * effects through its hooks.
 */
#include "display/Particle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/Kernel.h"
#include "core/forms.h"
#include "core/squid.h"
#include "display/ColorSort.h"
#include "display/Renderer.h"
#include "screens/ubergump.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

#define PARTICLE_CHECK(cond, text) ((cond) ? (void)0 : assertFailed(text, __FILE__, __LINE__))

ParticleSystemBase** systems = nullptr;
int32_t totalSystemsAllocated = 0;

// ---- pools -------------------------------------------------------------------------------

void ParticlePool::reserve(int n)
{
    // Resizing discards the old particles, so pointers handed out earlier are dead after this
    // call.
    delete[] particles;
    particles = nullptr;
    if (n < 0)
        n = 0;
    maxParticles = n;
    particles = new Particle[(size_t)n];
    clear();
}

void ParticlePool::clear()
{
    PARTICLE_CHECK(particles != nullptr, "particles");
    if (!particles)
        return;
    for (int i = 0; i < maxParticles; ++i)
        particles[i] = Particle();
    totalParticles = 0;
}

Particle* ParticlePool::next()
{
    if (!particles || totalParticles >= maxParticles)
        return nullptr;
    return &particles[totalParticles++];
}

Particle* ParticlePool::nextOrReuse()
{
    if (Particle* p = next())
        return p;
    if (!particles)
        return nullptr;
    // The pool is used up, so the first particle whose life is not above zero is handed out again.
    // It comes back with its old field values, and the caller has to set them afresh. The negated
    // test also counts a NaN life as dead.
    for (int i = 0; i < maxParticles; ++i)
        if (!(particles[i].life > 0))
            return &particles[i];
    return nullptr;
}

// ---- colour lists ------------------------------------------------------------------------

ColorList::ColorList(int n)
{
    count = n > 0 ? n : 0;
    // The spare byte keeps the array non-empty even when count is 0.
    colors = new uint8_t[(size_t)count + 1]();
}

void ColorList::setRange(int a, int b)
{
    delete[] colors;
    // Both ends are included: 16 to 19 gives four colours, and b below a gives an empty list.
    count = b >= a ? b - a + 1 : 0;
    colors = new uint8_t[(size_t)count + 1]();
    for (int i = 0; i < count; ++i)
        colors[i] = (uint8_t)(a + i);
}

void ColorList::merge(const ColorSort* first, const ColorSort* second, const ColorSort* third)
{
    // count must already be the sum of the ramp lengths. The ramps are laid end to end; surplus
    // colours are cut off at count, and too few trip the check below.
    int totalColors = count;
    int i = 0;
    for (const ColorSort* s : {first, second, third}) {
        if (!s)
            continue;
        for (int k = 0; k < s->colorsInCylinder && i < totalColors; ++k)
            colors[i++] = (uint8_t)s->rampColour(k);
    }
    PARTICLE_CHECK(totalColors == i, "totalColors == i");
}

int ColorList::pick(float v, float max) const
{
    if (count <= 0 || !colors)
        return 0;
    // Scales v from 0..max to a list position. With 8 colours and max 1, v = 0.5 gives index 4,
    // while v = 1 gives 8, which the last clamp brings down to 7.
    float t = std::min(v, max) * (float)count / max;
    // Clamping comes before the cast because converting an out-of-range float to int is undefined.
    // A max of zero makes t NaN, which selects the first colour.
    int index = std::isfinite(t) ? (int)std::clamp(t, -1.0f, (float)count) : 0;
    index = std::clamp(index, 0, count - 1);
    return colors[index];
}

void buildTwoRampList(ColorList& list, int pr, int pg, int pb, int qr, int qg, int qb, int n1, int rr, int rg, int rb,
                      int n2)
{
    // The two ramps share the q colour, so the second starts from the colour the first was given
    // as its end.
    auto a = std::make_unique<ColorSort>(pr / 255.0, pg / 255.0, pb / 255.0, qr / 255.0, qg / 255.0, qb / 255.0, n1,
                                         2.4);
    auto b = std::make_unique<ColorSort>(qr / 255.0, qg / 255.0, qb / 255.0, rr / 255.0, rg / 255.0, rb / 255.0, n2,
                                         2.4);
    delete[] list.colors;
    // merge() reads count as its target length, so it is set before the call.
    list.count = n1 + n2;
    list.colors = new uint8_t[(size_t)list.count + 1]();
    list.merge(a.get(), b.get(), nullptr);
}

// ---- the registry and the base -----------------------------------------------------------

static int takeRegistrySlot(ParticleSystemBase* system)
{
    // Emptied slots are reused before the table grows, and growing keeps the positions, so a
    // system's index stays valid for its whole life. A full table of 40 becomes 80, and the new
    // system takes slot 40.
    for (int i = 0; i < totalSystemsAllocated; ++i)
        if (!systems[i]) {
            systems[i] = system;
            return i;
        }
    int old = totalSystemsAllocated;
    int grown = std::max(old + 40, 40);
    // The trailing parentheses zero the new entries; the search above and the renderer's scan both
    // treat null as a free slot.
    ParticleSystemBase** bigger = new ParticleSystemBase*[(size_t)grown]();
    for (int i = 0; i < old; ++i)
        bigger[i] = systems[i];
    delete[] systems;
    systems = bigger;
    totalSystemsAllocated = grown;
    systems[old] = system;
    return old;
}

static void boxToScreen(const float box[4], int out[4])
{
    float sx = (float)boardView.scrollPosPixX, sy = (float)boardView.scrollPosPixY;
    auto clampInt = [](float v) { return (int)std::clamp(v, -1.0e6f, 1.0e6f); };
    // Rounding down at the top left and up at the bottom right covers partly touched pixels: 10.4
    // to 20.2 without scrolling becomes 10 to 21.
    out[0] = clampInt(std::floor(box[0] - sx));
    out[1] = clampInt(std::floor(box[1] - sy));
    out[2] = clampInt(std::ceil(box[2] - sx));
    out[3] = clampInt(std::ceil(box[3] - sy));
}

void markParticleBoxDirty(const float box[4])
{
    int r[4];
    boxToScreen(box, r);
    // grown by one pixel; the right and bottom edges are exclusive
    markRectDirtyInView(r[0] - 1, r[1] - 1, r[2] + 2, r[3] + 2, 0);
}

ParticleSystemBase::ParticleSystemBase(int attachSid, int processType)
{
    index = takeRegistrySlot(this);
    // With no squid given, the derived class has to call init itself once it has one, as the
    // placeholder does.
    if (attachSid != 0) {
        init(processType, attachSid, 0, pfCLIENT_POP);
        zOrder = (int8_t)squidAt(attachSid)->z;
    }
}

ParticleSystemBase::~ParticleSystemBase()
{
    int id = index;
    PARTICLE_CHECK(0 <= id && id < totalSystemsAllocated, "0 <= id && id < totalSystemsAllocated");
    if (0 <= id && id < totalSystemsAllocated) {
        PARTICLE_CHECK(systems[id] == this, "systems[id] == this");
        if (systems[id] == this)
            systems[id] = nullptr;
    }
}

bool ParticleSystemBase::isRunning() const { return Kernel::pidOf(this) != 0; }

// Marks the area the effect last covered, so that its remains are repainted.
void ParticleSystemBase::onKill(uint32_t) { markParticleBoxDirty(box); }

void ParticleSystemBase::run()
{
    // Slots 0 to 6 step on each run. Higher slots step only when the low two bits of frameCounter
    // match those of the index, which spreads the work over four frames: slot 9 steps on frames 1,
    // 5 and 9.
    if (index < 7 || ((frameCounter ^ index) & 3) == 0)
        step();
}

void ParticleSystemBase::screenBox(float out[4]) const
{
    out[0] = box[0] / 16.0f;
    out[1] = box[1] / 11.0f;
    out[2] = box[2] / 16.0f;
    out[3] = box[3] / 11.0f;
}

void ParticleSystemBase::setScreenBox(float x0, float y0, float x1, float y1)
{
    // The old area has to be marked before the box is overwritten, or a moving effect would leave
    // its previous image behind.
    markParticleBoxDirty(box);
    box[0] = x0;
    box[1] = y0;
    box[2] = x1;
    box[3] = y1;
    markParticleBoxDirty(box);
}

// ---- the placeholder ---------------------------------------------------------------------

PlaceholderParticleSystem::PlaceholderParticleSystem(float x, float y, int processType)
    : ParticleSystem(0, processType)
{
    attachAt(x, y, 0, processType);
}

PlaceholderParticleSystem::PlaceholderParticleSystem(int sid, int processType) : ParticleSystem(0, processType)
{
    Squid* s = squidAt(sid);
    attachAt(s->x, s->y, sid, processType);
}

void PlaceholderParticleSystem::attachAt(float x, float y, int watchSid, int processType)
{
    // The effect needs a squid to attach to, so one is created and placed on the board first; init
    // then receives its sid.
    Squid* s = createSquid(TYPE_PARTICLE_PLACE_HOLDER, ALLOC_CLIENT);
    if (!s)
        return;
    MainSquid* holder = static_cast<MainSquid*>(s);
    if (watchSid)
        holder->z = squidAt(watchSid)->z;
    holder->popAt(std::clamp(x, 1.0f, 255.0f), std::clamp(y, 1.0f, 255.0f), pfCLIENT_POP | pfDONT_TRANSMIT);
    int holderSid = holder->getSid();
    init(processType, holderSid, 0, pfCLIENT_POP);
    zOrder = (int8_t)holder->z;
    if (formSid)
        addDependency(formSid, holderSid);
    else if (!isRunning())
        holder->destroy(0);  // the kernel refused the effect: the squid goes too
}

// ---- the renderer's side -----------------------------------------------------------------

int findParticleSystemsInRect(float x0, float y0, float x1, float y1, DrawItem* items, int maximum)
{
    int n = 0;
    // Written as a negation so that NaN coordinates are rejected along with empty rectangles.
    if (!(x0 < x1 && y0 < y1))
        return 0;
    for (int i = 0; i < totalSystemsAllocated && n < maximum; ++i) {
        ParticleSystemBase* s = systems[i];
        if (!s)
            continue;
        float b[4];
        s->screenBox(b);
        if (!(b[0] < b[2] && b[1] < b[3]))
            continue;
        // The comparisons are strict, so boxes that only share an edge do not overlap.
        if (x0 < b[2] && x1 > b[0] && y0 < b[3] && y1 > b[1]) {
            const Squid* q = squidAt(s->attachToSid);
            DrawItem& it = items[n++];
            it.x = q->x;
            // The small offset keeps the effect from tying with its own squid when items are
            // compared by y.
            it.y = q->y + 0.001f;
            it.object = static_cast<void*>(s);
            it.zOrder = (int16_t)s->zOrder;
            it.kind = DI_PARTICLES;
            it.flags = 0;
        }
    }
    return n;
}

void drawParticleSystem(ParticleSystemBase* system)
{
    if (!system)
        return;
    // The position is looked up at draw time, so the effect follows its squid as it moves.
    const Squid* q = squidAt(system->attachToSid);
    ScreenPoint p = boardToScreen(q->x, q->y);
    system->draw(p.x, p.y);
}

int isBoxOnScreen(float* corner, float x1, float y1, int margin)
{
    // The corner is converted in place: after the call the caller's array holds screen
    // coordinates.
    corner[0] -= (float)boardView.scrollPosPixX;
    corner[1] -= (float)boardView.scrollPosPixY;
    x1 -= (float)boardView.scrollPosPixX;
    y1 -= (float)boardView.scrollPosPixY;
    auto toInt = [](float v) { return (int)std::clamp(v, -1.0e6f, 1.0e6f); };
    return isRectInPlayArea(toInt(corner[0]), toInt(corner[1]), toInt(x1), toInt(y1), margin);
}

bool effectsRoomForMore() { return Kernel::countProcesses() <= MAX_EFFECT_PROCESSES; }

// ---- start-up ----------------------------------------------------------------------------

void registerEffectFactories();  // the kinds' modules

void initParticleSystems()
{
    rendererServices.findParticleSystemsInRect = [](float x0, float y0, float x1, float y1, DrawItem* items,
                                                    int capacity, int, int) {
        return findParticleSystemsInRect(x0, y0, x1, y1, items, capacity);
    };
    rendererServices.drawParticleSystem = [](void* system) {
        // The pointer was stored as a ParticleSystemBase* turned into void*, so it must be cast
        // back to exactly that type, not to a derived one.
        drawParticleSystem(static_cast<ParticleSystemBase*>(system));
    };
    registerEffectFactories();
}
