// A real copy of the game goes online against a real root server: it logs
// in to the root server and then to its lobby, once through the root list
// and once through the LAN search.
#include <gtest/gtest.h>

#include <string>

#include "net/localFiles.h"
#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"

namespace {

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";

// Whether this build holds the client state machine that walks the logins
// and the fort files that give the copy its handle.
bool onlineClientBuilt() { return stateName(S_META_INIT)[0] != 0 && stateFilePath()[0] != 0; }

TEST(ConnectProcess, ClientLogsInThroughTheRootServerAndKeepsItsList)
{
    GameCopy root(gamecopy::rootProgram());
    if (!gamecopy::programExists(root.program()))
        GTEST_SKIP() << "quellmar-root is not built";
    if (!onlineClientBuilt())
        GTEST_SKIP() << "the client state machine or its fort files are not built";
    int port = 0;
    ASSERT_TRUE(online::startRootServer(root, {"--port", "0", "--bind", "127.0.0.1", "--name", "Listed Root"}, &port))
        << root.text();

    GameCopy game;
    online::goOnline(game, "Kestrel", freeLoopbackPort());
    online::useRootServer(game, port);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForText(CHALLENGE_LOGIN_DONE));
    // The root server's own list reached the saved copy of the list.
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] { return gamecopy::fileText(game.dataDir() + "/!rootservers.dat").find("Listed Root") != std::string::npos; },
        gamecopy::defaultDeadline))
        << gamecopy::fileText(game.dataDir() + "/!rootservers.dat");
    EXPECT_EQ(game.text().find("ERROR in handleRootReply"), std::string::npos);
    EXPECT_EQ(game.stop(), 0) << game.text();
    EXPECT_EQ(root.stop(), 0) << root.text();
}

TEST(ConnectProcess, LanSearchFindsARunningLanRootServer)
{
    GameCopy root(gamecopy::rootProgram());
    if (!gamecopy::programExists(root.program()))
        GTEST_SKIP() << "quellmar-root is not built";
    if (!onlineClientBuilt())
        GTEST_SKIP() << "the client state machine or its fort files are not built";
    int port = 0, lanPort = 0;
    ASSERT_TRUE(online::startRootServer(root, {"lan", "--port", "0", "--lan-port", "0"}, &port, &lanPort)) << root.text();

    GameCopy game;
    online::goOnline(game, "Kestrel", freeLoopbackPort());
    // The search on loopback only: its broadcast address there.
    game.setOption("curServer", "-1");
    game.setOption("useIPAsLanProtocol", "1");
    game.setOption("rootServerBroadcastPort", std::to_string(lanPort));
    game.setOption("lanSearchAddress", "127.255.255.255");
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForText(CHALLENGE_LOGIN_DONE));
    EXPECT_EQ(game.stop(), 0) << game.text();
    EXPECT_EQ(root.stop(), 0) << root.text();
}

}  // namespace
