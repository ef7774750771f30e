// qmfort_gen <data dir>: writes the forts the game starts from into
// <data dir>/forts: the fort of a new player ("MyFortress", the "newFort"
// key) and the fort of the auto-demo mission ("DemoVormRages", a mission
// fort with its type names).  The forts are made as the game makes them:
// pieces on the board of a fort-mode game, written by the player file code.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ai/guide.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/fortPieces.h"
#include "core/squid.h"
#include "core/template.h"
#include "data/forts/fortLayout.h"
#include "net/state.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"

namespace {

int place(int type, int owner, float x, float y, int frame = 0)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    if (!s)
        return 0;
    s->playerId = (uint8_t)owner;
    s->frame = (uint8_t)frame;
    s->popAt(x, y, pfFIRST_POP | pfSERVER_POP);
    return s->getSid();
}

bool writeFort(const std::string& path, bool missionFort)
{
    Kernel::killAll();
    initSquidWorld(0);
    createPlayers();
    setMyPlayerId(1, 1);
    createPlayerSquid(1);
    fortLayout::layOut();
    // The player's residence in the middle, farms along the rim.
    place(TYPE_RESIDENCE, 1, 121.0f, 119.0f);
    place(TYPE_EDGE_FARM, 0, 110.0f, 100.0f);
    place(TYPE_EDGE_FARM, 0, 128.0f, 100.0f);
    place(TYPE_EDGE_FARM, 0, 100.0f, 117.0f);
    place(TYPE_EDGE_FARM, 0, 139.0f, 125.0f);
    if (missionFort)
        place(TYPE_DAIS, 1, 132.0f, 132.0f);

    Template& t = templates[1];
    t.create(path.c_str(), 0);
    t.writeSubscriber(0, "");
    uint8_t* st = t.state();
    st[TS_MISSION_FORT] = missionFort ? 1 : 0;
    Terr list[TERRITORY_COUNT];
    fortLayout::territories(list);
    t.writeTerritory(list);
    coreDataKnown = 1;
    t.writeCoreData();
    randomState = fortLayout::FORT_SEED;
    t.saveFort();
    bool ok = t.tm && t.tm->findSection("Terr00") && t.tm->findSection("Terr00")->end > 1;
    t.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qmfort_gen <data dir>\n");
        return 2;
    }
    std::string dir = argv[1];
    theConfiguration.clear();
    theConfiguration.loadFile((dir + "/setup.cfg").c_str());
    if (!loadTypesFrom(dir.c_str(), false)) {
        std::fprintf(stderr, "qmfort_gen: cannot load the types of %s\n", dir.c_str());
        return 1;
    }
    initSquidWorld(NUM_SQUIDS);
    server = boss = 1;
    inFortMode = 1;
    mkdir((dir + "/forts").c_str(), 0755);
    for (const auto& [name, mission] : {std::pair{"MyFortress", false}, std::pair{"DemoVormRages", true}}) {
        std::string path = dir + "/forts/" + name + ".frt";
        if (!writeFort(path, mission)) {
            std::fprintf(stderr, "qmfort_gen: %s was not written whole\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
