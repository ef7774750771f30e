// The player file as it arrives from outside: a received image goes through
// Template::loadImage (header check and the section parser), then every
// section reader runs over what it holds, the fort pieces in battle and in
// fort mode.  An assertion counts as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ai/guide.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/deck.h"
#include "core/fortPieces.h"
#include "core/squid.h"
#include "core/template.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "shell/config.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/worldServices.h"

namespace {

VeltType& define(int typeNum, uint32_t genus, int foot, uint32_t flags = 0)
{
    VeltType& t = *getType(typeNum);
    snprintf(t.name, sizeof t.name, "type%d", typeNum);
    t.genus = genus;
    t.footX = t.footY = foot;
    t.numFrames = 8;
    t.typeFlags = flags;
    return t;
}

void freshWorld()
{
    static bool allocated = false;
    Kernel::killAll();
    initSquidWorld(allocated ? 0 : NUM_SQUIDS);
    allocated = true;
    Kernel::reset();
    createPlayers();
    setMyPlayerId(1, 1);
    createPlayerSquid(1);
    resetBadgeCounts();
}

void setUp()
{
    static FILE* sink = fopen("/dev/null", "w");
    traceStream = sink;
    assertDialogHook = [](const char*, const char*, const char* report) {
        fprintf(stderr, "assertion reached: %s\n", report ? report : "");
        abort();
    };
    server = boss = 1;
    theConfiguration.clear();
    theConfiguration.appendText("progname = \"fuzz\"\r\n");
    readOnlyForts = 1;  // loadImage saves: nothing reaches the disk
    initEmptyTypeTable();
    define(TYPE_PLAYER, 0, 1);
    // Contents: one with implied list flags, one counted, one container.
    define(40, 0, 1).impliedListFlags = 4;
    define(41, 0, 1, TYPE_FLAG_SAVE_Q16);
    define(42, 0, 1, TYPE_FLAG_CONTAINER | TYPE_FLAG_SAVE_Q8);
    // Pieces of every record shape.
    define(TYPE_EDGE_FARM, gEDGEFARM, 1, TYPE_FLAG_MATCHFRAME);
    define(TYPE_SUN_FACTORY, gFACTORY, 2, TYPE_FLAG_HAS_HIT_POINTS);
    define(TYPE_SUN_WALKER, gWALKER, 1, TYPE_FLAG_SAVE_FRAME);
    define(TYPE_OUTPOST, gEMPLACEMENT, 3, TYPE_FLAG_SAVE_Q16 | TYPE_FLAG_CONTAINER);
    define(TYPE_BRIDGE, gBRIDGE, 1);
    define(TYPE_DAIS, gDAIS, 5);
    define(TYPE_ISLE, gISLAND, 1, TYPE_FLAG_DONT_SAVE);
    define(TYPE_RESIDENCE, gRESIDENCE, 2, TYPE_FLAG_RANDFRAME);
    define(TYPE_GEYSER, gGEYSER, 3, TYPE_FLAG_SAVE_Q8);
    // Islands 1..4 cover a few chunks; island n + 1 is territory n of player 1.
    for (int i = 0; i < 4; ++i)
        worldChunkMap.get(2 + i, 3 + i).islandId = (int8_t)(i + 1);
    templateServices.isTerritoryOf = [](int island, int playerId, int terrNum) {
        return playerId == 1 && island == terrNum + 1;
    };
    freshWorld();
}

void readEverything(Template& t)
{
    int subId = 0;
    char name[64];
    t.readSubscriber(&subId, name, sizeof name);
    t.readSubscriberName(name, sizeof name);
    Terr terrList[TERRITORY_COUNT];
    t.readTerritory(terrList);
    t.state();
    t.readMission();
    coreDataKnown = 1;
    t.readCoreData(1);
    t.readBadges();
    t.readTechnology();
    t.readMoney();
    t.readDeck();
    t.readTypeNames();
    freeTypeConversion();
    t.readTerrSections(0, TERRITORY_COUNT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    if (size > 200000)
        return 0;
    Template& t = templates[1];
    t.create("/nonexistent/fuzz/fort.frt", 1);
    inBattleMode = 1;
    inFortMode = 0;
    if (t.loadImage(data, (int)size)) {
        readEverything(t);
        // What the pieces read give when they are written again (the
        // territories; the chaff walk of every chunk would only slow the
        // search down).
        t.writeTerrSections();
        MemStream out;
        t.serialize(out);
        // The same file as the fort's own view reads it.
        inBattleMode = 0;
        inFortMode = 1;
        t.readTerrSections(0, TERRITORY_COUNT);
    }
    t.close();
    inBattleMode = inFortMode = 0;
    freeTypeConversion();
    freshWorld();
    return 0;
}
