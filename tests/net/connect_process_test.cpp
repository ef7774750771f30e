// A real copy of the game goes online against a real root server: it logs
// in to the root server and then to its lobby, once through the root list
// and once through the LAN search, and a LAN search that finds no server
// starts one of its own, which ends with the game.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The running processes whose parent is `parent` and whose program is
// named so (read from /proc/N/stat: "N (comm) state ppid ...").
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name)
{
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc)
        return out;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::string comm = stat.substr(open + 1, close - open - 1);
        char state = 0;
        long ppid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent && state != 'Z' &&
            comm == name.substr(0, 15))
            out.push_back((pid_t)pid);
    }
    closedir(proc);
    return out;
}

TEST(ConnectProcess, LanSearchStartsALocalRootServerThatEndsWithTheGame)
{
    if (!gamecopy::programExists(gamecopy::rootProgram()))
        GTEST_SKIP() << "quellmar-root is not built";
    if (!onlineClientBuilt())
        GTEST_SKIP() << "the client state machine or its fort files are not built";

    GameCopy game;
    online::goOnline(game, "Kestrel", freeLoopbackPort());
    // No server answers the search on this loopback port, so the game
    // becomes the local server: it starts quellmar-root from its home,
    // which takes the game's ports from the same option file.
    game.setOption("curServer", "-1");
    game.setOption("useIPAsLanProtocol", "1");
    game.setOption("rootServerBroadcastPort", std::to_string(freeLoopbackUdpPort()));
    game.setOption("rootServerBasePort", std::to_string(freeLoopbackPort()));
    game.setOption("lanSearchAddress", "127.255.255.255");
    ASSERT_EQ(symlink(gamecopy::rootProgram().c_str(), (game.home() + "/quellmar-root").c_str()), 0);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForText("S_META_LAUNCH_SERVER")) << game.text();
    ASSERT_TRUE(game.waitForText(CHALLENGE_LOGIN_DONE)) << game.text();
    std::vector<pid_t> servers = childrenNamed(game.pid(), "quellmar-root");
    ASSERT_EQ(servers.size(), 1u) << game.text();

    // Closing the game ends the server it started, cleanly, before the
    // game itself ends (the copy's own clean-up would kill it later).
    EXPECT_EQ(game.stop(), 0) << game.text();
    std::string out = game.text();
    EXPECT_NE(out.find("quellmar-root: stopping"), std::string::npos) << out;
    EXPECT_NE(out.find("Stopped the local root server " + std::to_string(servers[0]) + ": exit status 0"),
              std::string::npos)
        << out;
    EXPECT_NE(kill(servers[0], 0), 0) << "the server still runs";
}

}  // namespace
