/*
 * Provides files, child processes, the clipboard, optical disc mounts and a registry stored as
 * text, on POSIX calls and SDL. Game paths may use backslashes and any letter case; the file
 * functions turn them into native paths first, with resolveExisting for things that must exist and
 * resolveForCreate for things to be written. Whole-file writes go to a temporary file beside the
 * target that is renamed over it, and registrySet saves the same way. The state kept between calls
 * is the list of started children and the registry file override.
 */
#include "platform/pfiles.h"

#include "platform/psystem.h"

#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

std::string nativePath(const char* gamePath)
{
    std::string s = gamePath ? gamePath : "";
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

static bool exists(const std::string& p)
{
    struct stat st;
    // lstat doesn't follow links, so a link whose target is missing still counts as existing.
    return !p.empty() && lstat(p.c_str(), &st) == 0;
}

// Finds `part` in directory `dir` (native, may be empty for the current one)
// ignoring letter case.
static bool matchPart(const std::string& dir, const std::string& part, std::string& found)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        // The first match in directory order wins when several names differ only in case.
        if (strcasecmp(e->d_name, part.c_str()) == 0) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

// Walks the parts of a native path; `keepLast` leaves a missing last part as
// spelled (for creating it).  Answers false when a part cannot be found.
static bool walk(const std::string& path, bool keepLast, std::string& out)
{
    // out grows by one part at a time in the spelling found on disk. For "Data/Maps/A.map" with
    // data/maps/a.map on disk it becomes "data", "data/maps" and then "data/maps/a.map".
    out.clear();
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.push_back('/');
        while (i < path.size() && path[i] == '/')
            i++;
    }
    while (i < path.size()) {
        size_t j = path.find('/', i);
        bool last = j == std::string::npos;
        std::string part = path.substr(i, last ? std::string::npos : j - i);
        std::string candidate = out + part;
        // The given spelling is tried first, so a directory is scanned just for parts that don't
        // match exactly.
        if (part == "." || part == ".." || exists(candidate)) {
            out = candidate;
        } else {
            std::string found;
            if (matchPart(out, part, found))
                out += found;
            else if (last && keepLast)
                out = candidate;
            else
                return false;
        }
        if (last)
            break;
        out += '/';
        i = j;
        // Repeated slashes count as one. After a trailing slash the loop ends here, with the slash
        // kept in out.
        while (i < path.size() && path[i] == '/')
            i++;
    }
    return true;
}

bool resolveExisting(const char* gamePath, std::string& native)
{
    std::string p = nativePath(gamePath);
    if (p.empty())
        return false;
    if (exists(p)) {
        native = p;
        return true;
    }
    std::string out;
    // walk accepts "." and ".." without looking, so the finished path is checked once more.
    if (!walk(p, false, out) || !exists(out))
        return false;
    native = out;
    return true;
}

std::string resolveForCreate(const char* gamePath)
{
    std::string p = nativePath(gamePath);
    if (p.empty() || exists(p))
        return p;
    // Existing directories, and an existing file in another case, take their spelling from disk,
    // so writing SAVE.DAT next to save.dat replaces save.dat. When a parent directory is missing
    // the path comes back as given, and creating it then fails.
    std::string out;
    if (!walk(p, true, out))
        return p;
    return out;
}

FILE* openFile(const char* gamePath, const char* mode)
{
    if (!gamePath || !*gamePath || !mode)
        return nullptr;
    std::string native;
    // "r" and "r+" need an existing file; other modes may create one.
    if (mode[0] == 'r') {
        if (!resolveExisting(gamePath, native))
            return nullptr;
    } else {
        native = resolveForCreate(gamePath);
    }
    struct stat st;
    // fopen would open a directory for reading, and the failure would show up only at the first
    // read.
    if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return nullptr;
    // Started programs inherit none of the game's files.
    std::string m = std::string(mode) + "e";
    return fopen(native.c_str(), m.c_str());
}

bool pathExists(const char* gamePath)
{
    std::string native;
    return resolveExisting(gamePath, native);
}

bool pathExistsExactly(const char* gamePath)
{
    return exists(nativePath(gamePath));
}

