/*
 * Tests the layer beneath the particle effects: the pool that hands out slots, the colour lists,
 * the global table of systems, and how systems are stepped, collected for drawing and ended. Two
 * small kinds do most of the work. One overrides run() and looks after its own lives and box,
 * while the other overrides step() alone and so reveals which frames the inherited run() picks.
 * Once a system has ended, the tests look at its table entry, its saved box or its holder squid
 * instead of reading through the pointer.
 */
#include "display/Particle.h"

#include <gtest/gtest.h>

#include <memory>

#include "display/ColorSort.h"
#include "display/VFXDraw.h"
#include "tests/display/particleFixture.h"

namespace {

// A small kind: a few particles that fly right and die after their life.
class Burst : public ParticleSystem {
public:
    // Sets life and speed but no position, which the first run takes from the squid.
    Burst(int sid, int count, float life, float vx = 1.0f) : ParticleSystem(sid, smokeSystemProcessType)
    {
        pool.reserve(count);
        for (int i = 0; i < count; ++i)
            if (Particle* p = pool.next()) {
                p->life = life;
                p->vx = vx;
            }
    }
    // The first run places the particles and starts the timer without ageing them, so the time
    // before it costs no life. Later runs age and move the living ones and rebuild the box, and
    // the system ends in the run in which the last particle dies.
    void run() override
    {
        const Squid* s = squidAt(attachToSid);
        if (!started) {
            timer.start();
            for (int i = 0; i < pool.totalParticles; ++i) {
                pool.particles[i].x = s->x * 16;
                pool.particles[i].y = s->y * 11;
            }
            setScreenBoxAt(s->x * 16, s->y * 11);
            started = 1;
            return;
        }
        timer.update();
        // An inside-out box, so that the first living particle sets all four sides.
        float b[4] = {1e9f, 1e9f, -1e9f, -1e9f};
        bool any = false;
        for (int i = 0; i < pool.totalParticles; ++i) {
            Particle& p = pool.particles[i];
            // Written as a negation so that a life that is not a number also counts as dead.
            if (!(p.life > 0))
                continue;
            // The timer counts tenths of a second: a frame of 0.1 takes 1.0 from the life.
            p.life -= timer.delta;
            if (!(p.life > 0))
                continue;
            p.x += p.vx * timer.scaledDelta;
            any = true;
            // Two pixels of margin around the particle's position on all sides.
            b[0] = std::min(b[0], p.x - 2);
            b[1] = std::min(b[1], p.y - 2);
            b[2] = std::max(b[2], p.x + 2);
            b[3] = std::max(b[3], p.y + 2);
        }
        // Has to return straight after kill(): the system is finished, and the box would still be
        // inside out.
        if (!any) {
            kill(pfCLIENT_POP);
            return;
        }
        setScreenBox(b[0], b[1], b[2], b[3]);
    }
    // Draws one short line around the given point whatever the pool holds, which is enough to
    // count calls and find a pixel.
    void draw(int sx, int sy) override
    {
        ++draws;
        drawLine(sx - 3, sy, sx + 3, sy, 195);
    }
    int draws = 0;
};

// Counts its steps under the base run.
class Stepper : public ParticleSystemBase {
public:
    explicit Stepper(int sid) : ParticleSystemBase(sid, smokeSystemProcessType) {}
    void step() override { ++steps; }
    int steps = 0;
};

}  // namespace

TEST(ParticlePoolTest, HandsOutThenReusesTheFirstDead)
{
    ParticlePool pool;
    pool.reserve(3);
    EXPECT_EQ(pool.maxParticles, 3);
    Particle* a = pool.next();
    Particle* b = pool.next();
    Particle* c = pool.next();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool.next(), nullptr);  // a full pool makes no particle
    a->life = b->life = c->life = 1;
    // With all lives above zero there is nothing to reuse, and no living particle is given up.
    EXPECT_EQ(pool.nextOrReuse(), nullptr);
    // The third slot is marked dead before the second, yet the second is returned: position in the
    // pool decides. A life of exactly 0 counts as dead too.
    c->life = 0;
    b->life = -1;
    EXPECT_EQ(pool.nextOrReuse(), b);
    // A negative size is taken as zero, and the pool then hands out nothing.
    pool.reserve(-5);
    EXPECT_EQ(pool.maxParticles, 0);
    EXPECT_EQ(pool.next(), nullptr);
}

TEST(ColorListTest, PickClampsToTheEndsOfTheList)
{
    ColorList list;
    // Both ends are included, hence 11 entries for 77 to 87.
    list.setRange(77, 87);  // 11 entries
    ASSERT_EQ(list.count, 11);
    // A full life gives 6 * 11 / 6 = 11, one past the last index, and is held at 10.
    EXPECT_EQ(list.pick(6.0f, 6.0f), 87);
    // 0.3 * 11 / 6 = 0.55, cut down to index 0.
    EXPECT_EQ(list.pick(0.3f, 6.0f), 77);
    EXPECT_EQ(list.pick(100.0f, 6.0f), 87);
    // About -7.3 before the limit, raised to index 0.
    EXPECT_EQ(list.pick(-4.0f, 6.0f), 77);
    EXPECT_EQ(list.pick(3.0f, 6.0f), 82);  // trunc(3 * 11 / 6) = 5
}

