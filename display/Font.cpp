/*
 * Builds the game's bitmap fonts and measures and draws text with them. initFonts gathers the
 * installed faces and calls buildFonts, which fills one FontData for each slot and style in use,
 * from a cache file where that is readable and otherwise by rendering the outline face and saving
 * the result. Measuring and drawing read those tables, so they need the fonts built first. Glyphs
 * are one-shape tables in a fixed ink colour that drawing remaps to the wanted one. freeFontSlot
 * releases both the outline faces and the glyph data.
 */
#include "display/Font.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "display/VFXDraw.h"
#include "platform/pfont.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/FileSpec.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

// Each element owns its glyphBytes, and its glyph pointers point into that block, so the two are
// released together by clearFontData.
FontData fontData[FONT_NUM_STYLES][FT_NUM_FONTS];

namespace {

// The slots: face (null: the chosen face), cell height, styles, weight.
struct SlotDef {
    const char* face;   // null: the face passed to buildFonts
    int32_t height;     // 0: no font
    bool styles[FONT_NUM_STYLES];   // normal, italic, bold
    int32_t weight;
};

// Heights here must agree with fontCellHeight, which textExtent reads. Slot 0 needs its normal
// style, as the fallback for a style or slot out of range.
const SlotDef slotDefs[FT_NUM_FONTS] = {
    {nullptr, 14, {true, true, true}, FW_BOLD},
    {"Courier New", 13, {true, false, false}, FW_DONTCARE},
    {nullptr, 0, {false, false, false}, FW_DONTCARE},
    {nullptr, 20, {true, false, false}, FW_BOLD},
    {nullptr, 48, {true, false, false}, FW_DONTCARE},
    {nullptr, 14, {true, true, true}, FW_DONTCARE},
    {nullptr, 12, {true, true, false}, FW_DONTCARE},
};

// Part of the cache file names: changing one orphans the caches already written.
const char* const styleNames[FONT_NUM_STYLES] = {"normal", "italic", "bold"};

// The outline faces behind each style of each slot.
plat::FontFace* fontFaces[FONT_NUM_STYLES][FT_NUM_FONTS];

// The installed faces: count and 32-byte names (null until gathered).
struct FaceList {
    int count = 0;
    char (*names)[FONT_FACE_NAME_LEN] = nullptr;
};
FaceList winFaceData;
// Owns the block winFaceData.names points into; the two are set together in gatherFaces.
std::unique_ptr<char[][FONT_FACE_NAME_LEN]> faceNames;   // the names' storage

char currentFontFace[FONT_FACE_NAME_LEN];

std::string cacheDirectory;

const char cacheMagic[16] = {'B', 'i', 't', 'm', 'a', 'p', 'F', 'o', 'n', 't', 'D', 'a', 't', 'a', 0x1A, 0};
enum {
    // 16 bytes of mark and five 32-bit numbers: 16 + 20 = 36.
    CACHE_HEAD = 36,
    CACHE_TABLES = CACHE_HEAD + 4 * 4 * FONT_CHARSET_LEN,   // 4132
    GLYPH_LIMIT = TEMP_BUFFER_SIZE,                           // a glyph's shape table stays below this
    METRIC_LIMIT = 4096,                                      // sane bound of any width or height
};

int32_t readI32(const uint8_t* p) { return shapeReadI32(p); }
void putI32(std::vector<uint8_t>& out, int32_t v)
{
    uint8_t b[4];
    shapeWriteU32(b, uint32_t(v));
    out.insert(out.end(), b, b + 4);
}

// Makes the bold style heavier than the slot's normal one: slot 0 is FW_BOLD already and goes up
// by 100, while slot 5, with no weight given, becomes FW_BOLD.
int styleWeight(const SlotDef& def, int style)
{
    if (style != FONT_STYLE_BOLD)
        return def.weight;
    return def.weight == FW_DONTCARE ? FW_BOLD : def.weight + 100;
}

// The data a context selects: its slot's style, or the normal data of slot 0
// for a style or slot out of range.
const FontData& contextData(const TextContext& context)
{
    if (context.style < 0 || context.style >= FONT_NUM_STYLES || context.font < 0 || context.font >= FT_NUM_FONTS)
        return fontData[FONT_STYLE_NORMAL][0];
    return fontData[context.style][context.font];
}

// A negative length means up to the terminator; null text counts as empty whatever length says.
int textLength(const char* text, int length)
{
    if (!text)
        return 0;
    return length < 0 ? int(strlen(text)) : length;
}

// Checks one glyph's one-shape table of n bytes: the table head, the box,
// and every row against the box's width and the end of the bytes.
bool glyphShapeValid(const uint8_t* p, size_t n)
{
    // The two headers must fit before anything in them is read.
    if (n < size_t(SINGLE_SHAPE_TABLE_HEAD + SHAPE_HEADER_SIZE) || n >= GLYPH_LIMIT)
        return false;
    const ShapeTable* t = reinterpret_cast<const ShapeTable*>(p);
    if (!shapeTableHasMark(t) || shapeTableCount(t) != 1 || shapeOffset(t, 0) != SINGLE_SHAPE_TABLE_HEAD)
        return false;
    ShapeView s = shapeViewOf(p + SINGLE_SHAPE_TABLE_HEAD);
    if (s.empty())
        return true;
    // Bounded before width and height are taken from these corners.
    for (int32_t v : {s.x0, s.y0, s.x1, s.y1})
        if (v < -METRIC_LIMIT || v > METRIC_LIMIT)
            return false;
    // Walks the run codes: 0 ends a row, 1 takes its pixel count from the next byte, an even code
    // stands for c / 2 pixels from one byte, and an odd one for (c - 1) / 2 pixels with a byte
    // each. So 6 is 3 pixels in 1 byte and 7 is 3 pixels in 3 bytes.
    const uint8_t* q = s.rows;
    const uint8_t* end = p + n;
    long width = s.width();
    for (long row = 0; row < s.height(); ++row) {
        long x = 0;
        for (;;) {
            if (q >= end)
                return false;
            uint8_t c = *q++;
            if (c == 0)
                break;
            long pixels, bytes;
            if (c == 1) {
                if (q >= end)
                    return false;
                pixels = *q;
                bytes = 1;
            } else if ((c & 1) == 0) {
                pixels = c / 2;
                bytes = 1;
            } else {
                pixels = (c - 1) / 2;
                bytes = pixels;
            }
            // Compared before q moves, so q never passes end.
            if (end - q < bytes)
                return false;
            q += bytes;
            x += pixels;
            // A row may stop short of the width but not run past it.
            if (x > width)
                return false;
        }
    }
    return true;
}

}  // namespace

