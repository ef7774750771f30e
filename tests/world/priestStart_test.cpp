// The game-start priests of my fort, on the types of the data set: the
// fort's island gets my priest, a priest of mine that stands there stays,
// and the other priests on it turn neutral with "global.priests" telling
// how many.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/playerFixture.h"
#include "core/SquidFinder.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/hookTable.h"
#include "shell/BaseFile.h"
#include "tests/shell/fileTestUtil.h"
#include "world/ChunkMap.h"
#include "world/graph.h"
#include "world/addRandom.h"
#include "world/islandList.h"
#include "world/priest.h"
#include "world/unit.h"
#include "world/worldServices.h"

namespace {

class GameStartPriestsTest : public PlayerTest {
protected:
    TestDir dir;
    std::string savedBase, savedBase2;
    std::vector<std::vector<char>> savedHooks;

    void SetUp() override
    {
        PlayerTest::SetUp();
        // The classes of the pieces, as start-up registers them before the types load.
        for (int t = 0; t < NUM_TYPES; ++t)
            savedFactories[t] = registeredTypeFactory(t);
        registerPieceFactories();
        ASSERT_TRUE(loadTypesFrom(QM_BUILD_DIR "/d", false));
        theConfiguration.clear();
        theConfiguration.loadFile(QM_BUILD_DIR "/d/setup.cfg");
        configSetString("fortSpec", (dir.path + "/{local.1}.frt").c_str());
        configSetString("global.priests", "");
        savedBase = getBasePath();
        savedBase2 = getBasePath2();
        setBasePath1(dir.path.c_str());
        setBasePath2(dir.path.c_str());
        clearAllTemplates();
        for (const HookSet& set : hookSets())
            savedHooks.emplace_back(static_cast<char*>(set.base), static_cast<char*>(set.base) + set.size);
        templateServices = TemplateServices();
        installWorldServices();
        playerServices.tell = [](const char* page) { pages().push_back(page); };
        worldChunkMap = ChunkMap();
        islandList.reset();
        Kernel::killAll();
        initSquidWorld(0);
        createPlayers();
        resetPriests();
        setMyPlayerId(1, 1);
        createPlayerSquid(1);
        curFort[0] = pendingName[0] = 0;
        inFortMode = 1;
        server = boss = 1;
        savedGraphs = graphsEnabled;
        graphsEnabled = 1;
        // A new fort: its first island, built as the fort start builds it.
        snprintf(curFort, sizeof curFort, "%s", "Start");
        int created = 0;
        openFortFile(&created);
        buildFortIslands(created);
        island = islandList.findTerritory(myPlayerId(), 0);
    }
    void TearDown() override
    {
        Kernel::killAll();
        resetPriests();
        closeAllTemplates();
        freeTypeConversion();
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, savedFactories[t]);
        size_t i = 0;
        for (const HookSet& set : hookSets())
            memcpy(set.base, savedHooks[i++].data(), set.size);
        worldChunkMap = ChunkMap();
        islandList.reset();
        configSetString("global.priests", "");
        theConfiguration.clear();
        curFort[0] = pendingName[0] = 0;
        inFortMode = 0;
        graphsEnabled = savedGraphs;
        setBasePath1(savedBase.c_str());
        setBasePath2(savedBase2.c_str());
        PlayerTest::TearDown();
    }

    // The live priests on the board.
    static std::vector<int> priests()
    {
        std::vector<int> out;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && !s->isForm() && s->getType() == TYPE_PRIEST)
                out.push_back(sid);
        }
        return out;
    }
    // A priest of `owner` at a free spot of my island.
    int priestOn(int owner)
    {
        BoardRect r = islandList.rect(island);
        int sid = placePriest((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island);
        if (sid)
            mainSquidAt(sid)->setPlayerId(owner);
        return sid;
    }
    static std::string global(const char* key)
    {
        char text[512] = "";
        configString(key, text);
        return text;
    }

    int island = NO_ISLAND;
    int savedGraphs = 0;
    TypeFactory savedFactories[NUM_TYPES] = {};
};

}  // namespace

TEST_F(GameStartPriestsTest, MyIslandKeepsOnePriestOfMineAndStrangersTurnNeutral)
{
    ASSERT_NE(island, NO_ISLAND);
    // The new fort's island came with its priest.
    std::vector<int> built = priests();
    ASSERT_EQ(built.size(), 1u);
    prepareMyIslands();
    EXPECT_EQ(priests(), built) << "my marked priest stays, no second one comes";

    // Without it, the island gets one placed.
    squidAt(built[0])->destroy(pfDONT_TRANSMIT);
    ASSERT_TRUE(priests().empty());
    prepareMyIslands();
    std::vector<int> placed = priests();
    ASSERT_EQ(placed.size(), 1u) << "one priest for the one territory island";
    MainSquid* mine = mainSquidAt(placed[0]);
    EXPECT_EQ(mine->getPlayerId(), 1);
    EXPECT_NE(mine->getQ() & 0x80, 0) << "marked as my own";
    EXPECT_EQ(islandList.islandIdAtCell((int)(mine->x + 0.9999f), (int)(mine->y + 0.9999f)), island);
    EXPECT_EQ(findPriestOfPlayer(1), placed[0]);
    EXPECT_EQ(global("global.priests"), "") << "nobody was turned neutral";

    // Two priests of another player on my island are given up.
    int stranger1 = priestOn(2), stranger2 = priestOn(2);
    ASSERT_TRUE(stranger1 && stranger2);
    ASSERT_EQ(mainSquidAt(stranger1)->getPlayerId(), 2);
    prepareMyIslands();
    EXPECT_EQ(mine->getPlayerId(), 1);
    for (int s : {stranger1, stranger2}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(mainSquidAt(s)->getPlayerId(), 0);
        EXPECT_EQ(mainSquidAt(s)->getQ() & 0xFF, 0) << "no home player, not mine";
    }
    EXPECT_EQ(global("global.priests"), "2 Priests");
    EXPECT_EQ(priests().size(), 3u);
}

TEST_F(GameStartPriestsTest, AnUnmarkedPriestOnMyIslandIsGivenToMe)
{
    ASSERT_NE(island, NO_ISLAND);
    for (int sid : priests())
        squidAt(sid)->destroy(pfDONT_TRANSMIT);
    int found = priestOn(1);
    ASSERT_NE(found, 0);
    // Not marked: it came with a fort of another slot.
    squidAt(found)->q &= (uint16_t)~0x80;
    int other = priestOn(3);
    prepareMyIslands();
    EXPECT_EQ(priests().size(), 2u) << "no priest is placed where one was found";
    EXPECT_EQ(mainSquidAt(found)->getPlayerId(), 1);
    EXPECT_NE(mainSquidAt(found)->getQ() & 0x80, 0);
    EXPECT_EQ(mainSquidAt(other)->getPlayerId(), 0);
    EXPECT_EQ(global("global.priests"), "1 Priest");
}
