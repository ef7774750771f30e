/*
 * Draws shapes, lines and ellipses at screen positions by moving them into the clip pane and
 * handing them to the raster routines. The same raster calls also serve a 200 x 200 scratch
 * buffer, either through a scope that swaps the global drawing state or through a direct draw that
 * the hit test then reads. Scaled and shaded draws borrow that scratch buffer as work space, so
 * its contents last only until the next such call. The rest turns pixels into shapes or GIF files,
 * loads GIF files, and records frames in memory until they are written out as numbered bitmaps.
 */
#include "display/VFXDraw.h"

#include <gd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/Screen.h"
#include "display/palette.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/memalloc.h"
#include "shell/trace.h"
#include "shell/winUtil.h"

uint8_t scratchBuffer[SCRATCH_SIZE * SCRATCH_SIZE];
// Raster windows and panes take the last valid column and row, not a size, hence SCRATCH_SIZE - 1.
RasterWindow scratchWindow{scratchBuffer, SCRATCH_SIZE - 1, SCRATCH_SIZE - 1, 1, 1};
RasterPane scratchPane{&scratchWindow, 0, 0, SCRATCH_SIZE - 1, SCRATCH_SIZE - 1};
uint8_t shapeTempBuffer[TEMP_BUFFER_SIZE];
int screenShotCounter = 0;
int frameCapturing = 0;
int frameCaptureCount = 0;

int (*showDialogHook)(const char* text, int minWidth, int minHeight) = nullptr;
int (*writeBmp8Hook)(const char* path, const unsigned char* pixels, int x, int y, int width, int height, int pitch,
                     const unsigned char* palette) = writeBmp8;

namespace {

// Each filled slot owns a memAlloc block of 640 x 480 bytes. Slots fill from 0 upwards, and a null
// slot ends the sequence when it is written.
uint8_t* capturedFrames[MAX_CAPTURED_FRAMES];

// Work buffers of the scaled draws. The scratch buffer serves shapes of up
// to 40,000 pixels; a bigger shape gets a buffer of its own rather than
// running past the scratch.
std::vector<uint8_t> largeWork;
// Kept apart from the scratch buffer because drawShapeToScratch draws into that one and needs its
// work space elsewhere.
std::vector<uint8_t> transformWorkBuffer;

// Picks a work buffer with one byte per pixel of the shape. The pointer may go stale when a later,
// larger shape makes the spare vector grow.
uint8_t* workFor(const ShapeTable* table, int n, uint8_t* preferred, size_t preferredSize,
                 std::vector<uint8_t>& spare)
{
    ShapeView s = shapeView(table, n);
    // An empty shape needs no work space, so the preferred buffer comes back as it is, even when
    // it is null.
    if (s.empty())
        return preferred;
    size_t need = size_t(s.width()) * size_t(s.height());
    // A 200 x 200 shape needs exactly 40,000 bytes and still fits the scratch buffer; 201 x 200
    // needs 40,200 and goes to the spare.
    if (preferred && need <= preferredSize)
        return preferred;
    if (spare.size() < need)
        spare.resize(need);
    return spare.data();
}

// The pane of the wrappers: coordinates are screen pixels, the raster
// routines add the pane origin back.
inline int sx(int x) { return x - screenPane.x0; }
// With the pane starting at row 50, screen row 60 is passed on as 10.
inline int sy(int y) { return y - screenPane.y0; }

}  // namespace

// A null table draws nothing and gives 0, as in the other shape wrappers.
int32_t drawShape(const ShapeTable* table, int n, int x, int y)
{
    if (!table)
        return 0;
    return rasterShape(screenPane, table, n, sx(x), sy(y));
}

int32_t drawShapeRemapped(const ShapeTable* table, int n, int x, int y)
{
    if (!table)
        return 0;
    return rasterShapeRemapped(screenPane, table, n, sx(x), sy(y));
}

void setShapeRemapTable(const uint8_t* table) { rasterSetRemapTable(table); }

int32_t drawShapeScaled(const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale, int32_t yScale)
{
    if (!table)
        return 0;
    uint8_t* work = workFor(table, n, scratchBuffer, sizeof scratchBuffer, largeWork);
    return rasterShapeTransformed(screenPane, table, n, sx(x), sy(y), work, angle, xScale, yScale, 0);
}

