/*
 * Maintains the mouse pointer in two forms, window-system cursors and palette-indexed shapes that
 * the program draws, and switches between them by the SM_SOFTWARE_MOUSE bit of screenModeFlags.
 * initMousePointers builds both forms from the same pictures; the palette must be set by then,
 * because the shapes store the nearest indices. A chosen pointer takes effect at once as a cursor,
 * while the drawn form follows softwareMouseRect, which a move updates and a draw reads. Hide
 * requests are counted in systemCursorHides, and a positive count hides both forms.
 */
#include "display/pointers.h"

#include "display/Renderer.h"

#include <cstring>
#include <vector>

#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "display/pointerArt.h"
#include "platform/pcursor.h"
#include "platform/pwindow.h"

// Pointer number to picture resource number; the position in this list is the number
// setMousePointer takes.
const int32_t pointerResources[NUM_MOUSE_POINTERS + 1] = {
    0, 113, 110, 111, 108, 107, 109, 115, 116, 131, 117, 130, 129, 132, 133, 134, 136, 141, 148,
};
ShapeTable* pointerShapes = nullptr;
int32_t pointerHotSpotX[NUM_MOUSE_POINTERS + 1];
int32_t pointerHotSpotY[NUM_MOUSE_POINTERS + 1];
int32_t currentPointer = 0;
int32_t softwareMouseRect[4] = {0, 0, POINTER_SIZE, POINTER_SIZE};
int32_t systemCursorHides = 0;
int32_t softwarePointerHidden = 0;
int32_t pointersReady = 0;

namespace {

plat::Cursor* systemCursors[NUM_MOUSE_POINTERS + 1];
// Owns the bytes pointerShapes points into, so resizing it makes that pointer stale.
std::vector<uint8_t> pointerTableBytes;

bool softwareMouse() { return (screenModeFlags & SM_SOFTWARE_MOUSE) != 0; }

// A screen-mode change hides the system pointer one level first and, once
// the mode is set, chooses the pointer mode and resets the count.
const bool hookedToScreen = [] {
    // The hook's flag means hide and showSystemCursor's means show, so it is inverted.
    hideSystemPointerHook = [](int hide) { showSystemCursor(hide ? 0 : 1); };
    if (!screenModeChangedHook)
        screenModeChangedHook = pointerScreenModeChanged;
    return true;
}();

void markDirty(int x0, int y0, int x1, int y1)
{
    markScreenRectDirty(x0, y0, x1 - x0, y1 - y0, 0);
}

// Keeps the index into the hot spots and shapes within 1 to 18.
int shownPointer() { return currentPointer > 0 && currentPointer <= NUM_MOUSE_POINTERS ? currentPointer : 1; }

}  // namespace

