/*
 * Opens, reads and writes files by name, where a name may stand for a loose file under one of two
 * base directories or for a member of a registered pack archive. The base paths, archive lists and
 * scramble key are shared by the whole process, so they must be set before names are opened.
 * BaseFile::open searches base path 1, archive list 1, base path 2 and archive list 2; lookUp
 * repeats that order for callers that only ask where a file lies. An open member behaves like a
 * file of its own, with positions counted from its start. The whole-file functions at the end
 * build on these parts.
 */
#include "shell/BaseFile.h"

#include "platform/pfiles.h"
#include "shell/FileSpec.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

// ---- base paths ----

static std::string basePath1, basePath2;
// openMember copies this key into the file it opens, so a later change reaches only members opened
// after it.
static std::string scrambleKey;

// The stored form uses '\' alone and has no trailing separator: "d/" becomes "d". A lone "/" stays
// as "\", which joinBase treats as a case of its own.
static void setBase(std::string& dst, const char* path)
{
    const char* p = path ? path : "";
    QM_ASSERT(strlen(p) < BF_MAX_PATH);
    // The assertion may report and go on, so the length is tested again here; a path that is too
    // long leaves the old base in place.
    if (strlen(p) >= BF_MAX_PATH)
        return;
    std::string s = p;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    // One separator joins a base path and a name.
    while (s.size() > 1 && s.back() == '\\')
        s.pop_back();
    dst = s;
}

void setBasePath1(const char* path) { setBase(basePath1, path); }
void setBasePath2(const char* path) { setBase(basePath2, path); }
// The pointer is good only until the base path is set again.
const char* getBasePath() { return basePath1.c_str(); }
const char* getBasePath2() { return basePath2.c_str(); }

void setArchiveScrambleKey(const char* key) { scrambleKey = key ? key : ""; }
const char* archiveScrambleKey() { return scrambleKey.c_str(); }

// base + '\' + name; empty when it would not fit in a path.
static std::string joinBase(const std::string& base, const char* name)
{
    // An empty base means the current directory, so "a.txt" becomes ".\a.txt". The base "\"
    // already is a separator and gets no second one.
    std::string s = base.empty() ? std::string(".") : base;
    if (s != "\\")
        s += '\\';
    s += name;
    if (s.size() >= BF_MAX_PATH) {
        trace(TRACE_ERROR, "Path too long (%zu characters): \"%.60s...\"\n", s.size(), s.c_str());
        return std::string();
    }
    return s;
}

// The part of an absolute name after its longest common beginning with base
// path 1 (the whole name when not even the first character agrees).
static std::string afterBase1(const char* name)
{
    std::string n = name;
    for (char& c : n)
        if (c == '/')
            c = '\\';
    // The comparison goes character by character and minds case. With base "C:\game", the name
    // "C:\game\a.txt" leaves "\a.txt", which has the leading '\' that member names are compared
    // with.
    size_t i = 0;
    while (i < n.size() && i < basePath1.size() && n[i] == basePath1[i])
        i++;
    return n.substr(i);
}

// ---- pack archives ----

