// Chat between real copies of the game, typed as a person types it: each
// copy on a display of its own, its lines keyed in with xdotool, and what
// every copy showed read back from its chat log (every line that enters
// the chat window is written there).
//  - Three copies in one battle: a line to one player, to two named
//    players and to everybody go through the game server, each arriving
//    once where it is meant to and nowhere else; then one player ignores
//    another through the menu bar's Players menu, and allows him again.
//  - Two copies in the lobby: a line goes through quellmar-root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;

using online::CHALLENGE_LOGIN_DONE;
constexpr const char* BATTLE_RUNNING = "S_BATT_RUNNING";

// One player of the lobby tests with its chat log.
struct Player : online::LobbyPlayer {
    std::string log() { return gamecopy::fileText(game->home() + "/chat.log"); }
    int count(const std::string& line)
    {
        std::string text = log();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    // Types `typed` (numbered) until this copy shows its own line
    // `shownAs` + the number whole; keys typed while the start-up page is
    // still up go to the page.  Answers the line as shown, or "".
    std::string sayUntilShown(const std::string& typed, const std::string& shownAs, bool open)
    {
        for (int attempt = 1; attempt <= 6; ++attempt) {
            std::string number = " " + std::to_string(attempt);
            say(typed + number, open && !inputOpen());
            std::string line = shownAs + number + "\n";
            if (gamecopy::waitUntil([&] { return count(line) == 1; }, 15s)) {
                clearAddress = false;
                return line;
            }
        }
        return "";
    }
    // Whether the command line was left open by the last line.
    bool inputOpen() { return said; }
    bool said = false;
    // The command line stays open after a line, holding that line's
    // recipients: a line to everybody after a private one rubs them out.
    void toEverybody() { clearAddress = true; }
    bool clearAddress = false;
    // Enter opens the command line (where it is closed), the text, Enter.
    void say(const std::string& text, bool open)
    {
        x->moveTo(320, 200);
        if (open)
            x->key("Return");
        if (clearAddress)
            for (int i = 0; i < 24; ++i)
                x->key("BackSpace");
        x->type(text);
        x->key("Return");
        said = true;
    }
};

void prepare(Player& p, const char* handle, int rootPort, int battlePort)
{
    online::prepare(p, handle, rootPort, battlePort);
    p.game->setOption("chatLog", "chat.log");
    p.game->setOption("boardHashTrace", "1");
}

class ChatProcess : public online::LobbyProcess {};

// The lines of a copy's output about chat.
std::string chatLines(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find("hat") != std::string::npos || line.find("ERROR") != std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The last board hash a copy traced, or "".
std::string lastHash(GameCopy& game)
{
    std::string text = game.text();
    std::regex line("board hash ([0-9a-f]+ [0-9]+)");
    std::string last;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        last = (*it)[1];
    return last;
}

bool brightText(int r, int g, int b) { return r + g + b > 450; }

// --- finding the menus on a screenshot

bool menuText(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
// The wood of menus and their items.
bool isWood(int r, int g, int b) { return r > 120 && r - b > 70 && g > 80 && g < 165; }

// The middles of the runs of columns of r that hold menu text, runs closer
// than `gap` pixels taken as one.
std::vector<int> textColumns(const Shot& s, ShotRect r, int gap)
{
    std::vector<int> out;
    int start = -1, last = -1;
    for (int x = r.x; x < r.x + r.w; ++x) {
        if (s.count({x, r.y, 1, r.h}, menuText) == 0)
            continue;
        if (start >= 0 && x - last > gap) {
            out.push_back((start + last) / 2);
            start = -1;
        }
        if (start < 0)
            start = x;
        last = x;
    }
    if (start >= 0)
        out.push_back((start + last) / 2);
    return out;
}

// A shot for which `ok` holds, waiting at most `limit`; the last one taken.
Shot waitForShot(XSession& x, const std::function<bool(const Shot&)>& ok, gamecopy::Deadline limit)
{
    Shot last;
    gamecopy::waitUntil(
        [&] {
            last = x.shot(std::string());
            return last.valid() && ok(last);
        },
        limit);
    return last;
}

// The menu bar over the play area (Esc opens it): Game, View, Options,
// Players and Help in a battle, from its left end.  Its right end may lie
// under the status lines.
const ShotRect MENU_BAR{100, 1, 540, 13};
const ShotRect MENU_BAR_WORDS{100, 3, 350, 9};

// Opens the menu bar (Esc; a first Esc may only close the command line),
// then Players, then the player menu of the `row`th player, and clicks its
// check item "Ignore chat": ticked (`checked`) for an ignored player, when
// it allows the player's chat again.  Shots named after `name` are kept.
::testing::AssertionResult clickIgnoreChat(Player& p, int row, bool checked, const std::string& name)
{
    XSession& x = *p.x;
    x.moveTo(320, 300);
    bool open = false;
    for (int attempt = 0; attempt < 4 && !open; ++attempt) {
        size_t mark = p.game->mark();
        x.key("Escape");
        open = p.game->waitForText("Menu bar opened", 5s, mark);
    }
    if (!open)
        return ::testing::AssertionFailure() << "Esc opened no menu bar";
    Shot bar = waitForShot(
        x, [](const Shot& s) { return s.count(MENU_BAR, isWood) > 3000 && textColumns(s, MENU_BAR_WORDS, 7).size() == 5; },
        20s);
    x.shot(name + "-menu-bar");
    std::vector<int> entries = textColumns(bar, MENU_BAR_WORDS, 7);
    std::string found;
    for (int e : entries)
        found += " " + std::to_string(e);
    if (entries.size() != 5)
        return ::testing::AssertionFailure() << "menu bar entries at" << found;

    // Players: a wooden list under its entry, one row a player in the
    // order of their ids.
    const int left = entries[3] - 20;
    x.click(entries[3], 7);
    Shot players = waitForShot(x, [&](const Shot& s) { return s.count({left, 16, 120, 40}, isWood) > 1500; }, 20s);
    x.shot(name + "-players");
    // Its rows are parted by dark lines of a pixel or two.
    int bottom = 15;
    for (int y = 15, dark = 0; y < 300 && dark < 3; ++y) {
        bool wood = players.count({left, y, 120, 1}, isWood) > 30;
        dark = wood ? 0 : dark + 1;
        if (wood)
            bottom = y + 1;
    }
    int right = left;
    for (int x = left, dark = 0; x < 640 && dark < 3; ++x) {
        bool wood = players.count({x, 15, 1, bottom - 15}, isWood) > 4;
        dark = wood ? 0 : dark + 1;
        if (wood)
            right = x + 1;
    }
    std::vector<int> rows = scenario::menuRows(players, {left + 10, 15, right - left - 10, bottom - 15});
    std::string rowText;
    for (int r : rows)
        rowText += " " + std::to_string(r);
    if ((int)rows.size() <= row)
        return ::testing::AssertionFailure() << "player rows at" << rowText << " over " << left << ".." << right
                                             << ", 16.." << bottom;
    x.click(left + 40, rows[row]);
    // The player's menu opens beside the list; its first wooden item is
    // the check item (the texts above it are not items).
    const ShotRect beside{right + 2, 0, 640 - right - 2, 480};
    int itemTop = -1, itemBottom = -1;
    auto firstItem = [&](const Shot& s) {
        itemTop = itemBottom = -1;
        for (int y = 20; y < 480; ++y) {
            bool wood = s.count({beside.x, y, beside.w, 1}, isWood) > beside.w / 2;
            if (wood && itemTop < 0)
                itemTop = y;
            if (!wood && itemTop >= 0) {
                itemBottom = y;
                if (itemBottom - itemTop > 6)
                    return true;
                itemTop = itemBottom = -1;  // a frame's line
            }
        }
        return false;
    };
    Shot menu = waitForShot(
        x, [&](const Shot& s) { return s.count(beside, menuText) > 300 && firstItem(s); }, 20s);
    x.shot(name + "-player-menu");
    if (!firstItem(menu))
        return ::testing::AssertionFailure() << "no player menu right of " << right;
    // A checked item (the player is ignored) shows a green tick before its text.
    auto green = [](int r, int g, int b) { return g > r + 40 && g > b + 40; };
    bool ticked = menu.count({beside.x, itemTop, 24, itemBottom - itemTop}, green) > 8;
    if (ticked != checked)
        return ::testing::AssertionFailure() << "\"Ignore chat\" is " << (ticked ? "" : "not ") << "ticked";
    x.click(beside.x + beside.w / 2, (itemTop + itemBottom) / 2);
    // The menus go; the bar may stay up, Esc closes it.
    Shot after = waitForShot(x, [&](const Shot& s) { return s.count(beside, menuText) < 100; }, 20s);
    x.shot(name + "-clicked");
    if (after.count(MENU_BAR, isWood) > 3000) {
        x.key("Escape");
        waitForShot(x, [](const Shot& s) { return s.count(MENU_BAR, isWood) < 1000; }, 20s);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ChatProcess, ThreeCopiesInABattleChatToOneToTwoAndToAll)
{
    GameCopy root(gamecopy::rootProgram());
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(root, {"--bind", "127.0.0.1", "--port", "0", "--battle", "3"}, &rootPort))
        << root.text();
    int battlePort = freeLoopbackPort();
    Player kestrel, merlin, osprey;
    for (auto [p, handle] : {std::pair{&kestrel, "Kestrel"}, {&merlin, "Merlin"}, {&osprey, "Osprey"}})
        ASSERT_NO_FATAL_FAILURE(prepare(*p, handle, rootPort, battlePort));
    ASSERT_TRUE(start(kestrel));
    ASSERT_TRUE(kestrel.game->waitForText(CHALLENGE_LOGIN_DONE));
    ASSERT_TRUE(start(merlin));
    ASSERT_TRUE(merlin.game->waitForText(CHALLENGE_LOGIN_DONE));
    ASSERT_TRUE(start(osprey));
    for (Player* p : {&kestrel, &merlin, &osprey})
        ASSERT_TRUE(p->game->waitForText(BATTLE_RUNNING)) << p->game->text();

    // Every copy holds the same board (so every player's record) before
    // anybody talks.
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            std::string h = lastHash(*kestrel.game), m = lastHash(*merlin.game), o = lastHash(*osprey.game);
            return !h.empty() && h == m && m == o;
        },
        gamecopy::defaultDeadline));

