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

#include <algorithm>
#include <chrono>
#include <functional>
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
bool isLight(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool isWood(int r, int g, int b) { return r > 120 && r - b > 70 && g > 80 && g < 165; }
// The production window's piece grid, under its money field.
const ShotRect PIECE_GRID{0, 80, 80, 310};
// The player's priest: the battle opens with the view centred on it.
constexpr int PRIEST_X = 336, PRIEST_Y = 244;

// The rows of a popup menu's items: the middles of the runs of rows that
// hold text-coloured pixels.
std::vector<int> menuRows(const Shot& s, ShotRect r)
{
    std::vector<int> rows;
    int start = -1;
    for (int y = r.y; y <= r.y + r.h; ++y) {
        bool text = y < r.y + r.h && s.count({r.x, y, r.w, 1}, isLight) > 2;
        if (text && start < 0)
            start = y;
        if (!text && start >= 0) {
            rows.push_back((start + y) / 2);
            start = -1;
        }
    }
    return rows;
}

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
        return online::startOnScreen(p.x, p.game, handle, rootPort, battlePort, &p.window);
    }

    // The root server as an operator starts it and both players logged in
    // to its lobby, seated in its battle and playing it.
    void startBattle()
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
        // The first player's copy serves the battle. Until every player is
        // ready its login status window ("Becoming Server") covers the
        // board; it closes, and the view goes home, when the battle truly
        // begins and the server places the geysers.
        ASSERT_TRUE(a.game->waitForText("Creating initial geysers", 120s)) << a.game->text();
    }
    // Screenshots of the player's screen until one passes, or the deadline.
    Shot waitForShot(Player& p, const std::string& what, const std::function<bool(const Shot&)>& accept,
                     std::chrono::milliseconds limit)
    {
        Shot s;
        gamecopy::waitUntil(
            [&] {
                s = p.x->shot(std::string());
                return s.valid() && accept(s);
            },
            limit);
        Shot kept = p.x->shot(name(what));
        return kept.valid() && accept(kept) ? kept : s;
    }
};

TEST_F(BattleScenario, TwoPlayersMeetInTheLobbyAndFight)
{
    startBattle();
    if (HasFatalFailure())
        return;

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
    // The same digits on both screens. A shot may catch a field while a
    // notice or the cursor passes over it, so the pair is taken again until
    // it agrees or the deadline passes.
    auto differingPixels = [&] {
        int n = 0;
        for (int y = MONEY_FIELD.y; y < MONEY_FIELD.y + MONEY_FIELD.h; ++y)
            for (int x = MONEY_FIELD.x; x < MONEY_FIELD.x + MONEY_FIELD.w; ++x)
                n += seen[0].count({x, y, 1, 1}, isMoneyWhite) != seen[1].count({x, y, 1, 1}, isMoneyWhite);
        return n;
    };
    int differing = differingPixels();
    if (differing != 0)
        gamecopy::waitUntil(
            [&] {
                seen[0] = a.x->shot(std::string());
                seen[1] = b.x->shot(std::string());
                differing = seen[0].valid() && seen[1].valid() ? differingPixels() : -1;
                return differing == 0;
            },
            30s);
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

// A battle's production window is empty until the player's fort holds a
// temple: the priest builds one from its menu (Construct, Temple, Build Wind
// Temple, then the place on the island), the temple is paid from the 6,500
// Vorm Power and, once built, the window offers the player's pieces.
TEST_F(BattleScenario, ATempleBuiltThroughThePriestFillsTheProductionWindow)
{
    startBattle();
    if (HasFatalFailure())
        return;
    Player& p = a;
    ASSERT_TRUE(gamecopy::waitUntil([&] { return p.savedMoney() == 6500; }, 60s)) << "saved " << p.savedMoney();
    Shot empty = waitForShot(p, "empty-window", [](const Shot& s) { return s.count(MONEY_FIELD, isMoneyWhite) > 40; }, 30s);
    // The grid's background is a grey checker; a piece's picture is coloured.
    auto coloured = [](int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 40; };
    int emptyInk = empty.count(PIECE_GRID, coloured);

    p.x->click(PRIEST_X, PRIEST_Y, 3);
    Shot context = waitForShot(p, "priest-menu", [](const Shot& s) { return s.count({150, 120, 340, 240}, isWood) > 1500; }, 20s);
    std::vector<int> rows = menuRows(context, {PRIEST_X, PRIEST_Y - 10, 200, 200});
    ASSERT_FALSE(rows.empty()) << "no priest menu";
    p.x->click(PRIEST_X + 44, rows[0]);  // Construct
    const ShotRect SUBMENU{430, rows[0] - 6, 190, 100};
    Shot construct = waitForShot(p, "construct-menu", [&](const Shot& s) { return menuRows(s, SUBMENU).size() >= 2; }, 20s);
    std::vector<int> subRows = menuRows(construct, SUBMENU);
    ASSERT_GE(subRows.size(), 2u) << "no Construct submenu";
    p.x->click(470, subRows[0]);  // Temple
    // Its items ("Build Wind Temple for 1200") reach further right than the
    // Construct submenu's ("Temple >").
    auto templeMenuUp = [&](const Shot& s) { return s.count({530, subRows[0] - 6, 60, 12}, isLight) > 10; };
    Shot temples = waitForShot(p, "temple-menu", templeMenuUp, 20s);
    std::vector<int> templeRows = menuRows(temples, SUBMENU);
    ASSERT_TRUE(templeMenuUp(temples) && !templeRows.empty()) << "no Temple submenu";
    p.x->click(470, templeRows[0]);  // Build Wind Temple
    // The temple on the cursor: its pale ghost and price over the grass
    // where the pointer rests, the menus gone. (The island's brown edge
    // lies under the menus' place, so they are judged by their text.)
    const ShotRect GHOST{190, 100, 120, 130};
    auto templeHeld = [&](const Shot& s) { return s.count(GHOST, isLight) > 100 && !templeMenuUp(s); };
    Shot held = waitForShot(
        p, "temple-held",
        [&](const Shot& s) {
            p.x->moveTo(250, 160);
            return templeHeld(s);
        },
        30s);
    ASSERT_TRUE(templeHeld(held)) << "no temple on the cursor";
    p.x->click(250, 160);

    // Paid: 6,500 - 1,200.
    EXPECT_TRUE(gamecopy::waitUntil([&] { return p.savedMoney() == 5300; }, 60s)) << "saved " << p.savedMoney();
    // Built by the priest, the temple stands on both boards, the player's.
    for (Player* q : {&a, &b}) {
        std::vector<Squid> temple;
        gamecopy::waitUntil(
            [&] {
                temple.clear();
                for (const Squid& s : q->dump())
                    if (!s.ghost && s.name == "windVortex")
                        temple.push_back(s);
                return temple.size() == 1 && temple[0].hp >= 1000;
            },
            60s);
        ASSERT_EQ(temple.size(), 1u) << "no temple on a board";
        EXPECT_EQ(temple[0].owner, 1);
        EXPECT_GE(temple[0].hp, 1000) << "not built";
    }
    // The production window now offers pieces.
    Shot offered = waitForShot(
        p, "production-window", [&](const Shot& s) { return s.count(PIECE_GRID, coloured) > emptyInk + 30; }, 30s);
    EXPECT_GT(offered.count(PIECE_GRID, coloured), emptyInk + 30) << "the production window stayed empty";
}

}  // namespace
