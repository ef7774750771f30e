// Zackets through a loopback TCP link with bundling, beside a plain
// send/recv loop that moves the same bytes over the same kind of socket.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/benchState.h"
#include "bench/beside.h"
#include "game/zacketHandlers.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"
#include "shell/trace.h"

namespace {

// One pass is 500 fixed zackets of 12 bytes and 500 variable ones of 8 + 44 = 52, so 6,000 +
// 26,000 = 32,000 bytes, or 32,004 with the bundle's own header.
constexpr int ZACKETS_PER_PASS = 1000;
constexpr int FIXED_TYPE = 66;     // 12 bytes
constexpr int VARIABLE_TYPE = 85;  // 8 + count
constexpr int VARIABLE_COUNT = 44;

// Handler calls in the current pass. Each path that dispatches sets it to 0 first, because the
// receive loops compare it with ZACKETS_PER_PASS and a count left from the pass before would end
// them early.
long dispatched = 0;

void count(int, Transceiver*, const uint8_t*, size_t) { ++dispatched; }

// Both ends of one loopback link, driven by a single thread. The benchmarks use the two pointers
// only after open() has returned true.
struct TcpPair {
    NetSocket listener;
    Transceiver* client = nullptr;
    Transceiver* server = nullptr;

    bool open()
    {
        NetAddress a;
        a.parse("tcp,127.0.0.1:0,sn");
        if (!listener.open(a))
            return false;
        NetAddress c;
        // The listener was opened on port 0, so the system chose the port and it is known only
        // now. That is why the listener has to open before the client.
        c.parse("tcp,127.0.0.1:0,cnb", listener.address.port());
        client = new Transceiver(0, c, LINK_BUFFER);
        // No other thread serves the far end, so this one polls: accept() until it returns
        // nonzero, then isConnected() below.
        while (listener.accept() == 0) {
        }
        server = new Transceiver(3, listener, LINK_BUFFER);
        client->id = 9;
        while (client->socket.isConnected() == 0) {
        }
        client->receive();
        server->receive();
        // Buffering goes on last, after each end has run receive() once. From here on write()
        // gathers zackets until flush().
        client->setBuffered(1);
        return client->socket.isOpen() && server->socket.isOpen();
    }
    ~TcpPair()
    {
        releaseTransceiver(client);
        releaseTransceiver(server);
    }
};

// Builds the zackets once, outside the timed loops, alternating the two types so that neighbours
// differ in type and length. *bytes gets the sum of their lengths, without the bundle header.
std::vector<std::vector<uint8_t>> passZackets(size_t* bytes)
{
    std::vector<std::vector<uint8_t>> out;
    *bytes = 0;
    for (int i = 0; i < ZACKETS_PER_PASS; ++i) {
        std::vector<uint8_t> z;
        if (i & 1) {
            // The fill covers the whole zacket, then the header and the count at offset 4
            // overwrite its start. What stays is 44 payload bytes of 0x33 from offset 8, matching
            // the count.
            z.assign(8 + VARIABLE_COUNT, 0x33);
            Zacket::initHeader(VARIABLE_TYPE, 8 + VARIABLE_COUNT, 1, 0, z.data());
            put32(z.data() + 4, VARIABLE_COUNT);
        } else {
            z.assign(12, 0x44);
            Zacket::initHeader(FIXED_TYPE, 12, 1, 0, z.data());
        }
        *bytes += z.size();
        out.push_back(z);
    }
    return out;
}

// The tables are allocated before types are registered in them, and count() is attached last.
// Without it dispatched would stay at 0 and the receive loops would not end.
void setUpRegistry()
{
    tracelevel = 0;
    allocZacketTables();
    registerZacketTypes();
    initTransceivers();
    registerZacketHandler(FIXED_TYPE, 1, &count);
    registerZacketHandler(VARIABLE_TYPE, 1, &count);
}

void BM_ZacketsThroughLoopbackTcp(benchmark::State& state)
{
    // Declared first, so it is destroyed last, after pair has released both transceivers.
    KeepProgramFlags keep;
    setUpRegistry();
    TcpPair pair;
    if (!pair.open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    size_t bytes = 0;
    std::vector<std::vector<uint8_t>> zackets = passZackets(&bytes);
    // Each pass timed by step: the writes into the bundle, the flush (one
    // send), the receive (the reads, the checks and the handler calls).
    using Clock = std::chrono::steady_clock;
    double writeNs = 0, flushNs = 0, receiveNs = 0;
    for (auto _ : state) {
        dispatched = 0;
        auto start = Clock::now();
        for (const auto& z : zackets)
            pair.client->write(z.data());
        auto written = Clock::now();
        pair.client->flush();
        auto flushed = Clock::now();
        // TCP may hand over the bundle in several pieces, so receive() runs until count() has seen
        // all 1,000 zackets, not just once.
        while (dispatched < ZACKETS_PER_PASS)
            pair.server->receive();
        auto received = Clock::now();
        writeNs += std::chrono::duration<double, std::nano>(written - start).count();
        flushNs += std::chrono::duration<double, std::nano>(flushed - written).count();
        receiveNs += std::chrono::duration<double, std::nano>(received - flushed).count();
    }
    if (state.iterations() > 0) {
        // The sums cover all passes, so dividing gives the mean nanoseconds of each step per pass.
        double passes = (double)state.iterations();
        state.counters["write_ns"] = writeNs / passes;
        state.counters["flush_ns"] = flushNs / passes;
        state.counters["receive_ns"] = receiveNs / passes;
    }
    state.SetItemsProcessed(state.iterations() * ZACKETS_PER_PASS);
    // The 4 added bytes are the bundle header, which makes this the same 32,004 bytes a pass as
    // out.size() in the plain loop.
    state.SetBytesProcessed(state.iterations() * (int64_t)(bytes + 4));
}
BENCHMARK(BM_ZacketsThroughLoopbackTcp);

void BM_PlainSendRecvSameBytes(benchmark::State& state)
{
    KeepProgramFlags keep;
    setUpRegistry();
    TcpPair pair;
    if (!pair.open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    // The same bundle of bytes, moved by hand over the same two sockets.
    size_t bytes = 0;
    std::vector<std::vector<uint8_t>> zackets = passZackets(&bytes);
    // Leaves 4 bytes in front for the bundle header, which is written after the zackets are
    // appended because it carries the total length.
    std::vector<uint8_t> out(4);
    for (const auto& z : zackets)
        out.insert(out.end(), z.begin(), z.end());
    Zacket::initHeader(ZBundle, (int)out.size(), 0, 0, out.data());
    std::vector<uint8_t> in(out.size());
    int tx = pair.client->socket.handle;
    int rx = pair.server->socket.handle;
    for (auto _ : state) {
        size_t sent = 0;
        // The whole bundle goes out before the first recv on this same thread, so the socket
        // buffers must hold all of it. With MSG_DONTWAIT a full buffer gives -1 instead of
        // blocking; the loop then tries again, and a partial send just moves sent forward.
        while (sent < out.size()) {
            ssize_t n = send(tx, out.data() + sent, out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
        }
        size_t got = 0;
        while (got < in.size()) {
            ssize_t n = recv(rx, in.data() + got, in.size() - got, MSG_DONTWAIT);
            if (n > 0)
                got += (size_t)n;
        }
        benchmark::DoNotOptimize(in.data());
    }
    state.SetItemsProcessed(state.iterations() * ZACKETS_PER_PASS);
    state.SetBytesProcessed(state.iterations() * (int64_t)out.size());
}
BENCHMARK(BM_PlainSendRecvSameBytes);

// Both of the above in one run, alternately: 1,000 zackets written, flushed
// and dispatched beside the same bytes through plain send and recv.
void BM_ZacketsBesidePlainSendRecv(benchmark::State& state)
{
    KeepProgramFlags keep;
    setUpRegistry();
    TcpPair pair;
    if (!pair.open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    size_t bytes = 0;
    std::vector<std::vector<uint8_t>> zackets = passZackets(&bytes);
    std::vector<uint8_t> out(4);
    for (const auto& z : zackets)
        out.insert(out.end(), z.begin(), z.end());
    Zacket::initHeader(ZBundle, (int)out.size(), 0, 0, out.data());
    std::vector<uint8_t> in(out.size());
    int tx = pair.client->socket.handle;
    int rx = pair.server->socket.handle;
    // The three lambdas share the same two sockets, so each must read back all it sent before it
    // returns. Bytes left behind would reach the next one as the start of its own data.
    auto ours = [&] {
        dispatched = 0;
        for (const auto& z : zackets)
            pair.client->write(z.data());
        pair.client->flush();
        while (dispatched < ZACKETS_PER_PASS)
            pair.server->receive();
    };
    auto peer = [&] {
        size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = send(tx, out.data() + sent, out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
        }
        size_t got = 0;
        while (got < in.size()) {
            ssize_t n = recv(rx, in.data() + got, in.size() - got, MSG_DONTWAIT);
            if (n > 0)
                got += (size_t)n;
        }
        benchmark::DoNotOptimize(in.data());
    };
    // The floor of any bundling path, for reference: each zacket copied into
    // one buffer, the same send and recv, then a walk that hands every
    // zacket to its handler with no check at all.
    std::vector<uint8_t> gathered(out.size());
    auto bare = [&] {
        dispatched = 0;
        size_t end = ZACKET_HEADER_LENGTH;
        for (const auto& z : zackets) {
            memcpy(gathered.data() + end, z.data(), z.size());
            end += z.size();
        }
        Zacket::initHeader(ZBundle, (int)end, 0, 0, gathered.data());
        size_t sent = 0;
        while (sent < end) {
            ssize_t n = send(tx, gathered.data() + sent, end - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
        }
        size_t got = 0;
        while (got < end) {
            ssize_t n = recv(rx, in.data() + got, end - got, MSG_DONTWAIT);
            if (n > 0)
                got += (size_t)n;
        }
        // Steps by each zacket's own length: offsets 4, 16, 68, 80 and so on, up to 32,004, where
        // no further header fits. A length below the header size stops the walk, since a length of
        // 0 would never advance it.
        for (size_t at = ZACKET_HEADER_LENGTH; at + ZACKET_HEADER_LENGTH <= got;) {
            const uint8_t* z = in.data() + at;
            int length = Zacket::length(z);
            if (length < ZACKET_HEADER_LENGTH)
                break;
            // count() reads none of its arguments, so id 0 and a null transceiver are enough here.
            zacketTypes[Zacket::type(z)].linkHandler(0, nullptr, z, (size_t)length);
            at += (size_t)length;
        }
    };
    // There is no loop over state here; runBeside is given the three lambdas to run.
    runBeside(state, ours, peer, 1, "bare", bare);
    state.counters["bytes"] = (double)out.size();
}
BENCHMARK(BM_ZacketsBesidePlainSendRecv)->Unit(benchmark::kMicrosecond);

}  // namespace
