// The demonstration as a viewer starts it: the quellmar executable on a
// display of the test's own (Xvfb), driven by the mouse (xdotool) from the
// Welcome page to the title screen's Demo button, the Demo page's "Vorm
// Rages" and its Watch button. The computer players of the demo's forts
// then lay pieces on the board: read from the game's squid dump
// (d/squids.txt, Ctrl+Shift+F7) and its trace, and seen on a screenshot.
// Set QM_SCENARIO_SHOTS to a directory to keep the screenshots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using scenario::buttonsIn;
using scenario::isDialogGrey;
using scenario::isGrass;
using scenario::isWood;

const ShotRect TITLE_BUTTONS{160, 185, 320, 50};
const ShotRect MIDDLE{150, 120, 340, 240};

struct Dumped {
    int sid = 0, owner = -1;
    std::string name;
    bool ghost = false;
};

// The squids of the dump: "<sid> Base type=<n>/<name>" heads, then the
// "Main(x y) ... plId=<owner>" line of each.
std::vector<Dumped> parseDump(const std::string& text)
{
    std::vector<Dumped> out;
    std::istringstream in(text);
    std::string line;
    std::regex head(R"(^(\d+) Base type=(\d+)/(\w*))");
    std::regex main(R"(Main\(\s*([-0-9.]+)\s+([-0-9.]+)\).*plId=(-?\d+))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, head)) {
            Dumped d;
            d.sid = std::stoi(m[1]);
            d.name = m[3];
            d.ghost = line.find(" VOID") != std::string::npos;
            out.push_back(d);
        } else if (!out.empty() && std::regex_search(line, m, main)) {
            out.back().owner = std::stoi(m[3]);
        }
    }
    return out;
}

class DemoScenario : public scenario::ScreenScenario {
protected:
    std::unique_ptr<GameCopy> game;

    void TearDown() override
    {
        game.reset();
        ScreenScenario::TearDown();
    }
    std::string shotPrefix() const override { return "Demo"; }
    static bool dialogUp(const Shot& s) { return s.count(MIDDLE, isDialogGrey) > 8000; }
    static bool titleUp(const Shot& s) { return s.count(TITLE_BUTTONS, isWood) > 3000 && !dialogUp(s); }

    // The game's squid dump, written on its key.
    std::vector<Dumped> dump()
    {
        std::string path = game->dataDir() + "/squids.txt";
        unlink(path.c_str());
        std::string text;
        gamecopy::waitUntil(
            [&] {
                x->key("ctrl+shift+F7");
                bool whole = gamecopy::waitUntil(
                    [&] {
                        std::string now = gamecopy::fileText(path);
                        if (now.empty() || now != text) {
                            text = now;
                            return false;
                        }
                        return true;
                    },
                    1500ms);
                return whole && !text.empty();
            },
            20s);
        return parseDump(text);
    }
    // The pieces each player has laid or had laid for it, by owner: what
    // stands on the board, not the island's ground, the units, the player
    // squid or passing effects.
    static std::map<int, int> piecesByOwner(const std::vector<Dumped>& squids)
    {
        static const std::set<std::string> notLaid = {"isle", "isleBig", "player", "priest", "sunWalker",
                                                      "teleportEffect", "edgeFarm", "mana", "particlePlaceHolder"};
        std::map<int, int> out;
        for (const Dumped& d : squids)
            if (!d.ghost && d.owner > 0 && !notLaid.count(d.name))
                ++out[d.owner];
        return out;
    }
};

TEST_F(DemoScenario, TheDemoFromTheTitleScreenShowsComputerPlayersLayingPieces)
{
    game = std::make_unique<GameCopy>();
    game->clearOptions();
    ASSERT_TRUE(startShown(*game));

    // The Welcome page of a new player; its third button leads to the title screen.
    Shot welcome = waitForShot("welcome", dialogUp, 90s);
    ASSERT_TRUE(dialogUp(welcome)) << game->text();
    std::vector<std::pair<int, int>> welcomeButtons = buttonsIn(welcome, scenario::dialogBox(welcome, {60, 20, 520, 440}));
    ASSERT_EQ(welcomeButtons.size(), 3u);
    x->click(welcomeButtons[2].first, welcomeButtons[2].second);
    Shot title = waitForShot("title", titleUp);
    std::vector<std::pair<int, int>> top = buttonsIn(title, {160, 188, 320, 18});
    ASSERT_TRUE(titleUp(title));
    ASSERT_EQ(top.size(), 4u) << "Campaign, Multiplayer, Demo and Help";

    // Demo: the page of the demonstrations, its one entry "Vorm Rages".
    x->click(top[2].first, top[2].second);
    Shot page = waitForShot("demo-page", [](const Shot& s) { return dialogUp(s) && s.count(TITLE_BUTTONS, isWood) < 3000; });
    ASSERT_TRUE(dialogUp(page)) << game->text();
    // (The row of the most wood in the page's middle is the entry: Close is narrower.)
    std::vector<std::pair<int, int>> entry = buttonsIn(page, MIDDLE);
    ASSERT_EQ(entry.size(), 1u) << "the one entry of the Demo page";
    size_t mark = game->mark();
    x->click(entry[0].first, entry[0].second);
    ASSERT_TRUE(game->waitForText("Launching mission \"DemoVormRages\"", 30s)) << game->text();

    // The demo's page over its board; its first button (Watch) closes it.
    auto pageOverBoard = [](const Shot& s) {
        return s.count(MIDDLE, isDialogGrey) > 2000 && s.count({0, 0, 640, 480}, isGrass) > 20000;
    };
    Shot demo = waitForShot("demo-board-page", pageOverBoard, 90s);
    ASSERT_TRUE(pageOverBoard(demo)) << game->text();
    std::vector<std::pair<int, int>> watch = buttonsIn(demo, scenario::dialogBox(demo, MIDDLE));
    ASSERT_GE(watch.size(), 1u) << "no button on the demo's page";
    x->click(watch[0].first, watch[0].second);
    Shot closed = waitForShot("demo-watching", [](const Shot& s) { return s.count(MIDDLE, isDialogGrey) < 2000; }, 30s);
    EXPECT_LT(closed.count(MIDDLE, isDialogGrey), 2000) << "the demo's page stays";

    std::map<int, int> first = piecesByOwner(dump());
    for (int p = 2; p <= 3; ++p)
        EXPECT_GE(first[p], 2) << "player " << p << "'s residence and temple";
    // Computer players lay pieces: the opponents' counts grow.
    std::map<int, int> later;
    bool laid = gamecopy::waitUntil(
        [&] {
            later = piecesByOwner(dump());
            return later[2] > first[2] || later[3] > first[3];
        },
        240s);
    EXPECT_TRUE(laid) << "player 2: " << first[2] << " -> " << later[2] << ", player 3: " << first[3] << " -> "
                      << later[3] << "\n" << game->text().substr(mark);
    std::printf("pieces by owner, first dump -> later: 1: %d -> %d, 2: %d -> %d, 3: %d -> %d\n", first[1], later[1],
                first[2], later[2], first[3], later[3]);
    Shot board = shot("demo-pieces");
    EXPECT_TRUE(board.count({0, 0, 640, 480}, isGrass) > 20000);
    std::string after = game->text().substr(mark);
    EXPECT_EQ(after.find("ZAssertion"), std::string::npos) << after;
    EXPECT_EQ(after.find("ERROR"), std::string::npos) << after;
}

}  // namespace
