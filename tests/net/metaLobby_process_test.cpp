// The lobby between real copies, played with the mouse: quellmar-root and
// two or three copies of the game, each on a display and in a home of its
// own.  They log in and see each other's islands and the battle rooms on
// the meta display; one sails to a seat of a room by a click on the room's
// island, the others take other seats of the same room the same way; with
// three, each ticks its ready box in the seat view, the battle master
// presses "Start Battle" and all three go into the one battle.  What the
// copies did is read back from their output (the islands' places on the
// screen, the seats the lobby gave, the states, the board hashes) and from
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/state.h"
#include "lobbyPlayer.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";

using online::Rect;
using Player = online::LobbyPlayer;

void prepare(Player& p, const char* handle, int rootPort, int battlePort)
{
    online::goOnline(*p.game, handle, battlePort);
    online::useRootServer(*p.game, rootPort);
    p.game->setOption("sendDebugToChat", "0");
    online::closeStartPageByItself(*p.game);
    online::showOn(*p.game, *p.x);
}

// The lines of a copy's output about the lobby and its display.
std::string lobbyLines(GameCopy& game)
{
    std::string text = game.text(), out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find("meta") != std::string::npos || line.find("ERROR") != std::string::npos ||
            line.find("seat") != std::string::npos || line.find("lobby") != std::string::npos ||
            line.find("Assert") != std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

bool stateMachineBuilt() { return stateName(S_META_INIT)[0] != 0; }

class MetaLobbyProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XSession::available())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed";
        if (!gamecopy::programExists(gamecopy::gameProgram()) || !gamecopy::programExists(gamecopy::rootProgram()))
            GTEST_SKIP() << "the game or quellmar-root is not built";
        if (!stateMachineBuilt())
            GTEST_SKIP() << "the client state machine is not built";
    }
    ::testing::AssertionResult start(Player& p)
    {
        if (!p.x->up())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        if (auto started = p.game->start(); !started)
            return started;
        p.window = p.x->waitForWindow("Quellmar", 60s);
        if (p.window.empty())
            return ::testing::AssertionFailure() << "no window appeared\n" << p.game->text();
        return ::testing::AssertionSuccess();
    }
};

// Rooms are drawn as islands of rock and grass.
bool isIslandColour(int r, int g, int b) { return (g > r + 20 && g > b + 20) || (r > 60 && std::abs(r - g) < 30 && b < r); }

