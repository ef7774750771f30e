// The later lessons and the demonstration in the whole game, each in a
// copy of its own: started as the Campaign and Demo pages start them, the
// player's part given through the menus' commands and the piece cursor,
// frames stepped until what is checked shows.
#include <gtest/gtest.h>

#include <cmath>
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
#include "world/carrier.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"

using namespace lessonPlay;

namespace {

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
    inLessonCopy([](const std::string& home) {
        StartedGame game;
        ASSERT_TRUE(beginAt(game, home, "StartDemo,DemoVormRages", "Demo"));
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
        expectNoFault(game.trace());
    });
}

// Lesson 4 from its knowledge to its Success: the sun workshop built from
// the priest's Construct menu and researching the archer and the wind
// battery puts both in the deck (page B); the neighbour's cannon and then
// its archers are taken off the board with the DestroyAt command (pages C
// and D), the cannon researched after the workshop's upgrade; archers from
// the production window wound the free priest the fort holds with no owner,
// and a sun walker from it is sent onto him and carries him off (page E,
// then F at once: the mission fort has its dais); the walker sent onto the
// dais sets the captive down on the altar (page G), and the player's priest
// sent onto the dais burns its five rungs, one rune after another, and the
// sacrifice is done (page H, then Success). The neighbour plays all along.
// The ceremony alone takes a minute of game time.
TEST(LongLaterLessonsRun, LessonFourIsPlayedToItsSuccessWhileTheNeighbourPlays)
{
    inLessonCopy([](const std::string& home) {
        StartedGame game;
        ASSERT_TRUE(beginAt(game, home, "MissionBegin,Lesson4", "A."));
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
        const char* lastPage = "Success";
        std::string steps;
        char moved = 0;
        int waited = 0;
        bool done = passUntil([&] {
            noteStep(steps);
            if (Turn t = answerOrDrop(lastPage); t != Turn::Free)
                return t == Turn::Ended;
            int shop = pieceOf(TYPE_SUN_FACTORY, me);
            switch (tutorialStep) {
            case 'A': vortexShopAndResearch(moved, TYPE_SUN_FACTORY, TYPE_SUN_ARCHER, TYPE_WIND_BATTERY); break;
            case 'B': destroyOthersOf(TYPE_SUN_CANNON, false); break;
            case 'C':
                // The workshop's two places hold the archer and the
                // battery: it is upgraded for a third, then the cannon is
                // put into production once the upgrade is done.
                upgradeThenResearch(moved, waited, shop, TYPE_SUN_CANNON);
                break;
            case 'D': destroyOthersOf(TYPE_SUN_ARCHER, false); break;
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
            case 'G': {
                // The walker with the captive is sent onto the dais, and
                // again while it stands idle with him.
                if (moved == 'G' && ++waited % 200 != 0)
                    break;
                moved = 'G';
                int dais = pieceOf(TYPE_DAIS, me);
                for (int sid = FIRST_SERVER_SID; sid < numSquids && dais; ++sid) {
                    Squid* s = squidAt(sid);
                    if (!s->isFree() && !s->isForm() && s->getType() == TYPE_SUN_WALKER && s->playerId == me &&
                        findContained(sid, CFF_CARGO, TYPE_PRIEST, 0) && !hasPathProcess(sid)) {
                        commandSelectedUnit(sid, squidAt(dais)->x, squidAt(dais)->y);
                        break;
                    }
                }
                break;
            }
            case 'H': {
                // The player's priest is sent onto the dais once; the
                // ceremony walks him from rung to rung. He is sent again
                // only when he stands idle away from the dais.
                int dais = pieceOf(TYPE_DAIS, me);
                int priest = findPriestOfPlayer(me);
                if (!dais || !priest || hasPathProcess(priest))
                    break;
                Squid* p = squidAt(priest);
                Squid* d = squidAt(dais);
                bool away = std::fabs(p->x - d->x) > 6 || std::fabs(p->y - d->y) > 6;
                if (moved != 'S' || (away && ++waited % 600 == 0)) {
                    commandSelectedUnit(priest, d->x, d->y);
                    moved = 'S';
                }
                break;
            }
            default: break;
            }
            return false;
        }, 240);
        EXPECT_TRUE(done) << "steps " << steps << " workshop level "
                          << (pieceOf(TYPE_SUN_FACTORY, me) ? mainSquidAt(pieceOf(TYPE_SUN_FACTORY, me))->getLevel() : -1) << " page " << lastPageName() << " deck "
                          << myDeckHas(TYPE_SUN_ARCHER) << myDeckHas(TYPE_WIND_BATTERY) << myDeckHas(TYPE_SUN_CANNON);
        EXPECT_EQ(steps, "ABCDEFGHI");
        EXPECT_TRUE(neighbourPlays()) << "the neighbour's brain runs while the player works";
        TutorialMission* m = runningLesson();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->playerPageMarks[me][4], 0) << "the player's priest at home was never saved";
        expectNoFault(game.trace());
    });
}

