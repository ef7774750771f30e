// Drawing only the dirty rectangles must leave the screen exactly as a full
// redraw of the same board would.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/display/rendererFixture.h"

namespace {

// Lists the type indices the test may place: those with a shape table and at least one frame,
// neither island nor bridge, and with a negative baseFrame.
std::vector<int> drawableTypes()
{
    std::vector<int> list;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        if (v.shapeTable && v.numFrames > 0 && !(v.genus & (gISLAND | gBRIDGE)) && v.baseFrame < 0)
            list.push_back(t);
    }
    return list;
}

}  // namespace

TEST_F(RendererTest, IncrementalFramesEqualAFullRedraw)
{
    std::vector<int> types = drawableTypes();
    // An empty list would make the modulo below divide by zero.
    ASSERT_GT(types.size(), 10u);
    // The fixed seed gives the same number sequence on every run, so a failing step can be
    // repeated.
    std::mt19937 rng(11);
    // Yields lo up to just below hi in 10,000 steps; uniform(2, 60) ends at 59.9942.
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 10000) / 10000.0f; };
    std::vector<MainSquid*> squids;
    int shadows = 0;
    for (int i = 0; i < 150; ++i) {
        int type = types[rng() % types.size()];
        uint8_t flags = 0;
        switch (rng() % 8) {
        case 0: flags = DF_SELECTED; break;
        case 1: flags = DF_ABSTRACT; break;
        case 2: flags = DF_INVISIBLE; break;
        default: break;
        }
        MainSquid* s = make(type, uniform(2, 60), uniform(2, 60), flags);
        ASSERT_TRUE(s);
        shadows += (typeOf(type).typeFlags & TYPE_FLAG_SHADOW) != 0;
        squids.push_back(s);
    }
    EXPECT_GT(shadows, 0);
    // Squids taken off the board by case 4 wait here until case 5 puts the latest one back.
    std::vector<MainSquid*> unpopped;

    // The first compared frame needs a complete picture beneath it, so a whole one is drawn and
    // presented first.
    requestFullRedraw();
    r->render();
    r->present();
    int fullFrames = 0;
    for (int step = 0; step < 120; ++step) {
        SCOPED_TRACE(step);
        if (step == 40 || step == 80)
            r->setZoom(step == 40 ? 12 : 16);  // squids keep their size; the tiles shrink
        int moves = 1 + (int)(rng() % 4);
        for (int m = 0; m < moves; ++m) {
            MainSquid* s = squids[rng() % squids.size()];
            switch (rng() % 9) {
            case 0:
            case 1:
            case 2:
            case 3:
                if (!s->isVoid()) {
                    s->unpop(0);
                    s->popAt(std::clamp(s->x + uniform(-2, 2), 1.5f, 70.0f),
                             std::clamp(s->y + uniform(-2, 2), 1.5f, 70.0f), pfDONT_TRANSMIT);
                }
                break;
            case 4:
                if (!s->isVoid()) {
                    s->unpop(0);
                    unpopped.push_back(s);
                }
                break;
            case 5:
                if (!unpopped.empty()) {
                    MainSquid* u = unpopped.back();
                    unpopped.pop_back();
                    u->popAt(uniform(2, 60), uniform(2, 60), pfDONT_TRANSMIT);
                }
                break;
            case 6:
            case 7:
                if (!s->isVoid())
                    s->setFrame((int)(rng() % (unsigned)s->getNumFrames()), 0);
                break;
            case 8:
                if (step % 3 == 0)
                    r->scrollBy((int)(rng() % 81) - 40, (int)(rng() % 61) - 30);
                break;
            }
        }
        // Read before render() and before the request below, so that it tells whether the frame
        // under test was itself a full redraw.
        bool full = fullRedraw != 0;
        fullFrames += full;
        r->render();
        // Copied before the second render() draws over it. Nothing on the board changes between
        // the two, and present() waits until after the comparison because it applies pending
        // scrolls.
        std::vector<uint8_t> incremental = pixels();
        requestFullRedraw();
        r->render();
        std::vector<uint8_t> redrawn = pixels();
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < redrawn.size(); ++i)
            if (incremental[i] != redrawn[i] && differing++ == 0)
                first = i;
        ASSERT_EQ(differing, 0u) << "first at " << first % 640 << "," << first / 640 << (full ? " (full)" : "");
        r->present();
    }
    // Comparing a full redraw with another proves little, so fewer than 30 of the 120 frames may
    // be full.
    EXPECT_LT(fullFrames, 30);
    EXPECT_GT(r->scrollRequests, 0);
    EXPECT_TRUE(reports().empty()) << reports().front();
}
