// A tutorial lesson played in the whole game, in a copy of its own: started
// as the Campaign page starts it, the player's part given as a player gives
// it (the Construct menu's entries, the piece cursor's drop, the workshop's
// menu command, the pages' own buttons), frames stepped until the page the
// lesson has reached shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "lessonPlay.h"
#include "tests/support/gameCopy.h"
#include "tests/support/ownProcess.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/unitOrders.h"
#include "world/worldServices.h"

namespace {

using lessonPlay::answerPage;
using lessonPlay::buildFromPriestMenu;
using lessonPlay::fileText;
using lessonPlay::homeRect;
using lessonPlay::pageShown;
using lessonPlay::passUntil;
using lessonPlay::pieceOf;

const char* const startOptions =
    "intro = \"1\"\nWelcomeGiven = \"1\"\ntellTips = \"0\"\nstartInFullScreen = \"0\"\n";

// Drops the piece the cursor holds at the first spot of the area where the
// cursor finds it legal, as the player's click there does; puts it back
// when there is none.
bool dropHeld(BoardRect area)
{
    theCursor.screenX = theCursor.screenY = -1;
    // From the middle of the area outward, ring by ring: the island's own
    // ground before its edge.
    float cx = std::floor((area.x0 + area.x1) / 2), cy = std::floor((area.y0 + area.y1) / 2);
    int reach = (int)std::max(area.x1 - area.x0, area.y1 - area.y0) / 2 + 1;
    for (int ring = 0; ring <= reach; ++ring)
        for (int dy = -ring; dy <= ring; ++dy)
            for (int dx = -ring; dx <= ring; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != ring)
                    continue;
                float x = cx + (float)dx, y = cy + (float)dy;
                if (x < area.x0 || x > area.x1 || y < area.y0 || y > area.y1)
                    continue;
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

// Drops the piece the cursor holds at the legal spot of the area nearest to
// the target, as a player laying a road toward it does; puts it back when
// there is none.
bool dropNearest(BoardRect area, BoardCoord target)
{
    theCursor.screenX = theCursor.screenY = -1;
    float bestX = 0, bestY = 0, best = 1e9f;
    for (float y = area.y0; y <= area.y1; y += 1)
        for (float x = area.x0; x <= area.x1; x += 1) {
            if (x < 0 || y < 0 || x > 254 || y > 254)
                continue;
            theCursor.boardX = x;
            theCursor.boardY = y;
            evaluateCursorPlacement();
            float d = (x - target.x) * (x - target.x) + (y - target.y) * (y - target.y);
            if (theCursor.legal && d < best) {
                best = d;
                bestX = x;
                bestY = y;
            }
        }
    if (best >= 1e9f) {
        cancelCursorPiece();
        return false;
    }
    theCursor.boardX = bestX;
    theCursor.boardY = bestY;
    dropCursorPiece();
    return true;
}

// The area the player's ground covers (its home island and its bridges),
// grown by a margin.
BoardRect groundRect(int margin)
{
    BoardRect r = homeRect();
    int me = myPlayerId();
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->playerId != me || s->getType() != TYPE_BRIDGE)
            continue;
        r.x0 = std::min(r.x0, s->x);
        r.y0 = std::min(r.y0, s->y);
        r.x1 = std::max(r.x1, s->x);
        r.y1 = std::max(r.y1, s->y);
    }
    r.x0 -= (float)margin;
    r.y0 -= (float)margin;
    r.x1 += (float)margin;
    r.y1 += (float)margin;
    return r;
}

}  // namespace

// Lesson 2 to its Success page: the vortex and the sun workshop come from
// the priest's Construct menu and the cursor's drop on the home island, the
// sun archer from the workshop's Research entry; the workshop's new
// production reaches the deck and the production window, so page D follows;
// four archers taken from the production window and dropped on the island,
// the vortex selected and a piece salvaged win the lesson.
TEST(TutorialRun, LessonTwoIsPlayedThroughTheMenusAndTheCursorToItsSuccess)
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
        // The archers from the production window, the vortex looked at, a
        // piece salvaged: the lesson is won.
        int archersTaken = 0;
        double lastTake = 0;
        bool won = passUntil([&] {
            if (pageShown("Success"))
                return true;
            if (isDialogOpen()) {
                answerPage();
                return false;
            }
            if (cursorHoldsPiece()) {
                dropHeld(homeRect());
                return false;
            }
            int me = myPlayerId();
            double t = FullTime::gameTime();
            switch (tutorialStep) {
            case 'D':
            case 'E':
            case 'G': {
                if (t < lastTake + 2)
                    return false;
                int archer = findContained(myPlayerSid(), CFF_TELEPORT, TYPE_SUN_ARCHER, 0);
                if (!archer)
                    return false;
                lastTake = t;
                ++archersTaken;
                postCommand(Cmd::CanonGumpSelected, archer, 0);
                break;
            }
            case 'F': {
                int vortex = pieceOf(TYPE_WIND_VORTEX, me);
                if (vortex && getSelectedSid() != vortex)
                    selectSquid(vortex, 1, 0);
                break;
            }
            case 'H': {
                if (t < lastTake + 3)
                    return false;
                int archer = pieceOf(TYPE_SUN_ARCHER, me);
                if (!archer)
                    return false;
                lastTake = t;
                postCommand(Cmd::Salvage, archer, archer);
                break;
            }
            default: break;
            }
            return false;
        }, 90);
        EXPECT_TRUE(won) << "step " << tutorialStep << " page " << lastPageName() << " archers " << archersTaken;
        EXPECT_GE(myTypeBuiltCount(TYPE_SUN_ARCHER), 4);
        EXPECT_EQ(theGuide.mission ? theGuide.mission->phase : -1, 5) << "the lesson is in its result phase";
        std::string trace = fileText(captured);
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
        theGuide.stop();
        shutDown();
        traceStream = nullptr;
        fclose(captured);
    });
}

