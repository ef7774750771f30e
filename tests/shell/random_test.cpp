/*
 * Compares both random generators, the SeededRandom object and the global randomState, with fixed
 * sequences. Each draw advances the state one step and derives its result from the upper 16 bits,
 * so the tests check the state as well as the value to prove how many steps a call took.
 */
#include <gtest/gtest.h>

#include "shell/random.h"

namespace {

// The sequences below were worked out by hand from the documented step
// (state * 65539 + 3 modulo 2^32, value state >> 16; a zero state first
// becomes 0x0BAD0BAD), not with the generator.
struct Step {
    uint32_t state;
    int value;
};
const Step fromOne[] = {{65542, 1}, {589845, 9}, {3145794, 48}, {13762761, 210}, {54461022, 831}, {203097885, 3099}};
const Step fromZero[] = {{0x2EB4230A, 11956}, {0xAF266921, 44838}, {0x76943B66, 30356}, {0x9F22B235, 40738}};

TEST(SeededRandomTest, KnownSequences)
{
    SeededRandom r;
    r.seed = 1;
    for (const Step& s : fromOne) {
        EXPECT_EQ(r.next(), s.value);
        EXPECT_EQ(r.seed, s.state);
    }
    // No seed is assigned: a new object is expected to start from zero.
    SeededRandom zero;
    for (const Step& s : fromZero) {
        EXPECT_EQ(zero.next(), s.value);
        EXPECT_EQ(zero.seed, s.state);
    }

    SeededRandom q;
    q.seed = 77;
    // An empty or negative range returns 0 without a step, so the seed stays 77. randomInt(1)
    // below also returns 0, but does step.
    EXPECT_EQ(q.range(0), 0);
    EXPECT_EQ(q.range(-3), 0);
    EXPECT_EQ(q.seed, 77u);
    // 10 + 77 % 10 = 17; the upper bound is excluded.
    EXPECT_EQ(q.between(10, 20), 17);  // 77 * 65539 + 3 = 5046506; >> 16 = 77
    EXPECT_EQ(q.seed, 5046506u);
    q.seed = 589845;
    EXPECT_EQ(q.range(7), 48 % 7);
}

TEST(GlobalRandom, StepsAndRanges)
{
    uint32_t saved = randomState;
    randomState = 1;
    EXPECT_EQ(randomInt(1000), 1u);
    EXPECT_EQ(randomState, 65542u);
    EXPECT_EQ(randomInt(5), 9u % 5);
    EXPECT_EQ(randomState, 589845u);
    EXPECT_EQ(randomInt(1), 0u);
    EXPECT_EQ(randomState, 3145794u);

    // The next four calls use up fromZero in order: 11956, 44838, 30356, 40738. The first gives -5
    // + 6 = 1, the last 3 + 2 = 5.
    randomState = 0;
    EXPECT_EQ(randomRange(-5, 5), -5 + 11956 % 10);
    EXPECT_EQ(randomState, 0x2EB4230Au);
    EXPECT_FLOAT_EQ(randomFloat(-1.0f, 1.0f), -1.0f + 44838.0f / 32768.0f);
    EXPECT_FLOAT_EQ(randomFloat(2.0f, 1.0f), 2.0f + 30356.0f / 65536.0f);  // a up to a + |b - a|
    EXPECT_EQ(randomRange(3, 7), 3 + 40738 % 4);

    for (int i = 0; i < 2000; ++i) {
        float f = randomFloat(-0.06f, 0.06f);
        EXPECT_GE(f, -0.06f);
        EXPECT_LT(f, 0.06f);
        int r = randomRange(3, 7);
        EXPECT_GE(r, 3);
        EXPECT_LT(r, 7);
    }
    // Clock seeds cannot be predicted, so these calls only have to run.
    seedRandomFromClock();
    SeededRandom c;
    c.seedFromClock();
    randomState = saved;
}

}  // namespace
