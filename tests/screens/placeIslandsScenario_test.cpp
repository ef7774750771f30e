// Under Xvfb, on the real game: a new player's fort, the menu bar's Edit
// menu, "Add Island", and an island carried from the window's list onto the
// fort's map and dropped there; checked through the game's trace and a
// screenshot of the open window. QM_SCENARIO_SHOTS=DIR keeps the shots.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/screenScenario.h"

namespace {

using namespace std::chrono_literals;
using scenario::buttonsIn;
using scenario::isDialogGrey;
using scenario::isGrass;
using scenario::menuRows;

bool isLight(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool isYellow(int r, int g, int b) { return r > 200 && g > 200 && b < 90; }

const ShotRect MIDDLE{150, 120, 340, 240};
const ShotRect PLAY_AREA{100, 0, 540, 480};

class PlaceIslandsScenario : public scenario::ScreenScenario {
protected:
    void TearDown() override
    {
        game.reset();
        ScreenScenario::TearDown();
    }
    std::string shotPrefix() const override { return "placeIslands"; }
    static bool dialogUp(const Shot& s) { return s.count(MIDDLE, isDialogGrey) > 8000; }

    std::unique_ptr<GameCopy> game;
};

}  // namespace

// Takes about half a minute: the first start plays the titles and the movie.
TEST_F(PlaceIslandsScenario, AddIslandOpensTheWindowAndAnIslandDropsOntoTheFort)
{
    game = std::make_unique<GameCopy>();
    game->clearOptions();
    ASSERT_TRUE(startShown(*game));

    // The Welcome page; its first button edits my new fort.
    Shot welcome = waitForShot(
        "welcome", [](const Shot& s) { return dialogUp(s) && buttonsIn(s, {118, 60, 404, 380}).size() == 3; }, 90s);
    std::vector<std::pair<int, int>> buttons = buttonsIn(welcome, {118, 60, 404, 380});
    ASSERT_EQ(buttons.size(), 3u) << game->text();
    auto fortUp = [](const Shot& s) { return s.count(PLAY_AREA, isGrass) > 60000 && !dialogUp(s); };
    Shot fort;
    for (int tries = 0; tries < 3; ++tries) {
        x->click(buttons[0].first, buttons[0].second);
        fort = waitForShot("fort", fortUp, 20s);
        if (fortUp(fort))
            break;
    }
    ASSERT_TRUE(fortUp(fort)) << game->text();

    // Escape opens the menu bar; its second entry is Edit; Add Island is
    // the Edit menu's second line.
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            x->key("Escape");
            return game->waitForText("Menu bar opened", 3s);
        },
        30s))
        << game->text();
    Shot bar = waitForShot("menubar", [](const Shot& s) { return s.count({100, 0, 540, 16}, isLight) > 20; }, 10s);
    // The entries are light text on the bar: the second run of text.
    std::vector<int> starts;
    bool inText = false;
    int gap = 0;
    for (int px = 100; px < 640; ++px) {
        bool t = bar.count({px, 2, 1, 12}, isLight) > 0;
        if (t && !inText && gap > 6)
            starts.push_back(px);
        if (t && !inText && starts.empty())
            starts.push_back(px);
        gap = t ? 0 : gap + 1;
        inText = t || (inText && gap <= 6);
    }
    ASSERT_GE(starts.size(), 2u) << "no Edit entry on the bar";
    int editX = starts[1] + 8;
    Shot menu;
    std::vector<int> rows;
    for (int tries = 0; tries < 3 && rows.size() < 3; ++tries) {
        x->click(editX, 7);
        menu = waitForShot("editmenu", [&](const Shot& s) { return menuRows(s, {editX - 20, 16, 160, 80}).size() >= 3; },
                           10s);
        rows = menuRows(menu, {editX - 20, 16, 160, 80});
    }
    ASSERT_GE(rows.size(), 3u) << "the Edit menu did not open";
    x->click(editX + 10, rows[1]);
    ASSERT_TRUE(game->waitForText("Place New Islands opened with 21 shapes", 20s)) << game->text();

    // The window: 432 by 412 in the middle of the screen; the fort's map on
    // the left (water and grass), the shapes on the right.
    const int wx = (640 - 432) / 2, wy = (480 - 412) / 2;
    Shot open = waitForShot("window", [&](const Shot& s) { return s.count({wx + 280, wy + 30, 140, 190}, isGrass) > 800; },
                            20s);
    EXPECT_GT(open.count({wx + 24, wy + 44, 224, 224}, isGrass), 300) << "the fort's island on the map";
    EXPECT_GT(open.count({wx + 280, wy + 30, 140, 190}, isGrass), 800) << "the island shapes in the list";
    EXPECT_GT(open.colours({wx, wy, 432, 412}), 12);

    // The first shape, carried to the lower right of the map and dropped.
    int listX = wx + 8 + 256 + 8, listY = wy + 28;
    int cellW = (432 - 8 - 256 - 8 - 8) / 4;
    x->click(listX + cellW / 2, listY + 10);
    Shot carried = waitForShot("carried", [&](const Shot& s) { return s.count({listX, listY, cellW + 2, 40}, isYellow) > 20; },
                               20s);
    EXPECT_GT(carried.count({listX, listY, cellW + 2, 40}, isYellow), 20) << "the picked shape is framed";
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            x->moveTo(wx + 8 + 16 + 11 * 16, wy + 28 + 16 + 11 * 16);
            std::this_thread::sleep_for(100ms);
            x->click(wx + 8 + 16 + 11 * 16 + 2, wy + 28 + 16 + 11 * 16 + 2);
            return game->waitForText("New island of shape ", 3s);
        },
        30s))
        << game->text();
    // The map shows the new island once the window has rebuilt it: more
    // grass on the map than before the drop.
    // The list's selection frame goes with the carried island: a frame
    // drawn after the drop has none.
    int before = open.count({wx + 24, wy + 44, 224, 224}, isGrass);
    const ShotRect listArea{listX, listY, 432 - 8 - 256 - 8 - 8, 200};
    auto dropped = [&](const Shot& s) {
        return s.count(listArea, isYellow) < 10 && s.count({wx + 24, wy + 44, 224, 224}, isGrass) > before + 200;
    };
    Shot placed = waitForShot("placed", dropped, 20s);
    EXPECT_TRUE(dropped(placed)) << game->text();
    // One drop, one island.
    std::string t = game->text();
    size_t first = t.find("New island of shape ");
    EXPECT_EQ(t.find("New island of shape ", first + 1), std::string::npos) << t;
    EXPECT_EQ(game->stop(), 0) << game->text();
}
