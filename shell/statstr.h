// Temporary strings from one ring buffer, and bounded formatting helpers.
//
// A temporary string is never freed by its user; it stays valid until the
// ring wraps over it, so nobody keeps one beyond the current operation.
// Every formatting call takes the size of its destination and cuts the text
// to fit; formats may use positional conversions (shell/xlatfmt.h).
#pragma once
#include <cstddef>

// Sets the ring up once (the start-up calls it with 10240 bytes).
void setUpStaticString(int size);
// Releases the ring (and a block of its own); the next request sets up a
// new one. Every temporary string handed out is gone with it.
void freeStaticString();
// A text with room for n characters and the NUL.
char* getStaticString(int n);

// getStaticString(n), formatted.
char* formatStaticString(int n, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the caller's buffer of `size` bytes; answers the buffer.
char* strFormat(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void strPrintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Formats into a 256-byte temporary string and appends it to `dest`, a
// buffer of `destSize` bytes.
void strCatFormat(char* dest, size_t destSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

// In place; a null text is left alone.
void strUpper(char* text);
void strLower(char* text);
void strCapitalize(char* text);  // lower case, then the first letter upper

// The guard byte before and after every temporary string.
constexpr unsigned char STATIC_STRING_GUARD = 0xD5;

// The ring, for the few who look inside (tests, the developer console).
struct StaticStringRing {
    char* buffer;
    int size;
    int cursor;  // next free byte
    char* last;  // the text handed out last
};
extern StaticStringRing* theStaticString;
