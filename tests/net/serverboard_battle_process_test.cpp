// Two real copies of the game meet in a battle that a real root server
// seats them in: the first hosts it, the second joins it over TCP on
// 127.0.0.1.  Both trace the hash of the board they share; after the
// joiner's login exchange the two are the same.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"

namespace {

bool stateMachineBuilt() { return stateName(S_BATT_INIT)[0] != 0; }

// A copy that goes online and takes the root server at rootPort from its
// list; the battle's game server is on battlePort.
void goOnline(GameCopy& game, const char* handle, int rootPort, int battlePort)
{
    online::goOnline(game, handle, battlePort);
    game.setOption("boardHashTrace", "1");
    // A broken invariant of the world is reported and the copy goes on: the
    // board comparison is the subject here.
    game.setOption("throwExceptionOnAssert", "0");
    online::useRootServer(game, rootPort);
}

// The hash lines a copy traced, in order.
std::vector<std::string> hashLines(GameCopy& game)
{
    std::vector<std::string> out;
    std::string text = game.text();
    std::regex line("board hash ([0-9a-f]{16} [0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST(ServerBoardProcess, JoinerHoldsTheHostsBoardAfterTheExchange)
{
    GameCopy root(gamecopy::rootProgram());
    if (!gamecopy::programExists(root.program()))
        GTEST_SKIP() << "quellmar-root is not built";
    if (!stateMachineBuilt())
        GTEST_SKIP() << "the client state machine is not built";
    int battlePort = gamecopy::freeLoopbackPort();
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(root,
                          {"--port", "0", "--bind", "127.0.0.1", "--battle", "2", "--battle-port",
                           std::to_string(battlePort)},
                          &rootPort))
        << root.text();

    GameCopy host, joiner;
    goOnline(host, "Kestrel", rootPort, battlePort);
    goOnline(joiner, "Merlin", rootPort, battlePort);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.waitForText("Received ZChalLoginReply, code=1"));
    ASSERT_TRUE(joiner.start());

    // Every machine hashes its board when a ready mask arrives (the host on
    // its own loop-back link too), right after the same zackets: the
    // joiner's first board is one the host held.
    ASSERT_TRUE(joiner.waitForText("board hash "));
    std::string first = hashLines(joiner).front();
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] {
            for (const std::string& h : hashLines(host))
                if (h == first)
                    return true;
            return false;
        },
        gamecopy::defaultDeadline))
        << first << "\n" << host.text();
    EXPECT_EQ(joiner.text().find("ERROR in handleFortDataPacket"), std::string::npos);
    EXPECT_EQ(host.text().find("ERROR in handleLoginRequest"), std::string::npos);

    EXPECT_EQ(joiner.stop(), 0) << joiner.text();
    EXPECT_EQ(host.stop(), 0) << host.text();
    EXPECT_EQ(root.stop(), 0) << root.text();
}

}  // namespace