// Renders the 256 glyphs of a face into a style's data.
void renderFontGlyphs(plat::FontFace* face, int cellHeight, FontData& data)
{
    clearFontData(data);
    data.version = 1;
    // Without a face the style still gets a height for layout, but no glyphs.
    if (!face) {
        data.height = cellHeight;
        data.ascent = cellHeight;
        return;
    }
    data.height = face->ascent() + face->descent();
    data.ascent = face->ascent();
    data.descent = face->descent();
    const int h = std::max(1, int(data.height));

    std::vector<uint8_t> glyphs;
    std::vector<uint8_t> cell;
    // Offsets rather than pointers, because glyphs may move its storage as it grows; the pointers
    // are set once the final block exists.
    size_t offsets[FONT_CHARSET_LEN] = {};
    for (int c = 0; c < FONT_CHARSET_LEN; ++c) {
        int a, b, cc;
        face->abcWidths(uint8_t(c), &a, &b, &cc);
        b = std::clamp(b, 0, int(METRIC_LIMIT));
        // The ink is drawn from x = 0, so the left bearing a is kept apart and left out of the
        // advance: a = 1, b = 7, cc = 1 gives an advance of 8.
        data.advance[c] = data.drawAdvance[c] = b + cc;
        data.bearing[c] = a;
        // The cell (0, 0)..(b + 1, height) with the ink's left edge at x = 0.
        const int w = b + 1;
        cell.assign(size_t(w) * h, FONT_BACKGROUND_COLOUR);
        face->drawCell(uint8_t(c), FONT_INK_COLOUR, cell.data(), w, w, h);
        int size = 0;
        const uint8_t* shape =
            makeShapeFromBuffer(cell.data(), w, h, 0, 0, w, h, 0, 0, FONT_BACKGROUND_COLOUR, &size, 0);
        if (!shape || size <= 0 || size >= GLYPH_LIMIT)
            continue;
        offsets[c] = glyphs.size();
        data.glyphSize[c] = size;
        glyphs.insert(glyphs.end(), shape, shape + size);
    }
    data.glyphBytes = new uint8_t[std::max<size_t>(glyphs.size(), 1)];
    std::copy(glyphs.begin(), glyphs.end(), data.glyphBytes);
    for (int c = 0; c < FONT_CHARSET_LEN; ++c)
        if (data.glyphSize[c] > 0)
            data.glyph[c] = reinterpret_cast<const ShapeTable*>(data.glyphBytes + offsets[c]);
}