    const std::string toOne = merlin.sayUntilShown("Osprey: one for you", "Merlin (to Osprey)> one for you", true);
    ASSERT_FALSE(toOne.empty()) << merlin.log() << "\n----\n" << chatLines(merlin.game->text());
    ASSERT_TRUE(gamecopy::waitUntil([&] { return osprey.count(toOne) == 1; }, gamecopy::defaultDeadline))
        << osprey.log();

    const std::string toTwo =
        osprey.sayUntilShown("Kestrel Merlin: for you two", "Osprey (to Kestrel)> for you two", true);
    ASSERT_FALSE(toTwo.empty()) << osprey.log();
    ASSERT_TRUE(gamecopy::waitUntil([&] { return kestrel.count(toTwo) == 1 && merlin.count(toTwo) == 1; },
                                    gamecopy::defaultDeadline))
        << kestrel.log() << "\n----\n" << merlin.log();

    const std::string toAll = kestrel.sayUntilShown("hello everybody", "Kestrel> hello everybody", true);
    ASSERT_FALSE(toAll.empty()) << kestrel.log();
    ASSERT_TRUE(gamecopy::waitUntil([&] { return merlin.count(toAll) == 1 && osprey.count(toAll) == 1; },
                                    gamecopy::defaultDeadline))
        << kestrel.log() << "\n----\n" << merlin.log() << "\n----\n" << osprey.log();

