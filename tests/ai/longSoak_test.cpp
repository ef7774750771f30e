// Eight computer players alone on one machine for twenty minutes of game
// time on the brains' battle board, headless, the clock stepped 1/30 s a
// frame: the heap in use stays within 10 MB of what it was after the first
// minute, nothing traces "ERROR in " and nothing reports an assertion. The
// frame time's 99th percentile is measured and recorded as a property
// (its goal is checked by the benchmark, never here).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "aiBoardFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_LONG_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_LONG_SOAK_ASAN 1
#endif
#endif
#ifdef QM_LONG_SOAK_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The bytes of heap in use: what the program holds, not what the allocator
// keeps back (the sanitizer's quarantine, the C library's free lists).
long long heapInUse()
{
#ifdef QM_LONG_SOAK_ASAN
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return (long long)m.uordblks + (long long)m.hblkhd;
#endif
}

class LongEightBrainSoak : public AiBoardTest {
protected:
    void SetUp() override
    {
        AiBoardTest::SetUp();
        // Twenty minutes of trace go to a file, not to the heap measured.
        savedStream = traceStream;
        traceFile = tmpfile();
        ASSERT_NE(traceFile, nullptr);
        traceStream = traceFile;
    }
    void TearDown() override
    {
        traceStream = savedStream;
        if (traceFile)
            fclose(traceFile);
        traceFile = nullptr;
        AiBoardTest::TearDown();
    }
    std::string fileTrace()
    {
        std::string out;
        fflush(traceFile);
        rewind(traceFile);
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, traceFile)) > 0)
            out.append(buffer, n);
        return out;
    }
    FILE* savedStream = nullptr;
    FILE* traceFile = nullptr;
};

TEST_F(LongEightBrainSoak, TwentyMinutesKeepMemoryFlatAndReportNoFault)
{
    constexpr int BRAINS = 8;
    constexpr int FPS = 30;
    constexpr int MINUTES = 20;
    constexpr long long SLACK = 10ll * 1024 * 1024;
    buildBoard(BRAINS, 2 * BRAINS);
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 1;
    for (int p = 1; p <= BRAINS; ++p) {
        ASSERT_NE(giveVortex(p), 0) << p;
        ASSERT_NE(createAi(p, params), nullptr) << p;
    }
    setMyPlayerId(0, 0);  // no human on this machine

    std::vector<double> frameMs;
    frameMs.reserve(FPS * 60 * MINUTES);
    long long baseline = 0, highest = 0;
    int frame = 0;
    auto last = std::chrono::steady_clock::now();
    // The callback runs before every frame: the time since its last call is
    // one whole frame of the brains and the kernel.
    int mismatches = frames(FPS * 60 * MINUTES, [&] {
        auto now = std::chrono::steady_clock::now();
        if (frame > 0)
            frameMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        if (frame == FPS * 60)
            baseline = highest = heapInUse();
        else if (frame > FPS * 60 && frame % FPS == 0)
            highest = std::max(highest, heapInUse());
        ++frame;
        last = std::chrono::steady_clock::now();
        return false;
    });
    long long end = heapInUse();
    highest = std::max(highest, end);

    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    double p99 = sorted.empty() ? 0 : sorted[(size_t)((double)(sorted.size() - 1) * 0.99)];
    double worst = sorted.empty() ? 0 : sorted.back();
    int pieces = 0, bridges = 0;
    for (int p = 1; p <= BRAINS; ++p)
        if (Ai* ai = getAi(p)) {
            pieces += ai->laidPieces;
            bridges += ai->laidBridges;
        }
    char line[256];
    snprintf(line, sizeof line,
             "%d frames; frame time p99 %.3f ms, worst %.3f ms; heap after a minute %.1f MB, highest %.1f MB, at the "
             "end %.1f MB; %d pieces, %d bridges laid\n",
             (int)frameMs.size() + 1, p99, worst, (double)baseline / 1048576, (double)highest / 1048576,
             (double)end / 1048576, pieces, bridges);
    std::fputs(line, stdout);
    RecordProperty("frame_p99_ms", std::to_string(p99));
    RecordProperty("frame_worst_ms", std::to_string(worst));
    RecordProperty("heap_growth_bytes", std::to_string(highest - baseline));

    EXPECT_EQ(frame, FPS * 60 * MINUTES);
    EXPECT_LE(highest - baseline, SLACK) << line;
    EXPECT_EQ(mismatches, 0) << "a brain's money left its player's Vorm Power";
    std::string trace = fileTrace();
    size_t error = trace.find("ERROR in ");
    EXPECT_EQ(error, std::string::npos) << trace.substr(error == std::string::npos ? 0 : error, 400);
    EXPECT_EQ(assertReports(), "");
}

}  // namespace
