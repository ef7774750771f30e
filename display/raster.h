// The raster routines: lines, run-length shapes (plain, remapped, scaled and
// rotated, shaded), pane fills, ellipses, the shape encoder over a pane and
// the GIF decoder.
//
// Every routine draws into a RasterPane, an inclusive clip rectangle over a
// RasterWindow (an 8-bit pixel buffer). Coordinates passed in are relative
// to the pane's (unclamped) top-left. The routines answer status codes and
// never fail loudly:
//   0 drawn, -1 the window has no pixels, -2 the pane is empty after
//   clamping, -3 the shape lies entirely outside, -4 the shape is empty.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/shape.h"

struct RasterWindow {
    uint8_t* buffer = nullptr;  // top-left pixel
    int32_t xMax = -1;          // stride is xMax + 1
    int32_t yMax = -1;
    int32_t bytesPerPixel = 1;
    int32_t pixelStep = 1;
};

struct RasterPane {
    RasterWindow* window = nullptr;
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
};

enum {
    RASTER_DRAWN = 0,
    RASTER_NO_PIXELS = -1,
    RASTER_EMPTY_PANE = -2,
    RASTER_OUTSIDE = -3,
    RASTER_EMPTY_SHAPE = -4,
};

// Line results besides -1 and -2.
enum { LINE_UNCLIPPED = 0, LINE_CLIPPED = 1, LINE_OUTSIDE = 2 };

struct RasterPoint {
    int32_t x, y;
};

extern uint8_t shapeRemapTable[256];
extern int32_t cosineTable[901];  // cos(i / 10 degrees) * 65536, rounded

int32_t rasterLine(RasterPane pane, int x0, int y0, int x1, int y1, uint32_t colour);

int32_t rasterShape(RasterPane pane, const ShapeTable* table, int n, int x, int y);
void rasterSetRemapTable(const uint8_t* table);
int32_t rasterShapeRemapped(RasterPane pane, const ShapeTable* table, int n, int x, int y);

// Scaled and rotated about the hot spot; angle in tenths of a degree, scales
// 16.16; flags bit 0 draws through shapeRemapTable. work holds the shape's
// width x height bytes.
int32_t rasterShapeTransformed(RasterPane pane, const ShapeTable* table, int n, int x, int y, uint8_t* work,
                               int angle, int32_t xScale, int32_t yScale, uint32_t flags);
// Every destination pixel d the (transformed) shape covers becomes shadeTable[d].
int32_t rasterShapeShaded(RasterPane pane, const ShapeTable* table, int n, int x, int y, uint8_t* work, int angle,
                          int32_t xScale, int32_t yScale, uint32_t flags, const uint8_t* shadeTable);

// Encodes the pane into a one-shape ShapeTable; answers its size (or, with
// out null, the size it would have). hotX, hotY are from the pane's top-left.
int32_t rasterPaneToShape(RasterPane pane, int transparent, int hotX, int hotY, uint8_t* out);

int32_t rasterPaneFill(RasterPane pane, uint32_t colour);
int32_t rasterEllipse(RasterPane pane, int cx, int cy, int rx, int ry, uint32_t colour);

// GIF pictures held whole in memory (size bytes). rasterGifSize answers
// width << 16 | height of the first image, 0 when the data is not a
// readable GIF. rasterGifDecode writes the pixels as palette indices into
// the pane from its top-left, clipped to it, and answers the background
// colour index (-1 when the data is not a GIF at all). Damaged LZW data ends
// the picture where it breaks.
uint32_t rasterGifSize(const uint8_t* data, size_t size);
int32_t rasterGifDecode(RasterPane pane, const uint8_t* data, size_t size);

// cos and sin of an angle (tenths of a degree) in 16.16.
void rasterSinCos(int angle, int32_t* cosOut, int32_t* sinOut);
RasterPoint rasterRotateScalePoint(RasterPoint p, RasterPoint pivot, int angle, int32_t xScale, int32_t yScale);
