// The keyed configuration store.
//
// A Configuration holds one growing text of sections, assignment lines,
// comments and page text. Values are found by scanning the text and are
// expanded when read: "{name}" and "{name|default}" refer to other keys,
// the grave accent escapes, "//" outside quotes starts a comment. Every
// configuration registers itself, and a key lookup searches all of them,
// newest first; a named configuration ("global") answers only keys written
// with its name and a '.' in front ("global.speed").
#pragma once
#include <cstdarg>
#include <cstddef>

enum { MAX_CONFIGS = 40, LONGEST_SYMBOL = 8192 };

// The escape character of configuration text (grave accent).
constexpr char CONFIG_ESCAPE = '`';

class Configuration {
public:
    explicit Configuration(const char* name = nullptr);
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The oldest registered configuration of that name.
    static Configuration* find(const char* name);

    void clear();
    // Appends a text (its trailing line breaks replaced by one CR LF).
    void appendText(const char* text);
    // Appends command-line style text: ';' separates lines, "@file" words
    // load that configuration file first.
    void appendArgs(const char* args);
    // Appends one formatted line (at most 255 characters).
    void addFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void addSection(const char* name);
    // Appends a configuration file; a file whose first and third bytes are
    // zero is unscrambled first. A missing file adds nothing. Answers how it
    // read: a file with a NUL byte in its text, or whose last line is cut
    // short (no line break), is read as far as it goes and answers
    // CONFIG_FILE_DAMAGED.
    int loadFile(const char* path);

    // The expanded value of a key (resolved through every configuration):
    // 1 found, 0 missing (the output is then empty). The output holds
    // outSize bytes including the terminating NUL.
    int get(const char* key, char* out, size_t outSize);
    // Expands a raw text through this configuration.
    void expand(char* out, const char* raw, size_t outSize);
    // Assigns a key at run time (a "name." prefix picks a named
    // configuration); 1 when the key was assigned before.
    int set(const char* key, const char* value);

    // The text of a section (name with or without brackets) and its length.
    const char* getSection(const char* name, int* length) const;
    // "name;name;..." of the sections whose name begins with the prefix.
    char* listSections(const char* prefix, char* out, size_t outSize) const;
    // A heap copy of a section's text (free() it), or null.
    char* copySection(const char* name) const;

    // The raw value of a key in this configuration's own text only.
    int getRaw(const char* key, char* out, size_t outSize) const;

    // The global configuration holds text (theConfiguration).
    int isValid() const;

    const char* getText() const { return text; }
    const char* getName() const { return name; }
    int environment = 0;   // references "_NAME" may read the environment
    int changed = 0;       // set by set(), cleared by the options writer

private:
    friend struct ConfigExpander;
    char* text = nullptr;
    char* name;
    int nameLength = 0;
    bool registered = false;
};

enum { CONFIG_FILE_MISSING = 0, CONFIG_FILE_READ = 1, CONFIG_FILE_DAMAGED = 2 };

// The program-wide configurations.
extern Configuration languageConfiguration;
extern Configuration theConfiguration;
extern Configuration globalConfiguration;   // "global."
extern Configuration fortConfiguration;     // "fort."

// The number of registered configurations and the n-th (oldest first).
int registeredConfigCount();
Configuration* registeredConfig(int n);

// The key that scrambles the options file and flagged pack archives:
// 13 lower-case letters. Our default is "modernisation".
const char* configScrambleKey();
// Replaces the key; refused (0) unless it is 13 lower-case letters.
int setConfigScrambleKey(const char* key);
// XOR-scrambles bytes in place by their position in the file.
void scrambleBytes(unsigned char* bytes, size_t count, size_t firstPosition = 0);

// References nest at most this deep; a deeper reference, or one that refers
// back to a key being expanded, is traced and expands to nothing.
enum { CONFIG_MAX_NESTING = 64 };

// Where a data file named by a configuration text is found; false when it
// is found nowhere.
bool configLocateFile(const char* name);
// Formats one configuration line into a bounded buffer (cut to fit); answers
// the characters written.
int configFormat(char* out, size_t size, const char* format, va_list ap);
