// A LAN battle between real copies: quellmar-root started with "lan" on
// loopback; four copies of the game, each on a display and in a home of its
// own, find it through the LAN search from the multiplayer options screen
// (the mouse on the start page's Multiplayer button and on the options'
// Connect button), sail to seats of one room by clicks on its island, tick
// their ready boxes, and the master starts the battle, which its machine
// serves.  Half-way the master's copy is killed outright: the next player
// takes the game-server role over and the others rejoin it; the battle goes
// on with equal boards, until every survivor declares a draw from its Game
// menu and the battle ends in a draw on each of them.  Every copy records
// its zackets, and each log decodes by the catalogue's layouts.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "lobbyPlayer.h"
#include "net/state.h"
#include "onlineCopies.h"
#include "peerProcess.h"
#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;
using online::Rect;
using Player = online::LobbyPlayer;

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";
constexpr const char* BATTLE_RUNNING = "S_BATT_RUNNING";
constexpr int COPIES = 4;
const ShotRect MIDDLE{150, 120, 340, 240};  // where dialogs open
const ShotRect DIALOGS{118, 60, 404, 380};  // right of the title picture's castle
constexpr int BATTLE_PLAY_X = 83;            // the battle's play area, right of the production window

bool dialogUp(const Shot& s) { return s.count(MIDDLE, scenario::isDialogGrey) > 8000; }
std::vector<std::pair<int, int>> dialogButtons(const Shot& s)
{
    return scenario::buttonsIn(s, scenario::dialogBox(s, DIALOGS));
}

// Screenshots until one passes, or the deadline; the last one.
Shot waitForShot(XSession& x, const std::function<bool(const Shot&)>& accept, gamecopy::Deadline limit = 45s)
{
    Shot s;
    gamecopy::waitUntil(
        [&] {
            s = x.shot(std::string());
            return s.valid() && accept(s);
        },
        limit);
    return s;
}

// Every "board hash" a copy traced from `from` on, in order.
std::vector<std::string> boardHashes(GameCopy& game, size_t from = 0)
{
    std::vector<std::string> out;
    std::string text = game.text();
    text = text.substr(std::min(from, text.size()));
    std::regex line("(^|\n)board hash ([0-9a-f]+ [0-9]+)\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[2].str());
    return out;
}

// The lines of a copy's output that tell what it did in the lobby and the
// battle.
std::string storyLines(GameCopy& game)
{
    std::string text = game.text(), out, lastState;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The state the copy entered, once in a row.
        size_t state = line.find(": S_");
        if (state != std::string::npos) {
            line = line.substr(state + 2);
            if (line == lastState)
                continue;
            lastState = line;
        }
        for (const char* word : {"ERROR", "S_", "seat", "lobby", "Assert", "Server", "server", "Menu", "raw", "outcome"})
            if (line.find(word) != std::string::npos) {
                out += line + "\n";
                break;
            }
    }
    return out;
}

// The zacket logs a copy wrote in its home.
std::vector<std::string> zacketLogs(GameCopy& game)
{
    std::vector<std::string> out;
    DIR* d = opendir(game.home().c_str());
    if (!d)
        return out;
    std::regex name("^[0-9A-F]{8}\\.[0-9A-F]+\\.c\\.dat$");
    while (dirent* e = readdir(d))
        if (std::regex_match(e->d_name, name))
            out.push_back(game.home() + "/" + e->d_name);
    closedir(d);
    return out;
}

// The decoder's listing of a log; its exit status in *status.
std::vector<std::string> decodeLog(const std::string& path, int* status)
{
    std::vector<std::string> lines;
    PeerProcess decoder;
    if (!decoder.start({QM_ZACKETLOG, path})) {
        *status = -2;
        return lines;
    }
    std::string line;
    while (decoder.readLine(line))
        lines.push_back(line);
    *status = decoder.stop();
    return lines;
}

