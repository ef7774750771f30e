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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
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
    // Geysers are dumped as one line: sid, name, (y,x).
    std::regex geyser(R"(^(\d+) geyser \((-?\d+),(-?\d+)\))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, geyser)) {
            Squid s;
            s.sid = std::stoi(m[1]);
            s.name = "geyser";
            s.y = std::stof(m[2]);
            s.x = std::stof(m[3]);
            out.push_back(s);
        } else if (std::regex_search(line, m, head)) {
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
// A piece's picture in the grid is coloured; the grid's background is a grey
// checker.
bool isColoured(int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 40; }
// The production window's piece grid, under its money field.
const ShotRect PIECE_GRID{0, 80, 80, 310};
// The player's priest: the battle opens with the view centred on it.
constexpr int PRIEST_X = 336, PRIEST_Y = 244;

using scenario::menuRows;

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
        return parseDump(scenario::squidDumpText(*x, path, 1500ms));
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
    ::testing::AssertionResult startPlayer(Player& p, const char* handle, int rootPort, int battlePort,
                                           const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        if (settings.empty())
            return online::startOnScreen(p.x, p.game, handle, rootPort, battlePort, &p.window);
        p.x = std::make_unique<XSession>();
        if (!p.x->up())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        p.game = std::make_unique<GameCopy>();
        p.game->clearOptions();
        online::goOnline(*p.game, handle, battlePort);
        online::useRootServer(*p.game, rootPort);
        online::showOn(*p.game, *p.x);
        for (const auto& [key, value] : settings)
            p.game->setOption(key, value);
        if (auto started = p.game->start(); !started)
            return started;
        p.window = p.x->waitForWindow("Quellmar", std::chrono::seconds(60));
        if (p.window.empty())
            return ::testing::AssertionFailure() << "no window appeared\n" << p.game->text();
        return ::testing::AssertionSuccess();
    }

    // The root server as an operator starts it and both players logged in
    // to its lobby, seated in its battle and playing it.
    // The serving copy (the first player's) may be given settings of its
    // own, e.g. the one that places the geysers from their fixed seeds.
    void startBattle(const std::vector<std::pair<std::string, std::string>>& hostSettings = {})
    {
        root = std::make_unique<GameCopy>(gamecopy::rootProgram());
        int rootPort = 0;
        int battlePort = gamecopy::freeLoopbackPort();
        ASSERT_TRUE(online::startRootServer(*root,
                                            {"--bind", "127.0.0.1", "--port", "0", "--battle", "2", "--battle-port",
                                             std::to_string(battlePort)},
                                            &rootPort))
            << root->text();
        ASSERT_TRUE(startPlayer(a, "Kestrel", rootPort, battlePort, hostSettings));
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
    // The priest builds a temple from its menu (Construct, Temple, Build
    // Wind Temple, then the place on the island), paid from the 6,500 Vorm
    // Power, and it stands built on both boards. *emptyInk: the coloured
    // pixels of the empty piece grid before.
    void buildTemple(Player& p, int* emptyInk)
    {
        ASSERT_TRUE(gamecopy::waitUntil([&] { return p.savedMoney() == 6500; }, 60s)) << "saved " << p.savedMoney();
        Shot empty = waitForShot(p, "empty-window", [](const Shot& s) { return s.count(MONEY_FIELD, isMoneyWhite) > 40; }, 30s);
        *emptyInk = empty.count(PIECE_GRID, isColoured);
        // Temple (the Construct submenu's first row), Build Wind Temple (its
        // first row).
        holdFromPriest(p, 0, 0, "temple");
        if (HasFatalFailure())
            return;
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
            EXPECT_EQ(temple[0].owner, &p == &a ? 1 : 2);
            EXPECT_GE(temple[0].hp, 1000) << "not built";
        }
    }
    // From the priest's menu (a right click on it), Construct, the row of
    // the Construct submenu, the row of that submenu: the building on the
    // cursor, its ghost (pixels of ghostInk) and price over the grass at
    // (250,160) where the pointer rests, the menus gone. (The island's brown
    // edge lies under the menus' place, so they are judged by their text.)
    void holdFromPriest(Player& p, size_t constructRow, size_t itemRow, const std::string& what,
                        bool (*ghostInk)(int, int, int) = isLight)
    {
        p.x->click(PRIEST_X, PRIEST_Y, 3);
        Shot context = waitForShot(p, what + "-priest-menu", [](const Shot& s) { return s.count({150, 120, 340, 240}, isWood) > 1500; }, 20s);
        std::vector<int> rows = menuRows(context, {PRIEST_X, PRIEST_Y - 10, 200, 200});
        ASSERT_FALSE(rows.empty()) << "no priest menu";
        p.x->click(PRIEST_X + 44, rows[0]);  // Construct
        const ShotRect SUBMENU{430, rows[0] - 6, 190, 100};
        Shot construct = waitForShot(p, what + "-construct-menu", [&](const Shot& s) { return menuRows(s, SUBMENU).size() > constructRow + 1; }, 20s);
        std::vector<int> subRows = menuRows(construct, SUBMENU);
        ASSERT_GT(subRows.size(), constructRow + 1) << "no Construct submenu";
        p.x->click(470, subRows[constructRow]);
        // Its items ("Build Wind Temple for 1200") reach further right than
        // the Construct submenu's ("Temple >").
        const int top = subRows[constructRow];
        // The menus' text is pure white; the light rock of an island's edge
        // that may lie there is not.
        auto white = [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; };
        auto itemsUp = [&](const Shot& s) { return s.count({530, top - 6, 60, 12}, white) > 10; };
        Shot items = waitForShot(p, what + "-menu", itemsUp, 20s);
        std::vector<int> itemRows = menuRows(items, {430, top - 6, 190, 100});
        ASSERT_TRUE(itemsUp(items) && itemRows.size() > itemRow) << "no submenu of row " << constructRow;
        p.x->click(470, itemRows[itemRow]);
        const ShotRect GHOST{190, 100, 120, 130};
        auto held = [&](const Shot& s) { return s.count(GHOST, ghostInk) > 100 && !itemsUp(s); };
        Shot shown = waitForShot(
            p, what + "-held",
            [&](const Shot& s) {
                p.x->moveTo(250, 160);
                return held(s);
            },
            30s);
        ASSERT_TRUE(held(shown)) << "no " << what << " on the cursor";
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
    int emptyInk = 0;
    buildTemple(p, &emptyInk);
    if (HasFatalFailure())
        return;
    // The production window now offers pieces.
    Shot offered = waitForShot(
        p, "production-window", [&](const Shot& s) { return s.count(PIECE_GRID, isColoured) > emptyInk + 30; }, 30s);
    EXPECT_GT(offered.count(PIECE_GRID, isColoured), emptyInk + 30) << "the production window stayed empty";
}

// A walker launched from the production window and sent to a geyser mines
// it: the nuggets it carries home to the temple raise its owner's Vorm
// Power, in the state file and in the money field on the screen. The
// serving copy places the geysers from their fixed seeds, so the board is
// the same in every run; the geyser is found in the squid dump, and the
// screen point of a board cell from the player's priest, on which the
// battle opens the view.
// It runs for more than a minute: a suite of its own.
class LongBattleScenario : public BattleScenario {};

TEST_F(LongBattleScenario, ACarrierLaunchedFromTheProductionWindowMinesAGeyser)
{
    startBattle({{"predictableGeysers", "1"}});
    if (HasFatalFailure())
        return;
    Player& p = a;
    int emptyInk = 0;
    buildTemple(p, &emptyInk);
    if (HasFatalFailure())
        return;

    std::vector<Squid> all = p.dump();
    const Squid* priest = nullptr;
    std::set<std::pair<int, int>> ground;
    for (const Squid& s : all) {
        if (s.name == "priest" && s.owner == 1)
            priest = &s;
        if (s.name == "isle")
            ground.insert({(int)s.x, (int)s.y});
    }
    ASSERT_NE(priest, nullptr);
    const float cx = priest->x, cy = priest->y;
    // The view is centred on the priest: cell (x, y) shows 16 by 11 pixels.
    auto screenOf = [&](float x, float y) {
        return std::pair<int, int>{320 + (int)std::lround((x - cx) * 16.0f), 240 + (int)std::lround((y - cy) * 11.0f)};
    };
    // The nearest geyser whose 3 by 3 block of ground (its position is the
    // block's last cell) touches the island at one of its sides, on screen
    // right of the production window and above the bottom console.
    const Squid* geyser = nullptr;
    for (const Squid& s : all) {
        if (s.name != "geyser")
            continue;
        bool touches = false;
        for (int i = -2; i <= 0; ++i)
            for (auto [dx, dy] : {std::pair{i, -3}, std::pair{i, 1}, std::pair{-3, i}, std::pair{1, i}})
                touches = touches || ground.count({(int)s.x + dx, (int)s.y + dy});
        auto [sx, sy] = screenOf(s.x - 1, s.y - 1);
        if (touches && sx > 120 && sx < 620 && sy > 20 && sy < 360 &&
            (!geyser || std::hypot(s.x - cx, s.y - cy) < std::hypot(geyser->x - cx, geyser->y - cy)))
            geyser = &s;
    }
    ASSERT_NE(geyser, nullptr) << "no geyser beside the island";
    SCOPED_TRACE("geyser " + std::to_string(geyser->sid) + " at " + std::to_string((int)geyser->x) + "," +
                 std::to_string((int)geyser->y));
    const int geyserSid = geyser->sid;
    const float gx = geyser->x, gy = geyser->y;
    // The client's board holds the same geyser.
    std::vector<Squid> theirs = b.dump();
    EXPECT_TRUE(std::any_of(theirs.begin(), theirs.end(), [&](const Squid& s) {
        return s.sid == geyserSid && s.name == "geyser" && s.x == gx && s.y == gy;
    })) << "geyser " << geyserSid << " at " << gx << "," << gy << " is not on the other board";

    // The walker of the piece grid's first cell, dropped on the island
    // between the priest and the geyser; paid, it is delivered there.
    const int paid = p.savedMoney();
    auto [dropX, dropY] = screenOf((cx + gx) / 2, (cy + gy) / 2);
    p.x->click(18, 92);
    p.x->moveTo(dropX, dropY);
    std::this_thread::sleep_for(500ms);
    p.x->click(dropX, dropY);
    auto isWalker = [](const Squid& s) {
        return !s.ghost && s.owner == 1 && (s.name.find("Walker") != std::string::npos || s.name == "bulf");
    };
    Squid walker;
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            for (const Squid& s : p.dump())
                if (isWalker(s) && s.hp > 0) {
                    walker = s;
                    return true;
                }
            return false;
        },
        60s))
        << "no walker was delivered";
    ASSERT_TRUE(gamecopy::waitUntil([&] { return p.savedMoney() >= 0 && p.savedMoney() < paid; }, 30s))
        << "the walker was not paid";
    const int before = p.savedMoney();
    Shot was = waitForShot(p, "walker-delivered", [](const Shot& s) { return s.count(MONEY_FIELD, isMoneyWhite) > 40; }, 30s);

    // Selected with a click, sent with a click on the geyser's middle. A
    // click that a busy screen lost is given again, as a player would,
    // until the walker sets off.
    auto [wx, wy] = screenOf(walker.x, walker.y);
    auto [mx, my] = screenOf(gx - 1, gy - 1);
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        p.x->click(wx - 8, wy - 5);
        p.x->moveTo(mx - 8, my - 5);
        std::this_thread::sleep_for(300ms);
        p.x->click(mx - 8, my - 5);
        sent = gamecopy::waitUntil(
            [&] {
                for (const Squid& s : p.dump())
                    if (s.sid == walker.sid)
                        return s.x != walker.x || s.y != walker.y;
                return false;
            },
            15s);
    }
    ASSERT_TRUE(sent) << "the walker did not set off";

    // Nuggets come home: the Vorm Power rises by whole nuggets and the
    // geyser holds less.
    EXPECT_TRUE(gamecopy::waitUntil([&] { return p.savedMoney() > before; }, 90s))
        << "no nugget came home: " << p.savedMoney();
    auto differs = [&](const Shot& s) {
        int n = 0;
        for (int y = MONEY_FIELD.y; y < MONEY_FIELD.y + MONEY_FIELD.h; ++y)
            for (int x = MONEY_FIELD.x; x < MONEY_FIELD.x + MONEY_FIELD.w; ++x)
                n += was.count({x, y, 1, 1}, isMoneyWhite) != s.count({x, y, 1, 1}, isMoneyWhite);
        return n;
    };
    Shot risen = waitForShot(
        p, "vorm-power-risen", [&](const Shot& s) { return s.count(MONEY_FIELD, isMoneyWhite) > 40 && differs(s) > 10; },
        30s);
    EXPECT_GT(differs(risen), 10) << "the money field shows the amount before";
    EXPECT_EQ(risen.count(MONEY_FIELD, isMoneyRed), 0);
}

