// The colour-table cache file as another run or a damaged disk leaves it:
// read, and when refused the tables are built and written again.
#include <cstdint>
#include <string>

#include "display/colorTables.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        fuzzQuietTrace();
        return true;
    }();
    (void)ready;
    std::string path = fuzzWriteFile("colours.cache", data, size);
    if (!readColourCache(path.c_str()))
        writeColourCache(path.c_str());
    readColourCache(path.c_str());
    return 0;
}
