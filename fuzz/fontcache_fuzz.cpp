// Font caches (".chfnt"): the bytes read as a cache; a cache that reads is
// put in a font slot and measured and drawn with, as the game draws text.
#include "display/Font.h"
#include "display/Screen.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    initScreen();
    initDibSurface();
    setScreenMode(SM_BACK_BUFFER_DIB);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("fuzz.chfnt", data, size);
    FontData read;
    if (!readFontCache(path, read))
        return 0;
    FontData& slot = fontData[FONT_STYLE_NORMAL][0];
    clearFontData(slot);
    slot = read;
    read.glyphBytes = nullptr;   // the slot owns the glyphs now
    static char text[257];
    for (int i = 0; i < 256; ++i)
        text[i] = char(i == 0 ? ' ' : i);
    TextContext context;
    context.font = 0;
    context.colour = 7;
    int w = 0, h = 0;
    textExtent(text, &w, &h, context);
    lockScreen();
    drawText(text, 10, 20, context);
    drawText(text, -300, 470, context);
    context.flags = TEXT_DROP_SHADOW | TEXT_OUTLINE;
    context.shadowDx = 2;
    context.shadowDy = -2;
    drawText("Quellmar", 630, 2, context);
    unlockScreen();
    clearFontData(slot);
    return 0;
}
