// One online game played through as three people play it, each on a
// display and in a home of their own: quellmar-root and three copies of the
// game started afresh.  Each player goes from the Welcome page to the
// multiplayer options, types the name the game asks for and connects; in
// the lobby each sees the others' islands and a line one of them types;
// they take seats of one room, the master starts the battle, and in the
// battle each declares a draw from the Game menu, so that the battle ends
// in a draw on every machine.  Back in the lobby, their progress records
// reach the root; the root is restarted on the same records file, and the
// records are as the battle left them: one battle more, none left early,
// rank, altar and knowledge unchanged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using online::CHALLENGE_LOGIN_DONE;
using online::lobbyLines;
using online::Player;
using scenario::buttonsIn;
using scenario::isDialogGrey;
using scenario::isWood;

const ShotRect MIDDLE{150, 120, 340, 240};    // where dialogs open
const ShotRect DIALOGS{118, 60, 404, 380};    // where a dialog's box is looked for
const ShotRect MENU_BAR{100, 0, 540, 16};     // the menu bar over the play area
const ShotRect GAME_MENU{100, 14, 160, 120};  // the Game menu under its entry
// Inside the Game menu's wooden box (three items and a separator), where no
// cloud of the board behind it shows.
const ShotRect GAME_MENU_TEXT{100, 14, 120, 64};
constexpr int GAME_ENTRY_X = 116, GAME_ENTRY_Y = 7;
constexpr int CONNECT_X = 284, CONNECT_Y = 291;  // the multiplayer options' "Connect!"

bool dialogUp(const Shot& s) { return s.count(MIDDLE, isDialogGrey) > 8000; }

// Screenshots until one passes, or the deadline; the last one (kept under
// `name` when one is given).
Shot waitForShot(XSession& x, const std::function<bool(const Shot&)>& accept, gamecopy::Deadline limit,
                 const std::string& name = std::string())
{
    Shot s;
    gamecopy::waitUntil(
        [&] {
            s = x.shot(std::string());
            return s.valid() && accept(s);
        },
        limit);
    if (!name.empty())
        x.shot(name);
    return s;
}