// Lesson 6 to its Success: the wind vortex and the wind workshop from the
// priest's Construct menu, the balloon and the battery researched there and
// dropped beside the vortex, whose wind they need (page B); the fort's
// walker sent to the geyser of the home island brings a Vorm crystal home
// (page C); the wind archer the lesson teaches is researched after the
// workshop's upgrade and dropped (pages D and E); the neighbour's sun
// archers, aviary and thunder cannon are taken off the board with the
// DestroyAt command (Success). The neighbour plays all along.
TEST(LaterLessonsRun, LessonSixIsPlayedToItsSuccessWhileTheNeighbourPlays)
{
    inLessonCopy([](const std::string& home) {
        StartedGame game;
        ASSERT_TRUE(beginAt(game, home, "MissionBegin,Lesson6", "A."));
        int me = myPlayerId();
        // Drops the piece of the production window beside the vortex.
        auto dropBesideVortex = [me](int type) {
            int c = findContained(myPlayerSid(), CFF_TELEPORT, type, 0);
            int vortex = pieceOf(TYPE_WIND_VORTEX, me);
            if (!c || !vortex)
                return;
            pickUpPiece(c, 0);
            Squid* v = squidAt(vortex);
            dropHeld(BoardRect{v->x - 6, v->y - 6, v->x + 6, v->y + 6});
        };
        std::string steps;
        char moved = 0;
        int waited = 0;
        bool done = passUntil([&] {
            noteStep(steps);
            if (Turn t = answerOrDrop("Success"); t != Turn::Free)
                return t == Turn::Ended;
            int shop = pieceOf(TYPE_WIND_FACTORY, me);
            switch (tutorialStep) {
            case 'A':
                if (vortexShopAndResearch(moved, TYPE_WIND_FACTORY, TYPE_WIND_BALLOON, TYPE_WIND_BATTERY) &&
                    ++waited % 200 == 0) {
                    for (int type : {TYPE_WIND_BATTERY, TYPE_WIND_BALLOON})
                        if (!pieceOf(type, me)) {
                            dropBesideVortex(type);
                            break;
                        }
                }
                break;
            case 'B':
                if (++waited % 200 == 0) {
                    int walker = pieceOf(TYPE_SUN_WALKER, me);
                    int geyser = 0;
                    for (int sid = 1; sid < numSquids && !geyser; ++sid)
                        if (!squidAt(sid)->isFree() && squidAt(sid)->getType() == TYPE_GEYSER)
                            geyser = sid;
                    if (walker && geyser && !hasPathProcess(walker))
                        commandSelectedUnit(walker, squidAt(geyser)->x, squidAt(geyser)->y);
                }
                break;
            case 'C':
                // The workshop's two places hold the balloon and the
                // battery: it is upgraded for a third.
                upgradeThenResearch(moved, waited, shop, TYPE_WIND_ARCHER);
                break;
            case 'D':
                if (++waited % 200 == 0)
                    dropBesideVortex(TYPE_WIND_ARCHER);
                break;
            case 'E':
                for (int type : {TYPE_SUN_ARCHER, TYPE_SUN_AVIARY, TYPE_THUNDER_CANNON})
                    destroyOthersOf(type, true);
                break;
            default: break;
            }
            return false;
        }, 150);
        EXPECT_TRUE(done) << "steps " << steps << " page " << lastPageName() << " deck "
                          << myDeckHas(TYPE_WIND_BALLOON) << myDeckHas(TYPE_WIND_BATTERY) << myDeckHas(TYPE_WIND_ARCHER);
        EXPECT_EQ(steps, "ABCDEF");
        EXPECT_TRUE(neighbourPlays()) << "the neighbour's brain runs while the player works";
        expectNoFault(game.trace());
    });
}
