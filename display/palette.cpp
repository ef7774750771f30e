/*
 * Keeps a 256-colour palette in step with the display and turns RGB values into palette indices.
 * Loading a file fills workingPalette, setPaletteEntries carries those colours into logPalette,
 * currentPalette and the platform, and the named colours are then searched for again. The
 * nearest-colour search reads logPalette, so entries have to be set before an index is looked up.
 * Calling setPaletteEntries directly leaves the named indices as they were.
 */
#include "display/palette.h"

#include <cstring>

#include "display/Screen.h"
#include "platform/pvideo.h"
#include "shell/BaseFile.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

PaletteEntry logPalette[256];
RgbQuad currentPalette[256];
RgbQuad workingPalette[256];
// Set by an accepted load; a file refused later does not clear it.
int paletteLoaded = 0;

uint32_t colorBlack, colorRed, colorGreen, colorBlue, colorMagenta, colorYellow, colorOrange, colorWhite, colorGrey,
    colorTan, colorLeafGreen, colorPaleCyan, colorParchment, colorSand, colorPaleYellow;
uint32_t themeColors[5];
uint32_t colorStone, colorIvory, colorSlate, colorLinen;
uint32_t colorPureWhite, colorDarkBrown, colorCharcoal;
uint32_t playerSlotColors[8];
uint32_t playerSlotColorsLight[8];
uint32_t* basicColors = nullptr;

// Takes over the array from loadWholeFile, copies it into the vector and frees it. A null array
// gives an empty vector, and a negative size counts as zero.
std::vector<uint8_t> readDisplayFile(const char* name)
{
    long size = 0;
    uint8_t* data = loadWholeFile(name, false, &size);
    std::vector<uint8_t> bytes;
    if (data) {
        bytes.assign(data, data + (size > 0 ? size : 0));
        delete[] data;
    }
    return bytes;
}

namespace {

struct Rgb3 {
    int r, g, b;
};

// Must run after logPalette is filled, because the results are indices into its present contents
// and go stale when it changes.
void computeNamedColours()
{
    auto near = [](Rgb3 c) { return findNearestColor(c.r, c.g, c.b); };
    colorBlack = near({0, 0, 0});
    colorRed = near({255, 22, 22});
    colorGreen = near({22, 255, 22});
    colorBlue = near({22, 22, 255});
    colorMagenta = near({255, 22, 255});
    colorYellow = near({255, 255, 22});
    colorOrange = near({240, 61, 0});
    colorWhite = near({255, 255, 255});
    colorGrey = near({128, 128, 128});
    colorTan = near({181, 140, 111});
    colorLeafGreen = near({95, 188, 92});
    colorPaleCyan = near({151, 215, 210});
    colorParchment = near({233, 214, 186});
    colorSand = near({200, 175, 144});
    colorPaleYellow = near({249, 233, 145});
    static const Rgb3 theme[5] = {{255, 255, 22}, {22, 22, 255}, {255, 22, 22}, {181, 140, 111}, {219, 213, 203}};
    for (int i = 0; i < 5; ++i)
        themeColors[i] = near(theme[i]);
    colorStone = near({114, 106, 103});
    colorIvory = near({250, 248, 238});
    colorSlate = near({84, 80, 81});
    colorLinen = near({206, 193, 178});
    colorPureWhite = near({255, 255, 255});
    colorDarkBrown = near({47, 24, 17});
    colorCharcoal = near({55, 51, 54});
    static const Rgb3 slots[8] = {{54, 100, 130}, {191, 75, 71},  {204, 193, 180}, {91, 129, 50},
                                  {127, 113, 182}, {226, 185, 82}, {53, 122, 112},  {238, 126, 40}};
    static const Rgb3 light[8] = {{146, 168, 186}, {223, 133, 116}, {249, 247, 239}, {118, 173, 105},
                                  {178, 172, 215}, {223, 206, 108}, {129, 192, 185}, {238, 144, 41}};
    for (int i = 0; i < 8; ++i) {
        playerSlotColors[i] = near(slots[i]);
        playerSlotColorsLight[i] = near(light[i]);
    }
    // Allocated on the first load and refilled in place later, so a pointer taken from basicColors
    // still holds after another palette is loaded.
    if (!basicColors)
        basicColors = new uint32_t[basicColorCount];
    const uint32_t basic[basicColorCount] = {colorBlack,  colorRed,    colorGreen, colorBlue, colorMagenta,
                                             colorYellow, colorOrange, colorWhite, colorGrey};
    std::memcpy(basicColors, basic, sizeof basic);
}

}  // namespace