TEST_F(ParticleTest, MergedListTakesTheRampsInOrder)
{
    auto a = std::make_unique<ColorSort>(0, 0, 1, 1, 1, 1, 8, 2.4);
    auto b = std::make_unique<ColorSort>(1, 1, 1, 0.5, 0.5, 0.5, 3, 2.4);
    ColorList list(11);
    list.merge(a.get(), b.get(), nullptr);
    EXPECT_TRUE(reports().empty());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list.colors[i], a->rampColour(i));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.colors[8 + i], b->rampColour(i));
    // One entry more than the 8 + 3 that the ramps supply, which must be reported.
    ColorList tooBig(12);
    tooBig.merge(a.get(), b.get(), nullptr);
    // Stops the test here if there is no report, since back() needs a list that is not empty.
    ASSERT_FALSE(reports().empty());
    EXPECT_NE(reports().back().find("totalColors == i"), std::string::npos);
}

TEST_F(ParticleTest, RegistryGrowsByFortyAndReusesFreedEntries)
{
    MainSquid* s = make(TYPE_ISLE, 20, 20);
    ASSERT_NE(s, nullptr);
    int base = totalSystemsAllocated;  // entries left by earlier tests are free
    for (int i = 0; i < totalSystemsAllocated; ++i)
        ASSERT_EQ(systems[i], nullptr);
    std::vector<Stepper*> made;
    // One more than a block of forty, to force the table to grow.
    for (int i = 0; i < 41; ++i)
        made.push_back(new Stepper(s->getSid()));
    // Gives 80 when the table starts with 0, 40 or 80 entries: 40 + 40, 40 + 40 and 80 + 0.
    EXPECT_EQ(totalSystemsAllocated, std::max(base, 40) + (base > 40 ? 0 : 40));
    EXPECT_EQ(made[40]->index, 40);
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(systems[i], made[i]);
    made[3]->kill(pfCLIENT_POP);
    EXPECT_EQ(systems[3], nullptr);
    // The new system takes the lowest free entry, 3, rather than the next one at the end.
    Stepper* again = new Stepper(s->getSid());
    EXPECT_EQ(again->index, 3);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ParticleTest, BaseRunStepsLaterSystemsEveryFourthFrame)
{
    MainSquid* s = make(TYPE_ISLE, 20, 20);
    std::vector<Stepper*> made;
    for (int i = 0; i < 9; ++i)
        made.push_back(new Stepper(s->getSid()));
    for (int f = 0; f < 8; ++f)
        frame(0.05);
    // Indices 0 and 6 are stepped in all eight frames; from index 7 a system gets its turn in one
    // frame out of four.
    EXPECT_EQ(made[0]->steps, 8);
    EXPECT_EQ(made[6]->steps, 8);
    EXPECT_EQ(made[7]->steps, 2);
    EXPECT_EQ(made[8]->steps, 2);
    // frames 1..8: (frame ^ 7) & 3 == 0 at 3 and 7; (frame ^ 8) & 3 == 0 at 4 and 8
    frameCounter = 2;
    frame(0.05);  // frame 3
    EXPECT_EQ(made[7]->steps, 3);
    EXPECT_EQ(made[8]->steps, 2);
}

TEST_F(ParticleTest, SystemTakesTheSquidsZOrderAndEndsWhenItsParticlesDie)
{
    MainSquid* s = make(TYPE_ISLE, 20, 20);
    // Stored as the byte 249, which the system must read back as the signed value -7.
    s->z = (uint8_t)-7;
    Burst* b = new Burst(s->getSid(), 4, 2.0f);
    EXPECT_EQ(b->zOrder, -7);
    frame(0.05);  // set-up
    frame(0.1);   // one tenth: life 1.0 left, moved one pixel
    ASSERT_TRUE(alive(b));
    // The left side is 320, plus one pixel moved, less the margin of two: 319.
    EXPECT_FLOAT_EQ(b->box[0], 20 * 16 + 1 - 2);
    // Copied because the system will be gone when the repainted area is checked.
    float last[4] = {b->box[0], b->box[1], b->box[2], b->box[3]};
    // Forgets the earlier marks, so that the area found below comes from the last frame.
    r->dirtyCount = 0;
    frame(0.1);  // every particle dies: the process ends in this run
    EXPECT_FALSE(alive(b));
    // The repaint is expected to reach one pixel beyond the box.
    int x0 = (int)last[0] - 1, y0 = (int)last[1] - 1;
    EXPECT_TRUE(dirtyCovers(x0, y0, (int)last[2] + 1, (int)last[3] + 1));
    EXPECT_TRUE(reports().empty());
}

