/*
 * Lights small flames on a squid's picture, in numbers that follow its lost hit points. Two kinds
 * of particle share one pool: fixed sources, marked by the address of sourceTag and held in
 * picture coordinates, and flames, held in board pixels, which the sources throw off. step()
 * builds the mask on its first call, sets the screen box on its second, and from then on adjusts
 * the bands, spawns and moves flames while the box is on screen. draw() paints the flames and
 * skips the sources.
 */
#include "world/burning.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Squid.h"
#include "core/VeltType.h"
#include "display/ColorSort.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/effectsShrapnel.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/worldTick.h"

// What marks a source is this variable's address in the colour pointer; its value is not read.
uint8_t BurningSystem::sourceTag = 0;

namespace {

bool burningSquidLives(int sid)
{
    if (!isValidSid(sid))
        return false;
    const Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return false;
    // The cast is sound because forms were turned away above.
    return static_cast<const MainSquid*>(s)->hasHitPoints();
}

constexpr float SOURCE_LIFE = 9999.0f;

}  // namespace

int wantedBands(int hp, int maxHp, int w, int h, bool guy)
{
    // The divisor is about minus half the maximum, so the count rises as hit points fall. With a
    // maximum of 100 it is -50: 50 hit points give 6 - 5 = 1 band, 10 give 5, 0 gives 6. A maximum
    // of 0 gives 6 and avoids the division.
    int divisor = (2 * maxHp) / 4 - maxHp;
    int wanted = divisor != 0 ? 6 + (5 * hp) / divisor : 6;
    wanted = std::min(wanted, (w + h) / 5);
    wanted = std::max(wanted, 1);
    if (guy)
        wanted = 1;
    return wanted;
}

ColorList& BurningSystem::colours()
{
    static ColorList list;
    // The count doubles as the sign that the ramp has been built, so the work is done once and
    // shared by the burning effects.
    if (!list.count) {
        auto ramp = std::make_unique<ColorSort>(1.0, 0.451, 0.027, 1.0, 0.961, 0.459, 8, 2.4);
        delete[] list.colors;
        list.count = 8;
        list.colors = new uint8_t[(size_t)list.count + 1]();
        list.merge(ramp.get(), nullptr, nullptr);
    }
    return list;
}

BurningSystem::BurningSystem(int sid) : ParticleSystem(sid, burningSystemProcessType), burningSid(sid)
{
    pool.reserve(POOL_SIZE);
}

BurningSystem::~BurningSystem()
{
    delete[] mask;
    delete[] bands;
}

// Answers false outside the picture or without a mask, so callers may probe neighbouring pixels
// unchecked.
bool BurningSystem::opaque(int x, int y) const
{
    if (!mask || x < 0 || y < 0 || x >= w || y >= h)
        return false;
    return mask[(size_t)y * (size_t)w + (size_t)x] != 0xFF;
}

void BurningSystem::addSource(int x, int y)
{
    // A full pool drops the source quietly.
    Particle* p = pool.next();
    if (!p)
        return;
    p->x = (float)x;
    p->y = (float)y;
    p->vx = p->vy = 0;
    p->life = SOURCE_LIFE;
    p->colour = &sourceTag;
}

void BurningSystem::setUp()
{
    pool.clear();
    if (!burningSquidLives(burningSid))
        return;
    delete[] mask;
    delete[] bands;
    mask = nullptr;
    bands = nullptr;
    int hotX = 0, hotY = 0;
    mask = shapeToBuffer(burningSid, &w, &h, &hotX, &hotY);
    if (!mask) {
        w = h = 0;
    }
    ox = hotX;
    oy = hotY;
    bandCount = (w + h) / 5;
    // A tiny picture can have a bandCount of 0; the array still gets one element.
    bands = new uint8_t[(size_t)std::max(bandCount, 1)]();
    litCount = 0;
}

