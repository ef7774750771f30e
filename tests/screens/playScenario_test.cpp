// A new player's first sessions, played on the real game as a person plays
// it: the quellmar executable on a display of the test's own (Xvfb), with
// its own home and data set, driven by the mouse and the keys (xdotool)
// from the title sequence on, with no option written for it. What it did is
// read from its own output: its squid dump (d/squids.txt, written on
// Ctrl+Shift+F7), the files it writes, and simple measures of screenshots.
//
// The screen is 640 by 480 and the window fills it, so screen points are
// the game's own. Set QM_SCENARIO_SHOTS to a directory to keep the
// screenshots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- colours of the game's own art, as the screen shows them

using scenario::buttonsIn;
using scenario::isDialogGrey;
using scenario::isGrass;
using scenario::isWood;
using scenario::menuRows;

// The piece cursor's warning colour (a refused place).
bool isWarning(int r, int g, int b) { return r > 170 && g < 70 && b < 70; }

const ShotRect TITLE_BUTTONS{160, 185, 320, 50};  // the title screen's two rows of buttons
const ShotRect PLAY_AREA{100, 0, 540, 480};       // right of the production window
const ShotRect TELEPORT_GRID{0, 80, 80, 310};     // the production window's piece grid
const ShotRect MIDDLE{150, 120, 340, 240};        // where dialogs open
const ShotRect MENU_BAR{100, 0, 540, 16};         // the menu bar over the play area
const ShotRect GAME_MENU{100, 14, 160, 120};      // the Game menu under its entry
constexpr int GAME_ENTRY_X = 116, GAME_ENTRY_Y = 7;
constexpr int HELP_OK_X = 386, HELP_OK_Y = 369;  // the Quick Help window's OK

// --- the squid dump

struct DumpedSquid {
    int sid = 0;
    int type = 0;
    std::string name;
    float x = 0, y = 0;
    int owner = -1;
    bool ghost = false;  // VOID: the piece cursor's picture, not on the board
};

std::vector<DumpedSquid> parseDump(const std::string& text)
{
    std::vector<DumpedSquid> out;
    std::istringstream in(text);
    std::string line;
    std::regex head(R"(^(\d+) Base type=(\d+)/(\w*))");
    std::regex main(R"(Main\(\s*([-0-9.]+)\s+([-0-9.]+)\).*plId=(-?\d+))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, head)) {
            DumpedSquid s;
            s.sid = std::stoi(m[1]);
            s.type = std::stoi(m[2]);
            s.name = m[3];
            s.ghost = line.find(" VOID") != std::string::npos;
            out.push_back(s);
        } else if (!out.empty() && std::regex_search(line, m, main)) {
            out.back().x = std::stof(m[1]);
            out.back().y = std::stof(m[2]);
            out.back().owner = std::stoi(m[3]);
        }
    }
    return out;
}

std::vector<DumpedSquid> named(const std::vector<DumpedSquid>& all, const std::string& name)
{
    std::vector<DumpedSquid> out;
    for (const DumpedSquid& s : all)
        if (s.name == name && !s.ghost)
            out.push_back(s);
    return out;
}

// The squids that are neither terrain nor players: what stands on the board.
std::vector<DumpedSquid> pieces(const std::vector<DumpedSquid>& all)
{
    std::vector<DumpedSquid> out;
    for (const DumpedSquid& s : all)
        if (!s.ghost && s.type != 0 && s.name != "isle" && s.name != "edgeFarm" && s.name != "fringe" &&
            s.name != "player" && s.name != "dude" && s.name != "island" && s.name != "islandStalag" &&
            s.name != "mana" && s.name != "range")
            out.push_back(s);
    return out;
}

// The open dialog: the box of the rows and columns of the screen's middle
// that are mostly dialog grey.
ShotRect dialogBox(const Shot& s)
{
    return scenario::dialogBox(s, {118, 60, 404, 380});  // right of the title picture's castle
}

class PlayScenario : public scenario::ScreenScenario {
protected:
    std::vector<std::unique_ptr<GameCopy>> copies;
    GameCopy* game = nullptr;

    void TearDown() override
    {
        copies.clear();
        ScreenScenario::TearDown();
    }

