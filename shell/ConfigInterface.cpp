/*
 * Builds the global configuration from the command line and a set of cfg files, gives typed access
 * to its values, and writes the options back to disk. loadConfiguration locates the data
 * directory, moves the process to its parent, registers the pack archives and passes an ordered
 * list of sources to loadConfigFiles, which gives each file a section named after it.
 * writeOptionsFile finds its text again by that same section name, so the file name links loading
 * with saving. Loading has to come first, because it fills the paths and the set of damaged files
 * that the writer consults.
 */
#include "shell/ConfigInterface.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "shell/BaseFile.h"
#include "shell/program.h"
#include "shell/FileSpec.h"
#include "shell/config.h"
#include "shell/exceptions.h"
#include "shell/statstr.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/winUtil.h"

// Replaced at the start of each load and run by configSetString after a value is stored; null
// means nobody is told.
ConfigChangeCallback configChangeCallback = nullptr;
char secondDataMarker[64] = "";

// File names are appended to this directly, so it must end in a separator.
static std::string dataDirectory = "d/";
static std::string optionsPath;          // where options.cfg was read from
static std::string installDirectory;
// The configuration files that did not read cleanly at the last load (by
// canonical path): the options writer keeps such a file before it writes.
static std::set<std::string> damagedFiles;

// The loader and the writer both build their damagedFiles key here, so a relative and an absolute
// spelling of one file match. A path whose last parts do not exist is still accepted; on an error
// the text itself serves as the key.
static std::string canonicalOf(const char* path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string(path) : p.string();
}

const char* configDataDirectory()
{
    return dataDirectory.c_str();
}

const char* configInstallDirectory()
{
    return installDirectory.c_str();
}

// Mixes characters 0 and 2 of the scramble key with three fixed letters. The key needs at least
// three characters for the marker to reach the five that writeOptionsFile compares. The buffer is
// static and is filled anew on each call.
const char* optionsMarker()
{
    static char marker[6];
    const char* key = configScrambleKey();
    marker[0] = key[0];
    marker[1] = 'Q';
    marker[2] = key[2];
    marker[3] = 's';
    marker[4] = 'T';
    marker[5] = '\0';
    return marker;
}

// ---------------------------------------------------------------------------
// Accessors

enum { ACCESSOR_VALUE = 512 };

static void checkValid()
{
    if (!theConfiguration.isValid())
        assertFailed("theConfiguration.isValid()", __FILE__, __LINE__);
}

