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
#include <vector>

#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Player.h"
#include "core/SquidHash.h"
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
#include "world/CanonDecoder.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/unitOrders.h"
#include "world/worldServices.h"

namespace {

using lessonPlay::answerOrDrop;
using lessonPlay::beginAt;
using lessonPlay::buildFromPriestMenu;
using lessonPlay::homeRect;
using lessonPlay::inLessonCopy;
using lessonPlay::pieceOf;
using lessonPlay::passUntil;
using lessonPlay::researchAt;
using lessonPlay::StartedGame;
using lessonPlay::Turn;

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

// The side bits (north 1, east 2, south 4, west 8) of a connector letter.
int sidesOf(int letter)
{
    static const int bits[16] = {0xF, 0x7, 0xE, 0xD, 0xB, 0x6, 0xC, 0x9, 0x3, 0x5, 0xA, 0x4, 0x8, 0x1, 0x2, 0x0};
    return letter >= 'A' && letter <= 'P' ? bits[letter - 'A'] : 0;
}

// The ground piece of the cell, when it is in the graph and open toward the
// side (north 1, east 2, south 4, west 8): a bridge's side is open where its
// letter has the bit, an island's where it has not.
bool groundOpenToward(int x, int y, int graph, int side)
{
    if (x < 0 || y < 0 || x > 254 || y > 254)
        return false;
    int sid = sidAtCell(x, y);
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm() || graphIdOfSquid(sid) != graph)
        return false;
    bool has = sidesOf(static_cast<MainSquid*>(s)->getFrameSequence()) & side;
    return s->getType() == TYPE_BRIDGE ? has : !has;
}

// Where the bridge the cursor holds would lie at the spot: whether one of
// its ends meets the graph's ground, and how near an end comes to the
// target.
struct BridgeFit {
    bool joins = false;
    float distance = 1e9f;
};
BridgeFit bridgeFitAt(int x, int y, int graph, BoardCoord target)
{
    BridgeFit fit;
    struct Cell {
        int x, y, letter;
    } cells[64];
    int n = 0;
    CanonIterator it;
    it.begin(theCursor.type, theCursor.canon, theCursor.rotation, (float)x, (float)y, false);
    for (; it.remaining && n < 64; it.next())
        cells[n++] = {(int)std::floor(it.x), (int)std::floor(it.y), it.getFrameSequence()};
    auto inPiece = [&](int cx, int cy) {
        for (int k = 0; k < n; ++k)
            if (cells[k].x == cx && cells[k].y == cy)
                return true;
        return false;
    };
    // How far the cell beyond an end lies from the target's 3 x 3 block.
    auto reach = [&](int ex, int ey) {
        float dx = std::max({target.x - 1 - (float)ex, 0.0f, (float)ex - target.x - 1});
        float dy = std::max({target.y - 1 - (float)ey, 0.0f, (float)ey - target.y - 1});
        fit.distance = std::min(fit.distance, dx + dy);
    };
    // A north-south span ends to the north and south, an east-west one to
    // the east and west; an end meets ground that opens toward it.
    auto end = [&](int ex, int ey, int sideToward) {
        if (inPiece(ex, ey))
            return;
        reach(ex, ey);
        fit.joins = fit.joins || groundOpenToward(ex, ey, graph, sideToward);
    };
    for (int k = 0; k < n; ++k) {
        const Cell& c = cells[k];
        if (c.letter == 'J') {
            end(c.x, c.y - 1, 4);
            end(c.x, c.y + 1, 1);
        }
        if (c.letter == 'K') {
            end(c.x + 1, c.y, 8);
            end(c.x - 1, c.y, 2);
        }
    }
    return fit;
}