    // A moment for strays: a second copy of any line, or the private line
    // where it was not meant to go, would have arrived with the last one.
    EXPECT_EQ(kestrel.count(toOne), 0) << kestrel.log();
    for (Player* p : {&kestrel, &merlin, &osprey}) {
        EXPECT_EQ(p->count(toAll), 1) << p->log();
        EXPECT_EQ(p->game->text().find("ERROR in handleChat"), std::string::npos);
    }

    // The line shows in the other copy's chat window once it has drawn
    // the next frame.  The pane holds the three chat lines from its top
    // (the trace's start-up lines, traced before the window was made, are
    // not in it): the last one is its third row.
    const ShotRect thirdRow{90, 417, 540, 13};
    gamecopy::waitUntil(
        [&] {
            Shot s = osprey.x->shot(std::string());
            return s.valid() && s.count(thirdRow, brightText) > 60;
        },
        20s);
    Shot shot = osprey.x->shot("battle-chat-window");
    ASSERT_TRUE(shot.valid());
    EXPECT_GT(shot.count(thirdRow, brightText), 60) << "the last line in the pane";
    EXPECT_LT(shot.count({90, 431, 540, 25}, brightText), 20) << "nothing below the last line";
    // The pane above the command line (its last 20 rows).
    EXPECT_GT(shot.count({90, 392, 540, 64}, brightText), 150) << "text in the chat pane";

