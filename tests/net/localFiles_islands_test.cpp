// The fort's islands built from its territory entries, on the types of the
// data set: a new fort gets its first island with its first buildings, a
// stored one its pieces back.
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
#include "onlineFixture.h"
#include "shell/hookTable.h"
#include "world/worldServices.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "tests/shell/fileTestUtil.h"
#include "world/ChunkMap.h"
#include "world/islandbuilder.h"
#include "world/islandList.h"

namespace {

class FortIslandsTest : public OnlineTest<PlayerTest> {
protected:
    TestDir dir;
    std::vector<std::vector<char>> savedHooks;

    void SetUp() override
    {
        OnlineTest::SetUp();
        ASSERT_TRUE(loadTypesFrom(QM_BUILD_DIR "/d", false));
        theConfiguration.clear();
        theConfiguration.loadFile(QM_BUILD_DIR "/d/setup.cfg");
        // Forts of this test live in its own directory, whatever the data set says.
        configSetString("fortSpec", (dir.path + "/{local.1}.frt").c_str());
        enterHome(dir.path);
        clearAllTemplates();
        // The world's own services, as start-up installs them; every hook
        // goes back as it was afterwards.
        for (const HookSet& set : hookSets())
            savedHooks.emplace_back(static_cast<char*>(set.base), static_cast<char*>(set.base) + set.size);
        templateServices = TemplateServices();
        installWorldServices();
        playerServices.tell = [](const char* page) { pages().push_back(page); };
        playerServices.setStatusNotice = [](int kind, int id, int show, int other) {
            notices().push_back({kind, id, show, other});
        };
        worldChunkMap = ChunkMap();
        islandList.reset();
        Kernel::killAll();
        initSquidWorld(0);
        createPlayers();
        setMyPlayerId(1, 1);
        createPlayerSquid(1);
        inFortMode = 1;
        server = boss = 1;
    }
    void TearDown() override
    {
        closeAllTemplates();  // before the hooks go back
        freeTypeConversion();
        size_t i = 0;
        for (const HookSet& set : hookSets())
            memcpy(set.base, savedHooks[i++].data(), set.size);
        worldChunkMap = ChunkMap();
        islandList.reset();
        OnlineTest::TearDown();
    }
    static int countOf(int type, int owner)
    {
        int n = 0;
        SquidFinder f;
        for (f.init(0, 0, -1, -1); f.sid; f.next()) {
            MainSquid* s = mainSquidAt(f.sid);
            n += s->getType() == type && (owner < 0 || s->getPlayerId() == owner);
        }
        return n;
    }
};

}  // namespace

TEST_F(FortIslandsTest, ANewFortGetsItsFirstIslandWithAResidence)
{
    snprintf(curFort, sizeof curFort, "%s", "Fresh");
    int created = 0;
    openFortFile(&created);
    ASSERT_EQ(created, 1);
    buildFortIslands(created);
    EXPECT_EQ(islandList.getTotal(), 1);
    EXPECT_GT(countOf(TYPE_ISLE, -1), 0);
    EXPECT_EQ(countOf(TYPE_RESIDENCE, 1), 1);
    // The entry as the chunk map holds it now is back in the fort.
    Terr list[TERRITORY_COUNT];
    ASSERT_TRUE(templates[1].readTerritory(list));
    EXPECT_TRUE(list[0].exists());
    EXPECT_EQ(list[0].bytes[1] & TERR_EXTRAS, TERR_EXTRAS);
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

// Saved and opened again in a fresh world, the fort stands as it was left:
// the same ground and its pieces read back from the file.
TEST_F(FortIslandsTest, AStoredFortIsRebuiltWithItsPieces)
{
    snprintf(curFort, sizeof curFort, "%s", "Stored");
    int created = 0;
    openFortFile(&created);
    buildFortIslands(created);
    int isles = countOf(TYPE_ISLE, -1);
    ASSERT_GT(isles, 0);
    coreDataKnown = 1;
    templates[1].saveFort();
    templates[1].close();

    Kernel::killAll();
    initSquidWorld(0);
    worldChunkMap = ChunkMap();
    islandList.reset();
    createPlayers();
    setMyPlayerId(1, 1);
    createPlayerSquid(1);
    EXPECT_EQ(countOf(TYPE_RESIDENCE, 1), 0);

    openFortFile(&created);
    ASSERT_EQ(created, 0);
    buildFortIslands(created);
    EXPECT_EQ(islandList.getTotal(), 1);
    EXPECT_EQ(countOf(TYPE_ISLE, -1), isles) << "the same ground from the same entries";
    EXPECT_EQ(countOf(TYPE_RESIDENCE, 1), 1) << "the residence comes back from the file, once";
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}
