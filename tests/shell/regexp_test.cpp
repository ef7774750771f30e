/*
 * Compiles patterns with Regexp, matches them against subjects and checks the results, the group
 * offsets and the number of assertions raised. The fixture replaces the assertion dialog with a
 * counter, so a test can tell a plain mismatch, which raises nothing, from a misuse, which raises
 * exactly one. Later tests look into the compiled program's search hints, try very long subjects,
 * and compare every group offset with the C library's regcomp and regexec.
 */
#include <gtest/gtest.h>

#include <regex.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "shell/regexp.h"
#include "shell/trace.h"

namespace {

// Counts the assertions raised, in a directory of its own (the crash page
// goes to the current directory).
class RegexpTest : public ::testing::Test {
protected:
    // Static because the hook's lambda captures nothing and cannot reach the fixture object. It
    // therefore carries over between tests, and SetUp sets it to zero.
    static inline int assertions = 0;
    std::string oldDir;
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real name that TearDown removes.
    char dir[64] = "/tmp/regexpXXXXXX";

    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        assertions = 0;
        assertDialogHook = [](const char*, const char*, const char*) { assertions += 1; };
    }
    void TearDown() override
    {
        assertDialogHook = nullptr;
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        // rmdir removes only an empty directory, so the page an assertion may have left goes
        // first.
        unlink((std::string(dir) + "/assert.html").c_str());
        rmdir(dir);
    }
};

