// A squid world for the fort's defences and spells: fences, blockers,
// bombs and batteries with their own classes, over type records this
// fixture defines (sizes, genus and hit points chosen here), the game
// clock at 100 s and the kernel emptied before and after.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "../core/squidFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/money.h"
#include "game/ClientDebug.h"
#include "shell/FullTime.h"
#include "world/Mana.h"
#include "world/battery.h"
#include "world/blocker.h"
#include "world/bomb.h"
#include "world/fence.h"

// Builds the world that tests of fences, blockers, bombs and batteries derive from. SetUp runs the
// base fixture first, then puts the global state into a known condition and fills the type table
// through piece() and post(), on which the factories and make() depend. Tests then place pieces
// with make(), move time with run() and read the result by scanning the squid list or the trace.
// Kernel, alliances, money and generator range are globals, so TearDown clears or restores them
// before it hands over to the base.
class DefenceTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        createPlayers();
        setMyPlayerId(1, 0);
        Kernel::killAll();
        Kernel::reset();
        frameGameTime = 100.0;
        shootMyFriends = 0;
        inMission = 0;
        // Kept so that a test may change generatorRangeSq freely; TearDown writes this value back.
        savedRange = generatorRangeSq;
        clearManaSources();
        // Each player is allied with itself alone: the entry is 1 where a == b and 0 elsewhere.
        // TearDown zeroes the diagonal too.
        for (int a = 0; a < MAX_PLAYERS; ++a)
            for (int b = 0; b < MAX_PLAYERS; ++b)
                allianceMatrix[a][b] = a == b;
        post(TYPE_SUN_FENCE, THEME_SUN, 6);
        post(TYPE_RAIN_FENCE, THEME_RAIN, 6);
        // post() returns the record by reference, so the extra field lands in the type table
        // itself and not in a copy.
        post(TYPE_THUNDER_FENCE, THEME_THUNDER, 6).hpPerSec = 30;
        defineType(TYPE_FENCE_SHIELD, 0, 1, 1).factory = &squidFactory<FenceShield>;
        defineType(TYPE_FENCEMARK, 0, 1, 1).factory = &squidFactory<FenceMark>;
        // Two sequences for the shields: 'J' (frame 0) and 'K' (frame 1).
        VeltType& shield = *getType(TYPE_FENCE_SHIELD);
        shield.numFrames = 2;
        shield.frames = new FrameDescriptor[2]();
        // Sequences are looked up by letter, 'J' at index 9 and 'K' at index 10. The others hold
        // -1, because a zero would point them at frame 0, which belongs to 'J'.
        for (int i = 0; i < NUM_SEQUENCES; ++i)
            shield.firstFrame[i] = -1;
        shield.firstFrame['J' - 'A'] = 0;
        shield.firstFrame['K' - 'A'] = 1;
        shield.frameCount['J' - 'A'] = shield.frameCount['K' - 'A'] = 1;
        shield.frames[0].sequence = 'J';
        shield.frames[1].sequence = 'K';

        piece(TYPE_SUN_WALKER, gWALKER, 400);
        piece(TYPE_WIND_WALKER, gWALKER, 400);
        piece(TYPE_PRIEST, gPRIEST | gWALKER, 2000);
        piece(TYPE_ALTAR, gALTAR, 400);
        piece(TYPE_SUN_CANNON, gEMPLACEMENT | gGUN_GROUP, 300).group = grCANNON;
        piece(TYPE_RAIN_FLYER, gFLYER, 100).group = grFLYER;
        piece(TYPE_OUTPOST, 0, 500);
        piece(TYPE_SUN_BLOCKER, 0, 300).group = grBLOCKER;
        piece(TYPE_RAIN_BLOCKER, 0, 300).group = grBLOCKER;
        piece(TYPE_THUNDER_BLOCKER, 0, 300).group = grBLOCKER;
        piece(TYPE_WIND_BLOCKER, 0, 300).group = grBLOCKER;
        // Defined directly instead of through piece(), so this record gets no hit point flag,
        // maximum or group here.
        VeltType& growing = defineType(TYPE_GROWING_RAIN_BLOCKER, 0, 1, 1);
        growing.numFrames = 8;
        for (int t : {TYPE_WIND_BATTERY, TYPE_RAIN_BATTERY, TYPE_THUNDER_BATTERY}) {
            piece(t, gEMPLACEMENT, 200).group = grBATTERY;
            // piece() gives a footprint of 1 by 1; batteries are widened to 2 by 2 before any is
            // made.
            getType(t)->footX = getType(t)->footY = 2;
        }
        for (int t : {TYPE_BOMB_EXPLODE_SMALL, TYPE_BOMB_HEAL, TYPE_BOMB_INVISIBLE, TYPE_BOMB_PARALYZE,
                      TYPE_BOMB_TREASON, TYPE_BOMB_HARDENER}) {
            VeltType& b = defineType(t, gBOMB, 1, 1);
            b.range = 3;
            b.cost = 50;
        }
        registerFenceFactories();
        registerBlockerFactories();
        registerBombFactories();
        registerBatteryFactories();
        getType(TYPE_SUN_WALKER)->factory = getType(TYPE_WIND_WALKER)->factory = &squidFactory<Unit>;
        for (int t : {TYPE_PRIEST, TYPE_ALTAR, TYPE_SUN_CANNON, TYPE_RAIN_FLYER, TYPE_OUTPOST})
            getType(t)->factory = &squidFactory<Unit>;
        // Starts at player 1, so player 0 gets no money here, while TearDown clears the purse of
        // player 0 as well.
        for (int p = 1; p < MAX_PLAYERS; ++p)
            setMoney(p, 1000);
    }
    void TearDown() override
    {
        Kernel::killAll();
        Kernel::reset();
        shootMyFriends = 0;
        generatorRangeSq = savedRange;
        clearManaSources();
        for (int a = 0; a < MAX_PLAYERS; ++a)
            for (int b = 0; b < MAX_PLAYERS; ++b)
                allianceMatrix[a][b] = 0;
        for (int p = 0; p < MAX_PLAYERS; ++p)
            setMoney(p, 0);
        setMyPlayerId(0, 0);
        server = boss = 0;
        SquidWorldTest::TearDown();
    }

    // Common base for board pieces: one cell, with hit points and in no group. Callers change the
    // returned record where a type differs, as post() does with the group.
    static VeltType& piece(int type, uint32_t genus, int hp)
    {
        VeltType& t = defineType(type, genus, 1, 1);
        t.group = NO_GROUP;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = hp;
        return t;
    }
    static VeltType& post(int type, int theme, float reach)
    {
        VeltType& t = piece(type, gFENCE_POST | gFENCE | gEMPLACEMENT, 200);
        t.group = grFENCE;
        t.theme = theme;
        t.range = reach;
        t.numFrames = 4;
        return t;
    }

    // A board piece under a server sid, full hit points, popped at (x, y).
    MainSquid* make(int type, float x, float y, int owner)
    {
        // Returns null when no squid could be created, so a test that fills the list can check for
        // it. Owner and hit points are set before popAt(), so the piece already has them when it
        // appears on the board.
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        if (!s)
            return nullptr;
        s->setPlayerId(owner);
        s->setHitPoints(typeOf(type).maxHitPoints);
        s->popAt(x, y, pfFIRST_POP);
        return s;
    }
    // Runs the kernel for the seconds of game time in steps of 0.05 s.
    void run(double seconds)
    {
        // The small margin keeps rounding in the summed steps from adding one: run(1.0) makes 20
        // steps even if twenty times 0.05 adds up to slightly less than 1.
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            // The clock moves first, so processes run at the new time.
            frameGameTime += 0.05;
            Kernel::runAll();
        }
    }
    static bool alive(int sid)
    {
        Squid* s = squidAt(sid);
        return !s->isFree() && !s->isDead();
    }
    static int countType(int type)
    {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid)
            n += !squidAt(sid)->isFree() && !squidAt(sid)->isDead() && squidAt(sid)->getType() == type;
        return n;
    }
    // The live fence marks laid between the two posts (either way round).
    static int marksBetween(int a, int b)
    {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (s->isFree() || s->isDead() || s->getType() != TYPE_FENCEMARK)
                continue;
            // The cast relies on the type test above and on SetUp giving TYPE_FENCEMARK the
            // FenceMark factory.
            FenceMark* m = static_cast<FenceMark*>(mainSquidAt(sid));
            n += (m->firstPost() == a && m->secondPost() == b) || (m->firstPost() == b && m->secondPost() == a);
        }
        return n;
    }
    size_t errorLines()
    {
        std::string t = traced();
        size_t n = 0;
        // Counts occurrences, not lines; the search resumes one character after each hit and so
        // ends at the end of the trace.
        for (size_t at = t.find("ERROR in "); at != std::string::npos; at = t.find("ERROR in ", at + 1))
            ++n;
        return n;
    }

    float savedRange = 0;
};
