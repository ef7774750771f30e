/*
 * Turns a family name, height, weight and slant into monochrome glyphs drawn in 8-bit pixel
 * buffers. Fontconfig picks the font file, FreeType opens it, and the face is scaled to the
 * requested height, which also fixes ascent and descent. Glyphs are rendered on first use and
 * cached by character code; measuring and drawing both read that cache, so widths and ink agree.
 * The fontconfig queries share a mutex, while a FontFace has no lock for its cache.
 */
#include "platform/pfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace plat {

// Codes 0x80 to 0x9F; the five that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// map to their own value.
static const uint16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t unicodeOf1252(uint8_t c)
{
    if (c >= 0x80 && c < 0xA0)
        return cp1252High[c - 0x80];
    return c;
}

static FT_Library library()
{
    static FT_Library lib = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
    });
    return lib;
}

static std::mutex fcLock;

// Only two weights are asked for: 600 and above means bold, anything less regular. Fontconfig
// answers with the nearest font, so an unknown family normally still yields a file.
std::string fontFileFor(const char* family, int weight, bool italic)
{
    std::lock_guard<std::mutex> guard(fcLock);
    if (!FcInit())
        return "";
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, (const FcChar8*)(family && *family ? family : "sans-serif"));
    FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddString(pat, FC_FONTFORMAT, (const FcChar8*)"TrueType");
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Fontconfig requires both substitutions before matching: the first applies the configured
    // aliases, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = (const char*)path;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return file;
}

std::vector<std::string> fontFamilies()
{
    std::lock_guard<std::mutex> guard(fcLock);
    std::vector<std::string> names;
    if (!FcInit())
        return names;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcChar8* fam = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch && fam)
                names.emplace_back((const char*)fam);
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // Several styles of a family list the same name; unique removes only neighbours, so the sort
    // must come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> trueTypeFamilies(size_t maxLength)
{
    std::lock_guard<std::mutex> guard(fcLock);
    std::vector<std::string> names;
    if (!FcInit())
        return names;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcPatternAddString(pat, FC_FONTFORMAT, (const FcChar8*)"TrueType");
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcChar8* fam = nullptr;
            FcCharSet* cs = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch || !fam)
                continue;
            if (FcPatternGetCharSet(fs->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch || !cs)
                continue;
            bool latin = true;
            for (FcChar32 ch = 'A'; ch <= 'z' && latin; ++ch)
                if ((ch <= 'Z' || ch >= 'a') && !FcCharSetHasChar(cs, ch))
                    latin = false;
            // Cutting happens before the sort, so long names that become equal when cut are merged
            // as well.
            if (latin)
                names.emplace_back(std::string((const char*)fam).substr(0, maxLength));
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Answers null for a zero height, a missing font file or one FreeType rejects; otherwise the
// caller owns the new face and must delete it.
FontFace* FontFace::open(const char* family, int height, int weight, bool italic)
{
    FT_Library lib = library();
    if (!lib || height == 0)
        return nullptr;
    std::string file = fontFileFor(family, weight, italic);
    if (file.empty())
        return nullptr;
    return openFile(file.c_str(), height, weight, italic);
}

FontFace* FontFace::openFile(const char* file, int height, int weight, bool italic)
{
    FT_Library lib = library();
    if (!lib || height == 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file, 0, &face) != 0)
        return nullptr;
    FontFace* f = new FontFace;
    f->face_ = face;
    f->synthBold_ = weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    f->synthItalic_ = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    int pixels = height < 0 ? -height : height;
    // The Windows ascent and descent define the cell where the font has them; FreeType marks an
    // absent table with version 0xFFFF, and then the face's general metrics stand.
    const TT_OS2* os2 = (const TT_OS2*)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
    int cellAscent = face->ascender, cellDescent = -face->descender;
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        cellAscent = os2->usWinAscent;
        cellDescent = os2->usWinDescent;
    }
    bool byCell = height > 0 && face->units_per_EM > 0 && cellAscent + cellDescent > 0;
    // With height 16, 2048 units per em, ascent 1854 and descent 434, the em becomes 16 * 2048 /
    // 2288, or 14 pixels.
    if (byCell) {
        // A cell height covers the ascent and descent of the face's cell:
        // scale the em so, and split the cell between them.
        pixels = (int)std::lround((double)height * face->units_per_EM / (cellAscent + cellDescent));
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)std::max(1, pixels));
    if (byCell) {
        f->ascent_ = (int)std::lround((double)height * cellAscent / (cellAscent + cellDescent));
        // Taken as the remainder so that ascent and descent add up to the height exactly; in that
        // example 13 and 3.
        f->descent_ = height - f->ascent_;
    } else {
        // Both metrics are in 1/64 pixel and are rounded up: 705 becomes 12 pixels.
        f->ascent_ = (int)((face->size->metrics.ascender + 63) >> 6);
        f->descent_ = (int)((-face->size->metrics.descender + 63) >> 6);
    }
    return f;
}

