// The later lessons and the demonstration in the whole game, each in a
// copy of its own: started as the Campaign and Demo pages start them, the
// player's part given through the menus' commands and the piece cursor,
// frames stepped until what is checked shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/Ai.h"
#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "net/state.h"
#include "screens/titleScreen.h"
#include "shell/ConfigInterface.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/ai/lessonPlay.h"
#include "world/unitOrders.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"

using namespace lessonPlay;

namespace {

const char* const startOptions =
    "intro = \"1\"\nWelcomeGiven = \"1\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n";

TutorialMission* runningLesson() { return dynamic_cast<TutorialMission*>(theGuide.mission); }

// Player 2's brain has looked at the board since the given game time.
bool neighbourPlays()
{
    Player* p = getPlayer(2);
    return p && p->brain && p->brain->nextTickTime > 0;
}

}  // namespace

// The demo's step page is its own text (not the value of a key of the same
// name), and neither it nor its event pages ask for a page it lacks; the
// forts are played by the computer.
TEST(LaterLessonsRun, TheDemoShowsItsOwnPageAndNoPageItLacks)
{
    GameCopy copy;
    copy.writeDataFile("options.cfg", startOptions);
    std::string home = copy.home();
    inOwnProcess([&home] {
        StartedGame game;
        ASSERT_TRUE(game.start(home));
        runCommandString("StartDemo,DemoVormRages");
        ASSERT_TRUE(passUntil([] { return pageShown("Demo"); })) << lastPageName() << "\n" << game.trace();
        EXPECT_TRUE(guideIsDemo());
        auto* page = dynamic_cast<DialogGump*>(Gump::bySerial(lastDialogSerial));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->buttonCount, 2) << "the Demo page's Watch and Main menu";
        EXPECT_EQ(page->buttons[1].command, (uint32_t)Cmd::MissionAbort);
        answerPage();  // Watch
        passUntil([] { return false; }, 8);
        TutorialMission* m = runningLesson();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->playerPageMarks[1][4], 0) << "a priest at home from the start was never saved";
        Player* first = getPlayer(1);
        EXPECT_TRUE(first && first->brain) << "the demo's fort is played by the computer";
        std::string trace = game.trace();
        EXPECT_EQ(trace.find("TELL cannot find"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
    });
}