// The progress record the root keeps for a handle, as another program
// reads its file: ten bytes, empty when there is none.
std::string keptProgress(const std::string& path, const std::string& handle)
{
    std::string out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT coreData FROM players WHERE handle = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, handle.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                out.assign((const char*)sqlite3_column_blob(s, 0), (size_t)sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

int battlesPlayed(const std::string& progress) { return (uint8_t)progress[0] | (uint8_t)progress[1] << 8; }
int battlesLeftEarly(const std::string& progress) { return (uint8_t)progress[2] | (uint8_t)progress[3] << 8; }
uint32_t knowledgeBits(const std::string& progress)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= (uint32_t)(uint8_t)progress[6 + i] << (8 * i);
    return bits;
}

// A player starting the game on a fresh home; only the root server to use
// is in its list, and its trace and chat log are kept.
void prepareFresh(Player& p, int rootPort, int battlePort)
{
    online::useRootServer(*p.game, rootPort);
    p.game->setOption("gameServerPort", std::to_string(battlePort));
    p.game->setOption("tracelevel", "31");
    p.game->setOption("noShowChalIntro", "1");
    p.game->setOption("sendDebugToChat", "0");
    p.game->setOption("chatLog", "chat.log");
    online::showOn(*p.game, *p.x);
}

// From the page in front to the multiplayer options by its "Multiplayer"
// button: the Welcome page of a first start (Edit my fort, Multiplayer,
// Main menu) or the page a battle ended on (Multiplayer, Main menu).
// Then, when the game asks for a name, the handle typed into its dialog;
// then "Connect!", until the root accepted the login.
void nameAndConnect(Player& p, const std::string& handle, size_t from, size_t pageButtons)
{
    XSession& x = *p.x;
    Shot page = waitForShot(
        x, [&](const Shot& s) { return dialogUp(s) && buttonsIn(s, scenario::dialogBox(s, DIALOGS)).size() == pageButtons; },
        60s, "online-" + handle + (pageButtons == 3 ? "-welcome" : "-outcome-page"));
    std::vector<std::pair<int, int>> buttons = buttonsIn(page, scenario::dialogBox(page, DIALOGS));
    ASSERT_EQ(buttons.size(), pageButtons) << p.game->text();
    const std::pair<int, int> multiplayer = buttons[pageButtons == 3 ? 1 : 0];
    // A press a loaded machine swallowed is made again.
    bool options = false;
    for (int tries = 0; tries < 3 && !options; ++tries) {
        x.click(multiplayer.first, multiplayer.second);
        options = p.game->waitForText("Multiplayer options for", 15s, from);
    }
    ASSERT_TRUE(options) << p.game->text();
    if (p.game->waitForText("Multiplayer options for \"Unnamed\"", 1s, from)) {
        ASSERT_TRUE(waitForShot(x, dialogUp, 30s, "online-" + handle + "-name-dialog").valid());
        x.key("ctrl+a");
        for (int i = 0; i < 40; ++i)
            x.key("BackSpace");
        x.type(handle);
        x.key("Return");
        ASSERT_TRUE(p.game->waitForText("Player name set to \"" + handle + "\"", 20s, from)) << p.game->text();
    }
    ASSERT_TRUE(p.game->waitForText("Multiplayer options for \"" + handle + "\"", 20s, from)) << p.game->text();
    // "Connect!" left of "Cancel" at the foot of the options, which stand
    // centred on the screen.
    bool connected = false;
    for (int tries = 0; tries < 3 && !connected; ++tries) {
        waitForShot(x, dialogUp, 20s, "online-" + handle + "-options");
        x.click(CONNECT_X, CONNECT_Y);
        connected = p.game->waitForText("S_META_INIT", 15s, from);
    }
    ASSERT_TRUE(connected) << p.game->text();
    ASSERT_TRUE(p.game->waitForText(CHALLENGE_LOGIN_DONE, gamecopy::defaultDeadline, from)) << p.game->text();
}

// Lines of the chat log that hold the text.
int chatCount(Player& p, const std::string& line)
{
    std::string text = gamecopy::fileText(p.game->home() + "/chat.log");
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// The Game menu's item rows: the middles of the runs of at least five rows
// of light text (a letter's tail below a line is no item).
std::vector<int> gameMenuRows(const Shot& s)
{
    std::vector<int> rows;
    auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    int start = -1;
    for (int y = GAME_MENU_TEXT.y; y <= GAME_MENU_TEXT.y + GAME_MENU_TEXT.h; ++y) {
        bool text = y < GAME_MENU_TEXT.y + GAME_MENU_TEXT.h && s.count({GAME_MENU_TEXT.x, y, GAME_MENU_TEXT.w, 1}, light) > 2;
        if (text && start < 0)
            start = y;
        if (!text && start >= 0) {
            if (y - start >= 5)
                rows.push_back((start + y) / 2);
            start = -1;
        }
    }
    return rows;
}

// Esc opens the menu bar (a first Esc may only close the command line),
// then its Game menu; the rows of the menu's items.
std::vector<int> openGameMenu(Player& p, const std::string& name)
{
    XSession& x = *p.x;
    x.moveTo(320, 300);
    bool open = false;
    for (int attempt = 0; attempt < 4 && !open; ++attempt) {
        size_t mark = p.game->mark();
        x.key("Escape");
        open = p.game->waitForText("Menu bar opened", 5s, mark);
    }
    if (!open) {
        x.shot("online-no-menu-bar");
        return {};
    }
    waitForShot(x, [](const Shot& s) { return s.count(MENU_BAR, isWood) > 400; }, 20s);
    x.click(GAME_ENTRY_X, GAME_ENTRY_Y);
    // Read once the menu rests: three items ("Leave Battle ...", "Declare a
    // Draw", then "Quit Game" under a separator), the same on two shots.
    std::vector<int> last;
    Shot menu = waitForShot(
        x,
        [&](const Shot& s) {
            std::vector<int> rows = gameMenuRows(s);
            bool resting = s.count(GAME_MENU, isWood) > 1500 && rows.size() == 3 && rows == last;
            last = rows;
            return resting;
        },
        20s, name);
    return gameMenuRows(menu);
}

class LongOnlineBattle : public online::LobbyProcess {};

TEST_F(LongOnlineBattle, ThreePlayersNameThemselvesChatAgreeADrawAndTheRootKeepsTheirRecords)
{
    int battlePort = freeLoopbackPort();
    GameCopy root(gamecopy::rootProgram());
    const std::string records = root.home() + "/players.sqlite";
    const std::vector<std::string> rootArguments = {"--bind", "127.0.0.1", "--port", "0", "--battle-port",
                                                    std::to_string(battlePort), "--records", records};
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(root, rootArguments, &rootPort)) << root.text();
    Player kestrel, merlin, wren;
    Player* all[] = {&kestrel, &merlin, &wren};
    const char* handles[] = {"Kestrel", "Merlin", "Wren"};
    for (Player* p : all)
        ASSERT_NO_FATAL_FAILURE(prepareFresh(*p, rootPort, battlePort));
    // One after another, so that Kestrel, who comes first, holds the
    // battle port.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(start(*all[i]));
        ASSERT_NO_FATAL_FAILURE(nameAndConnect(*all[i], handles[i], 0, 3)) << handles[i];
    }
    // Each sees the three islands, and the camera comes down onto its own.
    for (Player* p : all) {
        ASSERT_TRUE(gamecopy::waitUntil([&] { return p->countIslands() == 3; }, gamecopy::defaultDeadline))
            << lobbyLines(*p->game);
        ASSERT_TRUE(p->game->waitForText("meta camera at rest")) << lobbyLines(*p->game);
    }
    std::string before[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = keptProgress(records, handles[i]);
        ASSERT_EQ(before[i].size(), 10u) << handles[i] << "\n" << root.text();
    }

    // In the lobby the command line is always open: Merlin's line, typed
    // again (with a number of its own) until his own copy shows it whole,
    // shows once on each copy.
    std::string line;
    for (int attempt = 1; attempt <= 6 && line.empty(); ++attempt) {
        std::string number = std::to_string(attempt);
        merlin.x->moveTo(320, 200);
        merlin.x->type("fair winds all " + number);
        merlin.x->key("Return");
        std::string shown = "Merlin> fair winds all " + number + "\n";
        if (gamecopy::waitUntil([&] { return chatCount(merlin, shown) == 1; }, 15s))
            line = shown;
    }
    ASSERT_FALSE(line.empty()) << gamecopy::fileText(merlin.game->home() + "/chat.log");
    for (Player* p : {&kestrel, &wren})
        EXPECT_TRUE(gamecopy::waitUntil([&] { return chatCount(*p, line) == 1; }, gamecopy::defaultDeadline))
            << gamecopy::fileText(p->game->home() + "/chat.log") << "\n----\n" << root.text();
    Shot lobby = kestrel.x->shot("online-lobby-three-islands-chat");
    EXPECT_TRUE(lobby.valid());

    // Seats of room 1; Kestrel, its master, starts the battle.
    ASSERT_NO_FATAL_FAILURE(online::takeSeatsOfRoomOne(kestrel, merlin, wren, &root, "online-"));
    ASSERT_TRUE(kestrel.clickTraced("seat view: Start Battle at"));
    ASSERT_TRUE(kestrel.game->waitForText("battle start requested in room 1")) << lobbyLines(*kestrel.game);
    const gamecopy::Deadline intoBattle = 2 * gamecopy::defaultDeadline;
    for (Player* p : all)
        ASSERT_TRUE(p->game->waitForText("S_BATT_RUNNING", intoBattle)) << p->game->text() << "\n----\n"
                                                                       << root.text();

    // Each opens the Game menu ("Leave Battle ...", "Declare a Draw", "Quit
    // Game"), then all three declare a draw, one after another within the
    // draw window.  A click a loaded machine swallowed leaves the battle
    // undecided: whoever is still in it declares again.
    size_t inBattle[3];
    for (int i = 0; i < 3; ++i)
        inBattle[i] = all[i]->game->mark();
    auto over = [&](int i) { return all[i]->game->text().find("battle over: ", inBattle[i]) != std::string::npos; };
    for (int round = 0; round < 4 && !(over(0) && over(1) && over(2)); ++round) {
        std::vector<int> rows[3];
        for (int i = 0; i < 3; ++i) {
            if (over(i))
                continue;
            // A page in front (an offer the game server withdrew) takes
            // the first Esc; a copy leaving the battle opens no menu.
            rows[i] = openGameMenu(*all[i], "online-" + std::string(handles[i]) + "-game-menu-" + std::to_string(round));
            if (rows[i].size() != 3)
                rows[i].clear();
        }
        for (int i = 0; i < 3; ++i)
            if (!rows[i].empty())
                all[i]->x->click(GAME_ENTRY_X + 10, rows[i][1]);
        // The menus go; a menu bar left standing closes with Esc.
        for (int i = 0; i < 3; ++i) {
            if (rows[i].empty())
                continue;
            Shot after = waitForShot(*all[i]->x, [](const Shot& s) { return s.count(GAME_MENU, isWood) < 1500; }, 20s);
            if (after.count(MENU_BAR, isWood) > 400)
                all[i]->x->key("Escape");
            all[i]->x->shot("online-" + std::string(handles[i]) + "-draw-" + std::to_string(round));
        }
        gamecopy::waitUntil([&] { return over(0) && over(1) && over(2); }, 45s);
    }

    // The battle ends in a draw on every machine: each shows the page of
    // a draw and none a victory or defeat.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(all[i]->game->waitForText("battle over: outcome", intoBattle, inBattle[i]))
            << handles[i] << "\n" << all[i]->game->text();
        std::string after = all[i]->game->text().substr(inBattle[i]);
        EXPECT_NE(after.find("battle over: outcome 5\n"), std::string::npos) << handles[i] << "\n" << after;
        Shot outcome = waitForShot(*all[i]->x, dialogUp, 30s, std::string("online-outcome-") + handles[i]);
        EXPECT_TRUE(dialogUp(outcome)) << handles[i];
    }

    // Each goes back to the lobby: the page's "Multiplayer", then the
    // multiplayer options as before; the name is asked no more.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(nameAndConnect(*all[i], handles[i], all[i]->game->mark(), 2)) << handles[i];
        EXPECT_EQ(all[i]->game->text().find("Multiplayer options for \"Unnamed\"", inBattle[i]), std::string::npos);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(root.waitForText("login: " + std::string(handles[i]) + " is lobby player")) << root.text();

    for (Player* p : all) {
        EXPECT_EQ(p->game->text().find("ZAssertion"), std::string::npos) << p->game->text();
        EXPECT_EQ(p->game->stop(), 0) << p->game->text();
    }
    ASSERT_EQ(root.stop(), 0) << root.text();

    // The root again, on the same records.
    GameCopy again(gamecopy::rootProgram());
    int againPort = 0;
    std::vector<std::string> againArguments = rootArguments;
    ASSERT_TRUE(online::startRootServer(again, againArguments, &againPort)) << again.text();
    for (int i = 0; i < 3; ++i) {
        std::string after = keptProgress(records, handles[i]);
        ASSERT_EQ(after.size(), 10u) << handles[i];
        EXPECT_EQ(battlesPlayed(after), battlesPlayed(before[i]) + 1) << handles[i];
        EXPECT_EQ(battlesLeftEarly(after), battlesLeftEarly(before[i])) << handles[i];
        // Rank and altar level: a draw changes neither. Knowledge is never
        // lost; the battle's start may add the battery every player learns
        // at a game's start, whose element follows the subscriber id the
        // lobby gave.
        EXPECT_EQ(after.substr(4, 2), before[i].substr(4, 2)) << handles[i];
        uint32_t knewBefore = knowledgeBits(before[i]), knowsAfter = knowledgeBits(after);
        EXPECT_EQ(knowsAfter & knewBefore, knewBefore) << handles[i];
    }
    EXPECT_EQ(again.stop(), 0) << again.text();
}

}  // namespace
