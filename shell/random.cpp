/*
 * Draws pseudo-random numbers from one shared step function, fed either by the global state or by
 * an object's own seed.
 */
#include "shell/random.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "shell/FullTime.h"

uint32_t randomState = 0;

uint32_t randomStep(uint32_t& state)
{
    if (state == 0)
        state = 0x0BAD0BADu;
    // Unsigned wrap-around supplies the modulus. State 1 becomes 65542, and the draw is 1.
    state = state * 65539u + 3u;
    return state >> 16;
}

uint32_t randomInt(uint32_t n)
{
    uint32_t v = randomStep(randomState);
    return n ? v % n : 0;
}

int randomRange(int a, int b)
{
    uint32_t v = randomStep(randomState);
    // Unsigned subtraction avoids signed overflow on wide ranges. For -5 and 5 the span is 10, so
    // a draw of 17 gives 2. Equal bounds answer a, yet still use up a step.
    uint32_t span = (uint32_t)b - (uint32_t)a;
    return span ? (int)((uint32_t)a + v % span) : a;
}

float randomFloat(float a, float b)
{
    uint32_t v = randomStep(randomState);
    return a + (float)v / 65536.0f * std::fabs(b - a);
}

void seedRandomFromClock()
{
    srand((unsigned)time(nullptr));
    for (int i = 0; i < 100; ++i)
        (void)rand();
    uint32_t r1 = (uint32_t)rand();
    uint32_t r2 = (uint32_t)rand();
    uint32_t r3 = (uint32_t)rand();
    randomState = r1 * r2 * r3;
}

int SeededRandom::next() { return (int)randomStep(seed); }

int SeededRandom::range(int n)
{
    if (n <= 0)
        return 0;
    return next() % n;
}

int SeededRandom::between(int a, int b) { return a + range(b - a); }

void SeededRandom::seedFromClock()
{
    // The product taken modulo 2^32 as a signed value.
    double t = std::trunc(FullTime::realTime() * 1013.0);
    int64_t wide = std::isfinite(t) ? (int64_t)std::fmod(t, 4294967296.0) : 0;
    int32_t x = (int32_t)(uint32_t)wide;
    // A time of 1000.5 gives x = 1013506 and a seed of 33445698 + 63344 = 33509042.
    seed = (uint32_t)x * 33u + (uint32_t)(x >> 4);
}