// Lesson 4 from its knowledge to the altar: the sun workshop built from the
// priest's Construct menu and researching the archer and the wind battery
// puts both in the deck (page B); the neighbour's cannon and then its
// archers are taken off the board with the DestroyAt command (pages C and
// D), the cannon researched after the workshop's upgrade; archers from the
// production window wound the free priest the fort holds with no owner, and
// a sun walker from it is sent onto him and carries him off (page E, then F
// at once: the mission fort has its dais), so page G asks for the altar.
// The neighbour plays all along.
TEST(LaterLessonsRun, LessonFourIsPlayedToItsFreePriestWhileTheNeighbourPlays)
{
    GameCopy copy;
    copy.writeDataFile("options.cfg", startOptions);
    std::string home = copy.home();
    inOwnProcess([&home] {
        StartedGame game;
        ASSERT_TRUE(game.start(home));
        runCommandString("MissionBegin,Lesson4");
        ASSERT_TRUE(passUntil([] { return pageShown("A."); })) << lastPageName() << "\n" << game.trace();
        int me = myPlayerId();
        int free = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && s->getType() == TYPE_PRIEST && s->playerId == 0)
                free = sid;
        }
        ASSERT_NE(free, 0) << "a priest of nobody, read from the fort";
        int mine = findPriestOfPlayer(me);
        ASSERT_NE(mine, 0);
        EXPECT_EQ(islandList.islandAt(BoardCoord{squidAt(free)->x, squidAt(free)->y}),
                  islandList.islandAt(BoardCoord{squidAt(mine)->x, squidAt(mine)->y}))
            << "on the player's island";

        // The neighbour's pieces of a type, taken off the board.
        auto destroyTheirs = [me](int type) {
            for (int sid = 1; sid < numSquids; ++sid) {
                Squid* s = squidAt(sid);
                if (s->isFree() || s->isDead() || s->isForm() || s->getType() != type || s->playerId == me ||
                    s->playerId == 0)
                    continue;
                char command[96];
                snprintf(command, sizeof command, "DestroyAt,(%dx%d)%s#%d", (int)s->x, (int)s->y,
                         typeOf(type).name, s->playerId);
                runCommandString(command);
            }
        };
        // The last page the run reaches (a walker sent to the dais with
        // the priest does not set out yet: steps G and H are left open).
        const char* lastPage = "G.";
        std::string steps;
        char moved = 0;
        int waited = 0;
        bool done = passUntil([&] {
            if (steps.empty() || steps.back() != tutorialStep)
                steps += tutorialStep;
            if (pageShown(lastPage))
                return true;
            if (isDialogOpen()) {
                answerPage();
                return false;
            }
            if (cursorHoldsPiece()) {
                dropHeld(homeRect());
                return false;
            }
            int shop = pieceOf(TYPE_SUN_FACTORY, me);
            switch (tutorialStep) {
            case 'A':
                if (!pieceOf(TYPE_WIND_VORTEX, me)) {
                    if (moved != 'V')
                        buildFromPriestMenu(TYPE_WIND_VORTEX);
                    moved = 'V';
                } else if (!shop) {
                    if (moved != 'F')
                        buildFromPriestMenu(TYPE_SUN_FACTORY);
                    moved = 'F';
                } else if (moved != 'R') {
                    researchAt(shop, TYPE_SUN_ARCHER);
                    researchAt(shop, TYPE_WIND_BATTERY);
                    moved = 'R';
                }
                break;
            case 'B': destroyTheirs(TYPE_SUN_CANNON); break;
            case 'C':
                // The workshop's two places hold the archer and the
                // battery: it is upgraded for a third, then the cannon is
                // put into production once the upgrade is done.
                if (shop && moved != 'U') {
                    selectSquid(shop, 1, 0);
                    postCommand(Cmd::Upgrade, 0, shop);
                    moved = 'U';
                } else if (shop && ++waited % 200 == 0) {
                    researchAt(shop, TYPE_SUN_CANNON);
                }
                break;
            case 'D': destroyTheirs(TYPE_SUN_ARCHER); break;
            case 'E': {
                // Archers beside the free priest wound him; then a walker
                // is sent onto him.
                if (++waited % 200 != 0 || squidAt(free)->isFree())
                    break;
                Squid* f = squidAt(free);
                BoardRect near{f->x - 4, f->y - 4, f->x + 4, f->y + 4};
                int want = myTypeCount(TYPE_SUN_ARCHER) < 2 && !isPriestWounded(free) ? TYPE_SUN_ARCHER
                                                                                    : TYPE_SUN_WALKER;
                int walker = pieceOf(TYPE_SUN_WALKER, me);
                if (want == TYPE_SUN_WALKER && walker) {
                    if (isPriestCapturable(free))
                        commandSelectedUnit(walker, f->x, f->y);
                } else if (int c = findContained(myPlayerSid(), CFF_TELEPORT, want, 0)) {
                    pickUpPiece(c, 0);
                    dropHeld(near);
                }
                break;
            }
            default: break;
            }
            return false;
        }, 120);
        EXPECT_TRUE(done) << "steps " << steps << " workshop level "
                          << (pieceOf(TYPE_SUN_FACTORY, me) ? mainSquidAt(pieceOf(TYPE_SUN_FACTORY, me))->getLevel() : -1) << " page " << lastPageName() << " deck "
                          << myDeckHas(TYPE_SUN_ARCHER) << myDeckHas(TYPE_WIND_BATTERY) << myDeckHas(TYPE_SUN_CANNON);
        EXPECT_EQ(steps, "ABCDEFG");
        EXPECT_TRUE(neighbourPlays()) << "the neighbour's brain runs while the player works";
        TutorialMission* m = runningLesson();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->playerPageMarks[me][4], 0) << "the player's priest at home was never saved";
        std::string trace = game.trace();
        EXPECT_EQ(trace.find("TELL cannot find"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
    });
}
