// Random numbers.
//
// The global generator serves everything that may differ between machines
// (effects, sounds, tips) and is seeded from the clock at start-up.
// SeededRandom objects keep their own state: every machine that starts one
// from the same seed draws the same sequence.  Both take the same step: a
// zero state first becomes 0x0BAD0BAD; state = state * 65539 + 3 (mod 2^32);
// the value drawn is state >> 16 (0..65535).
#pragma once
#include <cstdint>

extern uint32_t randomState;  // the global generator

uint32_t randomStep(uint32_t& state);  // one step; answers state >> 16

uint32_t randomInt(uint32_t n);      // 0..n-1 (n at least 1)
int randomRange(int a, int b);       // a..b-1 (b > a)
float randomFloat(float a, float b); // from a up to, not including, a + |b - a|
void seedRandomFromClock();

struct SeededRandom {
    uint32_t seed = 0;

    int next();                // 0..65535
    int range(int n);          // next() mod n; 0 without a step when n <= 0
    int between(int a, int b); // a + range(b - a)
    void seedFromClock();      // from the real time
};
