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
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool isWood(int r, int g, int b) { return r > 120 && r - b > 70 && g > 80 && g < 165; }
bool isGrass(int r, int g, int b) { return g > r + 30 && g > b + 30; }
bool isDialogGrey(int r, int g, int b)
{
    return r >= 60 && r <= 140 && std::abs(r - g) < 12 && b >= r && b - r < 20;
}

const ShotRect TITLE_BUTTONS{160, 185, 320, 50};
const ShotRect MIDDLE{150, 120, 340, 240};

// The click points of the wood runs on the row of the rectangle that holds
// the most wood (a row of buttons).
std::vector<std::pair<int, int>> buttonsIn(const Shot& s, ShotRect r)
{
    int bestRow = -1, bestCount = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        int n = s.count({r.x, y, r.w, 1}, isWood);
        if (n > bestCount)
            bestCount = n, bestRow = y;
    }
    std::vector<std::pair<int, int>> out;
    if (bestRow < 0)
        return out;
    int start = -1, gap = 0;
    for (int x = r.x; x <= r.x + r.w; ++x) {
        bool wood = x < r.x + r.w && s.count({x, bestRow - 2, 1, 5}, isWood) > 0;
        if (wood) {
            if (start < 0)
                start = x;
            gap = 0;
        } else if (start >= 0 && ++gap > 3) {
            int end = x - gap;
            if (end - start >= 12)
                out.emplace_back((start + end) / 2, bestRow);
            start = -1;
        }
    }
    return out;
}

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

ShotRect dialogBox(const Shot& s)
{
    const ShotRect area{60, 20, 520, 440};
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    for (int x = area.x; x < area.x + area.w; ++x)
        if (s.count({x, area.y, 1, area.h}, isDialogGrey) > 40)
            x1 = x, x0 = x0 < 0 ? x : x0;
    for (int y = area.y; y < area.y + area.h; ++y)
        if (s.count({area.x, y, area.w, 1}, isDialogGrey) > 40)
            y1 = y, y0 = y0 < 0 ? y : y0;
    if (x0 < 0 || y0 < 0)
        return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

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

class CampaignScenario : public ::testing::Test {
protected:
    std::unique_ptr<XSession> x;
    std::unique_ptr<GameCopy> game;
    std::string window;
    int shots = 0;

    void SetUp() override
    {
        if (!XSession::available())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed";
        if (!gamecopy::programExists(gamecopy::gameProgram()))
            GTEST_SKIP() << "the game is not built";
        x = std::make_unique<XSession>();
        ASSERT_TRUE(x->up()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        game.reset();
        x.reset();
    }
    Shot shot(const std::string& what)
    {
        char n[16];
        snprintf(n, sizeof n, "%02d", ++shots);
        return x->shot(std::string("Campaign-") + n + "-" + what);
    }
    Shot waitForShot(const std::string& what, const std::function<bool(const Shot&)>& accept,
                     std::chrono::milliseconds limit = 45s)
    {
        Clock::time_point deadline = Clock::now() + limit;
        Shot s;
        for (;;) {
            s = x->shot(std::string());
            if ((s.valid() && accept(s)) || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(200ms);
        }
        Shot kept = shot(what);
        return kept.valid() && accept(kept) ? kept : s;
    }
    static bool dialogUp(const Shot& s) { return s.count(MIDDLE, isDialogGrey) > 8000; }
    static bool titleUp(const Shot& s) { return s.count(TITLE_BUTTONS, isWood) > 3000 && !dialogUp(s); }
};

}  // namespace

TEST_F(CampaignScenario, ANewPlayerStartsTheFirstLessonFromTheTitleScreen)
{
    game = std::make_unique<GameCopy>();
    game->clearOptions();
    game->setEnvironment("DISPLAY=" + x->display());
    game->setEnvironment("SDL_VIDEODRIVER=x11");
    ASSERT_TRUE(game->start());
    window = x->waitForWindow("Quellmar", 60s);
    ASSERT_FALSE(window.empty()) << game->text();

    // The Welcome page of a new player; its third button leads to the title screen.
    Shot welcome = waitForShot("welcome", dialogUp, 90s);
    ASSERT_TRUE(dialogUp(welcome)) << game->text();
    std::vector<std::pair<int, int>> welcomeButtons = buttonsIn(welcome, dialogBox(welcome));
    ASSERT_EQ(welcomeButtons.size(), 3u);
    x->click(welcomeButtons[2].first, welcomeButtons[2].second);
    Shot title = waitForShot("title", titleUp);
    ASSERT_TRUE(titleUp(title));
    std::vector<std::pair<int, int>> top = buttonsIn(title, {160, 188, 320, 18});
    ASSERT_EQ(top.size(), 4u) << "Campaign, Multiplayer, Demo, Help";

    // Campaign: the page of lessons and missions.
    x->click(top[0].first, top[0].second);
    Shot campaign =
        waitForShot("campaign", [](const Shot& s) { return dialogUp(s) && s.count(TITLE_BUTTONS, isWood) < 3000; });
    ASSERT_TRUE(dialogUp(campaign));
    ShotRect box = dialogBox(campaign);
    ShotRect menu = menuBlock(campaign, {box.x + 8, box.y + 30, box.w - 16, box.h - 60});
    const int entries = 9;  // six lessons and three missions
    ASSERT_GE(menu.h, entries * 10) << "no menu of lessons and missions";

    // The first entry: lesson 1 launches and its battle starts under the
    // guide.
    size_t mark = game->mark();
    x->click(menu.x + menu.w / 2, menu.y + menu.h / (2 * entries));
    ASSERT_TRUE(game->waitForText("Launching mission \"Lesson1\"", 30s)) << game->text();
    // The game server takes the player's login and the lesson's fort.
    ASSERT_TRUE(game->waitForText("Serving on port", 60s)) << game->text();
    ASSERT_TRUE(game->waitForText("sendFort from 1 to 1", 60s)) << game->text();
    EXPECT_EQ(game->text().find("ERROR in launchMission", mark), std::string::npos) << game->text();
    EXPECT_EQ(game->text().find("MissingMission", mark), std::string::npos) << game->text();

    // The lesson's board is built and its first page comes up over it: the
    // player's island under a page with one button, "Show my home".
    auto onBoard = [](const Shot& s) { return dialogUp(s) && s.count({0, 0, 640, 480}, isGrass) > 20000; };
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
}