// Decimal conversion as the C library reads it: leading blanks, a sign,
// digits; 0 when there are none.
static int decimalValue(const char* text)
{
    errno = 0;
    long v = strtol(text, nullptr, 10);
    // Where long is wider than int, 3000000000 comes back as INT_MAX instead of being cut by the
    // cast. Where they are equally wide, strtol has already limited the value.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

// Answers 0 for a missing key as well as for text without a number, so a caller cannot tell these
// from a stored 0.
int configInt(const char* key)
{
    checkValid();
    char value[ACCESSOR_VALUE];
    if (!theConfiguration.get(key, value, sizeof value))
        return 0;
    return decimalValue(value);
}

// The caller's variable serves as the last known value. It is written, and 1 answered, only when
// the key exists and its number differs; with *value at 5 and "5" stored, nothing happens.
int configIntUpdate(const char* key, int* value)
{
    checkValid();
    char text[ACCESSOR_VALUE];
    if (!theConfiguration.get(key, text, sizeof text))
        return 0;
    int v = decimalValue(text);
    if (v == *value)
        return 0;
    *value = v;
    return 1;
}

int configIntEquals(const char* key, int n)
{
    int v = 0;
    return configIntUpdate(key, &v) && v == n ? 1 : 0;
}

// The buffer is both the old value to compare with and the destination, so it must hold a
// terminated string on entry and have room for ACCESSOR_VALUE bytes. The comparison respects case.
int configString(const char* key, char* buffer)
{
    checkValid();
    char value[ACCESSOR_VALUE];
    if (!theConfiguration.get(key, value, sizeof value) || strcmp(value, buffer) == 0)
        return 0;
    memcpy(buffer, value, strlen(value) + 1);
    return 1;
}

// *held must be null or a malloc-family pointer, because it is freed here; the caller owns the new
// copy. An empty value counts as missing, and a change of case alone, such as "Data" to "data",
// keeps the old string.
int configStringAlloc(const char* key, char** held)
{
    checkValid();
    char value[ACCESSOR_VALUE];
    if (!theConfiguration.get(key, value, sizeof value) || !value[0])
        return 0;
    if (*held && strcasecmp(*held, value) == 0)
        return 0;
    free(*held);
    *held = strdup(value);
    return 1;
}

namespace {

// The scratch configuration "local" that holds the template parameters.
// A parameter is text to show, not configuration: it is stored escaped, so
// its braces, quotes and escape characters come back as they were.
struct TemplateParameters {
    Configuration local{"local"};
    TemplateParameters(const char* p1, const char* p2, const char* p3)
    {
        add('1', p1);
        add('2', p2);
        add('3', p3);
    }
    void add(char number, const char* value)
    {
        // A null parameter leaves its number undefined, whereas an empty string defines it as
        // empty text.
        if (!value)
            return;
        std::string line(1, number);
        line += "=\"";
        for (const char* p = value; *p; ++p) {
            // Line breaks turn into the escape character and a letter, which keeps the whole entry
            // on one line.
            if (*p == '\r' || *p == '\n') {
                line += CONFIG_ESCAPE;
                line += *p == '\r' ? 'r' : 'n';
                continue;
            }
            if (*p == '{' || *p == '}' || *p == '"' || *p == CONFIG_ESCAPE)
                line += CONFIG_ESCAPE;
            line += *p;
        }
        line += '"';
        local.appendText(line.c_str());
    }
};
}  // namespace

// The parameters exist from before the lookup until the return, so they serve this one expansion.
// The result of get is dropped, so a missing key is not reported, and the text is limited to
// ACCESSOR_VALUE bytes including its end.
char* configText(const char* key, const char* p1, const char* p2, const char* p3)
{
    checkValid();
    char* out = getStaticString(ACCESSOR_VALUE);
    TemplateParameters parameters(p1, p2, p3);
    theConfiguration.get(key, out, ACCESSOR_VALUE);
    return out;
}

char* configTextInto(char* out, const char* templateText, int size, const char* p1, const char* p2,
                     const char* p3)
{
    checkValid();
    // Without this test a negative size would turn into a huge size_t in the cast below.
    if (size <= 0)
        return out;
    TemplateParameters parameters(p1, p2, p3);
    theConfiguration.expand(out, templateText, (size_t)size);
    return out;
}

char* configTextN(const char* templateText, int size, const char* p1, const char* p2, const char* p3)
{
    char* out = getStaticString(size);
    return configTextInto(out, templateText, size, p1, p2, p3);
}

// Items count from 0, and a negative n acts like 0. The text is copied before the result buffer is
// requested, so filling the result cannot disturb what is being cut; anything past 1023 characters
// is lost.
char* configListItem(const char* text, int n)
{
    char copy[1024];
    snprintf(copy, sizeof copy, "%s", text ? text : "");
    char* out = getStaticString(ACCESSOR_VALUE);
    const char* item = copy;
    // For "a;b;c" and n = 1, one pass moves item to "b;c" and the next semicolon limits the copy
    // to "b". For n = 3 the third search finds nothing, item becomes null and no copying takes
    // place.
    for (int i = 0; i < n && item; ++i) {
        item = strchr(item, ';');
        if (item)
            ++item;
    }
    if (item) {
        const char* end = strchr(item, ';');
        size_t length = end ? (size_t)(end - item) : strlen(item);
        if (length > ACCESSOR_VALUE - 1)
            length = ACCESSOR_VALUE - 1;
        memcpy(out, item, length);
        out[length] = '\0';
    }
    return out;
}

// The callback runs after the value is stored, so it can read the new one, and it runs even if the
// value is the same as before.
int configSetString(const char* key, const char* value)
{
    int existed = theConfiguration.set(key, value);
    if (configChangeCallback)
        configChangeCallback();
    return existed;
}

int configSetInt(const char* key, int value)
{
    char* text = getStaticString(20);
    snprintf(text, 20, "%d", value);
    return configSetString(key, text);
}

// Both reads share one cursor, so the key has to be taken before the value. Every path answers 0;
// the outcome shows only in the trace.
int configAssign(const char* text)
{
    const char* cursor = text ? text : "";
    Token key;
    Token value;
    key.read(cursor, "=");
    value.read(cursor, "\r\n");
    if (!key.text[0]) {
        trace(TRACE_GENERAL, "No keyword specified.\n");
        return 0;
    }
    if (configSetString(key, value))
        trace(TRACE_GENERAL, "%s = \"%s\"\n", key.text, value.text);
    else
        trace(TRACE_GENERAL, "ADDED keyword: %s = \"%s\"\n", key.text, value.text);
    return 0;
}

// ---------------------------------------------------------------------------
// Loading

static std::string fileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string withSeparator(std::string dir)
{
    // An empty directory stays empty, since adding a slash would turn the current directory into
    // the root.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    return dir;
}

static std::string normalised(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The texts must end with a null const char*. Those before the first one starting with "@" are
// options; from there on each is a file name, with a leading "@" removed. In "a=1", "@",
// "d/user.cfg" the first goes to ARGS, the second only switches over, and the third is loaded as
// section "user.cfg".
void loadConfigFiles(ConfigChangeCallback callback, ...)
{
    configChangeCallback = callback;
    theConfiguration.clear();
    theConfiguration.environment = 1;
    theConfiguration.addSection("ARGS");
    trace(TRACE_GENERAL, "Args:\n");

    damagedFiles.clear();
    va_list ap;
    va_start(ap, callback);
    bool arguments = true;
    while (const char* text = va_arg(ap, const char*)) {
        if (arguments && text[0] != '@') {
            trace(TRACE_GENERAL, "%s\n", text);
            theConfiguration.appendArgs(text);
            continue;
        }
        arguments = false;
        if (text[0] == '@')
            ++text;
        // Lets a caller pass an empty name for a file it does not have, as loadConfiguration does
        // when no identity is known.
        if (!text[0])
            continue;
        std::string section = fileNameOf(text);
        if (section[0] == '[') {
            // Its section line would read as another section's.
            trace(TRACE_ERROR, "ERROR in loadConfigFiles: \"%s\" cannot name a section, the file is not read\n",
                  text);
            continue;
        }
        trace(TRACE_GENERAL, "Loading \"%s\"\n", text);
        theConfiguration.addSection(section.c_str());
        // A damaged file still contributes what could be read; recording it makes writeOptionsFile
        // keep a copy before replacing it.
        if (theConfiguration.loadFile(text) == CONFIG_FILE_DAMAGED) {
            trace(TRACE_ERROR,
                  "ERROR: \"%s\" did not read cleanly (a NUL byte or a line cut short); it is read as far as it "
                  "goes\n",
                  text);
            damagedFiles.insert(canonicalOf(text));
        }
    }
    va_end(ap);
    theConfiguration.addSection("END");
}

// Registers every "*.barc" of a directory as a pack archive of a list.
static void registerArchives(const std::string& directory, int list)
{
    FileSpec search((withSeparator(directory) + "*.barc").c_str());
    for (; search.found; search.next())
        registerPackArchive(list, search.fullPath());
}

// The directories below the home directory that may hold "setup.cfg".
static const char* const searchPaths[] = {"./", "./d/", "../d/", "../../d/", "../", "../../"};

// A directory that holds "setup.cfg" and that the operating system can
// enter as it is written: the file lookup reads "home/../d" as "d" even
// where "home" does not exist, while the start-up changes into it.
static bool holdsSetup(const std::string& dir)
{
    if (!configLocateFile((dir + "setup.cfg").c_str()))
        return false;
    char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    free(real);
    return real != nullptr;
}

// Tries the same places as loadConfiguration but changes no state, so it can be called beforehand
// to avoid that function's assertion. `searched` may be null; otherwise it lists the places that
// failed, which on success are those tried before the hit.
bool findSetupDirectory(const char* home, std::string* searched)
{
    std::string base = withSeparator(normalised(home ? home : ""));
    if (searched)
        searched->clear();
    for (const char* path : searchPaths) {
        std::string dir = base + path;
        if (holdsSetup(dir))
            return true;
        if (searched) {
            if (!searched->empty())
                *searched += ", ";
            // Drops a leading "./" for display: base "home/" with "./d/" shows as "home/d/". If
            // nothing remains, "./" is shown.
            std::string shown = base + (strncmp(path, "./", 2) == 0 ? path + 2 : path);
            *searched += shown.empty() ? "./" : shown;
        }
    }
    return false;
}

// Needs homeDirectory to be set, and leaves the process working in the parent of the data
// directory. The first search path that fits wins.
void loadConfiguration(ConfigChangeCallback callback, const char* commandLine, int major, int minor)
{
    dataDirectory = "d/";
    std::string home = withSeparator(normalised(homeDirectory));
    size_t i = 0;
    for (; i < sizeof searchPaths / sizeof searchPaths[0]; ++i) {
        std::string candidate = home + searchPaths[i] + "setup.cfg";
        if (holdsSetup(home + searchPaths[i])) {
            std::string dir = candidate.substr(0, candidate.size() - strlen("setup.cfg"));
            char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
            // The path is made absolute before the chdir below. Started in /x/bin, "../d/" means
            // /x/d, but after the change to /x it would mean /d.
            dataDirectory = withSeparator(real ? real : dir);
            free(real);
            break;
        }
    }
    if (i == sizeof searchPaths / sizeof searchPaths[0])
        assertFailed("i<COUNTOF(searchPaths)", __FILE__, __LINE__);

    char secondBuffer[256];
    // The limit excludes the terminator, so 255 fits the 256-byte buffer exactly.
    const char* second = findSecondDataDir(secondBuffer, 255);

    std::string parent = dataDirectory + "..";
    int result = chdir(parent.c_str());
    if (result != 0)
        assertFailed("result == 0", __FILE__, __LINE__);
    char cwd[256];
    const char* p = getcwd(cwd, sizeof cwd);
    if (p == NULL) {
        assertFailed("p != NULL", __FILE__, __LINE__);
        cwd[0] = '\0';
    }
    installDirectory = cwd;
    setBasePath1(installDirectory.c_str());
    setArchiveScrambleKey(configScrambleKey());
    registerArchives(installDirectory, 1);
    // Without a second directory, both base paths and both directory settings made below name the
    // installation.
    std::string secondDirectory = installDirectory;
    if (second) {
        secondDirectory = second;
        registerArchives(secondDirectory, 2);
    }
    setBasePath2(secondDirectory.c_str());

    // An empty IDENTITY counts as unset and falls back to USER. With "tester" the file is
    // tester.cfg in the data directory; with neither set the name stays empty and is skipped.
    const char* identity = getenv("IDENTITY");
    if (!identity || !identity[0])
        identity = getenv("USER");
    std::string identityFile;
    if (identity && identity[0])
        identityFile = dataDirectory + identity + ".cfg";
    std::string userFile = dataDirectory + "user.cfg";
    optionsPath = dataDirectory + "options.cfg";
    std::string devFile = dataDirectory + "dev.cfg";
    std::string setupFile = dataDirectory + "setup.cfg";
    char version[128];
    snprintf(version, sizeof version, "MAJOR_VERSION=%d;MINOR_VERSION=%d;version=\"v%d.%d\";", major, minor,
             major, minor);

    // The command line is options, never a list of files (which "@" begins).
    const char* arguments = commandLine ? commandLine : "";
    if (arguments[0] == '@') {
        trace(TRACE_ERROR, "ERROR in loadConfiguration: the command line \"%s\" is not read as options\n", arguments);
        arguments = "";
    }
    // The order here fixes the order of the sections: arguments and version, then identity, user,
    // options, dev and setup. The end mark is cast because the callee reads it as a const char*.
    loadConfigFiles(callback, arguments, version, "@", identityFile.c_str(),
                    userFile.c_str(), optionsPath.c_str(), devFile.c_str(), setupFile.c_str(),
                    (const char*)nullptr);

    // Set after loading, because loadConfigFiles clears the configuration first.
    configSetString("InstallDir", installDirectory.c_str());
    configSetString("CDDir", secondDirectory.c_str());
}

// Clearing comes first, so an invalid main configuration or an empty path leaves no settings of
// the previous language. The path comes from the main configuration, which must therefore be
// loaded already.
void reloadLanguageConfiguration(const char* languageName)
{
    languageConfiguration.clear();
    if (!theConfiguration.isValid())
        return;
    std::string path = configText("LanguageSpec", languageName ? languageName : "");
    if (!path.empty())
        languageConfiguration.loadFile(path.c_str());
}

// On failure destBuf holds an empty string and the answer is null. An empty secondDataMarker turns
// the search off.
char* findSecondDataDir(char* destBuf, int maxLen)
{
    QM_ASSERT(destBuf != NULL);
    QM_ASSERT(maxLen > 0);
    if (!destBuf || maxLen <= 0)
        return nullptr;
    destBuf[0] = '\0';
    if (!secondDataMarker[0])
        return nullptr;
    char roots[1024];
    listCdDrives(sizeof roots, roots);
    // The roots lie one after another, each terminated, and an empty string ends the list.
    for (const char* root = roots; *root; root += strlen(root) + 1) {
        char found[256];
        if (!findFileInTree(root, secondDataMarker, found, sizeof found, 2))
            continue;
        std::string dir = withSeparator(found);
        // A path that is too long is passed over rather than cut, and the next root gets its turn.
        if ((int)dir.size() > maxLen)
            continue;
        memcpy(destBuf, dir.c_str(), dir.size() + 1);
        return destBuf;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The options file

int writeOptionsFile(const char* path)
{
    std::string name = fileNameOf(normalised(path));
    int optionsLength = 0;
    int endLength = 0;
    const char* options = theConfiguration.getSection(name.c_str(), &optionsLength);
    const char* end = theConfiguration.getSection("END", &endLength);

    std::string bytes;
    if (options) {
        const char* marker = optionsMarker();
        // Options that already begin with the marker keep it, so repeated saves do not pile up
        // markers. The length test comes first because the section may be shorter than the five
        // characters compared.
        if (optionsLength < 5 || strncmp(options, marker, 5) != 0) {
            // The marker stands on its own line so that the first option
            // line stays intact.
            bytes += marker;
            bytes += "\r\n";
        }
        bytes.append(options, (size_t)optionsLength);
    }
    if (end)
        bytes.append(end, (size_t)endLength);
    theConfiguration.changed = 0;

    // A file that did not read cleanly holds options that were not read:
    // it is kept beside the new one under the first free name.
    std::string canonical = canonicalOf(path);
    std::error_code gone;
    // If the file has gone there is nothing to keep; leaving the mark would make the copy below
    // fail and block the save.
    if (damagedFiles.count(canonical) && !std::filesystem::exists(path, gone))
        damagedFiles.erase(canonical);
    if (damagedFiles.count(canonical)) {
        std::string kept;
        std::error_code ec;
        // Tries ".damaged", then ".damaged2" up to ".damaged99". With all taken, kept stays empty
        // and the save is refused.
        for (int n = 1; n < 100 && kept.empty(); ++n) {
            std::string name = std::string(path) + ".damaged" + (n > 1 ? std::to_string(n) : std::string());
            if (!std::filesystem::exists(name, ec))
                kept = name;
        }
        if (kept.empty() || !std::filesystem::copy_file(path, kept, ec) || ec) {
            trace(TRACE_ERROR, "Failed to keep the damaged options file \"%s\": it is not written over\n", path);
            return 0;
        }
        trace(TRACE_ERROR, "The damaged options file \"%s\" is kept as \"%s\"\n", path, kept.c_str());
        // The copy exists now, so later saves in this run do not make another.
        damagedFiles.erase(canonical);
    }

    // Written to a temporary and renamed over the old file on close.
    bool ok = false;
    try {
        BaseFile file;
        file.open(path, BF_WRITE, true);
        // The key must be set before the first write, since bytes are scrambled as they are
        // written.
        file.setKey(configScrambleKey());
        ok = file.write(bytes.data(), bytes.size()) == bytes.size();
        ok = file.close() == 0 && ok;
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        ok = false;
    }
    if (!ok)
        trace(TRACE_ERROR, "Failed to write the options file \"%s\"\n", path);
    return ok ? 1 : 0;
}

// A given directory is taken as the installation, with the file in its "d/". Null means the place
// the options were read from, or "d/options.cfg" before any load.
int saveOptions(const char* dir)
{
    std::string path;
    if (dir)
        path = withSeparator(normalised(dir)) + "d/options.cfg";
    else
        path = optionsPath.empty() ? std::string("d/options.cfg") : optionsPath;
    return writeOptionsFile(path.c_str());
}

void saveOptionsIfChanged()
{
    if (theConfiguration.changed)
        saveOptions(nullptr);
}

// ---------------------------------------------------------------------------
// Subscriber ids

int generateSubId()
{
    static bool seeded = false;
    if (!seeded) {
        long ms = (long)((double)clock() * 1000.0 / CLOCKS_PER_SEC);
        srand((unsigned)(time(nullptr) ^ ms));
        seeded = true;
    }
    for (int i = 0; i < 100; ++i)
        (void)rand();
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned bits = 0;
        for (int b = 31; b >= 0; --b)
            if (rand() % 100 < 50)
                bits |= 1u << b;
        int id = (int)(bits & 0x7FFFFFF);
        if (id > 64)
            return id;
    }
    trace(TRACE_ERROR, "Expired retry count in generateSubId()\n");
    return -1;
}