class LongLanBattle : public online::LobbyProcess {
protected:
    // From the start page through the multiplayer options into the lobby
    // of the server the LAN search finds, by the mouse.
    ::testing::AssertionResult connectByTheOptions(Player& p, const char* handle, bool keepShots)
    {
        // "Edit my fort", "Multiplayer", "Introduction", "Main menu".
        Shot page = waitForShot(*p.x, [](const Shot& s) { return dialogUp(s) && dialogButtons(s).size() == 4; }, 60s);
        std::vector<std::pair<int, int>> buttons = dialogButtons(page);
        if (buttons.size() != 4)
            return ::testing::AssertionFailure() << "no start page with four buttons\n" << p.game->text();
        if (keepShots)
            p.x->shot("lan-start-page");
        std::string options = std::string("Multiplayer options for \"") + handle + "\"";
        for (int tries = 0; tries < 3 && !p.game->waitForText(options, tries ? 20s : 1ms); ++tries)
            p.x->click(buttons[1].first, buttons[1].second);
        if (auto shown = p.game->waitForText(options); !shown)
            return shown;
        // The options' last row: "Connect!" and "Cancel".
        std::vector<std::pair<int, int>> row;
        Shot screen = waitForShot(
            *p.x,
            [&](const Shot& s) {
                ShotRect box = scenario::dialogBox(s, DIALOGS);
                row = scenario::buttonsIn(s, {box.x, box.y + box.h - 40, box.w, 40});
                return dialogUp(s) && row.size() == 2;
            },
            30s);
        if (row.size() != 2)
            return ::testing::AssertionFailure() << "no Connect button on the options\n" << p.game->text();
        if (keepShots)
            p.x->shot("lan-multiplayer-options");
        p.x->click(row[0].first, row[0].second);
        return p.game->waitForText(CHALLENGE_LOGIN_DONE, 2 * gamecopy::defaultDeadline);
    }