TEST_F(ParticleTest, SystemDiesWithItsSquidAndRepaintsItsBox)
{
    MainSquid* s = make(TYPE_ISLE, 30, 30);
    Burst* b = new Burst(s->getSid(), 2, 50.0f);
    frame(0.05);
    frame(0.05);
    ASSERT_TRUE(alive(b));
    int index = b->index;
    r->dirtyCount = 0;
    s->destroy(0);
    EXPECT_FALSE(alive(b));
    EXPECT_EQ(systems[index], nullptr);
    // Half a tenth has moved the particles to 480.5 by 330, so the box to repaint is 478.5 to
    // 482.5 by 328 to 332.
    EXPECT_TRUE(dirtyCovers(30 * 16 - 1, 30 * 11 - 3, 30 * 16 + 3, 30 * 11 + 3));
    EXPECT_TRUE(reports().empty());
}

TEST_F(ParticleTest, CollectorFindsOverlappingBoxesAndTheRendererDrawsThem)
{
    MainSquid* s = make(TYPE_ISLE, 10, 10);
    Burst* b = new Burst(s->getSid(), 2, 50.0f);
    b->zOrder = -25;
    b->setScreenBox(150, 100, 170, 120);  // board 9.375..10.625 by 9.09..10.9
    DrawItem items[4];
    struct Case {
        float x0, y0, x1, y1;
        int found;
    } cases[] = {
        {0, 0, 20, 20, 1},
        {10.625f, 0, 20, 20, 0},  // touching edges do not overlap
        {0, 0, 9.375f, 20, 0},
        {9, 9, 9.5f, 9.5f, 1},
        {5, 5, 5, 20, 0},  // an empty rectangle
    };
    for (const Case& c : cases) {
        int n = findParticleSystemsInRect(c.x0, c.y0, c.x1, c.y1, items, 4);
        EXPECT_EQ(n, c.found) << c.x0 << "," << c.y0;
    }
    ASSERT_EQ(findParticleSystemsInRect(0, 0, 20, 20, items, 4), 1);
    // Cast to the base first, because a void pointer keeps whichever address it is given and the
    // item is expected to hold that of the base.
    EXPECT_EQ(items[0].object, static_cast<void*>(static_cast<ParticleSystemBase*>(b)));
    EXPECT_EQ(items[0].kind, DI_PARTICLES);
    EXPECT_EQ(items[0].zOrder, -25);
    EXPECT_FLOAT_EQ(items[0].x, 10.0f);
    // The item stands at the centre of the box, 160 / 16 = 10 and 110 / 11 = 10, with a thousandth
    // added to y.
    EXPECT_FLOAT_EQ(items[0].y, 10.001f);
    // With room for no items the count stays at zero, although a box overlaps.
    EXPECT_EQ(findParticleSystemsInRect(0, 0, 20, 20, items, 0), 0);
    // an empty box is never collected
    b->setScreenBox(160, 110, 160, 110);
    EXPECT_EQ(findParticleSystemsInRect(0, 0, 20, 20, items, 4), 0);

    b->setScreenBox(150, 100, 170, 120);
    requestFullRedraw();
    r->render();
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(pixel(160, 110), 195);
}

TEST_F(ParticleTest, PlaceholderSquidGoesWithTheEffect)
{
    // Starts with no squid given: the base makes a holder at the position, and the first run ends
    // the effect.
    class Held : public PlaceholderParticleSystem {
    public:
        Held(float x, float y) : PlaceholderParticleSystem(x, y, flyingShrapnelSystemProcessType) {}
        void run() override { kill(pfCLIENT_POP); }
    };
    Held* h = new Held(40.5f, 300.0f);
    ASSERT_TRUE(alive(h));
    // Saved because h has ended by the time the holder is checked.
    int holder = h->attachToSid;
    ASSERT_TRUE(isClientSid(holder));
    EXPECT_EQ(squidAt(holder)->getType(), TYPE_PARTICLE_PLACE_HOLDER);
    EXPECT_FLOAT_EQ(squidAt(holder)->x, 40.5f);
    EXPECT_FLOAT_EQ(squidAt(holder)->y, 255.0f);
    frame(0.05);
    EXPECT_FALSE(alive(h));
    EXPECT_TRUE(squidAt(holder)->isFree() || squidAt(holder)->isDead());
    EXPECT_TRUE(reports().empty());
}

TEST_F(ParticleTest, BoxOnScreenConvertsTheCornersAndAsksThePlayArea)
{
    r->setScrollPixels(100, 44);
    r->publishView();
    // Read back from the view, so the test does not depend on the scroll position being exactly
    // what was asked for.
    int sx = boardView.scrollPosPixX, sy = boardView.scrollPosPixY;
    // The call overwrites this corner with screen coordinates, so an array can be used for one
    // call only; the opposite corner is passed by value.
    float corner[2] = {(float)sx + 50, (float)sy + 60};
    EXPECT_EQ(isBoxOnScreen(corner, (float)sx + 90, (float)sy + 100, 10),
              isRectInPlayArea(50, 60, 90, 100, 10));
    EXPECT_FLOAT_EQ(corner[0], 50);  // converted in place
    EXPECT_FLOAT_EQ(corner[1], 60);
    float far[2] = {(float)sx + 5000, (float)sy + 5000};
    EXPECT_FALSE(isBoxOnScreen(far, (float)sx + 5010, (float)sy + 5010, 0));
}
