// A hand-driven game clock: real time and game time start at `start`
// seconds and move only when the test moves them. The clock's values are
// cleared on installing and again on removal, so nothing of it reaches the
// next test.
//
// Install it before starting any thread that reads the clock, and remove
// it only after that thread has ended.
#pragma once
#include <cmath>
#include <cstdint>

#include "platform/ptime.h"
#include "shell/FullTime.h"

class FakeClock {
public:
    explicit FakeClock(double start = 1000.0)
    {
        FullTime::resetForTest();
        ms() = (uint32_t)std::llround(start * 1000.0);
        plat::setTickSource(read);
    }
    ~FakeClock()
    {
        plat::setTickSource(nullptr);
        FullTime::resetForTest();
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(double seconds) { ms() += (uint32_t)std::llround(seconds * 1000.0); }
    static double now() { return ms() / 1000.0; }

private:
    static uint32_t& ms()
    {
        static uint32_t value = 0;
        return value;
    }
    static uint32_t read() { return ms(); }
};
