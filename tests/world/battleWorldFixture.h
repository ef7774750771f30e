// Two players in a battle on a board of the fixture World (a squid world, or
// one with island ground), the priest class, a fake clock the kernel runs on
// and the sounds played. The fixtures of the unit classes build on it.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/regular.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "world/priest.h"

template <class World>
class BattleWorldTest : public World {
protected:
    static std::vector<std::string>& sounds()
    {
        static std::vector<std::string> list;
        return list;
    }

    void SetUp() override
    {
        World::SetUp();
        initForms();
        Kernel::reset();
        createPlayers();
        resetPriests();
        clearSpotArray();  // the squid world made it
        savedTime = frameGameTime;
        savedReal = frameRealTime;
        frameGameTime = 1000.0;
        frameRealTime = 5000.0;
        inBattleMode = 1;
        inSingle = 0;
        setMyPlayerId(1, 0);
        for (int p = 1; p <= 2; ++p) {
            Player* pl = getPlayer(p);
            pl->subId = 100 + p;
            pl->flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
            setMoney(p, 0);
        }
        squidServices.playSoundAt = [](const char* s, float, float) { sounds().push_back(s); };
        sounds().clear();

        VeltType& priest = World::defineType(TYPE_PRIEST, gPRIEST, 1, 1);
        priest.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        priest.maxHitPoints = 60;
        priest.speed = 1;
        priest.factory = &createPriest;
    }
    void TearDown() override
    {
        Kernel::killAll();  // deletes them: a reset would only forget them
        resetPriests();
        clearOwnState();
        inBattleMode = inSingle = 0;
        allianceMatrix[1][2] = allianceMatrix[2][1] = 0;
        frameGameTime = savedTime;
        frameRealTime = savedReal;
        damageableServices = DamageableServices();
        clearSpotArray();
        World::TearDown();
    }
    // What a fixture built on this one clears once the squids are gone.
    virtual void clearOwnState() {}

    // Frames (letter, 'P', k) for k = 0 .. count-1 of each sequence in turn.
    struct Seq {
        char letter;
        int count;
    };
    static void frames(VeltType& t, std::initializer_list<Seq> seqs)
    {
        int n = 0;
        for (const Seq& s : seqs)
            n += s.count;
        delete[] t.frames;
        t.frames = new FrameDescriptor[n];
        t.numFrames = n;
        int i = 0;
        for (const Seq& s : seqs)
            for (int k = 0; k < s.count; ++k)
                t.frames[i++] = {s.letter, 'P', (uint8_t)k, 0};
        t.computeSequences();
    }
    // The priest's standing, walking and casting sequences.
    static void givePriestFrames()
    {
        frames(*getType(TYPE_PRIEST), {{'A', 1}, {'E', 1}, {'J', 2}, {'K', 16}, {'L', 16}, {'M', 16}, {'N', 16}, {'O', 16}});
    }

    // A squid of `type` popped at (x, y) with full hit points. The owner goes
    // in through the class's own setPlayerId (a priest's home player, its
    // "mine" mark), or with `ownerFieldOnly` into the field alone.
    static MainSquid* makeSquid(int type, float x, float y, int owner, int q, bool ownerFieldOnly)
    {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        m->q = (uint16_t)q;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        if (ownerFieldOnly)
            m->playerId = (uint8_t)owner;
        else
            m->setPlayerId(owner);
        m->popAt(x, y, pfFIRST_POP);
        return m;
    }

    // Runs the kernel on the fake clock in frames of 1/64 s (exact in binary,
    // so timers fall due on the frame they ask for).
    static constexpr double FRAME = 1.0 / 64;
    static void runFor(double seconds)
    {
        double end = frameGameTime + seconds;
        while (frameGameTime < end - 1e-9)
            step();
    }
    template <class Cond>
    static bool runUntil(Cond cond, double limit)
    {
        double end = frameGameTime + limit;
        while (!cond()) {
            if (frameGameTime >= end)
                return false;
            step();
        }
        return true;
    }
    static int soundCount(const char* name)
    {
        int n = 0;
        for (const std::string& s : sounds())
            n += s == name;
        return n;
    }

    double savedTime = 0, savedReal = 0;

private:
    static void step()
    {
        frameGameTime += FRAME;
        frameRealTime += FRAME;
        Kernel::runAll();
    }
};
