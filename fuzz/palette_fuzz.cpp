// Palette files: the bytes as a ".col" loaded and applied to the display
// palette, then the named colours and the nearest-colour search over it.
#include "display/Screen.h"
#include "display/palette.h"
#include "fuzz/fuzz_common.h"
#include "shell/exceptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    initScreen();
    initDibSurface();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("fuzz.col", data, size);
    try {
        loadPalette(path.c_str(), size & 1);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        return 0;
    }
    findNearestColor(size > 0 ? data[0] : 0, 128, 255);
    isIdentityPalette();
    return 0;
}
