// The configuration files, the typed accessors over theConfiguration and
// the options write-back.
#pragma once
#include <string>
#include <cstddef>

// ---- accessors (values hold at most 511 characters) ----------------------
int configInt(const char* key);
// Stores the key's integer when the key exists and differs; 1 when stored.
int configIntUpdate(const char* key, int* value);
// 1 when the key exists with the value n (n must not be 0).
int configIntEquals(const char* key, int n);
// Copies the value when the key exists and differs (buffer of 512); 1 when copied.
int configString(const char* key, char* buffer);
// Replaces a heap text with a copy of a non-empty value that differs
// (ignoring case); 1 when replaced.
int configStringAlloc(const char* key, char** held);
// The expanded key in a temporary string; the parameters are {local.1} to
// {local.3} inside the template.
char* configText(const char* key, const char* p1 = nullptr, const char* p2 = nullptr,
                 const char* p3 = nullptr);
// Expands a template text (not a key) with parameters into a buffer.
char* configTextInto(char* out, const char* templateText, int size, const char* p1 = nullptr,
                     const char* p2 = nullptr, const char* p3 = nullptr);
char* configTextN(const char* templateText, int size, const char* p1 = nullptr,
                  const char* p2 = nullptr, const char* p3 = nullptr);
// Item n (from 0) of a ';'-separated text, in a temporary string.
char* configListItem(const char* text, int n);
// Assigns a key at run time and re-applies the options; 1 when it existed.
int configSetString(const char* key, const char* value);
int configSetInt(const char* key, int value);
// The console form "KEY=value"; answers 0.
int configAssign(const char* text);

// ---- start-up and saving -------------------------------------------------
typedef void (*ConfigChangeCallback)();
extern ConfigChangeCallback configChangeCallback;

// Finds the data directory, sets the base paths, registers the pack
// archives and loads the configuration files.
void loadConfiguration(ConfigChangeCallback callback, const char* commandLine, int major, int minor);
// Whether a home directory (or one of the places near it that
// loadConfiguration searches) holds "setup.cfg"; when not, `searched` lists
// the directories looked in.
bool findSetupDirectory(const char* home, std::string* searched);
// Fills theConfiguration: argument texts, then "@", then file paths; ends with null.
void loadConfigFiles(ConfigChangeCallback callback, ...);
// Writes d/options.cfg: where it was read from when dir is null, else
// under dir. A failed write is traced; answers 1 when written.
int saveOptions(const char* dir);
void saveOptionsIfChanged();
int writeOptionsFile(const char* path);
void reloadLanguageConfiguration(const char* languageName);
// The second data directory (with a trailing separator), or null.
char* findSecondDataDir(char* destBuf, int maxLen);
// A new random subscriber id above 64 in 27 bits, or -1.
int generateSubId();

// The data directory (with a trailing separator) and the installation
// directory found by loadConfiguration.
const char* configDataDirectory();
const char* configInstallDirectory();

// The name of the file that marks the second data directory on a removable
// disc; empty (our default): there is none and both base paths are the
// installation directory.
extern char secondDataMarker[64];

// The options marker: the scramble key's first character, 'Q', its third
// character, "sT".
const char* optionsMarker();
