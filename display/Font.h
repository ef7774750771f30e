// The game's fonts: seven slots of pre-rendered glyph shapes built from one
// outline face, cached on disk, and the routines that measure and draw text
// with them.
#pragma once
#include <cstdint>
#include <string>

#include "display/shape.h"

enum {
    FT_NUM_FONTS = 7,
    FONT_CHARSET_LEN = 256,
    FONT_NUM_STYLES = 3,
    FONT_FACE_NAME_LEN = 32,   // 31 characters and a terminating zero
};

enum { FONT_STYLE_NORMAL = 0, FONT_STYLE_ITALIC = 1, FONT_STYLE_BOLD = 2 };

enum { FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700 };

// TextContext flags.
enum { TEXT_DROP_SHADOW = 2, TEXT_OUTLINE = 4 };

// The palette indices of the glyph build: the ink of every glyph shape, and
// the background that the encoder leaves transparent.
enum { FONT_INK_COLOUR = 100, FONT_BACKGROUND_COLOUR = 32 };

// The style of a piece of text.
struct TextContext {
    int32_t flags = 0;          // TEXT_DROP_SHADOW, TEXT_OUTLINE
    int32_t font = 0;           // slot 0..FT_NUM_FONTS-1
    int32_t colour = 0;         // palette index of the text
    int32_t style = 0;          // FONT_STYLE_NORMAL, _ITALIC, _BOLD
    int32_t reserved = 0;       // not read by the text routines
    int32_t shadowColour = 0;   // also the outline colour
    int32_t shadowDx = 0;
    int32_t shadowDy = 0;
};

// One style of one slot.
struct FontData {
    int32_t version = 0;
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t advance[FONT_CHARSET_LEN] = {};       // measuring
    int32_t bearing[FONT_CHARSET_LEN] = {};
    int32_t drawAdvance[FONT_CHARSET_LEN] = {};   // drawing
    int32_t glyphSize[FONT_CHARSET_LEN] = {};
    const ShapeTable* glyph[FONT_CHARSET_LEN] = {};   // one shape each, into glyphBytes
    uint8_t* glyphBytes = nullptr;                    // the glyphs back to back (owned)
};

// fontData[style][slot]
extern FontData fontData[FONT_NUM_STYLES][FT_NUM_FONTS];

// The cell height of each slot (0 for slot 2, which never has a font).
extern const int32_t fontCellHeight[FT_NUM_FONTS];

// ---- start-up and faces -------------------------------------------------
void initFonts();
// Rebuilds every slot from a face (null means "Arial").
void buildFonts(const char* face);
void freeAllFonts();
void freeFontSlot(int slot);

int getFontFaceCount();
const char* getFontFaceName(int which);   // null when out of range
const char* getCurrentFontFace();
int isFontFaceInstalled(const char* name);

// The directory of the ".chfnt" caches; empty means "d" under the home
// directory (where pack archives are searched too). Fonts are built in
// memory when the cache cannot be written.
void setFontCacheDirectory(const std::string& dir);
std::string fontCachePath(const std::string& name);
// The cache file name of a style of a slot built from a face.
std::string fontCacheName(const char* face, int height, int weight, int style);

// ---- caches ---------------------------------------------------------------
// Both answer 1 on success, 0 otherwise (the data is then left empty).
// Renders the 256 glyphs of a face (null: none) into a style's data.
namespace plat {
class FontFace;
}
void renderFontGlyphs(plat::FontFace* face, int cellHeight, FontData& data);
int readFontCache(const std::string& path, FontData& data);
int writeFontCache(const std::string& path, const FontData& data);
// Frees the glyphs and clears the tables.
void clearFontData(FontData& data);

// ---- measuring and drawing --------------------------------------------------
void textExtent(const char* text, int* width, int* height, const TextContext& context, int length = -1);
void textExtentInFont(const char* text, int* width, int* height, int font, int length = -1);
void fontMetrics(int* height, int* ascent, int* descent, const TextContext& context);
void fontMetricsOfSlot(int font, int* height, int* ascent, int* descent);
int drawText(const char* text, int x, int y, const TextContext& context, int length = -1);
int drawTextInFont(const char* text, int x, int y, int font, int colour, int length = -1);