    // Starts a copy of the game on this display, as a person starts it:
    // no option file, no command line but the home. homeOf continues the
    // home of an earlier copy (the second start of the same player).
    ::testing::AssertionResult start(GameCopy* homeOf = nullptr)
    {
        copies.push_back(std::make_unique<GameCopy>());
        game = copies.back().get();
        game->clearOptions();
        if (homeOf) {
            game->setArguments({homeOf->home()});
            game->setUserHome(homeOf->home());
        }
        return startShown(*game);
    }

    static bool dialogUp(const Shot& s) { return s.count(MIDDLE, isDialogGrey) > 8000; }
    // A page is read once it is drawn whole: up, with all of its buttons.
    static std::function<bool(const Shot&)> pageWith(size_t buttons)
    {
        return [buttons](const Shot& s) { return dialogUp(s) && buttonsIn(s, dialogBox(s)).size() == buttons; };
    }
    // Clicks a page's button as a player does: once more should the page
    // still stand, unchanged, when a loaded machine swallowed the press.
    Shot clickThrough(std::pair<int, int> button, size_t pageButtons, const std::string& what,
                      const std::function<bool(const Shot&)>& accept, std::chrono::milliseconds limit = 45s)
    {
        Clock::time_point deadline = Clock::now() + limit;
        Shot s;
        for (int tries = 0; tries < 3; ++tries) {
            x->click(button.first, button.second);
            s = waitForShot(what, [&](const Shot& now) { return accept(now) || !pageWith(pageButtons)(now); }, 10s);
            if (accept(s))
                return s;
            if (!pageWith(pageButtons)(s))
                break;  // the page went: whatever comes now comes without another press
        }
        std::chrono::milliseconds left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return waitForShot(what, accept, std::max(left, std::chrono::milliseconds(1000)));
    }
    static bool titleUp(const Shot& s) { return s.count(TITLE_BUTTONS, isWood) > 3000 && !dialogUp(s); }
    static bool fortUp(const Shot& s) { return s.count(PLAY_AREA, isGrass) > 60000 && !dialogUp(s); }

    // The game's squid dump, written on its key; the home of the running copy.
    std::vector<DumpedSquid> dump()
    {
        std::string path = dumpHome() + "/d/squids.txt";
        return parseDump(scenario::squidDumpText(*x, path, 1500ms));
    }
    std::string dumpHome() const { return homeOfGame.empty() ? game->home() : homeOfGame; }
    std::string homeOfGame;

    // The first start on a fresh home up to the Welcome page.
    void firstStartToWelcome()
    {
        ASSERT_TRUE(start());
        // The titles and the introduction movie play first.
        ASSERT_TRUE(game->waitForText("SmackerMovieGump::setNewPalette()", 60s)) << "the movie did not play";
        Shot welcome = waitForShot("welcome", pageWith(3), 60s);
        ASSERT_TRUE(dialogUp(welcome)) << "no Welcome page\n" << game->text();
        welcomeButtons = buttonsIn(welcome, dialogBox(welcome));
        ASSERT_EQ(welcomeButtons.size(), 3u) << "Edit my fort, Multiplayer, Main menu";
    }
    std::vector<std::pair<int, int>> welcomeButtons;

    // From a fresh home into the fort, through the Welcome page.
    void enterFortFirstTime()
    {
        firstStartToWelcome();
        if (HasFatalFailure())
            return;
        Shot fort = clickThrough(welcomeButtons[0], 3, "fort", fortUp);
        ASSERT_TRUE(fortUp(fort)) << "no island on the screen";
    }

    // The priest's screen point: the fort opens with the view centred on it.
    static constexpr int PRIEST_X = 336, PRIEST_Y = 244;
    // Cells of the production window's piece grid (the full deck of the
    // fort editor, in type order): an archer and a small bomb.
    static constexpr int ARCHER_X = 8, ARCHER_Y = 100;
    static constexpr int BOMB_X = 55, BOMB_Y = 148;
    // A bridge of the bridge grid at the top of the production window.
    static constexpr int BRIDGE_X = 8, BRIDGE_Y = 31;
    // The sky just above the island's top edge (plain ground, no edge farm
    // there) and open grass for a temple, left of and above the priest.
    static constexpr int EDGE_X = 300, EDGE_Y = 42;
    static constexpr int TEMPLE_X = 250, TEMPLE_Y = 160;
};