namespace {

void loadOrRenderFontStyle(int slot, int style, const char* face)
{
    const SlotDef& def = slotDefs[slot];
    FontData& data = fontData[style][slot];
    // Named by the slot's own weight; the style name in it already tells bold from normal.
    std::string path = fontCachePath(fontCacheName(face, def.height, def.weight, style));
    if (!path.empty() && readFontCache(path, data))
        return;
    renderFontGlyphs(fontFaces[style][slot], def.height, data);
    // Without an outline face nothing is saved, so an empty font is not read back on a later run.
    if (fontFaces[style][slot] && !path.empty() && !writeFontCache(path, data))
        trace(TRACE_GENERAL, "Font cache %s could not be written; the font is kept in memory.\n", path.c_str());
}

void gatherFaces()
{
    std::vector<std::string> families = plat::trueTypeFamilies(FONT_FACE_NAME_LEN - 1);
    // The extra row makes the pointer non-null even with no faces, which isFontFaceInstalled takes
    // as the sign that gathering has run.
    faceNames.reset(new char[families.size() + 1][FONT_FACE_NAME_LEN]());   // never empty once gathered
    for (size_t i = 0; i < families.size(); ++i)
        snprintf(faceNames[i], FONT_FACE_NAME_LEN, "%s", families[i].c_str());
    winFaceData.count = int(families.size());
    winFaceData.names = faceNames.get();
}

}  // namespace

const int32_t fontCellHeight[FT_NUM_FONTS] = {14, 13, 0, 20, 48, 14, 12};

// ---- faces and slots --------------------------------------------------------

void clearFontData(FontData& data)
{
    delete[] data.glyphBytes;
    data = FontData{};
}

// Deletes and nulls, so a slot can be freed twice or before it was ever built.
void freeFontSlot(int slot)
{
    if (slot < 0 || slot >= FT_NUM_FONTS)
        return;
    for (int style = 0; style < FONT_NUM_STYLES; ++style) {
        delete fontFaces[style][slot];
        fontFaces[style][slot] = nullptr;
        clearFontData(fontData[style][slot]);
    }
}

void freeAllFonts()
{
    for (int slot = 0; slot < FT_NUM_FONTS; ++slot)
        freeFontSlot(slot);
}

