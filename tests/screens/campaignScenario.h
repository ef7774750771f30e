// The campaign played on the real game as a person plays it: the quellmar
// executable on a display of the test's own (Xvfb), driven by the mouse and
// the keys (xdotool), checked through its own output (trace lines) and
// simple measures of screenshots. What the campaign's scenario tests share:
// the way from a start to the Campaign page, its menu of lessons and
// missions, and a mission played from there to its result page.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace campaign {

using namespace std::chrono_literals;

const ShotRect TITLE_BUTTONS{160, 185, 320, 50};
const ShotRect MIDDLE{150, 120, 340, 240};

// A page's menu: from the first to the last row of the rectangle that is
// wood for a third of its width (the entries stand one under the other; a
// button row is narrower).
inline ShotRect menuBlock(const Shot& s, ShotRect r)
{
    int first = -1, last = -1;
    for (int y = r.y; y < r.y + r.h; ++y)
        if (s.count({r.x, y, r.w, 1}, scenario::isWood) > r.w / 3)
            last = y, first = first < 0 ? y : first;
    if (first < 0)
        return {0, 0, 0, 0};
    return {r.x, first, r.w, last - first + 1};
}

inline ShotRect dialogBox(const Shot& s) { return scenario::dialogBox(s, {60, 20, 520, 440}); }

