// A picture rendered at run time: first an 8-bit bitmap, then, once drawn,
// a one-shape ShapeTable that the shape wrappers draw. Index 0 is
// transparent; the shape's hot spot is the picture's bottom-right pixel.
#pragma once
#include <cstdint>

class Image {
public:
    Image() = default;
    Image(const Image& other);
    Image& operator=(const Image& other);
    ~Image();

    void copy(const Image& other);
    void allocBits(int width, int height);
    // Takes ownership of bits (memAlloc) and compresses them into the shape;
    // with trim only the rectangle from (0, 0) to the last non-zero column
    // and row is kept.
    void setBits(uint8_t* bits, int width, int height, int trim);
    void free();

    uint8_t* imageBits = nullptr;
    uint8_t* shape = nullptr;  // a ShapeTable of one shape
    int32_t width = 0;
    int32_t height = 0;
    int32_t shapeSize = 0;
};
