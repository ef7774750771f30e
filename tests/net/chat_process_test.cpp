// Chat between real copies of the game, typed as a person types it: each
// copy on a display of its own, its lines keyed in with xdotool, and what
// every copy showed read back from its chat log (every line that enters
// the chat window is written there).
//  - Three copies in one battle: a line to one player, to two named
//    players and to everybody go through the game server, each arriving
//    once where it is meant to and nowhere else.
//  - Two copies in the lobby: a line goes through quellmar-root.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";
constexpr const char* BATTLE_RUNNING = "S_BATT_RUNNING";

bool stateMachineBuilt() { return stateName(S_META_INIT)[0] != 0; }

// One player: a display, a copy of the game on it, its chat log.
struct Player {
    std::unique_ptr<XSession> x = std::make_unique<XSession>();
    std::unique_ptr<GameCopy> game = std::make_unique<GameCopy>();
    std::string window;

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
            if (gamecopy::waitUntil([&] { return count(line) == 1; }, 15s))
                return line;
        }
        return "";
    }
    // Whether the command line was left open by the last line.
    bool inputOpen() { return said; }
    bool said = false;
    // Enter opens the command line (where it is closed), the text, Enter.
    void say(const std::string& text, bool open)
    {
        x->moveTo(320, 200);
        if (open)
            x->key("Return");
        x->type(text);
        x->key("Return");
        said = true;
    }
};

void prepare(Player& p, const char* handle, int rootPort, int battlePort)
{
    online::goOnline(*p.game, handle, battlePort);
    online::useRootServer(*p.game, rootPort);
    p.game->setOption("chatLog", "chat.log");
    p.game->setOption("sendDebugToChat", "0");
    p.game->setOption("boardHashTrace", "1");
    // The start-up page goes by itself, as a person would close it.
    std::string pages = gamecopy::fileText(p.game->dataDir() + "/missions/tell.txt");
    size_t at = pages.find("\nBlank = ");
    ASSERT_NE(at, std::string::npos);
    size_t end = pages.find('\n', at + 1);
    pages.replace(at + 1, end - at - 1, "Blank = \"Quellmar $Timeout=1,DoNothing,0\"");
    p.game->writeDataFile("missions/tell.txt", pages);
    p.game->setEnvironment("DISPLAY=" + p.x->display());
    p.game->setEnvironment("SDL_VIDEODRIVER=x11");
}

class ChatProcess : public ::testing::Test {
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

    // The line shows in the other copy's chat window.
    // The line shows in the other copy's chat window once it has drawn
    // the next frame: the last of the pane's rows above the command line.
    gamecopy::waitUntil(
        [&] {
            Shot s = osprey.x->shot(std::string());
            return s.valid() && s.count({90, 438, 540, 18}, brightText) > 60;
        },
        20s);
    Shot shot = osprey.x->shot("battle-chat-window");
    ASSERT_TRUE(shot.valid());
    EXPECT_GT(shot.count({90, 438, 540, 18}, brightText), 60) << "the last line in the pane";
    // The pane above the command line (its last 20 rows).
    EXPECT_GT(shot.count({90, 392, 540, 64}, brightText), 150) << "text in the chat pane";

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
