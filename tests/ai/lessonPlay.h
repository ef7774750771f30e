// What a scripted player does in a lesson of the whole game: step frames
// until a condition holds, answer the page that shows, build from the
// priest's Construct menu and drop the cursor's piece where it may stand.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "gumps/ButtonGump.h"
#include "gumps/Gump.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "screens/cursor.h"
#include "screens/titleScreen.h"
#include "screens/ui.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"
#include "world/islandList.h"
#include "world/priest.h"
#include "world/worldServices.h"

namespace lessonPlay {

// The options a lesson's copy starts with: no intro, no welcome or tips, a
// window.
inline const char* const startOptions =
    "intro = \"1\"\nWelcomeGiven = \"1\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n";

// Runs the body in a process of its own with the home of a copy of its own,
// its options written.
inline void inLessonCopy(const std::function<void(const std::string& home)>& body)
{
    GameCopy copy;
    copy.writeDataFile("options.cfg", startOptions);
    std::string home = copy.home();
    inOwnProcess([&] { body(home); });
}

inline std::string fileText(FILE* f)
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
inline bool passUntil(const std::function<bool()>& done, int seconds = 60)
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

inline bool pageShown(const char* name) { return isDialogOpen() && strcmp(lastPageName(), name) == 0; }

// The player's answer to a page: its first button, or its close box.
inline void answerPage()
{
    auto* page = dynamic_cast<DialogGump*>(Gump::bySerial(lastDialogSerial));
    if (page && page->buttonCount > 0)
        page->handleEvent(Cmd::ButtonPress, page->buttons[0].button->serial, 0);
    else
        closeDialog(lastDialogSerial);
}

// A started game in the blank fort, its page and title screen put away as
// the player's choice of a page entry does; the trace goes to a file. It
// shuts the game down however the test ends.
struct StartedGame {
    FILE* captured = nullptr;
    bool start(const std::string& home)
    {
        setenv("HOME", home.c_str(), 1);
        captured = tmpfile();
        traceStream = captured;
        if (startUp(home) != 1)
            return false;
        gameServerPort = freeLoopbackPort();
        configSetString("intro", "1");
        pushInputEvent(' ', 0, 0);
        if (!passUntil([] { return curState.state == S_FORT_RUNNING; }))
            return false;
        closeDialog(lastDialogSerial);
        if (Gump* title = titleScreenSerial ? Gump::bySerial(titleScreenSerial) : nullptr)
            title->kill();
        return true;
    }
    std::string trace() { return fileText(captured); }
    ~StartedGame()
    {
        theGuide.stop();
        shutDown();
        traceStream = nullptr;
        if (captured)
            fclose(captured);
    }
};

// Starts the game, runs the command (a lesson's or a demo's start) and steps
// frames until the named page shows.
inline ::testing::AssertionResult beginAt(StartedGame& game, const std::string& home, const char* command,
                                          const char* firstPage)
{
    if (!game.start(home))
        return ::testing::AssertionFailure() << "the game did not start\n" << game.trace();
    runCommandString(command);
    if (!passUntil([firstPage] { return pageShown(firstPage); }))
        return ::testing::AssertionFailure() << lastPageName() << "\n" << game.trace();
    return ::testing::AssertionSuccess();
}

// Adds the lesson's step to the steps seen when it is a new one.
inline void noteStep(std::string& steps)
{
    if (steps.empty() || steps.back() != tutorialStep)
        steps += tutorialStep;
}

// No page asked for that the lesson lacks, and no assertion, in the trace.
inline void expectNoFault(const std::string& trace)
{
    EXPECT_EQ(trace.find("TELL cannot find"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
}

// The island under a piece.
inline BoardRect islandRectOf(int sid)
{
    if (!sid)
        return BoardRect{};
    Squid* s = squidAt(sid);
    return islandList.rect(islandList.islandAt(BoardCoord{s->x, s->y}));
}

// The island of the player's priest.
inline BoardRect homeRect() { return islandRectOf(findPriestOfPlayer(myPlayerId())); }

// Drops the piece the cursor holds at the first spot of the area where the
// cursor finds it legal, as the player's click there does; puts it back
// when there is none.
inline bool dropHeld(BoardRect area)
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

// The first live piece of the type of the player that the game server has
// made (not this machine's stand-in while the build is on its way).
inline int pieceOf(int type, int player)
{
    for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() && !s->isDead() && !s->isForm() && s->getType() == type && s->playerId == player)
            return sid;
    }
    return 0;
}

// The priest's "Construct" menu entry for the type.
inline void buildFromPriestMenu(int type)
{
    postCommand(Cmd::BuildFortPiece, 0, ((intptr_t)type << 16) | findPriestOfPlayer(myPlayerId()));
}

// The workshop's "Research" menu entry for the type.
inline void researchAt(int shop, int type)
{
    selectSquid(shop, 1, 0);
    postCommand(Cmd::Research, 0, ((intptr_t)type << 16) | shop);
}

// What the player does first in a frame of a lesson: the last page ends the
// run; another page is answered; a piece the cursor holds is dropped on the
// home island (when there is a drop). Free leaves the frame to the lesson's
// own moves.
enum class Turn { Ended, Taken, Free };
inline Turn answerOrDrop(const char* lastPage, bool (*drop)(BoardRect) = dropHeld)
{
    if (pageShown(lastPage))
        return Turn::Ended;
    if (isDialogOpen()) {
        answerPage();
        return Turn::Taken;
    }
    if (drop && cursorHoldsPiece()) {
        drop(homeRect());
        return Turn::Taken;
    }
    return Turn::Free;
}

// A lesson's first step: the vortex, then the workshop of the type, each
// built from the priest's menu once, then the two types researched there.
// True once all of it is asked for.
inline bool vortexShopAndResearch(char& moved, int shopType, int first, int second)
{
    int me = myPlayerId();
    int shop = pieceOf(shopType, me);
    if (!pieceOf(TYPE_WIND_VORTEX, me)) {
        if (moved != 'V')
            buildFromPriestMenu(TYPE_WIND_VORTEX);
        moved = 'V';
        return false;
    }
    if (!shop) {
        if (moved != 'F')
            buildFromPriestMenu(shopType);
        moved = 'F';
        return false;
    }
    if (moved != 'R') {
        researchAt(shop, first);
        researchAt(shop, second);
        moved = 'R';
        return false;
    }
    return true;
}

// The workshop is upgraded once (for a place more); the type is put into
// research there every 200th frame after.
inline void upgradeThenResearch(char& moved, int& waited, int shop, int type)
{
    if (shop && moved != 'U') {
        selectSquid(shop, 1, 0);
        postCommand(Cmd::Upgrade, 0, shop);
        moved = 'U';
    } else if (shop && ++waited % 200 == 0) {
        researchAt(shop, type);
    }
}

// Every other player's pieces of the type taken off the board with the
// DestroyAt command; those of nobody too when asked.
inline void destroyOthersOf(int type, bool nobodysToo)
{
    int me = myPlayerId();
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->isForm() || s->getType() != type || s->playerId == me ||
            (!nobodysToo && s->playerId == 0))
            continue;
        char command[96];
        snprintf(command, sizeof command, "DestroyAt,(%dx%d)%s#%d", (int)s->x, (int)s->y, typeOf(type).name,
                 s->playerId);
        runCommandString(command);
    }
}

}  // namespace lessonPlay
