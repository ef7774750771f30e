/*
 * Lets a squid appear pixel by pixel in step with its hit points. setUp copies the shape into mask
 * and starts with an empty displayBuffer and a few waiting pixels near the bottom. Each run
 * activates waiting pixels, which brings their neighbours into the queue, and draw copies
 * displayBuffer to the screen. In records the first active entries are growing and those up to
 * count are waiting; the swaps in run preserve that split. The effect ends once the squid loses
 * DF_ABSTRACT.
 */
#include "display/effectsBuild.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/squid.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/effectsShrapnel.h"
#include "shell/random.h"
#include "shell/trace.h"

namespace {

bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    const Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

}  // namespace

ColorList& BuildSystem::colours()
{
    // One list shared by the build systems, filled on first use.
    static ColorList list;
    if (!list.count)
        buildTwoRampList(list, 0, 0, 255, 255, 255, 255, 8, 128, 128, 128, 3);
    return list;
}

BuildSystem::BuildSystem(int sid, float tmin, float tmax) : ParticleSystemBase(sid, buildSystemProcessType)
{
    timerMinimum = tmin;
    timerMaximum = tmax;
    colorList = &colours();
    // Without a live squid nothing is set up, and run and draw return early.
    if (liveSquid(sid))
        setUp(sid);
}

BuildSystem::~BuildSystem()
{
    delete[] records;
    delete[] mask;
    delete[] displayBuffer;
}

void BuildSystem::setUp(int sid)
{
    mask = shapeToBuffer(sid, &width, &height, &hotX, &hotY);
    int n = width * height;
    // Index of the first pixel in the bottom row; spreadFrom does not spread from there on.
    limit = width * (height - 1);
    displayBuffer = new uint8_t[(size_t)n];
    std::memset(displayBuffer, 255, (size_t)n);
    const Squid* s = squidAt(sid);
    setScreenBoxAt(s->x * 16.0f, s->y * 11.0f);
    zOrder = (int8_t)s->z;

    total = 0;
    for (int i = 0; i < n; ++i)
        total += mask[i] != 255;
    // Records are reused as pixels finish, so a fraction is enough: 6000 pixels get 1000 records,
    // 1200 get the minimum of 500.
    capacity = std::max(total / 6, 500);
    records = new BuildPixel[(size_t)capacity];
    count = 0;

    // The last pixel is shown from the start and removed from the mask, so it never gets a record.
    displayBuffer[n - 1] = mask[n - 1];
    mask[n - 1] = 255;

    int middle = (width - 1) / 2;
    for (int k = 0; k < width; ++k) {
        // Goes outward from the middle: width 5 gives the columns 2, 3, 1, 4, 0.
        int column = middle + ((k & 1) ? (k + 1) / 2 : -(k / 2));
        if (column < 0 || column >= width)
            continue;
        // Seeds the lowest solid pixel of the column, searching the lower two thirds: for height
        // 30, rows 29 down to 11.
        for (int row = height - 1; row > height / 3; --row) {
            int p = row * width + column;
            if (mask[p] != 255) {
                makeWaiting(p);
                break;
            }
        }
    }
    // randomInt needs a range above zero, hence the test on count.
    if (count > 0)
        for (int k = 0; k < width; ++k)
            std::swap(records[randomInt((uint32_t)count)], records[randomInt((uint32_t)count)]);
}

void BuildSystem::makeWaiting(int p)
{
    if (count >= capacity || p < 0 || p >= width * height)
        return;
    BuildPixel& r = records[count++];
    r.state = 0;
    r.timer = randomFloat(timerMinimum, timerMaximum);
    r.display = displayBuffer + p;
    r.colour = mask[p];
    // Clearing the mask entry means a pixel is queued once. If the records are full, the early
    // return leaves the entry in place and another neighbour can still reach it later.
    mask[p] = 255;
    ++taken;
}

// Spreads right, left and up but not down, so the shape grows upward from its seeds. The bounds
// keep i - width inside the buffer.
void BuildSystem::spreadFrom(int i)
{
    if (i <= width || i >= limit)
        return;
    for (int p : {i + 1, i - 1, i - width})
        if (mask[p] != 255)
            makeWaiting(p);
}

void BuildSystem::run()
{
    if (!mask || !liveSquid(attachToSid))
        return;
    MainSquid* s = mainSquidAt(attachToSid);
    float left = s->x * 16.0f - (float)hotX, top = s->y * 11.0f - (float)hotY;
    // The timer starts on the first run, so the wait since construction does not count as growth
    // time.
    if (!buildStarted) {
        timer.start();
        buildStarted = 1;
    }
    timer.update();
    const float delta = timer.delta;

    // a piece whose maximum is 1 or less has nothing to grow through
    int maxHp = s->getMaxHitPoints();
    // The full shape is due at one point below the maximum: with a maximum of 101, 50 hit points
    // and 2000 pixels, 1000 are due.
    int target = maxHp > 1 ? (int)((float)s->hitPoints / (float)(maxHp - 1) * (float)total) : total;
    while (taken < target && count > active && count < capacity) {
        int pick = active + (int)randomInt((uint32_t)(count - active));
        // Spreading comes before the swap; it appends at the end, so index pick still names the
        // same record.
        spreadFrom((int)(records[pick].display - displayBuffer));
        records[pick].state = 1;
        std::swap(records[pick], records[active]);
        ++active;
    }

    for (int i = 0; i < active;) {
        BuildPixel& r = records[i];
        r.timer -= delta;
        if (r.timer > 0) {
            *r.display = (uint8_t)colorList->pick(r.timer, timerMaximum);
            ++i;
            continue;
        }
        *r.display = r.colour;
        // The last growing record fills the gap and the last waiting one takes its place, which
        // keeps both groups unbroken. i stays put because it now holds a record not yet handled.
        records[i] = records[active - 1];
        records[active - 1] = records[count - 1];
        --active;
        --count;
    }
    for (int i = active; i < count; ++i) {
        BuildPixel& r = records[i];
        r.timer -= delta;
        if (r.timer <= 0)
            r.timer += randomFloat(0, timerMaximum) + delta;
        *r.display = (uint8_t)colorList->pick(r.timer, timerMaximum);
    }

    setScreenBox(left, top, left + (float)width, top + (float)height);
    if (!(s->displayFlags & DF_ABSTRACT))
        kill(pfCLIENT_POP);
}

void BuildSystem::draw(int, int)
{
    QM_ASSERT(count <= capacity);
    if (!displayBuffer || !liveSquid(attachToSid))
        return;
    const Squid* s = squidAt(attachToSid);
    int x = (int)(s->x * 16.0f) - boardView.scrollPosPixX - hotX;
    int y = (int)(s->y * 11.0f) - boardView.scrollPosPixY - hotY;
    bltFromBufferWithClearToScreen(x, y, displayBuffer, width, 0, 0, width, height);
}

static void spawnBuild(int sid, float tmin, float tmax)
{
    if (!liveSquid(sid) || !squidAt(sid)->wantsEffect() || !effectsRoomForMore())
        return;
    keepIfRunning(new BuildSystem(sid, tmin, tmax));
}

// Timers run from 2 to 9 here and from 1.3 to 2 in the quick form. The upper limit also sets the
// scale for the colour pick.
void spawnBuildEffect(int sid) { spawnBuild(sid, 2.0f, 9.0f); }
void spawnQuickBuildEffect(int sid) { spawnBuild(sid, 1.3f, 2.0f); }
