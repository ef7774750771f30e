/*
 * Runs effects that follow a squid: smoke puffs that drift, split and fade, and trails whose
 * particles stay where they were dropped while lines join them to the squid. In both, the first
 * run call only sets things up (a trail also drops ten particles), and later calls emit, age and
 * refit the screen box. Smoke ends itself once no particle lives; a trail has no such exit in its
 * run. The two trail kinds differ just in what they pass to TrailSystem's constructor.
 */
#include "display/effectsSmoke.h"

#include <cmath>

#include "core/squid.h"
#include "display/Renderer.h"
#include "display/VFXDraw.h"
#include "shell/random.h"
#include "shell/trace.h"

namespace {

bool canAttach(int sid)
{
    if (!isValidSid(sid))
        return false;
    const Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && effectsRoomForMore();
}

// Null is returned whether or not a trail was made, so a caller cannot learn from the result that
// it was refused.
template <class T>
Squid* trailFactory(int sid, int)
{
    if (canAttach(sid))
        keepIfRunning(new T(sid));
    return nullptr;
}

}  // namespace

// ---- smoke --------------------------------------------------------------------------------

ColorList& SmokeSystem::colours()
{
    static ColorList list;
    if (!list.count)
        list.setRange(77, 88);
    return list;
}

SmokeSystem::SmokeSystem(int sid, int dx, int dy, int n, float p) : ParticleSystem(sid, smokeSystemProcessType)
{
    pool.reserve(POOL_SIZE);
    zOrder -= 1;
    xOffset = dx;
    yOffset = dy;
    puffs = n;
    period = p;
}

void SmokeSystem::emit(float x, float y, float l)
{
    Particle* p = pool.nextOrReuse();
    if (!p)
        return;
    p->x = x;
    p->y = y;
    p->life = l;
    p->vx = randomFloat(-jitter, jitter) + baseSpeed;
    p->vy = randomFloat(-jitter, jitter) + baseSpeed;
}

void SmokeSystem::run()
{
    if (pool.maxParticles <= 0)
        return;
    const Squid* s = squidAt(attachToSid);
    float bx = s->x * 16.0f, by = s->y * 11.0f;
    if (!started) {
        timer.start();
        setScreenBoxAt(bx, by);
        started = 1;
        return;
    }
    timer.update();
    // A positive count gives one puff per call whatever the period; -1 has no end and waits 0.75
    // to 1 times the period between puffs, so 3 to 4 for a period of 4. Zero emits no more.
    if (puffs > 0 || (puffs == -1 && timer.accumulated >= nextEmission)) {
        emit(bx + (float)xOffset + randomFloat(-spread / 2, spread / 2),
             by + (float)yOffset + randomFloat(-spread / 2, spread / 2), life);
        nextEmission = timer.accumulated + randomFloat(0, period / 4) + period * 0.75;
        if (puffs > 0)
            --puffs;
    }
    float b[4] = {bx, by, bx, by};
    bool any = false;
    const float delta = timer.delta;
    for (int i = 0; i < pool.totalParticles; ++i) {
        Particle& p = pool.particles[i];
        if (!(p.life > 0))
            continue;
        p.life -= delta;
        if (!(p.life > 0))
            continue;
        // Each test succeeds with a chance of delta / 3, so 0.3 gives one in ten. The new puff
        // takes the old life and a drift of its own while this one keeps 0.8 of its life. That
        // shrinkage bounds the loop: a life of 5 falls to 4, 3.2, 2.56, 2.05 and 1.64, which is
        // below the limit of 2.
        while (p.life > 2.0f && randomFloat(0, 3) < delta) {
            float remaining = p.life;
            float x = p.x, y = p.y;
            p.life *= 0.8f;
            emit(x, y, remaining);
        }
        p.x += (p.vx + windX) * timer.scaledDelta;
        p.y += (p.vy + windY) * timer.scaledDelta;
        any = true;
        b[0] = std::min(b[0], (float)((int)p.x - 1));
        b[1] = std::min(b[1], (float)((int)p.y - 1));
        b[2] = std::max(b[2], (float)((int)p.x + 1));
        b[3] = std::max(b[3], (float)((int)p.y + 1));
    }
    // An endless source ends here as well if its last puff dies before the next is due.
    if (!any) {
        kill(pfCLIENT_POP);
        return;
    }
    setScreenBox(b[0], b[1], b[2], b[3]);
}

void SmokeSystem::draw(int, int)
{
    int sx = boardView.scrollPosPixX, sy = boardView.scrollPosPixY;
    const ColorList& c = colours();
    for (int i = 0; i < pool.totalParticles; ++i) {
        const Particle& p = pool.particles[i];
        if (!(p.life > 0))
            continue;
        int x = (int)p.x - sx, y = (int)p.y - sy;
        drawLine(x, y, x + 1, y, (uint32_t)c.pick(p.life, 100));
    }
}