TEST_F(RegexpTest, FieldsSeparatedBySemicolons)
{
    Regexp r("([^;]*);([^;]*);?(.*)?");
    ASSERT_NE(r.program, nullptr);
    ASSERT_EQ(r.match("alpha;beta;gamma delta"), 1);
    EXPECT_EQ(r.matched, 1);
    EXPECT_STREQ(r.getMatch(1), "alpha");
    EXPECT_STREQ(r.getMatch(2), "beta");
    EXPECT_STREQ(r.getMatch(3), "gamma delta");
    EXPECT_STREQ(r.getMatch(0), "alpha;beta;gamma delta");
    // "alpha;" takes offsets 0 to 5, so "beta" starts at 6; the end offset 10 is one past its last
    // character.
    EXPECT_EQ(r.subjectOffset(2), 6);
    EXPECT_EQ(r.subjectEndOffset(2), 10);

    char buf[8];
    // At most 3 characters, starting 2 into the group: "gamma delta" gives "mma". The limit does
    // not count the terminating zero, so 7 is the most this buffer of 8 can take.
    EXPECT_EQ(r.getMatch(3, buf, 3, 2), buf);
    EXPECT_STREQ(buf, "mma");
    // A start past the end of the group is no error: the buffer comes back empty. A group the
    // pattern does not have gives null instead.
    EXPECT_EQ(r.getMatch(3, buf, 7, 50), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(r.getMatch(4, buf, 7), nullptr);
    EXPECT_EQ(assertions, 0);
}

TEST_F(RegexpTest, NewlineAlternativesAndWordMarks)
{
    // A newline in a pattern separates alternatives, just as '|' does.
    Regexp words("fort\nisland");
    EXPECT_EQ(words.match("my island"), 1);
    EXPECT_EQ(words.subjectOffset(0), 3);
    EXPECT_EQ(words.match("a fort"), 1);
    EXPECT_EQ(words.match("forest"), 0);

    Regexp start("\\<abc");
    EXPECT_EQ(start.match("abc"), 1);
    EXPECT_EQ(start.match("x abc"), 1);
    EXPECT_EQ(start.subjectOffset(0), 2);
    EXPECT_EQ(start.match("xabc"), 0);
    // The underscore counts as a word character, so no word starts after it.
    EXPECT_EQ(start.match("_abc"), 0);

    Regexp end("abc\\>");
    EXPECT_EQ(end.match("abc"), 1);
    EXPECT_EQ(end.match("abc,d"), 1);
    EXPECT_EQ(end.match("abcd"), 0);
    EXPECT_EQ(assertions, 0);
}

TEST_F(RegexpTest, SubMatchesOfTheSuccessfulPath)
{
    Regexp r("(a)|(b)");
    ASSERT_EQ(r.match("xb"), 1);
    char buf[8] = "junk";
    // Group 1 lies on the alternative that was not taken. The result is null, yet the buffer is
    // still emptied, which the "junk" in it makes visible.
    EXPECT_EQ(r.getMatch(1, buf, 7), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(r.getMatch(2, buf, 7), "b");
    // matchOffset counts from the start of the whole match, subjectOffset from the start of the
    // subject. In "xb" the match starts at 1, so group 2 has offsets 0 and 1; an unused group has
    // -1.
    EXPECT_EQ(r.matchOffset(1), -1);
    EXPECT_EQ(r.matchOffset(2), 0);
    EXPECT_EQ(r.subjectOffset(2), 1);

    ASSERT_EQ(r.match("zzz"), 0);
    // A failed match leaves nothing of the earlier one behind: even group 0 is gone.
    EXPECT_EQ(r.getMatch(0, buf, 7), nullptr);
    EXPECT_EQ(r.subjectOffset(0), -1);

    Regexp dated("([0-9]+)-([0-9]+)");
    ASSERT_EQ(dated.match("on 12-345 x"), 1);
    // The match "12-345" starts at 3 and "345" at 6 in the subject, hence 6 - 3 = 3.
    EXPECT_EQ(dated.matchOffset(2), 3);
    EXPECT_EQ(dated.subjectOffset(2), 6);
    EXPECT_EQ(assertions, 0);
}

TEST_F(RegexpTest, CompileErrors)
{
    std::string big(40000, 'a');
    // Each pattern must raise exactly one assertion and leave program null. The object can still
    // be used after that: match returns 0.
    const char* patterns[] = {
        "a**",         // quantifier after a quantifier
        "(a*)*",       // '*' on an operand that can be empty
        "(\\<)+",      // the same with '+'
        "*a",          // nothing before the quantifier
        "a|+",         // the same after an alternative
        "(a",          // unmatched parenthesis
        "a)",          // text left after the pattern
        "[z-a]",       // range end below its start
        "[abc",        // unmatched '['
        "abc\\",       // backslash at the very end
        "(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)",  // more than nine groups
        big.c_str(),   // program too large
        nullptr,       // no pattern
    };
    for (const char* p : patterns) {
        assertions = 0;
        Regexp r(p);
        // The message is cut to 40 characters, or a failure would print all 40000 of the big
        // pattern.
        EXPECT_EQ(r.program, nullptr) << (p ? std::string(p).substr(0, 40) : "null");
        EXPECT_EQ(assertions, 1) << (p ? std::string(p).substr(0, 40) : "null");
        // Matching without a program is an assertion too, and fails.
        EXPECT_EQ(r.match("aaa"), 0);
        EXPECT_EQ(assertions, 2);
    }
    // These compile.
    for (const char* p : {"(a*)?", "[]a]", "[-a]", "[a-]", "[^]x]", "a?b?", "(1)(2)(3)(4)(5)(6)(7)(8)(9)", ""}) {
        // "(a*)?" is accepted although "(a*)*" is not, since '?' does not repeat its operand. In a
        // set, ']' stands for itself when it comes first, also after '^', and '-' when it is first
        // or last.
        assertions = 0;
        Regexp r(p);
        EXPECT_NE(r.program, nullptr) << p;
        EXPECT_EQ(assertions, 0) << p;
    }
    Regexp ok("a");
    assertions = 0;
    EXPECT_EQ(ok.match(nullptr), 0);
    EXPECT_EQ(assertions, 1);
}

TEST_F(RegexpTest, HintsAndProgramLayout)
{
    Regexp lit("abc");
    ASSERT_NE(lit.program, nullptr);
    EXPECT_EQ(lit.program->code()[0], Regexp::MAGIC);
    // regstart holds the character that a match has to begin with, and is 0 where there is no
    // single one, as in "ab|cd" below.
    EXPECT_EQ(lit.program->regstart, 'a');
    EXPECT_EQ(lit.program->reganch, 0);
    EXPECT_EQ(lit.program->regmust, nullptr);

    Regexp anchored("^x+y");
    EXPECT_EQ(anchored.program->reganch, 1);
    EXPECT_EQ(anchored.match("xxy"), 1);
    EXPECT_EQ(anchored.match(" xxy"), 0);

    // "x*" can match nothing, so no first character is certain. regmust then names a literal that
    // each match contains: "hello", the longer of "hello" and "wor".
    Regexp must("x*hello.*wor");
    ASSERT_NE(must.program->regmust, nullptr);
    EXPECT_STREQ(must.program->regmust, "hello");
    EXPECT_EQ(must.program->regmlen, 5);
    EXPECT_EQ(must.match("say hello world"), 1);
    EXPECT_EQ(must.match("say hullo world"), 0);

    Regexp two("ab|cd");
    EXPECT_EQ(two.program->regstart, 0);
}

TEST_F(RegexpTest, LongSubjectsDoNotExhaustTheStack)
{
    std::string s(200000, 'a');
    Regexp loop("(a|b)*c");
    // Too deep to follow: refused with a trace line instead of a crash.
    EXPECT_EQ(loop.match((s + "c").c_str()), 0);
    std::string moderate = std::string(1000, 'b') + "c";
    EXPECT_EQ(loop.match(moderate.c_str()), 1);
    // A repeated group keeps its last round: the 1000th 'b', at offset 999.
    EXPECT_EQ(loop.subjectOffset(1), 999);
    // A star on a single character copes with the same length that the repeated group could not.
    Regexp star("a*$");
    EXPECT_EQ(star.match(s.c_str()), 1);
    EXPECT_EQ(star.subjectEndOffset(0), 200000);
}

// About 1 KB of words and numbers without a match of "[0-9]+:[0-9]+" or
// "(foo|bar)baz"; with colons, the literal both need is there.
const std::string& noMatchText(bool colons)
{
    // Filled on first use and not changed afterwards, so the c_str() pointers in the case table
    // below stay valid.
    static std::string texts[2];
    std::string& s = texts[colons];
    if (s.empty()) {
        static const char* words[] = {"the", "foo", "bar", "bazaar", "unit", "12", "345", "barn", "food", "7", "ba"};
        // A fixed seed gives the same text in each run. Unsigned arithmetic wraps, so the overflow
        // in the step is well defined.
        unsigned r = 99;
        while (s.size() < 1024) {
            r = r * 1103515245u + 12345u;
            s += words[(r >> 16) % 11];
            // The colon comes after about one word in five and has a space on both sides, so
            // digits never touch it. The space after each word likewise keeps "foo" and "bar"
            // apart from the "baz" in "bazaar".
            s += colons && (r >> 8) % 5 == 0 ? " : " : " ";
        }
    }
    return s;
}

// Regexp and the C library's extended regular expressions agree on the
// syntax both have, where leftmost-first and leftmost-longest coincide.
TEST_F(RegexpTest, AgreesWithPosixExtended)
{
    // A pattern belongs here only if both engines read it alike. The word marks \\< and \\> are
    // GNU extensions, so those rows need a C library that has them.
    struct Case {
        const char* pattern;
        std::vector<const char*> subjects;
    } cases[] = {
        {"abc", {"abc", "xxabcxx", "ab", ""}},
        {"a.c", {"abc", "a\nc", "ac", "zzaxc"}},
        {"a*b", {"b", "aaab", "caab", "aaa"}},
        {"a+b", {"b", "aaab", "caab", "ab"}},
        {"ab?c", {"ac", "abc", "abbc", "xabcx"}},
        {"^abc", {"abc", "xabc", "abcabc"}},
        {"abc$", {"abc", "abcx", "xxabc"}},
        {"^$", {"", "a"}},
        {"[a-c]+", {"xxbcaz", "zzz", "c"}},
        {"[^;]*;", {"ab;cd;", ";", "abc"}},
        {"([^;]*);([^;]*);?(.*)", {"a;b;c", "a;b", ";;", "alpha;beta;gamma"}},
        {"(a|b)*c", {"ababc", "c", "abab", "xbac"}},
        {"(ab)+", {"ababab", "aab", "ba"}},
        {"x(y)?z", {"xz", "xyz", "xyyz"}},
        {"(a*)b", {"aab", "b", "caaab"}},
        {"[]a]+", {"]a]x", "b"}},
        {"[-a]+", {"x-a-y"}},
        {"[a-]+", {"x-a-y"}},
        {"a\\.b", {"a.b", "axb"}},
        {"(foo|bar)baz", {"barbaz", "foobaz", "fobaz", "xxfoobazyy"}},
        {"h(e|a)llo", {"hello", "hallo", "hullo"}},
        {"[0-9]+\\.[0-9]*", {"v1.25", "12.", "1,2"}},
        {"([a-z]+)=([0-9]+)", {"key=42", "=5", "Ab=cd ef=12"}},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", {"abcdefghi", "xabcdefghix", "abcdefgh"}},
        {"(.*)b", {"abab", "b", "aaa"}},
        {"((a)b)+", {"ababx", "b"}},
        {"(x|y)(z*)", {"yzz", "xa", "q"}},
        {"c(a|b)?d", {"cd", "cad", "cbd", "cabd"}},
        {"[^a-z]+", {"abc123def", "abc"}},
        // Word marks, and positions skipped by the first character a match can take.
        {"\\<word\\>", {"swordfish wordy word.", "keyword words", "word", "a word_ b", "sword"}},
        {"\\<(ab|cd)\\>", {"xab cd", "abcd ab", "cdab"}},
        {"x*y", {"xxxy", "zzzy", "xxx"}},
        {"(a|b*)c", {"bbbc", "zc", "zzz"}},
        {"[^a-y]z", {"aazz", "az", "z"}},
        {"(x?)(y?)z", {"z", "yz", "ab"}},
        {"[0-9]+:[0-9]+", {noMatchText(false).c_str(), noMatchText(true).c_str(), "at 12:30", "1:"}},
        {"(foo|bar)baz", {noMatchText(false).c_str(), noMatchText(true).c_str(), "a foobarbaz"}},
    };
    int compared = 0;
    for (const Case& c : cases) {
        regex_t posix;
        // Without REG_NEWLINE '.' also matches a newline, which the subject "a\nc" depends on.
        ASSERT_EQ(regcomp(&posix, c.pattern, REG_EXTENDED), 0) << c.pattern;
        Regexp ours(c.pattern);
        ASSERT_NE(ours.program, nullptr) << c.pattern;
        for (const char* s : c.subjects) {
            regmatch_t m[Regexp::NSUBEXP];
            // regexec returns 0 for a match, so this turns it into the 1 or 0 that match returns.
            int theirs = regexec(&posix, s, Regexp::NSUBEXP, m, 0) == 0;
            ASSERT_EQ(ours.match(s), theirs) << c.pattern << " on " << s;
            // Without a match there are no offsets to compare, and the contents of m mean nothing.
            if (!theirs)
                continue;
            // Group 0 is the whole match. Groups that took no part are compared too: for "x(y)?z"
            // on "xz" both sides must give -1 for group 1.
            for (int i = 0; i < Regexp::NSUBEXP; ++i) {
                EXPECT_EQ(ours.subjectOffset(i), (int)m[i].rm_so) << c.pattern << " on " << s << " group " << i;
                EXPECT_EQ(ours.subjectEndOffset(i), (int)m[i].rm_eo) << c.pattern << " on " << s << " group " << i;
            }
            compared += 1;
        }
        regfree(&posix);
    }
    // Only subjects that matched are counted, so the test cannot pass with hardly any offsets
    // compared.
    EXPECT_GT(compared, 40);
    EXPECT_EQ(assertions, 0);
}

}  // namespace
