// The formatter behind every printf-style call of the program.
//
// Besides the ordinary printf conversions it accepts positional ones, so that
// a translated format can put its arguments in another order:
//     "%1!s! owns %0!d! islands"  prints the second argument, then the first.
// A positional conversion is '%', the argument's index (no digits = 0), '!',
// a printf conversion without its '%' (flags, width, precision, length and
// type) and a closing '!'.  A format uses either only ordinary or only
// positional conversions; "%%" is a percent sign in both.
//
// Output is always bounded by the destination size and cut to fit; the
// answer is the number of characters actually written (the terminating NUL
// not counted).  Windows-only forms ("%I64d", "%I32x", "%Iu") are taken as
// their portable equivalents; "%n" writes nothing anywhere.
#pragma once
#include <cstdarg>
#include <cstddef>

int xlatVsprintf(char* dest, size_t size, const char* format, va_list args);
int xlatSprintf(char* dest, size_t size, const char* format, ...);

// True when `other`, used as a format in place of `original`, reads no
// argument that `original` does not pass and reads each one as the same
// kind of value (integer, text or pointer, floating).
bool xlatFormatsAgree(const char* original, const char* other);

// The translation of an English text (translate() of shell/xlat.h, or the
// hook when one is installed).
extern const char* (*xlatTranslateHook)(const char* english);
const char* xlatText(const char* english);
