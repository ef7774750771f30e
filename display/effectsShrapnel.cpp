/*
 * Copies a squid's current picture into a palette buffer and sends its opaque pixels off as
 * particles. Both constructors do the whole emission: shapeToBuffer draws the picture off screen,
 * then pixels get a start position, velocity and life. After that run moves and ages them, fits
 * the screen box round the survivors and kills the effect when none is left. Particle colours are
 * pointers into the buffer, so it has to stay allocated until the system is destroyed. The
 * spawners check that the squids live and that there is room before they construct a system.
 */
#include "display/effectsShrapnel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/squid.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/effectsSquids.h"
#include "shell/random.h"
#include "shell/trace.h"

namespace {

uint32_t effectRandState = 0x2545F491;

// While one lives, all drawing goes into the given buffer.
class BufferDrawScope {
public:
    // The old state is saved before anything is redirected, since the lines below overwrite the
    // globals that drawing works with. The window takes the last column and row (w - 1, h - 1),
    // the clip and the pitch the full size.
    BufferDrawScope(uint8_t* buffer, int w, int h)
    {
        window_ = screenWindow;
        pane_ = screenPane;
        clip_ = clipRect;
        modeFlags_ = screenModeFlags;
        drawBits_ = drawBits;
        drawWidth_ = drawWidth;
        drawPitch_ = drawPitch;
        drawHeight_ = drawHeight;
        screenWindow = RasterWindow{buffer, w - 1, h - 1, 1, 1};
        setClipRect(0, 0, w, h);
        screenModeFlags = 0;
        drawBits = buffer;
        drawWidth = drawPitch = w;
        drawHeight = h;
    }
    // Runs at the end of the inner block in shapeToBuffer; if the globals stayed redirected, later
    // screen drawing would land in the buffer.
    ~BufferDrawScope()
    {
        screenWindow = window_;
        clipRect = clip_;
        screenPane = pane_;
        screenModeFlags = modeFlags_;
        drawBits = drawBits_;
        drawWidth = drawWidth_;
        drawPitch = drawPitch_;
        drawHeight = drawHeight_;
    }
    BufferDrawScope(const BufferDrawScope&) = delete;
    BufferDrawScope& operator=(const BufferDrawScope&) = delete;

private:
    RasterWindow window_;
    RasterPane pane_;
    ScreenRect clip_;
    uint32_t modeFlags_;
    uint8_t* drawBits_;
    int drawWidth_, drawPitch_, drawHeight_;
};

float unitRand() { return (float)effectRand() / 32767.0f; }

bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    const Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

int countOpaque(const uint8_t* b, int n)
{
    int c = 0;
    for (int i = 0; i < n; ++i)
        c += b[i] != 255;
    return c;
}

// any tells an empty box from a real one: without it the zeros that callers start with would
// stretch the box to the board's origin.
void growBox(float b[4], bool& any, float x0, float y0, float x1, float y1)
{
    if (!any) {
        b[0] = x0, b[1] = y0, b[2] = x1, b[3] = y1;
        any = true;
        return;
    }
    b[0] = std::min(b[0], x0);
    b[1] = std::min(b[1], y0);
    b[2] = std::max(b[2], x1);
    b[3] = std::max(b[3], y1);
}

void drawPixels(const ParticlePool& pool)
{
    int sx = boardView.scrollPosPixX, sy = boardView.scrollPosPixY;
    for (int i = 0; i < pool.totalParticles; ++i) {
        const Particle& p = pool.particles[i];
        if (p.life > 0 && p.colour)
            putPixel((int)p.x - sx, (int)p.y - sy, *p.colour);
    }
}

}  // namespace

// A linear congruential step that relies on unsigned wrap-around. Bits 16 to 30 are returned
// because the low bits of such a generator repeat after short cycles.
int effectRand()
{
    effectRandState = effectRandState * 1103515245u + 12345u;
    return (int)((effectRandState >> 16) & 0x7FFF);
}

void seedEffectRand(uint32_t seed) { effectRandState = seed; }

