// Times our routine and its peer alternately in the same benchmark run and
// reports both per call and their ratio (ours / peer).
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

template <class Ours, class Peer>
void runBeside(benchmark::State& state, Ours ours, Peer peer, int reps = 8)
{
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, peerNs = 0;
    long calls = 0;
    bool peerFirst = false;
    for (auto _ : state) {
        auto timed = [&](auto& f) {
            auto a = Clock::now();
            for (int i = 0; i < reps; ++i)
                f();
            benchmark::ClobberMemory();
            return std::chrono::duration<double, std::nano>(Clock::now() - a).count();
        };
        // Alternate the order so neither side always meets a warm cache.
        if (peerFirst) {
            peerNs += timed(peer);
            oursNs += timed(ours);
        } else {
            oursNs += timed(ours);
            peerNs += timed(peer);
        }
        peerFirst = !peerFirst;
        calls += reps;
    }
    if (calls == 0 || peerNs <= 0)
        return;
    state.counters["ours_ns"] = oursNs / double(calls);
    state.counters["peer_ns"] = peerNs / double(calls);
    state.counters["ratio"] = oursNs / peerNs;
}