void BurningSystem::lightBands(int wanted)
{
    int l = std::max(w - 7, 8);
    l = std::min(l, w - 1);
    // The picture's size can hold the target below what is wanted: 16 by 11 gives l = 9 and (10 +
    // 9 - 2) / 5 = 3 bands at most.
    int target = std::min((h - 1 + l - 2) / 5, wanted);
    if (litCount >= target)
        return;
    // A picture too small for the bands' geometry gets no random tries.
    bool canTry = l > 0 && h - 1 > 2;
    for (int tries = 0; canTry && tries < 300 && litCount < target; ++tries) {
        int x = randomRange(0, l);
        int row = randomRange(2, h - 1);
        // A band is a diagonal stripe in which x + y, divided by 5, is the same. The stroke below
        // goes one right and one up at a time, so its sum stays constant and it never leaves its
        // band.
        int band = (row + x) / 5;
        if (band < 0 || band >= bandCount || !opaque(x, row + 1) || bands[band])
            continue;
        int n = randomRange(6, 10);
        int placed = 0;
        for (int j = 0; j < n; ++j) {
            // Halving j places two sources on a pixel, so more than 3 placed means the stroke
            // covered at least two pixels.
            int k = j / 2;
            if (x + k < w - 1 && row - k >= 0 && opaque(x + k, row - k)) {
                addSource(x + k, row - k);
                bands[band] = 1;
                ++placed;
            }
        }
        if (placed > 3)
            ++litCount;
        if (litCount >= target)
            return;
    }
    if (litCount >= target)
        return;
    // Out of tries: the first opaque pixels from the top each get a source.
    int given = 0;
    for (int y = 0; y <= h - 2 && given < 7; ++y)
        for (int x = 0; x < w && given < 7; ++x)
            if (opaque(x, y)) {
                addSource(x, y);
                // The band is taken, so that putting it out finds its flag.
                int band = (y + x) / 5;
                // The band count is rounded down, so a far corner can lie past the array: 7 by 7
                // has 2 flags, but x 6, y 5 falls in band 2.
                if (band < bandCount)
                    bands[band] = 1;
                ++given;
            }
}

// A source does not store its band; it is worked out again from x + y, both to choose the band and
// to find the other sources in it.
void BurningSystem::putOutOneBand()
{
    Particle* first = nullptr;
    for (int i = 0; i < pool.totalParticles; ++i) {
        Particle& p = pool.particles[i];
        if (p.life > 0 && p.colour == &sourceTag) {
            first = &p;
            break;
        }
    }
    if (!first)
        return;
    int band = ((int)first->y + (int)first->x) / 5;
    if (band < 0 || band >= bandCount || bands[band] != 1) {
        assertFailed("rowTaken[killRow] == 1", __FILE__, __LINE__);
        if (band < 0 || band >= bandCount)
            return;
    }
    bands[band] = 0;
    for (int i = 0; i < pool.totalParticles; ++i) {
        Particle& p = pool.particles[i];
        if (p.life > 0 && p.colour == &sourceTag && ((int)p.y + (int)p.x) / 5 == band) {
            p.life = 0;
            p.colour = nullptr;
        }
    }
}

void BurningSystem::adjustToDamage()
{
    const MainSquid* s = mainSquidAt(burningSid);
    bool guy = s->getGenus() & gGUY;
    int wanted = wantedBands(s->hitPoints, s->getMaxHitPoints(), w, h, guy);
    if (wanted == litCount)
        return;
    // Pictures under 3 rows, among them a missing mask with h = 0, have no room for a stroke, so
    // the count is just noted.
    if (h < 3) {
        litCount = wanted;
        return;
    }
    if (wanted > litCount)
        lightBands(wanted);
    else
        putOutOneBand();
}

