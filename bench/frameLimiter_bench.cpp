// The frame limiter over 1,000 presents at "maxFPS" 75: the mean interval
// beside the frame time (13.33 ms) and beside a limiter on a whole-
// millisecond clock, with the processor time each spends waiting.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "display/Renderer.h"
#include "display/Screen.h"
#include "platform/ptime.h"
#include "game/ClientMain.h"
#include "shell/options.h"

namespace {

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The same wait on a clock of whole milliseconds: sleep to the last
// millisecond, then spin until the count has moved on far enough.
void presentOnMillisecondClock(uint32_t& last, double frameTime)
{
    for (;;) {
        double left = frameTime - (double)(uint32_t)(plat::tickMs() - last) / 1000.0;
        if (left <= 0)
            break;
        if (left > 0.001)
            plat::sleepUs((uint32_t)((left - 0.001) * 1e6));
    }
    last = plat::tickMs();
}

struct Figures {
    double meanMs, minMs, maxMs, cpuMsPerFrame;
};

template <class Present>
Figures measure(int frames, Present present)
{
    std::vector<double> at;
    at.reserve(size_t(frames) + 1);
    double cpu0 = threadCpuSeconds();
    for (int i = 0; i <= frames; ++i) {
        present();
        at.push_back(plat::monotonicSeconds());
    }
    double cpu = threadCpuSeconds() - cpu0;
    double lo = 1e9, hi = 0;
    for (size_t i = 1; i < at.size(); ++i) {
        lo = std::min(lo, at[i] - at[i - 1]);
        hi = std::max(hi, at[i] - at[i - 1]);
    }
    return Figures{(at.back() - at.front()) * 1000.0 / frames, lo * 1000.0, hi * 1000.0, cpu * 1000.0 / (frames + 1)};
}

void BM_FrameLimiterMeanAt75(benchmark::State& state)
{
    const int frames = (int)state.range(0);
    int savedMaxFps = maxFPS;
    uint32_t savedFlags = screenModeFlags;
    Renderer* savedRenderer = theRenderer;
    theRenderer = nullptr;
    screenModeFlags = 0;  // windowed: the limiter always runs
    maxFPS = 75;
    Figures ours{}, peer{};
    for (auto _ : state) {
        lastPresentTime = 0;
        ours = measure(frames, [] { presentFrame(); });
        uint32_t last = plat::tickMs();
        peer = measure(frames, [&] { presentOnMillisecondClock(last, 1.0 / 75); });
    }
    state.counters["frame_ms"] = 1000.0 / 75;
    state.counters["ours_mean_ms"] = ours.meanMs;
    state.counters["ours_min_ms"] = ours.minMs;
    state.counters["ours_max_ms"] = ours.maxMs;
    state.counters["ours_cpu_ms"] = ours.cpuMsPerFrame;
    state.counters["wholems_mean_ms"] = peer.meanMs;
    state.counters["wholems_cpu_ms"] = peer.cpuMsPerFrame;
    lastPresentTime = 0;
    theRenderer = savedRenderer;
    screenModeFlags = savedFlags;
    maxFPS = savedMaxFps;
}
BENCHMARK(BM_FrameLimiterMeanAt75)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