FontFace::~FontFace()
{
    if (face_)
        FT_Done_Face((FT_Face)face_);
}

// The code is marked loaded before any work, so a glyph that fails stays blank with zero advance
// and is not tried again. The reference stays valid as long as the face.
const FontFace::Glyph& FontFace::glyph(uint8_t c)
{
    if (loaded_[c])
        return glyphs_[c];
    loaded_[c] = true;
    Glyph& g = glyphs_[c];
    FT_Face face = (FT_Face)face_;
    FT_UInt index = FT_Get_Char_Index(face, unicodeOf1252(c));
    // Loaded hinted for monochrome but not yet rendered, because the slant and emboldening below
    // need the outline.
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0)
        return g;
    if (synthItalic_) {
        // In 16.16 fixed point: x grows by about 0.21 of y, leaning the top right while the
        // baseline stays put.
        FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(&face->glyph->outline, &shear);
    }
    if (synthBold_)
        FT_Outline_Embolden(&face->glyph->outline, 1 << 6);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return g;
    FT_GlyphSlot slot = face->glyph;
    g.width = (int)slot->bitmap.width;
    g.height = (int)slot->bitmap.rows;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // Rounds 1/64 pixels to the nearest whole: 480 (7.5) gives 8. Emboldening the outline by one
    // pixel leaves the slot's advance alone, so one is added here.
    g.advance = (int)((slot->advance.x + 32) >> 6) + (synthBold_ ? 1 : 0);
    g.bits.assign((size_t)g.width * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        const uint8_t* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
        // FreeType packs eight pixels to a byte, leftmost in the highest bit; x = 10 reads bit 5
        // of byte 1.
        for (int x = 0; x < g.width; ++x)
            g.bits[(size_t)y * g.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return g;
}

int FontFace::advance(uint8_t c) { return glyph(c).advance; }

// The last width goes negative when the ink overhangs the advance: advance 7, left 1 and ink width
// 8 give -2.
void FontFace::abcWidths(uint8_t c, int* a, int* b, int* cc)
{
    const Glyph& g = glyph(c);
    if (g.width <= 0 || g.height <= 0) {
        *a = 0;
        *b = g.advance;
        *cc = 0;
        return;
    }
    *a = g.left;
    *b = g.width;
    *cc = g.advance - g.left - g.width;
}

void FontFace::drawCell(uint8_t c, uint8_t ink, uint8_t* pixels, int pitch, int width, int height)
{
    const Glyph& g = glyph(c);
    for (int gy = 0; gy < g.height; ++gy) {
        int py = ascent_ - g.top + gy;
        if (py < 0 || py >= height)
            continue;
        for (int gx = 0; gx < g.width && gx < width; ++gx)
            if (g.bits[(size_t)gy * g.width + gx])
                pixels[(size_t)py * pitch + gx] = ink;
    }
}

void FontFace::extent(const char* text, int* width, int* height)
{
    int w = 0;
    for (const unsigned char* p = (const unsigned char*)text; p && *p; ++p)
        w += advance(*p);
    *width = w;
    *height = lineHeight();
}

// Clips pixel by pixel, so text may start outside the buffer on any side; the pen still advances
// past hidden characters.
void FontFace::draw(const char* text, int x, int y, uint8_t color, uint8_t* pixels, int pitch, int width, int height)
{
    int pen = x;
    int baseline = y + ascent_;
    for (const unsigned char* p = (const unsigned char*)text; p && *p; ++p) {
        const Glyph& g = glyph(*p);
        for (int gy = 0; gy < g.height; ++gy) {
            int py = baseline - g.top + gy;
            if (py < 0 || py >= height)
                continue;
            for (int gx = 0; gx < g.width; ++gx) {
                int px = pen + g.left + gx;
                if (px >= 0 && px < width && g.bits[(size_t)gy * g.width + gx])
                    pixels[(size_t)py * pitch + px] = color;
            }
        }
        pen += g.advance;
    }
}

}  // namespace plat
