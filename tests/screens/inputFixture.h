// The input pass over a fresh gump tree and squid world, fed by a fake
// pointer and keyboard instead of the platform's state.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "core/Player.h"
#include "core/money.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "screens/cursor.h"
#include "shell/FullTime.h"
#include "tests/gumps/gumpFixture.h"

// The default position is well inside the 640 x 480 screen, so a test that leaves it alone causes
// no edge scrolling.
struct FakeInput {
    int x = 320, y = 200;
    bool outside = false;
    std::set<uint32_t> held;  // event codes of the keys and buttons held
};
// The static inside an inline function gives one object to all sources that include this header,
// and lets the service lambdas reach it without captures.
inline FakeInput& fakeInput()
{
    static FakeInput f;
    return f;
}
inline std::vector<std::string>& inputLog()
{
    static std::vector<std::string> log;
    return log;
}
// Squids named here count as hit wherever the pointer is; the fake hit test ignores its
// coordinates.
inline std::set<int>& hitSids()
{
    static std::set<int> s;
    return s;
}

class InputTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        inputQueue.clear();
        fakeInput() = FakeInput();
        inputLog().clear();
        hitSids().clear();
        inputServices = InputServices();
        cursorServices = CursorServices();
        inputServices.sampleInput = [](uint32_t code) {
            InputEvent e;
            e.code = code;
            // A key or button missing from the held set is sampled as a release, so a test lets go
            // of one by erasing it.
            if (!fakeInput().held.count(code))
                e.code |= EVENT_RELEASE;
            if (fakeInput().outside)
                e.code |= EVENT_OUTSIDE;
            e.param1 = fakeInput().x;
            e.param2 = fakeInput().y;
            return e;
        };
        squidServices.squidHitTest = [](int sid, int, int) { return hitSids().count(sid) > 0; };
        inputPass = InputPassState();
        resetSelection();
        theCursor = CursorState();
        // The settings that steer edge scrolling are pinned here; a nonzero window frame, for one,
        // turns it off.
        windowFrameX = windowFrameY = 0;
        edgeScroll = 1;
        edgeScrollSpeed = 20;
        scrollWhileMouseOut = 1;
        cursorShowCannotPlace = 0;
        hideBuildings = 0;
        inSingle = 0;
        // The clock stands still unless a test moves it, so time-based scrolling gives exact
        // numbers.
        frameRealTime = 100.0;
        defineType(TYPE_PLAYER, 0, 1, 1);
        createPlayers();
        setMyPlayerId(1, 1);
        theRenderer->setScrollPixels(1000, 1000);
        // Target and position start equal, so scrolledX and scrolledY read 0 until a pass asks for
        // a scroll. Starting at 1000 leaves room to scroll left and up.
        theRenderer->targetScrollX = theRenderer->targetScrollY = 1000;
    }
    void TearDown() override
    {
        cancelCursorPiece();
        inputServices = InputServices();
        cursorServices = CursorServices();
        inputQueue.clear();
        resetSelection();
        theCursor = CursorState();
        setMyPlayerId(0, 0);
        playerIdKnown = 0;
        // The view that the conversions read outlives the renderer.
        theRenderer->setScrollPixels(0, 0);
        boardView = ViewRecord();
        GumpTest::TearDown();
    }
    // The scroll asked for by the last pass.
    int scrolledX() const { return theRenderer->targetScrollX - theRenderer->v.scrollPosPixX; }
    // Negative means up, as it means left for scrolledX: position 1000 and target 980 give -20. A
    // test that wants a fresh reading sets the target back to the position first.
    int scrolledY() const { return theRenderer->targetScrollY - theRenderer->v.scrollPosPixY; }

    // Puts a squid on the board without transmitting it and returns its sid, which is what
    // installClass and hitSids work with. The type must have been defined first, and owner and z
    // are cut to 8 bits.
    int piece(int type, int owner, float x, float y, int z = 0)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->popAt(x, y, pfDONT_TRANSMIT);
        s->playerId = (uint8_t)owner;
        s->z = (uint8_t)z;
        return s->getSid();
    }
};
