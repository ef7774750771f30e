/*
 * Holds a picture as raw 8-bit pixels or as an encoded one-shape table. setBits encodes a finished
 * buffer, keeps only the resulting shape and drops the pixels. Copies are deep, so two Images
 * never share a buffer and each can release its own in free.
 */
#include "display/Image.h"

#include <cstring>

#include "display/VFXDraw.h"
#include "shell/memalloc.h"
#include "shell/trace.h"

Image::Image(const Image& other) { copy(other); }

Image& Image::operator=(const Image& other)
{
    if (this != &other)
        copy(other);
    return *this;
}

Image::~Image() { free(); }

void Image::copy(const Image& other)
{
    // The free() below would release the source's own buffers if both were the same object.
    if (this == &other)
        return;
    free();
    width = other.width;
    height = other.height;
    if (other.imageBits) {
        size_t n = size_t(width) * size_t(height);
        imageBits = static_cast<uint8_t*>(memAlloc(n));
        if (imageBits)
            std::memcpy(imageBits, other.imageBits, n);
    }
    if (other.shape) {
        shapeSize = other.shapeSize;
        if (shapeSize > 0) {
            shape = static_cast<uint8_t*>(memAlloc(size_t(shapeSize)));
            if (shape)
                std::memcpy(shape, other.shape, size_t(shapeSize));
        }
    }
}

void Image::allocBits(int w, int h)
{
    QM_ASSERT(imageBits == NULL);
    if (imageBits)
        return;
    width = w;
    height = h;
    imageBits = static_cast<uint8_t*>(memAlloc(size_t(w) * size_t(h)));
}

void Image::setBits(uint8_t* bits, int w, int h, int trim)
{
    QM_ASSERT(imageBits == NULL);
    if (imageBits) {
        // Ownership passed with the call, so a refused buffer is still freed here.
        memFree(bits);
        return;
    }
    imageBits = bits;
    width = w;
    height = h;
    // These are the last column and row kept, not sizes. With trim, a 10 by 10 picture whose ink
    // ends at column 6 and row 4 gives right = 6, bottom = 4 and a 7 by 5 shape; an all-zero
    // picture shrinks to 1 by 1.
    int right = w - 1, bottom = h - 1;
    if (trim) {
        right = 0;
        bottom = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = bits + size_t(y) * w;
            for (int x = w - 1; x >= 0; --x)
                if (row[x]) {
                    if (x > right)
                        right = x;
                    bottom = y;
                    break;
                }
        }
    }
    int size = 0;
    uint8_t* table = makeShapeFromBuffer(bits, w, h, 0, 0, right + 1, bottom + 1, right, bottom, 0, &size, 0);
    if (shape)
        memFree(shape);
    shape = nullptr;
    shapeSize = 0;
    if (table && size > 0) {
        shape = static_cast<uint8_t*>(memAlloc(size_t(size)));
        if (shape) {
            std::memcpy(shape, table, size_t(size));
            shapeSize = size;
        }
    }
    width = right + 1;
    height = bottom + 1;
    memFree(imageBits);
    imageBits = nullptr;
}

void Image::free()
{
    memFree(imageBits);
    memFree(shape);
    imageBits = nullptr;
    shape = nullptr;
    width = height = 0;
}
