// A mission's battle hosted by this machine after another battle of the
// same run: what the battle before left in the player records.
#include <gtest/gtest.h>

#include "core/Player.h"
#include "net/connect.h"
#include "net/state.h"
#include "tests/core/playerFixture.h"

namespace {

class MissionBattleStart : public PlayerTest {
protected:
    StateRecord keptReq{};
    void SetUp() override
    {
        PlayerTest::SetUp();
        keptReq = reqState;
    }
    void TearDown() override
    {
        delete[] reqState.hostList;
        reqState = keptReq;
        hostingFromList = 0;
        mySubId = -1;
        PlayerTest::TearDown();
    }
};

}  // namespace

TEST_F(MissionBattleStart, TheLoginsOfTheBattleBeforeAreNoRejoinOfTheNextOne)
{
    // A normal mission's battle and a tutorial lesson's battle alike.
    struct Start {
        const char* name;
        void (*start)();
    } starts[] = {
        {"mission", [] { startMissionBattle(); }},
        {"lesson", [] { startTutorialBattle(""); }},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        delete[] reqState.hostList;
        reqState.hostList = nullptr;
        reqState.state = 0;
        // The game server's records at the end of the mission before: this
        // machine's player logged in, ready and once away; a computer player.
        getPlayer(1)->flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_READY | PF_DISCONNECTED;
        getPlayer(2)->flags = PF_IS_AI | PF_LOGGED_IN | PF_EVER_LOGGED_IN;
        s.start();
        EXPECT_EQ(getPlayer(1)->flags & (PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_READY | PF_DISCONNECTED), 0)
            << "its login to the new battle is a first one: its fort is taken";
        EXPECT_EQ(getPlayer(2)->flags, PF_IS_AI | PF_LOGGED_IN | PF_EVER_LOGGED_IN) << "computer players stay";
        EXPECT_EQ(reqState.state, S_BATT_INIT) << "the battle is requested";
        EXPECT_NE(reqState.hostList, nullptr);
        EXPECT_TRUE(reports().empty());
    }
}
