// String lists (the text files the game keeps line by line): the input is
// the file, loaded under each combination of the list's flags, searched,
// checksummed, saved and loaded again, which must give the same lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "shell/StringList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("input.txt", data, size);
    std::string copy = fuzzTempDir() + "/copy.txt";
    for (int flags = 0; flags < 8; ++flags) {
        StringList list(flags);
        list.load(path.c_str());
        list.checksum();
        if (list.count() > 0) {
            const char* first = list.item(0);
            std::string probe = first ? std::string(first).substr(0, 3) : "";
            list.find(probe.c_str(), true);
            list.find(first);
            list.add("added line");
            list.replace(list.count() - 1, "replaced");
        }
        if (!list.save(copy.c_str()))
            continue;
        StringList again(flags);
        again.load(copy.c_str());
        // What was saved comes back, line for line, when line ends are
        // stripped on loading (a kept line end would be doubled).
        if ((flags & SL_STRIP_LINE_ENDS) && !(flags & SL_UNIQUE)) {
            if (again.count() != list.count())
                abort();
            for (int i = 0; i < list.count(); ++i)
                if (strcmp(again.item(i), list.item(i)) != 0)
                    abort();
        }
    }
    return 0;
}
