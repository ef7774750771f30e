// The carriers' work loop on small islands: mining, delivering and walking
// back; a unit without a drop-off; stepping aside; and the nearest geyser
// measured from the drop-off, checked against a shortest-time search over
// (cell, heading) states written here.
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "carrierFixture.h"
#include "world/dais.h"

namespace {

class CarrierWorkTest : public CarrierWorldTest {
protected:
    // The least time from a to b for a mover that walks along the axes at
    // speed cells per second and turns at turning degrees per second, over
    // walkable, unblocked cells: Dijkstra over (cell, heading).
    static double travelTime(BoardCoord a, BoardCoord b, float speed, float turning)
    {
        auto walkable = [](int x, int y) {
            int s = spotAt(x, y);
            return (s & (SPOT_ISLAND | SPOT_BRIDGE)) && !(s & SPOT_BLOCKED);
        };
        int sx = (int)a.x, sy = (int)a.y, gx = (int)b.x, gy = (int)b.y;
        static const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
        std::map<int, double> best;
        using Item = std::pair<double, int>;  // time, (y * 256 + x) * 4 + heading
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (int h = 0; h < 4; ++h)
            open.push({0.0, (sy * 256 + sx) * 4 + h});
        while (!open.empty()) {
            auto [t, state] = open.top();
            open.pop();
            if (best.count(state))
                continue;
            best[state] = t;
            int cell = state / 4, h = state % 4, x = cell % 256, y = cell / 256;
            if (x == gx && y == gy)
                return t;
            for (int turn : {1, 3})
                open.push({t + 90.0 / turning, cell * 4 + (h + turn) % 4});
            int nx = x + dx[h], ny = y + dy[h];
            if (walkable(nx, ny))
                open.push({t + 1.0 / speed, (ny * 256 + nx) * 4 + h});
        }
        return 1e9;
    }
};

TEST_F(CarrierWorkTest, MinesDeliversAndWalksBackUntilTheGeyserRunsDry)
{
    // Home ground (H) holds the temple; the geyser stands on unowned ground.
    islandFromMap(20, 20, {"HHHHHH######", "HHHHHH######", "HHHHHH######", "HHHHHH######", "HHHHHH######"}, 1);
    int home = temple(23, 23, 1);
    MainSquid* geyser = make(TYPE_GEYSER, 30, 23, 0);
    ASSERT_EQ(geyser->getQ(), 90);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 26, 22, 1);
    int w = walker->getSid();
    order(w, 30, 23);
    int gid = geyser->getSid();

    // First trip: a nugget out of the geyser, carried home and credited.
    ASSERT_TRUE(runUntil([&] { return findContained(w, CFF_CARGO, TYPE_NUGGET, 0) != 0; }, 20));
    EXPECT_EQ(geyser->getQ(), 60);
    int g = 0, d = 0;
    getPathTargets(w, &g, &d);
    EXPECT_EQ(g, gid);
    EXPECT_EQ(d, home);
    ASSERT_TRUE(runUntil([] { return getMoney(1) >= 30.0f; }, 20));
    EXPECT_EQ(getMoney(1), 30.0f);
    EXPECT_EQ(findContained(w, CFF_CARGO, TYPE_NUGGET, 0), 0);
    // Then back to the same geyser without a new order.
    ASSERT_TRUE(walking(w));
    getPathTargets(w, &g, &d);
    EXPECT_EQ(g, gid);

    // Two more trips empty it (on isle ground no empty geyser is left) and
    // the unit stops.
    ASSERT_TRUE(runUntil([] { return getMoney(1) >= 90.0f; }, 60));
    EXPECT_TRUE(squidAt(gid)->isFree() || squidAt(gid)->isDead());
    EXPECT_TRUE(runUntil([&] { return !walking(w); }, 20));
    EXPECT_EQ(getMoney(1), 90.0f);
}

TEST_F(CarrierWorkTest, WithoutADropOffAUnitMinesOnceAndStaysAtTheGeyser)
{
    island(20, 20, 12, 5, 0);
    island(40, 20, 5, 5, 0);  // another graph
    MainSquid* geyser = make(TYPE_GEYSER, 30, 23, 0);
    MainSquid* far = make(TYPE_GEYSER, 43, 23, 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 24, 22, 1);
    int w = walker->getSid();

    // A geyser on another island is out of reach on foot: nothing happens.
    order(w, 43, 23);
    runFor(3);
    EXPECT_EQ(far->getQ(), 90);
    EXPECT_FALSE(walking(w));

    order(w, 30, 23);
    ASSERT_TRUE(runUntil([&] { return findContained(w, CFF_CARGO, TYPE_NUGGET, 0) != 0; }, 20));
    runFor(5);
    EXPECT_EQ(geyser->getQ(), 60);
    EXPECT_FALSE(walking(w));
    EXPECT_NE(findContained(w, CFF_CARGO, TYPE_NUGGET, 0), 0);
    EXPECT_EQ(findGenusAt(walker->x, walker->y, gGEYSER), geyser->getSid());
    EXPECT_EQ(getMoney(1), 0.0f);
}

