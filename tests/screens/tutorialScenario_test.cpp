// The first lesson played on the real game by clicks alone: the quellmar
// executable on a display of the test's own (Xvfb), driven by the mouse
// (xdotool) from the title screen through the Campaign page into the first
// lesson, its first page's objective met by the page's own button, and the
// second step's eight bridges taken from the production window and dropped
// at the island's edge, until the third step's page comes up. What it did
// is read from its own output (trace lines, its squid dump) and simple
// measures of screenshots. Set QM_SCENARIO_SHOTS to a directory to keep
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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

class LongTutorialScenario : public CampaignScenario {
protected:
    std::string shotPrefix() const override { return "Tutorial"; }

    // The bridges on the board, from the copy's squid dump (Ctrl+Shift+F7):
    // lesson 1 has no neighbour, so every bridge is the player's.
    int bridgesOnBoard()
    {
        std::string path = game->dataDir() + "/squids.txt";
        std::string text = scenario::squidDumpText(*x, path, 1000ms);
        std::regex bridge(R"(^\d+ Base type=\d+/bridge\b)");
        std::istringstream in(text);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += std::regex_search(line, bridge) && line.find(" VOID") == std::string::npos;
        return n;
    }
};

}  // namespace

TEST_F(LongTutorialScenario, TheFirstLessonsFirstStepsAreMetByClicks)
{
    size_t mark = 0;
    ASSERT_TRUE(launchFirstLesson(&mark));
    ASSERT_TRUE(game->waitForText("sendFort from 1 to 1", 60s)) << game->text();

    // Page A over the lesson's island (a page taller than the short
    // "Starting Mission..." one over the clouds); its one button brings the
    // view home.
    auto pageA = [](const Shot& s) { return onBoard(s) && dialogBox(s).h > 120; };
    Shot first = waitForShot("lesson1-page-A", pageA, 90s);
    ASSERT_TRUE(pageA(first)) << game->text();
    std::vector<std::pair<int, int>> homeButton = buttonsIn(first, dialogBox(first));
    ASSERT_EQ(homeButton.size(), 1u);
    x->click(homeButton[0].first, homeButton[0].second);
    auto nextPage = [&](const Shot& s) { return onBoard(s) && textDiffers(s, first, MIDDLE) > 400; };
    Shot second = waitForShot("lesson1-page-B", nextPage, 45s);
    ASSERT_TRUE(nextPage(second)) << "the bridges page";
    // Its button row: pages stand in the middle of the board's view, as
    // the first did (the island's rock beside this one passes for its
    // frame, so its box is only trusted from below).
    ShotRect firstBox = dialogBox(first), box = dialogBox(second);
    int middle = firstBox.x + firstBox.w / 2;
    std::vector<std::pair<int, int>> ok = buttonsIn(second, {middle - 100, box.y + box.h - 45, 200, 40});
    ASSERT_EQ(ok.size(), 1u) << "OK";
    x->click(ok[0].first, ok[0].second);
    Shot board = waitForShot("lesson1-board", [](const Shot& s) { return !dialogUp(s); }, 30s);
    ASSERT_FALSE(dialogUp(board));

    // Eight bridges, each taken from the production window's first slot and
    // dropped on the sky beside the island's edge (the top edge's two
    // straight stretches, then the right edge), turned with the right
    // button until it fits (the squid dump tells when one stands); the
    // step's objective met, the next page comes up.
    std::vector<std::pair<int, int>> spots;
    for (int sx : {290, 306, 322, 386, 402, 418, 434, 450})
        spots.emplace_back(sx, 40);
    for (int sy = 120; sy <= 280; sy += 16)
        spots.emplace_back(594, sy);
    for (int sy = 120; sy <= 280; sy += 16)
        spots.emplace_back(610, sy);
    int laid = bridgesOnBoard();
    size_t next = 0;
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (laid < 8 && std::chrono::steady_clock::now() < deadline) {
        // Round the spots again when they are all tried: another bridge's
        // shape may fit where the last one did not.
        auto [sx, sy] = spots[next % spots.size()];
        // A click on an empty slot (the window refills its bridges after a
        // moment) takes nothing: the spot is passed and the next one tried.
        x->click(8, 31);
        bool placed = false;
        for (int turn = 0; turn < 4 && !placed; ++turn) {
            if (turn)
                x->click(sx, sy, 3);
            x->click(sx, sy);
            int now = bridgesOnBoard();
            placed = now > laid;
            laid = now;
        }
        ++next;  // a spot taken, or one no turn of this bridge fits
    }
    shot("lesson1-bridges");
    auto thirdPage = [&](const Shot& s) { return onBoard(s) && textDiffers(s, second, MIDDLE) > 400; };
    Shot third = waitForShot("lesson1-page-C", thirdPage, 45s);
    EXPECT_TRUE(thirdPage(third)) << "the third step's page";
    EXPECT_GE(laid, 8) << next << " spots tried";
    std::string afterLaunch = game->text().substr(mark);
    EXPECT_EQ(afterLaunch.find("ZAssertion"), std::string::npos) << afterLaunch;
}
