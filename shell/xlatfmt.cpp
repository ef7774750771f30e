/*
 * Formats printf-style text whose conversions may name their arguments by number, so that a
 * translation can reorder them. xlatVsprintf picks the path: a format with a positional conversion
 * such as %0!d! goes to positionalFormat, which counts arguments from 0, and any other goes to
 * vsnprintf once portableFormat has replaced Windows-only forms. Both paths and the check in
 * xlatFormatsAgree rely on parseConversion, so a new conversion type has to be taught there first.
 * The formatters do not translate; xlatText does that separately.
 */
#include "shell/xlatfmt.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/trace.h"
#include "shell/xlat.h"

const char* (*xlatTranslateHook)(const char* english) = nullptr;

// A hook that answers null falls back to the English text, so the result is null only for a null
// argument.
const char* xlatText(const char* english)
{
    if (!english)
        return english;
    const char* t = xlatTranslateHook ? xlatTranslateHook(english) : translate(english);
    return t ? t : english;
}

namespace {

enum { MAX_ARGS = 128, WORK_SIZE = 2048 };

// Names the type va_arg must take for a conversion, since a wrong one would upset every later
// argument. AK_NONE must stay 0, because positionalFormat starts with a zeroed array of kinds.
enum ArgKind { AK_NONE, AK_INT, AK_LONG, AK_LLONG, AK_SIZE, AK_PTR, AK_DOUBLE, AK_LDOUBLE, AK_NOTHING };

// One printf conversion, read from the text after its '%' (ordinary) or
// between the two '!' (positional), and rebuilt in portable form.
struct Conversion {
    char spec[48];      // "%" flags width precision length type
    ArgKind kind = AK_NONE;
    bool star = false;  // width or precision given as '*'
    const char* end = nullptr;  // first character after the type
};

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }

// Parses flags, width, precision, length and type from p.  `stop` is a
// character the conversion may not run past (the closing '!'), 0 for none.
bool parseConversion(const char* p, Conversion& c)
{
    // Rebuilds the conversion in spec while reading it. On a false answer spec has no ending zero,
    // so callers must test the result before using it.
    size_t n = 0;
    auto put = [&](char ch) {
        if (n + 1 < sizeof c.spec)
            c.spec[n++] = ch;
    };
    put('%');
    while (isFlag(*p))
        put(*p++);
    if (*p == '*') {
        c.star = true;
        put(*p++);
    }
    while (*p >= '0' && *p <= '9')
        put(*p++);
    if (*p == '.') {
        put(*p++);
        if (*p == '*') {
            c.star = true;
            put(*p++);
        }
        while (*p >= '0' && *p <= '9')
            put(*p++);
    }
    // Length: 0 none, 1 h/hh, 2 l, 3 ll, 4 size, 5 L
    int length = 0;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        length = 3;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
    } else if (p[0] == 'I') {
        length = 4;
        p += 1;
    } else if (p[0] == 'h') {
        length = 1;
        put(*p++);
        if (*p == 'h')
            put(*p++);
    } else if (p[0] == 'l' && p[1] == 'l') {
        length = 3;
        p += 2;
    } else if (p[0] == 'l') {
        length = 2;
        p += 1;
    } else if (p[0] == 'q' || p[0] == 'j') {
        length = 3;
        p += 1;
    } else if (p[0] == 'z' || p[0] == 't') {
        length = 4;
        p += 1;
    } else if (p[0] == 'L') {
        length = 5;
        p += 1;
    }
    char type = *p;
    if (!type)
        return false;
    c.end = p + 1;
    switch (type) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        if (length == 2) {
            put('l');
            c.kind = AK_LONG;
        } else if (length == 3) {
            put('l');
            put('l');
            c.kind = AK_LLONG;
        } else if (length == 4) {
            put('z');
            c.kind = AK_SIZE;
        } else {
            c.kind = AK_INT;
        }
        put(type);
        break;
    case 'c':
        c.kind = AK_INT;
        put('c');
        break;
    case 's': case 'p':
        c.kind = AK_PTR;
        put(type);
        break;
    case 'n':
        // Never writes through its argument: the argument is used up and
        // nothing is printed.
        c.kind = AK_NOTHING;
        // Drops the flags and width read so far. %.0s takes a pointer and, with precision 0,
        // prints no characters.
        n = 0;
        put('%');
        put('.');
        put('0');
        put('s');
        break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (length == 5) {
            put('L');
            c.kind = AK_LDOUBLE;
        } else {
            c.kind = AK_DOUBLE;
        }
        put(type);
        break;
    default:
        return false;
    }
    c.spec[n] = 0;
    return true;
}