namespace {

struct ArchiveEntry {
    uint64_t offset;     // in the archive file: data base + data offset
    uint32_t length;
    const char* name;    // inside the name block
};

// Each entry's name points into nameBlock, so the block must not be resized once entries are
// filled.
struct PackArchive {
    std::string path;
    uint8_t header[44];
    uint32_t flags = 0;
    std::vector<uint32_t> entryTable;
    std::vector<char> nameBlock;
    std::vector<ArchiveEntry> entries;
};

// Index 0 is list 1, searched after base path 1; index 1 is list 2, searched after base path 2.
// The unique_ptr keeps an archive at its address while a list grows.
std::vector<std::unique_ptr<PackArchive>> archiveLists[2];

uint32_t u32le(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

bool readAt(FILE* f, uint64_t offset, void* dst, size_t n)
{
    if (fseeko(f, (off_t)offset, SEEK_SET) != 0)
        return false;
    // A read of no bytes succeeds, so an archive with an empty table or name block gets past this
    // step.
    return n == 0 || fread(dst, 1, n, f) == n;
}

bool refuse(const char* path, const char* why)
{
    trace(TRACE_ERROR, "Pack archive \"%s\" refused: %s\n", path, why);
    return false;
}

// The header gives the entry count, flags and the places of three areas. Each table entry is an
// offset into the name block, where a record holds a 4-byte data offset, a 4-byte length and the
// zero-terminated name. All offsets are checked against the file here, because openMember later
// uses them unchecked. An archive that cannot be opened fails without a trace line.
bool loadArchive(PackArchive& a)
{
    std::unique_ptr<FILE, FileCloser> f(plat::openFile(a.path.c_str(), "rb"));
    if (!f)
        return false;
    if (fseeko(f.get(), 0, SEEK_END) != 0)
        return refuse(a.path.c_str(), "cannot seek");
    off_t endPos = ftello(f.get());
    if (endPos < 0)
        return refuse(a.path.c_str(), "cannot seek");
    uint64_t fileSize = (uint64_t)endPos;
    if (!readAt(f.get(), 0, a.header, sizeof a.header))
        return refuse(a.path.c_str(), "short header");
    char magic[32];
    snprintf(magic, sizeof magic, "BAFF v%d.%d\x1a", 0, 2);
    // The extra byte compares the terminating zero too, so a longer version text does not match:
    // 10 characters plus the zero make 11 bytes.
    if (memcmp(a.header, magic, strlen(magic) + 1) != 0)
        return refuse(a.path.c_str(), "not a pack archive of this version");
    uint32_t count = u32le(a.header + 20);
    a.flags = u32le(a.header + 24);
    uint64_t tableOffset = u32le(a.header + 28);
    uint64_t nameOffset = u32le(a.header + 32);
    uint64_t nameSize = u32le(a.header + 36);
    uint64_t dataBase = u32le(a.header + 40);
    // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass. Testing before the resize also keeps the table's memory within the file's size.
    if ((uint64_t)count * 4 > fileSize || tableOffset + (uint64_t)count * 4 > fileSize)
        return refuse(a.path.c_str(), "entry table past the end of the file");
    if (nameOffset + nameSize > fileSize)
        return refuse(a.path.c_str(), "name block past the end of the file");
    a.entryTable.resize(count);
    std::vector<uint8_t> raw((size_t)count * 4);
    if (!readAt(f.get(), tableOffset, raw.data(), raw.size()))
        return refuse(a.path.c_str(), "entry table unreadable");
    for (uint32_t i = 0; i < count; i++)
        a.entryTable[i] = u32le(raw.data() + 4 * (size_t)i);
    a.nameBlock.resize((size_t)nameSize);
    if (!readAt(f.get(), nameOffset, a.nameBlock.data(), a.nameBlock.size()))
        return refuse(a.path.c_str(), "name block unreadable");
    a.entries.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t rec = a.entryTable[i];
        // At least one byte must follow the 8 bytes of offset and length. In a name block of 100
        // bytes, a record at 91 passes and one at 92 is refused.
        if (rec + 8 >= nameSize)
            return refuse(a.path.c_str(), "entry record outside the name block");
        const uint8_t* r = reinterpret_cast<const uint8_t*>(a.nameBlock.data()) + rec;
        uint64_t dataOffset = u32le(r);
        uint32_t length = u32le(r + 4);
        const char* name = a.nameBlock.data() + rec + 8;
        if (!memchr(name, 0, (size_t)(nameSize - rec - 8)))
            return refuse(a.path.c_str(), "member name not terminated");
        // The sum of three 32-bit values cannot overflow in 64 bits, so the comparison holds for
        // whatever the fields contain.
        if (dataBase + dataOffset + length > fileSize)
            return refuse(a.path.c_str(), "member data past the end of the file");
        a.entries.push_back({dataBase + dataOffset, length, name});
    }
    return true;
}

// The member name compared with archive entries: ".\x" compares from its '\'.
std::string memberKey(const char* name)
{
    std::string n = name;
    for (char& c : n)
        if (c == '/')
            c = '\\';
    if (n.size() >= 2 && n[0] == '.' && n[1] == '\\')
        n.erase(0, 1);
    return n;
}

// The first match wins, by order of registration and then of entries, without regard to case.
// Either output may be null when only the existence matters; the pointers handed out end with
// clearPackArchives.
bool findMember(int list, const char* name, const PackArchive** archive, const ArchiveEntry** entry)
{
    if (list < 1 || list > 2 || !name)
        return false;
    std::string key = memberKey(name);
    for (const auto& a : archiveLists[list - 1])
        for (const ArchiveEntry& e : a->entries)
            if (strcasecmp(e.name, key.c_str()) == 0) {
                if (archive)
                    *archive = a.get();
                if (entry)
                    *entry = &e;
                return true;
            }
    return false;
}

}  // namespace