// Drops the bridge the cursor holds, turned as the player turns it, at the
// legal spot of the area where one of its ends meets the home's ground and
// another end comes nearest the target: a road that stays joined to the home.
// The nearest legal spot when none joins; puts the bridge back when there
// is no legal spot.
bool dropJoinedBridge(BoardRect area, BoardCoord target)
{
    theCursor.screenX = theCursor.screenY = -1;
    int graph = graphIdOfSquid(getPlayer(myPlayerId())->firstTempleSid);
    struct Choice {
        float x = 0, y = 0;
        int rotation = -1;
        float score = 1e9f;
    } joined, any;
    for (int turn = 0; turn < 4; ++turn) {
        if (turn)
            rotateCursorPiece(2);
        for (float y = area.y0; y <= area.y1; y += 1)
            for (float x = area.x0; x <= area.x1; x += 1) {
                if (x < 0 || y < 0 || x > 254 || y > 254)
                    continue;
                theCursor.boardX = x;
                theCursor.boardY = y;
                evaluateCursorPlacement();
                if (!theCursor.legal)
                    continue;
                BridgeFit fit = bridgeFitAt((int)std::round(x), (int)std::round(y), graph, target);
                Choice& c = fit.joins ? joined : any;
                if (fit.distance < c.score)
                    c = Choice{x, y, theCursor.rotation, fit.distance};
            }
    }
    const Choice& best = joined.rotation >= 0 ? joined : any;
    if (best.rotation < 0) {
        cancelCursorPiece();
        return false;
    }
    while (theCursor.rotation != best.rotation)
        rotateCursorPiece(2);
    theCursor.boardX = best.x;
    theCursor.boardY = best.y;
    evaluateCursorPlacement();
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
TEST(TutorialLessonRun, LessonTwoIsPlayedThroughTheMenusAndTheCursorToItsSuccess)
{
    inLessonCopy([](const std::string& home) {
        StartedGame game;
        ASSERT_TRUE(beginAt(game, home, "MissionBegin,Lesson2", "A."));

        // One move a step, as a player who waits to see it land.
        char moved = 0;
        bool done = passUntil([&moved] {
            if (Turn t = answerOrDrop("D.", dropHeld); t != Turn::Free)
                return t == Turn::Ended;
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
                researchAt(shop, TYPE_SUN_ARCHER);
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
            if (Turn t = answerOrDrop("Success", dropHeld); t != Turn::Free)
                return t == Turn::Ended;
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
        std::string trace = game.trace();
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
    });
}

// Lesson 1 to its Success page (about a minute: a suite of the long ones).
// The play: the view brought home by the first page's own button, bridges
// from the production window laid out from the island, each turned and
// dropped where one of its ends meets the home's ground (so the road stays
// joined), toward the board's middle and then toward the geysers that rise,
// until one is joined and the walkers sent there bring in its Vorm Power;
// the road goes on to the other geysers and the walkers are shared out.
TEST(LongTutorialLessonRun, LessonOneIsPlayedWithBridgesToAGeyserToItsSuccess)
{
    inLessonCopy([](const std::string& home) {
        StartedGame game;
        ASSERT_TRUE(beginAt(game, home, "MissionBegin,Lesson1", "A."));

        double lastTake = 0;
        int walkersSent = 0, geysersServed = 0;
        // When each step came, for a run that stays on one.
        std::string steps;
        char stepSeen = 0;
        auto started = std::chrono::steady_clock::now();
        bool won = passUntil([&] {
            if (tutorialStep != stepSeen) {
                stepSeen = tutorialStep;
                steps += std::string(1, stepSeen) + " at " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count()) +
                         " s, game " + std::to_string((int)FullTime::gameTime()) + "; ";
            }
            // The cursor's bridge is dropped below, toward the geysers.
            if (Turn t = answerOrDrop("Success", nullptr); t != Turn::Free)
                return t == Turn::Ended;
            int me = myPlayerId();
            int homeGraph = graphIdOfSquid(getPlayer(me)->firstTempleSid);
            // The lesson's geysers, those joined to the home first.
            std::vector<int> joined, apart;
            for (int i = 0; i < geyserTimers.lastPlacedCount && i < 5; ++i) {
                int g = geyserTimers.lastPlaced[i];
                if (isValidSid(g) && !squidAt(g)->isFree())
                    (graphIdOfSquid(g) == homeGraph ? joined : apart).push_back(g);
            }
            if (cursorHoldsPiece()) {
                // Out toward the board's middle until geysers rise, then
                // toward the middle of the footprint of the one not yet
                // joined nearest the home island.
                BoardCoord target{128, 128};
                BoardRect home = homeRect();
                float best = 1e9f;
                for (int g : apart) {
                    BoardCoord middle{squidAt(g)->x - 1, squidAt(g)->y - 1};
                    float dx = std::max({home.x0 - middle.x, 0.0f, middle.x - home.x1});
                    float dy = std::max({home.y0 - middle.y, 0.0f, middle.y - home.y1});
                    if (dx + dy < best) {
                        best = dx + dy;
                        target = middle;
                    }
                }
                dropJoinedBridge(groundRect(4), target);
                return false;
            }
            double t = FullTime::gameTime();
            // Each time another geyser is joined, the walkers are shared
            // out over the joined ones.
            if (tutorialStep >= 'E' && (int)joined.size() > geysersServed) {
                geysersServed = (int)joined.size();
                int n = 0;
                for (int sid = 1; sid < numSquids; ++sid) {
                    Squid* w = squidAt(sid);
                    if (w->isFree() || w->isForm() || w->playerId != me || w->getType() != TYPE_SUN_WALKER)
                        continue;
                    Squid* g = squidAt(joined[n++ % joined.size()]);
                    selectSquid(sid, 1, 0);
                    commandSelectedUnit(sid, g->x, g->y);
                    ++walkersSent;
                }
            }
            // Bridges until every geyser is joined (the road to the first
            // is the lesson's step; the others speed the walkers' work).
            bool roadLeft = tutorialStep <= 'D' || !apart.empty();
            if (tutorialStep >= 'B' && roadLeft && t >= lastTake + 0.5) {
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
                         << geyserTimers.lastPlacedCount << " walker orders " << walkersSent << "\n" << steps;
        EXPECT_GE(getMoney(me), 600.0f) << steps;
        std::string trace = game.trace();
        EXPECT_EQ(trace.find("ZAssertion"), std::string::npos) << trace;
        // The player's own priest at home on its own island is no priest
        // saved: no such page is asked for.
        EXPECT_EQ(trace.find("ai1PriestSaved"), std::string::npos) << trace;
    });
}