// A geyser placed in open sky stands on its own block of sky ground. A walker
// cannot reach it across the sky; once bridges join the block to the island
// it walks over them, mines and carries the nuggets home.
TEST_F(CarrierWorkTest, ASkyGeyserIsMinedOverTheBridgesThatReachIt)
{
    // Sky ground as the data set has it: its first (default) frame is the
    // block's middle cell, open on every side.
    VeltType& sky = defineType(TYPE_NO_ISLAND, gISLAND, 1, 1);
    sky.typeFlags = TYPE_FLAG_SURFACE;
    frames(sky, {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}, {'E', 1}, {'F', 1}, {'G', 1}, {'H', 1}, {'I', 1}});
    islandFromMap(20, 20, {"HHHHHH", "HHHHHH", "HHHHHH", "HHHHHH", "HHHHHH"}, 1);
    temple(22, 23, 1);
    // The only place of this field whose 3 by 3 block lies inside it ends
    // at (30, 22): the block covers x 28..30, y 20..22, two cells of sky
    // off the island's east side.
    BoardRect field;
    field.set(28, 20, 31, 23);
    SeededRandom rng;
    rng.seed = 77;
    placeGeysersIn(1, rng, field, false, false, true);
    int gid = findTypeAt(30, 22, TYPE_GEYSER);
    ASSERT_NE(gid, 0);
    ASSERT_NE(findTypeAt(28, 21, TYPE_NO_ISLAND), 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 24, 21, 1);
    int w = walker->getSid();

    order(w, 30, 22);
    runFor(3);
    EXPECT_FALSE(walking(w)) << "across the sky";
    EXPECT_EQ(mainSquidAt(gid)->getQ(), 90);

    put(TYPE_BRIDGE, 26, 21, 'K', 'P', 1);
    put(TYPE_BRIDGE, 27, 21, 'K', 'P', 1);
    ASSERT_TRUE(sameGraphAt(24, 21, 30, 22));
    order(w, 30, 22);
    ASSERT_TRUE(runUntil([&] { return findContained(w, CFF_CARGO, TYPE_NUGGET, 0) != 0; }, 20));
    EXPECT_EQ(mainSquidAt(gid)->getQ(), 60);
    ASSERT_TRUE(runUntil([] { return getMoney(1) >= 30.0f; }, 20));
    EXPECT_EQ(getMoney(1), 30.0f);
}

TEST_F(CarrierWorkTest, AUnitStepsAsideAtMostThreeTimesInARow)
{
    island(20, 20, 15, 1, 1);  // a strip: only east and west lead anywhere
    for (int x = 21; x <= 34; ++x)
        makeCarrier(TYPE_WIND_WALKER, (float)x, 20, 1);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 20, 20, 1);
    int w = walker->getSid();
    order(w, 27, 20);
    int most = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            most = std::max(most, stepAsideCountOf(w));
            return !walking(w);
        },
        30));
    EXPECT_EQ(most, MAX_STEPS_ASIDE);
    // It stopped in a cell that another unit holds, three cells from the
    // target at most, and stays there.
    EXPECT_LE(std::abs(walker->x - 27.0f), 3.0f);
    float x = walker->x;
    runFor(3);
    EXPECT_FALSE(walking(w));
    EXPECT_EQ(walker->x, x);
    // A new order starts a fresh count.
    order(w, 21, 20);
    ASSERT_TRUE(walking(w));
    EXPECT_EQ(stepAsideCountOf(w), 0);
}

TEST_F(CarrierWorkTest, TheNearestGeyserIsMeasuredFromTheDropOffByTravelTime)
{
    // A wall (the dots) between the drop-off and the geyser nearest to it in
    // a straight line; the unit stands beside a third geyser far from home.
    islandFromMap(10, 10,
                  {
                      "##############################",
                      "##############################",
                      "##############################",
                      "##############################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                      "#########.####################",
                  },
                  1);
    int home = temple(15, 24, 1);
    std::vector<int> geysers = {
        make(TYPE_GEYSER, 23, 24, 0)->getSid(),  // behind the wall
        make(TYPE_GEYSER, 15, 36, 0)->getSid(),  // farther, on this side
        make(TYPE_GEYSER, 37, 12, 0)->getSid(),  // beside the unit
    };
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 36, 14, 1);
    int w = walker->getSid();
    const VeltType& t = walker->getVeltType();

    BoardRect from = mainSquidAt(home)->getFootprintRect();
    std::vector<double> times;
    for (int g : geysers) {
        BoardRect r = mainSquidAt(g)->getFootprintRect();
        BoardCoord a = from.exitPointToward(r.centre(), 1), b = r.exitPointToward(from.centre(), 1);
        a.ceil();
        b.ceil();
        times.push_back(travelTime(a, b, t.speed, t.turningSpeed));
    }
    size_t best = 0;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] < times[best])
            best = i;
    // The search's answer and the clear winner of the oracle agree.
    for (size_t i = 0; i < times.size(); ++i) {
        if (i != best) {
            ASSERT_LT(times[best] * 1.2, times[i]) << "the fixture must have a clear winner";
        }
    }
    EXPECT_EQ(best, 1u) << "the straight-line nearest and the unit's nearest both lose";
    EXPECT_EQ(nearestDropOff(w), home);
    EXPECT_EQ(nearestGeyser(w), geysers[best]);

    // A balloon skips the search: straight distances decide.
    Carrier* balloon = makeCarrier(TYPE_SUN_BALLOON, 36, 14, 1);
    EXPECT_EQ(nearestGeyser(balloon->getSid()), geysers[0]);
}

