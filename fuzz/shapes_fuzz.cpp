// The shape database: the bytes as "_shapes.shp" beside the real type files,
// loaded by the type loader (which binds one shape table to each type file
// and checks it), then every bound frame measured and drawn as the renderer
// does: plain, remapped and scaled into a screen-sized pane.
#include <unistd.h>

#include "core/VeltType.h"
#include "display/raster.h"
#include "display/shape.h"
#include "fuzz/fuzz_common.h"

namespace {
std::string dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    dir = fuzzTempDir() + "/shapes";
    std::string command = "mkdir -p '" + dir + "'";
    if (system(command.c_str()) != 0)
        return 0;
    for (int k = 0; k < NUM_WORLD_TYPES; ++k) {
        std::string name = std::string(worldTypeNames[k]) + ".type";
        if (symlink((std::string(fuzzDataDir()) + "/" + name).c_str(), (dir + "/" + name).c_str()) != 0)
            fprintf(stderr, "cannot link %s\n", name.c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteFile("shapes/_shapes.shp", data, size);
    loadTypesFrom(dir.c_str(), false);
    static std::vector<uint8_t> pixels(640 * 480);
    static std::vector<uint8_t> work(1 << 20);
    RasterWindow window{pixels.data(), 639, 479, 1, 1};
    RasterPane pane{&window, 0, 0, 639, 479};
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const ShapeTable* table = getType(t)->shapeTable;
        if (!table)
            continue;
        int count = shapeTableCount(table);
        for (int n = 0; n < count && n < 64; ++n) {
            uint32_t extent = shapeSize(table, n);
            shapeOrigin(table, n);
            readFrameHeader(table, n);
            frameCellsWide(table, n);
            rasterShape(pane, table, n, 320, 240);
            rasterShapeRemapped(pane, table, n, 5, 470);
            size_t area = size_t(extent >> 16) * size_t(extent & 0xFFFF);
            if (area <= work.size() / 4)
                rasterShapeTransformed(pane, table, n, 100, 100, work.data(), 450, 0x18000, 0x8000, 0);
        }
    }
    freeTypes();
    return 0;
}
