// Outline fonts: faces found by family name through fontconfig and
// rendered by FreeType into 8-bit pixels.  Characters are 8-bit codes of
// Windows-1252.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The Unicode code point of a Windows-1252 character.
uint32_t unicodeOf1252(uint8_t c);

// The file of the installed face that best matches a family (empty when
// fontconfig knows none).  weight: 400 normal, 700 bold.
std::string fontFileFor(const char* family, int weight, bool italic);

// Family names of the installed faces, sorted, without duplicates.
std::vector<std::string> fontFamilies();

class FontFace {
public:
    // height < 0: the character height in pixels; height > 0: the cell
    // height (character height plus internal leading), as font creation
    // by height usually means.
    static FontFace* open(const char* family, int height, int weight = 400, bool italic = false);
    ~FontFace();

    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int lineHeight() const { return ascent_ + descent_; }
    int advance(uint8_t c);
    // Width and height of a line of text.
    void extent(const char* text, int* width, int* height);
    // Draws a line with its top-left corner at (x, y): every covered pixel
    // (monochrome) becomes `color`; clipped to the buffer.
    void draw(const char* text, int x, int y, uint8_t color, uint8_t* pixels, int pitch, int width, int height);

    struct Glyph {
        int width = 0, height = 0;  // of the bitmap
        int left = 0, top = 0;      // bearing from the pen position / baseline
        int advance = 0;
        std::vector<uint8_t> bits;  // one byte per pixel, 1 = ink
    };
    const Glyph& glyph(uint8_t c);

private:
    FontFace() = default;
    void* face_ = nullptr;  // FT_Face
    bool synthBold_ = false;
    bool synthItalic_ = false;
    int ascent_ = 0, descent_ = 0;
    Glyph glyphs_[256];
    bool loaded_[256] = {};
};

}  // namespace plat