void BurningSystem::step()
{
    if (phase == 0) {
        timer.start();
        setUp();
        phase = 1;
        return;
    }
    if (!burningSquidLives(burningSid))
        return;
    const MainSquid* s = mainSquidAt(burningSid);
    float sx = s->x * 16.0f, sy = s->y * 11.0f;
    zOrder = (int)s->z - 1;
    if (phase == 1) {
        setScreenBox(sx, sy, sx, sy);
        paused = true;
        phase = 2;
        return;
    }
    // This is the box left by the previous step, as the new one is not known until the flames have
    // moved.
    float corner[2] = {box[0], box[1]};
    if (!isBoxOnScreen(corner, box[2], box[3], showFrozenParticles ? 100 : 0)) {
        paused = true;
        return;
    }
    if (paused) {
        // Restarting the clock here keeps the time spent off screen from ageing and moving the
        // flames in one jump.
        timer.last = frameGameTime;
        paused = false;
    }
    timer.update();
    float d = timer.delta;
    adjustToDamage();

    float x0 = sx, y0 = sy, x1 = sx, y1 = sy;
    auto cover = [&](const Particle& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + 1);
        y1 = std::max(y1, p.y + 1);
    };
    // The bound is read once, so slots added beyond it during the loop wait for the next step.
    int live = pool.totalParticles;
    for (int i = 0; i < live; ++i) {
        Particle& p = pool.particles[i];
        if (!(p.life > 0))
            continue;
        if (p.colour == &sourceTag) {
            // The chance grows with the time passed: a delta of 0.07 gives 0.07 / 1.4, or 5
            // percent, per source.
            if (randomFloat(0.0f, 1.4f) < d) {
                // Reuse may hand back the very source being read, which must not be overwritten.
                Particle* f = pool.nextOrReuse();
                if (f && f != &p) {
                    f->x = p.x - (float)ox + sx;
                    f->y = p.y - (float)oy + sy;
                    f->vx = 0;
                    f->vy = -2.0f;
                    f->life = randomFloat(4.0f, 9.0f);
                    f->colour = nullptr;
                    cover(*f);
                }
            }
            // Sources skip the ageing below, so they last until their band is put out.
            continue;
        }
        p.life -= d;
        p.vx += windGust;
        p.x += p.vx * d;
        p.y += p.vy * d;
        cover(p);
    }
    x1 += 2;
    y1 += 1;
    // The box is kept at least 17 pixels wide, and its top is raised by 2 because a flame is drawn
    // up to two pixels above its position.
    x0 = std::min(x0, x1 - 17);
    y0 -= 2;
    setScreenBox(x0, y0, x1, y1);
}

void BurningSystem::draw(int, int)
{
    const ColorList& ramp = colours();
    int vx = boardView.scrollPosPixX, vy = boardView.scrollPosPixY;
    for (int i = 0; i < pool.totalParticles; ++i) {
        const Particle& p = pool.particles[i];
        if (!(p.life > 0) || p.colour == &sourceTag)
            continue;
        // 9 is also the longest life a flame is given, so the ramp spans a whole life.
        uint32_t c = (uint32_t)ramp.pick(p.life, 9.0f);
        int X = (int)p.x - vx, Y = (int)p.y - vy;
        // A flame that does not fit wholly inside the clip rectangle is left out, so putPixel
        // needs no further test.
        if (X < clipRect.x0 || X + 1 >= clipRect.x1 || Y - 2 < clipRect.y0 || Y >= clipRect.y1)
            continue;
        putPixel(X, Y, c);
        putPixel(X + 1, Y, c);
        putPixel(X, Y - 1, c);
        putPixel(X + 1, Y - 1, c);
        putPixel(X, Y - 2, c);
    }
}

BurningSystem* startBurning(int sid)
{
    if (!isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isDead() || !effectsRoomForMore())
        return nullptr;
    return keepIfRunning(new BurningSystem(sid));
}

namespace {
Squid* burningFactory(int sid, int)
{
    startBurning(sid);
    // The effect is no squid, so the factory has none to hand back, even when it succeeded.
    return nullptr;
}
}  // namespace

void registerBurningFactory() { registerTypeFactory(burningSystemProcessType, &burningFactory); }