bool isDirectory(const char* gamePath)
{
    std::string native;
    struct stat st;
    return resolveExisting(gamePath, native) && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int readOnlyState(const char* gamePath)
{
    std::string native;
    struct stat st;
    if (!resolveExisting(gamePath, native) || stat(native.c_str(), &st) != 0)
        return -1;
    // Looks at the owner's write bit alone, not at whether this process may write: 0 writable, 1
    // read-only, -1 when missing.
    return (st.st_mode & S_IWUSR) ? 0 : 1;
}

bool removePath(const char* gamePath)
{
    std::string native;
    if (!resolveExisting(gamePath, native))
        return false;
    // unlink refuses directories, so this removes files and links.
    return unlink(native.c_str()) == 0;
}

static int makeTemp(const std::string& target, std::string& temp)
{
    // The temporary file sits in the target's own directory, because rename cannot cross file
    // systems.
    std::string tmpl = target + ".XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    temp = buf.data();
    struct stat st;
    // mkostemp creates files that only the owner can use. The replacement takes over the
    // permissions of the file it replaces, or 0644 when there is none.
    mode_t mode = 0644;
    if (stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    fchmod(fd, mode);
    return fd;
}

bool writeFileReplacing(const char* gamePath, const void* data, size_t length)
{
    std::string target = resolveForCreate(gamePath);
    if (target.empty())
        return false;
    std::string temp;
    int fd = makeTemp(target, temp);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t left = length;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    // Some file systems report a failed write only at close, so the target is not replaced before
    // close has succeeded.
    if (::close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

FILE* openReplacement(const char* gamePath, std::string& tempNative, std::string& targetNative)
{
    // The caller writes to the returned file, closes it so that buffered data reaches the disk,
    // and then passes the names to commitReplacement or abandonReplacement. The target is
    // untouched until the commit.
    targetNative = resolveForCreate(gamePath);
    if (targetNative.empty())
        return nullptr;
    struct stat st;
    if (stat(targetNative.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return nullptr;
    int fd = makeTemp(targetNative, tempNative);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        unlink(tempNative.c_str());
    }
    return f;
}

bool commitReplacement(const std::string& tempNative, const std::string& targetNative)
{
    if (rename(tempNative.c_str(), targetNative.c_str()) == 0)
        return true;
    unlink(tempNative.c_str());
    return false;
}

void abandonReplacement(const std::string& tempNative)
{
    unlink(tempNative.c_str());
}

bool listDirectory(const char* gamePath, std::vector<DirEntry>& entries)
{
    entries.clear();
    std::string native;
    std::string p = nativePath(gamePath);
    // An empty path lists the current directory. The entries "." and ".." are included in every
    // listing.
    if (p.empty())
        native.push_back('.');
    else if (!resolveExisting(gamePath, native))
        return false;
    DIR* d = opendir(native.c_str());
    if (!d)
        return false;
    while (dirent* e = readdir(d)) {
        DirEntry de;
        de.name = e->d_name;
        if (e->d_type == DT_DIR) {
            de.isDirectory = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // When the directory doesn't tell the type, or the entry is a link, stat decides. It
            // follows links, so a link to a directory counts as one.
            struct stat st;
            std::string full = native + "/" + e->d_name;
            de.isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(de));
    }
    closedir(d);
    return true;
}

const void* mapFileReadOnly(const char* gamePath, size_t* size)
{
    // Stands for an empty file, because mmap refuses a length of 0. The caller gets a non-null
    // pointer with size 0, which must not be unmapped; null means failure.
    static const char emptyFile[1] = {0};
    if (size)
        *size = 0;
    std::string native;
    if (!resolveExisting(gamePath, native))
        return nullptr;
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (st.st_size == 0) {
        ::close(fd);
        return emptyFile;
    }
    void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);  // the mapping outlives the descriptor
    if (p == MAP_FAILED)
        return nullptr;
    if (size)
        *size = (size_t)st.st_size;
    return p;
}

// Children started here and not yet collected with waitpid.
static std::vector<pid_t> startedChildren;

static void reapChildren()
{
    for (size_t i = 0; i < startedChildren.size();) {
        int status;
        pid_t r = waitpid(startedChildren[i], &status, WNOHANG);
        // A finished child stays in the process table until it is waited for. ECHILD means it was
        // collected elsewhere, so it is dropped too; after an erase, i already points at the next
        // entry.
        if (r == startedChildren[i] || (r < 0 && errno == ECHILD))
            startedChildren.erase(startedChildren.begin() + (long)i);
        else
            i++;
    }
}

long spawnProcess(const std::vector<std::string>& argv)
{
    // Finished children are collected on each start, so they don't pile up.
    reapChildren();
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The spawn call wants non-const pointers but doesn't write to the strings; they stay valid
    // because argv outlives the call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0)
        return -1;
    startedChildren.push_back(pid);
    return (long)pid;
}

int stopProcess(long pid, uint32_t waitMs)
{
    // Only listed children are signalled. Once reapChildren has collected one, the system may give
    // its pid to an unrelated process.
    auto known = std::find(startedChildren.begin(), startedChildren.end(), (pid_t)pid);
    if (pid <= 0 || known == startedChildren.end())
        return -1;
    startedChildren.erase(known);
    int status = 0;
    // A child that has already ended gives its status without a signal. The answer is the raw
    // waitpid status, not the bare exit code.
    pid_t r = waitpid((pid_t)pid, &status, WNOHANG);
    if (r == (pid_t)pid)
        return status;
    if (r < 0)
        return -1;
    kill((pid_t)pid, SIGTERM);
    // Polls every 10 ms after SIGTERM. With waitMs 25 it checks at 0, 10, 20 and 30 ms and then
    // kills; with 0 it checks once.
    uint32_t waited = 0;
    for (;;) {
        r = waitpid((pid_t)pid, &status, WNOHANG);
        if (r == (pid_t)pid)
            return status;
        if (r < 0)
            return -1;
        if (waited >= waitMs)
            break;
        usleep(10000);
        waited += 10;
    }
    kill((pid_t)pid, SIGKILL);
    // This wait may block, since SIGKILL cannot be caught or ignored.
    return waitpid((pid_t)pid, &status, 0) == (pid_t)pid ? status : -1;
}

std::vector<std::string> desktopOpenCommand(const char* target)
{
    // "--" is not understood by xdg-open; a target that looks like an option
    // is made a path so it cannot be taken for one.
    std::string t = target ? target : "";
    if (!t.empty() && t[0] == '-')
        t = "./" + t;
    return {"xdg-open", t};
}

bool desktopOpen(const char* target)
{
    if (!target || !*target)
        return false;
    // True means that the opener was started, not that it managed to open the target.
    return spawnProcess(desktopOpenCommand(target)) > 0;
}

std::string clipboardText()
{
    // SDL's clipboard belongs to its video subsystem, so without video the text reads as empty.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText())
        return std::string();
    char* t = SDL_GetClipboardText();
    std::string s = t ? t : "";
    SDL_free(t);
    return s;
}

bool setClipboardText(const char* text)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    return SDL_SetClipboardText(text ? text : "") == 0;
}

static std::string unescapeMount(const char* s)
{
    std::string out;
    for (; *s; s++) {
        if (s[0] == '\\' && s[1] >= '0' && s[1] <= '7' && s[2] >= '0' && s[2] <= '7' &&
            s[3] >= '0' && s[3] <= '7') {
            // The mount table writes spaces and similar characters as a backslash and three octal
            // digits: \040 is 0 * 64 + 4 * 8 + 0 = 32, a space. The test stops at the first
            // character that doesn't fit, so it never reads past the end of the string.
            out += (char)((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
            s += 3;
        } else {
            out += *s;
        }
    }
    return out;
}

std::vector<std::string> opticalDiscRoots()
{
    std::vector<std::string> roots;
    FILE* f = fopen("/proc/self/mounts", "r");
    if (!f)
        return roots;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        char dev[256], dir[512], type[64];
        // Each width is one less than its array, leaving room for the terminating null.
        if (sscanf(line, "%255s %511s %63s", dev, dir, type) != 3)
            continue;
        if (strcmp(type, "iso9660") == 0 || strcmp(type, "udf") == 0) {
            std::string d = unescapeMount(dir);
            if (d.empty() || d.back() != '/')
                d += '/';
            roots.push_back(d);
        }
    }
    fclose(f);
    return roots;
}

// ---- registry key file ----
// One value per line: key path, TAB, value name, TAB, type number, TAB, the
// bytes in hexadecimal.  Lines that do not parse are ignored.

static std::string registryOverride;

void setRegistryFile(const char* path)
{
    registryOverride = path ? path : "";
}

std::string registryFile()
{
    // A null or empty path given to setRegistryFile brings back the default below.
    if (!registryOverride.empty())
        return registryOverride;
    return programStateDirectory() + "/registry.dat";
}

struct RegistryLine {
    std::string key, name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns "Key, TAB, Name, TAB, 1, TAB, 4142" into type 1 and the bytes 0x41 0x42. On false, out may
// be partly filled and must be dropped, as readRegistry does.
static bool parseRegistryLine(const std::string& line, RegistryLine& out)
{
    size_t t1 = line.find('\t');
    if (t1 == std::string::npos)
        return false;
    size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos)
        return false;
    size_t t3 = line.find('\t', t2 + 1);
    if (t3 == std::string::npos)
        return false;
    out.key = line.substr(0, t1);
    out.name = line.substr(t1 + 1, t2 - t1 - 1);
    std::string typeText = line.substr(t2 + 1, t3 - t2 - 1);
    // At most nine digits, so the value stays within 999999999 and cannot overflow 32 bits.
    if (typeText.empty() || typeText.size() > 9)
        return false;
    uint32_t type = 0;
    for (char c : typeText) {
        if (c < '0' || c > '9')
            return false;
        type = type * 10 + (uint32_t)(c - '0');
    }
    out.type = type;
    std::string hex = line.substr(t3 + 1);
    // Each byte takes two digits. An empty field is valid and means a value without data.
    if (hex.size() % 2)
        return false;
    out.data.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int a = hexDigit(hex[i]), b = hexDigit(hex[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out.data.push_back((uint8_t)(a * 16 + b));
    }
    return true;
}

// Reads the file afresh on each call, so changes made by another process are seen. A missing file
// gives an empty list.
static std::vector<RegistryLine> readRegistry()
{
    std::vector<RegistryLine> lines;
    FILE* f = fopen(registryFile().c_str(), "rb");
    if (!f)
        return lines;
    std::string cur;
    int c;
    while (true) {
        c = fgetc(f);
        // The end of the file also ends a line, so a last line without a newline still counts.
        if (c == '\n' || c == EOF) {
            if (!cur.empty() && cur.back() == '\r')
                cur.pop_back();
            RegistryLine rl;
            if (parseRegistryLine(cur, rl))
                lines.push_back(std::move(rl));
            cur.clear();
            if (c == EOF)
                break;
        } else {
            cur += (char)c;
        }
    }
    fclose(f);
    return lines;
}

bool registryQuery(const char* keyPath, const char* valueName, uint32_t* type,
                   std::vector<uint8_t>& data)
{
    if (!keyPath)
        return false;
    // A null name means the unnamed value, stored with an empty name.
    const char* name = valueName ? valueName : "";
    for (const RegistryLine& rl : readRegistry()) {
        // Keys and names match in any letter case. When nothing matches, type and data are left as
        // they were.
        if (strcasecmp(rl.key.c_str(), keyPath) == 0 && strcasecmp(rl.name.c_str(), name) == 0) {
            if (type)
                *type = rl.type;
            data = rl.data;
            return true;
        }
    }
    return false;
}

static bool cleanField(const char* s)
{
    // A tab or line break inside a field would shift the columns or split the line when the file
    // is read back.
    for (; *s; s++)
        if (*s == '\t' || *s == '\n' || *s == '\r')
            return false;
    return true;
}

bool registrySet(const char* keyPath, const char* valueName, uint32_t type, const void* data,
                 size_t length)
{
    const char* name = valueName ? valueName : "";
    if (!keyPath || !*keyPath || !cleanField(keyPath) || !cleanField(name))
        return false;
    // The whole file is read, changed and written again. Lines that did not parse are not in the
    // list, so they are gone after the save.
    std::vector<RegistryLine> lines = readRegistry();
    RegistryLine* slot = nullptr;
    for (RegistryLine& rl : lines)
        if (strcasecmp(rl.key.c_str(), keyPath) == 0 && strcasecmp(rl.name.c_str(), name) == 0)
            slot = &rl;
    if (!slot) {
        lines.emplace_back();
        // slot points into the vector, so nothing may be added to lines after this.
        slot = &lines.back();
        slot->key = keyPath;
        slot->name = name;
    }
    // An existing entry keeps the spelling of its key and name; its type and data are replaced.
    slot->type = type;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    slot->data.assign(p, p + length);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const RegistryLine& rl : lines) {
        text += rl.key + '\t' + rl.name + '\t' + std::to_string(rl.type) + '\t';
        for (uint8_t b : rl.data) {
            // High half first: 0xAF is written as "af".
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        text += '\n';
    }
    // The rename at the end means that an interrupted save leaves the previous registry file
    // whole.
    return writeFileReplacing(registryFile().c_str(), text.data(), text.size());
}

}  // namespace plat
