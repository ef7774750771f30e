/*
 * Shows pictures as gumps. ShapeGump draws one frame from a type's shape table, looking the table
 * up afresh for each draw and hit test, and can add a shadow, a tint or the local player's
 * colours. BackgroundGump owns a bitmap loaded from a GIF and, once setCommand has armed it,
 * queues a command when it is clicked or Escape is pressed. In both, a picture that cannot be
 * found gives a gump of size 0 that draws nothing.
 */
#include "gumps/ShapeGump.h"

#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/shape.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/memalloc.h"

// Escape can arrive as a key code in the upper 16 bits or as a plain character; 0x1B and 27 are
// the same number.
enum : uint32_t { KEY_ESCAPE = 0x1Bu << 16, CHAR_ESCAPE = 27 };

static const ShapeTable* shapesOf(int typeNum, int frame)
{
    // Callers can use the frame without further checks once this returns a table. Type 0 and
    // out-of-range types or frames give null.
    if (!typeTable || typeNum <= 0 || typeNum >= NUM_TYPES)
        return nullptr;
    const ShapeTable* t = getType(typeNum)->shapeTable;
    if (!t || frame < 0 || frame >= shapeTableCount(t))
        return nullptr;
    return t;
}

// ------------------------------------------------------------ ShapeGump

ShapeGump::ShapeGump(int type, int f, int flags_) : Gump(GK_SHAPE, 0, 0, GF_SHOWN) { setFrame(type, f, flags_); }

void ShapeGump::setFrame(int type, int f, int flags_)
{
    typeNum = type;
    frame = f;
    drawFlags = flags_;
    const ShapeTable* t = shapesOf(type, f);
    // The numbers are kept even when the frame does not exist, and the zero size leaves nothing to
    // show.
    if (!t) {
        setSize(0, 0);
        offsetX = offsetY = 0;
        return;
    }
    setSize((float)frameWidth(t, f), (float)frameHeight(t, f));
    const VeltType* vt = getType(type);
    // Shifts the frame by the difference between its own hot spot and the type's: 12 against 10
    // gives an offset of 2.
    offsetX = (float)(frameHotX(t, f) - vt->hotSpotX);
    offsetY = (float)(frameHotY(t, f) - vt->hotSpotY);
}

void ShapeGump::push(float px, float py, Gump* p, int pushFlags) { Gump::push(px, py, p, pushFlags); }

void ShapeGump::draw()
{
    const ShapeTable* t = shapesOf(typeNum, frame);
    if (!t)
        return;
    GumpPoint a = absolutePosition();
    float s = scale;
    bool scaled = s != 1.0f;
    // Scale as 16.16 fixed point, where 1.0 is 65536 and 1.5 is 98304.
    int32_t s16 = (int32_t)(s * 65536.0f);
    int sx = (int)(offsetX * s + (float)a.x), sy = (int)(offsetY * s + (float)a.y);

    // Drawn first so that the picture covers it. The shift is added after scaling, so the shadow
    // does not move further away as the gump grows.
    if (drawFlags & SGF_DROP_SHADOW) {
        setShapeRemapTable(blackTable);
        if (!scaled)
            drawShapeRemapped(t, frame, (int)((float)a.x + 5 + offsetX), (int)((float)a.y + 5 + offsetY - 1));
        else
            drawShapeScaledRemapped(t, frame, (int)(offsetX * s + (float)a.x + 5),
                                    (int)(offsetY * s + (float)a.y + 5), 0, s16, s16);
    }
    // A tint replaces the player's colours, hence the return. If both flags are set, darkening
    // wins.
    if (drawFlags & (SGF_DARKENED | SGF_REDDENED)) {
        setShapeRemapTable((drawFlags & SGF_DARKENED) ? ghostTable : redTable);
        if (scaled)
            drawShapeScaledRemapped(t, frame, sx, sy, 0, s16, s16);
        else
            drawShapeRemapped(t, frame, sx, sy);
        return;
    }
    // Without the service, or with player 0, remap stays null and the shape keeps its own colours.
    int player = rendererServices.localPlayerId ? rendererServices.localPlayerId() : 0;
    const uint8_t* remap = player > 0 ? typeRemapTable(typeNum, player) : nullptr;
    if (scaled) {
        if (remap) {
            // The remap table is shared drawing state, and the shadow above may have left
            // blackTable in it, so it is set before each remapped draw.
            setShapeRemapTable(remap);
            drawShapeScaledRemapped(t, frame, sx, sy, 0, s16, s16);
        } else {
            drawShapeScaled(t, frame, sx, sy, 0, s16, s16);
        }
        return;
    }
    int ux = (int)((float)a.x + offsetX), uy = (int)((float)a.y + offsetY);
    if (remap && !(drawFlags & SGF_NO_PLAYER_COLOURS)) {
        setShapeRemapTable(remap);
        drawShapeRemapped(t, frame, ux, uy);
    } else {
        drawShape(t, frame, ux, uy);
    }
}

int ShapeGump::hitTest(int px, int py)
{
    const ShapeTable* t = shapesOf(typeNum, frame);
    if (!t)
        return 0;
    int32_t s16 = (int32_t)(scale * 65536.0f);
    // Uses x and y, not the absolute position, because the point is relative to the parent. At
    // scale 2 an offset of 3 on a gump at x 100 tests the shape at 106.
    return hitTestShape(px, py, t, frame, (int)(offsetX * scale + x), (int)(offsetY * scale + y), 0, s16, s16);
}

// ------------------------------------------------------------ BackgroundGump

BackgroundGump::BackgroundGump(const char* name) : Gump(GK_SHAPE, 0, 0, GF_SHOWN) { load(name); }

BackgroundGump::~BackgroundGump() { memFree(picture); }

void BackgroundGump::load(const char* name)
{
    // The old picture and size go first, so a failed load leaves an empty gump and not the
    // previous picture. On the call from the constructor the pointer is still null.
    memFree(picture);
    picture = nullptr;
    setSize(0, 0);
    // The name is not a path: the configuration entry turns it into the file to load.
    const char* file = configText("BackgroundGifSpec", name ? name : "");
    if (!file || !*file || whereIsFile(file) == FILE_MISSING)
        return;
    int w = 0, h = 0;
    picture = loadGifBitmap(file, &w, &h);
    if (picture)
        setSize((float)w, (float)h);
}

void BackgroundGump::setCommand(uint32_t c, intptr_t p1, intptr_t p2)
{
    command = c;
    param1 = p1;
    param2 = p2;
    // Input is switched on here and stays on; a later command of 0 makes handleEvent ignore the
    // keys and clicks again.
    flags |= GF_CLICKS | GF_KEYS;
}

int BackgroundGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    bool press = !(event & EVENT_RELEASE);
    // Counting presses alone makes one click queue the command once, as its release falls through
    // to Gump.
    if (command && press &&
        (code == KEY_ESCAPE || code == CHAR_ESCAPE || code == EVENT_LEFT_BUTTON || code == EVENT_RIGHT_BUTTON)) {
        pushInputEvent(command, param1, param2);
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

void BackgroundGump::draw()
{
    if (!picture)
        return;
    GumpPoint a = absolutePosition();
    int w = (int)baseWidth, h = (int)baseHeight;
    // baseWidth also serves as the row length of the bitmap, so the size load set must not be
    // changed while the picture is in use.
    bltFromBufferToScreen(a.x, a.y, picture, w, 0, 0, w, h);
}
