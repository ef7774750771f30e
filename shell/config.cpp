/*
 * Keeps settings as plain text, one buffer per Configuration, and finds keys by scanning that text
 * on each request instead of building a table. A Configuration enters a shared registry when
 * constructed, while there is room, and leaves it when destroyed. get() and expand() hand over to
 * a ConfigExpander, which searches the registry from the newest entry back, takes the raw value
 * and replaces the {references} inside it, recursively. Writers add their lines through
 * appendText(), and of several assignments of a key in one text the first one counts.
 */
#include "shell/config.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/exceptions.h"
#include "shell/trace.h"
#include "shell/winUtil.h"
#include "shell/xlatfmt.h"

// ---------------------------------------------------------------------------
// Registry

static Configuration* registry[MAX_CONFIGS];
// Entries 0 to totalConfigs - 1 are in use, in order of construction. Both variables are zero
// before any constructor runs, so global Configurations can register during start-up.
static int totalConfigs = 0;

int registeredConfigCount()
{
    return totalConfigs;
}

Configuration* registeredConfig(int n)
{
    return n >= 0 && n < totalConfigs ? registry[n] : nullptr;
}

// The program-wide configurations, in this order.
Configuration languageConfiguration;
Configuration theConfiguration;
// The name becomes a key prefix: "global.x" is looked up here as "x". Unnamed configurations are
// searched with the full key.
Configuration globalConfiguration("global");
Configuration fortConfiguration("fort");


// The crash page reads the configuration only while it holds text.
static int configurationHoldsText()
{
    return theConfiguration.isValid();
}
// The comma expression sets the hook as a side effect of initialising this constant, whose value
// is true.
static const bool crashPageHookInstalled = (assertConfigValidHook = configurationHoldsText, true);

// ---------------------------------------------------------------------------
// Scramble key

static char scrambleKey[14] = "modernisation";

const char* configScrambleKey()
{
    return scrambleKey;
}

int setConfigScrambleKey(const char* key)
{
    if (!key || strlen(key) != 13)
        return 0;
    // The whole key is checked before the copy, so a refused key leaves the current one in force.
    // The length of 13 must match the modulus in scrambleBytes().
    for (const char* p = key; *p; ++p)
        if (*p < 'a' || *p > 'z')
            return 0;
    memcpy(scrambleKey, key, 14);
    setArchiveScrambleKey(scrambleKey);
    return 1;
}

// XOR with the repeating key, so a second call with the same key and position restores the bytes.
// firstPosition lets data be handled in pieces: a piece that starts at byte 20 begins with key
// letter 20 % 13 = 7.
void scrambleBytes(unsigned char* bytes, size_t count, size_t firstPosition)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= (unsigned char)scrambleKey[(firstPosition + i) % 13];
}

// ---------------------------------------------------------------------------
// Files

// The whole file, or false when it is found nowhere or cannot be read.
static bool readWholeFile(const char* path, std::string& content)
{
    // The loader's buffer belongs to this function once returned, hence the delete[] after
    // copying. A file that cannot be opened becomes a plain false, so callers need no handler for
    // that exception.
    try {
        long size = 0;
        uint8_t* bytes = loadWholeFile(path, true, &size);
        if (!bytes)
            return false;
        content.assign((const char*)bytes, size > 0 ? (size_t)size : 0);
        delete[] bytes;
        return true;
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        return false;
    }
}

bool configLocateFile(const char* name)
{
    return name && *name && whereIsFile(name) != FILE_MISSING;
}

int configFormat(char* out, size_t size, const char* format, va_list ap)
{
    return xlatVsprintf(out, size, format, ap);
}

// ---------------------------------------------------------------------------
// Text scanning

static bool isBlank(char c)
{
    // Line ends do not count as blanks, so the loops that skip blanks never leave their line.
    return c == ' ' || c == '\t';
}

