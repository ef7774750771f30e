// Where text is drawn: glyph shapes through a colour remap into an 8-bit
// buffer, clipped to it.
#pragma once
#include <cstdint>

#include "display/shape.h"

// The buffer text goes to (null: text draws nothing).
void setTextTarget(uint8_t* pixels, int pitch, int width, int height);
// Installs the 256-byte remap table the glyphs are drawn through.
void setTextRemapTable(const uint8_t* table);
// Draws shape 0 of a glyph table with its hot spot at (x, y); every opaque
// pixel p becomes remap[p].
int drawTextGlyph(const ShapeTable* glyph, int x, int y);