int registerPackArchive(int list, const char* path)
{
    QM_ASSERT(list == 1 || list == 2);
    if ((list != 1 && list != 2) || !path || !*path)
        return 0;
    auto& archives = archiveLists[list - 1];
    // An archive already in the list counts as success and is not loaded twice.
    for (const auto& a : archives)
        if (strcasecmp(a->path.c_str(), path) == 0)
            return 1;
    auto a = std::make_unique<PackArchive>();
    a->path.assign(path, strnlen(path, BF_MAX_PATH - 1));
    // The archive joins the list only after it has loaded completely, so a refused one leaves the
    // list as it was.
    if (!loadArchive(*a))
        return 0;
    archives.push_back(std::move(a));
    return 1;
}

// Files already open on a member go on working, since openMember gave them their own stream,
// offset, length and key.
void clearPackArchives()
{
    archiveLists[0].clear();
    archiveLists[1].clear();
}

const char* ArchiveSearch::name() const
{
    return current.c_str();
}

// The two indices mark where the search goes on. entryIndex moves past an entry before it is
// tested, so the next call starts behind the last match.
int ArchiveSearch::next()
{
    if (list < 1 || list > 2)
        return 0;
    const auto& archives = archiveLists[list - 1];
    while (archiveIndex < archives.size()) {
        const auto& entries = archives[archiveIndex]->entries;
        while (entryIndex < entries.size()) {
            const char* n = entries[entryIndex++].name;
            if (wildcardMatch(expression.c_str(), n)) {
                current = n;
                return 1;
            }
        }
        archiveIndex++;
        entryIndex = 0;
    }
    current.clear();
    return 0;
}

ArchiveSearch* beginArchiveSearch(int list, const char* pattern)
{
    if (list < 1 || list > 2 || !pattern)
        return nullptr;
    auto s = std::make_unique<ArchiveSearch>();
    s->list = list;
    // Member names are rooted at the base directory; so is the pattern.
    std::string p = memberKey(pattern);
    if (p.empty() || p[0] != '\\')
        p = "\\" + p;
    s->expression = p;
    // The first match is found here, so the caller reads name() before it calls next(). A search
    // without a match gives null; otherwise the caller owns the result and hands it to
    // endArchiveSearch.
    if (!s->next())
        return nullptr;
    return s.release();
}

void endArchiveSearch(ArchiveSearch* search)
{
    delete search;
}

// ---- BaseFile ----

BaseFile::BaseFile() = default;

BaseFile::~BaseFile()
{
    // Unwinding past a half-written file must not put it in place of the old.
    if (std::uncaught_exceptions() > uncaughtAtOpen_)
        discard();
    close();
    delete[] key_;
}

// Ends the file and resets the object for another open. The result is that of fclose, or -1 when
// the finished file could not take the target's place; with no open file it is 0.
int BaseFile::close()
{
    int rc = 0;
    if (file_) {
        rc = fclose(file_);
        file_ = nullptr;
        if (!tempPath_.empty()) {
            // fclose writes out what is still buffered and can fail on a full disk. Only a
            // complete temporary file may replace the target; otherwise the old file stays.
            if (rc == 0) {
                if (!plat::commitReplacement(tempPath_, targetPath_)) {
                    trace(TRACE_ERROR, "Unable to replace \"%s\"\n", targetPath_.c_str());
                    rc = -1;
                }
            } else {
                plat::abandonReplacement(tempPath_);
            }
        }
    }
    tempPath_.clear();
    targetPath_.clear();
    // Only a key that came from an archive is dropped. One set by the caller stays for the next
    // open, which itself begins with close().
    if (keyFromArchive_) {
        setKey(nullptr);
        keyFromArchive_ = false;
    }
    flags_ = 0;
    memberOffset_ = 0;
    memberLength_ = 0;
    memberPastEnd_ = false;
    lastOp_ = 0;
    return rc;
}

// With file_ already null, the close() below finds nothing to commit and only resets the fields.
void BaseFile::discard()
{
    if (file_ && !tempPath_.empty()) {
        fclose(file_);
        file_ = nullptr;
        plat::abandonReplacement(tempPath_);
    }
    close();
}

// Keeps a copy of its own, so the caller's text need not live on; null or an empty text removes
// the key.
void BaseFile::setKey(const char* key)
{
    delete[] key_;
    key_ = nullptr;
    keyLength_ = 0;
    if (key && *key) {
        size_t n = strlen(key);
        key_ = new char[n + 1];
        memcpy(key_, key, n + 1);
        keyLength_ = (int)n;
    }
}