// The player of the copy that does not serve the battle builds a temple
// and then a sun workshop through its priest (Construct, Workshop, Build
// Sun Workshop for 1000), each paid from its Vorm Power and built on both
// boards; from the workshop's menu it puts the sun cannon it knows into
// production (Put Knowledge into Production, Sun Cannon) and the production
// window offers it, in its grid's second cell.
TEST_F(LongBattleScenario, ACannonPutIntoProductionAtTheWorkshopIsOfferedInTheProductionWindow)
{
    startBattle();
    if (HasFatalFailure())
        return;
    Player& p = b;
    int emptyInk = 0;
    buildTemple(p, &emptyInk);
    if (HasFatalFailure())
        return;
    // The workshop's ghost is gold. (The temple built, the Construct
    // submenu's Temple row is greyed: the Workshop row is its first white
    // one.)
    holdFromPriest(p, 0, 0, "workshop", [](int r, int g, int b) { return r > 200 && g > 150 && b < 110; });
    if (HasFatalFailure())
        return;
    constexpr int SHOP_X = 470, SHOP_Y = 140;
    for (int i = 0; i < 3; ++i) {
        p.x->moveTo(SHOP_X, SHOP_Y);
        std::this_thread::sleep_for(300ms);
    }
    p.x->click(SHOP_X, SHOP_Y);
    EXPECT_TRUE(gamecopy::waitUntil([&] { return p.savedMoney() == 4300; }, 60s)) << "saved " << p.savedMoney();
    for (Player* q : {&b, &a}) {
        std::vector<Squid> shop;
        gamecopy::waitUntil(
            [&] {
                shop.clear();
                for (const Squid& s : q->dump())
                    if (!s.ghost && s.name == "sunFactory")
                        shop.push_back(s);
                return shop.size() == 1 && shop[0].hp >= 800;
            },
            60s);
        ASSERT_EQ(shop.size(), 1u) << "no workshop on a board";
        EXPECT_EQ(shop[0].owner, 2);
        EXPECT_GE(shop[0].hp, 800) << "not built";
    }
    Shot built = waitForShot(p, "workshop-built", [](const Shot& s) { return s.count(MONEY_FIELD, isMoneyWhite) > 40; }, 30s);
    // Until then the grid's second cell is empty.
    const ShotRect CANNON_CELL{0, 115, 40, 30};
    EXPECT_LT(built.count(CANNON_CELL, isColoured), 10);

    // The workshop's menu, its first row: Put Knowledge into Production.
    const ShotRect SHOP_MENU{400, 150, 220, 100};
    p.x->click(SHOP_X + 6, SHOP_Y + 12, 3);
    Shot menu = waitForShot(p, "workshop-menu", [&](const Shot& s) { return s.count(SHOP_MENU, isWood) > 2000; }, 20s);
    std::vector<int> rows = menuRows(menu, SHOP_MENU);
    ASSERT_FALSE(rows.empty()) << "no workshop menu";
    p.x->click(500, rows[0]);
    // The knowledge submenu opens over it, further left: Sun Cannon first.
    const ShotRect KNOWLEDGE{380, rows[0] - 8, 30, 30};
    Shot knowledge = waitForShot(p, "knowledge-menu", [&](const Shot& s) { return s.count(KNOWLEDGE, isWood) > 200; }, 20s);
    std::vector<int> items = menuRows(knowledge, {380, rows[0] - 8, 100, 40});
    ASSERT_FALSE(items.empty()) << "no knowledge to put into production";
    p.x->click(440, items[0]);
    Shot offered = waitForShot(p, "cannon-offered", [&](const Shot& s) { return s.count(CANNON_CELL, isColoured) > 30; }, 30s);
    EXPECT_GT(offered.count(CANNON_CELL, isColoured), 30) << "the production window does not offer the cannon";
}

}  // namespace
