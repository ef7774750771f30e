// A first battle of two players, played on the real game: quellmar-root
// started as an operator starts it, two copies of quellmar, each on a
// display of its own (Xvfb) with its own home, that log in to its lobby,
// are seated in a battle and play it with the mouse and the keys
// (xdotool). What happened is read from the copies' own output: their
// trace, their squid dumps (d/squids.txt, Ctrl+Shift+F7), the battle state
// file each writes (d/!state.dat) and simple measures of screenshots.
//
// Set QM_SCENARIO_SHOTS to a directory to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;

struct Squid {
    int sid = 0;
    std::string name;
    float x = 0, y = 0;
    int owner = -1;
    int hp = -1;
    bool ghost = false;
};

std::vector<Squid> parseDump(const std::string& text)
{
    std::vector<Squid> out;
    std::istringstream in(text);
    std::string line;
    std::regex head(R"(^(\d+) Base type=(\d+)/(\w*))");
    std::regex main(R"(Main\(\s*([-0-9.]+)\s+([-0-9.]+)\).*plId=(-?\d+)\s*(HP=(-?\d+))?)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, head)) {
            Squid s;
            s.sid = std::stoi(m[1]);
            s.name = m[3];
            s.ghost = line.find(" VOID") != std::string::npos;
            out.push_back(s);
        } else if (!out.empty() && std::regex_search(line, m, main)) {
            out.back().x = std::stof(m[1]);
            out.back().y = std::stof(m[2]);
            out.back().owner = std::stoi(m[3]);
            if (m[5].matched)
                out.back().hp = std::stoi(m[5]);
        }
    }
    return out;
}

// The production window's money field (the amount and its icon).
const ShotRect MONEY_FIELD{0, 0, 40, 22};
const ShotRect PLAY_AREA{90, 0, 550, 380};
bool isMoneyWhite(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool isMoneyRed(int r, int g, int b) { return r > 170 && g < 70 && b < 70; }
bool isGrass(int r, int g, int b) { return g > r + 30 && g > b + 30; }

uint32_t u32At(const std::string& b, size_t at)
{
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

// One player of the battle: a copy of the game on its own display.
struct Player {
    std::unique_ptr<XSession> x;
    std::unique_ptr<GameCopy> game;
    std::string window;

    // The Vorm Power the copy saved in its battle state file; -1 before
    // the first save.
    int savedMoney()
    {
        std::string b = gamecopy::fileText(game->dataDir() + "/!state.dat");
        if (b.size() != 944)
            return -1;
        return (int32_t)u32At(b, 268);
    }
    std::vector<Squid> dump()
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
};

class BattleScenario : public ::testing::Test {
protected:
    std::unique_ptr<GameCopy> root;
    Player a, b;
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
        for (Player* p : {&a, &b}) {
            p->game.reset();
            p->x.reset();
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

    // A copy of the game on a display of its own that goes to the lobby
    // of the root server under the handle (written into its fort, as the
    // name dialog would).
    ::testing::AssertionResult startPlayer(Player& p, const char* handle, int rootPort, int battlePort)
    {
        p.x = std::make_unique<XSession>();
        if (!p.x->up())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        p.game = std::make_unique<GameCopy>();
        p.game->clearOptions();
        online::goOnline(*p.game, handle, battlePort);
        online::useRootServer(*p.game, rootPort);
        p.game->setEnvironment("DISPLAY=" + p.x->display());
        p.game->setEnvironment("SDL_VIDEODRIVER=x11");
        if (auto started = p.game->start(); !started)
            return started;
        p.window = p.x->waitForWindow("Quellmar", 60s);
        if (p.window.empty())
            return ::testing::AssertionFailure() << "no window appeared\n" << p.game->text();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(BattleScenario, TwoPlayersMeetInTheLobbyAndFight)
{
    root = std::make_unique<GameCopy>(gamecopy::rootProgram());
    int rootPort = 0;
    int battlePort = gamecopy::freeLoopbackPort();
    ASSERT_TRUE(online::startRootServer(*root,
                                        {"--bind", "127.0.0.1", "--port", "0", "--battle", "2", "--battle-port",
                                         std::to_string(battlePort)},
                                        &rootPort))
        << root->text();
    ASSERT_TRUE(startPlayer(a, "Kestrel", rootPort, battlePort));
    ASSERT_TRUE(a.game->waitForText("Received ZChalLoginReply, code=1"));
    ASSERT_TRUE(startPlayer(b, "Merlin", rootPort, battlePort));
    ASSERT_TRUE(b.game->waitForText("Received ZChalLoginReply, code=1"));
    for (Player* p : {&a, &b})
        ASSERT_TRUE(p->game->waitForText("S_BATT_RUNNING", 120s)) << p->game->text();

    // Each starts with 6,500 Vorm Power: the amount its battle state file
    // keeps, and the production window's money field shows it in white
    // (red is 1,000 or less), the same on both screens.
    for (Player* p : {&a, &b}) {
        EXPECT_TRUE(gamecopy::waitUntil([&] { return p->savedMoney() == 6500; }, 60s))
            << "saved " << p->savedMoney();
    }
    Shot seen[2];
    int i = 0;
    for (Player* p : {&a, &b}) {
        Shot& s = seen[i++];
        gamecopy::waitUntil(
            [&] {
                s = p->x->shot(std::string());
                return s.count(MONEY_FIELD, isMoneyWhite) > 40 && s.count(MONEY_FIELD, isMoneyRed) == 0;
            },
            30s);
        s = p->x->shot(name(i == 1 ? "host-battle" : "joiner-battle"));
        EXPECT_GT(s.count(MONEY_FIELD, isMoneyWhite), 40) << "the amount in white";
        EXPECT_EQ(s.count(MONEY_FIELD, isMoneyRed), 0) << "no red amount";
        EXPECT_GT(s.count(PLAY_AREA, isGrass), 20000) << "the player's island on the board";
    }
    ASSERT_TRUE(seen[0].valid() && seen[1].valid());
    int differing = 0;
    for (int y = MONEY_FIELD.y; y < MONEY_FIELD.y + MONEY_FIELD.h; ++y)
        for (int x = MONEY_FIELD.x; x < MONEY_FIELD.x + MONEY_FIELD.w; ++x)
            differing += seen[0].count({x, y, 1, 1}, isMoneyWhite) != seen[1].count({x, y, 1, 1}, isMoneyWhite);
    EXPECT_EQ(differing, 0) << "both fields show the same amount";

    // Each board holds both players' residences and priests.
    for (Player* p : {&a, &b}) {
        std::vector<Squid> all = p->dump();
        int owners[3] = {};
        for (const Squid& s : all)
            if (!s.ghost && (s.name == "residence" || s.name == "priest") && s.owner >= 1 && s.owner <= 2)
                ++owners[s.owner];
        EXPECT_EQ(owners[1], 2) << "player 1's residence and priest";
        EXPECT_EQ(owners[2], 2) << "player 2's residence and priest";
    }
}

}  // namespace