void buildFonts(const char* face)
{
    char chosen[FONT_FACE_NAME_LEN];
    // Copied before anything else, so the pointer from getCurrentFontFace can be passed in
    // although that buffer is rewritten at the end.
    snprintf(chosen, sizeof chosen, "%s", face && *face ? face : "Arial");
    freeAllFonts();
    for (int slot = 0; slot < FT_NUM_FONTS; ++slot) {
        const SlotDef& def = slotDefs[slot];
        const char* slotFace = def.face ? def.face : chosen;
        for (int style = 0; style < FONT_NUM_STYLES; ++style) {
            if (!def.styles[style])
                continue;
            fontFaces[style][slot] = plat::FontFace::open(slotFace, def.height, styleWeight(def, style),
                                                          style == FONT_STYLE_ITALIC);
            if (!fontFaces[style][slot])
                trace(TRACE_GENERAL, "No outline face found for \"%s\".\n", slotFace);
            // Also called when no face was opened: a cache file can still supply the glyphs.
            loadOrRenderFontStyle(slot, style, slotFace);
        }
    }
    memcpy(currentFontFace, chosen, sizeof currentFontFace);
}

// Gathers the face list before building. A missing or empty fontFaceName setting falls back to
// Arial.
void initFonts()
{
    freeAllFonts();
    gatherFaces();
    const char* face = configText("fontFaceName");
    buildFonts(face && *face ? face : "Arial");
}

int getFontFaceCount() { return winFaceData.count; }

const char* getFontFaceName(int which)
{
    QM_ASSERT(which >= 0);
    if (which < 0 || which >= winFaceData.count || !winFaceData.names)
        return nullptr;
    return winFaceData.names[which];
}

const char* getCurrentFontFace() { return currentFontFace; }

// Compares without regard to case; the list must have been gathered by initFonts first.
int isFontFaceInstalled(const char* name)
{
    QM_ASSERT(name != NULL);
    QM_ASSERT(winFaceData.names != NULL);
    if (!name || !winFaceData.names)
        return 0;
    for (int i = 0; i < winFaceData.count; ++i)
        if (strcasecmp(winFaceData.names[i], name) == 0)
            return 1;
    return 0;
}

// ---- caches ---------------------------------------------------------------

void setFontCacheDirectory(const std::string& dir) { cacheDirectory = dir; }

std::string fontCachePath(const std::string& name)
{
    if (cacheDirectory.empty())
        return buildPath(PATH_DIR, "d", PATH_FILE, name.c_str(), 0);
    return cacheDirectory + (cacheDirectory.back() == '/' ? "" : "/") + name;
}

std::string fontCacheName(const char* face, int height, int weight, int style)
{
    // The face name becomes part of a file name: separators stay out of it.
    std::string safe = face ? face : "";
    for (char& ch : safe)
        if (ch == '/' || ch == '\\')
            ch = '_';
    char name[128];
    // Face A/B at height 13, weight 400 and normal style gives !A_B.normal.13.400.chfnt.
    snprintf(name, sizeof name, "!%s.%s.%d.%d.chfnt", safe.c_str(), styleNames[std::clamp(style, 0, 2)], height,
             weight);
    return name;
}

// Writes the layout readFontCache takes apart by fixed offsets, so the order here and the offsets
// there must change together: version at 16, height 20, ascent 24, descent 28, character count 32,
// tables from 36, glyphs after them.
int writeFontCache(const std::string& path, const FontData& data)
{
    std::vector<uint8_t> out(cacheMagic, cacheMagic + 16);
    putI32(out, data.version);
    putI32(out, data.height);
    putI32(out, data.ascent);
    putI32(out, data.descent);
    putI32(out, FONT_CHARSET_LEN);
    for (const int32_t* table : {data.advance, data.bearing, data.drawAdvance, data.glyphSize})
        for (int c = 0; c < FONT_CHARSET_LEN; ++c)
            putI32(out, table[c]);
    // Glyph bytes follow one another without offsets; the reader finds each by adding up the sizes
    // before it.
    for (int c = 0; c < FONT_CHARSET_LEN; ++c)
        if (data.glyph[c] && data.glyphSize[c] > 0) {
            const uint8_t* g = shapeTableBytes(data.glyph[c]);
            out.insert(out.end(), g, g + data.glyphSize[c]);
        }

    return saveWholeFile(path.c_str(), out.data(), out.size());
}