uint8_t* shapeToBuffer(int sid, int* width, int* height, int* hotX, int* hotY)
{
    Squid* slot = isValidSid(sid) ? squidAt(sid) : nullptr;
    bool live = slot && !slot->isFree() && !slot->isForm();
    MainSquid* s = live ? static_cast<MainSquid*>(slot) : nullptr;
    const VeltType* t = s ? &s->getVeltType() : nullptr;
    if (!s || !t->shapeTable || t->shapeCount() == 0 || s->frame >= t->numFrames ||
        s->frame >= t->shapeCount()) {
        *width = *height = 8;
        *hotX = *hotY = 4;
        uint8_t* b = new uint8_t[64];
        std::memset(b, 255, 64);
        return b;
    }
    const ShapeTable* st = t->shapeTable;
    // The zoom is 16.16 fixed point: at 0x8000 a frame 40 wide becomes 20. 64 bits keep the
    // product from overflowing before the shift.
    int64_t z = boardView.zoom;
    int w = (int)((frameWidth(st, s->frame) * z) >> 16);
    int h = (int)((frameHeight(st, s->frame) * z) >> 16);
    int hx = (int)((frameHotX(st, s->frame) * z) >> 16);
    int hy = (int)((frameHotY(st, s->frame) * z) >> 16);
    // A small zoom can shift a size down to 0, and emitAt divides by the height.
    w = std::max(w, 1);
    h = std::max(h, 1);
    uint8_t* buffer = new uint8_t[(size_t)w * (size_t)h];
    std::memset(buffer, 255, (size_t)w * (size_t)h);
    {
        BufferDrawScope scope(buffer, w, h);
        int frame = s->frame;
        bool overdraw = s->displayFlags & DF_OVERDRAW;
        if (overdraw) {
            frame = s->getDisplayFrame();
        }
        // The frame may have been replaced since the range check above, so it is tested again
        // before drawing.
        if (frame >= 0 && frame < t->shapeCount()) {
            int owner = s->getPlayerId();
            const uint8_t* table =
                owner > 0 && owner <= 8 ? typeRemapTable(s->getType(), playerColourSlots[owner]) : nullptr;
            if (table) {
                setShapeRemapTable(table);
                drawShapeRemapped(st, frame, hx, hy);
            } else {
                drawShape(st, frame, hx, hy);
            }
        }
        if (overdraw)
            s->drawOverdraw(hx, hy);
    }
    *width = w;
    *height = h;
    *hotX = hx + (int)((t->hotSpotX * z) >> 16);
    *hotY = hy + (int)((t->hotSpotY * z) >> 16);
    // Drawing used the frame's own hot spot; the caller gets that plus the type's, because it
    // places the picture against the squid's position.
    return buffer;
}

// ---- shrapnel -----------------------------------------------------------------------------

FlyingShrapnelSystem::FlyingShrapnelSystem(int sid, int v)
    : PlaceholderParticleSystem(sid, flyingShrapnelSystemProcessType)
{
    static const float gravities[3] = {6.0f, 0.24f, 1.2f};
    variant = std::clamp(v, 0, 2);
    gravity = gravities[variant];
    buffer = shapeToBuffer(sid, &width, &height, &hotX, &hotY);
    const Squid* s = squidAt(sid);
    float px = s->x * 16.0f, py = s->y * 11.0f;
    setScreenBoxAt(px, py);
    int left = (int)px - hotX, top = (int)py - hotY;
    int n = width * height;
    pool.reserve(std::max(countOpaque(buffer, n), 1));
    // Taken pixels are overwritten with 255 in this copy and not in buffer, whose bytes the
    // particles go on reading as their colours.
    marks = new uint8_t[(size_t)n];
    std::memcpy(marks, buffer, (size_t)n);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (marks[row * width + column] != 255)
                emitAt(buffer + row * width + column, marks + row * width + column, left, top, column, row, width,
                       height);
    delete[] marks;
    // The destructor deletes marks too, so it must be null from here on.
    marks = nullptr;
    timer.start();
}

FlyingShrapnelSystem::~FlyingShrapnelSystem()
{
    delete[] buffer;
    delete[] marks;
}