    // Esc opens the menu bar over the play area (once no window of the
    // login wait holds the screen); its Game menu's second item is
    // "Declare a Draw", under "Leave Battle".  Each step is seen on the
    // screen before the next, and taken again when a loaded machine lost it.
    ::testing::AssertionResult declareDraw(Player& p, bool keepShots)
    {
        // The bar begins where the play area does, right of the production
        // window; "Game" is its first entry.
        const ShotRect barStrip{BATTLE_PLAY_X, 0, 640 - BATTLE_PLAY_X, 14};
        // The rows are read inside the menu's own box only: light clouds
        // or a geyser beside or under it would run the rows together.
        const ShotRect gameMenu{BATTLE_PLAY_X + 14, 14, 140, 64};
        auto barUp = [&](const Shot& s) { return s.count(barStrip, scenario::isWood) > 5000; };
        std::vector<int> rows;
        bool chosen = gamecopy::waitUntil(
            [&] {
                Shot now = p.x->shot(std::string());
                // The page that says the last offers were withdrawn holds
                // the screen until its OK is pressed.
                if (dialogUp(now)) {
                    std::vector<std::pair<int, int>> ok = dialogButtons(now);
                    if (!ok.empty())
                        p.x->click(ok[0].first, ok[0].second);
                    waitForShot(*p.x, [](const Shot& s) { return !dialogUp(s); }, 5s);
                    return false;
                }
                if (!barUp(now)) {
                    p.x->key("Escape");
                    if (!barUp(waitForShot(*p.x, barUp, 5s)))
                        return false;
                }
                p.x->click(BATTLE_PLAY_X + 22, 7);
                waitForShot(
                    *p.x,
                    [&](const Shot& s) {
                        rows = scenario::menuRows(s, gameMenu);
                        return rows.size() >= 3;
                    },
                    5s);
                return rows.size() >= 3;
            },
            gamecopy::defaultDeadline);
        if (!chosen) {
            p.x->shot("lan-no-game-menu");
            return ::testing::AssertionFailure() << "no Game menu under the menu bar";
        }
        if (keepShots)
            p.x->shot("lan-game-menu");
        p.x->click(BATTLE_PLAY_X + 30, rows[1]);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LongLanBattle, FourCopiesFindTheLanServerPlayAndSurviveTheHostsLoss)
{
    GameCopy root(gamecopy::rootProgram());
    int rootPort = 0, lanPort = 0;
    // Not bound to 127.0.0.1: a socket bound to one address does not hear
    // the search broadcast to loopback's broadcast address.
    ASSERT_TRUE(online::startRootServer(root, {"lan", "--port", "0", "--lan-port", "0"}, &rootPort, &lanPort))
        << root.text();
    // Every copy serves a battle it hosts on this port: the master first,
    // the one that takes the role over after it.
    int battlePort = freeLoopbackPort();
    Player players[COPIES];
    const char* handles[COPIES] = {"Kestrel", "Merlin", "Wren", "Osprey"};
    for (int i = 0; i < COPIES; ++i) {
        GameCopy& game = *players[i].game;
        game.clearOptions();
        ASSERT_NO_FATAL_FAILURE(online::nameHandle(game, handles[i]));
        online::searchLan(game, lanPort, battlePort);
        game.setOption("boardHashTrace", "1");
        game.setOption("zacketRecordDuringBattleToggle", "1");
        game.setOption("sendDebugToChat", "0");
        online::showOn(game, *players[i].x);
    }
    int countedBefore[COPIES];
    for (int i = 0; i < COPIES; ++i) {
        countedBefore[i] = online::battlesCounted(*players[i].game);
        ASSERT_GE(countedBefore[i], 0);
    }
    for (Player& p : players)
        ASSERT_TRUE(start(p));
    // One after another, so that the login order is the order of the
    // handles: Kestrel first, Merlin next in line for the game server.
    for (int i = 0; i < COPIES; ++i)
        ASSERT_TRUE(connectByTheOptions(players[i], handles[i], i == 0)) << storyLines(*players[i].game);
    // The search found the running server: each copy linked to its port
    // and none started a server of its own.
    for (Player& p : players) {
        EXPECT_NE(p.game->text().find("initBuffer, 127.0.0.1:" + std::to_string(rootPort) + "\n"), std::string::npos)
            << storyLines(*p.game);
        EXPECT_EQ(p.game->text().find("S_META_AWAITING_LAUNCH_SERVER"), std::string::npos) << storyLines(*p.game);
    }

    // Each sees the four islands, and its camera comes down onto its own.
    for (Player& p : players) {
        ASSERT_TRUE(gamecopy::waitUntil([&] { return p.countIslands() == COPIES; }, gamecopy::defaultDeadline))
            << storyLines(*p.game);
        ASSERT_TRUE(p.game->waitForText("meta camera at rest")) << storyLines(*p.game);
    }

    // Seats by the grid over the room's island: Kestrel the top middle
    // (seat 1, the first in the room: its master), Merlin the bottom
    // middle (seat 0), Wren the top right (seat 7), Osprey the top left
    // (seat 4): the corner seats' labels stand beside the master's.
    struct Click {
        int seat;
        int fx6, fy6;  // the click point in sixths of the island
    };
    const Click clicks[COPIES] = {{1, 3, 1}, {0, 3, 5}, {7, 5, 1}, {4, 1, 1}};
    for (int i = 0; i < COPIES; ++i) {
        Player& p = players[i];
        // A click the copy let pass (its view still moving, on a loaded
        // machine) is clicked again, as a player would.
        const std::string request = "seat request: battle 1 seat " + std::to_string(clicks[i].seat);
        bool requested = false;
        for (int attempt = 0; attempt < 4 && !requested; ++attempt) {
            Rect room;
            ASSERT_TRUE(p.scrollToRoom(1, &room)) << storyLines(*p.game);
            size_t from = p.game->mark();
            p.x->click(room.x + room.w * clicks[i].fx6 / 6, room.y + room.h * clicks[i].fy6 / 6);
            requested = static_cast<bool>(p.game->waitForText(request, std::chrono::seconds(20), from));
        }
        ASSERT_TRUE(requested) << request << " did not come after four clicks: " << storyLines(*p.game);
        std::regex seated("lobby player [0-9]+: battle 1 seat " + std::to_string(clicks[i].seat));
        for (Player& other : players)
            ASSERT_TRUE(gamecopy::waitUntil(
                [&] {
                    std::string t = other.game->text();
                    return std::regex_search(t, seated);
                },
                gamecopy::defaultDeadline))
                << storyLines(*other.game);
    }
    Player& master = players[0];
    ASSERT_TRUE(master.game->waitForText("battle master of room 1")) << storyLines(*master.game);
    // Once every fort has come to its seat, all labels can be read: the
    // corner seats' beside the master's, none cut by a fort.
    Player& last = players[COPIES - 1];
    auto atTheirSeats = [&] {
        Rect room, fort;
        if (!last.lastRect("room", 1, &room))
            return false;
        for (int id = 1; id <= COPIES; ++id) {
            if (!last.lastRect("island", id, &fort))
                return false;
            int dx = fort.x + fort.w / 2 - (room.x + room.w / 2), dy = fort.y + fort.h / 2 - (room.y + room.h / 2);
            if (std::abs(dx) > 90 || std::abs(dy) > 60)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(gamecopy::waitUntil(atTheirSeats, gamecopy::defaultDeadline)) << storyLines(*last.game);
    Shot seatedShot = last.x->shot("lan-room-seated");
    EXPECT_TRUE(seatedShot.valid());

    // Each ticks the ready box of its seat; the master then starts.
    for (int i = 0; i < COPIES; ++i)
        ASSERT_TRUE(players[i].clickTraced("seat view: ready box of seat " + std::to_string(clicks[i].seat) + " at"))
            << storyLines(*players[i].game);
    Rect start;
    ASSERT_TRUE(gamecopy::waitUntil([&] { return master.lastTraced("seat view: Start Battle at", &start); },
                                    gamecopy::defaultDeadline))
        << storyLines(*master.game) << "\n----\n" << root.text();
    master.x->shot("lan-seat-view-start-battle");
    ASSERT_TRUE(master.clickTraced("seat view: Start Battle at"));
    ASSERT_TRUE(master.game->waitForText("battle start requested in room 1")) << storyLines(*master.game);

    // The master's machine serves the battle; all four run it with the
    // same board.
    const gamecopy::Deadline intoBattle = 2 * gamecopy::defaultDeadline;
    for (Player& p : players)
        ASSERT_TRUE(p.game->waitForText(BATTLE_RUNNING, intoBattle)) << storyLines(*p.game) << "\n----\n"
                                                                    << root.text();
    EXPECT_NE(root.text().find("hosted by Kestrel"), std::string::npos) << root.text();
    for (int i = 1; i < COPIES; ++i)
        EXPECT_TRUE(gamecopy::waitUntil(
            [&] {
                auto h = boardHashes(*master.game), g = boardHashes(*players[i].game);
                return !g.empty() && std::find(h.begin(), h.end(), g.back()) != h.end();
            },
            intoBattle))
            << storyLines(*players[i].game);
    players[1].x->shot("lan-battle-running");
    // The game server is lost only once the login wait is over and the
    // battle has begun on every copy.
    for (int i = 0; i < COPIES; ++i)
        ASSERT_TRUE(gamecopy::waitUntil([&] { return online::battlesCounted(*players[i].game) > countedBefore[i]; },
                                        intoBattle))
            << storyLines(*players[i].game);

    // The game server is lost: Merlin, next in line, takes the role over,
    // and Wren and Osprey rejoin it.
    size_t from[COPIES];
    for (int i = 0; i < COPIES; ++i)
        from[i] = players[i].game->mark();
    EXPECT_EQ(master.game->kill9(), 137);
    Player& heir = players[1];
    EXPECT_TRUE(heir.game->waitForText("Server takeover", intoBattle, from[1])) << storyLines(*heir.game);
    for (int i = 2; i < COPIES; ++i)
        EXPECT_TRUE(players[i].game->waitForText("Server down, reconnecting to new server Merlin", intoBattle, from[i]))
            << storyLines(*players[i].game);
    for (int i = 1; i < COPIES; ++i)
        EXPECT_TRUE(players[i].game->waitForText(BATTLE_RUNNING, intoBattle, from[i])) << storyLines(*players[i].game);
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] {
            std::vector<std::string> last;
            for (int i = 1; i < COPIES; ++i) {
                auto h = boardHashes(*players[i].game, from[i]);
                if (h.empty())
                    return false;
                last.push_back(h.back());
            }
            return std::all_of(last.begin(), last.end(), [&](const std::string& h) { return h == last[0]; });
        },
        intoBattle));
    heir.x->shot("lan-battle-after-takeover");
    for (int i = 1; i < COPIES; ++i) {
        EXPECT_TRUE(players[i].game->running()) << storyLines(*players[i].game);
        EXPECT_EQ(players[i].game->text().find("S_FORT_", from[i]), std::string::npos) << storyLines(*players[i].game);
    }