void loadPalette(const char* fileName, int blankFirst)
{
    std::vector<uint8_t> bytes = readDisplayFile(fileName);
    // Entry i starts at byte 8 + 3 * i: entry 1 is bytes 11 to 13 and entry 255 ends at byte 775.
    // This layout has no fourth byte, so rgbReserved keeps its earlier value.
    if (bytes.size() == 776) {
        for (int i = 0; i < 256; ++i) {
            workingPalette[i].rgbRed = bytes[8 + 3 * i];
            workingPalette[i].rgbGreen = bytes[8 + 3 * i + 1];
            workingPalette[i].rgbBlue = bytes[8 + 3 * i + 2];
        }
    } else if (bytes.size() == 1024) {
        for (int i = 0; i < 256; ++i) {
            workingPalette[i].rgbBlue = bytes[4 * i];
            workingPalette[i].rgbGreen = bytes[4 * i + 1];
            workingPalette[i].rgbRed = bytes[4 * i + 2];
            workingPalette[i].rgbReserved = bytes[4 * i + 3];
        }
    } else {
        // A file from outside: refused with a trace line, not an assertion.
        trace(TRACE_ERROR, "ERROR: palette file %s has %zu bytes (776 or 1024 expected): not loaded\n", fileName,
              bytes.size());
        return;
    }
    paletteLoaded = 1;
    // The screen is painted with index 0 and shown before the colours change, so the old picture
    // is not seen in the new palette. Index 0 is black on both sides of the change.
    if (blankFirst && screenModeFlags) {
        lockScreen();
        fillRect(0, 0, 640, 480, 0);
        unlockScreen();
        waitVerticalBlank();
        presentScreen();
        pageFlip();
    }
    setPaletteEntries(0, 256, nullptr, 1);
    computeNamedColours();
}

// table[0] belongs to index start: with start 10 and count 5, table[0] to table[4] become entries
// 10 to 14. The table is also written to when the range touches either end. Without apply,
// currentPalette and the display stay as they are.
void setPaletteEntries(int start, int count, RgbQuad* table, int apply)
{
    if (!table)
        table = workingPalette;
    if (apply && count == 0) {
        start = 0;
        count = 256;
    }
    // A range past the end is ignored whole, not cut short: start 200 with count 57 would reach
    // 257 and changes nothing.
    if (start < 0 || count < 0 || start + count > 256)
        return;
    for (int i = start; i < start + count; ++i)
        logPalette[i] = PaletteEntry{table[i - start].rgbRed, table[i - start].rgbGreen, table[i - start].rgbBlue,
                                     PC_NOCOLLAPSE};
    // Both ends are reset on each accepted call, even when the range does not include them, so the
    // nearest-colour search can rely on a black and a white entry.
    logPalette[0] = PaletteEntry{0, 0, 0, 0};
    logPalette[255] = PaletteEntry{255, 255, 255, 0};
    // The same fixed ends go into the caller's table because currentPalette is copied from it
    // below. Index 255 sits at table[255 - start], for example table[5] when start is 250.
    if (start == 0 && count > 0)
        table[0] = RgbQuad{0, 0, 0, table[0].rgbReserved};
    if (start + count == 256 && count > 0)
        table[255 - start] = RgbQuad{255, 255, 255, 0};
    if (!apply)
        return;
    // memmove, because the caller may pass a table that lies inside currentPalette.
    std::memmove(currentPalette + start, table, size_t(count) * sizeof(RgbQuad));
    plat::Rgb entries[256];
    for (int i = 0; i < count; ++i)
        entries[i] = plat::Rgb{logPalette[start + i].red, logPalette[start + i].green, logPalette[start + i].blue};
    if (screenModeFlags & SM_DIRECT_DRAW) {
        // The display takes new colours only while the screen is not locked.
        bool locked = screenLockDepth > 0;
        if (locked)
            unlockScreen();
        plat::videoSetPalette(start, count, entries);
        if (locked)
            lockScreen();
    } else {
        plat::videoSetPalette(start, count, entries);
        trace(39, "IdentityPalette = %d\n", isIdentityPalette());
    }
}

// Reads the applied colours, so entries set without apply do not show up here. A bad range leaves
// the destination untouched.
void getPaletteEntries(int start, int count, RgbQuad* destination)
{
    if (start < 0 || count < 0 || start + count > 256)
        return;
    std::memcpy(destination, currentPalette + start, size_t(count) * sizeof(RgbQuad));
}

uint32_t findNearestColor(int r, int g, int b)
{
    // Larger than a possible distance: with components from 0 to 255 the squared sum is at most 3
    // * 255 * 255 = 195075, so entry 0 replaces it at once.
    float best = 10000000.0f;
    uint32_t index = 0;
    for (int i = 0; i < 256; ++i) {
        int dr = logPalette[i].red - r, dg = logPalette[i].green - g, db = logPalette[i].blue - b;
        float d = float(dr * dr + dg * dg + db * db);
        // Strictly less, so the lowest index wins among equal colours.
        if (d < best) {
            best = d;
            index = uint32_t(i);
        }
    }
    return index;
}

// The display shows index i in the colour the platform holds for it: the
// palette is an identity one when every entry there is the game's own.
int isIdentityPalette()
{
    // Compares colours and not flags, stopping at the first difference. Without a platform palette
    // the answer is no.
    const plat::Rgb* shown = plat::videoPalette();
    if (!shown)
        return 0;
    for (int i = 0; i < 256; ++i)
        if (shown[i].r != logPalette[i].red || shown[i].g != logPalette[i].green || shown[i].b != logPalette[i].blue)
            return 0;
    return 1;
}
