// The type table load and the shape encoder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/VeltType.h"
#include "display/shape.h"

namespace {

// The data folder: $QM_DATA_DIR, else "d" under the working directory
// (the build folder).
const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    // A variable that is set but empty counts as unset.
    return d && *d ? d : "d";
}

void BM_LoadTypes(benchmark::State& state)
{
    for (auto _ : state) {
        bool ok = loadTypesFrom(dataDir(), false);
        benchmark::DoNotOptimize(ok);
        // SkipWithError does not leave the loop by itself, hence the break; freeTypes still runs
        // after a failed load.
        if (!ok) {
            state.SkipWithError("the data set did not load");
            break;
        }
    }
    freeTypes();
}
BENCHMARK(BM_LoadTypes)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EncodeSprite(benchmark::State& state)
{
    const int w = 64, h = 64;
    std::vector<uint8_t> px(w * h, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int dx = x - 32, dy = y - 32;
            // A disc of radius 30 about (32, 32); a pixel at exactly 30, such as (32, 2), stays 0.
            // About a quarter of its pixels get a random byte, which breaks up the runs of 40 to
            // 47 that change every eight columns.
            if (dx * dx + dy * dy < 900)
                px[y * w + x] = uint8_t(rng() % 4 == 0 ? rng() : 40 + (x / 8));
        }
    // Two bytes for each pixel plus 40 more: 8,232 bytes for 64 by 64.
    std::vector<uint8_t> out(16 + 24 + w * h * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 0, 32, 60, out.data()));
    // Counts source pixels, not the encoded bytes.
    state.SetBytesProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_EncodeSprite);

} // namespace
