// Text drawing: a screenful of 30 lines of 80 characters, against the frame
// budget of the default frame limiter (75 frames a second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/Font.h"
#include "display/Screen.h"

namespace {

// Each benchmark here needs the fonts and may run first or alone under a filter. The library also
// calls a benchmark function repeatedly while it looks for an iteration count, so the static flag
// keeps the build to one per process.
void prepareFonts()
{
    static bool done = false;
    if (done)
        return;
    // Built once in a directory of its own, which goes again at once: the
    // fonts live in memory.
    char dir[] = "/tmp/qm-fontbench-XXXXXX";
    // mkdtemp writes the real name over the Xs, so dir must be a writable array.
    if (mkdtemp(dir))
        setFontCacheDirectory(dir);
    buildFonts("Arial");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    setFontCacheDirectory("");
    done = true;
}

void textScreen(benchmark::State& state, int font, int flags)
{
    prepareFonts();
    std::vector<uint8_t> frame(640 * 480);
    screenWindow = RasterWindow{frame.data(), 639, 479, 1, 1};
    screenPane = RasterPane{&screenWindow, 0, 0, 639, 479};
    std::string lines[30];
    // Codes run from 33 to 126, printable with no space or NUL: i = 2, c = 10 gives 33 + 144 % 94
    // = 83, 'S'.
    for (int i = 0; i < 30; ++i)
        for (int c = 0; c < 80; ++c)
            lines[i] += char(' ' + 1 + (i * 7 + c * 13) % 94);
    TextContext ctx;
    ctx.font = font;
    ctx.colour = 15;
    ctx.flags = flags;
    ctx.shadowDx = ctx.shadowDy = 1;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i)
            drawText(lines[i].c_str(), 0, i * 16, ctx);
        // Makes the pixels count as used, so the drawing cannot be optimised away.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    const double frameBudget = 1.0 / 75;
    // The flags yield time / (iterations * budget): 1 ms per screen shows as 0.075.
    state.counters["frame_budget_share"] =
        benchmark::Counter(frameBudget, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The globals point into frame, which is freed on return, so they are cleared first.
    screenWindow = RasterWindow{};
    screenPane = RasterPane{};
}

void BM_Text30x80(benchmark::State& state) { textScreen(state, 5, 0); }
void BM_Text30x80Shadow(benchmark::State& state) { textScreen(state, 5, TEXT_DROP_SHADOW); }
void BM_Text30x80Outline(benchmark::State& state) { textScreen(state, 5, TEXT_OUTLINE); }
void BM_TextExtent30x80(benchmark::State& state)
{
    prepareFonts();
    std::string line(80, 'm');
    TextContext ctx;
    ctx.font = 5;
    for (auto _ : state)
        for (int i = 0; i < 30; ++i) {
            int w, h;
            textExtent(line.c_str(), &w, &h, ctx);
            benchmark::DoNotOptimize(w);
        }
}

}  // namespace

BENCHMARK(BM_Text30x80);
BENCHMARK(BM_Text30x80Shadow);
BENCHMARK(BM_Text30x80Outline);
BENCHMARK(BM_TextExtent30x80);