void spawnSmokeWith(int sid, int dx, int dy, int puffs, float period)
{
    if (canAttach(sid))
        keepIfRunning(new SmokeSystem(sid, dx, dy, puffs, period));
}

void spawnSmoke(int sid, int dx, int dy) { spawnSmokeWith(sid, dx, dy, 8, 5.0f); }

void spawnSmokeAtSquid(int sid)
{
    if (!isValidSid(sid))
        return;
    const Squid* s = squidAt(sid);
    const ShapeTable* st = s->getVeltType().shapeTable;
    int dx = 0, dy = 0;
    // With no shape table, or a frame beyond its end, the offsets stay 0 and the smoke starts at
    // the squid's own position.
    if (st && s->frame < shapeTableCount(st)) {
        dx = frameAnchorX(st, s->frame);
        dy = frameAnchorY(st, s->frame);
    }
    spawnSmokeWith(sid, dx, dy, 10, 3.0f);
}

// ---- trails -------------------------------------------------------------------------------

TrailSystem::TrailSystem(int sid, int processType, ColorList* c, float l, int off, int z)
    : ParticleSystem(sid, processType)
{
    pool.reserve(POOL_SIZE);
    colorList = c;
    particleLife = l;
    offset = off;
    zOrder = z;
}

void TrailSystem::emitAround(float x, float y)
{
    Particle* p = pool.nextOrReuse();
    if (!p)
        return;
    p->x = x + randomFloat(-3, 3);
    p->y = y + randomFloat(-3, 3);
    p->vx = p->vy = 0;
    p->life = particleLife;
}

void TrailSystem::run()
{
    const Squid* s = squidAt(attachToSid);
    float px = s->x * 16.0f, py = s->y * 11.0f;
    if (!started) {
        timer.start();
        setScreenBoxAt(px, py);
        started = 1;
        for (int i = 0; i < 10; ++i)
            emitAround(px, py);
        return;
    }
    for (;;) {
        int caughtUp = timer.updateClamped(0.5);
        // px and py are read once per call, so all sub-steps of a frame emit round the same point,
        // two particles each.
        emitAround(px + (float)offset, py + (float)offset);
        emitAround(px + (float)offset, py + (float)offset);
        float b[4] = {px, py, px, py};
        for (int i = 0; i < pool.totalParticles; ++i) {
            Particle& p = pool.particles[i];
            if (!(p.life > 0))
                continue;
            p.life -= timer.delta;
            if (!(p.life > 0))
                continue;
            b[0] = std::min(b[0], p.x - 10);
            b[1] = std::min(b[1], p.y - 10);
            b[2] = std::max(b[2], p.x + 11);
            b[3] = std::max(b[3], p.y + 11);
        }
        setScreenBox(b[0], b[1], b[2], b[3]);
        if (caughtUp)
            break;
    }
}

void TrailSystem::draw(int screenX, int screenY)
{
    int sx = boardView.scrollPosPixX, sy = boardView.scrollPosPixY;
    for (int i = 0; i < pool.totalParticles; ++i) {
        const Particle& p = pool.particles[i];
        if (!(p.life > 0))
            continue;
        // Live particles are joined to the one point given by screenX, screenY and offset, not to
        // their neighbours, so the trail is a fan that closes at the squid. The colour depends on
        // the life left against the full particleLife.
        drawLine((int)(p.x - (float)sx), (int)(p.y - (float)sy), screenX + offset, screenY + offset,
                 (uint32_t)colorList->pick(p.life, particleLife));
    }
}

ColorList& FieryTailSystem::colours()
{
    static ColorList list;
    if (!list.count)
        buildTwoRampList(list, 185, 0, 0, 255, 195, 6, 8, 255, 255, 173, 3);
    return list;
}

FieryTailSystem::FieryTailSystem(int sid) : TrailSystem(sid, fieryTailSystemProcessType, &colours(), 4.0f, 0, -25) {}

ColorList& StreakSystem::colours()
{
    static ColorList list;
    if (!list.count)
        buildTwoRampList(list, 0, 0, 255, 255, 255, 255, 8, 128, 128, 128, 3);
    return list;
}

// The offset of -8 moves both the later emission and the point where the lines meet up and to the
// left; the ten starting particles are placed without it.
StreakSystem::StreakSystem(int sid) : TrailSystem(sid, streakSystemProcessType, &colours(), 2.0f, -8, -20) {}

void registerTrailFactories()
{
    registerTypeFactory(fieryTailSystemProcessType, &trailFactory<FieryTailSystem>);
    // This type gets a FieryTailSystem too, whose constructor passes on fieryTailSystemProcessType
    // as the process type.
    registerTypeFactory(thunderArcherSystemProcessType, &trailFactory<FieryTailSystem>);
    registerTypeFactory(streakSystemProcessType, &trailFactory<StreakSystem>);
}
