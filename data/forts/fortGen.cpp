// qmfort_gen <data dir>: writes the forts the game starts from into
// <data dir>/forts: the fort of a new player ("MyFortress", the "newFort"
// key) and the forts of the missions (the auto-demo "DemoVormRages", the
// lessons and the campaign: mission forts with their type names).  The forts are made as the game makes them:
// pieces on the board of a fort-mode game, written by the player file code.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ai/guide.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/fortPieces.h"
#include "core/squid.h"
#include "core/template.h"
#include "net/state.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/addRandom.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"
#include "world/terrainBuilder.h"
#include "world/worldServices.h"

namespace {

// The tag of the forts' first island: it seeds the terrain, the edge farms
// and the placement of the residence and the priest, so the same data set
// comes out every time.
constexpr uint8_t FORT_TAG = 77;
// The seed of the global random numbers before a fort is saved (the money
// filler draws one).
constexpr uint32_t FORT_SEED = 0x51ED;

// What a lesson's fort holds beside the player's own island: the pieces a
// lesson asks the player to meet (a neighbour's priest, enemy guns) stand
// on a second island of player 2, who plays them as a computer player.
struct LessonPiece {
    int type;
    int count;
};
struct LessonFort {
    const char* name;
    int ownVortex;              // a wind vortex on the player's island
    LessonPiece neighbour[4];   // player 2's pieces beside its priest and home
    int freePriest = 0;         // a priest of nobody on the player's island
    int alone = 0;              // no neighbour's island
    int ownWalkers = 0;         // sun walkers of the player on its island
    int ownGeyser = 0;          // a geyser of nobody on the player's island
};
const LessonFort lessonForts[] = {
    // Lesson 1's island has its home, so bridges come to the production
    // window from the start, and four walkers to send to a geyser.
    {"Lesson1", 1, {}, 0, 1, 4},
    // Lesson 3's island has its home (so bridges reach the neighbour), two
    // walkers for the nugget, and the wandering priest of nobody that its
    // last step has a walker pick up.
    {"Lesson3", 1, {}, 1, 0, 2},
    {"Lesson4", 0, {{TYPE_SUN_CANNON, 1}, {TYPE_SUN_ARCHER, 2}}, 1},
    {"Lesson5", 1, {{TYPE_THUNDER_CANNON, 1}, {TYPE_SUN_AVIARY, 1}}},
    // Lesson 6 asks for a Vorm crystal brought home: a geyser and a walker
    // to mine it.
    {"Lesson6", 0, {{TYPE_SUN_ARCHER, 2}, {TYPE_SUN_AVIARY, 1}, {TYPE_THUNDER_CANNON, 1}}, 0, 0, 1, 1},
};
constexpr int NEIGHBOUR = 2;
constexpr uint8_t NEIGHBOUR_TAG = 91;

const LessonFort* lessonFortOf(const std::string& name)
{
    for (const LessonFort& f : lessonForts)
        if (name == f.name)
            return &f;
    return nullptr;
}

// Pieces of one owner on an island, from a seed of their own.
int addOwnedPieces(int island, int type, int count, int owner, uint32_t seed)
{
    SeededRandom rng;
    rng.seed = seed;
    BoardRect r = islandList.rect(island);
    addRandomOwner = owner;
    int placed = 0;
    for (int i = 0; i < count; ++i)
        if (AddRandom(rng, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island, 1, type, false) > 1)
            ++placed;
    addRandomOwner = 0;
    return placed;
}

// A priest of nobody on a spot of its own of the island (a probe piece
// finds it), stored with the owner byte 0: a mission reads it as nobody's.
bool addFreePriest(int island, uint32_t seed)
{
    BoardRect r = islandList.rect(island);
    SeededRandom rng;
    rng.seed = seed;
    int probe = AddRandom(rng, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island, 1, TYPE_SUN_ARCHER, false);
    if (probe <= 1)
        return false;
    BoardCoord at = mainSquidAt(probe)->getTopLeft();
    mainSquidAt(probe)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
    auto* free = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
    if (!free)
        return false;
    free->frame = (uint8_t)typeOf(TYPE_PRIEST).defaultFrame;
    free->setHitPoints(free->getMaxHitPoints());
    free->setPlayerId(0);
    free->popAt(at.x, at.y, 0);
    return true;
}

// The neighbour's island east of the player's, as territory 1 of the fort:
// its home, its priest and the lesson's pieces, all of player 2.
bool addNeighbourIsland(IslandBuilder& builder, Terr* list, int ownWidth, const LessonFort& lesson)
{
    list[1].bytes[0] = 7;
    list[1].bytes[1] = TERR_EXISTS;
    list[1].bytes[3] = NEIGHBOUR_TAG;
    int w = 0, h = 0;
    terrSize(list[1], &w, &h);
    int cx = ownWidth + 2;
    if (cx + w > CHUNK_GRID)
        return false;
    list[1].bytes[2] = (uint8_t)(cx & 0x0F);
    int island = builder.buildTerritory(list[1], 1, false);
    if (island == NO_ISLAND)
        return false;
    builder.build(island);
    if (addOwnedPieces(island, TYPE_RESIDENCE, 1, NEIGHBOUR, 103u * NEIGHBOUR_TAG) != 1)
        return false;
    BoardRect r = islandList.rect(island);
    inFortMode = 0;
    int priest = placePriest((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island);
    inFortMode = 1;
    if (!priest)
        return false;
    mainSquidAt(priest)->setPlayerId(NEIGHBOUR);
    uint32_t seed = 131u * NEIGHBOUR_TAG;
    for (const LessonPiece& piece : lesson.neighbour)
        if (piece.type && addOwnedPieces(island, piece.type, piece.count, NEIGHBOUR, seed++) != piece.count)
            return false;
    Terr built = worldChunkMap.islandTerr(island);
    built.bytes[1] |= TERR_EXTRAS;
    worldChunkMap.setIslandTerr(island, built);
    list[1] = built;
    return true;
}

void resetBoard()
{
    Kernel::killAll();
    initSquidWorld(0);
    islandList.reset();
    worldChunkMap = ChunkMap();
    resetTerrainState();
}

bool writeFort(const std::string& path, bool missionFort, const LessonFort* lesson)
{
    resetBoard();
    createPlayers();
    setMyPlayerId(1, 1);
    createPlayerSquid(1);

    // The first territory of a new fort, as the game makes it, but laid in
    // the middle of the board: the fort editor has no priest to centre the
    // view on and looks at the board's middle.
    Terr list[TERRITORY_COUNT];
    for (int n = 0; n < TERRITORY_COUNT; ++n)
        list[n] = Terr();
    list[0].bytes[0] = 7;
    list[0].bytes[1] = TERR_EXISTS;
    list[0].bytes[3] = FORT_TAG;
    int w = 0, h = 0;
    terrSize(list[0], &w, &h);
    int cx = (CHUNK_GRID - w) / 2, cy = (CHUNK_GRID - h) / 2;
    if (missionFort) {
        // A mission's battle raises its central island in the board's
        // middle: the mission fort floats clear of it, in the north-west corner.
        cx = 0;
        cy = 0;
    }
    list[0].bytes[2] = (uint8_t)((cx & 0x0F) | ((cy & 0x0F) << 4));

    Template& t = templates[1];
    t.create(path.c_str(), 0);
    // A new player's identity, as a fort made by the game starts: no
    // subscriber id yet and the name "Unnamed".
    t.writeSubscriber(-1, "Unnamed");
    uint8_t* st = t.state();
    st[TS_MISSION_FORT] = missionFort ? 1 : 0;
    t.writeTerritory(list);

    // Its island with the edge farms, the residence and the priest, as the
    // first entry into the fort lays them out; the priest's spot is drawn
    // from the island's tag here, not from the clock.
    IslandBuilder builder;
    builder.init(&worldChunkMap, 0, 0, CHUNK_GRID, CHUNK_GRID, 1);
    int island = builder.buildTerritory(list[0], 0, false);
    if (island == NO_ISLAND)
        return false;
    builder.build(island);
    builder.addResidence(island);
    BoardRect r = islandList.rect(island);
    inFortMode = 0;
    int priest = placePriest((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island);
    inFortMode = 1;
    if (priest)
        mainSquidAt(priest)->setPlayerId(1);
    if (missionFort) {
        SeededRandom rng;
        rng.seed = 103u * FORT_TAG + 1;
        int dais = AddRandom(rng, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island, 1, TYPE_DAIS, false);
        if (dais > 1)
            mainSquidAt(dais)->setPlayerId(1);
    }
    if (lesson && lesson->ownVortex && addOwnedPieces(island, TYPE_WIND_VORTEX, 1, 1, 107u * FORT_TAG) != 1)
        return false;
    if (lesson && lesson->freePriest && !addFreePriest(island, 137u * FORT_TAG))
        return false;
    if (lesson && lesson->ownWalkers &&
        addOwnedPieces(island, TYPE_SUN_WALKER, lesson->ownWalkers, 1, 109u * FORT_TAG) != lesson->ownWalkers)
        return false;
    if (lesson && lesson->ownGeyser && addOwnedPieces(island, TYPE_GEYSER, 1, 0, 113u * FORT_TAG) != 1)
        return false;
    Terr built = worldChunkMap.islandTerr(island);
    built.bytes[1] |= TERR_EXTRAS;
    worldChunkMap.setIslandTerr(island, built);
    list[0] = built;
    if (lesson && !lesson->alone && !addNeighbourIsland(builder, list, w, *lesson))
        return false;
    t.writeTerritory(list);
    rebuildGraphs(false);

    coreDataKnown = 1;
    t.writeCoreData();
    randomState = FORT_SEED;
    t.saveFort();
    bool residence = false;
    for (int sid = 1; sid < numSquids; ++sid)
        if (!squidAt(sid)->isFree() && squidAt(sid)->getType() == TYPE_RESIDENCE && squidAt(sid)->playerId == 1)
            residence = true;
    bool ok = priest && residence && t.tm && t.tm->findSection("Terr00") && t.tm->findSection("Terr00")->end > 1;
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
    installWorldServices();
    server = boss = 1;
    inFortMode = 1;
    myTemplateSlot = 1;
    mkdir((dir + "/forts").c_str(), 0755);
    // The other players' forts of a battle are kept there ("BattleFortSpec").
    mkdir((dir + "/forts/battle").c_str(), 0755);
    // The forts of the missions: the demo, the tutorial's lessons and the
    // campaign (each named by its mission's "loadFort").
    const char* const forts[] = {"MyFortress", "DemoVormRages", "Lesson1",  "Lesson2",   "Lesson3",  "Lesson4",
                                 "Lesson5",    "Lesson6",       "Foothold", "Watchfire", "Skyforge"};
    for (const char* name : forts) {
        bool mission = std::string(name) != "MyFortress";
        std::string path = dir + "/forts/" + name + ".frt";
        // A mission fort is read-only on disk: a mission plays it without
        // ever writing it back.
        unlink(path.c_str());
        if (!writeFort(path, mission, lessonFortOf(name)) || (mission && chmod(path.c_str(), 0444) != 0)) {
            std::fprintf(stderr, "qmfort_gen: %s was not written whole\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