    // Kestrel ignores Merlin by the mouse (Merlin is the second player):
    // Merlin's next line to everybody reaches Osprey, not Kestrel.  Osprey
    // answers once he has it; when the answer reaches Kestrel, so had
    // Merlin's line, which went through the same server before it.
    ASSERT_TRUE(clickIgnoreChat(kestrel, 1, false, "ignore")) << kestrel.game->text();
    merlin.toEverybody();
    const std::string unheard = merlin.sayUntilShown("anybody there", "Merlin> anybody there", true);
    if (unheard.empty())
        merlin.x->shot("merlin-unheard");
    ASSERT_FALSE(unheard.empty()) << merlin.log() << "\n----\n" << chatLines(merlin.game->text());
    ASSERT_TRUE(gamecopy::waitUntil([&] { return osprey.count(unheard) == 1; }, gamecopy::defaultDeadline))
        << osprey.log();
    osprey.toEverybody();
    const std::string answer = osprey.sayUntilShown("I am", "Osprey> I am", true);
    ASSERT_FALSE(answer.empty()) << osprey.log();
    ASSERT_TRUE(gamecopy::waitUntil([&] { return kestrel.count(answer) == 1 && merlin.count(answer) == 1; },
                                    gamecopy::defaultDeadline))
        << kestrel.log();
    EXPECT_EQ(kestrel.count(unheard), 0) << kestrel.log();

    // The same item again ("Ignore chat", now checked) allows him back.
    ASSERT_TRUE(clickIgnoreChat(kestrel, 1, true, "allow")) << kestrel.game->text();
    merlin.toEverybody();
    const std::string heard = merlin.sayUntilShown("back again", "Merlin> back again", true);
    ASSERT_FALSE(heard.empty()) << merlin.log();
    EXPECT_TRUE(gamecopy::waitUntil([&] { return kestrel.count(heard) == 1 && osprey.count(heard) == 1; },
                                    gamecopy::defaultDeadline))
        << kestrel.log() << "\n----\n" << osprey.log();
    for (Player* p : {&kestrel, &merlin, &osprey})
        EXPECT_EQ(p->game->text().find("ERROR in handleChat"), std::string::npos);

    for (Player* p : {&osprey, &merlin, &kestrel})
        EXPECT_EQ(p->game->stop(), 0) << p->game->text();
    EXPECT_EQ(root.stop(), 0) << root.text();
}

TEST_F(ChatProcess, TwoCopiesInTheLobbyChatThroughTheRootServer)
{
    GameCopy root(gamecopy::rootProgram());
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(root, {"--bind", "127.0.0.1", "--port", "0"}, &rootPort)) << root.text();
    int battlePort = freeLoopbackPort();
    Player kestrel, merlin;
    ASSERT_NO_FATAL_FAILURE(prepare(kestrel, "Kestrel", rootPort, battlePort));
    ASSERT_NO_FATAL_FAILURE(prepare(merlin, "Merlin", rootPort, battlePort));
    ASSERT_TRUE(start(kestrel));
    ASSERT_TRUE(kestrel.game->waitForText(CHALLENGE_LOGIN_DONE));
    ASSERT_TRUE(start(merlin));
    ASSERT_TRUE(merlin.game->waitForText(CHALLENGE_LOGIN_DONE));
    // Kestrel knows Merlin once the lobby told it about him.
    ASSERT_TRUE(root.waitForText("Merlin")) << root.text();
    ASSERT_TRUE(kestrel.game->waitForText("S_META_CHAL_CONNECTED")) << kestrel.game->text();
    ASSERT_TRUE(merlin.game->waitForText("S_META_CHAL_CONNECTED")) << merlin.game->text();

    // In the lobby the command line is always open.  Merlin came second:
    // the lobby told him of Kestrel at his login.  Keys typed while the
    // start-up page is still up go to the page, so a line is typed again
    // (with a number of its own) until Merlin's own copy shows it whole.
    std::string line = merlin.sayUntilShown("hello lobby", "Merlin> hello lobby", false);
    ASSERT_FALSE(line.empty()) << merlin.log() << "\n----\n" << chatLines(merlin.game->text());
    EXPECT_TRUE(gamecopy::waitUntil([&] { return kestrel.count(line) == 1; }, gamecopy::defaultDeadline))
        << kestrel.log() << "\n----\n" << root.text();
    EXPECT_EQ(kestrel.count(line), 1) << kestrel.log();
    EXPECT_EQ(merlin.count(line), 1) << merlin.log();

    for (Player* p : {&merlin, &kestrel})
        EXPECT_EQ(p->game->stop(), 0) << p->game->text();
    EXPECT_EQ(root.stop(), 0) << root.text();
}

}  // namespace
