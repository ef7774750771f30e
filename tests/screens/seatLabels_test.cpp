// The room island of the generated data set seats eight players whose
// lobby labels can all be read: placed by the seat geometry (the room's
// point, the seat's anchor on the island, its direction, a fraction of the
// fort picture) and by the label table of the meta display, no label meets
// another label, another seat's fort or the room island, and the whole
// fan stays inside the box the root server keeps clear round every room.
#include <gtest/gtest.h>

#include <string>

#include "core/VeltType.h"
#include "display/shape.h"

namespace {

struct Box {
    double left, top, right, bottom;
    bool meets(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// The fort picture of one island (32 by 34 pixels, drawn 11/16 as high),
// and the widest label a seated player has: a name, "Level 1 +0%" and
// "BATTLEMASTER" in three lines.
constexpr double W = 32, H = 34, DRAWN_H = 23, LABEL_W = 95, LABEL_H = 40;
// What the root server keeps free round a room (servers/RootServer.cpp).
constexpr double FAN_HALF_W = 160, FAN_HALF_H = 106;

class SeatLabels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadTypesFrom(QM_BUILD_DIR "/d", false)); }
    void TearDown() override { freeTypes(); }
};

TEST_F(SeatLabels, EightSeatedPlayersLabelsMeetNothingAndStayInTheRoomsBox)
{
    int n = findTypeNum("battleIsland");
    ASSERT_GE(n, 0);
    const ShapeTable* st = getType(n)->shapeTable;
    ASSERT_NE(st, nullptr);
    ASSERT_GE(shapeTableCount(st), 8);
    // Direction (cells), picture fraction, anchor frame; then the label's
    // place relative to the fort's point as multiples of the picture's
    // width and height and of the label's own width and height.
    struct Row {
        double dx, dy, fx, fy;
        int anchor;
        double xW, xw, yH, yh;
    };
    const double d = 0.70710677;
    const Row seats[8] = {
        {0, 1, 0.5, 1, 4, -0.5, -0.5, 0, 0},  {0, -1, 0.5, 0, 0, -0.5, -0.5, -1, -1},
        {-1, 0, 0, 0.5, 6, -1, -1, -1, 0},    {1, 0, 1, 0.5, 2, 0, 0, -1, 0},
        {-d, -d, 0, 0, 7, 0, -1, -1, -1},     {d, d, 1, 1, 3, -1, 0, 0, 0},
        {-d, d, 0, 1, 5, 0, -1, 0, 0},        {d, -d, 1, 0, 1, -1, 0, -1, -1},
    };
    const double frameW = frameWidth(st, 0), frameH = frameHeight(st, 0);
    ASSERT_LE(frameW, 32);
    ASSERT_LE(frameH, 22);
    // The room's point is the middle of its island.
    const Box room{-frameW / 2, -frameH / 2, frameW / 2, frameH / 2};
    Box forts[8], labels[8];
    for (int s = 0; s < 8; ++s) {
        const Row& r = seats[s];
        // In pixels: 16 by 11 to the cell; the fort hangs left of and above
        // its point.
        double px = frameAnchorX(st, r.anchor) + 16 * r.dx + r.fx * W;
        double py = frameAnchorY(st, r.anchor) + 11 * r.dy + r.fy * H;
        forts[s] = {px - W, py - DRAWN_H, px, py};
        double lx = px + r.xW * W + r.xw * LABEL_W, ly = py + r.yH * H + r.yh * LABEL_H;
        labels[s] = {lx, ly, lx + LABEL_W, ly + LABEL_H};
    }
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE("seat " + std::to_string(s));
        EXPECT_FALSE(forts[s].meets(room));
        EXPECT_FALSE(labels[s].meets(room));
        for (const Box& b : {forts[s], labels[s]}) {
            EXPECT_GE(b.left, -FAN_HALF_W);
            EXPECT_LE(b.right, FAN_HALF_W);
            EXPECT_GE(b.top, -FAN_HALF_H);
            EXPECT_LE(b.bottom, FAN_HALF_H);
        }
        for (int o = 0; o < 8; ++o) {
            if (o == s)
                continue;
            EXPECT_FALSE(labels[s].meets(labels[o])) << "the label of seat " << o;
            EXPECT_FALSE(labels[s].meets(forts[o])) << "the fort of seat " << o;
            EXPECT_FALSE(forts[s].meets(forts[o])) << "the fort of seat " << o;
        }
    }
}

}  // namespace
