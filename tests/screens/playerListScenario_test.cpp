// The player lists of the real game: two copies of quellmar, each on a
// display of its own, in the lobby of a real quellmar-root. In the lobby
// the left column lists the players of the area (my own line highlighted);
// in their battle F9 opens the battle's player list. Checked through simple
// measures of screenshots and the copies' own output.
//
// Set QM_SCENARIO_SHOTS to a directory to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/net/onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;

// The lobby's left column below its heading, and the middle of the screen
// where the battle's player list opens.
const ShotRect LIST_AREA{3, 40, 160, 120};
const ShotRect MIDDLE{200, 150, 240, 180};
bool isYellow(int r, int g, int b) { return r > 180 && g > 180 && b < 100; }
bool isWhite(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

struct Copy {
    std::unique_ptr<XSession> x;
    std::unique_ptr<GameCopy> game;
};

class PlayerListScenario : public ::testing::Test {
protected:
    std::unique_ptr<GameCopy> root;
    Copy a, b;
    int shots = 0;

    void SetUp() override
    {
        if (!XSession::available())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed";
        if (!gamecopy::programExists(gamecopy::gameProgram()) || !gamecopy::programExists(gamecopy::rootProgram()))
            GTEST_SKIP() << "the programs are not built";
    }
    void TearDown() override
    {
        for (Copy* c : {&a, &b}) {
            c->game.reset();
            c->x.reset();
        }
        root.reset();
    }
    std::string name(const std::string& what)
    {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        char n[16];
        snprintf(n, sizeof n, "%02d", ++shots);
        return std::string(t->name()) + "-" + n + "-" + what;
    }
    ::testing::AssertionResult startRoot(int battleSize, int* rootPort, int* battlePort)
    {
        root = std::make_unique<GameCopy>(gamecopy::rootProgram());
        *battlePort = gamecopy::freeLoopbackPort();
        if (!online::startRootServer(*root,
                                     {"--bind", "127.0.0.1", "--port", "0", "--battle", std::to_string(battleSize),
                                      "--battle-port", std::to_string(*battlePort)},
                                     rootPort))
            return ::testing::AssertionFailure() << root->text();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult startCopy(Copy& c, const char* handle, int rootPort, int battlePort)
    {
        if (auto started = online::startOnScreen(c.x, c.game, handle, rootPort, battlePort); !started)
            return started;
        if (!c.game->waitForText("Received ZChalLoginReply, code=1"))
            return ::testing::AssertionFailure() << "no login\n" << c.game->text();
        return ::testing::AssertionSuccess();
    }
    // The number of text lines in the lobby list: rows of the list area
    // with white or yellow pixels, counted in runs.
    static int textRows(const Shot& s, bool (*accept)(int, int, int))
    {
        int rows = 0;
        bool inRow = false;
        for (int y = LIST_AREA.y; y < LIST_AREA.y + LIST_AREA.h; ++y) {
            bool ink = s.count({LIST_AREA.x, y, LIST_AREA.w, 1}, accept) > 0;
            rows += ink && !inRow;
            inRow = ink;
        }
        return rows;
    }
};

}  // namespace

// Two players wait in the lobby (the server starts its battle at three):
// each one's list shows both, its own line highlighted.
TEST_F(PlayerListScenario, TheLobbyListsThePlayersOfTheArea)
{
    int rootPort = 0, battlePort = 0;
    ASSERT_TRUE(startRoot(3, &rootPort, &battlePort));
    ASSERT_TRUE(startCopy(a, "Kestrel", rootPort, battlePort));
    ASSERT_TRUE(startCopy(b, "Merlin", rootPort, battlePort));
    for (Copy* c : {&a, &b}) {
        Shot s;
        bool both = gamecopy::waitUntil(
            [&] {
                s = c->x->shot(std::string());
                return textRows(s, isYellow) == 1 && textRows(s, isWhite) == 1;
            },
            60s);
        s = c->x->shot(name(c == &a ? "kestrel-lobby" : "merlin-lobby"));
        EXPECT_TRUE(both) << "yellow rows " << textRows(s, isYellow) << ", white rows " << textRows(s, isWhite);
    }
}

// In a battle of the two, F9 opens the battle's player list in the middle
// of the screen.
TEST_F(PlayerListScenario, F9OpensThePlayerListOfTheBattle)
{
    int rootPort = 0, battlePort = 0;
    ASSERT_TRUE(startRoot(2, &rootPort, &battlePort));
    ASSERT_TRUE(startCopy(a, "Kestrel", rootPort, battlePort));
    ASSERT_TRUE(startCopy(b, "Merlin", rootPort, battlePort));
    for (Copy* c : {&a, &b})
        ASSERT_TRUE(c->game->waitForText("S_BATT_RUNNING", 120s)) << c->game->text();
    // The notices of the battle's start close first; then the middle of
    // the screen is the board's.
    Shot after;
    EXPECT_TRUE(gamecopy::waitUntil([&] { return a.x->shot(std::string()).count(MIDDLE, isWhite) < 300; }, 90s))
        << "the start notices stay";
    a.x->shot(name("battle"));
    // The list opens over the board: the middle gains its white text. A
    // press that went nowhere is tried again.
    int whiteBefore = 0;
    bool opened = gamecopy::waitUntil(
        [&] {
            whiteBefore = a.x->shot(std::string()).count(MIDDLE, isWhite);
            a.x->key("F9");
            return gamecopy::waitUntil(
                [&] {
                    after = a.x->shot(std::string());
                    return after.count(MIDDLE, isWhite) > whiteBefore + 200;
                },
                5s);
        },
        90s);
    after = a.x->shot(name("battle-player-list"));
    EXPECT_TRUE(opened) << "white pixels in the middle: " << whiteBefore << " before, "
                        << after.count(MIDDLE, isWhite) << " after F9";
}
