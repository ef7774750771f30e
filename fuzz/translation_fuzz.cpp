// A translation file as a translator, another version or a damaged disk
// leaves it: loaded for a language, then texts looked up through it.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "shell/BaseFile.h"
#include "shell/xlat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        fuzzQuietTrace();
        setBasePath1(fuzzTempDir().c_str());
        mkdir((fuzzTempDir() + "/d").c_str(), 0777);
        return true;
    }();
    (void)ready;
    fuzzWriteFile("d/xlat.fuzz", data, size);
    resetTranslations();
    loadTranslationFile(LANG_GERMAN, "xlat.fuzz");
    setLanguage(LANG_GERMAN);
    for (const char* text : {"Quit", "OK", "", "Vorm Power", "%s has %d", "~iReady~."})
        translate(text);
    setLanguage(0);
    resetTranslations();
    return 0;
}
