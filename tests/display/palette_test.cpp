/*
 * Tests loading palette files and changing palette entries. Two tables matter: logPalette holds
 * the game's colours and currentPalette those on display, and an update reaches the second only
 * when it is applied. Files are told apart by length, as a header with triples or as plain quads,
 * and any other length leaves the palette alone. Since these tables are globals, each test loads
 * or sets the entries it relies on before checking them. The fixture swaps the assertion dialog
 * for a function that collects its text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/Screen.h"
#include "display/palette.h"
#include "shell/exceptions.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

namespace {

std::string reports;
void captureReport(const char*, const char*, const char* report) { reports += report; }

struct PaletteTest : ::testing::Test {
    TestDir dir;
    // Initialised when the fixture is constructed, before SetUp installs the replacement, so
    // TearDown can restore the real hook.
    void (*oldHook)(const char*, const char*, const char*) = assertDialogHook;
    void SetUp() override
    {
        assertDialogHook = captureReport;
        reports.clear();
    }
    void TearDown() override { assertDialogHook = oldHook; }

    // 776 bytes: header and RGB triples from a function of the index.
    std::string triples(uint8_t (*r)(int), uint8_t (*g)(int), uint8_t (*b)(int))
    {
        // Eight header bytes and 256 * 3 colour bytes make the 776 that mark this format.
        std::string s(8, 'h');
        for (int i = 0; i < 256; ++i) {
            s += char(r(i));
            s += char(g(i));
            s += char(b(i));
        }
        return s;
    }
};

}  // namespace

TEST_F(PaletteTest, TriplesFileKeepsBlackAndWhiteAtTheEnds)
{
    // Entry 0 is given a bright colour and entry 255 one without blue, so the black and white
    // found later can only have been forced by the loader.
    std::string bytes = triples([](int i) { return uint8_t(i == 0 ? 255 : i); },
                                [](int i) { return uint8_t(i == 0 ? 255 : 100); },
                                [](int i) { return uint8_t(i == 255 ? 0 : 7); });
    // The tan of the interface sits at 77 exactly.
    bytes[8 + 3 * 77] = char(181);
    bytes[8 + 3 * 77 + 1] = char(140);
    bytes[8 + 3 * 77 + 2] = char(111);
    ASSERT_EQ(bytes.size(), 776u);
    dir.write("a.col", bytes);
    loadPalette((dir / "a.col").c_str(), 1);  // no mode set: nothing is drawn
    EXPECT_EQ(paletteLoaded, 1);
    // The ends are forced in both tables, while entry 10 comes through unchanged from the file.
    EXPECT_EQ(logPalette[0].red, 0);
    EXPECT_EQ(logPalette[0].green, 0);
    EXPECT_EQ(currentPalette[0].rgbRed, 0);
    EXPECT_EQ(currentPalette[0].rgbGreen, 0);
    EXPECT_EQ(logPalette[255].blue, 255);
    EXPECT_EQ(currentPalette[255].rgbBlue, 255);
    EXPECT_EQ(logPalette[10].red, 10);
    EXPECT_EQ(logPalette[10].green, 100);
    EXPECT_EQ(logPalette[10].blue, 7);
    EXPECT_EQ(logPalette[10].flags, PC_NOCOLLAPSE);
    EXPECT_EQ(colorTan, 77u);
    EXPECT_EQ(colorBlack, 0u);
    EXPECT_EQ(colorWhite, 255u);
    ASSERT_NE(basicColors, nullptr);
    EXPECT_EQ(basicColors[0], colorBlack);
    EXPECT_EQ(basicColors[7], colorWhite);
}

TEST_F(PaletteTest, QuadFileAndWrongLengths)
{
    std::string quads;
    // Four bytes an entry and no header make 1024 bytes, with blue first, unlike the red-first
    // triples.
    for (int i = 0; i < 256; ++i) {
        quads += char(i);        // blue
        quads += char(255 - i);  // green
        quads += char(9);        // red
        quads += char(0);
    }
    dir.write("q.col", quads);
    loadPalette((dir / "q.col").c_str(), 0);
    EXPECT_EQ(currentPalette[40].rgbBlue, 40);
    EXPECT_EQ(currentPalette[40].rgbGreen, 215);
    EXPECT_EQ(logPalette[40].red, 9);

    RgbQuad before[256];
    std::memcpy(before, workingPalette, sizeof before);
    // One byte longer than a triples file, so a loader that only asked for enough bytes would
    // accept it.
    dir.write("bad.col", std::string(777, 'x'));
    {
        // A file of another length is refused with a trace line, never an assertion.
        char* text = nullptr;
        size_t size = 0;
        FILE* captured = open_memstream(&text, &size);
        traceStream = captured;
        loadPalette((dir / "bad.col").c_str(), 0);
        // Detached before closing; the text is read after fclose, when it is complete, and then
        // freed by hand.
        traceStream = nullptr;
        fclose(captured);
        EXPECT_NE(std::string(text, size).find("bad.col has 777 bytes"), std::string::npos);
        free(text);
    }
    EXPECT_EQ(reports, "");
    EXPECT_EQ(0, std::memcmp(before, workingPalette, sizeof before));
    EXPECT_EQ(currentPalette[40].rgbBlue, 40);

    // A file that cannot be opened throws, whereas one of the wrong length is only traced.
    EXPECT_THROW(loadPalette((dir / "missing.col").c_str(), 0), EX_UNABLE_TO_OPEN_FILE);
}

TEST_F(PaletteTest, NearestColourAndPartialUpdates)
{
    RgbQuad t[256] = {};
    for (int i = 0; i < 256; ++i)
        t[i] = RgbQuad{50, 50, 50, 0};
    t[20] = RgbQuad{0, 0, 100, 0};  // red 100
    t[30] = RgbQuad{0, 0, 100, 0};
    t[40] = RgbQuad{0, 0, 120, 0};
    setPaletteEntries(0, 256, t, 1);
    // Entries 20 and 30 are both 4 away from red 104, and entry 40 is 16 away. For 118 entry 40
    // wins with a distance of 2 against 18.
    EXPECT_EQ(findNearestColor(104, 0, 0), 20u);  // ties go to the lower index
    EXPECT_EQ(findNearestColor(118, 0, 0), 40u);
    EXPECT_EQ(findNearestColor(0, 0, 0), 0u);
    // Only entry 255 can be this close: the table passed in held grey 50 there, but the last entry
    // is forced to white.
    EXPECT_EQ(findNearestColor(250, 250, 250), 255u);

    RgbQuad ten[10];
    for (auto& q : ten) q = RgbQuad{1, 2, 3, 0};
    // Without apply the new red 3 reaches the game's table, while the display keeps 50.
    setPaletteEntries(10, 10, ten, 0);
    EXPECT_EQ(logPalette[15].red, 3);
    EXPECT_EQ(currentPalette[15].rgbRed, 50);

    // Count 0 with apply applies all 256 entries.
    for (auto& q : t) q = RgbQuad{9, 8, 7, 0};
    setPaletteEntries(0, 0, t, 1);
    EXPECT_EQ(logPalette[15].red, 7);
    EXPECT_EQ(currentPalette[15].rgbRed, 7);
    // Entry 0 stays black even when all entries are replaced.
    EXPECT_EQ(currentPalette[0].rgbRed, 0);
    RgbQuad out[3];
    getPaletteEntries(100, 3, out);
    // The copy starts at entry 100, so out[2] is entry 102.
    EXPECT_EQ(out[2].rgbGreen, 8);
}

// The palette is an identity one only while the display holds the game's
// own colour for every index.
TEST_F(PaletteTest, IdentityPaletteLooksAtTheDisplaysColours)
{
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = RgbQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    setPaletteEntries(0, 256, table, 1);
    // Forcing black and white at the ends does not count as a difference, because both tables hold
    // the forced colours.
    EXPECT_EQ(isIdentityPalette(), 1);
    // Changed in the game's table but not yet shown.
    RgbQuad changed[10];
    for (int i = 0; i < 10; ++i)
        changed[i] = RgbQuad{7, 7, 7, 0};
    setPaletteEntries(100, 10, changed, 0);
    EXPECT_EQ(isIdentityPalette(), 0);
    // Applying brings the tables together again. Ten equal colours in a row do no harm, as each
    // index is compared with itself.
    setPaletteEntries(100, 10, changed, 1);
    EXPECT_EQ(isIdentityPalette(), 1);
}
