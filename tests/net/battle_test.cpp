// A battle between real copies of the game: quellmar-root seats two lobby
// players in one battle room, the first hosts the battle and the second
// joins it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"

namespace {

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";
constexpr const char* BATTLE_RUNNING = "S_BATT_RUNNING";
const std::regex BOARD_HASH("^board hash ([0-9a-f]+) ([0-9]+)$");

bool stateMachineBuilt() { return stateName(S_META_INIT)[0] != 0; }

// A copy that goes online at start-up through the root server on rootPort,
// under its own handle, and serves or joins battles on battlePort.
void prepareOnline(GameCopy& game, const char* handle, int rootPort, int battlePort)
{
    online::goOnline(game, handle, battlePort);
    game.setOption("boardHashTrace", "1");
    online::useRootServer(game, rootPort);
}

// Every "board hash" line of the output, in order.
std::vector<std::string> boardHashes(GameCopy& game)
{
    std::vector<std::string> out;
    std::string text = game.text();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(at, end - at);
        std::smatch m;
        if (std::regex_match(line, m, BOARD_HASH))
            out.push_back(m[1].str() + " " + m[2].str());
        at = end + 1;
    }
    return out;
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two copies run one battle from the data set's fort: each brings its
// priest, so nobody is out, the battle goes on (each copy writes its battle
// state file on the 10 s timer) and the boards stay equal.
TEST(BattleProcess, HostAndJoinerRunOneBattleThatGoesOn)
{
    GameCopy root(gamecopy::rootProgram());
    if (!gamecopy::programExists(root.program()))
        GTEST_SKIP() << "quellmar-root is not built";
    if (!stateMachineBuilt())
        GTEST_SKIP() << "the client state machine is not built";
    // The battle's game server listens on a port of its own (the lobby
    // hands it out with the host's address), never the default one.
    int battlePort = freeLoopbackPort();
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(
        root, {"--bind", "127.0.0.1", "--port", "0", "--battle", "2", "--battle-port", std::to_string(battlePort)},
        &rootPort))
        << root.text();

    GameCopy host;
    prepareOnline(host, "Kestrel", rootPort, battlePort);
    ASSERT_TRUE(host.start());
    // The host logs in first: the first seat of the room hosts.
    ASSERT_TRUE(host.waitForText(CHALLENGE_LOGIN_DONE));

    GameCopy joiner;
    prepareOnline(joiner, "Merlin", rootPort, battlePort);
    ASSERT_TRUE(joiner.start());
    // The whole way into the battle (room, hosting, joining, the board) is
    // one chain of steps for each copy: on a loaded machine it gets the
    // time of two starts.
    const gamecopy::Deadline intoBattle = 2 * gamecopy::defaultDeadline;
    ASSERT_TRUE(joiner.waitForText(BATTLE_RUNNING, intoBattle)) << host.text();
    ASSERT_TRUE(host.waitForText(BATTLE_RUNNING, intoBattle));
    ASSERT_TRUE(joiner.waitForLine(BOARD_HASH, intoBattle));
    // Each machine hashes its board when a ready mask arrives, after the
    // same zackets: the joiner's board is one the host held.
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] {
            auto h = boardHashes(host), j = boardHashes(joiner);
            return !j.empty() && std::find(h.begin(), h.end(), j.back()) != h.end();
        },
        gamecopy::defaultDeadline));

    std::string hostState = host.dataDir() + "/!state.dat", joinerState = joiner.dataDir() + "/!state.dat";
    EXPECT_TRUE(gamecopy::waitUntil([&] { return isFile(hostState) && isFile(joinerState); },
                                    gamecopy::defaultDeadline));
    for (GameCopy* copy : {&host, &joiner}) {
        EXPECT_EQ(copy->text().find("S_FORT_META_INIT"), std::string::npos) << copy->text();
        // The other player's fort is kept in the data set's battle folder.
        EXPECT_EQ(copy->text().find("Unable to write"), std::string::npos) << copy->text();
        EXPECT_EQ(copy->text().find("S_FORT_BLANK", copy->text().find(BATTLE_RUNNING)), std::string::npos);
    }

    EXPECT_EQ(joiner.stop(), 0);
    EXPECT_EQ(host.stop(), 0);
    EXPECT_EQ(root.stop(), 0) << root.text();
}

}  // namespace
