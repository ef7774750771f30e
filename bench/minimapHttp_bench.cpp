// The sky overview's full rebuild over a busy board, and the file server's
// share of a frame: idle, and while 200 clients fetch files at once.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/Kernel.h"
#include "core/spot.h"
#include "core/squid.h"
#include "net/httpServer.h"
#include "screens/minimap.h"

namespace {

void BM_MinimapFullRebuild(benchmark::State& st)
{
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    clearSpotArray();
    for (int y = 0; y < SPOT_SIZE; ++y)
        for (int x = 0; x < SPOT_SIZE; ++x)
            if (((x / 9) + (y / 7)) % 3 != 0)
                addSpotFlags(x, y, SPOT_ISLAND);
    for (auto _ : st) {
        rebuildMinimapImage();
        benchmark::DoNotOptimize(minimapImage());
    }
    resetMinimap();
}
BENCHMARK(BM_MinimapFullRebuild)->Unit(benchmark::kMicrosecond);

std::string makeRoot()
{
    char tmpl[] = "/tmp/qmhttpbench-XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    FILE* f = fopen((dir + "/page.html").c_str(), "wb");
    std::string body(20000, 'x');
    if (f) {
        fwrite(body.data(), 1, body.size(), f);
        fclose(f);
    }
    return dir;
}

void BM_HttpPollNoRequest(benchmark::State& st)
{
    std::string root = makeRoot();
    HttpServer* s = startHttpServer(0, root.c_str());
    if (!s) {
        st.SkipWithError("no server");
        return;
    }
    for (auto _ : st)
        pollHttpServer(s);
    stopHttpServer(s);
}
BENCHMARK(BM_HttpPollNoRequest);

// One fetch over a blocking socket; true when a whole answer came.
bool fetch(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0) {
        const char req[] = "GET /page.html HTTP/1.0\r\n\r\n";
        if (send(fd, req, sizeof req - 1, MSG_NOSIGNAL) == (ssize_t)(sizeof req - 1)) {
            char buf[8192];
            size_t total = 0;
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
                total += (size_t)n;
            ok = total > 20000;
        }
    }
    close(fd);
    return ok;
}

// Each iteration is one frame's poll while 200 clients keep fetching; the
// counters give the longest and the mean poll and the answers served.
void BM_HttpFrameUnder200Clients(benchmark::State& st)
{
    std::string root = makeRoot();
    HttpServer* s = startHttpServer(0, root.c_str());
    if (!s) {
        st.SkipWithError("no server");
        return;
    }
    int port = httpServerPort(s);
    std::atomic<bool> running{true};
    std::atomic<long> served{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 200; ++i)
        clients.emplace_back([&] {
            while (running)
                if (fetch(port))
                    ++served;
        });
    double longest = 0, sum = 0;
    long frames = 0;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        pollHttpServer(s);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        longest = std::max(longest, us);
        sum += us;
        ++frames;
    }
    running = false;
    // The clients finish their last fetch while the server is still polled.
    std::atomic<bool> done{false};
    std::thread pump([&] {
        while (!done)
            pollHttpServer(s);
    });
    for (std::thread& t : clients)
        t.join();
    done = true;
    pump.join();
    st.counters["longest_poll_us"] = longest;
    st.counters["mean_poll_us"] = frames ? sum / (double)frames : 0;
    st.counters["answers"] = (double)served.load();
    stopHttpServer(s);
}
BENCHMARK(BM_HttpFrameUnder200Clients)->Iterations(2000)->UseRealTime();

}  // namespace
