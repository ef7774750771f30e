// Small wrappers over system services needed once or twice.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// 1 when the path names an existing file or directory.
int fileExists(const char* path);
// Searches `directory` and its subdirectories down to `depth` levels for an
// entry called `fileName` (any letter case); copies the directory holding it
// into `buffer`.  Answers 1 when found.
int findFileInTree(const char* directory, const char* fileName, char* buffer, int size, int depth);
// The whole file mapped read-only for the rest of the run.
const void* mapFileReadOnly(const char* path, size_t* size = nullptr);
// Opens a link or document with the desktop's opener; 1 when it started.
int shellOpen(const char* url);
// Starts a program without waiting for it and without a shell.  The argument
// text is split as a Windows program splits its command line (blanks separate,
// double quotes group, \" is a quote); the vector form passes arguments as
// they are.  With an empty program the first argument is the program.
void runProgram(const char* program, const char* arguments);
long runProgramArgs(const char* program, const std::vector<std::string>& arguments);
// The argument vector runProgram starts.
std::vector<std::string> programArgv(const char* program, const char* arguments);
std::vector<std::string> splitCommandLine(const char* text);
int initCom();
// Clipboard text in the game's character set (Windows-1252).
void pasteFromClipboard(char* buffer, int size);
void copyToClipboard(const char* text, int length);
// Registry values named root\key path#name, e.g.
// "HKEY_LOCAL_MACHINE\SOFTWARE\Borvane Works\Quellmar#DiagResults".
int readRegistryText(const char* registryText, char* destination);
int readRegistryBinary(const char* registryText, void* buffer, int size);
// Root folders of optical discs, each terminated, then an empty text.
int listCdDrives(int size, char* buffer);
// An 8-bit BMP of the rectangle of `pixels` (rows `pitch` bytes apart);
// `palette` is 256 entries of red, green, blue, flags.  Answers 1 when written.
int writeBmp8(const char* path, const unsigned char* pixels, int x, int y, int width, int height,
              int pitch, const unsigned char* palette);