// A BF_WRITE file is written under a temporary name, and the target changes only in close().
// BF_UPDATE works on the file in place.
bool BaseFile::openPlain(const char* path, int mode, bool create)
{
    if (!path || !*path)
        return false;
    if (mode == BF_WRITE) {
        // The destructor compares against this count. A file opened and finished by clean-up code
        // during unwinding sees 1 both times and is committed; a count that rose from 0 to 1 means
        // the writing was cut short.
        uncaughtAtOpen_ = std::uncaught_exceptions();
        file_ = plat::openReplacement(path, tempPath_, targetPath_);
        if (!file_) {
            tempPath_.clear();
            targetPath_.clear();
        }
    } else {
        file_ = plat::openFile(path, mode == BF_UPDATE ? "r+b" : "rb");
        // "w+b" would empty an existing file, so it comes only after "r+b" has failed and the
        // caller allowed creation.
        if (!file_ && mode == BF_UPDATE && create)
            file_ = plat::openFile(path, "w+b");
    }
    return file_ != nullptr;
}

bool BaseFile::openMember(int list, const char* name)
{
    const PackArchive* a = nullptr;
    const ArchiveEntry* e = nullptr;
    if (!findMember(list, name, &a, &e))
        return false;
    file_ = plat::openFile(a->path.c_str(), "rb");
    // The member is registered but its archive cannot be opened: this throws instead of letting
    // the search go on to a later place.
    if (!file_)
        throw EX_UNABLE_TO_OPEN_FILE{a->path};
    flags_ |= 1;
    memberOffset_ = (int64_t)e->offset;
    memberLength_ = e->length;
    fseeko(file_, (off_t)memberOffset_, SEEK_SET);
    // This flag marks an archive whose members are scrambled. The archive's key takes the place of
    // one the caller had set.
    if (a->flags & 2) {
        setKey(scrambleKey.c_str());
        keyFromArchive_ = true;
    }
    return true;
}

static bool tooLong(const char* name)
{
    size_t n = strlen(name);
    if (n < BF_MAX_PATH)
        return false;
    trace(TRACE_ERROR, "Path too long (%zu characters): \"%.60s...\"\n", n, name);
    return true;
}

[[noreturn]] static void notFound(const char* name)
{
    printf("unable to open: %s\n", name);
    fflush(stdout);
    throw EX_UNABLE_TO_OPEN_FILE{name};
}

void BaseFile::open(const char* name, int mode, bool create)
{
    // This also commits a file still being written through the same object.
    close();
    if (!name)
        throw EX_UNABLE_TO_OPEN_FILE{"(null)"};
    if (tooLong(name))
        notFound(name);
    // A loose file hides a member of the same name in the list after it. A joined path that is too
    // long comes back empty, which openPlain refuses, so the search moves on. Keep this order in
    // step with lookUp.
    if (!isAbsolutePath(name)) {
        if (openPlain(joinBase(basePath1, name).c_str(), mode, create))
            return;
        if (openMember(1, name))
            return;
        if (openPlain(joinBase(basePath2, name).c_str(), mode, create))
            return;
        if (openMember(2, name))
            return;
        notFound(name);
    }
    if (openPlain(name, mode, create))
        return;
    // Only reading falls back to the archives and base path 2; an absolute name to be written or
    // updated means that very file.
    if (mode != BF_READ)
        notFound(name);
    std::string rest = afterBase1(name);
    if (openMember(1, rest.c_str()))
        return;
    if (openPlain(joinBase(basePath2, rest.c_str()).c_str(), mode, create))
        return;
    if (openMember(2, rest.c_str()))
        return;
    notFound(name);
}

void BaseFile::switchTo(int op)
{
    // The C library needs a seek between reading and writing an update stream.
    if (lastOp_ != 0 && lastOp_ != op)
        fseeko(file_, 0, SEEK_CUR);
    lastOp_ = op;
}

