// Pack archives: the bytes as a ".barc" registered in the first list, then
// every member listed, found, opened and read (whole, by lines, by seeks).
#include "fuzz/fuzz_common.h"
#include "shell/BaseFile.h"
#include "shell/config.h"
#include "shell/exceptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    setArchiveScrambleKey(configScrambleKey());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    clearPackArchives();
    setBasePath1(fuzzTempDir().c_str());
    setBasePath2(fuzzTempDir().c_str());
    std::string path = fuzzWriteFile("fuzz.barc", data, size);
    if (!registerPackArchive(1, path.c_str()))
        return 0;
    std::vector<std::string> names;
    ArchiveSearch* search = beginArchiveSearch(1, "*");
    for (int n = 0; search && n < 64; ++n) {
        names.emplace_back(search->name());
        if (!search->next())
            break;
    }
    endArchiveSearch(search);
    for (const std::string& member : names) {
        // Members are rooted at the base directory: "\d\x.col" is "d/x.col".
        std::string name = !member.empty() && member[0] == '\\' ? member.substr(1) : member;
        whereIsFile(name.c_str());
        locateFile(name.c_str());
        long length = 0;
        try {
            delete[] loadWholeFile(name.c_str(), true, &length);
            BaseFile f;
            f.open(name.c_str(), BF_READ);
            char line[64];
            f.readLine(line, sizeof line);
            f.seek(-3, SEEK_END);
            char tail[8];
            f.read(tail, sizeof tail);
            f.read(tail, 4, 1);
            f.size();
            f.eof();
        } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        }
    }
    clearPackArchives();
    return 0;
}
