// What the providers that start-up installs do for the game.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/playerFixture.h"
#include "core/BaseProcess.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/SquidHash.h"
#include "core/placement.h"
#include "core/template.h"
#include "display/Renderer.h"
#include "net/state.h"
#include "game/ClientDebug.h"
#include "shell/gameServices.h"
#include "shell/hookTable.h"
#include "tests/shell/fileTestUtil.h"

namespace {

class GameServicesTest : public PlayerTest {
protected:
    TestDir dir;
    // Every hook as it stood before: the test puts them all back.
    std::vector<std::vector<char>> savedHooks;

    int savedPlayer = 0, savedSlot = 0;

    void SetUp() override
    {
        PlayerTest::SetUp();
        savedPlayer = myPlayerId();
        savedSlot = myTemplateSlot;
        for (const HookSet& set : hookSets())
            savedHooks.emplace_back(static_cast<char*>(set.base), static_cast<char*>(set.base) + set.size);
        clearAllTemplates();
        installGameServices();
    }
    void TearDown() override
    {
        closeAllTemplates();
        size_t i = 0;
        for (const HookSet& set : hookSets())
            memcpy(set.base, savedHooks[i++].data(), set.size);
        hackmover = 0;
        setMyPlayerId(savedPlayer, savedSlot);
        inBattleMode = 0;
        PlayerTest::TearDown();
    }
};

}  // namespace

// The departure mark lands in the State record of the local player file and
// is saved at once.
TEST_F(GameServicesTest, TheDepartureMarkIsWrittenAndSaved)
{
    std::string file = dir / "fort.qf";
    Template& t = templates[1];
    t.create(file.c_str(), 0);
    t.save();
    setMyPlayerId(1, 1);
    ASSERT_NE(playerServices.markDeparted, nullptr);
    playerServices.markDeparted();
    t.close();
    Template& u = templates[2];
    u.open(file.c_str());
    ASSERT_TRUE(u.isOpen());
    EXPECT_TRUE(u.state()[TS_FLAGS] & TSF_DEPARTED);
}

// A nugget's money reaches its owner; fort and editor money is unlimited.
// The sid grid answers whether an isle tile stands at a point, with every
// service of the game installed (no hook loops back into the question).
TEST_F(GameServicesTest, AnIsleTileIsFoundOnTheSidGrid)
{
    defineType(TYPE_ISLE, gISLAND, 1, 1);
    EXPECT_FALSE(isIsleAt(5.5f, 5.5f));
    make(TYPE_ISLE, 0, 5.0f, 5.0f);
    EXPECT_TRUE(isIsleAt(5.5f, 5.5f));
    EXPECT_FALSE(isIsleAt(6.5f, 5.5f));
    EXPECT_FALSE(isIsleAt(-1.0f, 5.5f));
}

TEST_F(GameServicesTest, MoneyOperationsReachTheMoneyTable)
{
    setMoney(3, 100);
    formServices.addMoney(3, 25);
    EXPECT_FLOAT_EQ(getMoney(3), 125);
    EXPECT_DOUBLE_EQ(formServices.money(3), 125);
    formServices.setUnlimitedMoney(3);
    EXPECT_FLOAT_EQ(getMoney(3), UNLIMITED_MONEY);
}

// The console's switch lets any piece stand anywhere; the view's zoom is the
// renderer's.
TEST_F(GameServicesTest, ConsoleSwitchAndViewZoomAreTheGames)
{
    hackmover = 0;
    EXPECT_EQ(placementServices.hackmover(), 0);
    hackmover = 1;
    EXPECT_EQ(placementServices.hackmover(), 1);
    ViewRecord savedView = boardView;
    boardView.zoom = 0x8000;
    EXPECT_FLOAT_EQ(processSquidServices.viewZoom(), 0.5f);
    boardView.zoom = 0x10000;
    EXPECT_FLOAT_EQ(processSquidServices.viewZoom(), 1.0f);
    boardView = savedView;
}
