/*
 * Checks the effects that turn a squid's current picture into particles that burst, crumble or
 * stream away. shapeToBuffer supplies the reference picture, in which the value 255 marks a
 * transparent pixel, and the particle counts, start positions and colours of a system are compared
 * with that buffer. The spawn calls are used here without a result, so a test finds its system by
 * dynamic type in the global systems table. It then inspects the pool before the first run and
 * steps frame() until the system has ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "display/effectsShrapnel.h"
#include "tests/display/particleFixture.h"

namespace {

class ShrapnelTest : public ParticleTest {
protected:
    // Returns the match with the lowest index, so an earlier effect of the same kind has to be
    // gone before a new one is looked up. Empty entries are null, which dynamic_cast passes
    // through as null.
    template <class T>
    static T* find()
    {
        for (int i = 0; i < totalSystemsAllocated; ++i)
            if (auto* s = dynamic_cast<T*>(systems[i]))
                return s;
        return nullptr;
    }
    static int opaque(const uint8_t* b, int n)
    {
        int c = 0;
        for (int i = 0; i < n; ++i)
            c += b[i] != 255;
        return c;
    }
    // A world type with a picture of a good size.
    static int pictureType()
    {
        // Twenty pixels leave columns outside the middle band that the burst test skips: with w =
        // 20 it checks columns below 5 and above 15.
        for (int t = TYPE_SUN_FACTORY; t < NUM_TYPES; ++t) {
            const VeltType& v = typeOf(t);
            if (v.shapeTable && v.shapeCount() > 0 && v.numFrames > 0 && frameWidth(v.shapeTable, 0) >= 20 &&
                frameHeight(v.shapeTable, 0) >= 20)
                return t;
        }
        return -1;
    }
};

}  // namespace

TEST_F(ShrapnelTest, SquidWithoutShapesGivesAnEmptyBufferAndAShortEffect)
{
    // every type of the data set has pictures: a frame past the type's
    // frames stands for a squid without one
    MainSquid* s = make(TYPE_ISLE, 30, 30);
    // Valid frames run from 0 to numFrames - 1, so this is the first one without a picture.
    s->frame = (uint8_t)typeOf(TYPE_ISLE).numFrames;
    int w, h, hx, hy;
    std::unique_ptr<uint8_t[]> b(shapeToBuffer(s->getSid(), &w, &h, &hx, &hy));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(hx, 4);
    EXPECT_EQ(hy, 4);
    EXPECT_EQ(opaque(b.get(), 64), 0);
    // A sid other than the one made above gets the same eight-pixel fallback.
    std::unique_ptr<uint8_t[]> free(shapeToBuffer(FIRST_SERVER_SID + 77, &w, &h, &hx, &hy));
    EXPECT_EQ(w, 8);

    spawnShrapnelLowGravity(s->getSid());
    FlyingShrapnelSystem* f = find<FlyingShrapnelSystem>();
    ASSERT_NE(f, nullptr);
    // The pool holds one slot although the buffer has no opaque pixel, and the effect is over
    // after a single frame.
    EXPECT_EQ(f->pool.maxParticles, 1);
    frame(0.05);
    EXPECT_FALSE(alive(f));
    EXPECT_TRUE(reports().empty());
}

TEST_F(ShrapnelTest, BufferHoldsTheCurrentPictureAtItsHotSpot)
{
    int type = pictureType();
    ASSERT_GE(type, 0);
    MainSquid* s = make(type, 30, 30);
    const VeltType& t = typeOf(type);
    int w, h, hx, hy;
    std::unique_ptr<uint8_t[]> b(shapeToBuffer(s->getSid(), &w, &h, &hx, &hy));
    EXPECT_EQ(w, frameWidth(t.shapeTable, s->frame));
    EXPECT_EQ(h, frameHeight(t.shapeTable, s->frame));
    // The expected hot spot is the sum of the frame's own and the type's offset.
    EXPECT_EQ(hx, frameHotX(t.shapeTable, s->frame) + t.hotSpotX);
    EXPECT_EQ(hy, frameHotY(t.shapeTable, s->frame) + t.hotSpotY);
    ShapeView v = shapeView(t.shapeTable, s->frame);
    // Filled with 255 first, so that a pixel the decoder leaves alone counts as transparent.
    std::vector<uint8_t> decoded((size_t)v.width() * v.height(), 255);
    shapeDecodeInto(v, decoded.data(), v.width());
    EXPECT_EQ(opaque(b.get(), w * h), opaque(decoded.data(), (int)decoded.size()));
    // Keeps the equality above from passing with two empty pictures.
    EXPECT_GT(opaque(b.get(), w * h), 0);
}

TEST_F(ShrapnelTest, VariantsThrowOrCrumbleThePixels)
{
    int type = pictureType();
    MainSquid* s = make(type, 30, 30);
    int w, h, hx, hy;
    std::unique_ptr<uint8_t[]> b(shapeToBuffer(s->getSid(), &w, &h, &hx, &hy));
    // Pixel position of the buffer's top-left corner: a board unit is 16 pixels across and 11
    // down, and the hot spot lies on the squid's position.
    int left = 30 * 16 - hx, top = 30 * 11 - hy;
    int flyable = 0;
    for (int row = 1; row < h; ++row)
        for (int col = 1; col < w; ++col)
            flyable += b[row * w + col] != 255;

    // burst: left half flies left, right half right, all upwards
    spawnShrapnel(s->getSid());
    FlyingShrapnelSystem* f = find<FlyingShrapnelSystem>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pool.totalParticles, flyable);  // the first row and column never fly
    // The capacity counts all opaque pixels, including those of the first row and column that get
    // no particle.
    EXPECT_EQ(f->pool.maxParticles, opaque(b.get(), w * h));
    for (int i = 0; i < f->pool.totalParticles; ++i) {
        const Particle& p = f->pool.particles[i];
        // No frame has run yet, so a particle still stands on the pixel it came from.
        int col = (int)p.x - left, row = (int)p.y - top;
        EXPECT_GT(col, 0);
        EXPECT_GT(row, 0);
        EXPECT_LT(p.vy, 0);
        // Columns within five of the middle are left unchecked. With w = 40, those below 15 must
        // go left and those above 25 right.
        if (col < w / 2 - 5) {
            EXPECT_LT(p.vx, 0);
        }
        if (col > w / 2 + 5) {
            EXPECT_GT(p.vx, 0);
        }
        // The colour is a pointer into the system's own buffer, so the buffer has to last as long
        // as the particles.
        EXPECT_EQ(p.colour, f->buffer + row * w + col);
    }
    // Empties the table entry, or find() could return this burst instead of the crumbling system.
    f->kill(pfCLIENT_POP);

    // crumble: in place, upper rows last longer
    spawnShrapnelLowGravity(s->getSid());
    f = find<FlyingShrapnelSystem>();
    double upper = 0, lower = 0;
    int nu = 0, nl = 0;
    for (int i = 0; i < f->pool.totalParticles; ++i) {
        const Particle& p = f->pool.particles[i];
        EXPECT_EQ(p.vx, 0);
        EXPECT_EQ(p.vy, 0);
        int row = (int)p.y - top;
        if (row < h / 3)
            upper += p.life, ++nu;
        else if (row > 2 * h / 3)
            lower += p.life, ++nl;
    }
    ASSERT_GT(nu, 0);
    ASSERT_GT(nl, 0);
    EXPECT_GT(upper / nu, lower / nl);
    // the copied squid may go at once; the effect runs on and ends
    s->destroy(0);
    int frames = 0;
    while (alive(f) && frames < 500) {
        frame(0.05);
        ++frames;
    }
    EXPECT_FALSE(alive(f));
    EXPECT_TRUE(reports().empty());
}

TEST_F(ShrapnelTest, HorizontalDissolveStreamsEachHalfIntoItsPost)
{
    int type = pictureType();
    MainSquid* fence = make(type, 40, 40);
    MainSquid* post = make(TYPE_ISLE, 36, 40);
    MainSquid* other = make(TYPE_ISLE, 44, 40);
    int w, h, hx, hy;
    std::unique_ptr<uint8_t[]> b(shapeToBuffer(fence->getSid(), &w, &h, &hx, &hy));
    float top = (float)(40 * 11 - hy);
    spawnDissolve(fence->getSid(), post->getSid(), other->getSid(), 1);
    DissolveSystem* d = find<DissolveSystem>();
    ASSERT_NE(d, nullptr);
    // Destroyed before the pool is examined, since the effect must work from its copy of the
    // picture.
    fence->destroy(0);
    EXPECT_EQ(d->pool.totalParticles, opaque(b.get(), w * h));
    // The squids stand at 576 and 704 pixels across, which gives targets at 555.2 and 683.2, on
    // either side of the fence at 640.
    float Px = 36 * 16 - 20.8f, Py = 40 * 11 - 36.3f, Qx = 44 * 16 - 20.8f;
    int toFirst = 0, toOther = 0;
    for (int i = 0; i < d->pool.totalParticles; ++i) {
        const Particle& p = d->pool.particles[i];
        ASSERT_GT(p.life, 0);
        // Where the particle will be when its life runs out, as velocity is per unit of life.
        float endX = p.x + p.vx * p.life, endY = p.y + p.vy * p.life;
        // The target row is a whole number of rows from the top. With hy = 50, top is 390 and Py
        // 403.7, so the particles end at 390 + 13 = 403.
        EXPECT_NEAR(endY, top + std::trunc(Py - top), 0.01);
        if (p.vx < 0) {
            EXPECT_NEAR(endX, Px, 0.01);
            ++toFirst;
        } else {
            EXPECT_NEAR(endX, Qx, 0.01);
            ++toOther;
        }
    }
    EXPECT_GT(toFirst, 0);
    EXPECT_GT(toOther, 0);
    requestFullRedraw();
    frame(0.05);
    // Saved now, so that the check after the loop needs no read through d once the system has
    // ended.
    int holder = d->attachToSid;
    int frames = 0;
    while (alive(d) && frames < 500) {
        frame(0.05);
        ++frames;
    }
    EXPECT_FALSE(alive(d));
    EXPECT_TRUE(squidAt(holder)->isFree() || squidAt(holder)->isDead());
    EXPECT_TRUE(reports().empty());
}