// A position of -1 reads on from the current place. The result is the number of bytes read, 0 when
// no file is open.
size_t BaseFile::read(void* buffer, size_t size, long position)
{
    if (!file_ || !buffer)
        return 0;
    if (position != -1)
        seek(position, SEEK_SET);
    if (key_) {
        QM_ASSERT(keyLength_ != 0);
    }
    long pos = (key_ || isMember()) ? tell() : 0;
    if (isMember()) {
        int64_t remaining = memberLength_ - pos;
        if (remaining < 0)
            remaining = 0;
        // The archive goes on behind the member, so the size is cut at the member's end. At
        // position 90 of a 100-byte member, a request for 20 reads 10 and sets the mark that eof()
        // reports.
        if ((int64_t)size > remaining) {
            size = (size_t)remaining;
            memberPastEnd_ = true;
        }
    }
    if (size == 0)
        return 0;
    switchTo(1);
    size_t n = fread(buffer, 1, size, file_);
    // The key byte depends on the position alone, so reading may start anywhere: with a key of 3
    // bytes, position 4 uses key byte 1. For a member the position counts from its own start, not
    // the archive's.
    if (key_ && keyLength_ > 0) {
        uint8_t* b = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < n; i++)
            b[i] ^= (uint8_t)key_[(uint64_t)(pos + (long)i) % (uint64_t)keyLength_];
    }
    return n;
}

size_t BaseFile::write(const void* data, size_t size, long position)
{
    QM_ASSERT(!isMember());
    if (!file_ || isMember() || !data)
        return 0;
    if (position != -1)
        seek(position, SEEK_SET);
    switchTo(2);
    if (!key_)
        return fwrite(data, 1, size, file_);
    QM_ASSERT(keyLength_ != 0);
    if (keyLength_ == 0)
        return 0;
    long pos = tell();
    const uint8_t* src = static_cast<const uint8_t*>(data);
    // The caller's data is const, so it is scrambled piece by piece in this buffer. The key index
    // uses pos + done + i and so runs on across pieces.
    uint8_t chunk[4096];
    size_t done = 0;
    while (done < size) {
        size_t n = size - done < sizeof chunk ? size - done : sizeof chunk;
        for (size_t i = 0; i < n; i++)
            chunk[i] = src[done + i] ^ (uint8_t)key_[(uint64_t)(pos + (long)(done + i)) % (uint64_t)keyLength_];
        size_t w = fwrite(chunk, 1, n, file_);
        done += w;
        // A short write ends the loop, and the result counts just the bytes the stream took.
        if (w != n)
            break;
    }
    return done;
}

// The seek clears the end mark and the last operation, since a positioning call already allows a
// change between reading and writing.
int BaseFile::seek(long offset, int origin)
{
    if (!file_)
        return -1;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return origin;
    memberPastEnd_ = false;
    lastOp_ = 0;
    if (!isMember())
        return fseeko(file_, (off_t)offset, origin);
    // Member positions are shifted into the archive. For a member of 200 bytes at offset 1000,
    // seek(-10, SEEK_END) goes to 1190, and tell() then gives 190.
    switch (origin) {
    case SEEK_SET:
        return fseeko(file_, (off_t)(memberOffset_ + offset), SEEK_SET);
    case SEEK_CUR:
        return fseeko(file_, (off_t)offset, SEEK_CUR);
    default:
        return fseeko(file_, (off_t)(memberOffset_ + memberLength_ + offset), SEEK_SET);
    }
}

long BaseFile::tell() const
{
    if (!file_)
        return -1;
    off_t p = ftello(file_);
    if (p < 0)
        return -1;
    return (long)(p - (isMember() ? memberOffset_ : 0));
}

// As with feof, standing exactly at the end is not yet the end; a read must first have asked for
// more than was left.
int BaseFile::eof() const
{
    if (!file_)
        return 1;
    if (!isMember())
        return feof(file_) ? 1 : 0;
    return (memberPastEnd_ || tell() > memberLength_) ? 1 : 0;
}

// A loose file is measured by going to its end and back, so the caller's position is kept.
long BaseFile::size()
{
    if (!file_)
        return -1;
    if (isMember())
        return (long)memberLength_;
    off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    lastOp_ = 0;
    return (long)end;
}

// A line longer than the capacity is still consumed up to its newline: with capacity 4, "abcdef\n"
// stores "abcd" and the next call starts on the following line. The newline is stored when it
// fits; no terminating zero is added.
void BaseFile::readLine(char* buffer, int capacity)
{
    int i = 0;
    char c;
    while (read(&c, 1) == 1) {
        if (i < capacity)
            buffer[i++] = c;
        if (c == '\n')
            break;
    }
}

// ---- whole files and lookups ----

