// The mixer: a frame's worth of output from many playing buffers.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/paudio.h"

static void BM_MixPlayingBuffers(benchmark::State& state)
{
    const int buffers = (int)state.range(0);
    std::vector<uint8_t> clip(22050, 100);
    plat::AudioBuffer* first = plat::createBuffer(plat::AudioFormat{1, 22050, 8}, clip.data(), clip.size());
    std::vector<plat::AudioBuffer*> all{first};
    for (int i = 1; i < buffers; ++i)
        all.push_back(plat::duplicateBuffer(first));
    for (int i = 0; i < buffers; ++i) {
        // Pans step by 1000 from -8000, so one buffer plays at -8000 and sixteen spread up to
        // 7000.
        plat::setBufferPan(all[(size_t)i], i * 1000 - 8000);
        plat::playBuffer(all[(size_t)i], true);
    }
    // Each of the 1024 frames asked of mixAudio takes two samples here, 2048 in all.
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        plat::mixAudio(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are output frames, not frames times buffers, so the rates for 1 and 16 buffers show
    // the cost of the extra buffers directly.
    state.SetItemsProcessed(state.iterations() * 1024);
    plat::closeAudio();
}
BENCHMARK(BM_MixPlayingBuffers)->Arg(1)->Arg(16);
