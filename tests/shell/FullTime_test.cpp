#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/ptime.h"
#include "shell/FullTime.h"

namespace {

uint32_t fakeTick = 0;
uint32_t readFakeTick() { return fakeTick; }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FullTime::resetForTest();
        fakeTick = 1000;
        plat::setTickSource(readFakeTick);
        baseTick = 1000;  // the clock starts at 0 s
    }
    void TearDown() override
    {
        plat::setTickSource(nullptr);
        // A pause a test left open would hold every later test's clock.
        FullTime::resetForTest();
    }
    static void advanceMs(uint32_t ms) { fakeTick += ms; }
};

TEST_F(ClockTest, PausesNestAndGameTimeGoesOnFromTheFirstPause)
{
    advanceMs(5000);
    EXPECT_EQ(FullTime::unpause(), 0);  // nothing open: nothing changes
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 5.0);

    EXPECT_EQ(FullTime::pause(), 1);
    advanceMs(1000);
    EXPECT_EQ(FullTime::pause(), 2);
    EXPECT_EQ(FullTime::pause(), 3);
    advanceMs(2000);
    EXPECT_TRUE(FullTime::isPaused());
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 5.0);
    EXPECT_EQ(FullTime::unpause(), 2);
    EXPECT_EQ(FullTime::unpause(), 1);
    advanceMs(500);
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 5.0);
    EXPECT_EQ(FullTime::unpause(), 0);
    EXPECT_FALSE(FullTime::isPaused());
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 5.0);
    advanceMs(250);
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 5.25);
    EXPECT_DOUBLE_EQ(FullTime::realTime(), 8.75);

    FullTime::resetOffset();
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 8.75);
}

TEST_F(ClockTest, FrameDeltaIsZeroFromTheSecondPausedFrame)
{
    advanceMs(100);
    FullTime::frameStep();
    EXPECT_DOUBLE_EQ(frameDelta, 0.1);  // the first delta is the whole game time
    advanceMs(20);
    FullTime::pause();
    advanceMs(20);
    FullTime::frameStep();
    EXPECT_NEAR(frameDelta, 0.02, 1e-9);  // up to the moment of the pause
    advanceMs(20);
    FullTime::frameStep();
    EXPECT_DOUBLE_EQ(frameDelta, 0.0);
    EXPECT_NEAR(frameRealTime, 0.16, 1e-9);
}

TEST_F(ClockTest, FrameRatesOverTheRing)
{
    // Steady 20 ms frames.
    for (int i = 0; i < 11; ++i) {
        FullTime::frameStep();
        if (i >= 1) {
            EXPECT_NEAR(instantFps, 50.0, 1e-6) << "step " << i;
        }
        EXPECT_EQ(averageFps, 0.0) << "average before the twelfth step, step " << i;
        advanceMs(20);
    }
    FullTime::frameStep();  // the twelfth step: frameCounter was 11
    EXPECT_EQ(frameCounter, 12);
    // Ten frames over the span from the oldest stored time: nine intervals.
    EXPECT_NEAR(averageFps, 10.0 / 0.18, 1e-6);
    EXPECT_NEAR(secondsPerFrame, 0.018, 1e-9);

    // Two frames at the same real time.
    FullTime::frameStep();
    EXPECT_EQ(instantFps, -1.0);
}

TEST_F(ClockTest, OffsetMovesGameTimeOnly)
{
    advanceMs(10000);
    clockOffsetMs = 1500;
    EXPECT_DOUBLE_EQ(FullTime::realTime(), 10.0);
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 8.5);
    clockOffsetMs = -500;
    EXPECT_DOUBLE_EQ(FullTime::gameTime(), 10.5);
}

TEST_F(ClockTest, DifferencesSurviveTheMillisecondWrap)
{
    // Put the count 30 ms before its 2^32 wrap.
    baseSeconds = 0;
    baseTick = 0;
    fakeTick = 0xFFFFFFFFu - 29;
    double before = FullTime::realTime();
    EXPECT_GT(before, 4294967.0);
    advanceMs(50);
    double after = FullTime::realTime();
    EXPECT_LT(after, 1.0);  // the reading itself wraps, as on every machine
    EXPECT_NEAR(FullTime::elapsed(after, before), 0.05, 1e-6);
    EXPECT_NEAR(FullTime::elapsed(before + 0.25, before), 0.25, 1e-9);
    EXPECT_EQ(FullTime::elapsed(before, before), 0.0);
}

}  // namespace

namespace {

// Real time counts calendar seconds from the clock's epoch, taken at one
// instant without waiting for the calendar second to change.
TEST_F(ClockTest, CalibrationMakesRealTimeTheCalendarTimeAtOnce)
{
    fakeTick = 123456789;
    int64_t before = plat::calendarMs();
    FullTime::calibrate();
    int64_t after = plat::calendarMs();
    // The tick stood still, so calibrating took no tick at all (no spin).
    EXPECT_EQ(plat::tickMs(), 123456789u);
    // In the 32-bit millisecond count the clock uses.
    auto count = [](int64_t calendar) { return uint32_t(uint64_t(calendar - CLOCK_EPOCH_SECONDS * 1000)); };
    uint32_t now = uint32_t(int64_t(FullTime::realTime() * 1000.0 + 0.5));
    EXPECT_LE(uint32_t(now - count(before)), uint32_t(after - before));
    EXPECT_LE(uint32_t(count(after) - now), uint32_t(after - before));
    // Ticks from then on are real-time milliseconds.
    advanceMs(2500);
    EXPECT_NEAR(FullTime::elapsed(FullTime::realTime(), now / 1000.0), 2.5, 1e-6);
}

}  // namespace

// The date text has the standard 24-character form and its line end, with
// the day of the month padded by a blank.
TEST(DateText, StandardFormWithLineEnd)
{
    std::string text = currentDateText();
    ASSERT_EQ(text.size(), 25u) << text;
    EXPECT_TRUE(std::regex_match(
        text, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n")))
        << text;
}
