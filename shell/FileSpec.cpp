/*
 * Composes, splits and matches backslash paths, and steps through the directory entries that fit a
 * wildcard. Text results come from one ring of static buffers shared by buildPath() and the
 * FileSpec getters, so a caller that keeps a result longer must copy it. A FileSpec holds one
 * current path: set() stores a plain path at once, or lists a directory and lets next() load the
 * matches from that snapshot one by one. The getters then cut pieces out of whichever path is
 * current.
 */
#include "shell/FileSpec.h"

#include "platform/pfiles.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

static char fileSpecRing[FILESPEC_RING_SIZE][FILESPEC_MAX_PATH];
static int fileSpecNext = 0;

char* fileSpecTemp()
{
    char* s = fileSpecRing[fileSpecNext];
    fileSpecNext = (fileSpecNext + 1) % FILESPEC_RING_SIZE;
    memset(s, 0, FILESPEC_MAX_PATH);
    return s;
}

static const char* tempCopy(const std::string& s)
{
    char* t = fileSpecTemp();
    // Longer text is cut to 255 bytes. No terminator is written here, because fileSpecTemp() has
    // already zeroed the whole buffer.
    size_t n = s.size() < FILESPEC_MAX_PATH - 1 ? s.size() : FILESPEC_MAX_PATH - 1;
    memcpy(t, s.data(), n);
    return t;
}

static bool isSep(char c)
{
    return c == '\\' || c == '/';
}

void normalizeSeparators(char* text)
{
    if (!text)
        return;
    for (; *text; text++)
        if (*text == '/')
            *text = '\\';
}

static void normalize(std::string& s)
{
    for (char& c : s)
        if (c == '/')
            c = '\\';
}

static void stripLeading(std::string& s, char c)
{
    size_t i = 0;
    while (i < s.size() && s[i] == c)
        i++;
    s.erase(0, i);
}

static void stripTrailing(std::string& s, char c)
{
    while (!s.empty() && s.back() == c)
        s.pop_back();
}

static bool endsWith(const std::string& s, char c)
{
    return !s.empty() && s.back() == c;
}

static void throwFileSpec(const char* why)
{
    throw EX_FILESPEC{why};
}

const char* buildPath(int code, ...)
{
    va_list ap;
    va_start(ap, code);
    std::string result;
    int prev = 0;
    bool firstDir = true;
    bool tooLong = false;
    // Each round takes one text, appends it by the rules of its code and then reads the next code.
    // Without the closing 0 the loop would read past the arguments.
    while (code != 0) {
        const char* t = va_arg(ap, const char*);
        std::string text = t ? t : "";
        // Only noted here, so a wrong order in later parts still throws. It also refuses an
        // overlong part that stripping would have shortened enough.
        if (text.size() >= FILESPEC_MAX_PATH)
            tooLong = true;
        normalize(text);
        switch (code) {
        case PATH_BASE:
            if (prev != 0) {
                // The exception skips the va_end after the loop, so each throwing branch needs its
                // own.
                va_end(ap);
                throwFileSpec("base path after other parts");
            }
            stripTrailing(text, '\\');
            result += text;
            // "C" becomes "C:" and "C:" stays as it is, while a network root such as "\\server"
            // starts with a separator and gets no colon.
            if (!text.empty() && text[0] != '\\' && !endsWith(text, ':'))
                result += ':';
            break;
        case PATH_DIR:
            if (prev != 0 && prev != PATH_BASE && prev != PATH_DIR) {
                va_end(ap);
                throwFileSpec("directory after a file or extension");
            }
            // The first directory keeps its leading separator, which may mark a rooted path; later
            // ones lose it to avoid doubling. After base "C:", both "d" and "\d" give "C:\d\".
            if (!firstDir)
                stripLeading(text, '\\');
            stripTrailing(text, '\\');
            if (prev == 0 && text.find_first_of("\\:") == std::string::npos)
                result += ".\\";
            if (prev != 0 && !result.empty() && !endsWith(result, '\\') &&
                (text.empty() || text[0] != '\\'))
                result += '\\';
            result += text;
            if (!endsWith(result, '\\'))
                result += '\\';
            firstDir = false;
            break;
        case PATH_FILE:
            if (prev != 0 && prev != PATH_BASE && prev != PATH_DIR) {
                va_end(ap);
                throwFileSpec("file after a file or extension");
            }
            stripLeading(text, '\\');
            stripTrailing(text, '\\');
            // A bare name with nothing before it is made relative to the current directory:
            // "a.cfg" gives ".\a.cfg", but "d\a.cfg" is left alone.
            if (prev == 0 && text.find('\\') == std::string::npos)
                result += ".\\";
            if (prev != 0 && !endsWith(result, '\\'))
                result += '\\';
            result += text;
            break;
        case PATH_EXT:
            if (prev != PATH_FILE && prev != PATH_EXT) {
                va_end(ap);
                throwFileSpec("extension without a file");
            }
            // Dots are stripped and one is put back, so "cfg" and ".cfg" are equal. Extensions may
            // follow each other: file "a" with "b" and "c" gives "a.b.c".
            stripLeading(text, '.');
            stripTrailing(text, '.');
            if (!endsWith(result, '.'))
                result += '.';
            result += text;
            break;
        default:
            va_end(ap);
            throwFileSpec("unknown path part");
        }
        prev = code;
        code = va_arg(ap, int);
    }
    va_end(ap);
    if (tooLong || result.size() >= FILESPEC_MAX_PATH) {
        trace(TRACE_ERROR, "Path too long (%zu characters): \"%.60s...\"\n", result.size(),
              result.c_str());
        return fileSpecTemp();
    }
    return tempCopy(result);
}

