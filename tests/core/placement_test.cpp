// The placement test: sharing rules, the board margin, surfaces and islands,
// the player's network, the centre cell and the local preview.
#include "core/placement.h"
#include "world/islandList.h"

#include "core/SquidHash.h"
#include "core/SquidFinder.h"
#include "playerFixture.h"
#include "shell/options.h"
#include "world/worldServices.h"

namespace {

constexpr int ISLE = TYPE_ISLE;
constexpr int CANNON = TYPE_SUN_CANNON;
constexpr int BRIDGE = TYPE_BRIDGE;
constexpr int PRIEST = TYPE_PRIEST;
constexpr int VORTEX = TYPE_WIND_VORTEX;
constexpr int FACTORY = TYPE_SUN_FACTORY;
constexpr int WALKER = TYPE_SUN_WALKER;
constexpr int BALLOON = TYPE_SUN_BALLOON;
constexpr int MAKER = TYPE_PLATFORM;  // creates islands

class PlacementTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        placementServices = PlacementServices();
        canonPlacementCells = nullptr;
        superAlly = 1;
        buildOnEnemyBridge = 0;
        for (int& id : islandOfSid())
            id = NO_ISLAND;
        placementServices.islandIdOf = [](int sid) { return islandOfSid()[sid]; };
        defineType(ISLE, gISLAND, 1, 1).typeFlags = TYPE_FLAG_SURFACE;
        defineType(CANNON, gEMPLACEMENT, 1, 1).group = grCANNON;
        getType(CANNON)->typeFlags = TYPE_FLAG_MAY_DROP_ON_ISLE;
        defineType(BRIDGE, gBRIDGE, 1, 1).typeFlags = TYPE_FLAG_SURFACE;
        getType(BRIDGE)->group = grMISC;
        defineType(PRIEST, gPRIEST, 1, 1).group = grMISC;
        defineType(VORTEX, gVORTEX, 1, 1).group = grMISC;
        getType(VORTEX)->typeFlags = TYPE_FLAG_MAY_DROP_ON_ISLE;
        defineType(FACTORY, gFACTORY, 1, 1).group = grMISC;
        getType(FACTORY)->typeFlags = TYPE_FLAG_MAY_DROP_ON_ISLE;
        defineType(WALKER, gWALKER, 1, 1).group = grWALKER;
        getType(WALKER)->typeFlags = TYPE_FLAG_MAY_DROP_ON_ISLE;
        defineType(BALLOON, gBALLOON, 1, 1).group = grBALLOON;
        defineType(MAKER, 0, 1, 1).typeFlags = TYPE_FLAG_CREATES_ISLAND;
    }
    void TearDown() override
    {
        placementServices = PlacementServices();
        canonPlacementCells = nullptr;
        PlayerTest::TearDown();
    }
    static int (&islandOfSid())[NUM_SQUIDS]
    {
        static int table[NUM_SQUIDS];
        return table;
    }
    // An isle piece of a player on an island, standing in cell (x, y).
    int isle(int owner, int island, int x, int y)
    {
        int sid = make(ISLE, owner, (float)x, (float)y);
        islandOfSid()[sid] = island;
        return sid;
    }
    int can(int type, float x, float y, int player = 1, int strict = 0)
    {
        return getType(type)->canPlaceAt(0, x, y, 0, player, strict);
    }
};