static const char* lineEnd(const char* p)
{
    while (*p && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

static const char* nextLine(const char* p)
{
    // Lines are split at LF alone. On the last line this answers the terminating zero, which ends
    // the callers' loops over *line.
    const char* nl = strchr(p, '\n');
    return nl ? nl + 1 : p + strlen(p);
}

// The start of the key on the first assignment line of the key, or null.
static const char* findAssignment(const char* text, const char* key, size_t keyLength)
{
    // An empty key would match any line whose first character after blanks is '=', so it is
    // refused here.
    if (!text || keyLength == 0)
        return nullptr;
    for (const char* line = text; *line; line = nextLine(line)) {
        const char* p = line;
        while (isBlank(*p))
            ++p;
        if (strncasecmp(p, key, keyLength) != 0)
            continue;
        // Only blanks may stand between key and '=', so a search for "speed" passes over "speedMax
        // = 3": the character after the match is 'M'.
        const char* q = p + keyLength;
        while (isBlank(*q))
            ++q;
        if (*q == '=')
            return p;
    }
    return nullptr;
}

// Copies the raw value of the assignment whose key starts at p.
static void rawValueAt(const char* p, std::string& raw)
{
    while (*p && *p != '=' && *p != '\r' && *p != '\n')
        ++p;
    // Takes all '=' signs and blanks before the value, so a value that begins with one of them
    // must be quoted.
    while (*p == '=' || isBlank(*p))
        ++p;
    bool quoted = false;
    char previous = 0;
    for (; *p && *p != '\r' && *p != '\n'; previous = *p, ++p) {
        if (*p == '"') {
            // The escape character is already in raw and stays there. ConfigExpander::expand()
            // removes it later; getRaw() hands it out as it is.
            if (previous == CONFIG_ESCAPE) {
                raw += '"';
                continue;
            }
            quoted = !quoted;
            continue;
        }
        // Two slashes end the value unless quoted: a = b // c gives "b " with its trailing blank,
        // which expand() trims.
        if (!quoted && p[0] == '/' && p[1] == '/')
            break;
        if (raw.size() >= LONGEST_SYMBOL - 2) {
            assertFailed("raw-tempStorage < LONGEST_SYMBOL-1", __FILE__, __LINE__);
            break;
        }
        raw += *p;
    }
}

// Appends to raw, so callers pass an empty string. A null text counts as not found.
static bool rawValueOf(const char* text, const char* key, std::string& raw)
{
    const char* at = findAssignment(text, key, strlen(key));
    if (!at)
        return false;
    rawValueAt(at, raw);
    return true;
}

// ---------------------------------------------------------------------------
// Expansion

struct ConfigExpander {
    // Supplies just the permission to read the environment; the lookups themselves go over the
    // whole registry.
    Configuration* through;
    std::vector<std::string> active;   // names being expanded, outermost first
    // Counts the resolve() calls of the whole expansion. The nesting limit bounds depth but not
    // breadth: keys that each name the next one ten times need 10 x 10 x 10 = 1000 calls at the
    // third level alone.
    long work = 0;
    bool abandoned = false;   // too many references: stop resolving
    bool reportedFull = false;

    enum { WORK_LIMIT = 200000 };

    explicit ConfigExpander(Configuration* c) : through(c) {}

    // Expands a raw text into out (trailing blanks removed).
    void expand(const char* in, size_t length, std::string& out);
    // Resolves a name; answers whether it was found. With isReference, a
    // missing name writes the default or the not-found marker.
    bool resolve(const std::string& name, const std::string* defaultRaw, bool isReference,
                 std::string& out);

private:
    size_t reference(const char* in, size_t length, size_t i, std::string& out);
    bool expandValue(const std::string& name, const std::string& raw, std::string& out);
    void append(std::string& out, const std::string& piece);
};

void ConfigExpander::append(std::string& out, const std::string& piece)
{
    // The output strings grow through this method alone, so out.size() stays at or below
    // LONGEST_SYMBOL - 1 and the subtraction in the cut cannot wrap below zero.
    if (out.size() + piece.size() >= LONGEST_SYMBOL) {
        // Cut at the limit; one trace line for the whole expansion (the
        // text comes from files the player may edit: never an assertion).
        if (!reportedFull)
            trace(TRACE_ERROR, "ERROR: a configuration value expands to %d characters or more: cut\n",
                  (int)LONGEST_SYMBOL);
        reportedFull = true;
        out.append(piece, 0, LONGEST_SYMBOL - 1 - out.size());
        return;
    }
    out += piece;
}

void ConfigExpander::expand(const char* in, size_t length, std::string& out)
{
    // Built apart from out, so the trimming at the end cannot eat blanks that the caller had
    // already collected there.
    std::string result;
    size_t i = 0;
    while (i < length && !abandoned) {
        char c = in[i];
        if (c == CONFIG_ESCAPE) {
            // The letters n, r and t become control characters and any other character stands for
            // itself, which is how a literal '{' is written. An escape at the very end of the text
            // is dropped.
            if (i + 1 < length) {
                char e = in[i + 1];
                char literal[2] = {e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e, 0};
                append(result, literal);
                i += 2;
            } else {
                ++i;
            }
        } else if (c == '{') {
            std::string value;
            // Starts behind the '{' and continues where the reference ended. The value arrives
            // fully expanded and is not scanned again.
            i = reference(in, length, i + 1, value);
            append(result, value);
        } else {
            size_t start = i;
            while (i < length && in[i] != CONFIG_ESCAPE && in[i] != '{')
                ++i;
            append(result, std::string(in + start, i - start));
        }
    }
    // At least one character stays, so a value made of blanks alone comes out as its first blank
    // instead of empty.
    size_t keep = result.size();
    while (keep > 1 && isBlank(result[keep - 1]))
        --keep;
    result.resize(keep);
    append(out, result);
}

// Reads one reference from the character behind its '{' and answers the index behind its '}', or
// length when the brace is never closed.
size_t ConfigExpander::reference(const char* in, size_t length, size_t i, std::string& out)
{
    std::string name;
    while (i < length && in[i] != '}' && in[i] != '|' && !abandoned) {
        if (in[i] == '{') {
            std::string part;
            // An inner reference is resolved first and becomes part of the name: with B = 1,
            // {A{B}} looks up "A1".
            i = reference(in, length, i + 1, part);
            name += part;
        } else {
            // Key lookups ignore case, but getenv() gets the name as built here, so {_path} asks
            // for PATH.
            name += (char)toupper((unsigned char)in[i]);
            ++i;
        }
    }
    std::string defaultRaw;
    bool hasDefault = false;
    if (i < length && in[i] == '|') {
        hasDefault = true;
        ++i;
        // The default is collected unexpanded, as it is needed only when the name is missing.
        // Depth keeps inner braces together: {A|{B|x}} has the default "{B|x}". Escaped pairs are
        // copied whole, so an escaped brace does not change the depth.
        int depth = 0;
        while (i < length) {
            char c = in[i];
            if (c == CONFIG_ESCAPE && i + 1 < length) {
                defaultRaw += c;
                defaultRaw += in[i + 1];
                i += 2;
                continue;
            }
            if (c == '}') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == '{') {
                ++depth;
            }
            defaultRaw += c;
            ++i;
        }
    }
    if (i < length && in[i] == '}')
        ++i;
    if (!abandoned)
        resolve(name, hasDefault ? &defaultRaw : nullptr, true, out);
    return i;
}

bool ConfigExpander::expandValue(const std::string& name, const std::string& raw, std::string& out)
{
    // Stops circles: with A = {B} and B = {A}, the second A is found in the active list and
    // expands to nothing. The answer is still true because the key exists, so neither a default
    // nor the marker is written.
    for (const std::string& open : active)
        if (strcasecmp(open.c_str(), name.c_str()) == 0) {
            trace(TRACE_ERROR, "Configuration key \"%s\" refers to itself.\n", name.c_str());
            return true;
        }
    if ((int)active.size() >= CONFIG_MAX_NESTING) {
        trace(TRACE_ERROR, "Configuration references nest too deep at \"%s\".\n", name.c_str());
        return true;
    }
    // The name must be on the list exactly while its value is being expanded. Left behind, it
    // would make a later, separate reference to the same key look like a circle.
    active.push_back(name);
    expand(raw.data(), raw.size(), out);
    active.pop_back();
    return true;
}

bool ConfigExpander::resolve(const std::string& name, const std::string* defaultRaw, bool isReference,
                             std::string& out)
{
    if (++work > WORK_LIMIT && !abandoned) {
        // Once set, the loops in expand() and reference() stop too, so the whole expansion unwinds
        // with the text gathered so far.
        abandoned = true;
        trace(TRACE_ERROR, "Configuration expansion abandoned at \"%s\": too many references.\n",
              name.c_str());
    }
    if (abandoned)
        return false;

    // Registry values: "&ROOT\path#name".
    if (!name.empty() && name[0] == '&') {
        char value[256] = "";
        if (readRegistryText(name.c_str() + 1, value)) {
            value[sizeof value - 1] = '\0';
            std::string escaped;
            for (const char* p = value; *p; ++p) {
                if (*p == '{' || *p == '}')
                    escaped += CONFIG_ESCAPE;
                escaped += *p;
            }
            append(out, escaped);
            return true;
        }
        // A missing registry value takes the default but, unlike a missing key, never writes the
        // not-found marker.
        if (defaultRaw)
            expand(defaultRaw->data(), defaultRaw->size(), out);
        return false;
    }

    // A key of another configuration file: "@file.key".
    if (!name.empty() && name[0] == '@') {
        // The first dot separates file and key, so "@a.b.c" means key "b.c" of file "a". Without a
        // dot the name counts as found and expands to nothing.
        size_t dot = name.find('.');
        if (dot == std::string::npos)
            return true;
        std::string file = name.substr(1, dot - 1);
        std::string key = name.substr(dot + 1);
        std::string raw;
        bool found;
        {
            // The temporary configuration registers itself while it lives. The block destroys it
            // before the value is expanded, so references inside the value do not search that file
            // and its registry slot is free again.
            std::string path = configText("missionSpec", file.c_str());
            Configuration other(file.c_str());
            other.loadFile(path.c_str());
            found = rawValueOf(other.getText(), key.c_str(), raw);
        }
        if (found)
            return expandValue(name, raw, out);
    } else {
        // The environment, where this configuration allows it.
        if (!name.empty() && name[0] == '_' && through->environment)
            if (const char* value = getenv(name.c_str() + 1))
                return expandValue(name, value, out);
        // Every configuration, newest first.
        for (int n = totalConfigs - 1; n >= 0; --n) {
            // Newest first means a later configuration overrides an earlier one that holds the
            // same key.
            Configuration* c = registry[n];
            const char* text = c->getText();
            if (!text)
                continue;
            const char* key = name.c_str();
            size_t prefix = strlen(c->getName());
            if (prefix) {
                // A named configuration answers only keys that start with its name. If it lacks
                // the key, the search goes on, and an unnamed one may still hold the full name as
                // a key.
                if (strncasecmp(key, c->getName(), prefix) != 0)
                    continue;
                key += prefix;
            }
            std::string raw;
            if (rawValueOf(text, key, raw))
                return expandValue(name, raw, out);
        }
    }

    // get() passes false here, so a missing key leaves its output empty. For a reference, an empty
    // default as in {KEY|} also gives the marker.
    if (isReference) {
        if (defaultRaw && !defaultRaw->empty()) {
            expand(defaultRaw->data(), defaultRaw->size(), out);
        } else {
            std::string marker = "{Not Found:";
            for (char c : name)
                marker += (char)toupper((unsigned char)c);
            marker += '}';
            append(out, marker);
        }
    }
    return false;
}

static void copyOut(const std::string& value, char* out, size_t outSize)
{
    // Cuts to outSize - 1 characters and adds the zero: "hello" into 4 bytes gives "hel".
    if (!out || outSize == 0)
        return;
    size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    memcpy(out, value.data(), n);
    out[n] = '\0';
}

// ---------------------------------------------------------------------------
// Configuration

Configuration::Configuration(const char* configName)
{
    if (configName && *configName) {
        size_t n = strlen(configName);
        // The name is stored with a trailing dot, which nameLength counts: "fort" becomes "fort."
        // with length 5. Length 0 marks an unnamed configuration, whose name is a literal that
        // must not be freed.
        name = (char*)malloc(n + 2);
        memcpy(name, configName, n);
        name[n] = '.';
        name[n + 1] = '\0';
        nameLength = (int)n + 1;
    } else {
        name = (char*)"";
    }
    QM_ASSERT(totalConfigs < MAX_CONFIGS);
    if (totalConfigs < MAX_CONFIGS) {
        registry[totalConfigs++] = this;
        registered = true;
    }
}

Configuration::~Configuration()
{
    free(text);
    text = nullptr;
    if (nameLength)
        free(name);
    int offset = -1;
    for (int i = 0; i < totalConfigs; ++i)
        if (registry[i] == this)
            offset = i;
    if (offset < 0)
        assertFailed("offset", __FILE__, __LINE__);
    else {
        // Closes the gap and keeps the order, on which the newest-first search depends. Removing
        // entry 1 of 4 moves two pointers down.
        memmove(registry + offset, registry + offset + 1,
                sizeof registry[0] * (size_t)(totalConfigs - offset - 1));
        --totalConfigs;
    }
}

Configuration* Configuration::find(const char* configName)
{
    if (!configName)
        return nullptr;
    size_t n = strlen(configName);
    for (int i = 0; i < totalConfigs; ++i) {
        Configuration* c = registry[i];
        // Comparing lengths first keeps "for" from matching "fort.". An empty name finds nothing:
        // it asks for length 1, while unnamed configurations have 0.
        if (c->nameLength == (int)n + 1 && strncasecmp(c->name, configName, n) == 0)
            return c;
    }
    return nullptr;
}

void Configuration::clear()
{
    // Name and registry place remain. Lookups skip a configuration without text until something is
    // appended again.
    free(text);
    text = nullptr;
}

int Configuration::isValid() const
{
    return text != nullptr && text[0] != '\0';
}

void Configuration::appendText(const char* added)
{
    if (!added)
        return;
    size_t addLength = strlen(added);
    // Trailing line ends are replaced by exactly one CR LF, so "a = 1\n\n" is stored as "a =
    // 1\r\n" and the next append starts on a new line.
    while (addLength && (added[addLength - 1] == '\r' || added[addLength - 1] == '\n'))
        --addLength;
    size_t oldLength = text ? strlen(text) : 0;
    // The 3 extra bytes hold CR, LF and the zero. The buffer may move, so pointers into the old
    // text, such as those from getSection(), end here. On failure the old text stays as it was.
    char* grown = (char*)realloc(text, oldLength + addLength + 3);
    QM_ASSERT(grown != NULL);
    if (!grown)
        return;
    memcpy(grown + oldLength, added, addLength);
    memcpy(grown + oldLength + addLength, "\r\n", 3);
    text = grown;
}

void Configuration::appendArgs(const char* args)
{
    if (!args)
        return;
    std::string rest;
    bool wordStart = true;
    for (const char* p = args; *p;) {
        // "@my.cfg a=1;b=2" loads my.cfg at once and appends " a=1" and "b=2" as two lines after
        // the loop, so the file's assignments stand before the typed ones. A file that is not
        // found is skipped, and an '@' inside a word is ordinary text.
        if (wordStart && *p == '@') {
            const char* end = p + 1;
            while (*end && !isBlank(*end) && *end != ';')
                ++end;
            std::string file(p + 1, end);
            if (configLocateFile(file.c_str()))
                loadFile(file.c_str());
            p = end;
            wordStart = false;
            continue;
        }
        if (*p == ';') {
            rest += "\r\n";
            wordStart = true;
        } else {
            rest += *p;
            wordStart = isBlank(*p);
        }
        ++p;
    }
    if (!rest.empty())
        appendText(rest.c_str());
}

void Configuration::addFormatted(const char* format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    // set() writes through this buffer too, so key, value, equals sign and quotes share its 255
    // characters.
    int n = configFormat(line, sizeof line, format, ap);
    va_end(ap);
    if (n >= (int)sizeof line - 1)
        trace(TRACE_ERROR, "Configuration line cut at %d characters: \"%s\"\n", (int)sizeof line - 1, line);
    appendText(line);
}

void Configuration::addSection(const char* sectionName)
{
    if (sectionName[0] == '[')
        assertFailed("sectionName[0] != startSection", __FILE__, __LINE__);
    addFormatted("%c%s%c", '[', sectionName, ']');
}

int Configuration::loadFile(const char* path)
{
    std::string bytes;
    if (!path || !*path || !readWholeFile(path, bytes))
        return CONFIG_FILE_MISSING;
    // A byte XORed with an equal key letter gives 0, so zeros at positions 0 and 2 mark a
    // scrambled file whose text matches the key there.
    if (bytes.size() >= 3 && bytes[0] == 0 && bytes[2] == 0)
        scrambleBytes((unsigned char*)bytes.data(), bytes.size());
    // Adds to the existing text, so several files can be loaded in turn. The copy ends at the
    // first zero byte, which is why one counts as damage; a damaged file's text is still kept and
    // usable.
    appendText(bytes.c_str());
    bool nul = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    bool cut = !bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r';
    return nul || cut ? CONFIG_FILE_DAMAGED : CONFIG_FILE_READ;
}

int Configuration::getRaw(const char* key, char* out, size_t outSize) const
{
    // Searches this configuration's own text alone, with no name prefix, registry search or
    // expansion.
    std::string raw;
    if (!key || !rawValueOf(text, key, raw)) {
        copyOut("", out, outSize);
        return 0;
    }
    copyOut(raw, out, outSize);
    return 1;
}

int Configuration::get(const char* key, char* out, size_t outSize)
{
    copyOut("", out, outSize);
    // Without text of its own the configuration answers nothing, although with some text the value
    // may come from any registered one.
    if (!text || !text[0] || !key)
        return 0;
    ConfigExpander expander(this);
    std::string value;
    bool found = expander.resolve(key, nullptr, false, value);
    copyOut(value, out, outSize);
    return found ? 1 : 0;
}

void Configuration::expand(char* out, const char* raw, size_t outSize)
{
    copyOut("", out, outSize);
    if (!text || !text[0] || !raw)
        return;
    ConfigExpander expander(this);
    std::string value;
    expander.expand(raw, strlen(raw), value);
    copyOut(value, out, outSize);
}

int Configuration::set(const char* key, const char* value)
{
    if (!key || !*key)
        return 0;
    Configuration* target = this;
    // A key such as "fort.x" goes to the configuration named "fort" as "x". With no such
    // configuration it is stored here under its full name.
    if (strchr(key, '.')) {
        for (int n = totalConfigs - 1; n >= 0; --n) {
            Configuration* c = registry[n];
            if (c->nameLength && strncasecmp(key, c->name, (size_t)c->nameLength) == 0) {
                target = c;
                key = strchr(key, '.') + 1;
                break;
            }
        }
    }
    size_t keyLength = strlen(key);
    int removed = 0;
    // Removes every assignment of the key, since the new line goes to the end and an older one
    // would be found first. Setting a to 3 in "a = 1\r\nb = 2\r\n" leaves b = 2 followed by a =
    // "3".
    while (target->text) {
        char* at = (char*)findAssignment(target->text, key, keyLength);
        if (!at)
            break;
        const char* after = nextLine(at);
        // Blank lines behind the removed one go with it, so repeated changes do not pile up empty
        // lines.
        while (*after == ' ' || *after == '\t' || *after == '\r' || *after == '\n')
            ++after;
        memmove(at, after, strlen(after) + 1);
        removed = 1;
    }
    target->addFormatted("%s = \"%s\"", key, value ? value : "");
    target->changed = 1;
    return removed;
}

// Finds the first header matching the searched text ("[name]" or "[prefix")
// from `from`; answers the '[' of the match and the start of its line.
static const char* findHeader(const char* from, const char* searched, const char** headerLine)
{
    size_t n = strlen(searched);
    for (const char* line = from; *line; line = nextLine(line)) {
        const char* p = line;
        while (isBlank(*p))
            ++p;
        if (*p != '[')
            continue;
        const char* end = lineEnd(p);
        // A header line may carry several names, as in [a][b], so each '[' on it is tried.
        for (const char* q = p; q < end; ++q)
            if (*q == '[' && strncasecmp(q, searched, n) == 0) {
                *headerLine = line;
                return q;
            }
    }
    return nullptr;
}

const char* Configuration::getSection(const char* sectionName, int* length) const
{
    if (length)
        *length = 0;
    if (!text || !sectionName)
        return nullptr;
    std::string searched;
    // With the closing bracket added, "map" finds [map] but not [map2]. A caller that passes its
    // own '[' decides itself whether the match is exact or by prefix.
    if (sectionName[0] != '[')
        searched += '[';
    searched += sectionName;
    if (sectionName[0] != '[')
        searched += ']';
    const char* headerLine;
    const char* at = findHeader(text, searched.c_str(), &headerLine);
    if (!at)
        return nullptr;
    const char* end = lineEnd(at);
    if (!*end) {
        assertFailed("*s", __FILE__, __LINE__);
        return nullptr;
    }
    const char* start = nextLine(end);
    const char* stop = start;
    // Only a '[' in the first column ends the section. The result points into the text and lasts
    // until the text is next changed.
    while (*stop && *stop != '[')
        stop = nextLine(stop);
    if (length)
        *length = (int)(stop - start) > 0 ? (int)(stop - start) : 0;
    return start;
}

char* Configuration::listSections(const char* prefix, char* out, size_t outSize) const
{
    std::string names;
    std::string searched(1, '[');
    searched += prefix ? prefix : "";
    if (text) {
        for (const char* line = text; *line; line = nextLine(line)) {
            const char* p = line;
            while (isBlank(*p))
                ++p;
            if (*p != '[')
                continue;
            const char* end = lineEnd(p);
            for (const char* q = p; q < end; ++q) {
                if (*q != '[' || strncasecmp(q, searched.c_str(), searched.size()) != 0)
                    continue;
                // Each name is followed by a semicolon: prefix "map" with [Map1] and [Map2] gives
                // "Map1;Map2;". A null prefix lists all names.
                const char* close = q + 1;
                while (close < end && *close != ']')
                    ++close;
                names.append(q + 1, close);
                names += ';';
            }
        }
    }
    copyOut(names, out, outSize);
    return out;
}

char* Configuration::copySection(const char* sectionName) const
{
    int length = 0;
    const char* start = getSection(sectionName, &length);
    if (!start || length <= 0)
        return nullptr;
    // The copy outlives later changes to the text; the caller releases it with free(). A missing
    // or empty section gives null.
    char* copy = (char*)malloc((size_t)length + 1);
    memcpy(copy, start, (size_t)length);
    copy[length] = '\0';
    return copy;
}