int32_t drawShapeScaledRemapped(const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale,
                                int32_t yScale)
{
    if (!table)
        return 0;
    uint8_t* work = workFor(table, n, scratchBuffer, sizeof scratchBuffer, largeWork);
    // The closing 1 is what sets this call apart from drawShapeScaled; it selects the remapped
    // drawing.
    return rasterShapeTransformed(screenPane, table, n, sx(x), sy(y), work, angle, xScale, yScale, 1);
}

int32_t drawShapeShaded(const ShapeTable* table, int n, int x, int y, const uint8_t* shadeTable)
{
    if (!table || !shadeTable)
        return 0;
    uint8_t* work = workFor(table, n, scratchBuffer, sizeof scratchBuffer, largeWork);
    // Angle 0 with both scales at 65536 is the unrotated, full-size case, so only the shading
    // changes the picture.
    return rasterShapeShaded(screenPane, table, n, sx(x), sy(y), work, 0, 65536, 65536, 0, shadeTable);
}

int32_t drawLine(int x0, int y0, int x1, int y1, uint32_t colour)
{
    return rasterLine(screenPane, sx(x0), sy(y0), sx(x1), sy(y1), colour);
}

int32_t drawEllipse(int x, int y, int r, uint32_t colour)
{
    // The second radius is one less than the first: r = 10 is passed as 10 and 9.
    return rasterEllipse(screenPane, sx(x), sy(y), r, r - 1, colour);
}

// ---- scratch drawing and hit tests --------------------------------------------

ScratchDrawScope::ScratchDrawScope()
{
    // Clears the buffer to 255, the value hitTestShape takes as "nothing drawn". A nested scope
    // therefore also wipes what the outer one has drawn.
    std::memset(scratchBuffer, 255, sizeof scratchBuffer);
    window_ = screenWindow;
    pane_ = screenPane;
    clip_[0] = clipRect.x0;
    clip_[1] = clipRect.y0;
    clip_[2] = clipRect.x1;
    clip_[3] = clipRect.y1;
    modeFlags_ = screenModeFlags;
    drawBits_ = drawBits;
    drawWidth_ = drawWidth;
    drawPitch_ = drawPitch;
    drawHeight_ = drawHeight;
    // The global window is overwritten in place, so its old contents must already be saved in
    // window_.
    screenWindow = scratchWindow;
    // The clip rectangle has exclusive right and bottom edges, so the full size is passed here and
    // not SCRATCH_SIZE - 1.
    setClipRect(0, 0, SCRATCH_SIZE, SCRATCH_SIZE);
    screenModeFlags = 0;
    drawBits = scratchBuffer;
    drawWidth = drawPitch = drawHeight = SCRATCH_SIZE;
}

// Puts back the state this scope saved, so nested scopes unwind correctly in reverse order. Clip
// rectangle and pane are assigned directly, which returns both exactly as they were.
ScratchDrawScope::~ScratchDrawScope()
{
    screenWindow = window_;
    clipRect = ScreenRect{clip_[0], clip_[1], clip_[2], clip_[3]};
    screenPane = pane_;
    screenModeFlags = modeFlags_;
    drawBits = drawBits_;
    drawWidth = drawWidth_;
    drawPitch = drawPitch_;
    drawHeight = drawHeight_;
}

uint8_t* drawShapeToScratch(const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale, int32_t yScale)
{
    // A position outside the buffer is pulled to its nearest edge. hitTestShape repeats this shift
    // for its test point, so the two must change together.
    x = std::clamp(x, 0, SCRATCH_SIZE - 1);
    y = std::clamp(y, 0, SCRATCH_SIZE - 1);
    std::memset(scratchBuffer, 255, sizeof scratchBuffer);
    if (!table)
        return scratchBuffer;
    // An unrotated shape at full size takes the direct path and needs no work buffer.
    if (angle == 0 && xScale == 65536 && yScale == 65536) {
        rasterShape(scratchPane, table, n, x, y);
    } else {
        uint8_t* work = workFor(table, n, nullptr, 0, transformWorkBuffer);
        rasterShapeTransformed(scratchPane, table, n, x, y, work, angle, xScale, yScale, 0);
    }
    return scratchBuffer;
}