// Lesson 1 to its Success page (about a minute when it gets there: a suite
// of the long ones). Held back for now: the road of bridges this script lays
// toward the nearest geyser does not always join it within its time, so the
// run reaches Success on some boards and stays on step D on others.
// The play: the view brought home by the first page's own button, bridges from the production window laid out from the island,
// then toward the geysers that rise, until one is joined to the home and
// its Vorm Power comes in.
TEST(LongTutorialRun, DISABLED_LessonOneIsPlayedWithBridgesToAGeyserToItsSuccess)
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
        runCommandString("MissionBegin,Lesson1");
        ASSERT_TRUE(passUntil([] { return pageShown("A."); })) << fileText(captured).substr(0, 6000);

        double lastTake = 0;
        int walkersSent = 0;
        bool won = passUntil([&] {
            if (pageShown("Success"))
                return true;
            if (isDialogOpen()) {
                answerPage();
                return false;
            }
            if (cursorHoldsPiece()) {
                // Out toward the board's middle, then toward the nearest geyser.
                BoardCoord target{128, 128};
                BoardRect home = homeRect();
                float best = 1e9f;
                for (int i = 0; i < geyserTimers.lastPlacedCount && i < 5; ++i) {
                    int g = geyserTimers.lastPlaced[i];
                    if (!isValidSid(g) || squidAt(g)->isFree())
                        continue;
                    Squid* gs = squidAt(g);
                    float d = std::fabs(gs->x - home.x0) + std::fabs(gs->y - home.y0);
                    if (d < best) {
                        best = d;
                        target = BoardCoord{gs->x, gs->y};
                    }
                }
                dropNearest(groundRect(4), target);
                return false;
            }
            double t = FullTime::gameTime();
            // A geyser joined: the walkers are sent to it, once each.
            if (tutorialStep >= 'E' && !walkersSent) {
                int me = myPlayerId();
                int homeGraph = graphIdOfSquid(getPlayer(me)->firstTempleSid);
                for (int i = 0; i < geyserTimers.lastPlacedCount && i < 5; ++i) {
                    int g = geyserTimers.lastPlaced[i];
                    if (!isValidSid(g) || squidAt(g)->isFree() || graphIdOfSquid(g) != homeGraph)
                        continue;
                    for (int sid = 1; sid < numSquids; ++sid) {
                        Squid* w = squidAt(sid);
                        if (w->isFree() || w->isForm() || w->playerId != me || w->getType() != TYPE_SUN_WALKER)
                            continue;
                        selectSquid(sid, 1, 0);
                        commandSelectedUnit(sid, squidAt(g)->x, squidAt(g)->y);
                        ++walkersSent;
                    }
                    break;
                }
            }
            if (tutorialStep >= 'B' && tutorialStep <= 'D' && t >= lastTake + 0.5) {
                int bridge = findContained(myPlayerSid(), CFF_BRIDGE_SUPPLY, 0, 0);
                if (bridge) {
                    lastTake = t;
                    postCommand(Cmd::CanonGumpSelected, bridge, 0);
                }
            }
            return false;
        }, 120);
        int me = myPlayerId();
        EXPECT_TRUE(won) << "step " << tutorialStep << " page " << lastPageName() << " bridges "
                         << myBuiltCountByGenus(0x4) << " money " << getMoney(me) << " geysers "
                         << geyserTimers.lastPlacedCount;
        EXPECT_GE(getMoney(me), 600.0f);
        std::string trace = fileText(captured);
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
        // The player's own priest at home on its own island is no priest
        // saved: no such page is asked for.
        EXPECT_EQ(trace.find("ai1PriestSaved"), std::string::npos) << trace;
        theGuide.stop();
        shutDown();
        traceStream = nullptr;
        fclose(captured);
    });
}
