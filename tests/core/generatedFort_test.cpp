#include <gtest/gtest.h>

#include <string>

#include "ai/guide.h"
#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/deck.h"
#include "core/template.h"
#include "data/forts/fortLayout.h"
#include "net/state.h"
#include "playerFixture.h"
#include "shell/config.h"
#include "shell/random.h"
#include "tests/shell/fileTestUtil.h"

namespace {

class GeneratedFortTest : public PlayerTest {
protected:
    TestDir dir;

    void SetUp() override
    {
        PlayerTest::SetUp();
        ASSERT_TRUE(loadTypesFrom(QM_BUILD_DIR "/d", false));
        theConfiguration.clear();
        theConfiguration.loadFile(QM_BUILD_DIR "/d/setup.cfg");
        clearAllTemplates();
        templateServices = TemplateServices();
        worldChunkMap = ChunkMap();
        fullDeck = 0;
        inFortMode = 1;
    }
    void TearDown() override
    {
        closeAllTemplates();
        freeTypeConversion();
        templateServices = TemplateServices();
        worldChunkMap = ChunkMap();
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
};

TEST_F(GeneratedFortTest, TheFortsOfTheDataSetRoundTripByteForByte)
{
    for (const char* name : {"MyFortress", "DemoVormRages"}) {
        std::string src = std::string(QM_BUILD_DIR "/d/forts/") + name + ".frt";
        std::string original = readAll(src);
        ASSERT_GT(original.size(), 2u) << src;
        Kernel::killAll();
        initSquidWorld(0);
        createPlayers();
        setMyPlayerId(1, 1);
        createPlayerSquid(1);
        fortLayout::layOut();

        Template& t = templates[1];
        t.open(src.c_str());
        ASSERT_TRUE(t.isOpen()) << src;
        int id = -1;
        char who[64];
        ASSERT_TRUE(t.readSubscriber(&id, who, sizeof who));
        EXPECT_EQ(id, 0);
        Terr list[TERRITORY_COUNT];
        ASSERT_TRUE(t.readTerritory(list));
        EXPECT_TRUE(list[0].exists());
        t.readCoreData(0);
        t.readBadges();
        t.readTechnology();
        t.readDeck();
        t.readMission();
        t.readTerrSections(0, TERRITORY_COUNT);
        EXPECT_EQ(t.state()[TS_MISSION_FORT], std::string(name) == "DemoVormRages" ? 1 : 0);

        // What the fort holds: the player's residence and four farms.
        int residences = 0, farms = 0;
        SquidFinder f;
        for (f.init(0, 0, -1, -1); f.sid; f.next()) {
            MainSquid* s = mainSquidAt(f.sid);
            if (s->getType() == TYPE_RESIDENCE && s->getPlayerId() == 1)
                ++residences;
            farms += s->getType() == TYPE_EDGE_FARM;
        }
        EXPECT_EQ(residences, 1);
        EXPECT_EQ(farms, 4);

        // Written again by the fort-mode save, the file is the same.
        std::string copy = dir / (std::string(name) + ".frt");
        snprintf(t.tm->_fileName, sizeof t.tm->_fileName, "%s", copy.c_str());
        randomState = fortLayout::FORT_SEED;
        t.saveFort();
        EXPECT_EQ(readAll(copy), original) << name;
        EXPECT_EQ(readAll(src), original);
        t.close();
        EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
    }
}

}  // namespace