// The name part of a path: after its last separator or ':'.
static char* namePart(char* s)
{
    char* name = s;
    for (char* p = s; *p; p++)
        if (isSep(*p) || *p == ':')
            name = p + 1;
    return name;
}

void stripExtension(char* name, bool fromFirstDot)
{
    if (!name)
        return;
    // Searching only the name part keeps dots in directories: "d.x\a" is unchanged. "a.b.c"
    // becomes "a.b", or "a" with fromFirstDot.
    char* part = namePart(name);
    char* dot = fromFirstDot ? strchr(part, '.') : strrchr(part, '.');
    if (dot)
        *dot = 0;
}

// Matches without recursion by remembering the latest '*'. On a mismatch that star takes one more
// character and matching resumes behind it. With "*ab" and "aab", 'b' fails against the second
// 'a', the star takes the first 'a', and "ab" then fits the rest.
static bool globMatch(const char* p, const char* n)
{
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            starP = p++;
            starN = n;
        } else if (*p == '?' || (*p && tolower((unsigned char)*p) == tolower((unsigned char)*n))) {
            p++;
            n++;
        } else if (starP) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the name match nothing; any other leftover means failure.
    while (*p == '*')
        p++;
    return *p == 0;
}

bool wildcardMatch(const char* pattern, const char* name)
{
    if (!pattern || !name)
        return false;
    // A plain glob would demand a dot in the name, so this pattern is answered first.
    if (strcmp(pattern, "*.*") == 0)
        return true;
    if (globMatch(pattern, name))
        return true;
    // "name.*" also takes a name without any extension.
    size_t len = strlen(pattern);
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !strchr(name, '.')) {
        std::string head(pattern, len - 2);
        return globMatch(head.c_str(), name);
    }
    return false;
}

// Answers "\\server" for "\\server\share\x", "C:" for "C:\d", and an empty text when there is
// neither form.
static std::string driveOf(const char* path)
{
    if (isSep(path[0]) && isSep(path[1])) {
        const char* p = path + 2;
        while (*p && !isSep(*p))
            p++;
        return std::string(path, (size_t)(p - path));
    }
    if (const char* colon = strchr(path, ':'))
        return std::string(path, (size_t)(colon - path + 1));
    return std::string();
}

bool isAbsolutePath(const char* path)
{
    if (!path || !*path)
        return false;
    if (!driveOf(path).empty())
        return true;
    if (!isSep(path[0]))
        return false;
    // A rooted name is a real path when its first part exists at the root of
    // the file system; otherwise it is a name under the base paths.
    const char* p = path;
    while (isSep(*p))
        p++;
    const char* e = p;
    while (*e && !isSep(*e))
        e++;
    if (e == p)
        return true;   // the root itself
    // "\home\x" tests "/home", so the answer for a rooted name depends on the file system of the
    // machine.
    std::string first(1, '/');
    first.append(p, (size_t)(e - p));
    return plat::pathExistsExactly(first.c_str());
}

// ---- FileSpec ----

struct FileSpec::Search {
    std::string dirPart;    // the held path's directory part, up to its last '\'
    std::string pattern;
    std::vector<plat::DirEntry> entries;
    // The first entry not yet tried; it moves past entries that do not match as well.
    size_t nextIndex = 0;
};

FileSpec::FileSpec()
{
    path_[0] = 0;
}

FileSpec::FileSpec(const char* path)
{
    path_[0] = 0;
    set(path);
}

FileSpec::~FileSpec()
{
    // The destructor is defined here because unique_ptr needs the complete Search type to delete
    // it.
    closeSearch();
}

