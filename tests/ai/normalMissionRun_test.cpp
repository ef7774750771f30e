// The campaign's first mission in the whole game, in a copy of its own:
// started as the Campaign page starts it, its start money and deadline
// are those of its file on the board of its running battle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ai/guide.h"
#include "ai/normalMission.h"
#include "core/Player.h"
#include "core/money.h"
#include "net/state.h"
#include "gumps/Gump.h"
#include "screens/DialogGump.h"
#include "screens/titleScreen.h"
#include "screens/ui.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"
#include "shell/options.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"

TEST(NormalMissionRun, TheFirstMissionStartsWithItsMoneyAndDeadlineOnTheRunningBoard)
{
    // A home and data set of its own: options another start left in the
    // build's data set must not decide where this one begins.
    GameCopy copy;
    copy.writeDataFile("options.cfg",
                       "intro = \"1\"\nWelcomeGiven = \"1\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n");
    std::string home = copy.home();
    inOwnProcess([&home] {
        setenv("HOME", home.c_str(), 1);
        FILE* quiet = tmpfile();
        traceStream = quiet;
        ASSERT_EQ(startUp(home), 1);
        gameServerPort = freeLoopbackPort();  // its battle's server on a port of its own
        pushInputEvent(' ', 0, 0);
        int exitCode = 0;
        // The start-up runs into the blank fort; its page and the title
        // screen are put away, as the player's choice of Campaign does.
        for (int i = 0; i < 400 && curState.state != S_FORT_RUNNING; ++i)
            ASSERT_EQ(mainLoopPass(&exitCode), 1);
        ASSERT_EQ(curState.state, S_FORT_RUNNING);
        closeDialog(lastDialogSerial);
        if (Gump* title = titleScreenSerial ? Gump::bySerial(titleScreenSerial) : nullptr)
            title->kill();

        // The Campaign page's entry posts the mission's start.
        runCommandString("MissionBegin,Foothold");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        auto mission = [] { return dynamic_cast<NormalMission*>(theGuide.mission); };
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(mainLoopPass(&exitCode), 1);
            if (mission() && mission()->phase == 0 && isDialogOpen())
                closeDialog(lastDialogSerial);  // the objective read, its OK pressed
            if (mission() && mission()->phase >= 4)
                break;
        }
        ASSERT_NE(mission(), nullptr);
        ASSERT_EQ(mission()->phase, 4);
        EXPECT_TRUE(inBattleMode && curState.state == S_BATT_RUNNING) << stateName(curState.state);
        EXPECT_EQ(getMoney(myPlayerId()), 1500.0f) << "the start money of the mission file";
        DeadlineCriterion* end = nullptr;
        for (Criterion* c : mission()->criteria)
            if (auto* d = dynamic_cast<DeadlineCriterion*>(c))
                end = d;
        ASSERT_NE(end, nullptr);
        double left = end->endTime - FullTime::gameTime();
        EXPECT_GT(left, 890.0) << "the fifteen minutes run from the battle's start";
        EXPECT_LE(left, 900.0);
        // A few more frames of the battle keep the money.
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(mainLoopPass(&exitCode), 1);
        EXPECT_EQ(getMoney(myPlayerId()), 1500.0f);
        theGuide.stop();
        shutDown();
        traceStream = nullptr;
        fclose(quiet);
    });
}
