// The "~" mark-up: the bytes as text scanned in label and pane mode, parsed
// into label rows and laid out in a styled-text pane, over the real type
// table and fonts. Text quoted with quoteMarkup must scan back as plain text.
#include <cstring>

#include "core/VeltType.h"
#include "display/Font.h"
#include "display/Screen.h"
#include "fuzz/fuzz_common.h"
#include "gumps/Gump.h"
#include "gumps/Markup.h"
#include "gumps/StyleText.h"
#include "gumps/markupItems.h"
#include "shell/config.h"

namespace {

struct CountingSink : MarkupSink {
    size_t textBytes = 0;
    int pictures = 0;
    int links = 0;
    void addRun(const char* text, int length, const TextContext&, int linkTag) override
    {
        if (length < 0 || (length > 0 && !text))
            __builtin_trap();
        textBytes += size_t(length);
        links += linkTag != 0;
    }
    void addPicture(int type, int frame, int, int, int linkTag) override
    {
        if (type < 0 || type >= NUM_TYPES || frame < 0)
            __builtin_trap();
        ++pictures;
        links += linkTag != 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    theConfiguration.loadFile((std::string(fuzzDataDir()) + "/setup.cfg").c_str());
    loadTypesFrom(fuzzDataDir(), false);
    initScreen();
    initDibSurface();
    setScreenMode(SM_BACK_BUFFER_DIB);
    setFontCacheDirectory(fuzzTempDir());
    initFonts();
    initGumpTables();
    initMarkupPatterns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = fuzzText(data, size);
    text.resize(strnlen(text.c_str(), text.size()));
    TextContext defaults;
    defaults.font = 1;
    defaults.colour = 5;
    for (MarkupMode mode : {MARKUP_LABEL, MARKUP_PANE}) {
        CountingSink sink;
        int linkTag = 0;
        scanMarkup(text.c_str(), defaults, &linkTag, mode, sink);
    }
    {
        ItemList list;
        parseMarkup(text.c_str(), defaults, list);
    }
    {
        auto* pane = new StyleTextGump(200, 100, 0, 5);
        pane->addMarkup(text.c_str());
        pane->layout();
        pane->scrollToEnd();
        pane->applyScrollRequest();
        delete pane;
    }
    // Quoted text from other players shows exactly as typed.
    std::string quoted = quoteMarkup(text.c_str());
    CountingSink sink;
    int linkTag = 0;
    scanMarkup(quoted.c_str(), defaults, &linkTag, MARKUP_PANE, sink);
    if (sink.pictures || sink.links)
        __builtin_trap();
    return 0;
}