void FileSpec::closeSearch()
{
    search_.reset();
}

void FileSpec::set(const char* path)
{
    // State is cleared before any check, so every early return below except the plain-path one
    // leaves an empty path and found at 0.
    closeSearch();
    path_[0] = 0;
    found = 0;
    QM_ASSERT(path);
    if (!path)
        return;
    std::string raw = path;
    normalize(raw);
    std::string held = raw;
    if (held.find_first_of("\\:") == std::string::npos)
        held = ".\\" + held;
    if (held.size() >= FILESPEC_MAX_PATH) {
        trace(TRACE_ERROR, "Path too long (%zu characters): \"%.60s...\"\n", held.size(),
              held.c_str());
        return;
    }
    // A path without wildcards is accepted without looking at the disk, so found does not prove
    // that the file exists.
    if (raw.find_first_of("*?") == std::string::npos) {
        memcpy(path_, held.c_str(), held.size() + 1);
        found = 1;
        return;
    }
    auto s = std::make_unique<Search>();
    size_t rawSlash = raw.rfind('\\');
    // The listing uses the directory as given, while results carry the held form. For "*.cfg" the
    // listed directory is empty and dirPart is ".\", so a match reads ".\a.cfg".
    std::string listDir = rawSlash == std::string::npos ? std::string() : raw.substr(0, rawSlash + 1);
    s->pattern = rawSlash == std::string::npos ? raw : raw.substr(rawSlash + 1);
    size_t heldSlash = held.rfind('\\');
    s->dirPart = heldSlash == std::string::npos ? std::string() : held.substr(0, heldSlash + 1);
    // Wildcards work only in the last part; "d*\a.cfg" finds nothing.
    if (listDir.find_first_of("*?") != std::string::npos ||
        !plat::listDirectory(listDir.c_str(), s->entries))
        return;
    // The search must be installed before next() is called, since next() reads it to load the
    // first match.
    search_ = std::move(s);
    next();
    if (!found)
        closeSearch();
}

int FileSpec::next()
{
    // After a plain set() this answers 0 but leaves found and the path alone, so loops must go by
    // the returned value.
    if (!search_)
        return 0;
    Search& s = *search_;
    while (s.nextIndex < s.entries.size()) {
        const std::string& name = s.entries[s.nextIndex++].name;
        if (!wildcardMatch(s.pattern.c_str(), name.c_str()))
            continue;
        std::string full = s.dirPart + name;
        if (full.size() >= FILESPEC_MAX_PATH)
            continue;
        memcpy(path_, full.c_str(), full.size() + 1);
        found = 1;
        return found;
    }
    // Running out clears the path too, and further calls end here again.
    found = 0;
    path_[0] = 0;
    return found;
}

const char* FileSpec::fullPath() const
{
    return tempCopy(path_);
}

const char* FileSpec::drive() const
{
    return tempCopy(driveOf(path_));
}

// Drops the drive or server and the file name. ".\d\a.cfg" gives ".\d\", "C:\d\a.cfg" gives "\d\"
// and "\\server\share\a" gives "\share\".
const char* FileSpec::directory() const
{
    const char* p = path_;
    if (isSep(p[0]) && isSep(p[1]))
        p += 2;
    const char* first = strchr(p, '\\');
    const char* last = strrchr(p, '\\');
    QM_ASSERT(first);
    if (!first)
        return fileSpecTemp();
    // A leading "." or ".." belongs to the directory.
    const char* segStart = first;
    while (segStart > p && segStart[-1] != ':')
        segStart--;
    std::string seg(segStart, (size_t)(first - segStart));
    const char* start = (seg == "." || seg == "..") ? segStart : first;
    return tempCopy(std::string(start, (size_t)(last - start + 1)));
}

const char* FileSpec::fileName(bool withExtension) const
{
    const char* name = path_;
    for (const char* p = path_; *p; p++)
        if (*p == '\\' || *p == ':')
            name = p + 1;
    std::string n = name;
    if (!withExtension) {
        // Only the last dot counts: "a.b.c" gives "a.b", and ".cfg" gives an empty name.
        size_t dot = n.rfind('.');
        if (dot != std::string::npos)
            n.erase(dot);
    }
    return tempCopy(n);
}

const char* FileSpec::extension() const
{
    const char* name = path_;
    for (const char* p = path_; *p; p++)
        if (*p == '\\' || *p == ':')
            name = p + 1;
    // The dot is part of the result, so fileName(false) followed by extension() gives the whole
    // name again.
    const char* dot = strrchr(name, '.');
    return tempCopy(dot ? std::string(dot) : std::string());
}
