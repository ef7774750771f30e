/*
 * Turns platform calls for files, program starts, the clipboard, the registry, disc roots and
 * bitmap output into plain functions. No state is kept here between calls, so they need no set
 * order; the data at file level are constant tables. runProgram goes through programArgv and
 * splitCommandLine before a process starts. Clipboard text passes between UTF-8 and Windows-1252
 * through one table of the bytes 0x80 to 0x9F. Both registry readers share one splitter but look
 * up the name after '#' in different ways.
 */
#include "shell/winUtil.h"
#include "shell/byteorder.h"

#include "platform/pfiles.h"
#include "shell/BaseFile.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

int fileExists(const char* path)
{
    return path && *path && plat::pathExists(path) ? 1 : 0;
}

// Depth 0 looks only at the entries of the directory itself. Entries are tried in listing order
// and a subdirectory is searched as soon as it comes up, so a deeper match can win over one listed
// later at this level. The entry found may itself be a directory.
int findFileInTree(const char* directory, const char* fileName, char* buffer, int size, int depth)
{
    if (!directory || !fileName)
        return 0;
    // One trailing separator is dropped because the paths built below add their own; a lone
    // backslash becomes empty here and is put back for the listing.
    std::string dir = directory;
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    std::vector<plat::DirEntry> entries;
    if (!plat::listDirectory(dir.empty() ? "\\" : dir.c_str(), entries))
        return 0;
    for (const plat::DirEntry& e : entries) {
        if (strcasecmp(e.name.c_str(), fileName) == 0) {
            if (buffer && size > 0) {
                size_t n = dir.size() < (size_t)(size - 1) ? dir.size() : (size_t)(size - 1);
                memcpy(buffer, dir.data(), n);
                buffer[n] = 0;
            }
            return 1;
        }
        // Names that begin with a dot are not entered, which keeps "." and ".." from sending the
        // search in circles.
        if (e.isDirectory && e.name[0] != '.' && depth > 0) {
            std::string sub = dir + "\\" + e.name;
            if (sub.size() >= 259)
                continue;
            if (findFileInTree(sub.c_str(), fileName, buffer, size, depth - 1))
                return 1;
        }
    }
    return 0;
}

// When the program goes on after an assertion, the caller gets null, and a size of 0 for a missing
// file, so the result still needs a test.
const void* mapFileReadOnly(const char* path, size_t* size)
{
    size_t n = 0;
    bool exists = path && plat::pathExists(path);
    QM_ASSERT(exists);   // fh != INVALID_HANDLE_VALUE
    const void* p = exists ? plat::mapFileReadOnly(path, &n) : nullptr;
    QM_ASSERT(p);
    if (size)
        *size = n;
    return p;
}

int shellOpen(const char* url)
{
    QM_ASSERT(url != NULL);
    if (!url)
        return 0;
    return plat::desktopOpen(url) ? 1 : 0;
}

// Null text gives an empty vector. A quote left open runs to the end of the text, and two quotes
// with nothing between them still yield an empty argument.
std::vector<std::string> splitCommandLine(const char* text)
{
    std::vector<std::string> out;
    if (!text)
        return out;
    const char* p = text;
    while (true) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            // A run of backslashes is counted whole, since its meaning depends on what follows.
            // Before a quote each pair gives one backslash and an odd one left over makes the
            // quote literal: three give a backslash and a quote, two give a backslash and the
            // quote then groups. Elsewhere the run is kept, so C:\dir stays intact.
            if (*p == '\\') {
                size_t slashes = 0;
                while (p[slashes] == '\\')
                    slashes++;
                if (p[slashes] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        p += slashes + 1;
                    } else {
                        p += slashes;   // the quote toggles below
                    }
                } else {
                    arg.append(slashes, '\\');
                    p += slashes;
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {   // "" inside quotes is a quote
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    p++;
                }
            } else {
                arg += *p++;
            }
        }
        out.push_back(arg);
    }
    return out;
}

