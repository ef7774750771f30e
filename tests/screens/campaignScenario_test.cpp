// A new player's way into the tutorial, played on the real game as a person
// plays it: the quellmar executable on a display of the test's own (Xvfb),
// driven by the mouse and the keys (xdotool) from the title sequence on:
// the Welcome page, the title screen, the Campaign page, the launch of the
// first lesson's battle, its first page and that page's objective met by a
// click. What it did is read from its own output
// (trace lines) and simple measures of screenshots. Set QM_SCENARIO_SHOTS to a directory to keep them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/screens/campaignScenario.h"
#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using campaign::CampaignScenario;
using campaign::dialogBox;
using campaign::MIDDLE;
using campaign::textDiffers;
using scenario::buttonsIn;

}  // namespace

TEST_F(CampaignScenario, ANewPlayerStartsTheFirstLessonFromTheTitleScreen)
{
    // The first entry: lesson 1 launches and its battle starts under the
    // guide.
    size_t mark = 0;
    ASSERT_TRUE(launchFirstLesson(&mark));
    // The game server takes the player's login and the lesson's fort.
    ASSERT_TRUE(game->waitForText("Serving on port", 60s)) << game->text();
    ASSERT_TRUE(game->waitForText("sendFort from 1 to 1", 60s)) << game->text();
    EXPECT_EQ(game->text().find("ERROR in launchMission", mark), std::string::npos) << game->text();
    EXPECT_EQ(game->text().find("MissingMission", mark), std::string::npos) << game->text();

    // The lesson's board is built and its first page comes up over it: the
    // player's island under a page with one button, "Show my home".
    Shot first = waitForShot("lesson1-page-A", onBoard, 90s);
    ASSERT_TRUE(onBoard(first)) << "a page over the lesson's island\n" << game->text();
    std::string afterLaunch = game->text().substr(mark);
    EXPECT_EQ(afterLaunch.find("ZAssertion"), std::string::npos) << afterLaunch;
    EXPECT_EQ(afterLaunch.find("ERROR"), std::string::npos) << afterLaunch;
    std::vector<std::pair<int, int>> homeButton = buttonsIn(first, dialogBox(first));
    ASSERT_EQ(homeButton.size(), 1u) << "Show my home";

    // Its objective by a click: the button brings the view home, the page
    // closes, and the next step's page (bridges) follows once the clock
    // runs again: another page than the first.
    x->click(homeButton[0].first, homeButton[0].second);
    Shot closed = waitForShot("lesson1-page-A-closed", [](const Shot& s) { return !dialogUp(s); }, 30s);
    EXPECT_FALSE(dialogUp(closed)) << game->text();
    auto nextPage = [&](const Shot& s) { return onBoard(s) && textDiffers(s, first, MIDDLE) > 400; };
    Shot second = waitForShot("lesson1-page-B", nextPage, 45s);
    EXPECT_TRUE(nextPage(second)) << "the second step's page";
    afterLaunch = game->text().substr(mark);
    EXPECT_EQ(afterLaunch.find("ZAssertion"), std::string::npos) << afterLaunch;
    EXPECT_EQ(afterLaunch.find("ERROR"), std::string::npos) << afterLaunch;
    // Every page the lesson brings up is in the data set.
    EXPECT_EQ(afterLaunch.find("TELL cannot find"), std::string::npos) << afterLaunch;
}

// The campaign's first mission, played to its end both ways. Its file is
// the data set's own with the deadline cut to seconds (the test's copy of
// the file in the copy's own d): with its build criteria it is lost when
// the deadline passes; with a criterion the fort meets from the start
// (its residence) it is won after the success delay.
class NormalMissionScenario : public CampaignScenario {
protected:
    void playFoothold(const std::string& criteria, const std::string& result)
    {
        game = std::make_unique<GameCopy>();
        ASSERT_TRUE(writeMission("Foothold", "900", "20", criteria));
        ShotRect menu{};
        ASSERT_TRUE(openCampaign(&menu));
        Shot end;
        playMission(menu, 6, "Foothold", result, &end);  // the first mission, after the six lessons
    }
};

TEST_F(NormalMissionScenario, TheFirstMissionIsLostWhenItsDeadlinePasses)
{
    playFoothold("sunArcher;windBattery", "failure");
}

TEST_F(NormalMissionScenario, TheFirstMissionIsWonWhenItsCriteriaAreMet)
{
    playFoothold("residence", "success");
}