TEST_F(MetaLobbyProcess, TwoCopiesSeeEachOtherAndSailToSeatsOfOneRoomByTheMouse)
{
    GameCopy root(gamecopy::rootProgram());
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(root, {"--bind", "127.0.0.1", "--port", "0"}, &rootPort)) << root.text();
    int battlePort = freeLoopbackPort();
    Player kestrel, merlin;
    ASSERT_NO_FATAL_FAILURE(prepare(kestrel, "Kestrel", rootPort, battlePort));
    ASSERT_NO_FATAL_FAILURE(prepare(merlin, "Merlin", rootPort, battlePort));
    ASSERT_TRUE(start(kestrel));
    ASSERT_TRUE(kestrel.game->waitForText(CHALLENGE_LOGIN_DONE)) << kestrel.game->text();
    ASSERT_TRUE(start(merlin));
    ASSERT_TRUE(merlin.game->waitForText(CHALLENGE_LOGIN_DONE)) << merlin.game->text();

    // Each copy lays its display out once its own record arrived: Merlin,
    // who came second, places both islands and the rooms.
    Rect room;
    ASSERT_TRUE(gamecopy::waitUntil([&] { return merlin.countIslands() == 2 && merlin.lastRect("room", 1, &room); },
                                    gamecopy::defaultDeadline))
        << merlin.game->text();
    // The camera comes down onto each player's island.
    for (Player* p : {&kestrel, &merlin})
        ASSERT_TRUE(p->game->waitForText("meta camera at rest")) << lobbyLines(*p->game);
    // Kestrel hears of Merlin's island rising.
    ASSERT_TRUE(kestrel.game->waitForText("meta island of lobby player 2")) << lobbyLines(*kestrel.game);
    EXPECT_EQ(kestrel.game->text().find("ERROR in"), std::string::npos) << lobbyLines(*kestrel.game);
    // Both players' islands are in Kestrel's view, his own at its middle.
    Rect mine, his;
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            return kestrel.lastRect("island", 1, &mine) && kestrel.lastRect("island", 2, &his) && his.x > 170 &&
                   his.x < 620 && his.y > 0 && his.y < 370;
        },
        gamecopy::defaultDeadline))
        << lobbyLines(*kestrel.game);
    EXPECT_NEAR(mine.x + mine.w / 2, 320, 40);
    Shot players;
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] {
            players = kestrel.x->shot(std::string());
            return players.valid() && players.count({his.x, his.y, his.w, his.h}, isIslandColour) > his.w * his.h / 4;
        },
        30s))
        << "no island drawn for Merlin at (" << his.x << ", " << his.y << ")";
    players = kestrel.x->shot("meta-display-players");
    for (Player* p : {&kestrel, &merlin}) {
        ASSERT_TRUE(p->scrollToRoom(1, &room)) << lobbyLines(*p->game);
        ASSERT_GT(room.w, 0);
        ASSERT_GT(room.h, 0);
    }
    ASSERT_TRUE(kestrel.lastRect("room", 1, &room));

    // The meta display shows islands where the rooms are.
    Shot meta;
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            meta = kestrel.x->shot(std::string());
            return meta.valid() && meta.count({room.x, room.y, room.w, room.h}, isIslandColour) > room.w * room.h / 4;
        },
        30s))
        << "no island drawn at room 1 (" << room.x << ", " << room.y << ")\n" << lobbyLines(*kestrel.game);
    meta = kestrel.x->shot("meta-display");

    // Kestrel clicks the top middle of room 1: seat 1.  The lobby seats
    // him there and his island glides to the seat.
    kestrel.x->click(room.x + room.w / 2, room.y + room.h / 6);
    ASSERT_TRUE(kestrel.game->waitForText("seat request: battle 1 seat 1")) << kestrel.game->text();
    ASSERT_TRUE(kestrel.game->waitForText("battle 1 seat 1\n")) << kestrel.game->text();
    ASSERT_TRUE(kestrel.game->waitForText("battle master of room 1")) << kestrel.game->text();

    // Merlin clicks the bottom middle: seat 0 of the same room.
    Rect merlinsRoom;
    ASSERT_TRUE(merlin.lastRect("room", 1, &merlinsRoom));
    merlin.x->click(merlinsRoom.x + merlinsRoom.w / 2, merlinsRoom.y + merlinsRoom.h * 5 / 6);
    ASSERT_TRUE(merlin.game->waitForText("seat request: battle 1 seat 0")) << merlin.game->text();
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            std::string k = kestrel.game->text(), m = merlin.game->text();
            std::regex seated("lobby player [0-9]+: battle 1 seat 0");
            return std::regex_search(k, seated) && std::regex_search(m, seated);
        },
        gamecopy::defaultDeadline))
        << kestrel.game->text() << "\n----\n" << merlin.game->text();
    // Both islands glide to their seats beside the room.
    auto nearRoom = [&](Player& p, int island) {
        Rect r, i;
        return p.lastRect("room", 1, &r) && p.lastRect("island", island, &i) && std::abs(i.x - r.x) < 80 &&
               std::abs(i.y - r.y) < 80;
    };
    EXPECT_TRUE(gamecopy::waitUntil([&] { return nearRoom(merlin, 1) && nearRoom(merlin, 2); },
                                    gamecopy::defaultDeadline))
        << lobbyLines(*merlin.game);
    Shot seated = merlin.x->shot("meta-display-seated");
    EXPECT_TRUE(seated.valid());

    for (Player* p : {&kestrel, &merlin}) {
        EXPECT_EQ(p->game->text().find("ZAssertion"), std::string::npos) << p->game->text();
        EXPECT_EQ(p->game->stop(), 0) << p->game->text();
    }
    EXPECT_EQ(root.stop(), 0) << root.text();
}

