/*
 * Grows a forked bolt out of pool particles that link back towards a root, then shakes and ages
 * them until none is left. The spawn functions work out both ends in absolute pixels and hand the
 * new system to keepIfRunning. The first run call only places the root particle and plays the
 * sound; later calls have grow add segments before the ageing pass refits the screen box. draw
 * joins live particles to their links and subtracts the board's scroll.
 */
#include "display/effectsLightning.h"

#include <cmath>

#include "core/squid.h"
#include "display/Renderer.h"
#include "display/VFXDraw.h"
#include "shell/random.h"
#include "shell/trace.h"

namespace {

constexpr int BOLT_COLOUR = 195;
constexpr int GLOW_COLOUR = 85;

void playAt(const char* name, float x, float y)
{
    if (name && squidServices.playSoundAt)
        squidServices.playSoundAt(name, x, y);
}

}  // namespace

LightningSystem::LightningSystem(int attachSid, float x0, float y0, float x1, float y1, const char* soundName,
                                 float duration)
    : ParticleSystem(attachSid, lightningSystemProcessType)
{
    pool.reserve(POOL_SIZE);
    zOrder = -25;
    if (soundName) {
        soundText = soundName;
        sound = soundText.c_str();
    }
    bolt = new Bolt;
    bolt->owner = this;
    bolt->startX = x0;
    bolt->startY = y0;
    bolt->endX = x1;
    bolt->endY = y1;
    bolt->dx = x0 - x1;
    bolt->dy = y0 - y1;
    bolt->length = std::sqrt(bolt->dx * bolt->dx + bolt->dy * bolt->dy);
    // Both differences are start minus end, hence the signs: for a bolt from (0, 0) to (100, 0) dx
    // is -100, the cosine is -1, and addSegment's x - l * cos(a) moves right by l, towards the
    // end.
    bolt->angle = std::atan2(-bolt->dy, bolt->dx);
    if (duration != 0)
        bolt->segmentLife = duration;
    jitter = bolt->length * 0.025f;
}

LightningSystem::~LightningSystem() { delete bolt; }

// Recursive: the new segment may sprout one side branch from its own end, at half the length and
// width. Widths run 1, 0.5, 0.25, 0.125, 0.0625, and the last is under 0.12, so a trunk segment
// carries at most four nested branches. The particle of this call is returned, not a branch, so
// that grow continues along the trunk; null means the pool gave none.
Particle* LightningSystem::addSegment(Particle* from, float a, float l, float w, float c)
{
    Particle* p = pool.next();
    if (!p)
        return nullptr;
    p->x = from->x - l * std::cos(a);
    p->y = from->y + l * std::sin(a);
    p->vx = w;
    p->vy = 1.0f;
    // c is the current sub-step, which run takes off again in the ageing pass that follows, so a
    // new segment starts with its full segmentLife.
    p->life = bolt->segmentLife + c;
    p->link = from;
    if (w > 0.12f && randomInt(100) < 85) {
        float s = bolt->step < 0.08f ? 0.5f : 0.25f;
        addSegment(p, a + randomFloat(-s, s) * w, l * 0.5f, w * 0.5f, c);
    }
    return p;
}

void LightningSystem::grow(float t, float c)
{
    Bolt& b = *bolt;
    if (b.done || !b.tip)
        return;
    if (t > 1.0f)
        t = 1.0f;
    while (b.progress < t) {
        float spread = b.step < 0.08f ? 0.5f : 0.25f;
        float r = randomFloat(-spread, spread);
        if (Particle* p = addSegment(b.tip, b.angle + r, b.step * b.length, 1.0f, c))
            b.tip = p;
        // Progress advances even when the pool gave no particle; otherwise an exhausted pool would
        // keep this loop from ending.
        b.progress += b.step;
        // After a step of 0.15 the upper bound is 0.135 and the draw lies between 0.045 and 0.135,
        // so steps tend to shorten as the bolt advances.
        b.nextStep = std::max(b.step * 0.9f, 0.08f);
        float v = randomFloat(b.nextStep / 3, b.nextStep);
        b.step = v < 0.08f ? 0.08f : randomFloat(b.nextStep / 3, b.nextStep);
    }
    // The clamp above makes the exact comparison work. The random walk need not land on the
    // target, so a last segment ties the tip to the exact end point.
    if (t == 1.0f) {
        if (Particle* p = pool.next()) {
            p->x = b.endX;
            p->y = b.endY;
            p->vx = 1.0f;
            p->vy = 1.0f;
            p->life = b.segmentLife;
            p->link = b.tip;
        }
        b.done = 1;
    }
}

