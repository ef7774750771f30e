// GIF pictures: the size probe and the decoder into a screen-sized pane, and
// the picture loader of the background gumps over the same bytes as a file.
#include "display/VFXDraw.h"
#include "display/raster.h"
#include "fuzz/fuzz_common.h"
#include "shell/memalloc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact heap copy, so that a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    static std::vector<uint8_t> pixels(640 * 480);
    RasterWindow window{pixels.data(), 639, 479, 1, 1};
    rasterGifSize(bytes.data(), bytes.size());
    rasterGifDecode(RasterPane{&window, 0, 0, 639, 479}, bytes.data(), bytes.size());
    rasterGifDecode(RasterPane{&window, 600, 400, 700, 500}, bytes.data(), bytes.size());

    std::string path = fuzzWriteFile("picture.gif", data, size);
    int w = 0, h = 0;
    uint8_t* bmp = loadGifBitmap(path.c_str(), &w, &h);
    if (bmp && (w <= 0 || h <= 0 || w > GIF_MAX_WIDTH || h > GIF_MAX_HEIGHT))
        __builtin_trap();
    memFree(bmp);
    return 0;
}
