// The normal mission: its criteria, its success after the delay and its
// failure when the deadline passes, run frame by frame under the guide.
#include <string>
#include <vector>

#include "ai/guide.h"
#include "ai/normalMission.h"
#include "core/Player.h"
#include "core/money.h"
#include "core/template.h"
#include "gumps/MenuGump.h"
#include "shell/BaseFile.h"
#include "tests/support/gameCopy.h"
#include "tests/screens/pageFixture.h"

namespace {

class NormalMissionTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        theConfiguration.appendText(("fortSpec = \"" + dir.path + "/{local.1}.frt\"").c_str());
        globalConfiguration.clear();  // the keys of won missions another test left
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
        globalConfiguration.clear();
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

namespace {

// A player file of its own for a mission's fort (the fixture's mission
// file names it with loadFort).
void playerFile(const std::string& path)
{
    Template t;
    t.create(path.c_str(), 0);
    t.writeSubscriber(3, "Captain");
    t.save();
    t.close();
}

std::vector<FinishedMission> finishedIn(const std::string& path)
{
    Template t;
    t.open(path.c_str());
    std::vector<FinishedMission> list;
    if (DataSection* s = t.isOpen() ? t.tm->findSection("Mission") : nullptr)
        list = readFinishedMissions(*s, path.c_str());
    t.close();
    return list;
}

MenuGump* menuIn(Gump* g)
{
    for (Gump* c = g ? g->getFirstChild() : nullptr; c; c = c->getNext()) {
        if (auto* m = dynamic_cast<MenuGump*>(c))
            return m;
        if (MenuGump* m = menuIn(c))
            return m;
    }
    return nullptr;
}

}  // namespace

TEST_F(NormalMissionTest, TheResultGoesIntoTheFortsPlayerFileAndAWinOpensTheNextMission)
{
    const std::string home = dir.path + "/Home.frt";
    playerFile(home);
    const std::string keys = "loadFort = \"Home\"\r\n";

    // A test battle of a fort being edited is not recorded.
    begin(keys);
    theGuide.setTestBattle(1);
    advance(2.6);
    frames(2);
    EXPECT_STREQ(lastPageName(), "Success");
    freeAllGumps();
    frames(1);
    EXPECT_TRUE(finishedIn(home).empty());

    // Lost by the deadline: recorded as lost, nothing opens.
    begin(keys + "deadline = \"10\"\r\nmoneyCriteria = \"1000\"\r\n");
    advance(10.1);
    frames(2);
    EXPECT_STREQ(lastPageName(), "Failure");
    freeAllGumps();
    frames(1);
    std::vector<FinishedMission> list = finishedIn(home);
    EXPECT_EQ(finishedMissionResult(list, "Quest"), MISSION_RESULT_LOST);
    EXPECT_STREQ(configText("global.wonQuest"), "");

    // Won: recorded as won, and the key that opens the next mission is set.
    begin(keys);
    advance(2.6);
    frames(2);
    EXPECT_STREQ(lastPageName(), "Success");
    freeAllGumps();
    frames(1);
    list = finishedIn(home);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(finishedMissionResult(list, "Quest"), MISSION_RESULT_WON);
    EXPECT_STREQ(configText("global.wonQuest"), "1");
}

TEST_F(NormalMissionTest, TheCampaignPageOpensAMissionOnceTheOneBeforeIsWon)
{
    // The data set's own Campaign page, shown over the fixture's pages.
    std::string tellText = gamecopy::fileText(QM_BUILD_DIR "/d/missions/tell.txt");
    size_t at = tellText.find("\nCampaign = ");
    ASSERT_NE(at, std::string::npos);
    writeTellFile(defaultPages() + tellText.substr(at + 1, tellText.find('\n', at + 1) - at - 1) + "\r\n");
    // The forts' player files: one recording a won Foothold and a lost
    // Watchfire, one that is no player file at all.
    const std::string first = dir.path + "/First.frt";
    playerFile(first);
    ASSERT_TRUE(recordFinishedMission(first.c_str(), "Foothold", true));
    ASSERT_TRUE(recordFinishedMission(first.c_str(), "Watchfire", false));
    dir.write("Broken.frt", "not a fort");

    struct Entry {
        bool checked, enabled;
    };
    auto missions = [&]() {
        std::vector<Entry> out;
        int serial = tell("Campaign");
        MenuGump* m = menuIn(dialogOf(serial));
        EXPECT_NE(m, nullptr) << lastPageName();
        if (m && m->numItems == 9)  // six lessons, then the three missions
            for (int i = 6; i < 9; ++i)
                out.push_back({(m->items[i].flags & MF_CHECKED) != 0, (m->items[i].flags & MF_DISABLED) == 0});
        closeDialog(serial);
        GumpTables::flushKillList();
        return out;
    };
    std::vector<Entry> before = missions();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(before[0].enabled && !before[0].checked) << "the first mission is always open";
    EXPECT_FALSE(before[1].enabled);
    EXPECT_FALSE(before[2].enabled);

    // The start-up reads the records of every fort, found as the data
    // files they are (relative to the base paths).
    struct BasePaths {
        std::string one = getBasePath(), two = getBasePath2();
        ~BasePaths()
        {
            setBasePath1(one.c_str());
            setBasePath2(two.c_str());
        }
    } keptPaths;
    setBasePath1(dir.path.c_str());
    setBasePath2(dir.path.c_str());
    configSetString("fortSpec", "{local.1}.frt");
    loadFinishedMissions();
    EXPECT_STREQ(configText("global.wonFoothold"), "1");
    EXPECT_STREQ(configText("global.wonWatchfire"), "");
    std::vector<Entry> after = missions();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after[0].enabled && after[0].checked) << "won";
    EXPECT_TRUE(after[1].enabled && !after[1].checked) << "open, lost once";
    EXPECT_FALSE(after[2].enabled) << "waits for a won Watchfire";
}
