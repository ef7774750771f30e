// Regexp::match beside glibc regexec (REG_EXTENDED) on the same subjects,
// in the same run: subjects of 1 KB without a match, and a word search.
#include <benchmark/benchmark.h>
#include <regex.h>

#include <string>

#include "bench/beside.h"
#include "shell/regexp.h"

namespace {

// About 1 KB of words and numbers; no "digits:digits", no "foobaz"/"barbaz".
// With colons the literal ':' stands in the text, so no prefilter answers.
std::string noMatchText(bool colons = false)
{
    static const char* words[] = {"the", "foo", "bar", "bazaar", "unit", "moves", "12", "to", "345", "barn",
                                  "food", "of", "island", "7", "ba", "az", "fo", "rain", "wind", "2000"};
    std::string s;
    unsigned r = 99;
    while (s.size() < 1024) {
        r = r * 1103515245u + 12345u;
        s += words[(r >> 16) % 20];
        s += (r >> 8) % 7 == 0 ? (colons ? " : " : ", ") : " ";
    }
    s.resize(1024);
    return s;
}

// 200 characters in which "word" stands alone only at the end.
std::string wordText()
{
    std::string s;
    static const char* words[] = {"swordfish", "wordy", "keyword", "words", "sword", "crossword", "afterwords"};
    unsigned r = 7;
    while (s.size() < 194) {
        r = r * 1103515245u + 12345u;
        s += words[(r >> 16) % 7];
        s += ' ';
    }
    s.resize(194);
    s += " word.";
    return s;
}

void matchBeside(benchmark::State& state, const char* pattern, const std::string& text, int expected,
                 size_t groups = 1)
{
    Regexp ours(pattern);
    regex_t peer;
    if (regcomp(&peer, pattern, REG_EXTENDED) != 0) {
        state.SkipWithError("regcomp");
        return;
    }
    regmatch_t m[Regexp::NSUBEXP];
    if (ours.match(text.c_str()) != expected || (regexec(&peer, text.c_str(), groups, m, 0) == 0) != (expected == 1)) {
        state.SkipWithError("the two disagree with the expected answer");
        regfree(&peer);
        return;
    }
    runBeside(
        state, [&] { benchmark::DoNotOptimize(ours.match(text.c_str())); },
        [&] { benchmark::DoNotOptimize(regexec(&peer, text.c_str(), groups, m, 0)); }, 4);
    regfree(&peer);
}

void BM_RegexpNoMatch1K_Digits_vsRegexec(benchmark::State& st)
{
    matchBeside(st, "[0-9]+:[0-9]+", noMatchText(), 0);
}
BENCHMARK(BM_RegexpNoMatch1K_Digits_vsRegexec);

void BM_RegexpNoMatch1K_DigitsColons_vsRegexec(benchmark::State& st)
{
    matchBeside(st, "[0-9]+:[0-9]+", noMatchText(true), 0);
}
BENCHMARK(BM_RegexpNoMatch1K_DigitsColons_vsRegexec);

void BM_RegexpNoMatch1K_Alternation_vsRegexec(benchmark::State& st)
{
    matchBeside(st, "(foo|bar)baz", noMatchText(), 0);
}
BENCHMARK(BM_RegexpNoMatch1K_Alternation_vsRegexec);

void BM_RegexpWord200_vsRegexec(benchmark::State& st) { matchBeside(st, "\\<word\\>", wordText(), 1); }
BENCHMARK(BM_RegexpWord200_vsRegexec);

// A field pattern of the configuration texts, with its sub-matches.
void BM_RegexpFields_vsRegexec(benchmark::State& st)
{
    matchBeside(st, "([^;]*);([^;]*);?(.*)?", "fortName;Blue Keep;island 12 of the northern chain", 1, 4);
}
BENCHMARK(BM_RegexpFields_vsRegexec);

}  // namespace
