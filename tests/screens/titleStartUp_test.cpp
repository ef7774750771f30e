// A start of the whole game, with the introduction already seen: the blank
// fort it comes to shows its own page, or the welcome page while the
// welcome has not been given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gumps/ButtonGump.h"
#include "net/state.h"
#include "screens/titleScreen.h"
#include "screens/ui.h"
#include "game/ClientMain.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"

TEST(TitleScreenStartUp, TheBlankFortOfAStartShowsItsPageOrTheWelcome)
{
    for (const char* welcomeGiven : {"1", "0"}) {
        SCOPED_TRACE(std::string("WelcomeGiven ") + welcomeGiven);
        GameCopy home;  // only its private home and data set
        home.writeDataFile("options.cfg", std::string("intro = \"1\"\nWelcomeGiven = \"") + welcomeGiven +
                                              "\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n");
        std::string dir = home.home();
        bool welcome = welcomeGiven[0] == '0';
        inOwnProcess([&] {
            setenv("HOME", dir.c_str(), 1);
            FILE* captured = tmpfile();
            traceStream = captured;
            ASSERT_EQ(startUp(dir), 1);
            pushInputEvent(' ', 0, 0);  // skips the title pictures
            int exitCode = 0;
            for (int pass = 0; pass < 200 && curState.state != S_FORT_RUNNING; ++pass)
                ASSERT_EQ(mainLoopPass(&exitCode), 1);
            ASSERT_EQ(curState.state, S_FORT_RUNNING);
            // A few frames more: nothing of the start takes it away again.
            for (int pass = 0; pass < 5; ++pass)
                ASSERT_EQ(mainLoopPass(&exitCode), 1);
            // The first start shows the Welcome page, every later one the
            // blank fort's own page "Blank" (its first button leads back to
            // the fort), not the title screen that the word BLANK opens.
            EXPECT_STREQ(lastPageName(), welcome ? "Welcome" : "Blank");
            Gump* page = Gump::bySerial(lastDialogSerial);
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisible());
            EXPECT_EQ(Gump::modalTop, page);
            EXPECT_EQ(titleScreenSerial, 0);
            shutDown();
            traceStream = nullptr;
            if (captured)
                fclose(captured);
        });
    }
}
