#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "shell/frameLimiter.h"

namespace {

// A clock that moves only when read (by a few microseconds) or slept on (by
// the time asked plus a random overshoot), and that notes how long the
// waiter spun on it between sleeps.
struct FakeClock {
    double t = 100.0;
    double readCost = 2e-6;
    double maxOvershoot = 0.0006;
    std::mt19937 rng{7};
    bool sleptSinceRead = true;
    double spunThisFrame = 0;
    double longestSpin = 0;
    double lastRead = 0;
    int sleeps = 0;

    static double now(void* c)
    {
        FakeClock& f = *static_cast<FakeClock*>(c);
        if (!f.sleptSinceRead)
            f.spunThisFrame += f.t - f.lastRead;
        f.sleptSinceRead = false;
        f.t += f.readCost;
        f.lastRead = f.t;
        return f.t;
    }
    static void sleep(void* c, double s)
    {
        FakeClock& f = *static_cast<FakeClock*>(c);
        EXPECT_GT(s, 0);
        std::uniform_real_distribution<double> over(0, f.maxOvershoot);
        f.t += s + over(f.rng);
        f.sleptSinceRead = true;
        ++f.sleeps;
    }
    FrameClock clock() { return FrameClock{now, sleep, this}; }
    void endFrame()
    {
        longestSpin = std::max(longestSpin, spunThisFrame);
        spunThisFrame = 0;
        sleptSinceRead = true;
    }
};

TEST(FrameLimiter, KeepsTheFrameTimeOnAverageOverAThousandFrames)
{
    // Frames of 0 to 9 ms of work at 75 frames a second: the mean interval is
    // 1/75 s, not the whole millisecond above it, and only the last
    // millisecond of each wait is spun.
    struct Case {
        int fps;
        double maxOvershoot;
    } cases[] = {{75, 0.0006}, {75, 0.0}, {60, 0.0009}, {30, 0.0003}};
    for (const Case& c : cases) {
        FakeClock f;
        f.maxOvershoot = c.maxOvershoot;
        FrameClock clock = f.clock();
        const double frameTime = 1.0 / c.fps;
        std::uniform_real_distribution<double> work(0, 0.009);
        double due = 0;
        std::vector<double> presents;
        for (int i = 0; i <= 1000; ++i) {
            f.t += work(f.rng);
            due = waitForFrame(frameTime, due, clock);
            EXPECT_GE(f.t, due);
            presents.push_back(f.t);
            f.endFrame();
        }
        double mean = (presents.back() - presents.front()) / 1000.0;
        EXPECT_NEAR(mean, frameTime, 0.00005) << c.fps;
        EXPECT_LE(f.longestSpin, 0.001 + 2 * f.readCost) << c.fps;
        EXPECT_GE(f.sleeps, 1000) << c.fps;
    }
}

TEST(FrameLimiter, StartsTheScheduleAgainAfterALongFrame)
{
    FakeClock f;
    f.maxOvershoot = 0;
    FrameClock clock = f.clock();
    const double frameTime = 1.0 / 75;
    double due = waitForFrame(frameTime, 0, clock);  // the first present: at once
    EXPECT_NEAR(due, f.t, 1e-5);
    due = waitForFrame(frameTime, due, clock);
    double before = f.t;
    // A frame that takes three frame times is presented at once, and the
    // next one a whole frame time later: no burst to catch up.
    f.t += 3 * frameTime;
    due = waitForFrame(frameTime, due, clock);
    double late = f.t;
    EXPECT_NEAR(late - before, 3 * frameTime, 1e-4);
    due = waitForFrame(frameTime, due, clock);
    EXPECT_NEAR(f.t - late, frameTime, 1e-4);
    // A frame late by less than one frame time keeps the schedule: the next
    // wait is shorter by as much.
    double onTime = f.t;
    f.t += frameTime + 0.004;
    due = waitForFrame(frameTime, due, clock);
    due = waitForFrame(frameTime, due, clock);
    EXPECT_NEAR(f.t - onTime, 2 * frameTime, 1e-4);
}

TEST(FrameLimiter, NoLimitAtZeroFrameTime)
{
    FakeClock f;
    FrameClock clock = f.clock();
    double t0 = f.t;
    for (int i = 0; i < 10; ++i)
        waitForFrame(0, 5.0, clock);
    EXPECT_EQ(f.sleeps, 0);
    EXPECT_LT(f.t - t0, 1e-3);
}

}  // namespace
