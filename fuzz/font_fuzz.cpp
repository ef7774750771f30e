// Outline font files through FreeType: the input is the font file, opened
// as the game opens the face of a font slot (by cell height and by
// character height, normal and bold italic) and rendered into a slot's
// 256 glyphs as the font builder does, with a line drawn and measured.
#include <cstdint>
#include <vector>

#include "display/Font.h"
#include "fuzz/fuzz_common.h"
#include "platform/pfont.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("input.ttf", data, size);
    const struct {
        int height, weight;
        bool italic;
    } faces[] = {{13, 400, false}, {-24, 700, true}};
    for (const auto& f : faces) {
        plat::FontFace* face = plat::FontFace::openFile(path.c_str(), f.height, f.weight, f.italic);
        if (!face)
            continue;
        FontData glyphs;
        renderFontGlyphs(face, f.height, glyphs);
        clearFontData(glyphs);
        int width = 0, height = 0;
        const char line[] = "Quellmar \xc4\xe9\xdf 0123 ~!";
        face->extent(line, &width, &height);
        std::vector<uint8_t> pixels(200 * 40);
        face->draw(line, -3, 2, 7, pixels.data(), 200, 200, 40);
        delete face;
    }
    return 0;
}
