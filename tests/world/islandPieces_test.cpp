// The squids of a piece standing in open sky, on the data set's own types:
// the nine no-island cells of a loaded fort take their frames from their
// neighbours, the north-west one makes the island and the island its
// stalactite, the piece loaded on the block claims all of it without a
// report, and the piece destroyed drops the whole island.
#include <gtest/gtest.h>

#include <string>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "net/state.h"
#include "terrainFixture.h"
#include "world/Damageable.h"
#include "world/IslandDropper.h"
#include "world/islandPieces.h"
#include "world/unit.h"
#include "world/worldServices.h"

namespace {

constexpr int PIECE = TYPE_SUN_ARCHER;  // an emplacement that makes its own island

class IslandPiecesTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        for (int i = 0; i < 4; ++i)
            saved[i] = getType(kinds[i])->factory;
        registerPieceFactories();
        damageableServices.dropIsland = islandDrop;
        server = boss = 1;
        savedLoad = duringLoad;
    }
    void TearDown() override
    {
        duringLoad = savedLoad;
        Kernel::killAll();
        damageableServices = DamageableServices();
        for (int i = 0; i < 4; ++i)
            registerTypeFactory(kinds[i], saved[i]);
        TerrainTest::TearDown();
    }
    static int live(int type, float x, float y)
    {
        int sid = findTypeAt(x, y, type);
        return sid && !squidAt(sid)->isDead() ? sid : 0;
    }
    static int countOf(int type)
    {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            n += !s->isFree() && !s->isDead() && s->getType() == type;
        }
        return n;
    }
    // A fort's nine no-island cells, loaded row by row from (x0, y0).
    void loadBlock(int x0, int y0)
    {
        duringLoad = 1;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                MainSquid* m = static_cast<MainSquid*>(createSquid(TYPE_NO_ISLAND, ALLOC_SERVER));
                m->frame = (uint8_t)typeOf(TYPE_NO_ISLAND).defaultFrame;
                m->setPlayerId(0);
                m->popAt((float)(x0 + i), (float)(y0 + j), pfFIRST_POP | pfDONT_TRANSMIT);
            }
        duringLoad = 0;
    }

    const int kinds[4] = {TYPE_ISLAND, TYPE_ISLAND_STALAG, TYPE_NO_ISLAND, PIECE};
    TypeFactory saved[4] = {};
    int savedLoad = 0;
};

TEST_F(IslandPiecesTest, ALoadedSkyBlockReadsRowByRowAndMakesItsIslandAndStalactite)
{
    loadBlock(100, 100);
    const char* rows[3] = {"FCG", "BAD", "IEH"};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            int sid = live(TYPE_NO_ISLAND, (float)(100 + i), (float)(100 + j));
            ASSERT_NE(sid, 0);
            EXPECT_EQ(mainSquidAt(sid)->getFrameSequence(), rows[j][i]) << i << "," << j;
        }
    EXPECT_EQ(countOf(TYPE_ISLAND), 1);
    EXPECT_EQ(countOf(TYPE_ISLAND_STALAG), 1);
    EXPECT_NE(live(TYPE_ISLAND, 102, 102), 0) << "the island stands on the south-east cell";
    EXPECT_NE(live(TYPE_ISLAND_STALAG, 102, 102), 0);
    EXPECT_TRUE(assertReports().empty()) << assertReports();
}

TEST_F(IslandPiecesTest, APieceLoadedOnTheBlockClaimsItAndItsDestructionDropsTheIsland)
{
    loadBlock(60, 60);
    duringLoad = 1;
    MainSquid* piece = static_cast<MainSquid*>(createSquid(PIECE, ALLOC_SERVER));
    piece->setPlayerId(2);
    piece->setHitPoints(piece->getMaxHitPoints());
    piece->popAt(62, 62, pfFIRST_POP);
    duringLoad = 0;
    EXPECT_EQ(assertReports().find("No islandSid"), std::string::npos) << assertReports();
    EXPECT_TRUE(assertReports().empty()) << assertReports();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mainSquidAt(live(TYPE_NO_ISLAND, (float)(60 + i), (float)(60 + j)))->getPlayerId(), 2);
    int island = live(TYPE_ISLAND, 62, 62), stalag = live(TYPE_ISLAND_STALAG, 62, 62);
    ASSERT_NE(island, 0);
    ASSERT_NE(stalag, 0);
    EXPECT_EQ(mainSquidAt(island)->getPlayerId(), 2);
    EXPECT_EQ(mainSquidAt(stalag)->getPlayerId(), 2);

    // Destroyed by damage, the piece takes its island down with it.
    piece->destroy(pfKILLED_BY_DAMAGE);
    Kernel::runAll();
    EXPECT_EQ(countOf(TYPE_NO_ISLAND), 0);
    EXPECT_EQ(countOf(TYPE_ISLAND), 0);
    EXPECT_EQ(countOf(TYPE_ISLAND_STALAG), 0);
    EXPECT_TRUE(assertReports().empty()) << assertReports();
}

}  // namespace
