// Two real copies on one machine given the same game-server port: the one
// that holds the port keeps it, and the other, told by its lobby to host a
// battle, says so and goes back to its fort instead of running a battle
// nobody could reach.
#include <gtest/gtest.h>

#include <string>

#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"

namespace {

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";

bool stateMachineBuilt() { return stateName(S_META_INIT)[0] != 0; }

TEST(ServerPortProcess, AHostWhosePortIsTakenDoesNotStartItsBattle)
{
    GameCopy firstRoot(gamecopy::rootProgram()), secondRoot(gamecopy::rootProgram());
    if (!gamecopy::programExists(firstRoot.program()) || !gamecopy::programExists(gamecopy::gameProgram()))
        GTEST_SKIP() << "the game or quellmar-root is not built";
    if (!stateMachineBuilt())
        GTEST_SKIP() << "the client state machine is not built";
    const int port = freeLoopbackPort();
    const std::string serving = "Serving on port " + std::to_string(port);

    // The first copy waits in a lobby that starts no battle; in the lobby a
    // copy serves on its game-server port.
    int firstRootPort = 0;
    ASSERT_TRUE(online::startRootServer(firstRoot, {"--bind", "127.0.0.1", "--port", "0"}, &firstRootPort))
        << firstRoot.text();
    GameCopy holder;
    online::goOnline(holder, "Kestrel", port);
    online::useRootServer(holder, firstRootPort);
    ASSERT_TRUE(holder.start());
    ASSERT_TRUE(holder.waitForText("S_META_CHAL_CONNECTED")) << holder.text();
    ASSERT_TRUE(holder.waitForText(serving)) << holder.text();
    EXPECT_EQ(holder.text().find("ERROR in serveOnPort"), std::string::npos) << holder.text();

    // The second copy's lobby seats it alone in a battle that it hosts.
    int secondRootPort = 0;
    ASSERT_TRUE(online::startRootServer(
        secondRoot, {"--bind", "127.0.0.1", "--port", "0", "--battle", "1", "--battle-port", std::to_string(port)},
        &secondRootPort))
        << secondRoot.text();
    GameCopy host;
    online::goOnline(host, "Merlin", port);
    online::useRootServer(host, secondRootPort);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.waitForText(CHALLENGE_LOGIN_DONE)) << host.text();
    // Its lobby already could not listen; hosting tries again and gives up.
    ASSERT_TRUE(host.waitForText("ERROR in serveOnPort: cannot listen on TCP port " + std::to_string(port)))
        << host.text();
    ASSERT_TRUE(host.waitForText("ERROR in S_BATT_INIT: the game server cannot serve on port " +
                                 std::to_string(port), 2 * gamecopy::defaultDeadline))
        << host.text();
    std::string text = host.text();
    size_t init = text.find("ERROR in S_BATT_INIT");
    ASSERT_TRUE(host.waitForText("S_FORT_BLANK", gamecopy::defaultDeadline, init)) << host.text();
    text = host.text();
    EXPECT_EQ(text.find("S_BATT_CONNECT"), std::string::npos) << text;
    EXPECT_EQ(text.find("S_BATT_RUNNING"), std::string::npos) << text;

    // The copy that holds the port is still serving in its lobby, and it
    // never saw the other copy come to it.
    EXPECT_TRUE(holder.running());
    EXPECT_EQ(holder.text().find("Merlin"), std::string::npos) << holder.text();

    EXPECT_EQ(host.stop(), 0) << host.text();
    EXPECT_EQ(holder.stop(), 0) << holder.text();
    EXPECT_EQ(secondRoot.stop(), 0) << secondRoot.text();
    EXPECT_EQ(firstRoot.stop(), 0) << firstRoot.text();
}

}  // namespace
