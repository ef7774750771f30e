#include "shell/statstr.h"

#include <cstring>

// Minimal ring until the full text services exist.
static char ring[10240];
static size_t cursor = 1;

void setUpStaticString(int) {}

char* getStaticString(int n)
{
    if (n <= 0 || n >= (int)sizeof ring)
        n = 1;
    if (cursor + (size_t)n > sizeof ring)
        cursor = 1;
    char* s = ring + cursor;
    cursor += (size_t)n;
    memset(s, 0, (size_t)n);
    return s;
}
