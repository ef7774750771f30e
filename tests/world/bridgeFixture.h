// Island tiles and bridges on surface graphs, with the bridge class and its
// pictures (intact variants 0 and 1, cracked 10 and 11, hard 20 of every
// shape letter), two players in a battle and a fake clock on which the
// support sweep runs frame by frame.
#pragma once
#include <string>

#include "battleWorldFixture.h"
#include "groundFixture.h"
#include "shell/ConfigInterface.h"
#include "world/bridge.h"

class BridgeWorldTest : public BattleWorldTest<GroundTest> {
protected:
    void SetUp() override
    {
        BattleWorldTest::SetUp();
        savedDelta = frameDelta;
        resetBridges();
        VeltType& b = *getType(TYPE_BRIDGE);
        delete[] b.frames;
        b.numFrames = 80;
        b.frames = new FrameDescriptor[80];
        for (int m = 0; m < 16; ++m) {
            char letter = connectivityLetter(m);
            b.frames[5 * m] = {letter, 'P', 0, 0};
            b.frames[5 * m + 1] = {letter, 'P', 1, 0};
            b.frames[5 * m + 2] = {letter, 'P', 10, FF_CRACKED};
            b.frames[5 * m + 3] = {letter, 'P', 11, FF_CRACKED};
            b.frames[5 * m + 4] = {letter, 'P', 20, FF_HARD};
        }
        b.computeSequences();
        b.factory = &createBridge;
        VeltType& c = defineType(TYPE_BRIDGE_CONNECTOR, 0, 1, 1);
        frames(c, {{'A', 4}});
        defineType(TYPE_ISLAND, gISLAND, 1, 1);
        configSetString("noBridgeDeath", "0");
        configSetString("drawQOnBridges", "0");
    }
    void clearOwnState() override
    {
        resetBridges();
        configSetString("noBridgeDeath", "0");
        frameDelta = savedDelta;
    }
    double savedDelta = 0;

    // The frame of a shape letter: intact (variant 0), cracked (10) or hard.
    enum Kind { INTACT = 0, CRACKED = 2, HARD = 4 };
    static int bridgeFrame(char letter, Kind kind = INTACT, int second = 0)
    {
        return connectivityMask(letter) * 5 + kind + (kind != HARD ? second : 0);
    }

    static int bridge(int x, int y, char letter, Kind kind = INTACT, int owner = 1)
    {
        Squid* s = createSquid(TYPE_BRIDGE, ALLOC_SERVER);
        MainSquid* m = static_cast<MainSquid*>(s);
        m->frame = (uint8_t)bridgeFrame(letter, kind);
        m->playerId = (uint8_t)owner;
        m->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        return m->getSid();
    }
    static int tileAt(int x, int y, char letter) { return put(TYPE_ISLE, x, y, letter); }

    static bool gone(int sid) { return squidAt(sid)->isFree() || squidAt(sid)->isDead(); }
    static int level(int sid) { return bridgeAt(sid) ? bridgeAt(sid)->supportLevel() : -1; }
    static char letterOf(int sid) { return mainSquidAt(sid)->getFrameSequence(); }

    // One frame of the fake clock with the support sweep of the main loop.
    static void frameWithSweep()
    {
        frameGameTime += FRAME;
        frameRealTime += FRAME;
        frameDelta = FRAME;
        Kernel::runAll();
        bridgeSweep();
    }
    static void sweepFor(double seconds)
    {
        double end = frameGameTime + seconds;
        while (frameGameTime < end - 1e-9)
            frameWithSweep();
    }
};
