// The game's one 256-colour palette, palette files and the named colours.
//
// Three copies are kept: logPalette (what the display is given; entry 0 is
// always black and 255 always white), currentPalette (the colours in force,
// read by everybody) and workingPalette (what files are read into).
#pragma once
#include <cstdint>
#include <vector>

struct PaletteEntry {
    uint8_t red, green, blue, flags;
};
enum { PC_NOCOLLAPSE = 4 };

struct RgbQuad {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

extern PaletteEntry logPalette[256];
extern RgbQuad currentPalette[256];
extern RgbQuad workingPalette[256];
extern int paletteLoaded;

// Named interface colours: palette indices, recomputed after every load.
extern uint32_t colorBlack, colorRed, colorGreen, colorBlue, colorMagenta, colorYellow, colorOrange, colorWhite,
    colorGrey, colorTan, colorLeafGreen, colorPaleCyan, colorParchment, colorSand, colorPaleYellow;
extern uint32_t themeColors[5];
extern uint32_t colorStone, colorIvory, colorSlate, colorLinen;
extern uint32_t colorPureWhite, colorDarkBrown, colorCharcoal;
extern uint32_t playerSlotColors[8];
extern uint32_t playerSlotColorsLight[8];
enum { basicColorCount = 9 };
extern uint32_t* basicColors;  // black, red, green, blue, magenta, yellow, orange, white, grey

// Reads a ".col" file (776 bytes: 8 header bytes and 256 RGB triples, or
// 1024 bytes of BGRx entries) and applies it. A missing file throws
// EX_UNABLE_TO_OPEN_FILE; a file of another length is refused with a
// trace line and changes nothing.
void loadPalette(const char* fileName, int blankFirst);
// table null means workingPalette. With apply the entries become the
// colours on the display (count 0 then means all 256).
void setPaletteEntries(int start, int count, RgbQuad* table, int apply);
void getPaletteEntries(int start, int count, RgbQuad* destination);
uint32_t findNearestColor(int r, int g, int b);
// Every index shows as itself (always so on a true-colour display).
int isIdentityPalette();

// Reads a whole data file; throws EX_UNABLE_TO_OPEN_FILE when it is found nowhere.
std::vector<uint8_t> readDisplayFile(const char* name);
