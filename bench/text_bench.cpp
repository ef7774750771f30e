/*
 * Times the text helpers: a trace line that is dropped, one that is printed, a positional format
 * and a regular expression match. The trace benchmarks change the trace module's globals for the
 * length of their loops and put them back afterwards, since later benchmarks share them.
 */
#include <benchmark/benchmark.h>

#include <cstdio>

#include "shell/regexp.h"
#include "shell/statstr.h"
#include "shell/trace.h"

// A line on a channel above the trace level costs only the comparisons.
static void BM_TraceDropped(benchmark::State& state)
{
    int saved = tracelevel;
    tracelevel = 9;
    for (auto _ : state)
        benchmark::DoNotOptimize(trace(TRACE_GENERAL, "dropped %d %s\n", 1, "x"));
    tracelevel = saved;
}
BENCHMARK(BM_TraceDropped);

static void BM_TracePrinted(benchmark::State& state)
{
    // The null device swallows the output, so formatting is measured without a terminal or disk.
    FILE* sink = fopen("/dev/null", "w");
    FILE* saved = traceStream;
    int chat = sendDebugToChat;
    traceStream = sink;
    sendDebugToChat = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(trace(TRACE_GENERAL, "~b~rsquid %d at %d,%d\n", 14001, 30, 40));
    // The old stream goes back before sink is closed, so traceStream does not point at a closed
    // file.
    traceStream = saved;
    sendDebugToChat = chat;
    fclose(sink);
}
BENCHMARK(BM_TracePrinted);

static void BM_StrFormatPositional(benchmark::State& state)
{
    // As a translated format arrives: not a literal.
    static const char* format = "%1!s! owns %0!d! islands";
    char buf[128];
    // The numbers in the format count arguments from 0, so this gives "Ann owns 3 islands".
    for (auto _ : state)
        benchmark::DoNotOptimize(strFormat(buf, sizeof buf, format, 3, "Ann"));
}
BENCHMARK(BM_StrFormatPositional);

static void BM_RegexpFields(benchmark::State& state)
{
    // Built once outside the loop, so only matching is timed.
    Regexp r("([^;]*);([^;]*);?(.*)?");
    const char* line = "fortName;Blue Keep;island 12 of the northern chain";
    for (auto _ : state)
        benchmark::DoNotOptimize(r.match(line));
}
BENCHMARK(BM_RegexpFields);
