/*
 * Builds one list of distinct file names for a pattern and walks it with a cursor. find() empties
 * the list, then collect() adds loose files and archive members for the first base path and, if it
 * differs, the second; addName() drops repeats, so the first spelling met wins. next() moves the
 * cursor through the packed block, and clear() or another find() frees that block, which ends the
 * life of pointers from current().
 */
#include "shell/filefinder.h"

#include "platform/pfiles.h"
#include "shell/BaseFile.h"
#include "shell/FileSpec.h"
#include "shell/trace.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

FileFinder::~FileFinder()
{
    clear();
}

void FileFinder::clear()
{
    free(block_);
    block_ = nullptr;
    used_ = 0;
    current_ = nullptr;
}

void FileFinder::addName(const char* name)
{
    if (block_)
        for (const char* p = block_; *p; p += strlen(p) + 1)
            if (strcasecmp(p, name) == 0)
                return;
    size_t len = strlen(name);
    // The 2 extra bytes are this name's NUL and the closing one; on failure the old block stays
    // intact.
    char* grown = static_cast<char*>(realloc(block_, used_ + len + 2));
    QM_ASSERT(grown != NULL);
    if (!grown)
        return;
    block_ = grown;
    // `used_` counts the names and their terminators, not the closing NUL.
    memcpy(block_ + used_, name, len + 1);
    used_ += len + 1;
    block_[used_] = 0;
}

void FileFinder::collect(const char* basePath, int list, const char* pattern)
{
    std::string base = *basePath ? basePath : ".";
    std::string prefix = base == "\\" ? base : base + "\\";
    std::string full = prefix + pattern;
    if (full.size() < FILESPEC_MAX_PATH) {
        FileSpec fs(full.c_str());
        for (int ok = fs.found; ok; ok = fs.next()) {
            const char* path = fs.fullPath();
            if (strncmp(path, prefix.c_str(), prefix.size()) != 0 || plat::isDirectory(path))
                continue;
            // Keeping the prefix's last character leaves the leading '\': with base "data",
            // "data\d\a.type" is listed as "\d\a.type".
            addName(path + prefix.size() - 1);
        }
    }
    if (ArchiveSearch* s = beginArchiveSearch(list, pattern)) {
        do
            addName(s->name());
        while (s->next());
        endArchiveSearch(s);
    }
}

int FileFinder::find(const char* pattern)
{
    clear();
    if (!pattern)
        return 0;
    std::string p = pattern;
    normalizeSeparators(p.data());
    while (!p.empty() && p[0] == '\\')
        p.erase(0, 1);
    collect(getBasePath(), 1, p.c_str());
    if (strcmp(getBasePath(), getBasePath2()) != 0)
        collect(getBasePath2(), 2, p.c_str());
    current_ = (block_ && *block_) ? block_ : nullptr;
    return current_ ? 1 : 0;
}

int FileFinder::next()
{
    if (!current_)
        return 0;
    current_ += strlen(current_) + 1;
    if (!*current_)
        current_ = nullptr;
    return current_ ? 1 : 0;
}
