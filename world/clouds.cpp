/*
 * Draws a scrolling, tiled cloud map and brightens its palette shades for a lightning flash. The
 * map is made on first use; ticks then shift its bytes and mark rows in the shared cloudBackdrop,
 * and drawing copies either whole tiles or the marked rows. clearCloudDirtyRows has to follow the
 * drawing, since it takes the marks off what was drawn. The flash touches no map bytes: a kernel
 * process raises the palette entries of the cloud shades and walks them back toward the saved
 * colours by frame time.
 */
#include "world/clouds.h"

#include <algorithm>
#include <cstring>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "net/state.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/memalloc.h"
#include "shell/options.h"
#include "shell/trace.h"

// A permutation of 0..15, so sixteen shifts in a row visit each of the 512 run numbers once. A
// repeated entry would leave some runs standing still.
const int cloudRowPhases[16] = {0, 8, 4, 12, 1, 11, 5, 15, 3, 10, 2, 7, 14, 9, 6, 13};

CloudBackdrop cloudBackdrop;

namespace {

// a mod 512, also for a negative a.
int wrapRow(long a) { return (int)(((a % CLOUD_MAP_SIZE) + CLOUD_MAP_SIZE) % CLOUD_MAP_SIZE); }

// The map from the cloud picture, or null when there is none of the right size.
uint8_t* loadCloudPicture()
{
    const char* path = configText("CloudFileSpec");
    if (!path || !*path || whereIsFile(path) == FILE_MISSING)
        return nullptr;
    int w = 0, h = 0;
    uint8_t* bits = loadGifBitmap(path, &w, &h);
    if (!bits)
        return nullptr;
    // The size has to match exactly, because the copy below takes CLOUD_MAP_BYTES whatever the
    // picture holds.
    if (w != CLOUD_MAP_SIZE || h != CLOUD_MAP_SIZE) {
        trace(TRACE_ERROR, "ERROR: cloud picture %s is %d x %d pixels (512 x 512 expected): not used\n", path, w,
              h);
        memFree(bits);
        return nullptr;
    }
    // The pixels move into a new[] array because freeCloudMap releases the map with delete[],
    // while the loader's buffer goes back through memFree.
    uint8_t* map = new uint8_t[CLOUD_MAP_BYTES];
    std::memcpy(map, bits, CLOUD_MAP_BYTES);
    memFree(bits);
    return map;
}

void tileMap(int x0, int y0, int x1, int y1, int scrollX, int scrollY)
{
    CloudBackdrop& c = cloudBackdrop;
    const uint8_t* map = c.cloudMap;
    // Tile edges on both sides of the rectangle: with y0 = 100, y1 = 600 and scrollY = 30 the
    // first top is 100 - 130 = -30 and the limit 600 + 511 - 117 = 994, so tiles start at -30 and
    // 482.
    const int firstTop = y0 - wrapRow((long)y0 + scrollY);
    const int rowLimit = y1 + (CLOUD_MAP_SIZE - 1) - wrapRow((long)y1 + scrollY + (CLOUD_MAP_SIZE - 1));
    const int firstColumn = x0 - wrapRow((long)x0 + scrollX);
    const int columnLimit = x1 + (CLOUD_MAP_SIZE - 1) - wrapRow((long)x1 + scrollX + (CLOUD_MAP_SIZE - 1));
    for (int t = firstTop; t < rowLimit; t += CLOUD_MAP_SIZE) {
        // Whole tiles reach past the rectangle and rely on the clip set in drawInto. rowDrawn is
        // left alone here, so rows that were dirty stay so and are drawn again in the next frame.
        if (c.fullRedraw) {
            for (int col = firstColumn; col < columnLimit; col += CLOUD_MAP_SIZE)
                bltFromBufferToScreen(col, t, map, CLOUD_MAP_SIZE, 0, 0, CLOUD_MAP_SIZE, CLOUD_MAP_SIZE);
            c.fullDrawn = 1;
            continue;
        }
        // Only the map rows that land inside the rectangle are drawn (and
        // count as drawn): a dirty row outside it stays dirty.
        const int from = std::max(0, y0 - t), to = std::min((int)CLOUD_MAP_SIZE, y1 - t);
        for (int i = from; i < to; ++i) {
            if (!c.rowDirty[i])
                continue;
            for (int col = firstColumn; col < columnLimit; col += CLOUD_MAP_SIZE)
                bltFromBufferToScreen(col, t + i, map, CLOUD_MAP_SIZE, 0, i, CLOUD_MAP_SIZE, i + 1);
            c.rowDrawn[i] = 1;
        }
    }
}

// Both drawings: clip to the rectangle, lock the target, tile, undo.
void drawInto(int x0, int y0, int x1, int y1, int scrollX, int scrollY, bool cloudLayer)
{
    if (x1 <= x0 || y1 <= y0)
        return;
    // Making the map also requests a full redraw, so the first drawing copies whole tiles.
    if (!cloudBackdrop.cloudMap)
        ensureCloudMap();
    const ScreenRect saved = clipRect;
    setClipRect(x0, y0, x1, y1);
    if (cloudLayer)
        lockCloudSurface();
    else
        lockScreen();
    tileMap(x0, y0, x1, y1, scrollX, scrollY);
    if (cloudLayer)
        unlockCloudSurface();
    else
        unlockScreen();
    setClipRect(saved.x0, saved.y0, saved.x1, saved.y1);
}

bool fullScreen() { return (screenModeFlags & SM_DIRECT_DRAW) != 0; }

}  // namespace