// Every "board hash" a copy traced, in order.
std::vector<std::string> boardHashes(GameCopy& game)
{
    std::vector<std::string> out;
    std::string text = game.text();
    std::regex line("(^|\n)board hash ([0-9a-f]+ [0-9]+)\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[2].str());
    return out;
}

TEST_F(MetaLobbyProcess, ThreeCopiesTakeSeatsTickReadyAndTheMasterStartsTheBattle)
{
    // The battle's game server runs on the master's machine, on a port of
    // its own that the lobby hands to the guests with the master's address.
    int battlePort = freeLoopbackPort();
    GameCopy root(gamecopy::rootProgram());
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(
        root, {"--bind", "127.0.0.1", "--port", "0", "--battle-port", std::to_string(battlePort)}, &rootPort))
        << root.text();
    Player kestrel, merlin, wren;
    Player* all[] = {&kestrel, &merlin, &wren};
    const char* handles[] = {"Kestrel", "Merlin", "Wren"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(prepare(*all[i], handles[i], rootPort, battlePort));
        all[i]->game->setOption("boardHashTrace", "1");
    }
    // One after another, so that Kestrel, who comes first, holds the
    // battle port.
    for (Player* p : all) {
        ASSERT_TRUE(start(*p));
        ASSERT_TRUE(p->game->waitForText(CHALLENGE_LOGIN_DONE)) << p->game->text();
    }
    // Each sees the three islands, and the camera comes down onto its own.
    for (Player* p : all) {
        ASSERT_TRUE(gamecopy::waitUntil([&] { return p->countIslands() == 3; }, gamecopy::defaultDeadline))
            << lobbyLines(*p->game);
        ASSERT_TRUE(p->game->waitForText("meta camera at rest")) << lobbyLines(*p->game);
    }

    // Seats by the grid over the room's island: Kestrel the top middle
    // (seat 1, the first in the room: its master), Merlin the bottom middle
    // (seat 0), then Wren, who joins the two, the middle right (seat 3).
    struct Click {
        Player* p;
        int seat;
        int fx6, fy6;  // the click point in sixths of the island
    };
    const Click clicks[] = {{&kestrel, 1, 3, 1}, {&merlin, 0, 3, 5}, {&wren, 3, 5, 3}};
    for (const Click& c : clicks) {
        Rect room;
        ASSERT_TRUE(c.p->scrollToRoom(1, &room)) << lobbyLines(*c.p->game);
        if (c.p == &wren) {
            // Wren's screen: the room with the two seated islands, his own
            // island nearby.
            Shot meta = wren.x->shot("meta-display-three-players");
            EXPECT_TRUE(meta.valid());
        }
        c.p->x->click(room.x + room.w * c.fx6 / 6, room.y + room.h * c.fy6 / 6);
        ASSERT_TRUE(c.p->game->waitForText("seat request: battle 1 seat " + std::to_string(c.seat)))
            << lobbyLines(*c.p->game);
        std::regex seated("lobby player [0-9]+: battle 1 seat " + std::to_string(c.seat));
        for (Player* p : all)
            ASSERT_TRUE(gamecopy::waitUntil(
                [&] {
                    std::string t = p->game->text();
                    return std::regex_search(t, seated);
                },
                gamecopy::defaultDeadline))
                << lobbyLines(*p->game);
    }
    ASSERT_TRUE(kestrel.game->waitForText("battle master of room 1")) << lobbyLines(*kestrel.game);

    // Each ticks the ready box of its own seat in the seat view; once all
    // are ready and linked to the master, the master's seat shows "Start
    // Battle".
    const int seats[] = {1, 0, 3};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(all[i]->clickTraced("seat view: ready box of seat " + std::to_string(seats[i]) + " at"))
            << lobbyLines(*all[i]->game);
    Rect start;
    ASSERT_TRUE(gamecopy::waitUntil([&] { return kestrel.lastTraced("seat view: Start Battle at", &start); },
                                    gamecopy::defaultDeadline))
        << lobbyLines(*kestrel.game) << "\n----\n" << root.text();
    Shot seatView = kestrel.x->shot("seat-view-start-battle");
    EXPECT_TRUE(seatView.valid());
    ASSERT_TRUE(kestrel.clickTraced("seat view: Start Battle at"));
    ASSERT_TRUE(kestrel.game->waitForText("battle start requested in room 1")) << lobbyLines(*kestrel.game);

    // The master hosts, the others join; all three run the battle.
    const gamecopy::Deadline intoBattle = 2 * gamecopy::defaultDeadline;
    for (Player* p : all)
        ASSERT_TRUE(p->game->waitForText("S_BATT_RUNNING", intoBattle)) << p->game->text() << "\n----\n"
                                                                       << root.text();
    EXPECT_NE(root.text().find("hosted by Kestrel"), std::string::npos) << root.text();
    // Each guest's board is one the host held after the same zackets.
    for (Player* guest : {&merlin, &wren})
        EXPECT_TRUE(gamecopy::waitUntil(
            [&] {
                auto h = boardHashes(*kestrel.game), g = boardHashes(*guest->game);
                return !g.empty() && std::find(h.begin(), h.end(), g.back()) != h.end();
            },
            intoBattle))
            << guest->game->text();
    Shot battle = merlin.x->shot("battle-running-guest");
    EXPECT_TRUE(battle.valid());

    for (Player* p : all) {
        EXPECT_EQ(p->game->text().find("ZAssertion"), std::string::npos) << p->game->text();
        EXPECT_EQ(p->game->stop(), 0) << p->game->text();
    }
    EXPECT_EQ(root.stop(), 0) << root.text();
}

}  // namespace
