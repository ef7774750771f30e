// A tutorial lesson played in the whole game, in a copy of its own: started
// as the Campaign page starts it, the player's part given as a player gives
// it (the Construct menu's entries, the piece cursor's drop, the workshop's
// menu command, the pages' own buttons), frames stepped until the page the
// lesson has reached shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "gumps/ButtonGump.h"
#include "gumps/Gump.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "screens/DialogGump.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "screens/cursor.h"
#include "screens/titleScreen.h"
#include "screens/ui.h"
#include "shell/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"
#include "world/islandList.h"
#include "world/priest.h"
#include "world/worldServices.h"

namespace {

std::string fileText(FILE* f)
{
    fflush(f);
    rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

// Runs passes until the condition holds or the seconds pass.
bool passUntil(const std::function<bool()>& done, int seconds = 60)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int exitCode = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!mainLoopPass(&exitCode))
            return false;
        if (done())
            return true;
    }
    return false;
}

const char* const startOptions =
    "intro = \"1\"\nWelcomeGiven = \"1\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n";

bool pageShown(const char* name) { return isDialogOpen() && strcmp(lastPageName(), name) == 0; }

// The player's answer to a page: its first button, or its close box.
void answerPage()
{
    auto* page = dynamic_cast<DialogGump*>(Gump::bySerial(lastDialogSerial));
    if (page && page->buttonCount > 0)
        page->handleEvent(Cmd::ButtonPress, page->buttons[0].button->serial, 0);
    else
        closeDialog(lastDialogSerial);
}

// The island of the player's priest.
BoardRect homeRect()
{
    int priest = findPriestOfPlayer(myPlayerId());
    if (!priest)
        return BoardRect{};
    Squid* s = squidAt(priest);
    return islandList.rect(islandList.islandAt(BoardCoord{s->x, s->y}));
}

// Drops the piece the cursor holds at the first spot of the area where the
// cursor finds it legal, as the player's click there does; puts it back
// when there is none.
bool dropHeld(BoardRect area)
{
    theCursor.screenX = theCursor.screenY = -1;
    for (float y = area.y0; y <= area.y1; y += 1)
        for (float x = area.x0; x <= area.x1; x += 1) {
            theCursor.boardX = x;
            theCursor.boardY = y;
            evaluateCursorPlacement();
            if (theCursor.legal) {
                dropCursorPiece();
                return true;
            }
        }
    cancelCursorPiece();
    return false;
}

// The first live piece of the type of the player.
int pieceOf(int type, int player)
{
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() && !s->isDead() && !s->isForm() && s->getType() == type && s->playerId == player)
            return sid;
    }
    return 0;
}

// The priest's "Construct" menu entry for the type.
void buildFromPriestMenu(int type)
{
    postCommand(Cmd::BuildFortPiece, 0, ((intptr_t)type << 16) | findPriestOfPlayer(myPlayerId()));
}

}  // namespace

// Lesson 2 up to its archers: the vortex and the sun workshop come from the
// priest's Construct menu and the cursor's drop on the home island, the sun
// archer from the workshop's Research entry; the workshop's new production
// reaches the deck and the production window, so page D follows.
TEST(TutorialRun, LessonTwoIsPlayedThroughTheMenusAndTheCursorToItsArchers)
{
    GameCopy copy;
    copy.writeDataFile("options.cfg", startOptions);
    std::string home = copy.home();
    inOwnProcess([&home] {
        setenv("HOME", home.c_str(), 1);
        FILE* captured = tmpfile();
        traceStream = captured;
        ASSERT_EQ(startUp(home), 1);
        gameServerPort = freeLoopbackPort();
        configSetString("intro", "1");
        pushInputEvent(' ', 0, 0);
        ASSERT_TRUE(passUntil([] { return curState.state == S_FORT_RUNNING; }));
        closeDialog(lastDialogSerial);
        if (Gump* title = titleScreenSerial ? Gump::bySerial(titleScreenSerial) : nullptr)
            title->kill();
        runCommandString("MissionBegin,Lesson2");
        ASSERT_TRUE(passUntil([] { return pageShown("A."); })) << fileText(captured).substr(0, 6000);

        // One move a step, as a player who waits to see it land.
        char moved = 0;
        bool done = passUntil([&moved] {
            if (pageShown("D."))
                return true;
            if (isDialogOpen()) {
                answerPage();
                return false;
            }
            if (cursorHoldsPiece()) {
                dropHeld(homeRect());
                return false;
            }
            if (moved == tutorialStep)
                return false;
            int me = myPlayerId();
            switch (tutorialStep) {
            case 'A': buildFromPriestMenu(TYPE_WIND_VORTEX); break;
            case 'B': buildFromPriestMenu(TYPE_SUN_FACTORY); break;
            case 'C': {
                int shop = pieceOf(TYPE_SUN_FACTORY, me);
                if (!shop)
                    return false;
                selectSquid(shop, 1, 0);
                postCommand(Cmd::Research, 0, ((intptr_t)TYPE_SUN_ARCHER << 16) | shop);
                break;
            }
            default: return false;
            }
            moved = tutorialStep;
            return false;
        });
        EXPECT_TRUE(done) << "step " << tutorialStep << " page " << lastPageName();
        int me = myPlayerId();
        EXPECT_TRUE(pieceOf(TYPE_WIND_VORTEX, me) && pieceOf(TYPE_SUN_FACTORY, me));
        EXPECT_TRUE(myDeckHas(TYPE_SUN_ARCHER));
        EXPECT_TRUE(findContained(myPlayerSid(), CFF_TELEPORT, TYPE_SUN_ARCHER, 0)) << "the production window's archer";
        EXPECT_EQ(getMoney(me), 3500.0f - typeOf(TYPE_WIND_VORTEX).cost - typeOf(TYPE_SUN_FACTORY).cost)
            << "each piece bought once";
        std::string trace = fileText(captured);
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
        theGuide.stop();
        shutDown();
        traceStream = nullptr;
        fclose(captured);
    });
}
