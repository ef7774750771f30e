/*
 * Deletes a directory tree, contents before directories, without following symbolic links.
 */
#include "tests/shell/fileTestUtil.h"

#include <ftw.h>

static int removeOne(const char* p, const struct stat*, int, struct FTW*)
{
    return ::remove(p);
}

void TestDir::removeTree(const std::string& p)
{
    nftw(p.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}
