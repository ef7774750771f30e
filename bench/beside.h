// Times our routine and its peer alternately in the same benchmark run and
// reports both per call and their ratio (ours / peer).
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// With a second peer (peer2) its time and ratio are reported as well.
struct NoPeer {
    void operator()() const {}
};

template <class Ours, class Peer, class Peer2 = NoPeer>
void runBeside(benchmark::State& state, Ours ours, Peer peer, int reps = 8, const char* peer2Name = nullptr,
               Peer2 peer2 = Peer2())
{
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, peerNs = 0, peer2Ns = 0;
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
        if (peer2Name)
            peer2Ns += timed(peer2);
        peerFirst = !peerFirst;
        calls += reps;
    }
    if (calls == 0 || peerNs <= 0)
        return;
    state.counters["ours_ns"] = oursNs / double(calls);
    state.counters["peer_ns"] = peerNs / double(calls);
    state.counters["ratio"] = oursNs / peerNs;
    if (peer2Name && peer2Ns > 0) {
        state.counters[std::string(peer2Name) + "_ns"] = peer2Ns / double(calls);
        state.counters[std::string("ratio_") + peer2Name] = oursNs / peer2Ns;
    }
}