// ------------------------------------------------------------ the map

void ensureCloudMap()
{
    CloudBackdrop& c = cloudBackdrop;
    if (!c.cloudMap) {
        c.cloudMap = loadCloudPicture();
        if (!c.cloudMap) {
            // The pointer is set before the warm-up, because tickCloudBackdrop calls back into
            // this function while it is null.
            c.cloudMap = new uint8_t[CLOUD_MAP_BYTES];
            std::memset(c.cloudMap, CLOUD_FIRST_SHADE, CLOUD_MAP_BYTES);
            // A fury of 0 or less would divide by zero: such a map is not
            // warmed up at all.
            const int ticks = cloudFury > 0 ? 10000 / cloudFury : 0;
            for (int k = 0; k < ticks; ++k)
                tickCloudBackdrop();
        }
    }
    requestCloudRedraw();
}

void tickCloudBackdrop()
{
    if (!cloudBackdrop.cloudMap)
        ensureCloudMap();
    for (int k = 0; k < cloudSpeed; ++k)
        shiftCloudRows();
}

void shiftCloudRows()
{
    CloudBackdrop& c = cloudBackdrop;
    if (!c.cloudMap)
        return;
    c.rowPhase = (c.rowPhase + 1) & 15;
    const int r = cloudRowPhases[c.rowPhase];
    uint8_t* map = c.cloudMap;
    const long last = CLOUD_MAP_BYTES - 1;
    // The last run reads one byte past its own end, at the last address. Copying the first byte
    // there makes the map wrap around.
    map[last] = map[0];
    for (int k = 0; k < 32; ++k) {
        const int j = r + 16 * k;
        // Runs are cut at the end of the map: run 265 starts at 262085 and stops at 262143, and
        // later ones come out empty.
        const long from = std::min((long)CLOUD_SHIFT_RUN * j, last);
        const long to = std::min((long)CLOUD_SHIFT_RUN * j + CLOUD_SHIFT_RUN, last);
        if (to > from)
            std::memmove(map + from, map + from + 1, (size_t)(to - from));
        c.rowDirty[j] = 1;
    }
}

void drawCloudBackdrop(int x0, int y0, int x1, int y1, int scrollX, int scrollY)
{
    drawInto(x0, y0, x1, y1, scrollX, scrollY, false);
}

void drawCloudLayer(int x0, int y0, int x1, int y1, int scrollX, int scrollY)
{
    drawInto(x0, y0, x1, y1, scrollX, scrollY, true);
}

bool isCloudRowDirty(int screenY, int scrollY)
{
    return cloudBackdrop.fullRedraw || cloudBackdrop.rowDirty[wrapRow((long)screenY + scrollY)];
}

void clearCloudDirtyRows()
{
    CloudBackdrop& c = cloudBackdrop;
    for (int i = 0; i < CLOUD_MAP_SIZE; ++i)
        if (c.rowDrawn[i]) {
            c.rowDrawn[i] = 0;
            c.rowDirty[i] = 0;
        }
    // A full redraw ends only once it was really drawn; a request still waiting survives the
    // frame.
    if (c.fullDrawn) {
        c.fullRedraw = 0;
        c.fullDrawn = 0;
    }
}