// Returns 1 with data filled, or 0 with data cleared, in which case the caller renders the font.
// The checks all come before the glyph block is allocated, and the glyph pointers are set last.
int readFontCache(const std::string& path, FontData& data)
{
    clearFontData(data);
    std::vector<uint8_t> bytes;
    try {
        long size = 0;
        uint8_t* whole = loadWholeFile(path.c_str(), true, &size);
        if (!whole)
            return 0;
        bytes.assign(whole, whole + std::max(size, 0L));
        // The buffer is ours to free once copied.
        delete[] whole;
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        return 0;
    }
    const size_t maxSize = CACHE_TABLES + size_t(FONT_CHARSET_LEN) * GLYPH_LIMIT;
    if (bytes.size() < 16)
        return 0;
    if (bytes.size() > maxSize)
        bytes.resize(maxSize + 1);   // too long for any cache: fails the length check below
    char magic[16];
    memcpy(magic, bytes.data(), 16);
    // Ends the string at the 16th byte, so what the file holds there does not take part in the
    // comparison.
    magic[15] = 0;
    if (strncmp(magic, cacheMagic, 16) != 0)
        return 0;
    auto damaged = [&](const char* why) {
        trace(TRACE_GENERAL, "Font cache %s is damaged (%s); it is built again.\n", path.c_str(), why);
        clearFontData(data);
        return 0;
    };
    if (bytes.size() < CACHE_HEAD)
        return damaged("short header");
    const uint8_t* p = bytes.data();
    // Another version is not damage, so it is refused without a trace message.
    if (readI32(p + 16) != 1)
        return 0;
    if (readI32(p + 32) != FONT_CHARSET_LEN)
        return damaged("character count");
    if (bytes.size() < CACHE_TABLES)
        return damaged("short tables");
    data.version = 1;
    data.height = readI32(p + 20);
    data.ascent = readI32(p + 24);
    data.descent = readI32(p + 28);
    if (data.height <= 0 || data.height > METRIC_LIMIT || data.ascent < 0 || data.ascent > METRIC_LIMIT ||
        data.descent < 0 || data.descent > METRIC_LIMIT)
        return damaged("metrics");
    int32_t* tables[4] = {data.advance, data.bearing, data.drawAdvance, data.glyphSize};
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < FONT_CHARSET_LEN; ++c) {
            // Tables lie one after the other: the glyph size (t = 3) of character 65 is at 36 +
            // (768 + 65) * 4 = 3368.
            int32_t v = readI32(p + CACHE_HEAD + (t * FONT_CHARSET_LEN + c) * 4);
            // A negative size would turn huge in the size_t sums below.
            if (v < -METRIC_LIMIT || v > METRIC_LIMIT || (t == 3 && v < 0))
                return damaged("widths");
            tables[t][c] = v;
        }
    size_t total = 0;
    for (int c = 0; c < FONT_CHARSET_LEN; ++c)
        total += size_t(data.glyphSize[c]);
    // The subtraction cannot wrap, as the tables were found to fit. Equality also means every p +
    // at + n below stays inside the buffer.
    if (total != bytes.size() - CACHE_TABLES)
        return damaged("glyph sizes and file length differ");
    size_t at = CACHE_TABLES;
    for (int c = 0; c < FONT_CHARSET_LEN; ++c) {
        size_t n = size_t(data.glyphSize[c]);
        if (n && !glyphShapeValid(p + at, n))
            return damaged("glyph shape");
        at += n;
    }
    data.glyphBytes = new uint8_t[std::max<size_t>(total, 1)];
    memcpy(data.glyphBytes, p + CACHE_TABLES, total);
    at = 0;
    for (int c = 0; c < FONT_CHARSET_LEN; ++c) {
        if (data.glyphSize[c] > 0)
            data.glyph[c] = reinterpret_cast<const ShapeTable*>(data.glyphBytes + at);
        at += size_t(data.glyphSize[c]);
    }
    return 1;
}

