/*
 * Tests the effect that makes a piece appear pixel by pixel while it is being built. A squid
 * flagged DF_ABSTRACT gets an effect, frames are run, and the system's buffers and counters are
 * compared with the squid's hit points. The share of hit points decides how many pixels may be
 * taken; clearing the flag ends the effect. Tests read the system's fields directly, so they check
 * that it is alive after running frames.
 */
#include <gtest/gtest.h>

#include "display/effectsBuild.h"
#include "display/effectsShrapnel.h"
#include "tests/display/particleFixture.h"

namespace {

class BuildTest : public ParticleTest {
protected:
    static BuildSystem* find()
    {
        // Gives the first match, so an earlier build effect must be killed before a new one can be
        // found. A dynamic_cast of a null slot gives null and is passed over.
        for (int i = 0; i < totalSystemsAllocated; ++i)
            if (auto* s = dynamic_cast<BuildSystem*>(systems[i]))
                return s;
        return nullptr;
    }
    // A type with hit points and a good-sized picture.
    static int pieceType()
    {
        // Takes the first type that fits, judging size by frame 0; -1 means that none does. Small
        // pictures or few hit points would make the proportions checked below too coarse.
        for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
            const VeltType& v = typeOf(t);
            if (v.getMaxHitPoints() > 20 && v.shapeTable && v.shapeCount() > 0 && v.numFrames > 0 &&
                frameWidth(v.shapeTable, 0) >= 24 && frameHeight(v.shapeTable, 0) >= 24 && !(v.genus & gDAIS))
                return t;
        }
        return -1;
    }
    static int shown(const BuildSystem* b)
    {
        int n = 0;
        // In the display buffer 255 stands for a pixel not yet shown.
        for (int i = 0; i < b->width * b->height; ++i)
            n += b->displayBuffer[i] != 255;
        return n;
    }
};

}  // namespace

TEST_F(BuildTest, SeedsComeFromTheLowerTwoThirdsOfThePicture)
{
    int type = pieceType();
    ASSERT_GE(type, 0);
    MainSquid* piece = make(type, 40, 40, DF_ABSTRACT);
    spawnBuildEffect(piece->getSid());
    BuildSystem* b = find();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->timerMinimum, 2.0f);
    EXPECT_FLOAT_EQ(b->timerMaximum, 9.0f);
    // A sixth of the pixels, but at least 500: a total of 2400 gives 500, and 6000 gives 1000.
    EXPECT_EQ(b->capacity, std::max(b->total / 6, 500));
    EXPECT_GT(b->count, 0);
    EXPECT_LE(b->count, b->width);
    EXPECT_EQ(b->taken, b->count);
    for (int i = 0; i < b->count; ++i) {
        // display points into the buffer, so the difference is a pixel index and dividing it by
        // the width gives the row. With a height of 24 the seeds must lie in row 9 or lower down
        // the picture.
        int p = (int)(b->records[i].display - b->displayBuffer);
        EXPECT_GT(p / b->width, b->height / 3);
        EXPECT_EQ(b->records[i].state, 0);
        EXPECT_NE(b->records[i].colour, 255);
        EXPECT_EQ(b->mask[p], 255);  // taken from the mask
    }
    b->kill(pfCLIENT_POP);
    spawnQuickBuildEffect(piece->getSid());
    b = find();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->timerMinimum, 1.3f);
    EXPECT_FLOAT_EQ(b->timerMaximum, 2.0f);
}

TEST_F(BuildTest, HalfTheHitPointsShowAboutHalfThePicture)
{
    int type = pieceType();
    MainSquid* piece = make(type, 40, 40, DF_ABSTRACT);
    int maxHp = piece->getMaxHitPoints();
    piece->hitPoints = (int16_t)(maxHp / 2);
    spawnQuickBuildEffect(piece->getSid());
    BuildSystem* b = find();
    ASSERT_NE(b, nullptr);
    // Fifteen seconds of game time, well beyond the quick effect's longest timer of 2 seconds, so
    // growth has come to rest.
    for (int f = 0; f < 300; ++f)
        frame(0.05);
    ASSERT_TRUE(alive(b));
    // The divisor is one less than the maximum: 50 of 101 hit points and 1000 pixels give 50 / 100
    // * 1000 = 500.
    int target = (int)((float)piece->hitPoints / (float)(maxHp - 1) * (float)b->total);
    EXPECT_GE(b->taken, target - b->width);  // spreading may run out of waiting pixels at the edges
    EXPECT_LE(b->taken, target + 3);
    EXPECT_NEAR(shown(b), b->taken + 1, 1);  // the corner pixel is shown from the start
    EXPECT_LT(shown(b), b->total * 3 / 4);

    // drawn where the piece stands, on top of it
    requestFullRedraw();
    r->render();
    // Map cells are 16 by 11 pixels; scroll position and hot spot are subtracted to reach the
    // picture's top left corner on screen.
    int x0 = (int)(piece->x * 16) - boardView.scrollPosPixX - b->hotX;
    int y0 = (int)(piece->y * 11) - boardView.scrollPosPixY - b->hotY;
    int same = 0, drawnPixels = 0;
    for (int j = 0; j < b->height; ++j)
        for (int i = 0; i < b->width; ++i) {
            uint8_t c = b->displayBuffer[j * b->width + i];
            if (c == 255 || x0 + i < 0 || y0 + j < 0 || x0 + i >= 640 || y0 + j >= 480)
                continue;
            ++drawnPixels;
            same += pixel(x0 + i, y0 + j) == c;
        }
    // Without this, a picture wholly off screen would pass with 0 equal to 0.
    EXPECT_GT(drawnPixels, 0);
    EXPECT_EQ(same, drawnPixels);

    // finished: the effect ends in that run, settling pixels or not
    piece->hitPoints = (int16_t)maxHp;
    // The raised hit points release more pixels, so some are in motion when the flag is cleared;
    // the next frame must end the effect all the same.
    frame(0.05);
    ASSERT_TRUE(alive(b));
    EXPECT_GT(b->active, 0);
    piece->displayFlags &= (uint8_t)~DF_ABSTRACT;
    frame(0.05);
    EXPECT_FALSE(alive(b));
    EXPECT_TRUE(reports().empty());
}

TEST_F(BuildTest, FullHitPointsTakeEveryPixelAndSettleThemOnTheirColours)
{
    int type = pieceType();
    MainSquid* piece = make(type, 40, 40, DF_ABSTRACT);
    piece->hitPoints = (int16_t)piece->getMaxHitPoints();
    spawnQuickBuildEffect(piece->getSid());
    BuildSystem* b = find();
    for (int f = 0; f < 400; ++f)
        frame(0.05);
    ASSERT_TRUE(alive(b));
    // every pixel is taken; those still waiting flicker until the piece is finished
    EXPECT_GE(b->taken, b->total - 1);
    EXPECT_EQ(b->active, 0);
    EXPECT_GT(shown(b), b->total * 9 / 10);
    int w, h, hx, hy;
    // Gives the finished picture for comparison; the buffer is the caller's to delete.
    uint8_t* picture = shapeToBuffer(piece->getSid(), &w, &h, &hx, &hy);
    int differ = 0;
    for (int i = 0; i < w * h; ++i)
        differ += b->displayBuffer[i] != 255 && b->displayBuffer[i] != picture[i];
    delete[] picture;
    // Only pixels that still wait may show a colour other than their own, so count bounds the
    // differences.
    EXPECT_LE(differ, b->count);
}
