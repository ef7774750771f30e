// Data files: loose files under the two base paths and members of ".barc"
// pack archives, read and written through one object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum { BF_MAX_PATH = 256 };

// Open modes.
enum { BF_READ = 0, BF_UPDATE = 1, BF_WRITE = 2 };

// Answers of whereIsFile.
enum {
    FILE_MISSING = 0,
    FILE_IN_BASE1 = 1,
    FILE_IN_ARCHIVE1 = 2,
    FILE_IN_BASE2 = 3,
    FILE_IN_ARCHIVE2 = 4,
    FILE_ABSOLUTE = 5,
};

class BaseFile {
public:
    BaseFile();
    ~BaseFile();
    BaseFile(const BaseFile&) = delete;
    BaseFile& operator=(const BaseFile&) = delete;

    // Finds `name` (loose file or archive member, see whereIsFile) and opens
    // it; throws EX_UNABLE_TO_OPEN_FILE when it is found nowhere.  Writing
    // (BF_WRITE) goes to a temporary beside the file, renamed over it on close;
    // a BaseFile left by an exception keeps the old file.
    void open(const char* name, int mode = BF_READ, bool create = false);
    int close();
    // Closes without replacing the old file by what BF_WRITE wrote.
    void discard();
    int isOpen() const { return file_ != nullptr; }

    // A key scrambles every byte read or written by its position; null or
    // empty removes it.
    void setKey(const char* key);

    // position -1 reads or writes at the current position.  Answers the bytes
    // transferred.  A member's reads stop at the member's end.
    size_t read(void* buffer, size_t size, long position = -1);
    size_t write(const void* data, size_t size, long position = -1);
    int seek(long offset, int origin);
    long tell() const;
    int eof() const;
    long size();
    // Reads up to and including a line feed; bytes beyond capacity are dropped.
    // Adds no terminator.
    void readLine(char* buffer, int capacity);

    // The C stream (for writers that hand it to a library); null when closed.
    FILE* stream() const { return file_; }
    bool isMember() const { return (flags_ & 1) != 0; }

private:
    bool openPlain(const char* path, int mode, bool create);
    bool openMember(int list, const char* name);
    void switchTo(int op);

    FILE* file_ = nullptr;
    uint32_t flags_ = 0;        // bit 0: archive member
    int64_t memberOffset_ = 0;
    int64_t memberLength_ = 0;
    bool memberPastEnd_ = false;
    int lastOp_ = 0;            // 1 read, 2 write: a seek comes between the two
    char* key_ = nullptr;
    int keyLength_ = 0;
    std::string tempPath_;      // BF_WRITE: the temporary being written
    std::string targetPath_;    // BF_WRITE: the file it replaces on close
    int uncaughtAtOpen_ = 0;
    bool keyFromArchive_ = false;   // dropped again on close
};

// The whole file in a heap buffer (delete[]) of size + extra bytes (at least
// 4); with `check`, null when whereIsFile finds nothing; else a missing file
// throws.  The buffer is not terminated; release it with delete[].
uint8_t* loadWholeFile(const char* path, bool check, long* size, int extra = 0);
// Writes exactly `length` bytes as the file's whole contents (through a
// temporary renamed over the old file).  Answers 1 on success.
int saveWholeFile(const char* path, const void* data, size_t length);
// Copies a file found by the data-file search to `to`.  Answers 1 on success.
int copyWholeFile(const char* from, const char* to);

int canOpenFile(const char* path);
int whereIsFile(const char* name);
// The full path of a loose file (temporary string), the name itself for a
// member or an absolute name, null when missing (code not written).
const char* locateFile(const char* name, int* code = nullptr);
void removeFile(const char* name);
int isReadOnlyFile(const char* name);

void setBasePath1(const char* path);
void setBasePath2(const char* path);
const char* getBasePath();
const char* getBasePath2();

// The key of scrambled archives (the configuration scramble key).
void setArchiveScrambleKey(const char* key);
const char* archiveScrambleKey();

// Registers a pack archive in list 1 or 2; a damaged or foreign file is left
// out (with a trace line when it is damaged).  Answers 1 when the archive is
// registered (now or before).
int registerPackArchive(int list, const char* path);
// Drops every registered archive of both lists.
void clearPackArchives();

struct ArchiveSearch {
    const char* name() const;
    int next();

    int list = 0;
    std::string expression;
    size_t archiveIndex = 0;
    size_t entryIndex = 0;     // the entry after the current one
    std::string current;
};
// The first member of the list matching a wildcard pattern, or null.
ArchiveSearch* beginArchiveSearch(int list, const char* pattern);
void endArchiveSearch(ArchiveSearch* search);
