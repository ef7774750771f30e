// Three real copies in one battle lose the copy that holds the game-server
// role (killed outright): the next player takes the role over, the third
// rejoins it, and the battle goes on with equal boards.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/template.h"
#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"

namespace {

constexpr const char* CHALLENGE_LOGIN_DONE = "Received ZChalLoginReply, code=1";
constexpr const char* BATTLE_RUNNING = "S_BATT_RUNNING";
const std::regex BOARD_HASH("^board hash ([0-9a-f]+) ([0-9]+)$");
const std::regex STATE_LINE("(S_[A-Z_]+)");

bool stateMachineBuilt() { return stateName(S_META_INIT)[0] != 0; }

void prepareOnline(GameCopy& game, const char* handle, int rootPort, int battlePort)
{
    online::goOnline(game, handle, battlePort);
    game.setOption("boardHashTrace", "1");
    online::useRootServer(game, rootPort);
}

// The lines of the output from `from` on that match the pattern: the first
// group of each (both groups for two).
std::vector<std::string> matches(GameCopy& game, const std::regex& pattern, size_t from = 0)
{
    std::vector<std::string> out;
    std::string text = game.text();
    size_t at = from;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(at, end - at);
        std::smatch m;
        if (std::regex_search(line, m, pattern))
            out.push_back(m.size() > 2 ? m[1].str() + " " + m[2].str() : m[1].str());
        at = end + 1;
    }
    return out;
}

std::vector<std::string> boardHashes(GameCopy& game, size_t from = 0) { return matches(game, BOARD_HASH, from); }

// The states a copy entered from `from` on, each once in a row.
std::vector<std::string> states(GameCopy& game, size_t from)
{
    std::vector<std::string> out;
    for (const std::string& s : matches(game, STATE_LINE, from))
        if (out.empty() || out.back() != s)
            out.push_back(s);
    return out;
}

// What a copy's battle state file holds of the battle going on.
constexpr uint32_t LOGGED_IN_FLAG = 0x1, HOST_FLAG = 0x8;
struct StateFile {
    long savedAt = 0;
    uint32_t timerMark = 0;
    uint32_t flags[9] = {};  // by player id
};

uint32_t u32At(const std::string& b, size_t at)
{
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

bool readSavedBattle(GameCopy& game, StateFile* out)
{
    std::string b = gamecopy::fileText(game.dataDir() + "/!state.dat");
    if (b.size() != 944 || u32At(b, 0) != (10u << 16) + 62u)
        return false;
    out->savedAt = (int32_t)u32At(b, 264);
    out->timerMark = u32At(b, 940);
    for (int id = 1; id <= 8; ++id)
        out->flags[id] = u32At(b, 272 + (id - 1) * 82 + 68);
    return true;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += w + " ";
    return out;
}

TEST(ServerLossProcess, SurvivorsMoveToTheNextPlayerAndTheBattleGoesOn)
{
    GameCopy root(gamecopy::rootProgram());
    if (!gamecopy::programExists(root.program()))
        GTEST_SKIP() << "quellmar-root is not built";
    if (!stateMachineBuilt())
        GTEST_SKIP() << "the client state machine is not built";
    int rootPort = 0;
    ASSERT_TRUE(online::startRootServer(root, {"--bind", "127.0.0.1", "--port", "0", "--battle", "3"}, &rootPort))
        << root.text();
    int battlePort = freeLoopbackPort();

    // Login order gives the seats: the first hosts, the second is next in
    // line for the game-server role.
    GameCopy host, second, third;
    prepareOnline(host, "Kestrel", rootPort, battlePort);
    prepareOnline(second, "Merlin", rootPort, battlePort);
    prepareOnline(third, "Osprey", rootPort, battlePort);
    int countedBefore = online::battlesCounted(second);
    ASSERT_GE(countedBefore, 0);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.waitForText(CHALLENGE_LOGIN_DONE));
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForText(CHALLENGE_LOGIN_DONE));
    ASSERT_TRUE(third.start());
    for (GameCopy* copy : {&host, &second, &third})
        ASSERT_TRUE(copy->waitForText(BATTLE_RUNNING)) << host.text();
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] {
            auto h = boardHashes(host), s = boardHashes(second), t = boardHashes(third);
            return !h.empty() && !s.empty() && !t.empty() && h.back() == s.back() && s.back() == t.back();
        },
        gamecopy::defaultDeadline));

    // The game server is lost only once the battle runs on every copy.
    ASSERT_TRUE(gamecopy::waitUntil(
        [&] { return online::battlesCounted(second) > countedBefore && online::battlesCounted(third) > countedBefore; },
        gamecopy::defaultDeadline));
    size_t secondFrom = second.mark(), thirdFrom = third.mark();
    EXPECT_EQ(host.kill9(), 137);

    // Merlin is next after the lost host: it takes the role over, and
    // Osprey rejoins it.
    EXPECT_TRUE(second.waitForText("Server takeover", gamecopy::defaultDeadline, secondFrom)) << second.text();
    EXPECT_TRUE(third.waitForText("Server down, reconnecting to new server Merlin", gamecopy::defaultDeadline,
                                  thirdFrom))
        << third.text();
    EXPECT_TRUE(second.waitForText(BATTLE_RUNNING, gamecopy::defaultDeadline, secondFrom));
    EXPECT_TRUE(third.waitForText(BATTLE_RUNNING, gamecopy::defaultDeadline, thirdFrom));
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] {
            auto s = boardHashes(second, secondFrom), t = boardHashes(third, thirdFrom);
            return !s.empty() && !t.empty() && s.back() == t.back();
        },
        gamecopy::defaultDeadline))
        << joined(boardHashes(second, secondFrom)) << "/ " << joined(boardHashes(third, thirdFrom));

    EXPECT_EQ(second.text().find("S_FORT_", secondFrom), std::string::npos) << joined(states(second, secondFrom));
    EXPECT_EQ(third.text().find("S_FORT_", thirdFrom), std::string::npos) << joined(states(third, thirdFrom));

    // The battle goes on under the new game server: its login wait ends,
    // and each survivor's next battle state file names Merlin as the one
    // host, with both survivors logged in and the old server not.
    ASSERT_TRUE(second.waitForText("Creating initial geysers", gamecopy::defaultDeadline, secondFrom));
    for (GameCopy* copy : {&second, &third}) {
        StateFile before, saved;
        readSavedBattle(*copy, &before);
        EXPECT_TRUE(gamecopy::waitUntil(
            [&] { return readSavedBattle(*copy, &saved) && saved.savedAt > before.savedAt && saved.timerMark == 0; },
            gamecopy::defaultDeadline));
        EXPECT_EQ(saved.flags[1] & (HOST_FLAG | LOGGED_IN_FLAG), 0u);
        EXPECT_EQ(saved.flags[2] & (HOST_FLAG | LOGGED_IN_FLAG), HOST_FLAG | LOGGED_IN_FLAG);
        EXPECT_EQ(saved.flags[3] & (HOST_FLAG | LOGGED_IN_FLAG), LOGGED_IN_FLAG);
        EXPECT_TRUE(copy->running());
        EXPECT_EQ(copy->text().find("S_FORT_", copy == &second ? secondFrom : thirdFrom), std::string::npos);
    }

    EXPECT_EQ(third.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(root.stop(), 0) << root.text();
}

}  // namespace
