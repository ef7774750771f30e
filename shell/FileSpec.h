// Paths built from typed parts, path pieces and directory searches.
//
// Paths use '\' as separator; '/' is accepted and turned into '\'.  Texts
// handed out here are temporary strings from a ring of ten 256-byte buffers:
// each stays valid until ten more have been handed out; callers never free them.
#pragma once
#include <memory>

enum {
    PATH_BASE = -1,   // drive or network root; only first
    PATH_DIR = -2,    // a directory
    PATH_FILE = -3,   // a file name
    PATH_EXT = -4,    // an extension, with or without its dot
};

enum { FILESPEC_RING_SIZE = 10, FILESPEC_MAX_PATH = 256 };

// The next buffer of the ring, cleared.
char* fileSpecTemp();

// Pairs of a part code and a text, ended by 0:
//   buildPath(PATH_DIR, "d", PATH_FILE, "options.cfg", 0) -> ".\d\options.cfg"
// A wrong order of parts throws EX_FILESPEC.  A result that would not fit in
// 255 characters is refused with a trace line and the empty text.
const char* buildPath(int code, ...);

// '/' and '\' become '\' in place.
void normalizeSeparators(char* text);

// Cuts the name part in place at its last '.' (or, with fromFirstDot, its first).
void stripExtension(char* name, bool fromFirstDot = false);

// Windows wildcard rules ('*', '?', "*.*" for everything, "name.*" also taking
// "name"), ignoring letter case.
bool wildcardMatch(const char* pattern, const char* name);

// True for a name that does not lie under a base path: one with a drive or a
// network root, or (on this system) one rooted at a directory of the file
// system's root.  Member names such as \d\x.col stay relative.
bool isAbsolutePath(const char* path);

class FileSpec {
public:
    FileSpec();
    explicit FileSpec(const char* path);
    ~FileSpec();
    FileSpec(const FileSpec&) = delete;
    FileSpec& operator=(const FileSpec&) = delete;

    void set(const char* path);
    int next();

    const char* fullPath() const;
    const char* drive() const;
    const char* directory() const;
    const char* fileName(bool withExtension = true) const;
    const char* extension() const;

    int found = 0;

private:
    struct Search;
    void closeSearch();
    char path_[FILESPEC_MAX_PATH];
    std::unique_ptr<Search> search_;
};