void FlyingShrapnelSystem::emitAt(uint8_t*, uint8_t*, int left, int top, int column, int row, int w, int h)
{
    float vx = 0, vy = 0, life = 0;
    // Variant 0 throws pixels up and away from the middle: at width 40, column 30 gets vx 3.
    // Variant 1 starts at rest and lets lower rows expire sooner: at height 40 a life reaches
    // about 25 in row 0 but 5.6 in row 39. The default drifts sideways, faster towards the bottom,
    // with a life between 3.5 and g, where g falls from 24.5 in the top row towards 12.5.
    switch (variant) {
    case 0:
        vx = (float)(column - w / 2) * 0.3f;
        vy = (float)(row - h / 2) * 0.3f - randomFloat(20, 26);
        life = unitRand() * 5 + 0.5f;
        break;
    case 1:
        life = (unitRand() * 2.4f + 0.1f) * std::sqrt((float)(h - row + 1) / (float)h) * 10;
        break;
    default: {
        vx = (float)row / (float)h;
        float g = (1 - (float)row / (float)h) * 12 + 12.5f;
        life = unitRand() * std::fabs(3.5f - g) + std::min(g, 3.5f);
        break;
    }
    }
    coverBlock(left, top, column, row, vx, vy, life);
}

void FlyingShrapnelSystem::coverBlock(int left, int top, int column, int row, float vx, float vy, float life)
{
    int c = 0;
    int columnBound;
    // The bounds are drawn afresh after each row and each column. A bound is 3, 4 or 5, so a run
    // stops after 3 at the earliest and 5 at the latest, and the columns of a block end at uneven
    // depths. The block's pixels share one velocity, which keeps the clump together while it
    // flies.
    do {
        int r = 0;
        int rowBound;
        do {
            int cx = column + c, ry = row + r;
            if (cx > 0 && ry > 0 && cx < width && ry < height) {
                uint8_t* mark = marks + ry * width + cx;
                // Pixels are marked before the pool is asked, so later blocks that overlap this
                // one skip them.
                if (*mark != 255) {
                    *mark = 255;
                    if (Particle* p = pool.next()) {
                        p->x = (float)(left + cx);
                        p->y = (float)(top + ry);
                        p->vx = vx;
                        p->vy = vy;
                        p->life = life + unitRand();
                        p->colour = buffer + ry * width + cx;
                    }
                }
            }
            ++r;
            rowBound = effectRand() % 3 + 3;
        } while (r < rowBound);
        ++c;
        columnBound = effectRand() % 3 + 3;
    } while (c < columnBound);
}

void FlyingShrapnelSystem::run()
{
    if (!liveSquid(attachToSid))
        return;
    timer.update();
    float b[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < pool.totalParticles; ++i) {
        Particle& p = pool.particles[i];
        if (!(p.life > 0))
            continue;
        p.life -= timer.delta;
        p.vy += gravity * timer.delta;
        p.x += p.vx * timer.scaledDelta;
        p.y += p.vy * timer.scaledDelta;
        if (!(p.life > 0))
            continue;
        growBox(b, any, (float)((int)p.x - 3), (float)((int)p.y - 3), (float)((int)p.x + 3), (float)((int)p.y + 3));
    }
    if (!any) {
        kill(pfCLIENT_POP);
        return;
    }
    setScreenBox(b[0], b[1], b[2], b[3]);
}

void FlyingShrapnelSystem::draw(int, int) { drawPixels(pool); }

// ---- dissolve -----------------------------------------------------------------------------

