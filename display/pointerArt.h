// The pictures of the mouse pointers, drawn by code: 32 by 32 pixels of
// 0xAARRGGBB (alpha 0 transparent) with a hot spot, by cursor resource
// number.
#pragma once
#include <cstdint>

enum { POINTER_PICTURE_SIZE = 32 };

struct PointerPicture {
    uint32_t pixels[POINTER_PICTURE_SIZE * POINTER_PICTURE_SIZE] = {};
    int hotX = 0;
    int hotY = 0;
};

// False (and an empty picture) for a resource number that is no pointer.
bool pointerPicture(int resource, PointerPicture& out);
