// Font and pointer sheet: opens the game's window and draws every font slot
// in each of its styles, shadowed and outlined text, and the 18 mouse
// pointers as the program draws them, then waits so that the window can be
// looked at or captured.  Built and started by tools/fontsheet.sh.
//
//   fontsheet [seconds] [face]
#include <SDL2/SDL.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/Font.h"
#include "display/pointers.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"

namespace {

// One byte per pixel, 640 to a row. The text and pointer calls write here through screenPane, and
// the loop at the end of main shows it with palette.
uint8_t frame[640 * 480];
plat::Rgb palette[256];

// Adds no handling of its own; main's loop looks for the close message before it dispatches it
// here.
intptr_t windowProc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::defWindowProc(w, m, wp, lp); }

// Picks the entry with the smallest squared distance. The strict comparison keeps the lowest index
// on a tie. The palette must be filled first.
int nearest(int r, int g, int b)
{
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        int d = (palette[i].r - r) * (palette[i].r - r) + (palette[i].g - g) * (palette[i].g - g) +
                (palette[i].b - b) * (palette[i].b - b);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 30;
    const char* face = argc > 2 ? argv[2] : "Arial";

    // Palette: a dark backdrop at 0, a 6x6x6 colour cube and a grey ramp.
    palette[0] = {24, 32, 64};
    // The cube index is 16 + 36 * red + 6 * green + blue, with levels 0..5 in steps of 51. For i =
    // 100 the levels are 2, 4, 4, so entry 116 is (102, 204, 204).
    for (int i = 0; i < 216; ++i)
        palette[16 + i] = {uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51)};
    for (int i = 0; i < 24; ++i)
        palette[232 + i] = {uint8_t(8 + i * 10), uint8_t(8 + i * 10), uint8_t(8 + i * 10)};
    // These would otherwise stay zero, and nearest(0, 0, 0) would return 1. Filled with the
    // darkest grey, they leave true black to entry 16.
    for (int i = 1; i < 16; ++i)
        palette[i] = palette[232];
    // Copies the finished palette, so a later change to palette would have to be repeated here.
    for (int i = 0; i < 256; ++i)
        logPalette[i] = PaletteEntry{palette[i].r, palette[i].g, palette[i].b, 0};
    // White is found exactly at 231 and grey at 244. Yellow has no exact match and lands on 228,
    // which is (255, 255, 102).
    const int white = nearest(255, 255, 255), black = nearest(0, 0, 0), yellow = nearest(255, 230, 80),
              cyan = nearest(150, 220, 210), grey = nearest(128, 128, 128), red = nearest(255, 40, 40);

    if (!plat::initVideo()) {
        fprintf(stderr, "fontsheet: no video driver\n");
        return 1;
    }
    plat::Window* window = plat::createWindow("Quellmar fonts and pointers", 640, 480, windowProc);
    plat::showWindow(window);

    // mkdtemp fills in the X characters in place, so dir must be a writable array. The font cache
    // has to be directed there before buildFonts runs.
    char dir[] = "/tmp/qm-fontsheet-XXXXXX";
    if (mkdtemp(dir))
        setFontCacheDirectory(dir);
    buildFonts(face);
    initMousePointers();
    screenModeFlags = SM_SOFTWARE_MOUSE;

    memset(frame, 0, sizeof frame);
    // The bounds are the last column and row, not the width and height.
    screenWindow = RasterWindow{frame, 639, 479, 1, 1};
    screenPane = RasterPane{&screenWindow, 0, 0, 639, 479};
    const char* styleName[3] = {"normal", "italic", "bold"};
    const char* sample = "The quick brown fox jumps over the lazy dog. 0123456789";
    // Written as hex bytes, one per character, so the encoding of the source does not matter. A
    // hex escape swallows any hex digits after it, so take care with the letter that follows one.
    const char* accents = "\xc4\xd6\xdc \xe4\xf6\xfc \xdf \xe9\xe8\xea \xe7 \x80 \xa3 \xa9 \xbf? \x93quotes\x94 \x85";
    int y = 4;
    for (int slot = 0; slot < FT_NUM_FONTS; ++slot) {
        for (int style = 0; style < FONT_NUM_STYLES; ++style) {
            // A style without a glyph for A is skipped and takes up no row.
            if (!fontData[style][slot].glyph['A'])
                continue;
            char label[32];
            snprintf(label, sizeof label, "%d %s", slot, styleName[style]);
            drawTextInFont(label, 4, y + 2, 6, yellow);
            TextContext ctx;
            ctx.font = slot;
            ctx.style = style;
            ctx.colour = white;
            const char* text = slot == 4 ? "Quellmar 48 Wg" : sample;
            drawText(text, 80, y, ctx);
            y += fontCellHeight[slot] + 2;
            if (slot != 4 && slot != 3) {
                drawText(accents, 80, y, ctx);
                y += fontCellHeight[slot] + 2;
            }
        }
    }
    TextContext shadow;
    shadow.font = 3;
    shadow.colour = white;
    shadow.shadowColour = black;
    shadow.flags = TEXT_DROP_SHADOW;
    shadow.shadowDx = shadow.shadowDy = 2;
    drawText("Drop shadow", 80, y, shadow);
    // Copies font and offsets from shadow, so changes made there carry over to the outline.
    TextContext outline = shadow;
    outline.flags = TEXT_OUTLINE;
    outline.colour = cyan;
    outline.shadowColour = red;
    drawText("Outline", 300, y, outline);
    y += 26;
    drawTextInFont("pointers 1..18:", 4, y + 10, 6, yellow);
    // Two rows of nine: pointer 1 is at x = 80, and pointer 10 is back at x = 80, 36 pixels lower.
    // The start row depends on the font heights above, so the grey tile is checked against the
    // bottom edge.
    for (int n = 1; n <= 18; ++n) {
        int x0 = 80 + (n - 1) % 9 * 40, y0 = y + (n - 1) / 9 * 36;
        for (int yy = 0; yy < 32; ++yy)
            for (int xx = 0; xx < 32; ++xx)
                if (y0 + yy < 480)
                    frame[(y0 + yy) * 640 + x0 + xx] = grey;
        // drawSoftwareMouse takes no arguments; the pointer number and position reach it through
        // these globals.
        currentPointer = n;
        softwareMouseRect[0] = x0;
        softwareMouseRect[1] = y0;
        drawSoftwareMouse();
    }

    uint32_t end = SDL_GetTicks() + uint32_t(seconds) * 1000;
    bool running = true;
    while (running && SDL_GetTicks() < end) {
        plat::Msg msg;
        while (plat::peekMessage(msg)) {
            if (msg.message == plat::WM_QUIT || msg.message == plat::WM_CLOSE)
                running = false;
            plat::dispatchMessage(msg);
        }
        // The frame no longer changes, but presenting it on each pass restores the window after it
        // has been covered.
        plat::presentIndexed(window, frame, 640, 640, 480, palette);
        SDL_Delay(50);
    }
    freeAllFonts();
    // With an error code, remove_all reports failure without throwing, so a leftover directory
    // cannot stop the shutdown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    plat::shutdownVideo();
    return 0;
}
