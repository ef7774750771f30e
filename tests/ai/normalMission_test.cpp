// The normal mission: its criteria, its success after the delay and its
// failure when the deadline passes, run frame by frame under the guide.
#include <string>
#include <vector>

#include "ai/guide.h"
#include "ai/normalMission.h"
#include "core/Player.h"
#include "core/money.h"
#include "tests/screens/pageFixture.h"

namespace {

class NormalMissionTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        theConfiguration.appendText(("fortSpec = \"" + dir.path + "/{local.1}.frt\"").c_str());
        theGuide.stop();
        createPlayers();
        setMyPlayerId(1, 1);
        for (float& m : money)
            m = 0;
        advance(1);
    }
    void TearDown() override
    {
        theGuide.stop();
        inSingle = 0;  // a mission sets it; the world reset of a mode switch clears it
        for (float& m : money)
            m = 0;
        PageTest::TearDown();
    }
    // Starts the mission of the mission file and runs it into its tick.
    void begin(const std::string& keys)
    {
        dir.write("Quest.txt", "missionType = \"Normal\"\r\n" + keys +
                                   "Success = \"Won.\"\r\nFailure = \"Lost.\"\r\n");
        dir.write("Quest.frt", "fort");
        theGuide.start("Quest");
        ASSERT_NE(theGuide.mission, nullptr);
        frames(2);
        ASSERT_EQ(theGuide.mission->phase, 4);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            FullTime::frameStep();
            runGuide();
        }
    }
    NormalMission* mission() { return dynamic_cast<NormalMission*>(theGuide.mission); }
};

}  // namespace

TEST_F(NormalMissionTest, TheCriteria)
{
    DeadlineCriterion deadline(FullTime::gameTime() + 10);
    MoneyCriterion wealth(500);
    struct Case {
        double after;
        float money;
        int deadline, wealth;
    } cases[] = {
        {0, 0, 3, 0}, {9.9, 499, 3, 0}, {0.1, 500, 2, 1}, {100, 900, 2, 1},
    };
    for (const Case& c : cases) {
        advance(c.after);
        setMoney(1, c.money);
        EXPECT_EQ(deadline.evaluate(), c.deadline) << c.after;
        EXPECT_EQ(wealth.evaluate(), c.wealth) << c.money;
    }
}

TEST_F(NormalMissionTest, WithoutCriteriaItIsWonAfterTheDelay)
{
    begin("");
    EXPECT_EQ(mission()->criterionCount(), 0);
    frames(1);
    ASSERT_NE(mission(), nullptr);
    advance(2.4);
    frames(1);
    ASSERT_NE(mission(), nullptr) << "not before 2.5 s";
    advance(0.2);
    frames(2);
    EXPECT_STREQ(lastPageName(), "Success");
    ASSERT_NE(mission(), nullptr) << "the page holds the mission in phase 5";
    freeAllGumps();
    frames(1);
    EXPECT_EQ(theGuide.mission, nullptr) << "phase 6 ends the mission";
}

TEST_F(NormalMissionTest, ADeadlinePassedFailsAndCriteriaMetInTimeWin)
{
    begin("deadline = \"300\"\r\nmoneyCriteria = \"1000\"\r\ninitialMoney = \"200\"\r\n");
    EXPECT_EQ(getMoney(1), 200.0f);
    EXPECT_EQ(mission()->criterionCount(), 2);
    advance(299.9);
    frames(1);
    ASSERT_NE(mission(), nullptr);
    EXPECT_EQ(mission()->phase, 4);
    advance(0.2);
    frames(2);
    EXPECT_STREQ(lastPageName(), "Failure");
    freeAllGumps();
    frames(1);
    EXPECT_EQ(theGuide.mission, nullptr);

    // Another run: the money arrives in time, the win comes after the delay
    // although the deadline still runs; a drop below restarts the count, and
    // so does a hold.
    begin("deadline = \"300\"\r\nmoneyCriteria = \"1000\"\r\nsuccessDelay = \"4\"\r\n");
    setMoney(1, 1000);
    frames(1);
    double wonAt = mission()->successTime;
    EXPECT_NEAR(wonAt - FullTime::gameTime(), 4.0, 1e-6);
    setMoney(1, 10);
    frames(1);
    EXPECT_EQ(mission()->successTime, 0);
    setMoney(1, 1000);
    frames(1);
    advance(3);
    int serial = tell("Info");  // a dialog holds the game: the delay starts again
    ASSERT_NE(serial, 0) << lastPageName();
    frames(1);
    EXPECT_NEAR(mission()->successTime - FullTime::gameTime(), 4.0, 1e-6);
    freeAllGumps();
    advance(3.9);
    frames(1);
    ASSERT_NE(mission(), nullptr);
    advance(0.2);
    frames(2);
    EXPECT_STREQ(lastPageName(), "Success");
    freeAllGumps();
    frames(1);
    EXPECT_EQ(theGuide.mission, nullptr);
}

TEST_F(NormalMissionTest, TheStartMoneyAndTheDeadlineWaitForTheBattleOfTheStartCommands)
{
    struct Restore {
        StateRecord cur = curState, req = reqState;
        int battle = inBattleMode, known = playerIdKnown;
        ~Restore()
        {
            playerIdKnown = known;
            curState = cur;
            reqState = req;
            inBattleMode = battle;
        }
    } restore;
    inBattleMode = 0;
    curState.state = S_FORT_INIT;
    reqState.state = S_INVALID;
    dir.write("Quest.txt", "missionType = \"Normal\"\r\nRun0 = \"ReadFort,Quest\"\r\ninitialMoney = \"1500\"\r\n"
                           "deadline = \"60\"\r\nSuccess = \"Won.\"\r\nFailure = \"Lost.\"\r\n");
    dir.write("Quest.frt", "fort");
    theGuide.start("Quest");
    ASSERT_NE(mission(), nullptr);
    frames(3);
    EXPECT_EQ(mission()->phase, 2) << "the battle is not up yet";
    EXPECT_EQ(getMoney(1), 0.0f);
    EXPECT_EQ(mission()->criterionCount(), 0);
    std::vector<InputEvent> posted = drain();
    ASSERT_EQ(posted.size(), 1u) << "the start commands run once";
    EXPECT_EQ(posted[0].code, Cmd::ReadFort);

    // The fort loads and the battle logs in: time passes, and a state change
    // still pending holds the start too.
    advance(100);
    inBattleMode = 1;
    curState.state = S_BATT_RUNNING;
    playerIdKnown = 1;
    reqState.state = S_BATT_REPLY;
    frames(2);
    EXPECT_EQ(mission()->phase, 2);
    EXPECT_TRUE(drain().empty());
    reqState.state = S_INVALID;
    frames(2);
    ASSERT_EQ(mission()->phase, 4);
    EXPECT_EQ(getMoney(1), 1500.0f) << "the start money is on the running board";
    ASSERT_EQ(mission()->criterionCount(), 1);
    auto* deadline = dynamic_cast<DeadlineCriterion*>(mission()->criteria[0]);
    ASSERT_NE(deadline, nullptr);
    EXPECT_NEAR(deadline->endTime - FullTime::gameTime(), 60.0, 1e-6) << "the deadline runs from the battle's start";
}
