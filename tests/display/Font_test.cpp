/*
 * Checks the building, caching, measuring and drawing of fonts against real files and pixel
 * buffers. The fixtures give a test its own configuration, and Fonts adds a temporary cache
 * folder, set before the fonts are initialised so that the cache files land in it. The cache tests
 * compare the fonts in memory with what is read back from disk, and damage a cache file in many
 * ways to see it rejected and rebuilt. The drawing tests point the global drawing pane at a local
 * buffer and inspect the colour indexes left in it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/Font.h"
#include "display/Screen.h"
#include "tests/support/ownConfiguration.h"

namespace {

std::string makeTempDir()
{
    std::string base = getenv("QM_TEST_TMP") ? getenv("QM_TEST_TMP") : "/tmp";
    mkdir(base.c_str(), 0777);
    std::string pattern = base + "/qm-font-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    const char* dir = mkdtemp(buf.data());
    // The trailing slash lets callers append a file name directly. The fallback has no "/qm-font-"
    // in it, so removeTempDir leaves the shared /tmp alone.
    return dir ? std::string(dir) + "/" : std::string("/tmp/");
}

// Removes a folder that makeTempDir made (and nothing else).
void removeTempDir(const std::string& dir)
{
    if (dir.find("/qm-font-") == std::string::npos)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes v low byte first, so 0x7FFFFFFF becomes FF FF FF 7F. The four bytes from at onwards must
// already exist.
void putI32(std::vector<uint8_t>& bytes, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

bool sameData(const FontData& a, const FontData& b)
{
    if (a.version != b.version || a.height != b.height || a.ascent != b.ascent || a.descent != b.descent)
        return false;
    for (int c = 0; c < FONT_CHARSET_LEN; ++c) {
        if (a.advance[c] != b.advance[c] || a.bearing[c] != b.bearing[c] || a.drawAdvance[c] != b.drawAdvance[c] ||
            a.glyphSize[c] != b.glyphSize[c] || !a.glyph[c] != !b.glyph[c])
            return false;
        if (a.glyph[c] && memcmp(a.glyph[c], b.glyph[c], size_t(a.glyphSize[c])) != 0)
            return false;
    }
    return true;
}

// Points the drawing pane at a buffer of width x height bytes.
void drawInto(std::vector<uint8_t>& px, int width, int height)
{
    // The globals keep a raw pointer into px, so the buffer must outlive the drawing and not be
    // resized meanwhile. The limits are the last valid coordinates: a width of 60 gives 59.
    screenWindow = RasterWindow{px.data(), width - 1, height - 1, 1, 1};
    screenPane = RasterPane{&screenWindow, 0, 0, width - 1, height - 1};
}

// The fonts read their face names from the configuration: each test has
// its own.
class FontFaces : public ::testing::Test {
protected:
    // The fonts and the cache folder go also when a test stops half-way.
    void TearDown() override
    {
        freeAllFonts();
        setFontCacheDirectory("");
    }
    OwnConfiguration config;
};
class FontCache : public FontFaces {};

class Fonts : public FontFaces {
protected:
    void SetUp() override
    {
        dir = makeTempDir();
        setFontCacheDirectory(dir);
        initFonts();
    }
    void TearDown() override
    {
        freeAllFonts();
        // The pixel buffers were locals of the test and are gone by now, so the pane must stop
        // pointing at them.
        screenWindow = RasterWindow{};
        screenPane = RasterPane{};
        setFontCacheDirectory("");
        removeTempDir(dir);
    }
    std::string dir;
};

TEST_F(FontFaces, ListAgreesWithFontconfig)
{
    std::string cache = makeTempDir();
    setFontCacheDirectory(cache);
    initFonts();
    std::vector<std::string> expected;
    FILE* p = popen("fc-list --format '%{family[0]}\\n' ':fontformat=TrueType:lang=en'", "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (fgets(line, sizeof line, p)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        // Cut to 31 characters, the longest name the check below allows. Cutting before the sort
        // lets names that become equal merge.
        if (!name.empty())
            expected.push_back(name.substr(0, 31));
    }
    pclose(p);
    // fc-list prints a line per font, so a family with several styles repeats. Comparing whole
    // vectors also demands that the tested list is sorted and free of duplicates.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

    std::vector<std::string> got;
    for (int i = 0; i < getFontFaceCount(); ++i) {
        ASSERT_NE(getFontFaceName(i), nullptr);
        EXPECT_LT(strlen(getFontFaceName(i)), 32u);
        got.push_back(getFontFaceName(i));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(getFontFaceName(getFontFaceCount()), nullptr);
    EXPECT_TRUE(isFontFaceInstalled("liberation SANS"));
    EXPECT_FALSE(isFontFaceInstalled("No Such Face"));
    freeAllFonts();
    setFontCacheDirectory("");
    removeTempDir(cache);
}

TEST_F(Fonts, EverySlotAndStyleHasItsCacheAndGlyphs)
{
    EXPECT_STREQ(getCurrentFontFace(), "Arial");
    struct Case {
        int slot, style;
        const char* file;
    } cases[] = {
        {0, FONT_STYLE_NORMAL, "!Arial.normal.14.700.chfnt"}, {0, FONT_STYLE_ITALIC, "!Arial.italic.14.700.chfnt"},
        {0, FONT_STYLE_BOLD, "!Arial.bold.14.700.chfnt"},     {1, FONT_STYLE_NORMAL, "!Courier New.normal.13.0.chfnt"},
        {3, FONT_STYLE_NORMAL, "!Arial.normal.20.700.chfnt"}, {4, FONT_STYLE_NORMAL, "!Arial.normal.48.0.chfnt"},
        {5, FONT_STYLE_NORMAL, "!Arial.normal.14.0.chfnt"},   {5, FONT_STYLE_ITALIC, "!Arial.italic.14.0.chfnt"},
        {5, FONT_STYLE_BOLD, "!Arial.bold.14.0.chfnt"},       {6, FONT_STYLE_NORMAL, "!Arial.normal.12.0.chfnt"},
        {6, FONT_STYLE_ITALIC, "!Arial.italic.12.0.chfnt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FontData& d = fontData[c.style][c.slot];
        EXPECT_EQ(d.version, 1);
        EXPECT_EQ(d.height, fontCellHeight[c.slot]);
        EXPECT_EQ(d.ascent + d.descent, d.height);
        EXPECT_NE(d.glyph['A'], nullptr);
        EXPECT_GT(d.advance['W'], d.advance['i']);
        FontData cached;
        ASSERT_EQ(readFontCache(dir + c.file, cached), 1);
        EXPECT_TRUE(sameData(cached, d));
        clearFontData(cached);
    }
    // Slot 2 never has a font; slots without a style have no data for it.
    for (int style = 0; style < FONT_NUM_STYLES; ++style)
        EXPECT_EQ(fontData[style][2].glyph['A'], nullptr);
    EXPECT_EQ(fontData[FONT_STYLE_BOLD][6].glyph['A'], nullptr);
    // Bold and italic differ from the normal style.
    EXPECT_NE(fontData[FONT_STYLE_BOLD][5].advance['m'] * 1000 + fontData[FONT_STYLE_BOLD][5].glyphSize['m'],
              fontData[FONT_STYLE_NORMAL][5].advance['m'] * 1000 + fontData[FONT_STYLE_NORMAL][5].glyphSize['m']);
}

TEST_F(Fonts, ForeignDamagedAndTruncatedCachesAreBuiltAgain)
{
    const std::string path = dir + "!Arial.normal.14.0.chfnt";
    const std::vector<uint8_t> good = readAll(path);
    ASSERT_GT(good.size(), 4132u);
    FontData reference;
    ASSERT_EQ(readFontCache(path, reference), 1);

    // The fixed part of the file ends here. Its tables start at 36 and hold 256 four-byte values
    // each, so the glyph sizes follow three tables at 36 + 3 * 1024 = 3108, and the glyphs begin
    // at 3108 + 1024 = 4132.
    size_t firstGlyph = 4132;
    int aSize = 0;
    size_t aAt = firstGlyph;
    for (int c = 0; c < 256; ++c) {
        int32_t n = int32_t(good[3108 + 4 * c] | good[3108 + 4 * c + 1] << 8 | good[3108 + 4 * c + 2] << 16 |
                            good[3108 + 4 * c + 3] << 24);
        if (c == 'A') {
            aSize = n;
            break;
        }
        // Glyphs lie one after another in character order, so the sizes of those before 'A' add up
        // to its offset.
        aAt += size_t(n);
    }
    ASSERT_GT(aSize, 40);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good file, so it differs from that file by one
    // change only.
    auto with = [&](const char* what, auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b});
    };
    with("version 2", [](auto& b) { putI32(b, 16, 2); });
    with("magic", [](auto& b) { b[3] = 'x'; });
    with("character count", [](auto& b) { putI32(b, 32, 255); });
    with("empty", [](auto& b) { b.clear(); });
    with("inside the magic", [](auto& b) { b.resize(10); });
    with("inside the tables", [](auto& b) { b.resize(2000); });
    with("inside the glyphs", [](auto& b) { b.resize(b.size() - 7); });
    with("one byte more", [](auto& b) { b.push_back(0); });
    // A size like this lies far beyond the end of the file, so it has to be refused before it
    // serves as a length.
    with("huge glyph size", [](auto& b) { putI32(b, 3108 + 4 * 'A', 0x7FFFFFFF); });
    with("negative glyph size", [](auto& b) { putI32(b, 3108 + 4 * 'A', -40); });
    with("huge advance", [](auto& b) { putI32(b, 36 + 4 * 'A', 0x40000000); });
    with("glyph mark", [&](auto& b) { b[aAt] = 'X'; });
    with("glyph box", [&](auto& b) { putI32(b, aAt + 16 + 16, 1 << 20); });
    with("row runs past the box", [&](auto& b) { b[aAt + 40] = 0xFE; });
    // Overwrites the glyph from offset 40 to its end and nothing of its neighbours, so the sizes
    // and the mark still fit and only the reading of the rows can find the damage.
    with("row never ends", [&](auto& b) {
        for (int i = 40; i < aSize; ++i)
            b[aAt + size_t(i)] = 0x21;
    });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(path, c.bytes);
        FontData data;
        EXPECT_EQ(readFontCache(path, data), 0);
        EXPECT_EQ(data.glyph['A'], nullptr);
        clearFontData(data);
        // The rejected file is still on disk here, so this call has to notice it, build the font
        // anew and write the cache again. The bytes must then match the first file exactly, which
        // also asks that building gives the same result each time.
        buildFonts("Arial");
        EXPECT_TRUE(sameData(fontData[FONT_STYLE_NORMAL][5], reference));
        EXPECT_EQ(readAll(path), good);
    }
    clearFontData(reference);
}

TEST_F(Fonts, AFaceThatIsNotInstalledIsSubstitutedAndCachedUnderItsName)
{
    buildFonts("Zz No Such Face");
    EXPECT_STREQ(getCurrentFontFace(), "Zz No Such Face");
    EXPECT_NE(fontData[FONT_STYLE_NORMAL][5].glyph['A'], nullptr);
    FontData cached;
    EXPECT_EQ(readFontCache(dir + "!Zz No Such Face.normal.14.0.chfnt", cached), 1);
    clearFontData(cached);
    // Slot 1 keeps its own face.
    EXPECT_EQ(readFontCache(dir + "!Courier New.normal.13.0.chfnt", cached), 1);
    clearFontData(cached);
    // A face name never reaches outside the cache directory.
    buildFonts("../x/y");
    // Both slashes turn into underscores while the dots stay, so "../x/y" names a plain file
    // inside dir.
    EXPECT_EQ(readFontCache(dir + "!.._x_y.normal.14.0.chfnt", cached), 1);
    clearFontData(cached);
}

TEST_F(FontCache, WithoutAWritableDirectoryFontsAreBuiltInMemory)
{
    // Set before initFonts, which is why this test does not use Fonts: that fixture would already
    // have built the fonts with a folder that works.
    setFontCacheDirectory("/nonexistent-quellmar-dir/d");
    initFonts();
    EXPECT_NE(fontData[FONT_STYLE_NORMAL][0].glyph['A'], nullptr);
    EXPECT_NE(fontData[FONT_STYLE_ITALIC][6].glyph['a'], nullptr);
    freeAllFonts();
    setFontCacheDirectory("");
}

TEST_F(Fonts, ExtentIsTheDistanceDrawingAdvances)
{
    // Bytes above 0x7F are negative where char is signed, so these texts also exercise the glyph
    // lookup with such values.
    const char* texts[] = {"", "A", "Hello, world!", "iiiWWW mmm", "Quellmar 10.62", "\xe9t\xe9 \x80 \xa9 \xbf?",
                           "Tab\there", "AVAVAV ffi"};
    const int W = 1200, H = 70;
    std::vector<uint8_t> whole(size_t(W) * H), parts(size_t(W) * H);
    for (int font : {0, 1, 3, 4, 5, 6}) {
        for (int style = 0; style < FONT_NUM_STYLES; ++style) {
            if (!fontData[style][font].glyph['|'])
                continue;
            for (const char* text : texts) {
                SCOPED_TRACE(std::to_string(font) + "/" + std::to_string(style) + " \"" + text + "\"");
                TextContext ctx;
                ctx.font = font;
                ctx.style = style;
                ctx.colour = 7;
                int w = -1, h = -1;
                textExtent(text, &w, &h, ctx);
                EXPECT_EQ(h, fontCellHeight[font]);
                // Draws the text and a bar in one go, then the text and a bar placed by hand at 5
                // + w. The two buffers match only when textExtent gives exactly the distance the
                // pen moves: a width one too small would put the second bar one column to the
                // left. The bar is also what makes trailing blank space visible.
                std::string marked = std::string(text) + "|";
                std::fill(whole.begin(), whole.end(), 0);
                std::fill(parts.begin(), parts.end(), 0);
                drawInto(whole, W, H);
                drawText(marked.c_str(), 5, 3, ctx);
                drawInto(parts, W, H);
                drawText(text, 5, 3, ctx);
                drawText("|", 5 + w, 3, ctx);
                EXPECT_EQ(whole, parts);
            }
        }
    }
    // The shadow flag widens and heightens the extent; lengths count characters.
    TextContext shadow;
    shadow.font = 5;
    shadow.flags = TEXT_DROP_SHADOW;
    shadow.shadowDx = 2;
    shadow.shadowDy = 3;
    int w, h;
    textExtent("", &w, &h, shadow);
    // The empty text has no width of its own, so the shadow offset alone gives 2. The height is
    // the 14 of the font plus 3.
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 17);
    int w2, h2;
    textExtentInFont("Hello", &w, &h, 5);
    textExtentInFont("Hello world", &w2, &h2, 5, 5);
    EXPECT_EQ(w, w2);
    EXPECT_EQ(h, 14);
}

TEST_F(Fonts, ShadowOutlineAndColours)
{
    const int W = 60, H = 30;
    std::vector<uint8_t> px(size_t(W) * H, 0);
    drawInto(px, W, H);
    TextContext ctx;
    ctx.font = 5;
    ctx.colour = 15;
    ctx.shadowColour = 200;
    ctx.flags = TEXT_OUTLINE;
    drawText("I", 10, 5, ctx);
    // A vertical stroke: the outline shows left and right of it, the ink in it.
    int inkX = -1, inkY = -1;
    for (int y = 0; y < H && inkX < 0; ++y)
        for (int x = 0; x < W; ++x)
            if (px[size_t(y) * W + x] == 15) {
                // Rows are searched from the top and each from the left, so this ink has none
                // above it or to its left. Those two neighbours must therefore be outline.
                inkX = x;
                inkY = y;
                break;
            }
    ASSERT_GE(inkX, 0);
    EXPECT_EQ(px[size_t(inkY) * W + inkX - 1], 200);
    EXPECT_EQ(px[size_t(inkY - 1) * W + inkX], 200);
    for (uint8_t v : px)
        EXPECT_TRUE(v == 0 || v == 15 || v == 200);

    std::fill(px.begin(), px.end(), 0);
    ctx.flags = TEXT_DROP_SHADOW;
    ctx.shadowDx = 2;
    ctx.shadowDy = 2;
    drawText("I", 10, 5, ctx);
    // The text is drawn at the same place as before, so the ink position found above still holds,
    // and the shadow must show two pixels right of it and two below.
    EXPECT_EQ(px[size_t(inkY + 2) * W + inkX + 2], 200);
    EXPECT_EQ(px[size_t(inkY) * W + inkX], 15);

    // An illegal style draws slot 0's normal glyphs.
    std::vector<uint8_t> expect(px.size(), 0);
    std::fill(px.begin(), px.end(), 0);
    TextContext bad;
    bad.font = 4;
    bad.style = 7;
    bad.colour = 9;
    // The pane still points at px here and moves to expect only for the second drawing. The font
    // of the context is given up together with its style: slot 4 is asked for and slot 0 is drawn.
    drawText("Hi", 0, 0, bad);
    drawInto(expect, W, H);
    drawTextInFont("Hi", 0, 0, 0, 9);
    EXPECT_EQ(px, expect);
    // Clipped at every edge without touching memory outside the buffer.
    for (int x : {-30, -3, 55, 70})
        for (int y : {-20, -2, 25, 40})
            drawTextInFont("Wg", x, y, 4, 1);
}

}  // namespace
