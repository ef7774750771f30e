// The distinct data-file names matching a pattern, over loose files and pack
// archives of both base paths.
#pragma once
#include <cstddef>

class FileFinder {
public:
    FileFinder() = default;
    ~FileFinder();
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // Collects the names matching `pattern` (for example "d\*.type"): loose
    // files (not directories) named from the '\' after their base path, then
    // archive members as stored.  A name is listed once whatever its letter
    // case.  Answers 1 when any was found; the first is current.
    int find(const char* pattern);
    const char* current() const { return current_; }
    int next();
    void clear();

private:
    void addName(const char* name);
    void collect(const char* basePath, int list, const char* pattern);

    char* block_ = nullptr;    // names, each NUL-terminated, then one more NUL
    size_t used_ = 0;
    const char* current_ = nullptr;
};
