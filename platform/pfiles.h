// File-system services: game paths (with '\' or '/' separators) onto POSIX.
//
// A game path names its parts with '\' or '/'.  When the exact name is
// missing, each part is looked up without regard to letter case, so data
// files and the names that refer to them may differ in case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// The path with every '\' turned into '/'; no lookup.
std::string nativePath(const char* gamePath);

// Finds an existing file or directory: the exact name, else each part matched
// case-insensitively.  Answers false when nothing of that name exists.
bool resolveExisting(const char* gamePath, std::string& native);

// The native path for creating a file: the directories and an existing file
// are matched as resolveExisting does; a missing last part keeps its spelling.
std::string resolveForCreate(const char* gamePath);

// Opens with a C library mode ("rb", "r+b", "w+b", ...).  Reading and updating
// need an existing file; writing modes create it.
FILE* openFile(const char* gamePath, const char* mode);

bool pathExists(const char* gamePath);
// The name exactly as spelled, without the letter-case lookup.
bool pathExistsExactly(const char* gamePath);
bool isDirectory(const char* gamePath);
// -1 when the attributes cannot be read, 1 when the owner may not write.
int readOnlyState(const char* gamePath);
bool removePath(const char* gamePath);

// Writes a whole file under a temporary name in the same directory and renames
// it over `gamePath`, so readers see the old file or the new one, never a mix.
bool writeFileReplacing(const char* gamePath, const void* data, size_t length);

// For a file that is written in pieces: a temporary beside the target, renamed
// over it by commitReplacement (or removed by abandonReplacement).
FILE* openReplacement(const char* gamePath, std::string& tempNative, std::string& targetNative);
bool commitReplacement(const std::string& tempNative, const std::string& targetNative);
void abandonReplacement(const std::string& tempNative);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
};
// Every entry of a directory, "." and ".." included, in the file system's order.
bool listDirectory(const char* gamePath, std::vector<DirEntry>& entries);

// Maps a whole file read-only for the rest of the run; null on failure.
// An empty file maps to a valid (non-null) address of size 0.
const void* mapFileReadOnly(const char* gamePath, size_t* size);

// Starts a program with exactly these arguments (argv[0] is the program, found
// on PATH when it holds no '/'); no shell runs.  Answers the process id or -1.
// Finished children are reaped on later calls.
long spawnProcess(const std::vector<std::string>& argv);
// Ends a child that spawnProcess started: SIGTERM, then up to waitMs for it
// to end, then SIGKILL.  Answers its wait status, or -1 when pid is no
// running child of this program (never started, or reaped already).
int stopProcess(long pid, uint32_t waitMs);

// The argument vector that opens a link or document with the desktop's opener.
std::vector<std::string> desktopOpenCommand(const char* target);
bool desktopOpen(const char* target);

// Clipboard text (SDL); empty when there is none or no video subsystem.
std::string clipboardText();
bool setClipboardText(const char* text);

// Mount points of optical discs, each ending in '/'.
std::vector<std::string> opticalDiscRoots();

// The registry stand-in: a small key file in the program's state folder.
// Keys are compared case-insensitively; a value has a type and bytes.
enum RegistryType : uint32_t { REG_TYPE_NONE = 0, REG_TYPE_TEXT = 1, REG_TYPE_BINARY = 3 };
bool registryQuery(const char* keyPath, const char* valueName, uint32_t* type,
                   std::vector<uint8_t>& data);
bool registrySet(const char* keyPath, const char* valueName, uint32_t type, const void* data,
                 size_t length);
// The key file; empty text restores the default (programStateDirectory()/registry.dat).
void setRegistryFile(const char* nativePath);
std::string registryFile();

}  // namespace plat
