/*
 * Checks outline faces from the character mapping through the cell metrics to the drawn pixels and
 * the derived bold and italic shapes. The faces come from fonts installed on the machine, so the
 * results depend on its set-up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pfont.h"

namespace {

TEST(OutlineFaces, Windows1252CharactersMapToUnicode)
{
    struct Case {
        uint8_t c;
        // Windows-1252 differs from Unicode only within 0x80 to 0x9F. 0x81 has no character there
        // and maps to itself.
        uint32_t u;
    } cases[] = {{'A', 'A'}, {0x80, 0x20AC}, {0x85, 0x2026}, {0x93, 0x201C}, {0x9F, 0x0178},
                 {0x81, 0x81}, {0xA0, 0xA0}, {0xE9, 0xE9}, {0xFF, 0xFF}};
    for (const Case& c : cases)
        EXPECT_EQ(plat::unicodeOf1252(c.c), c.u) << int(c.c);
}

TEST(OutlineFaces, CellHeightIsAscentPlusDescentAndWidthsAddUp)
{
    for (int height : {12, 13, 14, 20, 48}) {
        std::unique_ptr<plat::FontFace> f(plat::FontFace::open("Arial", height));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ascent() + f->descent(), height);
        for (int c : {int('A'), int('g'), int('W'), int(' '), 0x80, 0xE9}) {
            int a, b, cc;
            f->abcWidths(uint8_t(c), &a, &b, &cc);
            // a and cc are the spaces beside the black box and may be negative where a glyph
            // overhangs, so only b has a lower bound.
            EXPECT_EQ(a + b + cc, f->advance(uint8_t(c))) << c;
            EXPECT_GE(b, 0);
        }
    }
    // The ink of a cell: 'I' has pixels only in its black box, below the top.
    std::unique_ptr<plat::FontFace> f(plat::FontFace::open("Arial", 20));
    int a, b, cc;
    f->abcWidths('I', &a, &b, &cc);
    // One byte per pixel in rows of 8: x 3, y 2 is cell[19].
    uint8_t cell[20 * 8] = {};
    f->drawCell('I', 1, cell, 8, 8, 20);
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 8; ++x)
            if (cell[y * 8 + x]) {
                ++ink;
                EXPECT_LT(x, b);
            }
    // A blank cell would pass the loop above without a single check.
    EXPECT_GT(ink, 10);
}

TEST(OutlineFaces, BoldAndItalicAreMadeWhenTheFamilyHasNone)
{
    // A family with one regular face only (fonts-dejavu-extra, which the
    // set-up script installs).
    const char* family = "DejaVu Math TeX Gyre";
    std::unique_ptr<plat::FontFace> normal(plat::FontFace::open(family, 20, 0, false));
    std::unique_ptr<plat::FontFace> bold(plat::FontFace::open(family, 20, 700, false));
    std::unique_ptr<plat::FontFace> italic(plat::FontFace::open(family, 20, 0, true));
    ASSERT_TRUE(normal && bold && italic) << "install fonts-dejavu-extra";
    ASSERT_NE(plat::fontFileFor(family, 400, false).find("DejaVuMathTeXGyre"), std::string::npos)
        << "another family stands in: install fonts-dejavu-extra";
    // The same file for every style proves that the face has to make bold and italic itself. Bold
    // then advances one pixel further, and both shapes come out wider than the regular glyph.
    ASSERT_EQ(plat::fontFileFor(family, 700, false), plat::fontFileFor(family, 400, false));
    ASSERT_EQ(plat::fontFileFor(family, 400, true), plat::fontFileFor(family, 400, false));
    EXPECT_EQ(bold->advance('l'), normal->advance('l') + 1);
    EXPECT_GT(bold->glyph('l').width, normal->glyph('l').width);
    EXPECT_GT(italic->glyph('l').width, normal->glyph('l').width);
}

}  // namespace
