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

// Family names of the installed TrueType faces that cover the Latin
// alphabet, each cut to `maxLength` characters, sorted, without duplicates.
std::vector<std::string> trueTypeFamilies(size_t maxLength = 31);

class FontFace {
public:
    // height < 0: the character height in pixels; height > 0: the cell
    // height (character height plus internal leading), as font creation
    // by height usually means.
    static FontFace* open(const char* family, int height, int weight = 400, bool italic = false);
    // The same from a font file (null when FreeType cannot read it).
    static FontFace* openFile(const char* file, int height, int weight = 400, bool italic = false);
    ~FontFace();

    // weight: 0 means normal (400); 600 and more choose a bold face, or
    // embolden the outlines when the family has none; italic likewise
    // slants them when the family has no italic face.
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

    // Widths of a character as a cell-based renderer reports them: a the
    // space left of the ink, b the ink's width, c the rest of the advance
    // (a + b + c is the advance).  A character without ink has a = c = 0
    // and b = its advance.
    void abcWidths(uint8_t c, int* a, int* b, int* cc);
    // Draws the ink of character c with its leftmost ink column at x = 0
    // and the cell's top at y = 0 (the baseline at y = ascent) into an
    // 8-bit buffer, clipped to width x height: ink pixels become `ink`.
    void drawCell(uint8_t c, uint8_t ink, uint8_t* pixels, int pitch, int width, int height);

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