namespace {

bool canRead(const std::string& path)
{
    if (path.empty())
        return false;
    FILE* f = plat::openFile(path.c_str(), "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

// Where a name lies, by the order of BaseFile::open; `where` is the path of a
// loose file or the name itself for a member or an absolute name.
int lookUp(const char* name, std::string* where)
{
    if (!name || !*name || tooLong(name))
        return FILE_MISSING;
    // For an absolute name, rest becomes the part behind base path 1, so the later steps serve
    // both kinds of name.
    std::string rest = name;
    if (!isAbsolutePath(name)) {
        std::string p = joinBase(basePath1, name);
        if (canRead(p)) {
            if (where)
                *where = p;
            return FILE_IN_BASE1;
        }
    } else {
        if (canRead(name)) {
            if (where)
                *where = name;
            return FILE_ABSOLUTE;
        }
        rest = afterBase1(name);
    }
    if (findMember(1, rest.c_str(), nullptr, nullptr)) {
        if (where)
            *where = name;
        return FILE_IN_ARCHIVE1;
    }
    std::string p2 = joinBase(basePath2, rest.c_str());
    if (canRead(p2)) {
        if (where)
            *where = p2;
        return FILE_IN_BASE2;
    }
    if (findMember(2, rest.c_str(), nullptr, nullptr)) {
        if (where)
            *where = name;
        return FILE_IN_ARCHIVE2;
    }
    return FILE_MISSING;
}

}  // namespace

int canOpenFile(const char* path)
{
    return path && canRead(path) ? 1 : 0;
}

int whereIsFile(const char* name)
{
    return lookUp(name, nullptr);
}

const char* locateFile(const char* name, int* code)
{
    std::string where;
    int c = lookUp(name, &where);
    if (c == FILE_MISSING)
        return nullptr;
    if (code)
        *code = c;
    char* t = fileSpecTemp();
    strncpy(t, where.c_str(), FILESPEC_MAX_PATH - 1);
    return t;
}

// Saving and removing resolve a relative name against base path 1 alone. The result is empty when
// the path is too long.
static std::string writePath(const char* name)
{
    if (tooLong(name))
        return std::string();
    if (isAbsolutePath(name))
        return name;
    return joinBase(basePath1, name);
}

void removeFile(const char* name)
{
    if (!name || !*name)
        return;
    std::string p = writePath(name);
    if (!p.empty())
        plat::removePath(p.c_str());
}

int isReadOnlyFile(const char* name)
{
    QM_ASSERT(name && *name);
    if (!name || !*name)
        return 0;
    std::string where;
    int code = lookUp(name, &where);
    if (code == FILE_MISSING) {
        assertFailed("trueFileName", __FILE__, __LINE__);
        return 0;
    }
    // Members cannot be written, so they count as read-only whatever the archive file's own state
    // is.
    if (code == FILE_IN_ARCHIVE1 || code == FILE_IN_ARCHIVE2)
        return 1;
    int state = plat::readOnlyState(where.c_str());
    if (state < 0) {
        assertFailed("!result", __FILE__, __LINE__);
        return 0;
    }
    return state;
}

// The caller owns the buffer and frees it with delete[]. With check set, a missing file gives
// null; without it, open throws. The size reported is the bytes read, without the extra ones.
uint8_t* loadWholeFile(const char* path, bool check, long* size, int extra)
{
    if (size)
        *size = 0;
    if (check && whereIsFile(path) == FILE_MISSING)
        return nullptr;
    BaseFile bf;
    bf.open(path, BF_READ);
    long n = bf.size();
    if (n < 0)
        return nullptr;
    // The extra bytes stay zero, so a 10-byte text loaded with extra 1 ends in a zero. The minimum
    // of 4 gives even an empty file a buffer, which sets it apart from a failure.
    long total = n + (extra > 0 ? extra : 0);
    if (total < 4)
        total = 4;
    uint8_t* buffer = new (std::nothrow) uint8_t[(size_t)total];
    if (!buffer)
        return nullptr;
    memset(buffer, 0, (size_t)total);
    size_t got = bf.read(buffer, (size_t)n, 0);
    if (size)
        *size = (long)got;
    return buffer;
}

int saveWholeFile(const char* path, const void* data, size_t length)
{
    if (!path || !*path)
        return 0;
    std::string p = writePath(path);
    if (p.empty() || !plat::writeFileReplacing(p.c_str(), data, length)) {
        trace(TRACE_ERROR, "Unable to write \"%s\"\n", path);
        return 0;
    }
    return 1;
}

// The data passes through BaseFile, so a scrambled member is saved in plain form. An empty source
// gives a buffer with n = 0 and is copied as an empty file.
int copyWholeFile(const char* from, const char* to)
{
    long n = 0;
    uint8_t* data = loadWholeFile(from, true, &n, 0);
    if (!data)
        return 0;
    int ok = saveWholeFile(to, data, (size_t)n);
    delete[] data;
    return ok;
}