DissolveSystem::DissolveSystem(int sid, int postSid, int otherPostSid, int horizontal)
    : PlaceholderParticleSystem(sid, dissolveSystemProcessType)
{
    buffer = shapeToBuffer(sid, &width, &height, &hotX, &hotY);
    const Squid* s = squidAt(sid);
    float px = s->x * 16.0f, py = s->y * 11.0f;
    setScreenBoxAt(px, py);
    float left = (float)((int)px - hotX), top = (float)((int)py - hotY);
    const Squid* post = squidAt(postSid);
    const Squid* other = squidAt(otherPostSid);
    float Px = post->x * 16.0f - 20.8f, Py = post->y * 11.0f - 36.3f;
    float Qx = other->x * 16.0f - 20.8f, Qy = other->y * 11.0f - 36.3f;
    float H, K, L;
    int block, U;
    // H and K are the distances from the picture's left (or top) edge back to the first post and
    // on to the other; L is the first post's offset across the split and serves both halves. block
    // lets the split line shift by up to a quarter of the size, which makes it ragged.
    if (horizontal) {
        H = left - Px;
        K = Qx - left;
        L = std::trunc(Py - top);
        block = std::max(width / 4, 1);
        U = width / 2;
    } else {
        H = top - Py;
        K = Qy - top;
        L = std::trunc(Px - left);
        block = std::max(height / 4, 1);
        U = height / 2;
    }
    // a picture one pixel across has no halves: everything goes one way
    float u = (float)std::max(U, 1);
    int n = width * height;
    particleCount = countOpaque(buffer, n);
    pool.reserve(particleCount);
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < height; ++j) {
            uint8_t* pixel = buffer + j * width + i;
            if (*pixel == 255)
                continue;
            Particle* p = pool.next();
            if (!p)
                continue;
            float R = randomFloat(1.0f, 1.3f);
            int S = randomRange(-block, block);
            int k = horizontal ? i : j;   // along the split
            int m = horizontal ? j : i;   // across it
            // Pixels further from the split move faster. With width 40, column 10 on the near
            // side, H 100 and R 1, V is (10 / 20 + 1) * 10 = 15, the distance 110 and the life
            // 7.33. With L 30 and row 8, cross is 22 / 7.33 = 3, so the pixel arrives in both
            // directions as its life ends.
            float V = ((float)std::abs(k - U) / u + R) * 10;
            float distance, speed;
            if (k + S < U) {
                distance = (float)k + H;
                speed = -V;
            } else {
                distance = K - (float)k;
                speed = V;
            }
            float life = distance / V;
            // a pixel already at (or past) its post has no way to go
            float cross = life > 0 ? (L - (float)m) / life : 0.0f;
            p->x = left + (float)i;
            p->y = top + (float)j;
            p->vx = horizontal ? speed : cross;
            p->vy = horizontal ? cross : speed;
            p->life = life > 0 ? life : 0.0f;
            p->colour = pixel;
        }
}

DissolveSystem::~DissolveSystem() { delete[] buffer; }

void DissolveSystem::run()
{
    if (!buffer || !liveSquid(attachToSid))
        return;
    // The clock starts with the first run call, so time between construction and that call does
    // not eat into the lives.
    if (!dissolveStarted) {
        timer.start();
        dissolveStarted = 1;
    }
    timer.update();
    float b[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < pool.totalParticles; ++i) {
        Particle& p = pool.particles[i];
        if (!(p.life > 0))
            continue;
        p.life -= timer.delta;
        p.x += p.vx * timer.scaledDelta;
        p.y += p.vy * timer.scaledDelta;
        if (!(p.life > 0))
            continue;
        growBox(b, any, (float)(int)p.x, (float)(int)p.y, (float)((int)p.x + 1), (float)((int)p.y + 1));
    }
    if (!any) {
        kill(pfCLIENT_POP);
        return;
    }
    setScreenBox(b[0], b[1], b[2], b[3]);
}

void DissolveSystem::draw(int, int) { drawPixels(pool); }

// ---- spawners -----------------------------------------------------------------------------

static void spawnShrapnelVariant(int sid, int variant)
{
    if (variant < 0 || variant > 2) {
        assertFailed("0", __FILE__, __LINE__);
        return;
    }
    if (!liveSquid(sid) || !effectsRoomForMore())
        return;
    keepIfRunning(new FlyingShrapnelSystem(sid, variant));
}

void spawnShrapnel(int sid)
{
    if (!liveSquid(sid))
        return;
    // The animation is asked for before the shrapnel's own room check, so a refused shrapnel does
    // not cancel it.
    spawnAnimAtSquid(sid, 1, 0.04f);
    spawnShrapnelVariant(sid, 0);
}

void spawnShrapnelLowGravity(int sid) { spawnShrapnelVariant(sid, 1); }
void spawnShrapnelMidGravity(int sid) { spawnShrapnelVariant(sid, 2); }

void spawnDissolve(int sid, int postSid, int otherPostSid, int horizontal)
{
    // All three must be live because the constructor reads the picture of the first and the
    // positions of all of them.
    if (!liveSquid(sid) || !liveSquid(postSid) || !liveSquid(otherPostSid) || !effectsRoomForMore())
        return;
    keepIfRunning(new DissolveSystem(sid, postSid, otherPostSid, horizontal));
}
