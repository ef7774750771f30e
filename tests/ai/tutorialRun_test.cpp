// The tutorial's lessons in the whole game, each in a copy of its own:
// started as the Campaign page starts them, each lesson's battle comes up
// with the lesson's money on its board and its first step's page over it,
// naming only pages the data set holds; the first lesson's first objective
// is met by its page's own button.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/VeltType.h"
#include "core/Player.h"
#include "core/money.h"
#include "gumps/ButtonGump.h"
#include "gumps/Gump.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/commands.h"
#include "screens/titleScreen.h"
#include "screens/ui.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"
#include "shell/options.h"
#include "lessonPlay.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"
#include "world/priest.h"
#include "world/worldServices.h"

namespace {

using lessonPlay::passUntil;
using lessonPlay::StartedGame;

// The options of a player who has seen the introduction and the welcome.
const char* const startOptions =
    "intro = \"1\"\nWelcomeGiven = \"1\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n";

bool stepPageShown(char step)
{
    char page[3] = {step, '.', 0};
    return isDialogOpen() && strcmp(lastPageName(), page) == 0;
}

}  // namespace

TEST(TutorialRun, EachLessonStartsOnItsBoardWithItsMoneyAndFirstPage)
{
    // The neighbour is player 2, played by the computer; its pieces are
    // those its lesson's steps ask the player to meet.
    struct Lesson {
        const char* name;
        int number;
        float money;
        bool neighbour;
        int enemyTypes[3];
    } lessons[] = {
        {"Lesson1", 1, 150, false, {}},
        {"Lesson2", 2, 3500, false, {}},
        {"Lesson3", 3, 3000, true, {}},
        {"Lesson4", 4, 4000, true, {TYPE_SUN_CANNON, TYPE_SUN_ARCHER}},
        {"Lesson5", 5, 5000, true, {TYPE_THUNDER_CANNON, TYPE_SUN_AVIARY}},
        {"Lesson6", 6, 5000, true, {TYPE_SUN_ARCHER, TYPE_SUN_AVIARY, TYPE_THUNDER_CANNON}},
    };
    for (const Lesson& lesson : lessons) {
        SCOPED_TRACE(lesson.name);
        // A home and data set of its own: options another start left in
        // the build's data set must not decide where this one begins.
        GameCopy copy;
        copy.writeDataFile("options.cfg", startOptions);
        std::string home = copy.home();
        inOwnProcess([&lesson, &home] {
            // The start-up runs into the blank fort; its page and the title
            // screen are put away, as the player's choice of Campaign does;
            // the lesson's server on a port of its own.
            StartedGame game;
            ASSERT_TRUE(game.start(home));

            // The Campaign page's entry posts the lesson's start.
            runCommandString(("MissionBegin," + std::string(lesson.name)).c_str());
            bool shown = passUntil([] { return stepPageShown('A'); });
            ASSERT_TRUE(shown) << lastPageName() << " phase " << (theGuide.mission ? theGuide.mission->phase : -1)
                               << " step " << tutorialStep << "\n" << game.trace().substr(0, 6000);
            auto* m = dynamic_cast<TutorialMission*>(theGuide.mission);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(currentTutorial, lesson.number);
            EXPECT_TRUE(inBattleMode && curState.state == S_BATT_RUNNING) << stateName(curState.state);
            EXPECT_EQ(getMoney(myPlayerId()), lesson.money) << "the lesson's money on its running board";
            int neighbour = myPlayerId() + 1;
            Player* other = getPlayer(neighbour);
            EXPECT_EQ(other && other->brain && findPriestOfPlayer(neighbour), lesson.neighbour)
                << "a neighbour with its priest, played by the computer";
            for (int type : lesson.enemyTypes) {
                if (type) {
                    EXPECT_GT(typeCount(type) - myTypeCount(type), 0) << typeOf(type).name;
                }
            }
            if (lesson.number == 3 || lesson.number == 4) {
                // The priest of nobody that the last steps have a walker pick up.
                bool ofNobody = false;
                for (int i = 0; priestAt(i); ++i)
                    ofNobody = ofNobody || squidAt(priestAt(i))->playerId == 0;
                EXPECT_TRUE(ofNobody) << "a priest of nobody";
            }
            if (lesson.number == 3) {
                EXPECT_GT(myTypeCount(TYPE_WIND_VORTEX), 0) << "the player's home, so bridges reach the neighbour";
                EXPECT_GE(myTypeCount(TYPE_SUN_WALKER), 1) << "a walker for the nugget";
            }
            if (lesson.number == 5) {
                EXPECT_GT(typeCount(TYPE_WIND_VORTEX), 0) << "the player's vortex: no lost-vortex page over A";
            }

            if (lesson.number == 1) {
                // Page A's one button brings the view home: the objective
                // is met, and step B's page follows once the clock runs.
                auto* page = dynamic_cast<DialogGump*>(Gump::bySerial(lastDialogSerial));
                ASSERT_NE(page, nullptr);
                ASSERT_GE(page->buttonCount, 1);
                page->handleEvent(Cmd::ButtonPress, page->buttons[0].button->serial, 0);
                EXPECT_TRUE(passUntil([] { return stepPageShown('B'); })) << lastPageName();
                EXPECT_EQ(tutorialStep, 'B');
            }
            std::string trace = game.trace();
            // Every step page is in the data; an event page a lesson has no
            // text for (its own priest on its own island) shows nothing.
            EXPECT_FALSE(std::regex_search(trace, std::regex("TELL cannot find \"[A-Z]\\.\""))) << trace;
            EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
        });
    }
}
