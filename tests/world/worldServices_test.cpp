// The providers the game installs at start-up, as the foundation reaches them.
#include "world/worldServices.h"

#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/placement.h"
#include "core/template.h"
#include "groundFixture.h"
#include "game/ClientDebug.h"

namespace {

class InstalledWorldServices : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        createPlayers();
        playerServices = PlayerServices();
        placementServices = PlacementServices();
        templateServices = TemplateServices();
        installWorldServices();
    }
    void TearDown() override
    {
        canonPlacementCells = nullptr;
        graphIdAtHook = nullptr;
        placementServices = PlacementServices();
        playerServices = PlayerServices();
        templateServices = TemplateServices();
        debugServices.dumpGraph = nullptr;
        inBattleMode = 0;
        GroundTest::TearDown();
    }
};

TEST_F(InstalledWorldServices, FoundationReachesTheWorld)
{
    EXPECT_NE(canonPlacementCells, nullptr);
    EXPECT_NE(graphIdAtHook, nullptr);
    EXPECT_NE(placementServices.connectedToPlayer, nullptr);
    EXPECT_NE(squidServices.addSurfaceToGraphs, nullptr);
    EXPECT_NE(squidServices.removeSurfaceFromGraphs, nullptr);
    EXPECT_NE(squidServices.refreshGraphsOver, nullptr);
    EXPECT_NE(squidServices.releaseGraphNumber, nullptr);

    // a player's start area in cells comes from the chunk map's start box
    inBattleMode = 1;
    Player* p = getPlayer(2);
    ASSERT_NE(p, nullptr);
    p->flags |= PF_EVER_LOGGED_IN;
    p->startIsland = NO_ISLAND;
    BoardRect r = p->startArea();
    EXPECT_EQ(r.x0, 7 * 16 - 4);
    EXPECT_EQ(r.y0, 3 * 16 - 4);
    EXPECT_EQ(r.x1, 9 * 16 + 4);
    EXPECT_EQ(r.y1, 5 * 16 + 4);

    // territories and islands for the player file
    int id = islandList.add(3, 5);
    EXPECT_EQ(templateServices.territoryIsland(5), id);
    EXPECT_EQ(templateServices.territoryIsland(6), NO_ISLAND);
    EXPECT_TRUE(templateServices.isTerritoryOf(id, 3, 5));
    EXPECT_FALSE(templateServices.isTerritoryOf(id, 3, 6));

    // the placement test's cells of a canon, each rounded up to its cell
    CanonCell cells[8];
    EXPECT_EQ(canonPlacementCells(TYPE_ISLE, 10.5f, 20.0f, 0, 0, cells, 8), 1);
    EXPECT_EQ(cells[0].x, 11);
    EXPECT_EQ(cells[0].y, 20);

    // the developer console dumps a graph record
    clearTrace();
    debugServices.dumpGraph(0);
    EXPECT_NE(traced().find("graph index: 0 numSurface: 0 inUse: 1"), std::string::npos) << traced();
    EXPECT_TRUE(reports().empty());
}

}  // namespace