// True when p (just after a '%') starts a positional conversion: digits
// then '!'.
bool isPositional(const char* p, int* index, const char** after)
{
    // The value stops growing once it reaches 100000, so a long row of digits cannot overflow and
    // is still refused as beyond MAX_ARGS. No digits at all count as index 0.
    long v = 0;
    const char* q = p;
    while (*q >= '0' && *q <= '9') {
        if (v < 100000)
            v = v * 10 + (*q - '0');
        ++q;
    }
    if (*q != '!')
        return false;
    if (index)
        *index = (int)v;
    if (after)
        *after = q + 1;
    return true;
}

// A single positional conversion puts the whole text under the positional rules. "%%" is stepped
// over as a pair, so digits after it are not taken for an index.
bool hasPositional(const char* f)
{
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (isPositional(p + 1, nullptr, nullptr))
            return true;
    }
    return false;
}

// Bounded output into the caller's buffer.
struct Out {
    char* dest;
    size_t size;
    size_t len = 0;
    bool full = false;
    // Keeps len at size - 1 or less with a zero at dest[len]. full is set only when text was cut,
    // not when it just fits.
    void append(const char* s, size_t n)
    {
        if (size == 0)
            return;
        size_t room = size - 1 - len;
        if (n > room) {
            n = room;
            full = true;
        }
        memcpy(dest + len, s, n);
        len += n;
        dest[len] = 0;
    }
};

// Integers of every width sit in i and are narrowed again when printed. Which member is set is
// told by the kinds array in positionalFormat, not by the union.
union ArgValue {
    long long i;
    size_t z;
    const void* p;
    double d;
    long double ld;
};

// Formats one value by its conversion into the work buffer; answers the
// length written there.
int formatOne(char* work, size_t room, const Conversion& c, ArgKind fetched, const ArgValue& v)
{
    if (room == 0)
        return 0;
    work[0] = 0;
    // fetched is the type the argument was read as, settled by the first conversion that named it;
    // a later one may name it as another type. Integers convert among themselves, and so do
    // floating values, but "%0!d! %0!s!" prints nothing for its second part, because a number must
    // not be used as a pointer.
    bool fetchedInt = fetched == AK_INT || fetched == AK_LONG || fetched == AK_LLONG || fetched == AK_SIZE;
    int r = 0;
    switch (c.kind) {
    case AK_INT: case AK_LONG: case AK_LLONG: case AK_SIZE:
        if (!fetchedInt)
            return 0;
        if (c.kind == AK_INT)
            r = snprintf(work, room, c.spec, (int)v.i);
        else if (c.kind == AK_LONG)
            r = snprintf(work, room, c.spec, (long)v.i);
        else if (c.kind == AK_LLONG)
            r = snprintf(work, room, c.spec, v.i);
        else
            r = snprintf(work, room, c.spec, (size_t)v.i);
        break;
    case AK_PTR:
        if (fetched != AK_PTR && fetched != AK_NOTHING)
            return 0;
        r = snprintf(work, room, c.spec, v.p);
        break;
    case AK_DOUBLE:
        if (fetched == AK_DOUBLE)
            r = snprintf(work, room, c.spec, v.d);
        else if (fetched == AK_LDOUBLE)
            r = snprintf(work, room, c.spec, (double)v.ld);
        break;
    case AK_LDOUBLE:
        if (fetched == AK_LDOUBLE)
            r = snprintf(work, room, c.spec, v.ld);
        else if (fetched == AK_DOUBLE)
            r = snprintf(work, room, c.spec, (long double)v.d);
        break;
    default:
        return 0;
    }
    if (r < 0)
        return 0;
    // snprintf answers the full length even when it cut the text: with room for 10 and 25
    // characters wanted, 9 are there.
    return (size_t)r >= room ? (int)(room - 1) : r;
}

