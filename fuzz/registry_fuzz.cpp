// The registry key file as another run or a damaged disk leaves it: values
// are read by the paths the game asks for, one is written and read back,
// and the page conditions that name registry values are decided.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/pfiles.h"
#include "shell/winUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        fuzzQuietTrace();
        return true;
    }();
    (void)ready;
    std::string file = fuzzWriteFile("registry.dat", data, size);
    plat::setRegistryFile(file.c_str());
    uint32_t type = 0;
    std::vector<uint8_t> value;
    for (const char* key : {"HKEY_CURRENT_USER\\Software\\Quellmar", "HKEY_LOCAL_MACHINE\\Software\\Quellmar\\Setup",
                            "", "\\"})
        for (const char* name : {"", "Path", "Version", "x"})
            plat::registryQuery(key, name, &type, value);
    char text[81];
    for (const char* path : {"HKEY_CURRENT_USER\\Software\\Quellmar#Path", "HKEY_BOGUS\\x#y", "\\#", "#"})
        readRegistryText(path, text);
    const char bytes[4] = {1, 2, 3, 4};
    plat::registrySet("HKEY_CURRENT_USER\\Software\\Quellmar", "Fuzz", plat::REG_TYPE_BINARY, bytes, sizeof bytes);
    plat::registryQuery("HKEY_CURRENT_USER\\Software\\Quellmar", "Fuzz", &type, value);
    plat::setRegistryFile("");
    return 0;
}
