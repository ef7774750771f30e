// The meta display's own rules: the rings the challenge areas are laid out
// on (with and without the server's layout, an area past the rings), and
// the out flag that hides labels while the camera's scale leaves
// 0.9..1.1 or the point lies behind the camera.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Kernel.h"
#include "display/Renderer.h"
#include "display/animator3d.h"
#include "net/challenge.h"
#include "net/state.h"
#include "screens/metaDisplay.h"
#include "screens/ubergump.h"
#include "display/shape.h"
#include "tests/core/squidFixture.h"

namespace {

constexpr double PI = 3.14159265358979;

class MetaDisplayTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        camera3d = Camera3D(3.14159265f / 4.0f);
        playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
        defineType(TYPE_CHALLENGE_ISLAND, 0, 1, 1);
        defineType(TYPE_PLAYER_ISLAND, 0, 1, 1);
        defineType(TYPE_BATTLE_ISLAND, 0, 1, 1);
        registerMetaSquidFactories();
        squidServices.send = [](int, const uint8_t*) {};
        if (!CS)
            createChallengeClient();
        CS->reset();
        CS->serverLayout = 0;
        clearChalAreas();
        inMetamapMode = 1;
        chalConnected = 1;
        myChalAreaKey = 0;
    }
    void TearDown() override
    {
        removeAllMetaSquids();
        clearChalAreas();
        CS->reset();
        CS->serverLayout = 0;
        inMetamapMode = 0;
        chalConnected = 0;
        myChalAreaKey = 0;
        Kernel::killAll();
        SquidWorldTest::TearDown();
    }
    void addAreas(int n)
    {
        for (int i = 1; i <= n; ++i) {
            chalAreas[i].inUse = 1;
            chalAreas[i].id = 100 + i;
        }
        chalAreaCount = n;
    }
    // The distance of an area from a centre, and its angle there.
    static double radiusOf(int a, double cx, double cy)
    {
        float x, y;
        EXPECT_TRUE(chalAreaPosition(a, &x, &y)) << a;
        return std::hypot(x - cx, y - cy);
    }
    static double angleOf(int a, double cx, double cy)
    {
        float x, y;
        chalAreaPosition(a, &x, &y);
        double t = std::atan2(y - cy, x - cx);
        return t < -1e-4 ? t + 2 * PI : t;
    }
};

}  // namespace

TEST_F(MetaDisplayTest, WithoutAServerLayoutThreeAreasShareTheFirstRingAroundTheView)
{
    // My own area (key 102) is not shown: three others remain.
    addAreas(4);
    myChalAreaKey = 102;
    layoutZoneRings();
    BoardCoord centre = screenToBoard(playAreaCentreX(), playAreaCentreY());
    EXPECT_EQ(chalAreaSquid(2), 0);
    int k = 0;
    for (int a : {1, 3, 4}) {
        SCOPED_TRACE(a);
        ASSERT_NE(chalAreaSquid(a), 0);
        EXPECT_NEAR(radiusOf(a, centre.x, centre.y), 22.0, 1e-3);
        EXPECT_NEAR(angleOf(a, centre.x, centre.y), 2 * PI * k / 3, 1e-3);
        EXPECT_EQ(squidAt(chalAreaSquid(a))->getQ(), 100 + a);
        ++k;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(MetaDisplayTest, TheServerLayoutsRingsFillInOrderAndAnAreaPastThemIsLeftOut)
{
    // Islands one cell across on rings of radius 1.5 and 1.2: the first
    // holds int(pi / asin(1 / 1.5)) = 4 areas, the second
    // int(pi / asin(1 / 1.2)) = 3; an eighth area has no place.
    CS->serverLayout = 1;
    CS->ringCentreX = 100;
    CS->ringCentreY = 90;
    CS->ringRadius[0] = 1.5f;
    CS->ringRadius[1] = 1.2f;
    addAreas(8);
    layoutZoneRings();
    for (int a = 1; a <= 4; ++a) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(radiusOf(a, 100, 90), 1.5, 1e-4);
        EXPECT_NEAR(angleOf(a, 100, 90), 2 * PI * (a - 1) / 4, 1e-3);
    }
    for (int a = 5; a <= 7; ++a) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(radiusOf(a, 100, 90), 1.2, 1e-4);
        EXPECT_NEAR(angleOf(a, 100, 90), 2 * PI * (a - 5) / 3, 1e-3);
    }
    EXPECT_EQ(chalAreaSquid(8), 0);
    EXPECT_NE(traced().find("challenge area 108 does not fit on the rings"), std::string::npos);
    EXPECT_TRUE(reports().empty());

    // A second layout puts every area in the same place again.
    layoutZoneRings();
    EXPECT_NE(chalAreaSquid(1), 0);
    EXPECT_NEAR(radiusOf(1, 100, 90), 1.5, 1e-4);
}