    // The end: each survivor declares a draw from the Game menu of its menu
    // bar; once all have, the battle ends in a draw on every machine.  A
    // loaded machine can lose a click, or let the first offers lapse before
    // the last is made: whoever is still in the battle declares again.
    auto over = [&](int i) { return players[i].game->text().find("battle over: ", from[i]) != std::string::npos; };
    auto allOver = [&] {
        for (int i = 1; i < COPIES; ++i)
            if (!over(i))
                return false;
        return true;
    };
    for (int round = 0; round < 4 && !allOver(); ++round) {
        for (int i = 1; i < COPIES; ++i) {
            if (!over(i)) {
                ASSERT_TRUE(declareDraw(players[i], i == 1 && round == 0)) << storyLines(*players[i].game);
            }
        }
        gamecopy::waitUntil(allOver, 45s);
    }
    for (int i = 1; i < COPIES; ++i)
        EXPECT_TRUE(players[i].game->waitForText("battle over: outcome 5", intoBattle, from[i]))
            << handles[i] << "\n" << storyLines(*players[i].game);
    Shot drawn = waitForShot(*heir.x, dialogUp, 30s);
    heir.x->shot("lan-battle-over");
    EXPECT_TRUE(dialogUp(drawn));
    for (Player& p : players)
        EXPECT_EQ(p.game->text().find("ZAssertion"), std::string::npos) << storyLines(*p.game);
    for (int i = 1; i < COPIES; ++i)
        EXPECT_EQ(players[i].game->stop(), 0) << storyLines(*players[i].game);
    EXPECT_EQ(root.stop(), 0) << root.text();

    // Every copy's zacket log decodes by the catalogue's layouts; the
    // killed master's may end in a record cut short.
    for (int i = 0; i < COPIES; ++i) {
        std::vector<std::string> logs = zacketLogs(*players[i].game);
        EXPECT_FALSE(logs.empty()) << handles[i] << " wrote no zacket log";
        for (const std::string& log : logs) {
            int status = 0;
            std::vector<std::string> lines = decodeLog(log, &status);
            EXPECT_GT(lines.size(), 10u) << log;
            std::string errors;
            for (size_t n = 0; n < lines.size(); ++n) {
                bool cutAtTheEnd = i == 0 && n + 1 == lines.size() && lines[n].find("cut short") != std::string::npos;
                if (lines[n].rfind("ERROR", 0) == 0 && !cutAtTheEnd)
                    errors += lines[n] + "\n";
            }
            EXPECT_EQ(errors, "") << log;
            if (i > 0) {
                EXPECT_EQ(status, 0) << log;
            }
        }
    }
}

}  // namespace