// The pixels of the rectangle that are the white of a page's text in one
// shot and not in the other: another page.
inline int textDiffers(const Shot& a, const Shot& b, ShotRect r)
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
    static bool dialogUp(const Shot& s) { return s.count(MIDDLE, scenario::isDialogGrey) > 8000; }
    static bool titleUp(const Shot& s) { return s.count(TITLE_BUTTONS, scenario::isWood) > 3000 && !dialogUp(s); }
    // The ground of an island: grass, or the blue-green that a wind
    // vortex gives the island it stands on (a lesson's home).
    static bool isIslandGround(int r, int g, int b) { return scenario::isGrass(r, g, b) || (g > r + 25 && b > g + 15); }
    static bool onBoard(const Shot& s) { return dialogUp(s) && s.count({0, 0, 640, 480}, isIslandGround) > 20000; }
    // A page over grass: a mission's board. The title picture's sky is blue
    // enough to pass for a vortex's ground, so a page in front of the title
    // screen is told from a mission's by the grass alone.
    static bool overGrass(const Shot& s) { return dialogUp(s) && s.count({0, 0, 640, 480}, scenario::isGrass) > 20000; }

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
        std::vector<std::pair<int, int>> welcomeButtons = scenario::buttonsIn(welcome, dialogBox(welcome));
        if (welcomeButtons.size() != 3u)
            return ::testing::AssertionFailure() << welcomeButtons.size() << " buttons on the Welcome page";
        x->click(welcomeButtons[2].first, welcomeButtons[2].second);
        return campaignFromTitle(menu, "campaign");
    }
    // A new player's copy from its start through the Campaign page's first
    // entry until lesson 1 launches; *mark is where the copy's text stood
    // before the click.
    ::testing::AssertionResult launchFirstLesson(size_t* mark)
    {
        game = std::make_unique<GameCopy>();
        ShotRect menu{};
        if (auto opened = openCampaign(&menu); !opened)
            return opened;
        *mark = game->mark();
        clickEntry(menu, 0);
        if (!game->waitForText("Launching mission \"Lesson1\"", 30s))
            return ::testing::AssertionFailure() << game->text();
        return ::testing::AssertionSuccess();
    }
    // From the title screen to the Campaign page. With pageFirst, a page in
    // front of the title screen (a start's or a left mission's: "What would
    // you like to do?", not over a board) is left by its last button,
    // "Main menu".
    ::testing::AssertionResult campaignFromTitle(ShotRect* menu, const std::string& shotWhat, bool pageFirst = false)
    {
        Shot first;
        if (pageFirst)
            first = waitForShot("before-title", [](const Shot& s) { return titleUp(s) || (dialogUp(s) && !overGrass(s)); },
                                90s);
        if (pageFirst && !titleUp(first) && dialogUp(first)) {
            std::vector<std::pair<int, int>> buttons = scenario::buttonsIn(first, dialogBox(first));
            if (buttons.empty())
                return ::testing::AssertionFailure() << "a page without buttons before the title screen";
            x->click(buttons.back().first, buttons.back().second);
        }
        Shot title = waitForShot("title", titleUp, 90s);
        std::vector<std::pair<int, int>> top = scenario::buttonsIn(title, {160, 188, 320, 18});
        if (!titleUp(title) || top.size() != 4u)
            return ::testing::AssertionFailure() << "no Campaign, Multiplayer, Demo and Help on the title screen";

        // Campaign: the page of lessons and missions.
        x->click(top[0].first, top[0].second);
        // (The page's menu covers the title buttons: its wood is the menu's.)
        campaign = waitForShot(shotWhat, [](const Shot& s) { return dialogUp(s) && pageMenu(s).h >= ENTRIES * 10; });
        if (!dialogUp(campaign))
            return ::testing::AssertionFailure() << "no Campaign page";
        *menu = pageMenu(campaign);
        if (menu->h < ENTRIES * 10)
            return ::testing::AssertionFailure() << "no menu of lessons and missions";
        return ::testing::AssertionSuccess();
    }
    // The menu of the page that is up.
    static ShotRect pageMenu(const Shot& s)
    {
        ShotRect box = dialogBox(s);
        return menuBlock(s, {box.x + 8, box.y + 30, box.w - 16, box.h - 60});
    }
    void clickEntry(const ShotRect& menu, int n)
    {
        x->click(menu.x + menu.w / 2, menu.y + menu.h * (2 * n + 1) / (2 * ENTRIES));
    }
    // The row of menu entry n.
    static ShotRect entryRow(const ShotRect& menu, int n)
    {
        return {menu.x, menu.y + menu.h * n / ENTRIES, menu.w, menu.h / ENTRIES};
    }

    // A mission of the data set in the copy's own d, its deadline cut to
    // seconds and its build criteria replaced: with criteria the fort
    // meets from the start (its residence) it is won after the success
    // delay, with others it is lost when the deadline passes.
    ::testing::AssertionResult writeMission(const std::string& name, const std::string& deadline,
                                            const std::string& seconds, const std::string& criteria)
    {
        std::string file = gamecopy::fileText(std::string(QM_BUILD_DIR) + "/d/missions/" + name + ".txt");
        std::string was = "deadline = \"" + deadline + "\"";
        size_t at = file.find(was);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << name << " has no " << was;
        file.replace(at, was.size(), "deadline = \"" + seconds + "\"");
        at = file.find("buildCriteria = ");
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << name << " has no build criteria";
        file.replace(at, file.find('\n', at) - at, "buildCriteria = \"" + criteria + "\"");
        game->writeDataFile("missions/" + name + ".txt", file);
        return ::testing::AssertionSuccess();
    }

    // From the open Campaign page: the mission of menu entry n launches,
    // its objective comes first over the title screen, once that is closed
    // its battle starts on its fort, and its result page comes up over the
    // board with two buttons (next or again, and the main menu), in *end.
    void playMission(const ShotRect& menu, int n, const std::string& name, const std::string& result, Shot* end)
    {
        size_t mark = game->mark();
        clickEntry(menu, n);
        ASSERT_TRUE(game->waitForText("Launching mission \"" + name + "\"", 30s)) << game->text();
        std::string lower = name;
        for (char& c : lower)
            c = (char)std::tolower((unsigned char)c);
        Shot objective = waitForShot(lower + "-objective-" + result,
                                     [&](const Shot& s) { return dialogUp(s) && textDiffers(s, campaign, MIDDLE) > 400; });
        ASSERT_TRUE(dialogUp(objective)) << game->text();
        // (Its frame is found in the middle: the title screen's castle is of the page's grey.)
        std::vector<std::pair<int, int>> ok = scenario::buttonsIn(objective, {200, 200, 240, 120});
        ASSERT_EQ(ok.size(), 1u) << "the objective's OK";
        x->click(ok[0].first, ok[0].second);
        Shot board = waitForShot(lower + "-board-" + result, [](const Shot& s) {
            return !dialogUp(s) && s.count({0, 0, 640, 480}, scenario::isGrass) > 20000;
        }, 60s);
        ASSERT_TRUE(game->waitForText("sendFort from 1 to 1", 60s, mark)) << game->text();
        ASSERT_TRUE(board.count({0, 0, 640, 480}, scenario::isGrass) > 20000) << game->text();
        *end = waitForShot(lower + "-" + result, onBoard, 60s);
        EXPECT_TRUE(onBoard(*end)) << "the result page";
        EXPECT_EQ(scenario::buttonsIn(*end, dialogBox(*end)).size(), 2u);
        std::string after = game->text().substr(mark);
        EXPECT_EQ(after.find("ZAssertion"), std::string::npos) << after;
        EXPECT_EQ(after.find("ERROR"), std::string::npos) << after;
    }
    static constexpr int ENTRIES = 9;
};

}  // namespace campaign