TEST_F(MetaDisplayTest, LabelsAreOutWhileTheScaleLeavesNineTenthsToElevenTenthsOrThePointIsBehind)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_PLAYER_ISLAND, ALLOC_CLIENT));
    ASSERT_NE(s, nullptr);
    struct Case {
        float cameraZ, height;
        bool out, hidden;
    } cases[] = {
        // scale = 1 / ((height - z) sin 45° + 1)
        {0, 0, false, false},       // 1.0
        {0, 0.14f, false, false},   // 0.910
        {0, 0.16f, true, false},    // 0.898
        {0, -0.12f, false, false},  // 1.093
        {0, -0.14f, true, false},   // 1.110
        {0, -1.5f, true, true},     // behind the camera
        {-12, 0, true, false},      // a camera high above: far smaller
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraZ << " " << c.height);
        camera3d.setHeight(c.cameraZ);
        int out = -1;
        projectMetaSquid(s, 40, 40, c.height, &out, 0);
        EXPECT_EQ(out, c.out ? 1 : 0);
        EXPECT_EQ(metaSquidHidden(s), c.hidden);
        double d = (c.height - c.cameraZ) * std::sin(PI / 4);
        if (!c.hidden) {
            EXPECT_NEAR(metaSquidScale(s), 1.0 / (d + 1.0), 2e-4);
        }
    }
    camera3d.setHeight(0);
    s->destroy(0);
}

namespace {

// With the data set's types: the room island's own frame.
class RoomClickTest : public MetaDisplayTest {
protected:
    void SetUp() override
    {
        MetaDisplayTest::SetUp();
        freeTypes();
        loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
        registerMetaSquidFactories();
        ChalBattle& b = CS->chalBattle[2];
        b = ChalBattle{};
        b.flags = 1;
        b.id = 2;
        b.x = 40;
        b.y = 30;
        metaBattleArrived(2, false);
    }
    void TearDown() override
    {
        removeAllMetaSquids();
        freeTypes();
        initEmptyTypeTable();
        MetaDisplayTest::TearDown();
    }
    // The screen point at the middle of a cell of the 3 by 3 grid over the
    // island's frame.
    ScreenPoint cell(int row, int col)
    {
        const VeltType& t = typeOf(TYPE_BATTLE_ISLAND);
        MainSquid* s = mainSquidAt(chalBattleSquid(2));
        ScreenPoint p = boardToScreen(s->x, s->y);
        int w = frameWidth(t.shapeTable, s->frame), h = frameHeight(t.shapeTable, s->frame);
        int left = p.x - t.hotSpotX - frameHotX(t.shapeTable, s->frame);
        int top = p.y - t.hotSpotY - frameHotY(t.shapeTable, s->frame);
        return ScreenPoint{left + (2 * col + 1) * w / 6, top + (2 * row + 1) * h / 6};
    }
    bool loaded = false;
};

}  // namespace

TEST_F(RoomClickTest, TheGridOverTheIslandGivesTheSeatsAndTheMiddleNone)
{
    ASSERT_TRUE(loaded);
    ASSERT_NE(chalBattleSquid(2), 0);
    const int seats[3][3] = {{4, 1, 7}, {2, -1, 3}, {6, 0, 5}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            ScreenPoint p = cell(row, col);
            EXPECT_EQ(roomSeatAt(2, p.x, p.y), seats[row][col]) << row << " " << col;
        }
    // Points beyond the frame count as its edge cells.
    ScreenPoint corner = cell(0, 0);
    EXPECT_EQ(roomSeatAt(2, corner.x - 100, corner.y - 100), 4);
    // A taken seat is no seat; no room, no seat.
    CS->chalBattle[2].playerIds[1] = 5;
    ScreenPoint top = cell(0, 1);
    EXPECT_EQ(roomSeatAt(2, top.x, top.y), -1);
    EXPECT_EQ(roomSeatAt(3, top.x, top.y), -1);
}

TEST_F(RoomClickTest, ARoomWithPlayersOfAnotherMinorVersionTakesNoClicks)
{
    ASSERT_TRUE(loaded);
    ChalBattle& b = CS->chalBattle[2];
    b.playerIds[0] = 5;
    ScreenPoint free = cell(0, 1);
    struct Case {
        int minVersion, maxVersion;
        int seat;
    } cases[] = {{62, 62, 1}, {62, 63, -1}, {61, 62, -1}};
    for (const Case& c : cases) {
        b.minVersion = c.minVersion;
        b.maxVersion = c.maxVersion;
        EXPECT_EQ(roomSeatAt(2, free.x, free.y), c.seat) << c.minVersion << ".." << c.maxVersion;
    }
}