int hitTestShape(int px, int py, const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale,
                 int32_t yScale)
{
    // Moves the test point by the same amount the clamp moves the shape. With the shape at -30,
    // point -10 becomes 20; with the shape at 500 it is drawn at 199, and point 490 becomes 189.
    auto shift = [](int p, int at) {
        if (at < 0)
            return p - at;
        if (at >= SCRATCH_SIZE)
            return p - at + SCRATCH_SIZE - 1;
        return p;
    };
    int tx = shift(px, x), ty = shift(py, y);
    const uint8_t* b = drawShapeToScratch(table, n, x, y, angle, xScale, yScale);
    // Points that fall outside the scratch buffer count as misses, so parts of a shape beyond its
    // edges cannot be hit.
    if (tx < 0 || tx >= SCRATCH_SIZE || ty < 0 || ty >= SCRATCH_SIZE)
        return 0;
    // A shape pixel whose own value is 255 looks like background and counts as a miss.
    return b[ty * SCRATCH_SIZE + tx] != 255 ? 1 : 0;
}

// ---- building shapes ------------------------------------------------------------

uint8_t* makeShapeFromBuffer(const uint8_t* bytes, int width, int height, int x, int y, int w, int h, int hotX,
                             int hotY, int transparent, int* outSize, int shapeOnly)
{
    RasterWindow window{const_cast<uint8_t*>(bytes), width - 1, height - 1, 1, 1};
    // Pane edges are inclusive: x = 10 with w = 20 covers columns 10 to 29.
    RasterPane pane{&window, x, y, x + w - 1, y + h - 1};
    // Measure first: a picture too big for the buffer is refused untouched.
    int32_t size = rasterPaneToShape(pane, transparent, hotX, hotY, nullptr);
    if (outSize)
        *outSize = 0;
    // The limit is strict, so the largest table accepted is 8191 bytes.
    if (!(0 < size && size < TEMP_BUFFER_SIZE)) {
        assertFailed("0 < size && size < TEMP_BUFFER_SIZE", __FILE__, __LINE__);
        return nullptr;
    }
    rasterPaneToShape(pane, transparent, hotX, hotY, shapeTempBuffer);
    if (shapeOnly) {
        if (outSize)
            *outSize = size - SINGLE_SHAPE_TABLE_HEAD;
        return shapeTempBuffer + SINGLE_SHAPE_TABLE_HEAD;
    }
    if (outSize)
        *outSize = size;
    return shapeTempBuffer;
}

// ---- GIF pictures -----------------------------------------------------------------

uint8_t* loadGifBitmap(const char* fileName, int* width, int* height)
{
    *width = *height = 0;
    std::vector<uint8_t> data = readDisplayFile(fileName);
    // The width sits in the high 16 bits and the height in the low ones: 0x014000C8 is 320 x 200.
    uint32_t size = rasterGifSize(data.data(), data.size());
    int w = int(size >> 16), h = int(size & 0xFFFF);
    if (w <= 0 || h <= 0) {
        trace(TRACE_ERROR, "Not a GIF picture: %s\n", fileName);
        return nullptr;
    }
    if (w > GIF_MAX_WIDTH || h > GIF_MAX_HEIGHT) {
        trace(TRACE_ERROR, "GIF picture %s is %d x %d pixels, too large: not loaded\n", fileName, w, h);
        return nullptr;
    }
    uint8_t* bmp = static_cast<uint8_t*>(memAlloc(size_t(w) * size_t(h)));
    QM_ASSERT(bmp != NULL);
    if (!bmp)
        return nullptr;
    // Pixels the decoder does not write stay at colour index 0.
    std::memset(bmp, 0, size_t(w) * size_t(h));
    RasterWindow window{bmp, w - 1, h - 1, 1, 1};
    RasterPane pane{&window, 0, 0, w - 1, h - 1};
    rasterGifDecode(pane, data.data(), data.size());
    *width = w;
    *height = h;
    return bmp;
}

