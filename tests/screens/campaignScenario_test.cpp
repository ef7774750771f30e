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

#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using scenario::buttonsIn;
using scenario::isDialogGrey;
using scenario::isGrass;
using scenario::isWood;

const ShotRect TITLE_BUTTONS{160, 185, 320, 50};
const ShotRect MIDDLE{150, 120, 340, 240};

// A page's menu: from the first to the last row of the rectangle that is
// wood for a third of its width (the entries stand one under the other; a
// button row is narrower).
ShotRect menuBlock(const Shot& s, ShotRect r)
{
    int first = -1, last = -1;
    for (int y = r.y; y < r.y + r.h; ++y)
        if (s.count({r.x, y, r.w, 1}, isWood) > r.w / 3)
            last = y, first = first < 0 ? y : first;
    if (first < 0)
        return {0, 0, 0, 0};
    return {r.x, first, r.w, last - first + 1};
}

ShotRect dialogBox(const Shot& s) { return scenario::dialogBox(s, {60, 20, 520, 440}); }

// The pixels of the rectangle that are the white of a page's text in one
// shot and not in the other: another page.
int textDiffers(const Shot& a, const Shot& b, ShotRect r)
{
    auto white = [](int red, int green, int blue) { return red > 230 && green > 230 && blue > 230; };
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += a.count({x, y, 1, 1}, white) != b.count({x, y, 1, 1}, white);
    return n;
}

class CampaignScenario : public scenario::ScreenScenario {
protected:
    std::unique_ptr<GameCopy> game;
    Shot campaign;

    void TearDown() override
    {
        game.reset();
        ScreenScenario::TearDown();
    }
    std::string shotPrefix() const override { return "Campaign"; }
    static bool dialogUp(const Shot& s) { return s.count(MIDDLE, isDialogGrey) > 8000; }
    static bool titleUp(const Shot& s) { return s.count(TITLE_BUTTONS, isWood) > 3000 && !dialogUp(s); }
    static bool onBoard(const Shot& s) { return dialogUp(s) && s.count({0, 0, 640, 480}, isGrass) > 20000; }

    // A new player's copy from its start to the Campaign page by clicks:
    // the menu of its entries (six lessons and three missions).
    ::testing::AssertionResult openCampaign(ShotRect* menu)
    {
        game->clearOptions();
        if (auto shown = startShown(*game); !shown)
            return shown;

        // The Welcome page of a new player; its third button leads to the title screen.
        Shot welcome = waitForShot("welcome", dialogUp, 90s);
        if (!dialogUp(welcome))
            return ::testing::AssertionFailure() << "no Welcome page\n" << game->text();
        std::vector<std::pair<int, int>> welcomeButtons = buttonsIn(welcome, dialogBox(welcome));
        if (welcomeButtons.size() != 3u)
            return ::testing::AssertionFailure() << welcomeButtons.size() << " buttons on the Welcome page";
        x->click(welcomeButtons[2].first, welcomeButtons[2].second);
        Shot title = waitForShot("title", titleUp);
        std::vector<std::pair<int, int>> top = buttonsIn(title, {160, 188, 320, 18});
        if (!titleUp(title) || top.size() != 4u)
            return ::testing::AssertionFailure() << "no Campaign, Multiplayer, Demo and Help on the title screen";

        // Campaign: the page of lessons and missions.
        x->click(top[0].first, top[0].second);
        campaign = waitForShot(
            "campaign", [](const Shot& s) { return dialogUp(s) && s.count(TITLE_BUTTONS, isWood) < 3000; });
        if (!dialogUp(campaign))
            return ::testing::AssertionFailure() << "no Campaign page";
        ShotRect box = dialogBox(campaign);
        *menu = menuBlock(campaign, {box.x + 8, box.y + 30, box.w - 16, box.h - 60});
        if (menu->h < ENTRIES * 10)
            return ::testing::AssertionFailure() << "no menu of lessons and missions";
        return ::testing::AssertionSuccess();
    }
    void clickEntry(const ShotRect& menu, int n)
    {
        x->click(menu.x + menu.w / 2, menu.y + menu.h * (2 * n + 1) / (2 * ENTRIES));
    }
    static constexpr int ENTRIES = 9;
};

}  // namespace

TEST_F(CampaignScenario, ANewPlayerStartsTheFirstLessonFromTheTitleScreen)
{
    game = std::make_unique<GameCopy>();
    ShotRect menu{};
    ASSERT_TRUE(openCampaign(&menu));

    // The first entry: lesson 1 launches and its battle starts under the
    // guide.
    size_t mark = game->mark();
    clickEntry(menu, 0);
    ASSERT_TRUE(game->waitForText("Launching mission \"Lesson1\"", 30s)) << game->text();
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
        std::string file = gamecopy::fileText(std::string(QM_BUILD_DIR) + "/d/missions/Foothold.txt");
        ASSERT_NE(file.find("deadline = \"900\""), std::string::npos) << "the campaign's first mission";
        file.replace(file.find("deadline = \"900\""), 16, "deadline = \"20\"");
        size_t at = file.find("buildCriteria = ");
        ASSERT_NE(at, std::string::npos);
        file.replace(at, file.find('\n', at) - at, "buildCriteria = \"" + criteria + "\"");
        game->writeDataFile("missions/Foothold.txt", file);
        ShotRect menu{};
        ASSERT_TRUE(openCampaign(&menu));

        size_t mark = game->mark();
        clickEntry(menu, 6);  // the first mission, after the six lessons
        ASSERT_TRUE(game->waitForText("Launching mission \"Foothold\"", 30s)) << game->text();

        // The objective comes first, over the title screen; once it is
        // closed the mission enters its fort and its battle starts.
        Shot objective = waitForShot("foothold-objective-" + result,
                                     [&](const Shot& s) { return dialogUp(s) && textDiffers(s, campaign, MIDDLE) > 400; });
        ASSERT_TRUE(dialogUp(objective)) << game->text();
        // (Its frame is found in the middle: the title screen's castle is of the page's grey.)
        std::vector<std::pair<int, int>> ok = buttonsIn(objective, {200, 200, 240, 120});
        ASSERT_EQ(ok.size(), 1u) << "the objective's OK";
        x->click(ok[0].first, ok[0].second);
        Shot board = waitForShot("foothold-board-" + result, [](const Shot& s) {
            return !dialogUp(s) && s.count({0, 0, 640, 480}, isGrass) > 20000;
        }, 60s);
        ASSERT_TRUE(game->waitForText("sendFort from 1 to 1", 60s)) << game->text();
        ASSERT_TRUE(board.count({0, 0, 640, 480}, isGrass) > 20000) << game->text();
        auto resultPage = [&](const Shot& s) { return onBoard(s); };
        Shot end = waitForShot("foothold-" + result, resultPage, 60s);
        EXPECT_TRUE(resultPage(end)) << "the result page";
        // Success and Failure carry two buttons each: next or again, and the main menu.
        EXPECT_EQ(buttonsIn(end, dialogBox(end)).size(), 2u);
        std::string after = game->text().substr(mark);
        EXPECT_EQ(after.find("ZAssertion"), std::string::npos) << after;
        EXPECT_EQ(after.find("ERROR"), std::string::npos) << after;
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
