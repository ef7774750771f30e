#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ai/guide.h"
#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/deck.h"
#include "core/template.h"
#include "net/state.h"
#include "playerFixture.h"
#include "shell/config.h"
#include "shell/hookTable.h"
#include "shell/random.h"
#include "tests/shell/fileTestUtil.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"
#include "world/terrainBuilder.h"
#include "world/worldServices.h"

namespace {

class GeneratedFortTest : public PlayerTest {
protected:
    TestDir dir;
    std::vector<std::vector<char>> savedHooks;

    void SetUp() override
    {
        PlayerTest::SetUp();
        for (const HookSet& set : hookSets())
            savedHooks.emplace_back(static_cast<char*>(set.base), static_cast<char*>(set.base) + set.size);
        // The pieces are read as plain squids whichever piece classes an
        // earlier test registered (the base fixture puts them back): the
        // record layout is what is compared, not what the classes rebuild
        // on saving (the deck from the fort's producers).
        for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t)
            registerTypeFactory(t, nullptr);
        ASSERT_TRUE(loadTypesFrom(QM_BUILD_DIR "/d", false));
        theConfiguration.clear();
        theConfiguration.loadFile(QM_BUILD_DIR "/d/setup.cfg");
        clearAllTemplates();
        templateServices = TemplateServices();
        installWorldServices();
        worldChunkMap = ChunkMap();
        fullDeck = 0;
        inFortMode = 1;
    }
    void TearDown() override
    {
        closeAllTemplates();
        freeTypeConversion();
        size_t i = 0;
        for (const HookSet& set : hookSets())
            memcpy(set.base, savedHooks[i++].data(), set.size);
        worldChunkMap = ChunkMap();
        islandList.reset();
        theConfiguration.clear();
        inFortMode = 0;
        PlayerTest::TearDown();
    }
    static std::string readAll(const std::string& path)
    {
        FILE* f = fopen(path.c_str(), "rb");
        std::string out;
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }
    // Reads the fort at src as the game does (its islands from its
    // territory entries, then its sections) and writes it to dst with the
    // fort-mode save.
    void readAndSave(const std::string& src, const std::string& dst, int* missionFort)
    {
        Kernel::killAll();
        initSquidWorld(0);
        createPlayers();
        setMyPlayerId(1, 1);
        createPlayerSquid(1);
        islandList.reset();
        worldChunkMap = ChunkMap();
        resetTerrainState();

        Template& t = templates[1];
        t.open(src.c_str());
        ASSERT_TRUE(t.isOpen()) << src;
        // A mission fort is read-only on disk; the test writes its copies
        // under names of its own.
        t.readOnly = 0;
        IslandBuilder builder;
        builder.init(&worldChunkMap, 0, 0, CHUNK_GRID, CHUNK_GRID, 1);
        builder.buildFortTerritories();
        builder.build(NO_ISLAND);
        int id = -1;
        char who[64];
        ASSERT_TRUE(t.readSubscriber(&id, who, sizeof who));
        // A new player's identity: no subscriber id yet, the name "Unnamed".
        EXPECT_EQ(id, -1);
        EXPECT_STREQ(who, "Unnamed");
        Terr list[TERRITORY_COUNT];
        ASSERT_TRUE(t.readTerritory(list));
        EXPECT_TRUE(list[0].exists());
        t.readCoreData(0);
        t.readBadges();
        t.readTechnology();
        t.readDeck();
        t.readMission();
        *missionFort = t.state()[TS_MISSION_FORT];
        // The pieces are read as a battle reads a fort, so the whole content
        // is seen.
        inFortMode = 0;
        t.readTerrSections(0, TERRITORY_COUNT);
        inFortMode = 1;
        snprintf(t.tm->_fileName, sizeof t.tm->_fileName, "%s", dst.c_str());
        randomState = 0x51ED;  // the generator's seed
        t.saveFort();
        t.close();
    }
    static int count(int type, int owner)
    {
        int n = 0;
        SquidFinder f;
        for (f.init(0, 0, -1, -1); f.sid; f.next()) {
            MainSquid* s = mainSquidAt(f.sid);
            n += s->getType() == type && (owner < 0 || s->getPlayerId() == owner) && s->hitPoints == s->getMaxHitPoints();
        }
        return n;
    }
};

TEST_F(GeneratedFortTest, TheFortsOfTheDataSetHoldTheirFirstBuildingsAndReadWhole)
{
    for (const char* name : {"MyFortress", "DemoVormRages"}) {
        std::string src = std::string(QM_BUILD_DIR "/d/forts/") + name + ".frt";
        std::string original = readAll(src);
        ASSERT_GT(original.size(), 2u) << src;
        std::string once = dir / (std::string(name) + ".1.frt"), twice = dir / (std::string(name) + ".2.frt");
        int mission = -1;
        readAndSave(src, once, &mission);
        EXPECT_EQ(mission, std::string(name) == "DemoVormRages" ? 1 : 0) << name;
        // What the fort holds: the player's residence and priest on an island
        // with its edge farms (and the mission fort's dais).
        EXPECT_EQ(count(TYPE_RESIDENCE, 1), 1) << name;
        EXPECT_EQ(count(TYPE_PRIEST, 1), 1) << name;
        EXPECT_GT(count(TYPE_EDGE_FARM, -1), 0) << name;
        EXPECT_EQ(count(TYPE_DAIS, 1), std::string(name) == "DemoVormRages" ? 1 : 0) << name;
        // Written again, the fort holds the same records; the pieces of one
        // chunk may come out in another order (the board lists the pieces
        // of a cell as they were read), so the bytes are compared as a set.
        std::string again = readAll(once), want = original;
        EXPECT_EQ(again.size(), want.size()) << name;
        std::sort(again.begin(), again.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(again, want) << name;
        readAndSave(once, twice, &mission);
        EXPECT_EQ(count(TYPE_PRIEST, 1), 1) << name;
        EXPECT_EQ(readAll(twice).size(), original.size()) << name;
        EXPECT_EQ(readAll(src), original);
        EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
    }
}

}  // namespace
