// The drawing interface of the program: screen-coordinate wrappers over the
// raster routines, pixel-exact hit tests, the shape builder, GIF pictures,
// screenshots and the frame recorder.
//
// Everything draws through screenPane (the clip rectangle over the locked
// draw surface), so callers hold the screen lock.
#pragma once
#include <cstdint>

#include "display/raster.h"

enum { TEMP_BUFFER_SIZE = 8192, SCRATCH_SIZE = 200, MAX_CAPTURED_FRAMES = 1000 };

extern uint8_t scratchBuffer[SCRATCH_SIZE * SCRATCH_SIZE];
extern RasterWindow scratchWindow;
extern RasterPane scratchPane;
extern uint8_t shapeTempBuffer[TEMP_BUFFER_SIZE];
extern int screenShotCounter;
extern int frameCapturing;
extern int frameCaptureCount;

int32_t drawShape(const ShapeTable* table, int n, int x, int y);
int32_t drawShapeRemapped(const ShapeTable* table, int n, int x, int y);
void setShapeRemapTable(const uint8_t* table);
int32_t drawShapeScaled(const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale, int32_t yScale);
int32_t drawShapeScaledRemapped(const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale,
                                int32_t yScale);
int32_t drawShapeShaded(const ShapeTable* table, int n, int x, int y, const uint8_t* shadeTable);
int32_t drawLine(int x0, int y0, int x1, int y1, uint32_t colour);
int32_t drawEllipse(int x, int y, int r, uint32_t colour);

// While one lives, all drawing goes into scratchBuffer (filled with 255).
class ScratchDrawScope {
public:
    ScratchDrawScope();
    ~ScratchDrawScope();
    ScratchDrawScope(const ScratchDrawScope&) = delete;
    ScratchDrawScope& operator=(const ScratchDrawScope&) = delete;

private:
    RasterWindow window_;
    RasterPane pane_;
    int clip_[4];
    uint32_t modeFlags_;
    uint8_t* drawBits_;
    int drawWidth_, drawPitch_, drawHeight_;
};

uint8_t* drawShapeToScratch(const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale, int32_t yScale);
int hitTestShape(int px, int py, const ShapeTable* table, int n, int x, int y, int angle, int32_t xScale,
                 int32_t yScale);

// Encodes the rectangle (x, y, w, h) of a width x height buffer into
// shapeTempBuffer (valid until the next call) and answers it with its size;
// with shapeOnly the Shape after the table head (size - 16). A picture
// whose table would not fit TEMP_BUFFER_SIZE is refused: null, size 0.
uint8_t* makeShapeFromBuffer(const uint8_t* bytes, int width, int height, int x, int y, int w, int h, int hotX,
                             int hotY, int transparent, int* outSize, int shapeOnly);

// The largest picture loadGifBitmap takes: as wide as the screen and as
// tall as the cloud map (512).
enum { GIF_MAX_WIDTH = 640, GIF_MAX_HEIGHT = 512 };
// A new 8-bit bitmap (memFree) of a GIF file; null with sizes 0 when the
// file is not a readable GIF or is larger than that (traced).
uint8_t* loadGifBitmap(const char* fileName, int* width, int* height);
// A GIF of the pixels with the current palette's colours; 1 when written.
int writeGifFile(const char* fileName, const uint8_t* pixels, int width, int height, int pitch);
void saveScreenShot();

void startFrameCapture();
void captureFrame();
void writeFrameCapture();

// The page dialog (null until the screens set it) and the BMP writer
// (writeBmp8 unless replaced).
extern int (*showDialogHook)(const char* text, int minWidth, int minHeight);
extern int (*writeBmp8Hook)(const char* path, const unsigned char* pixels, int x, int y, int width, int height,
                            int pitch, const unsigned char* palette);