int positionalFormat(char* dest, size_t size, const char* format, va_list args)
{
    // First pass: which argument is read as what, and the highest index.
    ArgKind kinds[MAX_ARGS] = {};
    // The format may name arguments in any order, but va_arg gives them only in list order, so
    // their types are collected first. "%1!s! %0!d!" makes kinds[0] an int and kinds[1] a pointer,
    // with highest at 1.
    int highest = -1;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        int index;
        const char* body;
        if (!isPositional(p + 1, &index, &body))
            continue;
        Conversion c;
        // Skipped silently here, as the second pass reports the same conversions. A '*' is refused
        // because its argument would have no number.
        if (index >= MAX_ARGS || !parseConversion(body, c) || c.star || *c.end != '!')
            continue;
        if (kinds[index] == AK_NONE)
            kinds[index] = c.kind;
        if (index > highest)
            highest = index;
    }
    // The arguments, in order; an index no conversion names is taken as an
    // int (one machine word in the argument list).
    ArgValue values[MAX_ARGS];
    for (int i = 0; i <= highest; ++i) {
        switch (kinds[i]) {
        case AK_NONE:
        case AK_INT: values[i].i = va_arg(args, int); break;
        case AK_LONG: values[i].i = va_arg(args, long); break;
        case AK_LLONG: values[i].i = va_arg(args, long long); break;
        case AK_SIZE: values[i].i = (long long)va_arg(args, size_t); break;
        case AK_PTR:
        case AK_NOTHING: values[i].p = va_arg(args, const void*); break;
        case AK_DOUBLE: values[i].d = va_arg(args, double); break;
        case AK_LDOUBLE: values[i].ld = va_arg(args, long double); break;
        }
        if (kinds[i] == AK_NONE)
            kinds[i] = AK_INT;
    }

    // Second pass: segment by segment into the work buffer.
    Out out{dest, size};
    if (size)
        dest[0] = 0;
    char work[WORK_SIZE];
    size_t wlen = 0;
    auto workPut = [&](const char* s, size_t n) {
        size_t room = WORK_SIZE - 1 - wlen;
        if (n > room)
            n = room;
        memcpy(work + wlen, s, n);
        wlen += n;
    };
    const char* p = format;
    while (*p && !out.full) {
        if (*p != '%') {
            const char* q = p;
            while (*q && *q != '%')
                ++q;
            workPut(p, (size_t)(q - p));
            p = q;
        } else if (p[1] == '%') {
            workPut("%", 1);
            p += 2;
        } else {
            int index;
            const char* body;
            Conversion c;
            // Only the '%' is put out and the rest follows as plain text, so "%0!d! %s" with 5
            // gives "5 %s" if the program goes on after the report.
            if (!isPositional(p + 1, &index, &body)) {
                // Ordinary conversions have no place among positional ones.
                assertFailed("0", __FILE__, __LINE__);
                workPut(p, 1);
                ++p;
                continue;
            }
            if (index >= MAX_ARGS || !parseConversion(body, c) || c.star || *c.end != '!') {
                assertFailed("0", __FILE__, __LINE__);
                workPut(p, 1);
                ++p;
                continue;
            }
            wlen += (size_t)formatOne(work + wlen, WORK_SIZE - wlen, c, kinds[index], values[index]);
            p = c.end + 1;
            // Plain text and the conversion after it share one work buffer of 2047 characters. A
            // full one may have been cut, so the output ends there rather than going on after a
            // gap.
            bool cut = wlen >= WORK_SIZE - 1;
            out.append(work, wlen);
            wlen = 0;
            if (cut)
                break;
            continue;
        }
        if (wlen >= WORK_SIZE - 1)
            break;
    }
    if (wlen && !out.full)
        out.append(work, wlen);
    return (int)out.len;
}

// Rewrites Windows-only conversions and "%n" into portable ones.  Answers
// false when nothing needed changing.
bool portableFormat(const char* format, std::string& out)
{
    bool changed = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (isFlag(*q) || *q == '*' || *q == '.' || (*q >= '0' && *q <= '9'))
            ++q;
        if (*q == 'I' || *q == 'n' || ((*q == 'h' || *q == 'l') && (q[1] == 'n' || (q[1] == q[0] && q[2] == 'n')))) {
            changed = true;
            break;
        }
    }
    if (!changed)
        return false;
    out.clear();
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += "%%";
            p += 2;
            continue;
        }
        Conversion c;
        if (!parseConversion(p + 1, c)) {
            out += *p++;
            continue;
        }
        // "%-5I64d%n" becomes "%-5lld%.0s". The pointer meant for %n is still used up, so later
        // arguments stay in step.
        out += c.spec;
        p = c.end;
    }
    return true;
}