// The program name goes in unsplit, so it may hold blanks, and only element 0 becomes a native
// path. With neither program nor arguments the vector is empty, and runProgram then starts
// nothing.
std::vector<std::string> programArgv(const char* program, const char* arguments)
{
    std::vector<std::string> argv;
    if (program && *program)
        argv.push_back(program);
    for (std::string& a : splitCommandLine(arguments))
        argv.push_back(std::move(a));
    if (!argv.empty())
        argv[0] = plat::nativePath(argv[0].c_str());
    return argv;
}

void runProgram(const char* program, const char* arguments)
{
    std::vector<std::string> argv = programArgv(program, arguments);
    if (!argv.empty())
        plat::spawnProcess(argv);   // a failure to start is silent
}

long runProgramArgs(const char* program, const std::vector<std::string>& arguments)
{
    if (!program || !*program)
        return -1;
    std::vector<std::string> argv;
    argv.push_back(plat::nativePath(program));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return plat::spawnProcess(argv);
}

int initCom()
{
    return 1;
}

// ---- Windows-1252 and the clipboard's UTF-8 ----

static const uint16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

static void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// Codes below 0x80 and from 0xA0 to 0xFF are the same in both sets. The others are searched for in
// the table, where the index plus 0x80 is the byte: 0x20AC gives 0x80.
static char toCp1252(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return (char)cp;
    for (int i = 0; i < 32; i++)
        if (cp1252High[i] == cp)
            return (char)(0x80 + i);
    return '?';
}

static std::string utf8ToCp1252(const std::string& s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += '?';
            i++;
            continue;
        }
        // A broken sequence costs a question mark for its lead byte alone, and reading resumes at
        // the next byte. E2 82 at the end of the text therefore gives two marks.
        bool ok = i + len <= s.size();
        for (size_t k = 1; ok && k < len; k++) {
            unsigned char cc = (unsigned char)s[i + k];
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += '?';
            i++;
            continue;
        }
        out += toCp1252(cp);
        i += len;
    }
    return out;
}

void pasteFromClipboard(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    std::string text = utf8ToCp1252(plat::clipboardText());
    size_t n = text.size() < (size_t)(size - 1) ? text.size() : (size_t)(size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// Stops at length or at the first zero byte, whichever comes first. Bytes outside the table
// already equal their Unicode number, so E9 becomes C3 A9.
void copyToClipboard(const char* text, int length)
{
    if (!text || length < 0)
        return;
    std::string utf8;
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == 0)
            break;
        appendUtf8(utf8, c >= 0x80 && c < 0xA0 ? cp1252High[c - 0x80] : c);
    }
    plat::setClipboardText(utf8.c_str());
}

// ---- registry ----

static const char* const registryRoots[] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
    "HKEY_USERS",        "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

enum { REGISTRY_TEXT_MAX = 1023 };

// Splits root\key path#name; the key path is given with its root's own name.
// Answers 0 without a '\' or '#', 1 when split, -1 when no root matches.
static int splitRegistryText(const char* text, std::string& keyPath, std::string& name)
{
    if (!text || strlen(text) > REGISTRY_TEXT_MAX)
        return 0;
    // The first '#' must come after the first '\'; any later '#' belongs to the name.
    const char* slash = strchr(text, '\\');
    const char* hash = strchr(text, '#');
    if (!slash || !hash || hash < slash)
        return 0;
    const char* root = nullptr;
    // Letter case is ignored, and the key path gets the table's spelling: hkey_current_user\A\B#C
    // gives HKEY_CURRENT_USER\A\B and the name C.
    for (const char* r : registryRoots)
        if (strncasecmp(text, r, strlen(r)) == 0) {
            root = r;
            break;
        }
    if (!root)
        return -1;
    keyPath = std::string(root) + "\\" + std::string(slash + 1, (size_t)(hash - slash - 1));
    name = hash + 1;
    return 1;
}