void requestCloudRedraw()
{
    cloudBackdrop.fullRedraw = 1;
    // Cleared so that a request made after this frame's drawing is not ended by
    // clearCloudDirtyRows.
    cloudBackdrop.fullDrawn = 0;
}

void freeCloudMap()
{
    delete[] cloudBackdrop.cloudMap;
    cloudBackdrop.cloudMap = nullptr;
}

void reloadCloudMap() { tickCloudBackdrop(); }

// ------------------------------------------------------------ the flash

int currentPlayerSquid()
{
    if (!inFortMode && !inBattleMode && !inMetamapMode)
        return 0;
    const int sid = myPlayerSid();
    if (sid <= 0 || !processSquids::isValid(sid) || processSquids::isFree(sid) || processSquids::isDead(sid))
        return 0;
    return sid;
}

// The count is held to the length of the saved and working arrays.
PaletteFlasher::PaletteFlasher(int first, int n, int brighten, double flashPeriod)
    : firstIndex(first), count(std::clamp(n, 0, (int)CLOUD_SHADE_COUNT)), offset(brighten), period(flashPeriod)
{
}

PaletteFlasher::~PaletteFlasher()
{
    // Still set only when the flash was started and run did not reach its end.
    if (modified && fullScreen())
        setPaletteEntries(0, 256, nullptr, 1);
}

int PaletteFlasher::start()
{
    lastStep = frameRealTime;
    stepTime = period / (double)CLOUD_FLASH_STEPS;
    getPaletteEntries(firstIndex, count, saved);
    std::memcpy(working, saved, sizeof saved);
    modified = 1;
    // Channels stop at 255: 220 brightened by 64 becomes 255 and is back at 220 after 35 steps.
    auto brighten = [this](uint8_t& b) { b = (uint8_t)std::clamp(b + offset, 0, 255); };
    for (int i = 0; i < count; ++i) {
        brighten(working[i].rgbRed);
        brighten(working[i].rgbGreen);
        brighten(working[i].rgbBlue);
    }
    stepsLeft = CLOUD_FLASH_STEPS;
    return 1;
}

void PaletteFlasher::run()
{
    double elapsed = frameRealTime - lastStep;
    if (elapsed > stepTime) {
        auto toward = [](uint8_t& b, uint8_t goal) {
            if (b < goal)
                ++b;
            else if (b > goal)
                --b;
        };
        while (stepsLeft > 0) {
            for (int i = 0; i < count; ++i) {
                toward(working[i].rgbRed, saved[i].rgbRed);
                toward(working[i].rgbGreen, saved[i].rgbGreen);
                toward(working[i].rgbBlue, saved[i].rgbBlue);
            }
            // Advancing by whole steps keeps the remainder for later. With a step of 7.8 ms a
            // frame of 20 ms takes two steps and carries 4.4 ms over.
            lastStep += stepTime;
            elapsed -= stepTime;
            --stepsLeft;
            if (!(elapsed > stepTime))
                break;
        }
    }
    if (stepsLeft >= 1 && stepsLeft <= CLOUD_FLASH_STEPS) {
        if (fullScreen())
            setPaletteEntries(firstIndex, count, working, 1);
        return;
    }
    if (fullScreen())
        setPaletteEntries(0, 256, nullptr, 1);
    // Cleared before kill, so that the destructor does not set the palette a second time.
    modified = 0;
    kill(0);
}

void startCloudFlash(int offset)
{
    if (offset == 0)
        offset = 64;
    const double period = fullScreen() ? 0.5 : 1.0 / 60.0;
    PaletteFlasher* flasher = new PaletteFlasher(CLOUD_FIRST_SHADE, CLOUD_SHADE_COUNT, offset, period);
    const int sid = currentPlayerSquid();
    if (!sid) {
        delete flasher;
        return;
    }
    flasher->init(paletteFlasherProcessType, sid, 0, pfCLIENT_POP);
    // Without a pid the kernel did not take the process, so it is freed here.
    if (!Kernel::pidOf(flasher))
        delete flasher;
}
