// A board with the priest, dais, altar, rune and force-field classes, two
// players and a fake clock that the kernel runs on.
#pragma once
#include <string>
#include <vector>

#include "battleWorldFixture.h"
#include "core/playerMessages.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/byteorder.h"
#include "tests/core/squidFixture.h"
#include "world/dais.h"
#include "world/priest.h"
#include "world/worldTick.h"

// Defines the piece types with their factories, frames and hit points in code, so tests can create
// squids without loading a data set. Shown pages and posted commands are collected in two static
// lists, which SetUp empties, while sent data is dropped. A test makes its pieces with make or
// makePriest, runs the code and then checks the squids or the lists. clearOwnState resets the
// battle globals that the tests change.
class PriestWorldTest : public BattleWorldTest<SquidWorldTest> {
protected:
    // Static, because the tell hook set in SetUp is a lambda without captures and cannot reach a
    // fixture object.
    static std::vector<std::string>& pages()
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
        BattleWorldTest::SetUp();
        damageableServices = DamageableServices();
        squidServices.send = [](int, const uint8_t*) {};
        squidServices.tell = [](const char* p) { pages().push_back(p); };
        squidServices.postCommand = [](uint32_t c, intptr_t, intptr_t) { commands().push_back(c); };
        pages().clear();
        commands().clear();
        // Read after the base set-up, so clearOwnState restores the value that set-up left.
        savedIdKnown = playerIdKnown;
        earlyCaptureTimer = 0;
        snprintf(myName, sizeof myName, "P1");
        for (int p = 1; p <= 2; ++p)
            snprintf(getPlayer(p)->name, sizeof getPlayer(p)->name, "P%d", p);

        givePriestFrames();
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
        // The learnable piece of the menu tests. It gets a group here but no theme; tests that
        // count it as sun knowledge set that themselves.
        VeltType& tech = defineType(TECH_TYPE, gEMPLACEMENT, 1, 1);
        tech.group = grCANNON;
        defineType(TYPE_BOMB_SPECIAL_ONE, 0, 1, 1);
    }
    void clearOwnState() override
    {
        battleEndDelay = 0;
        battleOutcome = 0;
        battleOver = 0;
        earlyCaptureTimer = 0;
        drawDeadline = 0;
        playerIdKnown = savedIdKnown;
    }

    static constexpr int TECH_TYPE = TYPE_SUN_CANNON;

    static MainSquid* make(int type, float x, float y, int owner, int q = 0)
    {
        return makeSquid(type, x, y, owner, q, false);
    }
    static Priest* makePriest(float x, float y, int owner)
    {
        // The support is laid before the priest is created on it.
        standOnIsland(x, y);
        duringLoad = 1;  // the home player is given at load
        Priest* p = static_cast<Priest*>(make(TYPE_PRIEST, x, y, owner, owner));
        // Cleared at once, because in a battle a later setPlayerId must not change the owner any
        // more.
        duringLoad = 0;
        return p;
    }

    // Island support under the cell a squid at (x, y) stands on.
    static void standOnIsland(float x, float y)
    {
        // Adding 0.9999 and truncating rounds up to the cell: 20 stays 20, while 20.25 becomes 21.
        addSpotFlags((int)(x + 0.9999f), (int)(y + 0.9999f), 2);
    }

    // Matches the start only, so a page can be found by its name without its arguments; an empty
    // prefix matches any page.
    bool pageShown(const std::string& prefix) const
    {
        for (const std::string& p : pages())
            if (p.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    int savedIdKnown = 0;
};
