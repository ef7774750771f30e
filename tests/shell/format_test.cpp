/*
 * Tests the formatter, which accepts both ordinary printf conversions and positional ones such as
 * %0!s!, and the helpers for static and bounded strings. The fmt helper passes its arguments
 * through xlatVsprintf, so most cases are one format and its expected text. The ring tests free
 * and set up theStaticString themselves, because they check exact offsets in its buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "shell/statstr.h"
#include "shell/xlatfmt.h"

namespace {

std::string fmt(const char* format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int n = xlatVsprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // The result must be the number of characters actually written.
    EXPECT_EQ(n, (int)strlen(buf));
    return buf;
}

TEST(XlatFormat, PositionalConversions)
{
    // Positions count from 0, so %1 is the second argument.
    EXPECT_EQ(fmt("%1!s!-%0!s!", "a", "b"), "b-a");
    EXPECT_EQ(fmt("%0!s!%0!s!", "x"), "xx");
    EXPECT_EQ(fmt("100%% of %0!d!", 5), "100% of 5");
    EXPECT_EQ(fmt("%1!s! owns %0!d! islands", 3, "Ann"), "Ann owns 3 islands");
    EXPECT_EQ(fmt("[%!-8s!]", "ab"), "[ab      ]");
    // Argument 2 is printed first, but the list can only be walked in order, so the types of 0 and
    // 1 must be known before the double is fetched.
    EXPECT_EQ(fmt("%2!5.2f!|%1!c!|%0!04x!", 255, 'q', 3.14159), " 3.14|q|00ff");
    EXPECT_EQ(fmt("%1!lld!,%0!s!", "s", (long long)1 << 40), "1099511627776,s");
    EXPECT_EQ(fmt("%0!I64x! tail", (long long)0x123456789abLL), "123456789ab tail");
    // An index no conversion names still takes its place in the list.
    EXPECT_EQ(fmt("%2!s!", 1, 2, "third"), "third");
    EXPECT_EQ(fmt("%0!s!", "x"), "x");
}

TEST(XlatFormat, OrdinaryAndWindowsForms)
{
    EXPECT_EQ(fmt("%d %s %5.1f", -4, "ok", 2.25), "-4 ok   2.2");
    EXPECT_EQ(fmt("Creation Date: %I64x", (long long)0xabcdef012345LL), "Creation Date: abcdef012345");
    EXPECT_EQ(fmt("%I32d|%Iu", 7, (size_t)9), "7|9");
    int target = 0;
    // %n takes its argument from the list but prints nothing and stores nothing, so target keeps
    // its 0 and %d still gets the 3.
    EXPECT_EQ(fmt("a%nb%d", &target, 3), "ab3");
    EXPECT_EQ(target, 0);
    EXPECT_EQ(fmt("%%d"), "%d");
}

TEST(XlatFormat, FormatsAgreeWhenTheyReadTheSameArguments)
{
    // The other format must fetch each argument with a type that fits what the original is given.
    // An argument it skips is taken as an integer, so skipping a %d agrees while skipping a %f
    // does not.
    struct Case {
        const char* original;
        const char* other;
        bool agree;
    } cases[] = {
        {"%d islands", "%d Inseln", true},
        {"%s owns %d", "%1!d! gehört %0!s!", true},
        {"%s owns %d", "%1!d! gehört", true},          // leaving one out is fine
        {"%d and %s", "%1!s!", true},                    // a skipped integer
        {"%5.1f%%", "%0!.2f! %%", true},
        {"%*d", "%d %d", true},                          // the width is an integer argument
        {"%lld", "%d", true},                            // integers of other widths
        {"plain", "schlicht", true},
        {"%s", "%n", true},
        {"%d islands", "%s Inseln", false},
        {"%s", "%s %s", false},
        {"plain", "%s", false},
        {"%f %s", "%1!s!", false},                       // a skipped double shifts the rest
        {"%f", "%d", false},
        {"%d", "%3!d!", false},
        {"%Lf", "%f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlatFormatsAgree(c.original, c.other), c.agree) << c.original << " / " << c.other;
}

TEST(XlatFormat, MixingIsAnAssertionAndOutputIsBounded)
{
    std::string out = fmt("%0!d! and %d", 1, 2);
    EXPECT_EQ(out.substr(0, 6), "1 and ");

    char small[8];
    memset(small, 'Z', sizeof small);
    // Room for 5 means 4 characters and the terminator. The result is the written length, where
    // snprintf would give 8.
    EXPECT_EQ(xlatSprintf(small, 5, "%s", "abcdefgh"), 4);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(small[5], 'Z');
    EXPECT_EQ(xlatSprintf(small, 5, "%1!s!%0!s!", "abc", "def"), 4);
    EXPECT_STREQ(small, "defa");
    EXPECT_EQ(small[5], 'Z');
    EXPECT_EQ(xlatSprintf(small, 0, "%s", "x"), 0);

    // One segment is cut at 2047 characters and formatting stops there.
    std::string big(3000, 'y');
    std::string dest(4000, '\0');
    // The second segment is not written, although dest has room for more.
    int n = xlatSprintf(dest.data(), dest.size(), "%0!s!%0!s!", big.c_str());
    EXPECT_EQ(n, 2047);
}

TEST(StaticString, RingWrapsFromByteOne)
{
    // The start-up size; every request leaves one guard byte after it.
    freeStaticString();
    // A fresh ring makes the offsets below predictable.
    setUpStaticString(10240);
    ASSERT_NE(theStaticString, nullptr);
    StaticStringRing& r = *theStaticString;
    EXPECT_EQ((unsigned char)r.buffer[0], STATIC_STRING_GUARD);
    char* a = getStaticString(100);
    EXPECT_EQ(a, r.buffer + 1);
    EXPECT_EQ((unsigned char)a[100], STATIC_STRING_GUARD);
    char* b = getStaticString(10);
    // The 100 bytes of a and one guard byte lie before b.
    EXPECT_EQ(b, a + 101);
    EXPECT_EQ(r.last, b);

    // Fill up to just before the end: a request that does not fit starts
    // again at byte 1.
    int left = r.size - r.cursor;
    // The request and its guard take left - 1 bytes, which puts the cursor on the last byte.
    char* c = getStaticString(left - 2);
    EXPECT_EQ(c, r.buffer + r.size - left);
    EXPECT_EQ(r.cursor, r.size - 1);
    char* d = getStaticString(0);
    EXPECT_EQ(d, r.buffer + 1);
    EXPECT_EQ((unsigned char)r.buffer[0], STATIC_STRING_GUARD);

    // Larger than the whole ring: still room for every character.
    char* huge = getStaticString(20000);
    memset(huge, 'h', 20000);
    huge[20000] = 0;
    EXPECT_EQ(strlen(huge), 20000u);
    freeStaticString();
}

TEST(StaticString, Formatting)
{
    char buf[16];
    EXPECT_EQ(strFormat(buf, sizeof buf, "%d-%s", 12, "ab"), buf);
    EXPECT_STREQ(buf, "12-ab");
    strPrintf(buf, sizeof buf, "%s", "a long text that is cut");
    EXPECT_STREQ(buf, "a long text tha");
    strcpy(buf, "abc");
    strCatFormat(buf, sizeof buf, "+%d", 42);
    EXPECT_STREQ(buf, "abc+42");
    // Six characters are there already, so 9 of the 10 digits fit before the terminator.
    strCatFormat(buf, sizeof buf, "%s", "0123456789");
    EXPECT_STREQ(buf, "abc+42012345678");
    // Here the limit counts characters without the terminator.
    char* t = formatStaticString(5, "%s", "abcdefg");
    EXPECT_STREQ(t, "abcde");

    char text[] = "hELLO wORLD";
    strUpper(text);
    EXPECT_STREQ(text, "HELLO WORLD");
    strCapitalize(text);
    EXPECT_STREQ(text, "Hello world");
    // A null text must be accepted.
    strLower(nullptr);
}

}  // namespace