int writeGifFile(const char* fileName, const uint8_t* pixels, int width, int height, int pitch)
{
    if (!pixels || width <= 0 || height <= 0)
        return 0;
    gdImagePtr im = gdImageCreate(width, height);
    if (!im)
        return 0;
    // A new gd image hands out colour indices in order from 0, so entry i gets index i and the
    // pixel bytes can be copied below without translation.
    for (int i = 0; i < 256; ++i)
        gdImageColorAllocate(im, currentPalette[i].rgbRed, currentPalette[i].rgbGreen, currentPalette[i].rgbBlue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gdImageSetPixel(im, x, y, pixels[size_t(x) + size_t(y) * size_t(pitch)]);
    int ok = 0;
    try {
        BaseFile bf;
        bf.open(fileName, BF_WRITE, true);
        QM_ASSERT(bf.isOpen());
        if (bf.isOpen() && bf.stream()) {
            gdImageGif(im, bf.stream());
            // Success needs a close without error as well as an open file.
            ok = bf.close() >= 0;
        }
    } catch (...) {
        // An exception from the file code becomes a result of 0, so the image below is still
        // destroyed.
        ok = 0;
    }
    gdImageDestroy(im);
    return ok;
}

void saveScreenShot()
{
    char fileSpec[512] = "";
    std::string previous;
    for (;;) {
        char name[32];
        // The counter moves on with every try and is kept between calls, so names already tried in
        // this run are not tested again.
        std::snprintf(name, sizeof name, "pic%d.gif", screenShotCounter++);
        // The name must be set before GifOutSpec is read, since the loop relies on the path
        // changing with it.
        configSetString("GifOutName", name);
        int found = configString("GifOutSpec", fileSpec);
        if (!found) {
            assertFailed("configString( \"GifOutSpec\", fileSpec )", __FILE__, __LINE__);
            return;
        }
        if (whereIsFile(fileSpec) == FILE_MISSING)
            break;
        // A template without the counted name can never become free.
        if (previous == fileSpec) {
            trace(TRACE_ERROR, "GifOutSpec does not name the picture: %s\n", fileSpec);
            return;
        }
        previous = fileSpec;
    }
    // drawBits and drawPitch are used only while the lock is held; if drawBits is null,
    // writeGifFile writes nothing.
    lockScreen();
    writeGifFile(fileSpec, drawBits, 640, 480, drawPitch);
    unlockScreen();
    trace(TRACE_GENERAL, "Screen shot written to %s\n", fileSpec);
}

// ---- frame capture -------------------------------------------------------------------

void startFrameCapture()
{
    frameCaptureCount = 0;
    frameCapturing = 1;
}

void captureFrame()
{
    // Once 1000 frames are held, further ones are dropped. Each takes 307,200 bytes, so a full
    // recording needs about 307 MB.
    if (frameCaptureCount >= MAX_CAPTURED_FRAMES)
        return;
    lockScreen();
    if (drawBits) {
        uint8_t* copy = static_cast<uint8_t*>(memAlloc(640 * 480));
        if (copy) {
            // Rows are copied one by one because the surface pitch may differ from 640, while the
            // stored frame is packed.
            for (int y = 0; y < 480; ++y)
                std::memcpy(copy + y * 640, drawBits + size_t(y) * drawPitch, 640);
            // A frame still held from an earlier recording is replaced.
            memFree(capturedFrames[frameCaptureCount]);
            capturedFrames[frameCaptureCount++] = copy;
        }
    }
    unlockScreen();
}

void writeFrameCapture()
{
    const char* prefix = configText("GifSequenceName");
    std::string first, last;
    unsigned char palette[256 * 4];
    // The palette is read once, at writing time, and goes into every file of the sequence.
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = logPalette[i].red;
        palette[4 * i + 1] = logPalette[i].green;
        palette[4 * i + 2] = logPalette[i].blue;
        palette[4 * i + 3] = logPalette[i].flags;
    }
    for (int i = 0; i < MAX_CAPTURED_FRAMES && capturedFrames[i]; ++i) {
        char name[600];
        // The number has at least three digits: prefix "seq" and frame 7 give seq007.bmp.
        std::snprintf(name, sizeof name, "%s%03d.bmp", prefix ? prefix : "", i);
        if (writeBmp8Hook)
            writeBmp8Hook(name, capturedFrames[i], 0, 0, 640, 480, 640, palette);
        // The frame is released and its slot cleared whether or not a writer was set, so a second
        // call does not write it again.
        memFree(capturedFrames[i]);
        capturedFrames[i] = nullptr;
        if (first.empty())
            first = name;
        last = name;
    }
    char text[81];
    // Long file names are cut so that the message fits 80 characters.
    std::snprintf(text, sizeof text, "Wrote %s through %s.\n", first.c_str(), last.c_str());
    if (showDialogHook)
        showDialogHook(text, 0, 0);
    frameCapturing = 0;
}
