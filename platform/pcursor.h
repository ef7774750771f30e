// Mouse pointers of the window system, over SDL2 colour cursors, and the
// display counter that decides whether the pointer is shown.
#pragma once
#include <cstdint>

namespace plat {

struct Cursor;

// A pointer from 32-bit 0xAARRGGBB pixels (alpha 0 is transparent, any
// other alpha opaque), width x height, with its hot spot.
Cursor* createColorCursor(const uint32_t* argb, int width, int height, int hotX, int hotY);
// The system's own arrow.
Cursor* systemArrowCursor();
void destroyCursor(Cursor* cursor);

// Makes a pointer the window's pointer; null shows no pointer at all.
void setCursor(Cursor* cursor);
Cursor* currentCursor();

// The display counter: each call adds one (show) or takes one away (hide)
// and answers the new count. The pointer is visible while the count is at
// least 0 and a pointer is set. The count starts at 0.
int showCursor(bool show);
int cursorDisplayCount();
bool cursorVisible();

}  // namespace plat