void initMousePointers()
{
    pointersReady = 1;
    (void)hookedToScreen;
    std::vector<std::vector<uint8_t>> shapes(NUM_MOUSE_POINTERS + 1);
    // Shape 0 is never drawn: an empty shape.
    shapes[0].assign(SHAPE_HEADER_SIZE, 0);
    shapeWriteU32(shapes[0].data() + 16, uint32_t(-1));
    shapeWriteU32(shapes[0].data() + 20, uint32_t(-1));

    uint8_t cell[POINTER_SIZE * POINTER_SIZE];
    for (int n = 1; n <= NUM_MOUSE_POINTERS; ++n) {
        PointerPicture picture;
        pointerPicture(pointerResources[n], picture);
        pointerHotSpotX[n] = picture.hotX;
        pointerHotSpotY[n] = picture.hotY;
        // A cursor built by an earlier call is kept, while the shapes are rebuilt for the present
        // palette.
        if (!systemCursors[n])
            systemCursors[n] = plat::createColorCursor(picture.pixels, POINTER_PICTURE_SIZE, POINTER_PICTURE_SIZE,
                                                       picture.hotX, picture.hotY);
        // Clear pixels keep this fill index. The top-left pixel of a picture is clear, so cell[0]
        // below names the transparent index.
        memset(cell, POINTER_BUILD_FILL, sizeof cell);
        for (int i = 0; i < POINTER_SIZE * POINTER_SIZE; ++i) {
            uint32_t p = picture.pixels[i];
            if (p >> 24)
                cell[i] = uint8_t(findNearestColor((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
        int size = 0;
        const uint8_t* shape = makeShapeFromBuffer(cell, POINTER_SIZE, POINTER_SIZE, 0, 0, POINTER_SIZE, POINTER_SIZE,
                                                   picture.hotX, picture.hotY, cell[0], &size, 1);
        // A failed build falls back to the empty shape, which keeps the later shapes at their own
        // numbers.
        if (shape && size >= SHAPE_HEADER_SIZE)
            shapes[n].assign(shape, shape + size);
        else
            shapes[n] = shapes[0];
    }

    // One table: head, 19 entries, the shapes.
    size_t head = SHAPE_TABLE_HEAD + SHAPE_ENTRY_SIZE * (NUM_MOUSE_POINTERS + 1);
    size_t total = head;
    for (const auto& s : shapes)
        total += s.size();
    pointerTableBytes.assign(total, 0);
    uint8_t* t = pointerTableBytes.data();
    shapeWriteU32(t, SHAPE_TABLE_MARK);
    shapeWriteU32(t + 4, NUM_MOUSE_POINTERS + 1);
    // Entries hold offsets from the start of the table; the shapes follow the entries end to end.
    size_t at = head;
    for (int n = 0; n <= NUM_MOUSE_POINTERS; ++n) {
        shapeWriteU32(t + SHAPE_TABLE_HEAD + n * SHAPE_ENTRY_SIZE, uint32_t(at));
        memcpy(t + at, shapes[n].data(), shapes[n].size());
        at += shapes[n].size();
    }
    // Taken again on each call, since refilling the vector may have moved its bytes.
    pointerShapes = reinterpret_cast<ShapeTable*>(t);
    softwareMouseRect[0] = 0;
    softwareMouseRect[1] = 0;
    softwareMouseRect[2] = POINTER_SIZE;
    softwareMouseRect[3] = POINTER_SIZE;
}

void setMousePointer(int n)
{
    // Choosing the pointer already in use does nothing, which is why refreshMousePointer clears
    // currentPointer first.
    if (n == currentPointer || n < 1 || n > NUM_MOUSE_POINTERS)
        return;
    currentPointer = n;
    if (softwareMouse()) {
        int x = 0, y = 0;
        plat::getCursorPos(&x, &y);
        markScreenRectDirty(x - POINTER_SIZE / 2, y - POINTER_SIZE / 2, POINTER_SIZE, POINTER_SIZE, 0);
    } else if (systemCursors[n]) {
        plat::setCursor(systemCursors[n]);
    }
}

void refreshMousePointer()
{
    int n = currentPointer ? currentPointer : 1;
    currentPointer = 0;
    setMousePointer(n);
}

void useSoftwarePointer(int on)
{
    // Without the software mouse the argument has no effect: the system pointer goes back to
    // pointer 1.
    if (!softwareMouse()) {
        currentPointer = 0;
        setMousePointer(1);
        return;
    }
    if (on) {
        plat::setCursor(nullptr);
        softwarePointerHidden = 0;
    } else {
        plat::setCursor(plat::systemArrowCursor());
        softwarePointerHidden = 1;
    }
}

void showSystemCursor(int show)
{
    // Requests nest: after two hides and one show the count is 1 and the pointer stays hidden
    // until the second show.
    systemCursorHides += show ? -1 : 1;
    if (softwareMouse() || systemCursorHides > 0) {
        // With a platform count that moves by one per call, the two loops settle at -1 wherever it
        // stood: from 2 the hides return 1, 0, -1, -2 and the show returns -1. The visible branch
        // settles at 0 in the same way.
        while (plat::showCursor(false) >= -1) {
        }
        while (plat::showCursor(true) < -1) {
        }
    } else {
        while (plat::showCursor(true) <= 0) {
        }
        while (plat::showCursor(false) > 0) {
        }
    }
}

void resetSystemCursor()
{
    // Starting at 1 and showing once brings the count to 0, whatever hides were still open.
    systemCursorHides = 1;
    showSystemCursor(1);
}

void pointerScreenModeChanged(uint32_t mode)
{
    // useSoftwarePointer reads screenModeFlags itself, so the flags must already hold the new
    // mode.
    useSoftwarePointer((mode & SM_SOFTWARE_MOUSE) ? 1 : 0);
    resetSystemCursor();
}

void moveSoftwareMouse(int x, int y)
{
    if (!softwareMouse())
        return;
    int32_t* r = softwareMouseRect;
    // The old place is marked before the rectangle moves, so that the picture beneath is restored;
    // the new place is marked after.
    markDirty(r[0], r[1], r[2], r[3]);
    int n = shownPointer();
    int w = r[2] - r[0], h = r[3] - r[1];
    // With the hot spot at (1, 1) and the mouse at (100, 50), the rectangle starts at (99, 49).
    r[0] = x - pointerHotSpotX[n];
    r[1] = y - pointerHotSpotY[n];
    r[2] = r[0] + w;
    r[3] = r[1] + h;
    markDirty(r[0], r[1], r[2], r[3]);
}

void drawSoftwareMouse()
{
    if (!pointersReady || softwarePointerHidden || systemCursorHides > 0 || !softwareMouse() || !pointerShapes)
        return;
    int n = shownPointer();
    // Adding the hot spot back gives the mouse position, which is the point the shape is placed
    // by.
    drawShape(pointerShapes, n, softwareMouseRect[0] + pointerHotSpotX[n],
                              softwareMouseRect[1] + pointerHotSpotY[n]);
}
