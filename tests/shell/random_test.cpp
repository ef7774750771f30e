#include <gtest/gtest.h>

#include "shell/random.h"

namespace {

TEST(SeededRandomTest, KnownSequences)
{
    SeededRandom r;
    r.seed = 1;
    EXPECT_EQ(r.next(), 1);
    EXPECT_EQ(r.seed, 65542u);
    // Further steps of the same rule, computed by hand modulo 2^32.
    uint32_t s = 65542;
    for (int i = 0; i < 5; ++i) {
        s = s * 65539u + 3u;
        EXPECT_EQ(r.next(), (int)(s >> 16));
    }

    SeededRandom zero, bad;
    bad.seed = 0x0BAD0BAD;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(zero.next(), bad.next());

    SeededRandom q;
    q.seed = 77;
    EXPECT_EQ(q.range(0), 0);
    EXPECT_EQ(q.range(-3), 0);
    EXPECT_EQ(q.seed, 77u);
    uint32_t before = q.seed;
    int v = q.between(10, 20);
    EXPECT_NE(q.seed, before);
    EXPECT_GE(v, 10);
    EXPECT_LT(v, 20);
}

TEST(GlobalRandom, StepsAndRanges)
{
    randomState = 1;
    EXPECT_EQ(randomInt(1000), 1u);
    EXPECT_EQ(randomState, 65542u);
    EXPECT_EQ(randomInt(1), 0u);
    EXPECT_NE(randomState, 65542u);

    randomState = 0;
    uint32_t expect = 0x0BAD0BADu * 65539u + 3u;
    EXPECT_EQ(randomRange(-5, 5), -5 + (int)((expect >> 16) % 10));
    for (int i = 0; i < 2000; ++i) {
        float f = randomFloat(-0.06f, 0.06f);
        EXPECT_GE(f, -0.06f);
        EXPECT_LT(f, 0.06f);
        int r = randomRange(3, 7);
        EXPECT_GE(r, 3);
        EXPECT_LT(r, 7);
    }
    seedRandomFromClock();
    SeededRandom c;
    c.seedFromClock();
}

}  // namespace
