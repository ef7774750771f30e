// A board with the three flyers, their aviaries, the sun flyer's bomb and a
// few kinds of target, on the game server's side unless a test says
// otherwise.  Every zacket the world sends is kept.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "../core/squidFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/ProcessData.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "game/ClientDebug.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "world/aviary.h"
#include "world/dude.h"
#include "world/flyer.h"

// Sets up a board where flyers can be stepped frame by frame under a clock the test controls.
// SetUp puts the globals into a known state, installs the flyer, aviary and dude code and then
// describes the piece types with small made-up sequences; TearDown ends the processes and puts the
// shared state back. A test places pieces with make(), moves time with frame() or runUntil(), and
// then looks at the pieces, their processes or the list of sent zackets. That list and the globals
// outlive a single test, which is why they are reset here.
class FlyerWorldTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        createPlayers();
        Kernel::reset();
        frameGameTime = 100.0;
        frameDelta = FRAME;
        pauseCount = 0;
        shootMyFriends = 0;
        inFortMode = inEditorMode = 0;
        // Saved ahead of the install calls, so that TearDown can put back the table as it stood
        // before this test.
        savedCreators = processDataCreators;
        sentZackets().clear();
        // The lambda captures nothing and reaches the list through a static function. It copies
        // the bytes, so a kept zacket does not depend on the sender's buffer.
        squidServices.send = [](int, const uint8_t* z) { sentZackets().emplace_back(z, z + Zacket::length(z)); };
        installFlyers();
        installAviaries();
        installDudes();
        VeltType& dude = defineType(TYPE_DUDE, gGUY, 1, 1);
        sequences(dude, {{'A', 2}, {'B', 2}, {'C', 2}, {'D', 2}, {'E', 2}, {'F', 2}, {'G', 2}, {'H', 2}, {'I', 1}});
        dude.speed = 2.0f;
        dude.turningSpeed = 360.0f;
        dude.factory = registeredTypeFactory(TYPE_DUDE);

        flyerType(TYPE_RAIN_FLYER, THEME_RAIN, 3.0f, {{'A', 8}});
        flyerType(TYPE_SUN_FLYER, THEME_SUN, 4.0f, {{'A', 28}});
        flyerType(TYPE_WIND_FLYER, THEME_WIND, 4.0f, {{'A', 13}, {'B', 9}});
        VeltType& bomb = defineType(TYPE_SUN_FLYER_BOMB, gNOT_REAL, 1, 1);
        sequences(bomb, {{'A', 2}, {'B', 8}});
        bomb.factory = registeredTypeFactory(TYPE_SUN_FLYER_BOMB);
        aviaryType(TYPE_SUN_AVIARY, THEME_SUN, {{'A', 11}, {'B', 16}, {'C', 4}});
        aviaryType(TYPE_RAIN_AVIARY, THEME_RAIN, {{'A', 13}});
        aviaryType(TYPE_WIND_AVIARY, THEME_WIND, {{'A', 6}});

        target(TYPE_SUN_FACTORY, gFACTORY, 3, 3);
        target(TYPE_OUTPOST, gEMPLACEMENT, 1, 1);
        target(TYPE_PRIEST, gPRIEST, 1, 1);
        target(TYPE_WIND_WALKER, gWALKER, 1, 1);
        target(TYPE_RAIN_BALLOON, gBALLOON, 1, 1);
    }
    void TearDown() override
    {
        // Processes end while the pieces and tables they use are still there; the base class takes
        // its own state down last.
        Kernel::killAll();
        Kernel::reset();
        processDataCreators = savedCreators;
        setLaunchingAviary(0);
        shootMyFriends = 0;
        inFortMode = inEditorMode = 0;
        SquidWorldTest::TearDown();
    }

    static std::vector<std::vector<uint8_t>>& sentZackets()
    {
        static std::vector<std::vector<uint8_t>> list;
        return list;
    }
    static int sentOfType(int type)
    {
        int n = 0;
        // The type is the byte at index 1, so a zacket shorter than two bytes is passed over.
        for (const auto& z : sentZackets())
            n += z.size() > 1 && z[1] == type;
        return n;
    }

    // Sequences in order from frame 0: letter and frame count.
    static void sequences(VeltType& t, std::initializer_list<std::pair<char, int>> seqs)
    {
        int n = 0;
        for (const auto& s : seqs)
            n += s.second;
        t.numFrames = n;
        // The trailing parentheses zero all 2 * n entries. The first n get their letters below,
        // while numFrames stays n. For the sun flyer n is 28, and its shadow uses frames from 28
        // up.
        t.frames = new FrameDescriptor[2 * n]();
        for (int i = 0; i < NUM_SEQUENCES; ++i) {
            // A first frame of -1 with a count of 0 marks a letter the type does not have.
            t.firstFrame[i] = -1;
            t.frameCount[i] = 0;
        }
        // For the bomb's {A, 2}, {B, 8}, A starts at 0 and B at 2, so the burst covers frames
        // 2..9.
        int f = 0;
        for (const auto& s : seqs) {
            t.firstFrame[s.first - 'A'] = f;
            t.frameCount[s.first - 'A'] = s.second;
            for (int i = 0; i < s.second; ++i)
                t.frames[f++].sequence = s.first;
        }
    }
    static VeltType& flyerType(int type, int theme, float speed, std::initializer_list<std::pair<char, int>> seqs)
    {
        VeltType& t = defineType(type, gFLYER, 1, 1);
        t.theme = theme;
        t.group = NO_GROUP;
        t.speed = speed;
        t.range = 8.0f;
        t.hpPerSec = 20.0f;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS | TYPE_FLAG_FLYER_SHADOW;
        t.maxHitPoints = 100;
        sequences(t, seqs);
        t.factory = registeredTypeFactory(type);
        return t;
    }
    static VeltType& aviaryType(int type, int theme, std::initializer_list<std::pair<char, int>> seqs)
    {
        VeltType& t = defineType(type, gEMPLACEMENT, 3, 3);
        t.theme = theme;
        t.group = grAVIARY;
        t.range = 10.0f;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = 400;
        sequences(t, seqs);
        t.factory = registeredTypeFactory(type);
        return t;
    }
    static VeltType& target(int type, uint32_t genus, int footX, int footY)
    {
        VeltType& t = defineType(type, genus, footX, footY);
        t.group = NO_GROUP;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        // So many hit points let a target outlast a test's attacks, and the damage can be read as
        // 30000 less what is left.
        t.maxHitPoints = 30000;
        t.factory = &squidFactory<Damageable>;
        return t;
    }

    // A piece with server sid on the board.
    MainSquid* make(int type, float x, float y, int owner, int frame = 0)
    {
        int wasServer = server;
        // The server role is held just for the creation, so a test playing a peer still gets a
        // server sid. It is put back before popAt, because placing the piece must run in the
        // caller's role: on a peer no flyer process may arise from it.
        server = 1;
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        server = wasServer;
        s->setPlayerId(owner);
        s->frame = (uint8_t)frame;
        if (typeOf(type).maxHitPoints)
            s->setHitPoints(typeOf(type).maxHitPoints);
        s->popAt(x, y, 0);
        return s;
    }
    void frame(double seconds)
    {
        // The clock moves before the processes run, so each step already sees the new time.
        frameGameTime += seconds;
        ++frameCounter;
        Kernel::runAll();
    }
    // A frame of 1/32 s: sums of frames stay exact, so a step due after a
    // whole number of frames is seen on time, not a frame late.
    static constexpr double FRAME = 1.0 / 32;
    // Runs frames until the condition holds or the time is up.
    template <class F>
    bool runUntil(F done, double seconds, double step = FRAME)
    {
        // The condition is tested before each frame and once more after the last, so one that
        // already holds costs no time and one met by the final frame still counts.
        for (double t = 0; t < seconds; t += step) {
            if (done())
                return true;
            frame(step);
        }
        return done();
    }
    // The sid is tested first, so 0, which stands for no piece, is never looked up.
    static bool alive(int sid) { return sid > 0 && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

    ProcessDataCreators savedCreators;
};