TEST_F(PlacementTest, SharingRulesDecideInOrder)
{
    defineType(TYPE_MOG, gNOT_REAL, 1, 1);
    defineType(TYPE_NUGGET, gNUGGET, 1, 1);
    defineType(TYPE_SUN_FLYER, gFLYER, 1, 1);
    defineType(TYPE_BOMB_HEAL, gBOMB, 1, 1);
    defineType(TYPE_FRINGE, gFRINGE, 1, 1);
    struct Case {
        int a, b, strict, expected;
    } cases[] = {
        {BALLOON, CANNON, 0, 1},        // a balloon over anything, not strict
        {BALLOON, CANNON, 1, 0},
        {CANNON, TYPE_MOG, 1, 1},       // not real
        {CANNON, TYPE_SUN_FLYER, 1, 1}, // flyers and balloons pass
        {BRIDGE, TYPE_FRINGE, 1, 1},    // the cliff fringe hanging in the sky
        {CANNON, TYPE_FRINGE, 1, 1},
        {BRIDGE, PRIEST, 1, 1},
        {BRIDGE, TYPE_NUGGET, 1, 1},
        {CANNON, ISLE, 1, 1},           // an island under a non-surface
        {BRIDGE, ISLE, 1, 0},           // a surface on an island
        {TYPE_BOMB_HEAL, BRIDGE, 1, 1}, // riders on bridges and carriers
        {PRIEST, WALKER, 1, 1},
        {CANNON, WALKER, 1, 1},         // buildings: priests and walkers only
        {CANNON, PRIEST, 1, 1},
        {CANNON, FACTORY, 0, 0},
        {WALKER, CANNON, 0, 1},         // a carrier, not strict
        {WALKER, CANNON, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getType(c.a)->canCoexistWith(c.b, c.strict), c.expected) << c.a << " with " << c.b << " strict "
                                                                          << c.strict;
}

TEST_F(PlacementTest, HackMoverAndUnrealTypesStandAnywhere)
{
    EXPECT_EQ(can(CANNON, 300.0f, -5.0f), 0);
    placementServices.hackmover = [] { return 1; };
    EXPECT_EQ(can(CANNON, 300.0f, -5.0f), 1);
    placementServices.hackmover = nullptr;
    defineType(TYPE_MOG, gNOT_REAL, 1, 1);
    EXPECT_EQ(can(TYPE_MOG, 300.0f, -5.0f), 1);
}

TEST_F(PlacementTest, PictureMarginKeepsThePieceOnTheBoard)
{
    // 40 pixels high: margin 3.
    placementServices.pieceShapeBounds = [](int, int, int, int* l, int* t, int* r, int* b) {
        *l = 0, *t = 0, *r = 20, *b = 40;
        return true;
    };
    EXPECT_EQ(can(MAKER, 2.5f, 100.0f), 0);
    EXPECT_EQ(can(MAKER, 3.0f, 100.0f), 1);  // over void: a maker may stand
    EXPECT_EQ(can(MAKER, 253.0f, 100.0f), 1);
    EXPECT_EQ(can(MAKER, 253.5f, 100.0f), 0);
    EXPECT_EQ(can(MAKER, 100.0f, 2.0f), 0);
}

TEST_F(PlacementTest, FootprintMustLieOnOneUsableIslandOfTheNetwork)
{
    getType(CANNON)->footX = 2;
    isle(1, 1, 20, 20);
    isle(1, 1, 21, 20);
    isle(1, 2, 23, 20);
    isle(1, 2, 24, 20);
    EXPECT_EQ(can(CANNON, 21.0f, 20.0f), 1);
    EXPECT_EQ(can(CANNON, 24.0f, 20.0f), 1);
    EXPECT_EQ(can(CANNON, 23.0f, 20.0f), 0);  // half over void
    isle(1, 2, 22, 20);
    EXPECT_EQ(can(CANNON, 22.0f, 20.0f), 0);  // islands 1 and 2

    // Rim frames need the rim flag.
    getType(ISLE)->frames = new FrameDescriptor[1]{{'A', 'P', 0, FF_RIM}};
    EXPECT_EQ(can(CANNON, 21.0f, 20.0f), 0);
    getType(CANNON)->typeFlags |= TYPE_FLAG_MAY_DROP_ON_RIM;
    EXPECT_EQ(can(CANNON, 21.0f, 20.0f), 1);
    delete[] getType(ISLE)->frames;
    getType(ISLE)->frames = nullptr;
}

TEST_F(PlacementTest, BuildingNeedsAConnectedSurfaceOrNeighbour)
{
    isle(1, 1, 30, 30);
    int neighbour = isle(1, 1, 31, 30);
    static int connectedSid;
    connectedSid = 0;
    placementServices.connectedToPlayer = [](int sid, int) { return sid == connectedSid; };
    EXPECT_EQ(can(CANNON, 30.0f, 30.0f), 0);
    connectedSid = neighbour;  // the neighbour is in the player's network
    EXPECT_EQ(can(CANNON, 30.0f, 30.0f), 1);
    // Another player's neighbour counts only with buildOnEnemyBridge.
    EXPECT_EQ(can(CANNON, 30.0f, 30.0f, 2), 0);
    buildOnEnemyBridge = 1;
    int centreOwnedBy1 = can(CANNON, 30.0f, 30.0f, 2);
    EXPECT_EQ(centreOwnedBy1, 0);  // the centre piece belongs to an enemy
    setAllianceMask(1, 1 << 2);
    setAllianceMask(2, 1 << 1);
    EXPECT_EQ(can(CANNON, 30.0f, 30.0f, 2), 1);
}

TEST_F(PlacementTest, PriestOverBridgePieceDoesNotBlockABridge)
{
    make(PRIEST, 1, 50.0f, 50.0f);
    isle(1, 1, 49, 50);
    EXPECT_EQ(can(BRIDGE, 50.0f, 50.0f), 1);
    EXPECT_EQ(can(BRIDGE, 60.0f, 60.0f), 0);  // nothing of the player around
    EXPECT_EQ(can(BRIDGE, 49.0f, 50.0f), 0);  // a surface onto an island

    // A priest on a bridge must be square.
    int b = make(BRIDGE, 1, 70.0f, 70.0f);
    (void)b;
    getType(PRIEST)->footX = 2;
    clearTrace();
    can(PRIEST, 71.0f, 70.0f);
    EXPECT_TRUE(reported("footX == footY == 1"));
}

TEST_F(PlacementTest, OneVortexPerIsland)
{
    islandList.reset();
    for (int i = 0; i <= 5; ++i)
        islandList.add(1, i);
    isle(1, 4, 40, 40);
    EXPECT_EQ(can(VORTEX, 40.0f, 40.0f), 1);
    islandList.setVortexSid(4, 77);  // island 4 holds a vortex
    EXPECT_EQ(can(VORTEX, 40.0f, 40.0f), 0);
    isle(1, 5, 42, 40);
    EXPECT_EQ(can(VORTEX, 42.0f, 40.0f), 1);
    islandList.reset();
}

TEST_F(PlacementTest, ForeignCentreBlocksAndReportsTheOwnerForWalkersOnly)
{
    isle(3, 1, 60, 60);
    placementServices.connectedToPlayer = [](int, int) { return true; };
    EXPECT_EQ(can(FACTORY, 60.0f, 60.0f), 0);
    EXPECT_EQ(placementBlockedByOwner, 0);
    EXPECT_EQ(can(WALKER, 60.0f, 60.0f), 0);
    EXPECT_EQ(placementBlockedByOwner, 1);
    EXPECT_EQ(can(WALKER, 60.0f, 60.0f, 3), 1);
    EXPECT_EQ(placementBlockedByOwner, 0);
    EXPECT_EQ(can(WALKER, 90.0f, 90.0f, 3), 0);  // no surface at the centre
    EXPECT_EQ(placementBlockedByOwner, 1);
    // An ownerless island holds a factory.
    isle(0, 1, 62, 60);
    EXPECT_EQ(can(FACTORY, 62.0f, 60.0f), 1);
    // In the editor the owner no longer blocks, but the enemy's centre still does.
    inEditorMode = 1;
    EXPECT_EQ(can(WALKER, 60.0f, 60.0f), 0);
    EXPECT_EQ(placementBlockedByOwner, 0);
    inEditorMode = 0;
}

TEST_F(PlacementTest, LocalPlacementFillsThePreview)
{
    getType(CANNON)->footX = 3;
    isle(1, 1, 10, 10);
    isle(3, 1, 11, 10);  // an enemy's island piece
    make(TYPE_SUN_FACTORY, 1, 10.0f, 10.0f);
    canonPlacementCells = nullptr;
    EXPECT_EQ(can(CANNON, 12.0f, 10.0f), 0);
    EXPECT_EQ(placementPreviewOriginX, 10);
    EXPECT_EQ(placementPreviewOriginY, 10);
    EXPECT_EQ(placementPreview[0][0], 1);  // the factory's cell
    EXPECT_EQ(placementPreview[0][1], 1);  // foreign
    EXPECT_EQ(placementPreview[0][2], 1);  // no island
    EXPECT_EQ(placementPreview[1][0], 0);

    // Another player's test leaves the preview alone.
    placementPreview[5][5] = 9;
    can(CANNON, 12.0f, 10.0f, 2);
    EXPECT_EQ(placementPreview[5][5], 9);
}

TEST_F(PlacementTest, FindPlaceInFootprintWalksColumnByColumn)
{
    getType(MAKER)->footX = 2;
    getType(MAKER)->footY = 2;
    placementServices.pieceShapeBounds = [](int, int, int, int* l, int* t, int* r, int* b) {
        *l = 0, *t = 0, *r = 16 * 10, *b = 0;  // margin 10
        return true;
    };
    BoardCoord out;
    getType(MAKER)->findPlaceInFootprint(&out, 0, 9.0f, 9.0f, 0, 1);
    EXPECT_EQ(out.x, 10.0f);
    EXPECT_EQ(out.y, 10.0f);
    getType(MAKER)->findPlaceInFootprint(&out, 0, 10.0f, 5.0f, 0, 1);
    EXPECT_TRUE(out.x == invalidCoord.x && out.y == invalidCoord.y);
}

}  // namespace
