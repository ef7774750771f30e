// The sky behind the floating islands: a 512 x 512 map of cloud shades that
// the renderer tiles behind the board, its slow row-shifting animation, the
// row bookkeeping that lets the renderer redraw only what changed, and the
// lightning flash that brightens the cloud shades of the palette.
#pragma once
#include <cstdint>

#include "core/BaseProcess.h"
#include "display/palette.h"

enum {
    CLOUD_MAP_SIZE = 512,
    CLOUD_MAP_BYTES = CLOUD_MAP_SIZE * CLOUD_MAP_SIZE,
    CLOUD_MAP_MASK = CLOUD_MAP_BYTES - 1,  // 0x3FFFF: every map address wraps
    CLOUD_FIRST_SHADE = 228,               // the cloud shades are 228..245
    CLOUD_SHADE_COUNT = 18,
    CLOUD_SHIFT_RUN = 989,                 // the bytes one shifted run spans
    CLOUD_FLASH_STEPS = 64,
};

// The row-phase order of the animation: one run in sixteen moves per shift.
extern const int cloudRowPhases[16];

struct CloudBackdrop {
    uint8_t* cloudMap = nullptr;             // CLOUD_MAP_BYTES, row after row; null until first use
    uint8_t rowDirty[CLOUD_MAP_SIZE] = {};   // changed since last drawn
    uint8_t rowDrawn[CLOUD_MAP_SIZE] = {};   // drawn this frame
    int fullRedraw = 0;                      // draw whole tiles
    int fullDrawn = 0;                       // whole tiles were drawn this frame
    int rowPhase = 0;                        // 0..15, into cloudRowPhases
};
extern CloudBackdrop cloudBackdrop;

// The map byte at any offset (it wraps around).
inline uint8_t cloudMapByte(long offset)
{
    return cloudBackdrop.cloudMap ? cloudBackdrop.cloudMap[offset & CLOUD_MAP_MASK] : (uint8_t)CLOUD_FIRST_SHADE;
}

// Loads the picture "CloudFileSpec" names (512 x 512 only) or makes a flat
// map of the darkest shade and warms it up; then a full redraw.
void ensureCloudMap();
// One animation tick: cloudSpeed row shifts (the map is made first).
void tickCloudBackdrop();
// One animation step: the runs of the next row phase move one byte left.
void shiftCloudRows();
// Tiles the map over the screen rectangle (right and bottom exclusive),
// offset by the scroll: whole tiles after a redraw request, else only the
// dirty rows that fall inside the rectangle.
void drawCloudBackdrop(int x0, int y0, int x1, int y1, int scrollX, int scrollY);
// The same into the cloud layer of the full-screen parallax mode.
void drawCloudLayer(int x0, int y0, int x1, int y1, int scrollX, int scrollY);
bool isCloudRowDirty(int screenY, int scrollY);
// After the frame: drawn rows are clean, and a full redraw that was drawn ends.
void clearCloudDirtyRows();
void requestCloudRedraw();
void freeCloudMap();
// The map anew (after freeCloudMap, when the palette set changed).
void reloadCloudMap();

// The player squid the view follows: 0 outside a game.
int currentPlayerSquid();

// A lightning flash: the cloud shades brightened by `offset` and brought
// back one unit per step over 64 steps. Only full screen shows it.
class PaletteFlasher : public BaseProcess {
public:
    PaletteFlasher(int firstIndex, int count, int offset, double period);
    ~PaletteFlasher() override;
    int start() override;
    void run() override;

    RgbQuad saved[CLOUD_SHADE_COUNT] = {};
    RgbQuad working[CLOUD_SHADE_COUNT] = {};
    int firstIndex = CLOUD_FIRST_SHADE;
    int count = CLOUD_SHADE_COUNT;
    int offset = 64;
    double period = 1.0 / 60.0;
    double stepTime = 0;
    double lastStep = 0;
    int stepsLeft = CLOUD_FLASH_STEPS;
    int modified = 0;
};

// Starts a flash (offset 0 means 64) on the current player squid; nothing
// outside a game.
void startCloudFlash(int offset);