// The destination must hold 80 bytes: 79 characters fit with their zero, and a longer text is
// refused. On failure the destination stays as it was.
int readRegistryText(const char* registryText, char* destination)
{
    std::string key, name;
    int split = splitRegistryText(registryText, key, name);
    if (split < 0)
        trace(TRACE_ERROR, "ERROR in readRegistryText: \"%s\" names no registry root\n", registryText);
    if (split <= 0 || !destination)
        return 0;
    // The default value of the subkey called by the last name.
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!plat::registryQuery((key + "\\" + name).c_str(), "", &type, data) ||
        type != plat::REG_TYPE_TEXT)
        return 0;
    size_t len = strnlen(reinterpret_cast<const char*>(data.data()), data.size());
    if (len >= 80)
        return 0;
    memcpy(destination, data.data(), len);
    destination[len] = 0;
    return 1;
}

// The name after '#' is a value of the key here, not a subkey as in readRegistryText. Data larger
// than size is refused whole, and 0 stands for a failure and for an empty value alike.
int readRegistryBinary(const char* registryText, void* buffer, int size)
{
    std::string key, name;
    if (splitRegistryText(registryText, key, name) <= 0 || !buffer || size < 0)
        return 0;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!plat::registryQuery(key.c_str(), name.c_str(), &type, data))
        return 0;
    if (type != plat::REG_TYPE_BINARY || data.size() > (size_t)size)
        return 0;
    memcpy(buffer, data.data(), data.size());
    return (int)data.size();
}

// Answers the bytes needed, with the final zero. Two roots of three characters need 2 * 4 + 1 = 9;
// with a size of 8 the buffer gets an empty text and the answer is still 9, so the caller must
// compare it with size. No roots, or more than 128 bytes of them, give 0.
int listCdDrives(int size, char* buffer)
{
    QM_ASSERT(buffer != NULL);
    if (!buffer)
        return 0;
    std::string list;
    for (const std::string& r : plat::opticalDiscRoots()) {
        list += r;
        list += '\0';
    }
    if (list.empty() || list.size() > 128)
        return 0;
    int total = (int)list.size() + 1;
    if (total > size) {
        if (size > 0)
            buffer[0] = 0;
        return total;
    }
    memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = 0;
    return total;
}


int writeBmp8(const char* path, const unsigned char* pixels, int x, int y, int width, int height,
              int pitch, const unsigned char* palette)
{
    if (!path || !pixels || !palette || width <= 0 || height <= 0)
        return 0;
    // Rows are padded to four bytes, as readers of the format require.
    uint32_t rowBytes = ((uint32_t)width + 3u) & ~3u;
    // Before the pixels come 14 bytes of file header, 40 of info header and 256 * 4 of palette,
    // 1078 in all. The sum is made in 64 bits so that a huge picture is refused rather than
    // wrapped.
    uint64_t fileSize = 1078 + (uint64_t)rowBytes * (uint64_t)height;
    if (fileSize > 0x7fffffffu)
        return 0;
    BaseFile bf;
    try {
        bf.open(path, BF_WRITE, true);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        return 0;
    }
    if (!bf.isOpen())
        return 0;
    uint8_t head[1078] = {};
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, (uint32_t)fileSize);
    put32(head + 10, 1078);
    put32(head + 14, 40);
    put32(head + 18, (uint32_t)width);
    // A positive height means rows stored bottom up, which is why the writing loop starts at the
    // last row.
    put32(head + 22, (uint32_t)height);
    put16(head + 26, 1);
    put16(head + 28, 8);
    // The format wants blue, green, red and a zero, so the first and third bytes change places.
    for (int i = 0; i < 256; i++) {
        head[54 + 4 * i + 0] = palette[4 * i + 2];
        head[54 + 4 * i + 1] = palette[4 * i + 1];
        head[54 + 4 * i + 2] = palette[4 * i + 0];
        head[54 + 4 * i + 3] = 0;
    }
    bool ok = bf.write(head, sizeof head) == sizeof head;
    std::vector<uint8_t> row(rowBytes, 0);
    for (int r = height - 1; ok && r >= 0; r--) {
        const unsigned char* src = pixels + x + (ptrdiff_t)pitch * (y + r);
        memcpy(row.data(), src, (size_t)width);
        ok = bf.write(row.data(), rowBytes) == rowBytes;
    }
    if (!ok) {
        trace(TRACE_ERROR, "Unable to write \"%s\"\n", path);
        bf.discard();   // the old file stays
        return 0;
    }
    return bf.close() == 0 ? 1 : 0;
}