TEST_F(CarrierWorkTest, UnitsLeaveACrackingBridge)
{
    // island - three cracked bridge pieces - island
    VeltType& bridge = *getType(TYPE_BRIDGE);
    for (int i = 0; i < bridge.numFrames; ++i)
        bridge.frames[i].flags = 0x20;
    island(20, 20, 4, 1, 0);
    for (int x = 24; x <= 26; ++x)
        put(TYPE_BRIDGE, x, 20, 'K');
    island(27, 20, 4, 1, 0);
    ASSERT_TRUE(sameGraphAt(20, 20, 30, 20));

    // A priest on it walks to the nearest sound ground.
    Carrier* priest = makeCarrier(TYPE_PRIEST, 25, 20, 1);
    moveOffCrackedBridge(priest->getSid());
    ASSERT_TRUE(walking(priest->getSid()));
    ASSERT_TRUE(runUntil([&] { return !walking(priest->getSid()); }, 10));
    EXPECT_TRUE(priest->x == 23.0f || priest->x == 27.0f) << priest->x;

    // A rain walker checks every second and steps off a cracked piece.
    Carrier* walker = makeCarrier(TYPE_RAIN_WALKER, 25, 20, 2);
    EXPECT_FALSE(walking(walker->getSid()));
    ASSERT_TRUE(runUntil([&] { return walking(walker->getSid()); }, 1.5));
    ASSERT_TRUE(runUntil([&] { return !walking(walker->getSid()); }, 5));
    EXPECT_EQ(std::abs(walker->x - 25.0f), 1.0f);
}

// A walker carrying a captive priest, sent onto a dais of the data set's
// 5 x 5 footprint on ground of single tiles (whose inner cells the dais
// blocks, all but its open middle column), walks to the dais's drop point
// and sets the captive down there, then steps aside.
TEST_F(CarrierWorkTest, ACaptiveIsCarriedOntoAFiveByFiveDaisAndSetDown)
{
    givePriestFrames();
    VeltType& daisType = defineType(TYPE_DAIS, gDAIS, 5, 5);
    daisType.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
    daisType.maxHitPoints = 500;
    frames(daisType, {{'A', 170}, {'K', 5}});
    daisType.factory = &createDais;
    VeltType& altarType = defineType(TYPE_ALTAR, gALTAR, 1, 1);
    frames(altarType, {{'A', 1}, {'L', 4}, {'M', 2}, {'O', 4}, {'P', 1}});
    altarType.factory = &createAltar;
    island(20, 20, 16, 12, 0);
    MainSquid* dais = make(TYPE_DAIS, 30, 27, 1);
    dais->frame = 3;
    rebuildGraphs(false);
    // The footprint runs from (26, 23) to (30, 27): its middle, two cells
    // up and left of the position, ends the open column; the cell three up
    // and left is blocked.
    BoardCoord drop = dais->getSid() ? daisDropPoint(dais->getSid()) : invalidCoord;
    EXPECT_EQ(drop.x, 28.0f);
    EXPECT_EQ(drop.y, 25.0f);
    EXPECT_EQ(spotAt(28, 25) & SPOT_BLOCKED, 0);
    EXPECT_NE(spotAt(27, 24) & SPOT_BLOCKED, 0);
    EXPECT_EQ(daisDropPoint(findTypeAt(21, 21, TYPE_ISLE)).x, invalidCoord.x) << "no dais, no drop point";

    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 29, 1);
    int w = walker->getSid();
    addContent(w, TYPE_PRIEST, 2, CFF_CARGO, pfSERVER_POP, 1);
    BoardCoord p{dais->x, dais->y};
    ASSERT_EQ(clickMeaning(w, p), CLICK_GO_TO_TARGET);
    EXPECT_EQ(p.x, drop.x);
    EXPECT_EQ(p.y, drop.y);
    commandSelectedUnit(w, dais->x, dais->y);
    ASSERT_TRUE(walking(w)) << "the walker sets out for the dais";
    ASSERT_TRUE(runUntil([&] { return findContained(dais->getSid(), 0, TYPE_PRIEST, 0) != 0; }, 20))
        << "walker at " << walker->x << "," << walker->y;
    EXPECT_EQ(findContained(w, CFF_CARGO, TYPE_PRIEST, 0), 0) << "the captive has left the walker";
    EXPECT_TRUE(daisHoldsCaptiveOf(2, dais->getSid()));
    EXPECT_TRUE(runUntil([&] { return !walking(w); }, 20));
    EXPECT_FALSE(walker->x == drop.x && walker->y == drop.y) << "the walker has stepped off the drop point";
}

}  // namespace
