/*
 * Draws rectangular backgrounds and gump frames: stippled, plainly filled, or tiled with a frame
 * from a type's shape table. drawFrame picks the style and adds the edges, either as lines from
 * plainEdges or as two-pixel strips that drawTexture repaints in another shade. FrameGump passes
 * its screen rectangle and style to drawFrame, and CornerFrameGump then lays four shapes over the
 * corners. A missing type or frame makes the texture or the corners drop out quietly, since
 * typeShapes and hasFrame are asked first.
 */
#include "gumps/FrameGump.h"

#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "display/shape.h"

int defaultTextureType = 0;
int defaultTextureFrame = 0;

static const ShapeTable* typeShapes(int typeNum)
{
    if (!typeTable || typeNum <= 0 || typeNum >= NUM_TYPES)
        return nullptr;
    return getType(typeNum)->shapeTable;
}

static bool hasFrame(const ShapeTable* t, int frame)
{
    return t && frame >= 0 && frame < shapeTableCount(t);
}

// Rounds down for negative a as well, where plain division rounds towards zero: floorDiv(-5, 64)
// is -1, not 0. Without it, a rectangle starting left of or above the screen would miss its first
// tiles. b must be positive.
static int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void drawTexture(int x1, int y1, int x2, int y2, uint32_t style, int textureType, int textureFrame)
{
    const ShapeTable* t = typeShapes(textureType);
    if (!hasFrame(t, textureFrame))
        return;
    int w = frameWidth(t, textureFrame), h = frameHeight(t, textureFrame);
    if (w <= 1 || h <= 1)
        return;
    // Tiles advance by one pixel less than their size and so overlap by one; a size of 1 would
    // make the step zero, hence the test above.
    int pw = w - 1, ph = h - 1;
    int hx = frameHotX(t, textureFrame), hy = frameHotY(t, textureFrame);
    ClipGuard clip(x1, y1, x2, y2, 1);
    const uint8_t* shade = (style & FS_LIGHTEN) ? translucentTable : (style & FS_DARKEN) ? ghostTable : nullptr;
    if (shade)
        setShapeRemapTable(shade);
    // The grid starts at the screen origin, not at the rectangle, so edge strips continue the
    // pattern beneath them. With a step of 64, x from 100 to 300 draws columns 1 to 5, and the
    // clip cuts off the excess.
    int c0 = floorDiv(x1, pw), r0 = floorDiv(y1, ph);
    int c1 = floorDiv(x2, pw) + 2, r1 = floorDiv(y2, ph) + 2;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            int px = c * pw + hx, py = r * ph + hy;
            if (shade)
                drawShapeRemapped(t, textureFrame, px, py);
            else
                drawShape(t, textureFrame, px, py);
        }
}

static void plainEdges(int x1, int y1, int x2, int y2, uint32_t style)
{
    if (style & FS_LEFT)
        drawLine(x1, y1, x1, y2 - 1, colorWhite);
    if (style & FS_TOP)
        drawLine(x1, y1, x2 - 1, y1, colorWhite);
    if (style & FS_RIGHT)
        drawLine(x2 - 1, y1, x2 - 1, y2 - 1, colorGrey);
    if (style & FS_BOTTOM)
        drawLine(x1, y2 - 1, x2 - 1, y2 - 1, colorGrey);
}

// The first matching fill wins, in the order stippled, filled, textured; with none of them just
// the edges are drawn.
void drawFrame(int x1, int y1, int x2, int y2, uint32_t style, int textureType, int textureFrame)
{
    if (style & FS_STIPPLED) {
        fillRectStippled(x1, y1, x2, y2, style & FS_COLOUR_MASK);
        plainEdges(x1, y1, x2, y2, style);
        return;
    }
    if (style & FS_FILLED) {
        fillRect(x1, y1, x2, y2, style & FS_COLOUR_MASK);
        plainEdges(x1, y1, x2, y2, style);
        return;
    }
    if (style & FS_TEXTURED) {
        drawTexture(x1, y1, x2, y2, style, textureType, textureFrame);
        // Left and top are normally lightened and right and bottom darkened, for a raised look;
        // swapping the two makes the frame look sunken.
        uint32_t light = FS_LIGHTEN, dark = FS_DARKEN;
        if (style & FS_SWAP_BEVELS) {
            light = FS_DARKEN;
            dark = FS_LIGHTEN;
        }
        if (style & FS_LEFT)
            drawTexture(x1, y1, x1 + 2, y2, style | light, textureType, textureFrame);
        if (style & FS_TOP)
            drawTexture(x1, y1, x2, y1 + 2, style | light, textureType, textureFrame);
        if (style & FS_RIGHT)
            drawTexture(x2 - 2, y1, x2, y2, style | dark, textureType, textureFrame);
        if (style & FS_BOTTOM)
            drawTexture(x1, y2 - 2, x2, y2, style | dark, textureType, textureFrame);
        return;
    }
    plainEdges(x1, y1, x2, y2, style);
}

// ------------------------------------------------------------ FrameGump

FrameGump::FrameGump(float w, float h, uint32_t style, uint32_t gumpFlags, int type, int frame)
    : Gump(0, w, h, gumpFlags), textureType(type), textureFrame(frame), frameStyle(style)
{
    kind = GK_FRAME;
    if (type) {
        textureShapes = typeShapes(type);
        if (hasFrame(textureShapes, frame)) {
            textureWidth = (int16_t)frameWidth(textureShapes, frame);
            textureHeight = (int16_t)frameHeight(textureShapes, frame);
        }
    }
}

void FrameGump::draw()
{
    GumpRect r = screenRect();
    drawFrame(r.x1, r.y1, r.x2, r.y2, frameStyle, textureType, textureFrame);
}

// ------------------------------------------------------------ CornerFrameGump

CornerFrameGump::CornerFrameGump(float w, float h)
    : FrameGump(w, h, FS_TEXTURED | FS_EDGES, GF_SHOWN, defaultTextureType, defaultTextureFrame)
{
    kind = GK_CORNER_FRAME;
    cornerType = typeTable ? findTypeNum("fortGump") : 0;
    if (cornerType > 0 && cornerType < NUM_TYPES) {
        cornerShapes = typeShapes(cornerType);
        firstCorner = getType(cornerType)->defaultFrame;
    } else {
        cornerType = 0;
    }
}

void CornerFrameGump::invalidate()
{
    if (!isVisible())
        return;
    GumpPoint a = absolutePosition();
    // The corner shapes sit on the corners themselves, so the dirty area is larger than the gump:
    // at x 10 and width 200 it runs from 9 up to 213.
    markScreenRectDirty(a.x - 1, a.y - 1, (int)width + 4, (int)height + 4, 0);
}

void CornerFrameGump::draw()
{
    FrameGump::draw();
    // The four corners are consecutive frames, clockwise from the top left; checking the highest
    // covers the count for the others.
    if (!hasFrame(cornerShapes, firstCorner + 3))
        return;
    GumpPoint a = absolutePosition();
    int right = (int)((float)a.x + width), bottom = (int)((float)a.y + height);
    drawShape(cornerShapes, firstCorner + 0, a.x, a.y);
    drawShape(cornerShapes, firstCorner + 1, right, a.y);
    drawShape(cornerShapes, firstCorner + 2, right, bottom);
    drawShape(cornerShapes, firstCorner + 3, a.x, bottom);
}
