// The technologies the local player learns: one quietly, one with its page
// and the remembered name and picture, all of an element (the grouped types
// of that theme only), the test for an element that leaves batteries out,
// forgetting, the coolFort list, and the order of the knowledge display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Player.h"
#include "core/deck.h"
#include "core/forms.h"
#include "gumps/Gump.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "tests/core/squidFixture.h"
#include "world/technology.h"

namespace {

constexpr int THUNDER_GUN = TYPE_THUNDER_CANNON;
constexpr int THUNDER_WALL = TYPE_THUNDER_BLOCKER;
constexpr int THUNDER_CELL = TYPE_THUNDER_BATTERY;
constexpr int THUNDER_THING = TYPE_THUNDER_FACTORY;  // ungrouped here
constexpr int WIND_GUN = TYPE_WIND_ARCHER;

class TechnologyTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        createPlayers();
        defineType(TYPE_PLAYER, 0, 1, 1).factory = &squidFactory<PlayerSquid>;
        savedKnown = playerIdKnown;
        playerIdKnown = 1;
        setMyPlayerId(1, 1);
        getPlayer(1)->playerSquidSid = createPlayerSquid(1);
        struct Kind {
            int type;
            uint32_t genus;
            int group, theme;
            const char* name;
            const char* mana;
        } kinds[] = {
            {THUNDER_GUN, gEMPLACEMENT, grCANNON, THEME_THUNDER, "thunderCannon", "tt"},
            {THUNDER_WALL, gEMPLACEMENT, grBLOCKER, THEME_THUNDER, "thunderBlocker", "t"},
            {THUNDER_CELL, gBATTERY_GROUP, grBATTERY, THEME_THUNDER, "thunderBattery", ""},
            {THUNDER_THING, gFACTORY, NO_GROUP, THEME_THUNDER, "thunderFactory", ""},
            {WIND_GUN, gEMPLACEMENT, grARCHER, THEME_WIND, "windArcher", "w"},
        };
        for (const Kind& k : kinds) {
            VeltType& t = defineType(k.type, k.genus, 1, 1);
            t.group = k.group;
            t.theme = k.theme;
            snprintf(t.mana, sizeof t.mana, "%s", k.mana);
            snprintf(t.name, sizeof t.name, "%s", k.name);
            snprintf(t.description, sizeof t.description, "The %s", k.name);
        }
        // A configuration of the test's own for the texts the routines set.
        theConfiguration.clear();
        theConfiguration.appendText("coolFort = \"\"\r\n");
        told().clear();
        squidServices.tell = [](const char* page) { told().push_back(page ? page : ""); };
    }
    void TearDown() override
    {
        // The knowledge display opens menus: they go with the test.
        freeAllGumps();
        squidServices.tell = nullptr;
        theConfiguration.clear();
        playerIdKnown = savedKnown;
        SquidWorldTest::TearDown();
    }
    static std::vector<std::string>& told()
    {
        static std::vector<std::string> list;
        return list;
    }
    static bool learned(int type) { return hasLearned(1, type); }
    int savedKnown = 0;
};

TEST_F(TechnologyTest, AnElementIsLearnedByItsGroupedTypesAndBatteriesDoNotCount)
{
    EXPECT_FALSE(hasTechnologyOfTheme(THEME_THUNDER));
    learnTechnologyQuietly(THUNDER_CELL);
    EXPECT_TRUE(learned(THUNDER_CELL));
    EXPECT_FALSE(hasTechnologyOfTheme(THEME_THUNDER)) << "a battery is no technology of its element";
    learnTechnologyOfTheme(THEME_THUNDER);
    EXPECT_TRUE(learned(THUNDER_GUN));
    EXPECT_TRUE(learned(THUNDER_WALL));
    EXPECT_FALSE(learned(THUNDER_THING)) << "a type without a group is never learned this way";
    EXPECT_FALSE(learned(WIND_GUN));
    EXPECT_TRUE(hasTechnologyOfTheme(THEME_THUNDER));
    EXPECT_FALSE(hasTechnologyOfTheme(THEME_WIND));
    // Learning twice keeps one content; forgetting takes it away.
    learnTechnology(THUNDER_GUN);
    EXPECT_EQ(countContained(myPlayerSid(), CFF_LEARNED, THUNDER_GUN), 1);
    forgetTechnology(THUNDER_GUN);
    EXPECT_FALSE(learned(THUNDER_GUN));
    EXPECT_TRUE(learned(THUNDER_WALL));
    // No element, or an id outside the table, learns nothing.
    learnTechnologyOfTheme(THEME_NONE);
    learnTechnologyQuietly(0);
    learnTechnologyQuietly(NUM_TYPES + 5);
    EXPECT_TRUE(told().empty());
}

TEST_F(TechnologyTest, ANewTechnologyIsAnnouncedWithItsNameAndPicture)
{
    learnNewTechnologyById(WIND_GUN);
    EXPECT_TRUE(learned(WIND_GUN));
    ASSERT_EQ(told(), std::vector<std::string>{"NewTech"});
    EXPECT_STREQ(configText("global.newTechName"), "The windArcher");
    // The stored reference reads back as the picture mark-up of the type.
    std::string pic = "<!\"" + std::to_string(WIND_GUN) + ".*\">";
    std::string stored = configText("global.newTechPic");
    stored.erase(std::remove(stored.begin(), stored.end(), '`'), stored.end());  // quoting of the text
    EXPECT_EQ(stored, pic);
}

TEST_F(TechnologyTest, TheCoolFortListLearnsTheTypesItNames)
{
    configSetString("coolFort", "thunderCannon;noSuchPiece;windArcher");
    int savedSub = mySubId;
    mySubId = 4711;  // a subscriber of its own keeps its id
    learnCoolFortTechnology();
    EXPECT_TRUE(learned(THUNDER_GUN));
    EXPECT_TRUE(learned(WIND_GUN));
    EXPECT_FALSE(learned(THUNDER_WALL));
    EXPECT_EQ(mySubId, 4711);
    mySubId = savedSub;
}

TEST_F(TechnologyTest, KnowledgeLinesPutWhatIsNotInTheDeckFirstThenShortMana)
{
    getDeck(1)->addEntry(WIND_GUN, 1);
    learnTechnologyQuietly(THUNDER_WALL);
    TechInfo lines[NUM_TYPES];
    int n = collectTechInfo(lines, NUM_TYPES);
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        if (lines[i].type == THUNDER_GUN || lines[i].type == THUNDER_WALL || lines[i].type == THUNDER_CELL ||
            lines[i].type == WIND_GUN || lines[i].type == THUNDER_THING)
            order.push_back(lines[i].type);
    // Not in the deck: the battery (no mana), the wall (one letter), the
    // cannon (two); then the archer that is in the deck.  No group: not listed.
    EXPECT_EQ(order, (std::vector<int>{THUNDER_CELL, THUNDER_WALL, THUNDER_GUN, WIND_GUN}));
    for (int i = 0; i < n; ++i)
        if (lines[i].type == THUNDER_WALL) {
            EXPECT_EQ(lines[i].learned, 1);
        }
    *getDeck(1) = Deck();
}

}  // namespace