// The first start: titles, movie, Welcome page, "Edit my fort": the island
// with its residence and the player's priest, and the production window
// offering the pieces.
TEST_F(PlayScenario, FirstStartOpensTheFortWithItsPriestAndPieces)
{
    enterFortFirstTime();
    if (HasFatalFailure())
        return;
    std::vector<DumpedSquid> all = dump();
    EXPECT_GT(named(all, "isle").size(), 500u);
    ASSERT_EQ(named(all, "residence").size(), 1u);
    std::vector<DumpedSquid> priests = named(all, "priest");
    ASSERT_EQ(priests.size(), 1u) << "the new fort's priest";
    EXPECT_EQ(priests[0].owner, 1);
    DumpedSquid home = named(all, "residence")[0];
    EXPECT_LT(std::hypot(priests[0].x - home.x, priests[0].y - home.y), 20.0f) << "the priest stands on the island";

    // The piece grid shows pieces (many colours), not its empty checker.
    Shot fort = shot("production-window");
    EXPECT_GT(fort.colours(TELEPORT_GRID), 40);
    // A piece's menu (right button) gives its price: a menu frame opens.
    int before = fort.count(MIDDLE, isWood);
    x->click(30, 104, 3);
    Shot menu = waitForShot("piece-menu", [&](const Shot& s) { return s.count({0, 0, 640, 480}, isWood) > before + 800; },
                            10s);
    EXPECT_GT(menu.count({0, 0, 640, 480}, isWood), before + 800) << "no piece menu";
    x->key("Escape");

    // The fort the player was given carries the new player's name.
    std::string fortFile = gamecopy::fileText(game->dataDir() + "/forts/MyFortress.frt");
    EXPECT_NE(fortFile.find("Unnamed"), std::string::npos);
}

// In the fort: the priest walks where the board is clicked; a piece that
// cannot stand where it is dropped shows the cursor's warning and is not
// built; a piece that can stands where it was dropped.
TEST_F(PlayScenario, PiecesStandWhereDroppedAndThePriestWalks)
{
    enterFortFirstTime();
    if (HasFatalFailure())
        return;
    std::vector<DumpedSquid> before = dump();
    ASSERT_EQ(named(before, "priest").size(), 1u);
    DumpedSquid priest = named(before, "priest")[0];

    // The priest: selected, then sent down and to the right.
    x->click(PRIEST_X, PRIEST_Y);
    x->click(PRIEST_X + 120, PRIEST_Y + 70);
    std::vector<DumpedSquid> first, second;
    gamecopy::waitUntil(
        [&] {
            first = named(dump(), "priest");
            return !first.empty() && first[0].x > priest.x + 0.5f;
        },
        10s);
    ASSERT_EQ(first.size(), 1u);
    std::this_thread::sleep_for(1s);  // walking time between two dumps
    second = named(dump(), "priest");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GT(first[0].x, priest.x);
    EXPECT_GT(first[0].y, priest.y);
    EXPECT_GT(second[0].x + second[0].y, first[0].x + first[0].y) << "still walking toward the click";

    // A piece that needs a producer on its island (an archer: a new fort
    // has no vortex yet) cannot stand on the grass: it stays on the cursor,
    // drawn with the warning outline, and nothing is built.
    size_t standing = pieces(before).size();
    x->click(ARCHER_X, ARCHER_Y);
    x->moveTo(250, 300);
    Shot refused = waitForShot("archer-refused", [](const Shot& s) { return s.count({170, 220, 160, 120}, isWarning) > 20; },
                               10s);
    EXPECT_GT(refused.count({170, 220, 160, 120}, isWarning), 20) << "the warning outline";
    x->click(250, 300);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(pieces(dump()).size(), standing) << "nothing was built";
    x->key("Escape");  // the archer goes back to the production window

    // A piece that stands without a producer (a bomb of the grid), dropped
    // on the grass left of and below the middle.
    x->click(BOMB_X, BOMB_Y);
    x->moveTo(250, 300);
    shot("bomb-held");
    x->click(250, 300);
    std::vector<DumpedSquid> now;
    gamecopy::waitUntil(
        [&] {
            now = pieces(dump());
            return now.size() > standing;
        },
        20s);
    ASSERT_EQ(now.size(), standing + 1) << "the dropped piece stands";
    DumpedSquid built;
    for (const DumpedSquid& s : now)
        if (s.name != "priest" && s.name != "residence")
            built = s;
    EXPECT_EQ(built.owner, 1);
    EXPECT_LT(built.x, priest.x) << "left of the middle, where it was dropped";
    EXPECT_GT(built.y, priest.y) << "below the middle";
    shot("built");
}