void LightningSystem::run()
{
    const Squid* s = squidAt(attachToSid);
    if (!started) {
        timer.start();
        setScreenBoxAt(s->x * 16.0f, s->y * 11.0f);
        started = 1;
        pool.clear();
        Particle* first = pool.next();
        first->x = bolt->startX;
        first->y = bolt->startY;
        first->vx = 1.0f;
        // A jitter scale of 0 pins the root to the start point while the rest of the bolt shakes.
        first->vy = 0.0f;
        first->life = bolt->segmentLife;
        first->link = nullptr;
        bolt->tip = first;
        bolt->step = bolt->nextStep = 0.15f;
        bolt->progress = 0;
        bolt->done = 0;
        playAt(sound, s->x, s->y);
        return;
    }
    for (;;) {
        int caughtUp = timer.updateClamped(0.5);
        grow((float)timer.accumulated, timer.delta);
        float b[4] = {0, 0, 0, 0};
        int live = -1;
        for (int i = 0; i < pool.totalParticles; ++i) {
            Particle& p = pool.particles[i];
            if (!(p.life > 0))
                continue;
            p.life -= timer.delta;
            if (!(p.life > 0))
                continue;
            p.x += randomFloat(-jitter, jitter) * p.vy * timer.scaledDelta;
            p.y += randomFloat(-jitter, jitter) * p.vy * timer.scaledDelta;
            if (live < 0) {
                live = i;
                b[0] = p.x;
                b[1] = p.y;
                b[2] = p.x + 1;
                b[3] = p.y + 1;
            } else {
                b[0] = std::min(b[0], p.x);
                b[1] = std::min(b[1], p.y);
                b[2] = std::max(b[2], p.x + 1);
                b[3] = std::max(b[3], p.y + 1);
            }
        }
        if (live < 0) {
            kill(pfCLIENT_POP);
            return;
        }
        firstLive = live;
        setScreenBox(b[0], b[1], b[2], b[3]);
        if (caughtUp)
            break;
    }
}

void LightningSystem::draw(int, int)
{
    QM_ASSERT(pool.totalParticles <= pool.maxParticles);
    if (firstLive >= pool.maxParticles)
        return;
    int sx = boardView.scrollPosPixX, sy = boardView.scrollPosPixY;
    for (int i = firstLive; i < pool.totalParticles; ++i) {
        const Particle& p = pool.particles[i];
        if (!(p.life > 0) || !p.link)
            continue;
        int x0 = (int)p.link->x - sx, y0 = (int)p.link->y - sy;
        int x1 = (int)p.x - sx, y1 = (int)p.y - sy;
        // the glow first, so that the core stays on top
        if (p.vx >= 0.25f)
            drawLine(x0 + 1, y0, x1 + 1, y1, GLOW_COLOUR);
        // Width 1 gets both glow lines, 0.5 and 0.25 only the one on the right, and thinner
        // branches just the core.
        if (p.vx > 0.5f)
            drawLine(x0, y0 - 1, x1, y1 - 1, GLOW_COLOUR);
        drawLine(x0, y0, x1, y1, BOLT_COLOUR);
    }
}

void spawnLightning(int fromSid, int toSid, const char* soundName)
{
    const Squid* to = squidAt(toSid);
    const Squid* from = squidAt(fromSid);
    if (!isValidSid(toSid) || !isValidSid(fromSid) || to->isFree() || to->isDead() || from->isFree() ||
        from->isDead() || !effectsRoomForMore())
        return;
    float x0 = from->x * 16.0f, y0 = from->y * 11.0f;
    switch (from->getType()) {
    case TYPE_THUNDER_ARCHER:
        y0 -= 76;
        break;
    case TYPE_THUNDER_FENCE:
        y0 -= 48;
        break;
    case TYPE_RAIN_FLYER:
        y0 -= 48;
        x0 -= 5;
        break;
    default:
        break;
    }
    float x1 = to->x * 16.0f, y1 = to->y * 11.0f;
    y1 -= (to->getType() == TYPE_THUNDER_FENCE || to->getType() == TYPE_RAIN_FLYER) ? 48 : 16;
    keepIfRunning(new LightningSystem(fromSid, x0, y0, x1, y1, soundName, 0));
}

void spawnZap(int fromSid, int toSid) { spawnLightning(fromSid, toSid, "shortZap.wav"); }

void spawnZapBetween(int sid, int x0, int y0, int x1, int y1, float duration)
{
    const Squid* s = squidAt(sid);
    if (!isValidSid(sid) || s->isFree() || s->isDead() || !effectsRoomForMore())
        return;
    // draw subtracts the scroll position, so it is added here to turn screen points into absolute
    // pixels.
    float px = (float)boardView.scrollPosPixX, py = (float)boardView.scrollPosPixY;
    keepIfRunning(new LightningSystem(sid, x0 + px, y0 + py, x1 + px, y1 + py, "shortZap.wav", duration));
}
