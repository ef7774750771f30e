// A battle board for computer players: the generated type table, two
// players' start islands built from their forts, a priest on each, the
// brain's player's vortex, and geysers out in the sky on islands of their
// own; guns search and fire as in the game. The clocks are stepped by the
// test, the real one with the game's: frame(n) runs the driver and the
// kernel n times, 1/30 s apart, so a run on a loaded machine plays as one on
// an idle machine.
#pragma once
#include <gtest/gtest.h>

#include "../world/terrainFixture.h"
#include "ai/Ai.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/placement.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/spot.h"
#include "core/template.h"
#include "net/serverboard.h"
#include "shell/config.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/Mana.h"
#include "world/carrier.h"
#include "world/construction.h"
#include "world/dais.h"
#include "world/factory.h"
#include "world/graph.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/unitOrders.h"
#include "world/vortex.h"
#include "world/worldServices.h"

class AiBoardTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        // The brains read their settings and the board's rules from the
        // configuration: none that an earlier test left may change them.
        // It holds no setting, so every one reads as its default, but it is
        // there, as it is in the game.
        theConfiguration.clear();
        theConfiguration.appendText("testConfiguration = 1");
        graphsEnabled = 1;
        for (int t = 0; t < NUM_TYPES; ++t)
            savedFactories[t] = registeredTypeFactory(t);
        savedSquids = squidServices;
        savedDamage = damageableServices;
        savedPlayers = playerServices;
        savedForms = formServices;
        // Pieces join the surface graphs as they are laid and built, as in
        // the running game.
        initGraphs();
        createPlayers();
        resetPriests();
        Kernel::reset();
        installWorldServices();
        installDamageable();
        installGeysers();
        installCarriers();
        installPriestsAndAltars();
        installVortices();
        installFactories();
        installUnitOrders();
        installGuns();
        playerServices.setStatusNotice = [](int, int, int, int) {};
        playerServices.tell = [](const char*) {};
        playerServices.refreshVormPowerDisplay = [] {};
        formServices.money = [](int p) { return (double)getMoney(p); };
        formServices.addMoney = [](int p, double amount) { setMoney(p, getMoney(p) + (float)amount); };
        savedTime = frameGameTime;
        savedReal = frameRealTime;
        frameGameTime = 100.0;
        frameRealTime = FullTime::realTime();
        inBattleMode = 1;
        inSingle = 0;
        inMission = 0;
        server = boss = 1;
        // The generator range as a battle starts with it, whatever range an
        // earlier test left.
        savedRangeSq = generatorRangeSq;
        generatorRangeSq = 22.0f * 22.0f;
        // The first island built in a run draws the interior mosaic from the
        // unseeded generator, once: drawn here, before the seed is fixed, a
        // test plays the same draws whether or not an earlier test in the
        // process built islands.
        mosaicTable();
        randomState = 12345;  // the brains' unseeded draws, fixed for the test
        setMyPlayerId(1, 1);
    }

    void TearDown() override
    {
        destroyAllAi();
        aiUnlimitedBudgets = 0;
        Kernel::killAll();
        resetCarriers();
        resetGeyserState();
        resetPriests();
        closeAllTemplates();
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, savedFactories[t]);
        squidServices = savedSquids;
        damageableServices = savedDamage;
        playerServices = savedPlayers;
        formServices = savedForms;
        for (int i = 0; i < MAX_PLAYERS; ++i)
            setMoney(i, 0);
        createPlayers();
        setMyPlayerId(0, 0);
        playerIdKnown = 0;
        frameGameTime = savedTime;
        frameRealTime = savedReal;
        inBattleMode = 0;
        generatorRangeSq = savedRangeSq;
        canonPlacementCells = nullptr;
        graphIdAtHook = nullptr;
        placementServices = PlacementServices();
        templateServices = TemplateServices();
        theConfiguration.clear();
        TerrainTest::TearDown();
    }

    // Players 1..n in the battle, each with a home island from a fort of
    // one territory and a priest on it; geysers in the sky between them.
    void buildBoard(int n, int geysers)
    {
        int homeCanon = canonOfSize(2, 2);
        ASSERT_GE(homeCanon, 0);
        for (int p = 1; p <= n; ++p) {
            Player* pl = getPlayer(p);
            pl->subId = 3000 + p;
            pl->flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
            snprintf(pl->name, sizeof pl->name, "P%d", p);
            Template& t = templates[p];
            char name[16];
            snprintf(name, sizeof name, "fort%d", p);
            t.create(name, p);
            t.writeSubscriber(pl->subId, pl->name);
            Terr list[TERRITORY_COUNT];
            list[0] = terr(homeCanon, 0, 0, 50 + p, 1 | 2 | 4);
            t.writeTerritory(list);
            createPlayerSquid(p);
            makeBattleIsland(p);
            ASSERT_NE(pl->startIsland, NO_START_ISLAND) << "player " << p << " has no island";
            setMoney(p, 6500);
        }
        rebuildGraphs(false);
        for (int p = 1; p <= n; ++p) {
            BoardRect r = islandList.rect(getPlayer(p)->startIsland);
            BoardCoord at = placeOn(r, TYPE_PRIEST, p);
            ASSERT_TRUE(at.isValid()) << "no place for a priest";
            MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
            priest->playerId = (uint8_t)p;
            priest->popAt(at.x, at.y, pfFIRST_POP);
        }
        SeededRandom rng;
        rng.seed = 777;
        BoardRect field;
        field.set(20, 20, 236, 236);
        placeGeysersIn(geysers, rng, field, true, false, true);
        rebuildGraphs(false);
    }

    // A vortex of the player on its start island (the brain's home).
    int giveVortex(int p, int type = TYPE_WIND_VORTEX)
    {
        BoardRect r = islandList.rect(getPlayer(p)->startIsland);
        BoardCoord at = placeOn(r, type, p);
        if (!at.isValid())
            return 0;
        MainSquid* v = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        v->playerId = (uint8_t)p;
        v->popAt(at.x, at.y, pfFIRST_POP);
        setIslandVortex(getPlayer(p)->startIsland, v->getSid());
        rebuildGraphs(false);
        return v->getSid();
    }

    static BoardCoord placeOn(const BoardRect& r, int type, int player)
    {
        float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        for (int d = 0; d < 20; ++d)
            for (int y = (int)cy - d; y <= (int)cy + d; ++y)
                for (int x = (int)cx - d; x <= (int)cx + d; ++x)
                    if (typeOf(type).canPlaceAt(0, (float)x, (float)y, 0, player, 0))
                        return BoardCoord{(float)x, (float)y};
        return BoardCoord{-1, -1};
    }

    // Runs n frames; answers the number of frames after which some brain's
    // money differed from its player's Vorm Power. Stops early once done().
    template <class Done>
    int frames(int n, Done done)
    {
        int mismatches = 0;
        for (int i = 0; i < n && !done(); ++i) {
            frameGameTime += 1.0 / 30;
            frameRealTime += 1.0 / 30;
            runAiPlayers();
            Kernel::runAll();
            ++frameCount;
            for (int p = 1; p < END_REAL_PLAYERS; ++p)
                if (Ai* ai = getAi(p); ai && ai->initialised && (float)ai->money != getMoney(p))
                    ++mismatches;
        }
        return mismatches;
    }
    int frames(int n)
    {
        return frames(n, [] { return false; });
    }
    int frameCount = 0;

    static int countOf(int player, uint32_t genus)
    {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && !s->isForm() && !s->isContained() && s->playerId == player &&
                (s->getGenus() & genus))
                ++n;
        }
        return n;
    }

    TypeFactory savedFactories[NUM_TYPES] = {};
    SquidServices savedSquids;
    DamageableServices savedDamage;
    PlayerServices savedPlayers;
    FormServices savedForms;
    double savedTime = 0, savedReal = 0;
    float savedRangeSq = 0;
};