// Closed with the window's close button and started again, the game comes
// back to the same fort: the piece built stands where it stood.
TEST_F(PlayScenario, TheGameReturnsToTheSameFortAfterARestart)
{
    enterFortFirstTime();
    if (HasFatalFailure())
        return;
    size_t standing = pieces(dump()).size();
    x->click(BOMB_X, BOMB_Y);
    x->moveTo(250, 300);
    x->click(250, 300);
    std::vector<DumpedSquid> built;
    gamecopy::waitUntil(
        [&] {
            built = pieces(dump());
            return built.size() > standing;
        },
        20s);
    ASSERT_EQ(built.size(), standing + 1) << "the piece stands";
    shot("before-quit");

    ASSERT_TRUE(x->requestClose(window));
    std::optional<int> code = game->waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << "the close button did not end the game";
    EXPECT_EQ(*code, 0) << game->text();

    GameCopy* first = game;
    ASSERT_TRUE(start(first));
    homeOfGame = first->home();
    // The second start offers the way back to the fort.
    Shot blank = waitForShot("second-start", pageWith(4), 60s);
    ASSERT_TRUE(dialogUp(blank)) << "no page at the second start\n" << game->text();
    std::vector<std::pair<int, int>> buttons = buttonsIn(blank, dialogBox(blank));
    ASSERT_EQ(buttons.size(), 4u) << "Edit my fort, Multiplayer, Introduction, Main menu";
    ASSERT_TRUE(fortUp(clickThrough(buttons[0], 4, "fort-again", fortUp)));
    std::vector<DumpedSquid> again = pieces(dump());
    ASSERT_EQ(again.size(), built.size());
    for (const DumpedSquid& s : built) {
        bool found = false;
        for (const DumpedSquid& t : again)
            found = found || (t.name == s.name && t.owner == s.owner && std::floor(t.x) == std::floor(s.x) &&
                              std::floor(t.y) == std::floor(s.y));
        if (s.name != "priest") {  // the priest may have taken a step
            EXPECT_TRUE(found) << s.name << " at " << s.x << ", " << s.y;
        }
    }
}

// Every page that the title screen opens closes back to the title screen
// with its buttons: Campaign, Demo, Credits, and Help's Version.
TEST_F(PlayScenario, EveryTitleScreenPageClosesBackToTheTitleScreen)
{
    firstStartToWelcome();
    if (HasFatalFailure())
        return;
    Shot title = clickThrough(welcomeButtons[2], 3, "title", titleUp);  // Main menu
    ASSERT_TRUE(titleUp(title));
    std::vector<std::pair<int, int>> top = buttonsIn(title, {160, 188, 320, 18});
    std::vector<std::pair<int, int>> bottom = buttonsIn(title, {160, 211, 320, 18});
    ASSERT_EQ(top.size(), 4u) << "Campaign, Multiplayer, Demo, Help";
    ASSERT_EQ(bottom.size(), 4u) << "Intro, Credits, Options, Quit";

    struct Page {
        const char* name;
        std::pair<int, int> button;
    } pages[] = {{"campaign", top[0]}, {"demo", top[2]}, {"credits", bottom[1]}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        x->click(p.button.first, p.button.second);
        Shot page = waitForShot(p.name, [](const Shot& s) { return pageWith(1)(s) && s.count(TITLE_BUTTONS, isWood) < 3000; });
        ASSERT_TRUE(dialogUp(page));
        // The Close button stands at the foot of the page, under any menu.
        ShotRect box = dialogBox(page);
        std::vector<std::pair<int, int>> close = buttonsIn(page, {box.x, box.y + box.h - 45, box.w, 45});
        ASSERT_EQ(close.size(), 1u) << "its Close button";
        ASSERT_TRUE(titleUp(clickThrough(close[0], 1, std::string(p.name) + "-closed", titleUp))) << "back on the title screen";
    }

    // Help opens its menu over the title screen; its last item is Version.
    x->click(top[3].first, top[3].second);
    Shot help = waitForShot("help-menu", [&](const Shot& s) { return s.count({top[3].first, top[3].second + 10, 200, 80}, isWood) > 600; }, 10s);
    int lastRow = -1;
    for (int y = top[3].second + 10; y < top[3].second + 100; ++y)
        if (help.count({top[3].first, y, 120, 1}, isWood) > 40)
            lastRow = y;
    ASSERT_GT(lastRow, 0) << "no Help menu";
    x->click(top[3].first + 40, lastRow - 6);
    Shot about = waitForShot("version", pageWith(1));
    ASSERT_TRUE(dialogUp(about));
    std::vector<std::pair<int, int>> ok = buttonsIn(about, dialogBox(about));
    ASSERT_EQ(ok.size(), 1u) << "its OK button";
    ASSERT_TRUE(titleUp(clickThrough(ok[0], 1, "version-closed", titleUp)));
}

