/*
 * Tests lightning bolts between squids and between screen points. Spawning creates the system with
 * its end points at once, but the first frame does the set-up and plays the sound; later frames
 * grow the bolt and let its segments expire. Sounds are recorded by name instead of being played.
 * Most tests look up the system with bolt(), so a previous bolt has to be gone before the next is
 * spawned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/effectsLightning.h"
#include "shell/random.h"
#include "tests/display/particleFixture.h"

namespace {

std::vector<std::string> sounds;

class LightningTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        sounds.clear();
        // The list is at namespace scope, so the lambda needs no capture to reach it.
        squidServices.playSoundAt = [](const char* name, float, float) { sounds.push_back(name); };
    }
    static LightningSystem* bolt()
    {
        for (int i = 0; i < totalSystemsAllocated; ++i)
            if (auto* l = dynamic_cast<LightningSystem*>(systems[i]))
                return l;
        return nullptr;
    }
    // Runs the bolt to its end; answers the number of frames it lived.
    int runOut(LightningSystem* l, double seconds = 1.0 / 30)
    {
        int frames = 0;
        // The limit stops a bolt that does not end from hanging the test.
        while (alive(l) && frames < 1000) {
            frame(seconds);
            ++frames;
        }
        return frames;
    }
};

}  // namespace

TEST_F(LightningTest, NoBoltTowardsADeadSquid)
{
    MainSquid* from = make(TYPE_THUNDER_ARCHER, 20, 20);
    MainSquid* to = make(TYPE_ISLE, 30, 20);
    // Read before the squid is destroyed, since the pointer should not be used afterwards.
    int toSid = to->getSid();
    to->destroy(0);
    spawnLightning(from->getSid(), toSid, "zap.wav");
    EXPECT_EQ(bolt(), nullptr);
    // A bolt plays its sound in its first frame, so silence means something only after one has
    // run.
    frame(0.05);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(LightningTest, BoltRunsBetweenTheSquidsEndPointsAndEnds)
{
    MainSquid* from = make(TYPE_THUNDER_ARCHER, 20, 20);
    MainSquid* to = make(TYPE_THUNDER_FENCE, 30, 25);
    spawnLightning(from->getSid(), to->getSid(), "zap.wav");
    LightningSystem* l = bolt();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->zOrder, -25);
    // Cells of 16 by 11 pixels put the start at 20 * 16 = 320 and 20 * 11 = 220, raised by 76 to
    // 144; the end is at 480 and 275 - 48 = 227.
    EXPECT_FLOAT_EQ(l->bolt->startX, 320);
    EXPECT_FLOAT_EQ(l->bolt->startY, 220 - 76);
    EXPECT_FLOAT_EQ(l->bolt->endX, 480);
    EXPECT_FLOAT_EQ(l->bolt->endY, 275 - 48);
    frame(1.0 / 30);  // set-up and the sound
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], "zap.wav");
    const Particle* start = &l->pool.particles[0];
    bool drew = false;
    int frames = 0;
    while (alive(l) && frames < 100) {
        frame(1.0 / 30);
        ++frames;
        // The frame may have ended the bolt, so its fields are read only after this check.
        if (!alive(l))
            break;
        EXPECT_FLOAT_EQ(start->x, 320);  // the start point never moves
        EXPECT_FLOAT_EQ(start->y, 144);
        // Rendered once, when the bolt has reached its full length and before its segments expire.
        if (l->bolt->done && !drew) {
            requestFullRedraw();
            r->render();
            EXPECT_GT(countDrawn(195), 100);
            drew = true;
        }
    }
    EXPECT_TRUE(drew);
    EXPECT_FALSE(alive(l));
    // grows over a tenth, each segment lives two: gone after about three tenths
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 12);
    EXPECT_TRUE(reports().empty());
}

TEST_F(LightningTest, ZapBetweenPointsTakesTheScrollAndTheDuration)
{
    MainSquid* s = make(TYPE_ISLE, 20, 20);
    r->setScrollPixels(32, 22);
    r->publishView();
    int px = boardView.scrollPosPixX, py = boardView.scrollPosPixY;
    struct Case {
        float duration, life;
        int minFrames, maxFrames;
    } cases[] = {{0, 2.0f, 6, 12}, {5.0f, 5.0f, 15, 21}};
    // Lives are in tenths of a second, and growing takes about one more. At 30 frames a second a
    // life of 2 needs 6 + 3 = 9 frames and a life of 5 needs 15 + 3 = 18, each in the middle of
    // its range. Duration 0 selects the life of 2.
    for (const Case& c : cases) {
        spawnZapBetween(s->getSid(), 10, 20, 200, 100, c.duration);
        LightningSystem* l = bolt();
        ASSERT_NE(l, nullptr);
        // The points are given on screen and stored with the scroll position added.
        EXPECT_FLOAT_EQ(l->bolt->startX, 10.0f + px);
        EXPECT_FLOAT_EQ(l->bolt->endY, 100.0f + py);
        EXPECT_FLOAT_EQ(l->bolt->segmentLife, c.life);
        int frames = runOut(l);
        EXPECT_GE(frames, c.minFrames) << c.duration;
        EXPECT_LE(frames, c.maxFrames) << c.duration;
    }
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1], "shortZap.wav");
}

TEST_F(LightningTest, ABoltNeverNeedsMoreThanSixtySevenParticles)
{
    MainSquid* s = make(TYPE_ISLE, 20, 20);
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // An odd factor modulo 2^32 keeps the 300 states distinct while spreading them widely.
        randomState = seed * 2654435761u;
        spawnZapBetween(s->getSid(), 0, 0, 400, 300, 0);
        LightningSystem* l = bolt();
        ASSERT_NE(l, nullptr);
        frame(0.2);  // set-up
        frame(0.2);  // the clamped sub-steps grow the whole bolt
        ASSERT_TRUE(l->bolt->done);
        EXPECT_LE(l->pool.totalParticles, 67) << seed;
        int main = 0;
        // Follows the main line from the tip and counts its links; the last particle has none and
        // is not counted.
        for (const Particle* p = l->bolt->tip; p && p->link; p = p->link)
            ++main;
        EXPECT_LE(main, 13) << seed;
        // Killed by hand so that bolt() finds the new system in the next round.
        l->kill(pfCLIENT_POP);
    }
}

TEST_F(LightningTest, BoltGoesWithItsSquid)
{
    MainSquid* from = make(TYPE_ISLE, 20, 20);
    MainSquid* to = make(TYPE_ISLE, 25, 20);
    spawnZap(from->getSid(), to->getSid());
    LightningSystem* l = bolt();
    frame(1.0 / 30);
    frame(1.0 / 30);
    ASSERT_TRUE(alive(l));
    from->destroy(0);
    // No frame runs in between: destroying the squid must remove the bolt at once. It is looked up
    // afresh because l may no longer be valid.
    EXPECT_EQ(bolt(), nullptr);
    EXPECT_TRUE(reports().empty());
}
