/*
 * Builds and removes a complete eight-player battle that several benchmarks can run on. The build
 * first clears whatever an earlier run left in the global state, then registers the world's
 * classes, and only then creates players, forts and islands. Priests follow in a second pass, once
 * all islands exist and the graphs have been rebuilt. Everything lives in program-wide state, so
 * only one board can exist at a time, and the teardown repeats the same resets and also drops the
 * registered classes, the login flags and the battle flags.
 */
#include "eightPlayerBoard.h"

#include <cstdio>
#include <cstdlib>

#include "ai/Ai.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/money.h"
#include "core/squid.h"
#include "core/template.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "world/CanonDecoder.h"
#include "world/ChunkMap.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/factory.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/terrainBuilder.h"
#include "world/unitOrders.h"
#include "world/vortex.h"
#include "world/worldServices.h"

const char* benchDataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    // An empty variable counts the same as an unset one.
    return d && *d ? d : "d";
}

void clearWorldClasses()
{
    for (int t = 0; t < NUM_TYPES; ++t)
        registerTypeFactory(t, nullptr);
}

int canonOfSize(int w, int h)
{
    for (int c = 0; c < TERRITORY_CANONS; ++c) {
        Terr t;
        t.bytes[0] = (uint8_t)c;
        int cw = 0, ch = 0;
        terrSize(t, &cw, &ch);
        // The outer size alone isn't enough: a canon that spans 2 x 2 but covers only three cells
        // fails the second test, because 3 is not 4.
        if (cw == w && ch == h && terrCellCount(t) == w * h)
            return c;
    }
    return -1;
}

BoardCoord placeOn(const BoardRect& r, int type, int player)
{
    float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // Tries squares of growing size around the middle, up to 19 cells out, and takes the first
    // cell that passes. Within a square the scan goes row by row from the lowest x and y, so among
    // cells of the same square that order decides. The result is {-1, -1} when nothing fits.
    for (int d = 0; d < 20; ++d)
        for (int y = (int)cy - d; y <= (int)cy + d; ++y)
            for (int x = (int)cx - d; x <= (int)cx + d; ++x)
                if (typeOf(type).canPlaceAt(0, (float)x, (float)y, 0, player, 0))
                    return BoardCoord{(float)x, (float)y};
    return BoardCoord{-1, -1};
}

bool buildEightPlayerBoard(bool withGuns)
{
    server = boss = 1;
    inBattleMode = 1;
    inFortMode = 0;
    graphsEnabled = 1;
    // What an earlier build left: its brains, forts and board, and the
    // configuration of another benchmark.
    theConfiguration.clear();
    theConfiguration.appendText("; no keys: every value is its default\r\n");
    // The global generator from the same state every time, whatever drew
    // from it before.
    randomState = 0x5EED5EED;
    // Brains and processes go first, before the squids and islands they work on are replaced.
    destroyAllAi();
    Kernel::killAll();
    Kernel::reset();
    resetCarriers();
    resetGeyserState();
    closeAllTemplates();
    initSquidWorld(NUM_SQUIDS);
    islandList.reset();
    worldChunkMap = ChunkMap();
    resetTerrainState();
    createPlayers();
    resetPriests();
    installWorldServices();
    installDamageable();
    if (withGuns)
        installGuns();
    installGeysers();
    installCarriers();
    installPriestsAndAltars();
    installVortices();
    installFactories();
    installUnitOrders();
    // The notices to players are replaced by empty functions, so the benchmarks run without any
    // display of them.
    playerServices.setStatusNotice = [](int, int, int, int) {};
    playerServices.tell = [](const char*) {};
    playerServices.refreshVormPowerDisplay = [] {};
    frameGameTime = 100;
    setMyPlayerId(1, 1);
    int homeCanon = canonOfSize(2, 2);
    for (int p = 1; p <= 8; ++p) {
        Player* pl = getPlayer(p);
        pl->subId = 3000 + p;
        pl->flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
        Template& t = templates[p];
        char name[16];
        snprintf(name, sizeof name, "fort%d", p);
        t.create(name, p);
        t.writeSubscriber(pl->subId, name);
        Terr list[TERRITORY_COUNT];
        // Only the first entry describes a territory. Its last byte set here differs for each
        // fort, from 51 for player 1 to 58 for player 8.
        list[0].bytes[0] = (uint8_t)homeCanon;
        list[0].bytes[1] = 1 | 2 | 4;
        list[0].bytes[3] = (uint8_t)(50 + p);
        t.writeTerritory(list);
        createPlayerSquid(p);
        makeBattleIsland(p);
        // Leaves at once, with the players and islands made so far still in place;
        // tearDownEightPlayerBoard resets those too.
        if (pl->startIsland == NO_START_ISLAND)
            return false;
        setMoney(p, 6500);
    }
    // Done once after the loop, so that the graphs cover all eight islands before the first priest
    // is placed.
    rebuildGraphs(false);
    for (int p = 1; p <= 8; ++p) {
        BoardRect r = islandList.rect(getPlayer(p)->startIsland);
        BoardCoord at = placeOn(r, TYPE_PRIEST, p);
        MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
        priest->playerId = (uint8_t)p;
        priest->popAt(at.x, at.y, pfFIRST_POP);
    }
    return true;
}

void tearDownEightPlayerBoard()
{
    destroyAllAi();
    Kernel::killAll();
    Kernel::reset();
    resetCarriers();
    resetGeyserState();
    closeAllTemplates();
    initSquidWorld(NUM_SQUIDS);
    islandList.reset();
    worldChunkMap = ChunkMap();
    resetTerrainState();
    resetPriests();
    clearWorldClasses();
    // Clears just the two flags the build set; a player's other flags stay as they are.
    for (int p = 1; p <= 8; ++p)
        getPlayer(p)->flags &= ~(PF_LOGGED_IN | PF_EVER_LOGGED_IN);
    theConfiguration.clear();
    server = boss = 0;
    inBattleMode = 0;
}
