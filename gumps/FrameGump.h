// Framed panels: a textured, filled, stippled or plain rectangle with
// bevelled or drawn edges, and the same with four corner ornaments.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

struct ShapeTable;

// Frame-style bits; the low 8 bits are the fill colour.
enum : uint32_t {
    FS_COLOUR_MASK = 0xFF,
    FS_SWAP_BEVELS = 0x40000,
    FS_LIGHTEN = 0x80000,
    FS_DARKEN = 0x100000,
    FS_BOTTOM = 0x200000,
    FS_RIGHT = 0x400000,
    FS_TOP = 0x800000,
    FS_LEFT = 0x1000000,
    FS_EDGES = FS_BOTTOM | FS_RIGHT | FS_TOP | FS_LEFT,
    FS_TEXTURED = 0x2000000,
    FS_FILLED = 0x4000000,
    FS_STIPPLED = 0x8000000,
};

// The texture that framed widgets take unless told otherwise (the root
// screen sets it when it is built).
extern int defaultTextureType;
extern int defaultTextureFrame;

// Draws a frame over (x1, y1)-(x2, y2), right and bottom exclusive.
void drawFrame(int x1, int y1, int x2, int y2, uint32_t style, int textureType, int textureFrame);
// Tiles a texture frame over the rectangle, lined up with the screen origin.
void drawTexture(int x1, int y1, int x2, int y2, uint32_t style, int textureType, int textureFrame);

class FrameGump : public Gump {
public:
    FrameGump(float width, float height, uint32_t frameStyle, uint32_t gumpFlags, int textureType,
              int textureFrame);
    void draw() override;

    const ShapeTable* textureShapes = nullptr;
    int16_t textureWidth = 0, textureHeight = 0;
    int textureType = 0;
    int textureFrame = 0;
    uint32_t frameStyle = 0;
};

class CornerFrameGump : public FrameGump {
public:
    CornerFrameGump(float width, float height);
    void invalidate() override;
    void draw() override;

    const ShapeTable* cornerShapes = nullptr;
    int cornerType = 0;
    int firstCorner = 0;
};