// The menu bar: Esc opens it over the fort and closes it again; Game, Main
// Menu leaves the editor for the title screen, whose Quit ends the game.
TEST_F(PlayScenario, EscOpensTheMenuBarAndItsGameMenuLeadsBackToTheTitle)
{
    enterFortFirstTime();
    if (HasFatalFailure())
        return;
    Shot before = shot("fort");
    x->key("Escape");
    ASSERT_TRUE(game->waitForText("Menu bar opened", 20s)) << game->text();
    Shot bar = waitForShot("menu-bar", [&](const Shot& s) { return s.count(MENU_BAR, isWood) > 400; }, 20s);
    EXPECT_GT(bar.count(MENU_BAR, isWood), 400) << "no menu bar at the top of the play area";
    x->key("Escape");
    Shot closed = waitForShot("menu-bar-closed", [&](const Shot& s) { return s.count(MENU_BAR, isWood) < 100; }, 20s);
    EXPECT_LT(closed.count(MENU_BAR, isWood), 100) << "the menu bar stayed";

    // The priest's context menu: its title over the items, in a frame that fits.
    x->click(PRIEST_X, PRIEST_Y, 3);
    Shot context = waitForShot("priest-menu", [](const Shot& s) { return s.count(MIDDLE, isWood) > 1500; }, 20s);
    EXPECT_GT(context.count(MIDDLE, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 150)
        << "the context menu shows no text";
    x->key("Escape");
    ASSERT_TRUE(fortUp(waitForShot("priest-menu-closed", fortUp)));

    // F1: the Quick Help window.
    x->key("F1");
    ASSERT_TRUE(game->waitForText("Quick help shows \"F1Help\"", 20s)) << game->text();
    // The window's text pane is dark; its two buttons sit under it.
    auto helpUp = [](const Shot& s) {
        return s.count(MIDDLE, [](int r, int g, int b) { return r < 70 && g < 70 && b < 70 && r > 40; }) > 30000;
    };
    Shot help = waitForShot("quick-help", helpUp, 20s);
    ASSERT_TRUE(helpUp(help)) << "no Quick Help window";
    EXPECT_GT(help.count(MIDDLE, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 100)
        << "the topic's text is not shown";
    // "Back" and "OK" stand side by side, centred under the pane.
    x->click(HELP_OK_X, HELP_OK_Y);
    ASSERT_TRUE(fortUp(waitForShot("quick-help-closed", fortUp)));

    // Game, Main Menu: the editor's leave page, then the title screen.
    x->key("Escape");
    ASSERT_TRUE(game->waitForText("Menu bar opened", 20s));
    waitForShot("menu-bar-again", [&](const Shot& s) { return s.count(MENU_BAR, isWood) > 400; }, 20s);
    x->click(GAME_ENTRY_X, GAME_ENTRY_Y);
    Shot gameMenu = waitForShot("game-menu", [&](const Shot& s) { return s.count(GAME_MENU, isWood) > 1500; }, 20s);
    ASSERT_GT(gameMenu.count(GAME_MENU, isWood), 1500) << "no Game menu";
    // Test Battle, a separator, Main Menu, a separator, Quit Game.
    std::vector<int> rows = menuRows(gameMenu, GAME_MENU);
    ASSERT_GE(rows.size(), 3u);
    x->click(GAME_ENTRY_X + 10, rows[1]);
    Shot leave = waitForShot("leave-editor", dialogUp, 20s);
    ASSERT_TRUE(dialogUp(leave)) << game->text();
    std::vector<std::pair<int, int>> leaveButtons = buttonsIn(leave, dialogBox(leave));
    ASSERT_GE(leaveButtons.size(), 2u) << "Save and leave, Leave without saving, Stay";
    x->click(leaveButtons[0].first, leaveButtons[0].second);
    // Off the board: the page of the blank fort over the title picture.
    auto offBoard = [](const Shot& s) { return (dialogUp(s) || titleUp(s)) && s.count(PLAY_AREA, isGrass) < 20000; };
    Shot blank = waitForShot("blank", offBoard, 30s);
    ASSERT_TRUE(offBoard(blank)) << game->text();
    if (!titleUp(blank)) {
        std::vector<std::pair<int, int>> b = buttonsIn(blank, dialogBox(blank));
        ASSERT_FALSE(b.empty());
        x->click(b.back().first, b.back().second);  // Main menu
    }
    Shot title = waitForShot("title", titleUp, 30s);
    ASSERT_TRUE(titleUp(title)) << "not back on the title screen\n" << game->text();
    std::vector<std::pair<int, int>> bottom = buttonsIn(title, {160, 211, 320, 18});
    ASSERT_FALSE(bottom.empty());
    x->click(bottom.back().first, bottom.back().second);  // Quit
    std::optional<int> code = game->waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << "Quit did not end the game\n" << game->text();
    EXPECT_EQ(*code, 0) << game->text();
}

// The player name typed into its dialog shows on the multiplayer options
// and is still the name after a restart.
TEST_F(PlayScenario, ThePlayerNameTypedIntoItsDialogStays)
{
    firstStartToWelcome();
    if (HasFatalFailure())
        return;
    x->click(welcomeButtons[1].first, welcomeButtons[1].second);  // Multiplayer
    // A new player is "Unnamed": the options screen asks for a name at once.
    ASSERT_TRUE(game->waitForText("Multiplayer options for \"Unnamed\"", 60s)) << game->text();
    Shot ask = waitForShot("name-dialog", dialogUp, 30s);
    ASSERT_TRUE(dialogUp(ask)) << game->text();
    x->key("ctrl+a");
    for (int i = 0; i < 40; ++i)
        x->key("BackSpace");
    x->type("Skyfarer_7");
    x->key("Return");
    ASSERT_TRUE(game->waitForText("Player name set to \"Skyfarer_7\"", 20s)) << game->text();
    ASSERT_TRUE(game->waitForText("Multiplayer options for \"Skyfarer_7\"", 20s)) << game->text();
    Shot options = waitForShot("multiplayer-options", dialogUp, 20s);
    EXPECT_TRUE(dialogUp(options));
    ASSERT_TRUE(x->requestClose(window));
    std::optional<int> code = game->waitForExit(60s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << game->text();

    // The second start: the same name on the multiplayer options, unasked.
    GameCopy* first = game;
    ASSERT_TRUE(start(first));
    Shot blank = waitForShot("second-start", dialogUp, 60s);
    ASSERT_TRUE(dialogUp(blank)) << game->text();
    std::vector<std::pair<int, int>> buttons = buttonsIn(blank, dialogBox(blank));
    ASSERT_GE(buttons.size(), 2u);
    x->click(buttons[1].first, buttons[1].second);  // Multiplayer
    ASSERT_TRUE(game->waitForText("Multiplayer options for \"Skyfarer_7\"", 60s)) << game->text();
    shot("multiplayer-options-again");
    EXPECT_EQ(game->text().find("Multiplayer options for \"Unnamed\""), std::string::npos) << game->text();
}

// A new fort's island belongs to nobody until a temple claims it, so a
// bridge has nothing of the player's to join there and is refused; once the
// priest has built a temple (its context menu: Construct, Temple, Build Wind
// Temple), a bridge laid at the island's edge stands.
TEST_F(PlayScenario, ABridgeStandsAtTheIslandsEdgeOnceATempleStands)
{
    enterFortFirstTime();
    if (HasFatalFailure())
        return;
    auto bridges = [](const std::vector<DumpedSquid>& all) { return named(all, "bridge"); };

    // A bridge taken from the bridge grid and dropped beyond the top edge,
    // in the sky next to the grass: refused, it stays on the cursor.
    x->click(BRIDGE_X, BRIDGE_Y);
    x->moveTo(EDGE_X, EDGE_Y);
    std::this_thread::sleep_for(500ms);
    x->click(EDGE_X, EDGE_Y);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(bridges(dump()).empty()) << "a bridge stood before a temple claimed the island";
    x->key("Escape");

    // The temple: the priest's menu, then its Construct and Temple submenus
    // (each opens over the one before), then the first temple.
    x->click(PRIEST_X, PRIEST_Y, 3);
    Shot context = waitForShot("priest-menu", [](const Shot& s) { return s.count(MIDDLE, isWood) > 1500; }, 20s);
    std::vector<int> rows = menuRows(context, {PRIEST_X, PRIEST_Y - 10, 200, 200});
    ASSERT_FALSE(rows.empty()) << "no priest menu";
    x->click(PRIEST_X + 44, rows[0]);  // Construct
    const ShotRect SUBMENU{430, rows[0] - 6, 190, 60};
    Shot construct = waitForShot("construct-menu", [&](const Shot& s) { return menuRows(s, SUBMENU).size() >= 2; }, 20s);
    std::vector<int> subRows = menuRows(construct, SUBMENU);
    ASSERT_GE(subRows.size(), 2u) << "no Construct submenu";
    x->click(470, subRows[0]);  // Temple
    // Its items ("Build Wind Temple for 1200") reach further right than
    // the Construct submenu's ("Temple >").
    auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    Shot temples = waitForShot("temple-menu", [&](const Shot& s) { return s.count({530, subRows[0] - 6, 60, 12}, light) > 10; },
                               20s);
    std::vector<int> templeRows = menuRows(temples, SUBMENU);
    ASSERT_FALSE(templeRows.empty()) << "no Temple submenu";
    size_t standing = pieces(dump()).size();
    x->click(470, templeRows[0]);  // Build Wind Temple
    x->moveTo(TEMPLE_X, TEMPLE_Y);
    std::this_thread::sleep_for(500ms);
    x->click(TEMPLE_X, TEMPLE_Y);
    std::vector<DumpedSquid> now;
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            now = pieces(dump());
            return now.size() > standing;
        },
        20s))
        << "the temple was not placed\n" << game->text();
    // Built, the temple claims the island: its ground takes the temple's
    // element and the grass is gone (edge farms stay green).
    Shot claimed = waitForShot("temple-built", [](const Shot& s) { return s.count(PLAY_AREA, isGrass) < 30000; }, 60s);
    EXPECT_LT(claimed.count(PLAY_AREA, isGrass), 30000) << "the island was not claimed";
    ASSERT_EQ(named(dump(), "windVortex").size(), 1u);

    // Now the bridge at the same edge stands, the player's.
    x->click(BRIDGE_X, BRIDGE_Y);
    x->moveTo(EDGE_X, EDGE_Y);
    std::this_thread::sleep_for(500ms);
    x->click(EDGE_X, EDGE_Y);
    std::vector<DumpedSquid> laid;
    gamecopy::waitUntil(
        [&] {
            laid = bridges(dump());
            return !laid.empty();
        },
        20s);
    ASSERT_EQ(laid.size(), 1u) << "the bridge did not stand";
    EXPECT_EQ(laid[0].owner, 1);
    DumpedSquid temple = named(dump(), "windVortex")[0];
    EXPECT_LT(laid[0].y, temple.y) << "above the island, where it was dropped";
    shot("bridge-laid");
}

}  // namespace
