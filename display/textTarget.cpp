/*
 * Decodes run-length glyph rows into a borrowed buffer through a borrowed remap table, both held
 * in file-wide state and so needing to outlive the drawing.
 */
#include "display/textTarget.h"

namespace {
uint8_t* targetPixels = nullptr;
int targetPitch = 0, targetWidth = 0, targetHeight = 0;
const uint8_t* remap = nullptr;
}  // namespace

void setTextTarget(uint8_t* pixels, int pitch, int width, int height)
{
    targetPixels = pixels;
    targetPitch = pitch;
    targetWidth = width;
    targetHeight = height;
}

void setTextRemapTable(const uint8_t* table) { remap = table; }

int drawTextGlyph(const ShapeTable* glyph, int x, int y)
{
    if (!targetPixels || targetWidth <= 0 || targetHeight <= 0)
        return -1;
    ShapeView s = shapeView(glyph, 0);
    if (s.empty())
        return -4;
    int left = x + s.x0, top = y + s.y0;
    if (left > targetWidth - 1 || top > targetHeight - 1 || left + s.width() <= 0 || top + s.height() <= 0)
        return -3;
    // Rows are found only by decoding, so even a row off the target is read through to its 0 byte.
    const uint8_t* p = s.rows;
    for (int row = 0; row < s.height(); ++row) {
        int py = top + row;
        bool visible = py >= 0 && py < targetHeight;
        uint8_t* line = visible ? targetPixels + long(py) * targetPitch : nullptr;
        int px = left;
        for (;;) {
            uint8_t c = *p++;
            if (c == 0)
                break;
            if (c == 1) {
                // A skip writes nothing, leaving the background visible.
                px += *p++;
            } else if ((c & 1) == 0) {
                // An even code repeats one byte: 6 then 9 gives three pixels of remap[9], or plain
                // 9 without a table.
                uint8_t v = remap ? remap[*p] : *p;
                ++p;
                for (int k = c / 2; k > 0; --k, ++px)
                    if (visible && px >= 0 && px < targetWidth)
                        line[px] = v;
            } else {
                // Odd codes from 3 carry literal bytes: 7 takes three, and p advances past clipped
                // ones too.
                for (int k = (c - 1) / 2; k > 0; --k, ++px, ++p)
                    if (visible && px >= 0 && px < targetWidth)
                        line[px] = remap ? remap[*p] : *p;
            }
        }
    }
    return 0;
}
