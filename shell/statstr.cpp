/*
 * Hands out short-lived text buffers from one shared ring and formats text into them or into a
 * buffer of the caller. A request to getStaticString moves the ring's cursor on, and
 * formatStaticString and strCatFormat take their room there before xlatVsprintf fills it. Without
 * an earlier set-up the first request makes a ring of 8192 bytes. The case helpers at the end work
 * in place.
 */
#include "shell/statstr.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "shell/trace.h"
#include "shell/xlatfmt.h"

StaticStringRing* theStaticString = nullptr;

namespace {
// A request larger than the whole ring gets a block of its own, kept until
// the next such request.
char* oversize = nullptr;
}  // namespace

void setUpStaticString(int size)
{
    QM_ASSERT(!theStaticString);
    if (theStaticString)
        return;
    if (size < 16)
        size = 16;
    auto* ring = new StaticStringRing;
    ring->buffer = (char*)calloc((size_t)size, 1);
    ring->size = size;
    ring->buffer[0] = (char)STATIC_STRING_GUARD;
    ring->cursor = 1;
    ring->last = nullptr;
    theStaticString = ring;
}

void freeStaticString()
{
    if (theStaticString) {
        free(theStaticString->buffer);
        delete theStaticString;
        theStaticString = nullptr;
    }
    free(oversize);
    oversize = nullptr;
}

char* getStaticString(int n)
{
    if (!theStaticString)
        setUpStaticString(8192);
    if (n < 0)
        n = 0;
    StaticStringRing& r = *theStaticString;
    // What passes this test fits after a wrap to byte 1: with size 16, n = 13 moves the cursor
    // from 1 to 15, while n = 14 gets a block of its own.
    if (n + 2 >= r.size) {
        free(oversize);
        oversize = (char*)calloc((size_t)n + 2, 1);
        oversize[n] = (char)STATIC_STRING_GUARD;
        r.last = oversize;
        return oversize;
    }
    if (r.cursor + n + 1 >= r.size) {
        r.cursor = 1;
        r.buffer[0] = (char)STATIC_STRING_GUARD;
    }
    char* s = r.buffer + r.cursor;
    r.last = s;
    // With the cursor at 1 and n = 255, the guard lies at byte 256 and the next text starts at
    // 257.
    r.cursor += n + 1;
    if (n > 0)
        s[0] = 0;
    s[n] = (char)STATIC_STRING_GUARD;
    return s;
}

char* formatStaticString(int n, const char* format, ...)
{
    char* s = getStaticString(n);
    va_list ap;
    va_start(ap, format);
    xlatVsprintf(s, (size_t)(n < 0 ? 0 : n) + 1, format, ap);
    va_end(ap);
    return s;
}

char* strFormat(char* buffer, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    xlatVsprintf(buffer, size, format, ap);
    va_end(ap);
    return buffer;
}

void strPrintf(char* buffer, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    xlatVsprintf(buffer, size, format, ap);
    va_end(ap);
}

void strCatFormat(char* dest, size_t destSize, const char* format, ...)
{
    if (!dest || destSize == 0)
        return;
    // Formatting into a separate piece first lets dest itself be an argument of the format.
    char* piece = getStaticString(255);
    va_list ap;
    va_start(ap, format);
    xlatVsprintf(piece, 256, format, ap);
    va_end(ap);
    size_t have = strnlen(dest, destSize);
    if (have >= destSize)
        return;  // not a text of that buffer: leave it alone
    size_t add = strlen(piece);
    // With destSize 10 and 7 characters present, a piece of 5 is cut to 2 and the NUL lands at
    // index 9.
    if (add > destSize - 1 - have)
        add = destSize - 1 - have;
    memcpy(dest + have, piece, add);
    dest[have + add] = 0;
}

void strUpper(char* text)
{
    if (!text)
        return;
    // The cast is needed because toupper is undefined for negative char values other than EOF.
    for (; *text; ++text)
        *text = (char)toupper((unsigned char)*text);
}

void strLower(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = (char)tolower((unsigned char)*text);
}

void strCapitalize(char* text)
{
    if (!text)
        return;
    strLower(text);
    text[0] = (char)toupper((unsigned char)text[0]);
}
