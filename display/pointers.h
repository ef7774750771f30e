// Mouse pointers: the 18 pointers as window-system pointers and as shapes
// the program draws itself, and the nesting count of requests to hide the
// window-system pointer.
#pragma once
#include <cstdint>

#include "display/shape.h"

enum { NUM_MOUSE_POINTERS = 18, POINTER_SIZE = 32 };

// The palette index the pointer pictures are laid on while their shapes are
// built.
enum { POINTER_BUILD_FILL = 103 };

extern const int32_t pointerResources[NUM_MOUSE_POINTERS + 1];   // entry 0 unused
extern ShapeTable* pointerShapes;                                 // 19 shapes, shape n is pointer n
extern int32_t pointerHotSpotX[NUM_MOUSE_POINTERS + 1];
extern int32_t pointerHotSpotY[NUM_MOUSE_POINTERS + 1];
extern int32_t currentPointer;          // 0: none chosen yet (drawn as 1)
extern int32_t softwareMouseRect[4];    // x0, y0, x1, y1
extern int32_t systemCursorHides;
extern int32_t softwarePointerHidden;
extern int32_t pointersReady;

void initMousePointers();
void setMousePointer(int n);
// Shows the current pointer again (after the modal gumps changed).
void refreshMousePointer();
void useSoftwarePointer(int on);
void showSystemCursor(int show);
void resetSystemCursor();
// After a screen-mode change: the pointer mode for the new mode (the
// program's pointer or the system's) and the hide count reset.
void pointerScreenModeChanged(uint32_t mode);
void moveSoftwareMouse(int x, int y);
void drawSoftwareMouse();