// ---- measuring --------------------------------------------------------------

void textExtent(const char* text, int* width, int* height, const TextContext& context, int length)
{
    const FontData& data = contextData(context);
    int n = textLength(text, length);
    int w = 0;
    // The cast keeps characters above 127 from indexing before the table.
    for (int i = 0; i < n; ++i)
        w += data.advance[uint8_t(text[i])];
    int font = context.font >= 0 && context.font < FT_NUM_FONTS ? context.font : 0;
    // The slot's nominal cell height, not the face's own as fontMetrics reports.
    int h = fontCellHeight[font];
    if (context.flags & TEXT_DROP_SHADOW) {
        w += context.shadowDx;
        h += context.shadowDy;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void textExtentInFont(const char* text, int* width, int* height, int font, int length)
{
    TextContext context;
    context.font = font;
    textExtent(text, width, height, context, length);
}

void fontMetrics(int* height, int* ascent, int* descent, const TextContext& context)
{
    const FontData& data = contextData(context);
    if (height)
        *height = data.height;
    if (ascent)
        *ascent = data.ascent;
    if (descent)
        *descent = data.descent;
}

void fontMetricsOfSlot(int font, int* height, int* ascent, int* descent)
{
    TextContext context;
    context.font = font;
    fontMetrics(height, ascent, descent, context);
}

// ---- drawing ----------------------------------------------------------------

static void drawGlyphRun(const char* text, int n, int x, int y, const FontData& data, int colour)
{
    static uint8_t textRemap[256];
    // Glyphs were rendered in FONT_INK_COLOUR, so this one entry recolours the run.
    textRemap[FONT_INK_COLOUR] = uint8_t(colour);
    setShapeRemapTable(textRemap);
    for (int i = 0; i < n; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (!data.glyph[c])
            continue;
        drawShapeRemapped(data.glyph[c], 0, x, y);
        x += data.drawAdvance[c];
    }
}

int drawText(const char* text, int x, int y, const TextContext& context, int length)
{
    QM_ASSERT(0 <= context.font && context.font < FT_NUM_FONTS);
    const FontData* data;
    // Falls back as contextData does, but reports a bad style.
    if (context.font < 0 || context.font >= FT_NUM_FONTS) {
        data = &fontData[FONT_STYLE_NORMAL][0];
    } else if (context.style < 0 || context.style >= FONT_NUM_STYLES) {
        trace(TRACE_GENERAL, "ERROR: Illegal font.\n");
        data = &fontData[FONT_STYLE_NORMAL][0];
    } else {
        data = &fontData[context.style][context.font];
    }
    int n = textLength(text, length);
    // Shadow and outline come first, so the text itself lies on top.
    if (context.flags & TEXT_DROP_SHADOW)
        drawGlyphRun(text, n, x + context.shadowDx, y + context.shadowDy, *data, context.shadowColour);
    if (context.flags & TEXT_OUTLINE) {
        // The outline is the text shifted by one pixel in each of four directions.
        drawGlyphRun(text, n, x, y - 1, *data, context.shadowColour);
        drawGlyphRun(text, n, x + 1, y, *data, context.shadowColour);
        drawGlyphRun(text, n, x, y + 1, *data, context.shadowColour);
        drawGlyphRun(text, n, x - 1, y, *data, context.shadowColour);
    }
    drawGlyphRun(text, n, x, y, *data, context.colour);
    return 0;
}

int drawTextInFont(const char* text, int x, int y, int font, int colour, int length)
{
    TextContext context;
    context.font = font;
    context.colour = colour;
    return drawText(text, x, y, context, length);
}