// What a format reads from its argument list, argument by argument, by the
// size class of each argument (integers of every width are one class: only
// a pointer or a floating value read in place of another can go astray).
enum ArgClass : char { AC_NONE, AC_INTEGER, AC_POINTER, AC_DOUBLE, AC_LDOUBLE };

ArgClass classOf(ArgKind k)
{
    switch (k) {
    case AK_INT: case AK_LONG: case AK_LLONG: case AK_SIZE: return AC_INTEGER;
    case AK_PTR: case AK_NOTHING: return AC_POINTER;
    case AK_DOUBLE: return AC_DOUBLE;
    case AK_LDOUBLE: return AC_LDOUBLE;
    default: return AC_NONE;
    }
}

std::string argumentsRead(const char* f)
{
    // Each character of the result is the class of one argument. "%*d %s" gives integer, integer,
    // pointer, as '*' reads an int before the value; "%1!s!" gives none, pointer. When a number is
    // named twice the first naming counts, as in positionalFormat.
    std::string args;
    bool positional = hasPositional(f);
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        Conversion c;
        if (positional) {
            int index;
            const char* body;
            if (!isPositional(p + 1, &index, &body) || index >= MAX_ARGS || !parseConversion(body, c) || c.star ||
                *c.end != '!')
                continue;
            if ((size_t)index >= args.size())
                args.resize((size_t)index + 1, AC_NONE);
            if (args[(size_t)index] == AC_NONE)
                args[(size_t)index] = classOf(c.kind);
            p = c.end;
            continue;
        }
        if (!parseConversion(p + 1, c))
            continue;
        for (const char* q = c.spec; *q; ++q)
            if (*q == '*')
                args += AC_INTEGER;
        if (c.kind != AK_NONE)
            args += classOf(c.kind);
        p = c.end - 1;
    }
    return args;
}

}  // namespace

bool xlatFormatsAgree(const char* original, const char* other)
{
    if (!original || !other)
        return false;
    // The other format may read fewer arguments, as unread ones at the end do no harm, but not
    // more. Against "%s has %d", both "%1!d!: %0!s!" and "%s" agree, while "%d" fails on its first
    // argument.
    std::string want = argumentsRead(original);
    std::string got = argumentsRead(other);
    if (got.size() > want.size())
        return false;
    for (size_t i = 0; i < got.size(); ++i) {
        // An argument the other format skips is still fetched, as an
        // integer: that is harmless for integers and pointers only.
        bool skippable = want[i] == AC_NONE || want[i] == AC_INTEGER || want[i] == AC_POINTER;
        // "%1!s!" cannot stand in for "%f %s", since the double it skips would not be used up by
        // fetching an int.
        if (got[i] == AC_NONE ? !skippable : got[i] != want[i])
            return false;
    }
    return true;
}

int xlatVsprintf(char* dest, size_t size, const char* format, va_list args)
{
    if (!dest || size == 0)
        return 0;
    dest[0] = 0;
    if (!format)
        return 0;
    if (hasPositional(format)) {
        // Both branches read from a copy, so the caller's list keeps its position.
        va_list copy;
        va_copy(copy, args);
        int n = positionalFormat(dest, size, format, copy);
        va_end(copy);
        return n;
    }
    std::string rewritten;
    const char* f = portableFormat(format, rewritten) ? rewritten.c_str() : format;
    va_list copy;
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int r = vsnprintf(dest, size, f, copy);
#pragma GCC diagnostic pop
    va_end(copy);
    if (r < 0) {
        dest[0] = 0;
        return 0;
    }
    // The answer is the length stored, as in the positional branch: 20 characters into a size of 8
    // give 7.
    return (size_t)r >= size ? (int)(size - 1) : r;
}

int xlatSprintf(char* dest, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = xlatVsprintf(dest, size, format, ap);
    va_end(ap);
    return n;
}
