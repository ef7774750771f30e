// A board with the priest, dais, altar, rune and force-field classes, two
// players and a fake clock that the kernel runs on.
#pragma once
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "tests/core/squidFixture.h"
#include "world/dais.h"
#include "world/priest.h"
#include "world/worldTick.h"

class PriestWorldTest : public SquidWorldTest {
protected:
    static std::vector<std::string>& pages()
    {
        static std::vector<std::string> list;
        return list;
    }
    static std::vector<std::string>& sounds()
    {
        static std::vector<std::string> list;
        return list;
    }
    static std::vector<uint32_t>& commands()
    {
        static std::vector<uint32_t> list;
        return list;
    }

    void SetUp() override
    {
        SquidWorldTest::SetUp();
        initForms();
        Kernel::reset();
        createPlayers();
        resetPriests();
        damageableServices = DamageableServices();
        squidServices.send = [](int, const uint8_t*) {};
        squidServices.tell = [](const char* p) { pages().push_back(p); };
        squidServices.playSoundAt = [](const char* s, float, float) { sounds().push_back(s); };
        squidServices.postCommand = [](uint32_t c, intptr_t, intptr_t) { commands().push_back(c); };
        pages().clear();
        sounds().clear();
        commands().clear();
        initSpotArray();
        savedTime = frameGameTime;
        savedIdKnown = playerIdKnown;
        savedReal = frameRealTime;
        frameGameTime = 1000.0;
        frameRealTime = 5000.0;
        inSingle = 0;
        inBattleMode = 1;
        earlyCaptureTimer = 0;
        setMyPlayerId(1, 0);
        snprintf(myName, sizeof myName, "P1");
        for (int p = 1; p <= 2; ++p) {
            Player* pl = getPlayer(p);
            pl->subId = 100 + p;
            pl->flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
            snprintf(pl->name, sizeof pl->name, "P%d", p);
            setMoney(p, 0);
        }

        VeltType& priest = defineType(TYPE_PRIEST, gPRIEST, 1, 1);
        priest.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        priest.maxHitPoints = 60;
        priest.speed = 1;
        frames(priest, {{'A', 1}, {'E', 1}, {'J', 2}, {'K', 16}, {'L', 16}, {'M', 16}, {'N', 16}, {'O', 16}});
        priest.factory = &createPriest;
        VeltType& dais = defineType(TYPE_DAIS, gDAIS, 3, 3);
        dais.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        dais.maxHitPoints = 500;
        frames(dais, {{'A', 170}, {'K', 5}});
        dais.factory = &createDais;
        VeltType& altar = defineType(TYPE_ALTAR, gALTAR, 1, 1);
        altar.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        altar.maxHitPoints = 500;
        frames(altar, {{'A', 1}, {'L', 4}, {'M', 2}, {'O', 4}, {'P', 1}});
        altar.factory = &createAltar;
        VeltType& rune = defineType(TYPE_RUNE, 0, 1, 1);
        frames(rune, {{'A', 5}});
        rune.factory = &createRune;
        defineType(TYPE_FORCE_FIELD, 0, 1, 1).factory = &createForceField;
        VeltType& extra = defineType(TYPE_DAIS_EXTRA_FRAMES, 0, 1, 1);
        frames(extra, {{'A', 45}, {'B', 45}});
        VeltType& tech = defineType(TECH_TYPE, gEMPLACEMENT, 1, 1);
        tech.group = grCANNON;
        defineType(TYPE_BOMB_SPECIAL_ONE, 0, 1, 1);
    }
    void TearDown() override
    {
        Kernel::killAll();  // deletes them: a reset would only forget them
        resetPriests();
        inBattleMode = inSingle = 0;
        battleEndServices = BattleEndServices();
        battleEndDelay = 0;
        battleOutcome = 0;
        battleOver = 0;
        earlyCaptureTimer = 0;
        drawDeadline = 0;
        frameGameTime = savedTime;
        playerIdKnown = savedIdKnown;
        allianceMatrix[1][2] = allianceMatrix[2][1] = 0;
        frameRealTime = savedReal;
        damageableServices = DamageableServices();
        clearSpotArray();
        SquidWorldTest::TearDown();
    }

    static constexpr double FRAME = 1.0 / 64;
    static constexpr int TECH_TYPE = TYPE_SUN_CANNON;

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

    static MainSquid* make(int type, float x, float y, int owner, int q = 0)
    {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        m->q = (uint16_t)q;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        m->setPlayerId(owner);
        m->popAt(x, y, pfFIRST_POP);
        return m;
    }
    static Priest* makePriest(float x, float y, int owner)
    {
        standOnIsland(x, y);
        duringLoad = 1;  // the home player is given at load
        Priest* p = static_cast<Priest*>(make(TYPE_PRIEST, x, y, owner, owner));
        duringLoad = 0;
        return p;
    }

    // Island support under the cell a squid at (x, y) stands on.
    static void standOnIsland(float x, float y)
    {
        addSpotFlags((int)(x + 0.9999f), (int)(y + 0.9999f), 2);
    }

    // Runs the kernel on the fake clock in frames of 1/64 s (exact in binary,
    // so timers fall due on the frame they ask for).
    static void runFor(double seconds)
    {
        double end = frameGameTime + seconds;
        while (frameGameTime < end - 1e-9) {
            frameGameTime += FRAME;
            frameRealTime += FRAME;
            Kernel::runAll();
        }
    }
    template <class Cond>
    static bool runUntil(Cond cond, double limit)
    {
        double end = frameGameTime + limit;
        while (!cond()) {
            if (frameGameTime >= end)
                return false;
            frameGameTime += FRAME;
            frameRealTime += FRAME;
            Kernel::runAll();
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
    bool pageShown(const std::string& prefix) const
    {
        for (const std::string& p : pages())
            if (p.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    double savedTime = 0, savedReal = 0;
    int savedIdKnown = 0;
};
