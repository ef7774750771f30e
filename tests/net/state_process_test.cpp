// The built game, started headless in a home of its own, runs from its
// first request into the running blank fort; its trace names every state
// entered (the elapsed-time channel 31).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gameCopy.h"

namespace {

// The states entered, in order, a state polled frame after frame once.
std::vector<std::string> statesEntered(const std::string& trace)
{
    std::vector<std::string> out;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(": S_");
        if (line.empty() || line[0] != '+' || at == std::string::npos)
            continue;
        std::string state = line.substr(at + 2);
        if (out.empty() || out.back() != state || state != "S_GAME_INTRO")
            out.push_back(state);
    }
    return out;
}

// Starts a copy with the elapsed-time trace on, waits (bounded) for the
// running fort, and closes it as a close signal does: its exit code.
int runUntilFortRuns(GameCopy& game)
{
    game.setOption("tracelevel", "31");
    EXPECT_TRUE(game.start());
    EXPECT_TRUE(game.waitForText(": S_FORT_RUNNING\n", std::chrono::milliseconds(180000)));
    return game.stop();
}

TEST(StateProcess, TheGameRunsFromStartUpIntoTheRunningFortAndPlaysTheIntroOnlyOnce)
{
    GameCopy first;
    first.setOption("intro", "0");
    EXPECT_EQ(runUntilFortRuns(first), 0);
    std::vector<std::string> expected = {"S_GAME_STARTUP", "S_GAME_INTRO_DONE", "S_FORT_BLANK", "S_GAME_INIT",
                                         "S_GAME_INTRO",   "S_GAME_INTRO_DONE", "S_FORT_BLANK", "S_FORT_RUNNING"};
    EXPECT_EQ(statesEntered(first.text()), expected);
    // The fort mode serves itself: link 9 runs to its own listener.
    EXPECT_NE(first.text().find("09: initBuffer"), std::string::npos);
    // With the introduction seen (intro 1), a start goes straight to the fort.
    GameCopy second;
    EXPECT_EQ(runUntilFortRuns(second), 0);
    expected = {"S_GAME_STARTUP", "S_GAME_INTRO_DONE", "S_FORT_BLANK", "S_FORT_RUNNING"};
    EXPECT_EQ(statesEntered(second.text()), expected);
    EXPECT_EQ(second.text().find("ERROR"), std::string::npos) << second.text();
}

}  // namespace
