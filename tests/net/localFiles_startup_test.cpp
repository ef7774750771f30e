// A real copy of the game starting up beside a battle state file: a damaged
// one is refused with a trace line and stays on disk as it was.
#include <gtest/gtest.h>

#include <string>

#include "net/state.h"
#include "tests/support/gameCopy.h"

namespace {

bool stateMachineBuilt() { return stateName(S_FORT_BLANK)[0] != 0; }

}  // namespace

TEST(LocalFilesStartUp, ADamagedStateFileIsRefusedAndKept)
{
    if (!stateMachineBuilt())
        GTEST_SKIP() << "the client state machine is not built";
    struct Case {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"truncated", std::string(600, '\x11'), "is truncated"},
        {"another version", std::string("\x3d\x00\x0a\x00", 4) + std::string(940, '\0'), "is of another version"},
    };
    for (const Case& c : cases) {
        GameCopy game;
        game.setOption("WelcomeGiven", "1");
        // The states it enters show in its output.
        game.setOption("tracelevel", "31");
        game.writeDataFile("!state.dat", c.bytes);
        ASSERT_TRUE(game.start());
        EXPECT_TRUE(game.waitForText(std::string("ERROR in readStateFile: ") , gamecopy::defaultDeadline)) << c.what;
        EXPECT_NE(game.text().find(c.line), std::string::npos) << c.what << "\n" << game.text();
        EXPECT_TRUE(game.waitForText("S_FORT_RUNNING")) << c.what;
        EXPECT_EQ(game.stop(), 0) << game.text();
        EXPECT_EQ(gamecopy::fileText(game.dataDir() + "/!state.dat"), c.bytes) << c.what;
    }
}
