/*
 * Connects the foundation layer to the game world by filling its service hooks with functions and
 * small lambdas at start-up, so lower code can reach islands, graphs and piece tables through
 * pointers. It also keeps four tables indexed by type number: one of exclusions and three of piece
 * counts. The counting hooks write those tables as pieces come and go, and the query functions
 * read them back. The rest are thin adapters that turn bool answers into ints or map an element to
 * a piece type.
 */
#include "world/worldServices.h"

#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/placement.h"
#include "core/template.h"
#include "game/ClientDebug.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/factory.h"
#include "world/connection.h"
#include "world/Damageable.h"
#include "world/IslandDropper.h"
#include "world/addRandom.h"
#include "world/construction.h"
#include "world/dude.h"
#include "world/gem.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "screens/minimap.h"

int isTwoCellCanonType(int type)
{
    return type == TYPE_RAIN_CANNON || type == TYPE_THUNDER_CANNON || type == TYPE_WIND_ARCHER ||
           type == TYPE_WIND_BLOCKER;
}


// The owner of a placeholder that its priest never reached gets its price
// back: this machine's charge is undone and the owner's machine is told.
void refundTypeCost(int type, int playerId)
{
    if (type > 0 && type < NUM_TYPES && playerId >= 1 && playerId <= 8)
        refundBuildCost(type, playerId, true);
}
void makeDudesReact(float x, float y) { dudesFleeBlast(x, y); }

int cellsConnect(int sidA, int sidB, int direction) { return canConnect(sidA, sidB, direction) ? 1 : 0; }

int connectorsJoin(int typeA, int frameA, int typeB, int frameB, int direction)
{
    return connectorsMatch(typeA, frameA, typeB, frameB, direction) ? 1 : 0;
}

int priestReadyForSacrifice(int) { return 0; }

// ------------------------------------------------------------ per-type tables

namespace {

constexpr int TABLE_TYPES = 255;
// Stored inverted, so the zero-initialised table allows every real type until something excludes
// it.
uint8_t excluded[TABLE_TYPES];
int32_t myTypeCounts[TABLE_TYPES];
int32_t myTypeBuiltCounts[TABLE_TYPES];
int32_t typeCounts[TABLE_TYPES];

// Writers check against the table size, readers against the real type range. A count written for
// type 0, or for a type from NUM_TYPES up, is kept but reads back as 0. NUM_TYPES must not exceed
// TABLE_TYPES, or the readers would index past the arrays.
bool inTable(int type) { return type >= 0 && type < TABLE_TYPES; }
bool counted(int type) { return type >= 1 && type < NUM_TYPES; }

}  // namespace

void setAllTypesAllowed(int allowed)
{
    for (uint8_t& e : excluded)
        e = !allowed;
}

void setTypeAllowed(int type, int allowed)
{
    if (inTable(type))
        excluded[type] = !allowed;
}

// Type 0 and out-of-range types are refused whatever the table holds, so setAllTypesAllowed(1)
// does not open them.
int isTypeAllowed(int type) { return type > 0 && type < NUM_TYPES && !excluded[type]; }

void clearTypeCounts()
{
    for (int i = 0; i < TABLE_TYPES; ++i)
        myTypeCounts[i] = myTypeBuiltCounts[i] = typeCounts[i] = 0;
}

int myTypeCount(int type) { return counted(type) ? myTypeCounts[type] : 0; }
int myTypeBuiltCount(int type) { return counted(type) ? myTypeBuiltCounts[type] : 0; }
int typeCount(int type) { return counted(type) ? typeCounts[type] : 0; }

// Sums the built counts of the types sharing at least one genus bit with the mask. It uses the
// built table, so pieces that have since left the world still count.
int myBuiltCountByGenus(uint32_t mask)
{
    if (!mask)
        return 0;
    int sum = 0;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t)
        if (typeOf(t).genus & mask)
            sum += myTypeBuiltCounts[t];
    return sum;
}

// Both counts rise together, but decMyTypeCount lowers only the first. After three pieces are
// added and one is lost, myTypeCount gives 2 and myTypeBuiltCount still gives 3.
void incMyTypeCounts(int type)
{
    if (inTable(type)) {
        ++myTypeCounts[type];
        ++myTypeBuiltCounts[type];
    }
}

void incTypeCount(int type)
{
    if (inTable(type))
        ++typeCounts[type];
}

void decMyTypeCount(int type)
{
    if (inTable(type))
        --myTypeCounts[type];
}

void decMyTypeBuiltCount(int type)
{
    if (inTable(type))
        --myTypeBuiltCounts[type];
}

void decTypeCount(int type)
{
    if (inTable(type))
        --typeCounts[type];
}

int factoryTypeOfElement(int theIndex)
{
    static const int factories[4] = {TYPE_WIND_FACTORY, TYPE_RAIN_FACTORY, TYPE_THUNDER_FACTORY, TYPE_SUN_FACTORY};
    QM_ASSERT(theIndex>=0 && theIndex<=3);
    // Repeats the range test so that an index outside 0..3 yields the wind factory instead of
    // reading past the array, should execution continue after the assertion.
    return theIndex >= 0 && theIndex <= 3 ? factories[theIndex] : TYPE_WIND_FACTORY;
}

// The remainder of a negative number is negative in C++, hence the added 3 and second remainder:
// -1 gives -1, then 2, then 2. Element 3 gives 0, which is why sun shares the wind entry.
static int elementMod3(int element) { return ((element % 3) + 3) % 3; }

int vortexTypeOfElement(int element)
{
    static const int vortices[3] = {TYPE_WIND_VORTEX, TYPE_RAIN_VORTEX, TYPE_THUNDER_VORTEX};
    return vortices[elementMod3(element)];
}

int batteryTypeOfElement(int element)
{
    static const int batteries[3] = {TYPE_WIND_BATTERY, TYPE_RAIN_BATTERY, TYPE_THUNDER_BATTERY};
    return batteries[elementMod3(element)];
}

namespace {

// The cells of a canon placement for the placement test and the removal of
// predicted pieces: each cell's position rounded up to its cell.
int canonCells(int typeNum, float x, float y, int canonIndex, int rotation, CanonCell* out, int max)
{
    // Writes at most max cells and returns how many were written; a longer canon is cut off
    // without notice. Adding 0.9999 before truncation leaves whole coordinates alone and lifts
    // fractions: 4.0 stays 4, 4.25 becomes 5. The mask drops the lowest rotation bit, so 5 is
    // treated as 4.
    int n = 0;
    CanonIterator it;
    for (it.begin(typeNum, canonIndex, rotation & 6, x, y, false); it.remaining && n < max; it.next())
        out[n++] = CanonCell{(int)(it.x + 0.9999f), (int)(it.y + 0.9999f), typeNum, it.frame};
    return n;
}

bool startChunkArea(int playerId, int startIsland, BoardRect* out)
{
    // When the start island does not exist, the default-constructed Terr goes to startArea as it
    // is, and the call still answers true.
    Terr terr;
    if (islandList.exists(startIsland))
        terr = worldChunkMap.islandTerr(startIsland);
    ChunkRect r = worldChunkMap.startArea(playerId, terr);
    out->set((float)r.x0, (float)r.y0, (float)r.x1, (float)r.y1);
    return true;
}

}  // namespace

// Must run before foundation code relies on these hooks. decMyTypeBuiltCount is not among them, so
// removals reported through squidServices leave the built count alone.
void installWorldServices()
{
    squidServices.incTypeCount = incTypeCount;
    squidServices.decTypeCount = decTypeCount;
    squidServices.incMyTypeCounts = incMyTypeCounts;
    squidServices.decMyTypeCount = decMyTypeCount;
    canonPlacementCells = canonCells;
    graphIdAtHook = graphIdAt;
    placementServices.connectedToPlayer = [](int sid, int playerId) { return graphAllowsBuild(sid, playerId) != 0; };
    playerServices.startChunkArea = startChunkArea;
    templateServices.territoryIsland = [](int n) { return islandList.findByTerritory(n); };
    templateServices.findTerritory = [](int playerId, int n) { return islandList.findTerritory(playerId, n); };
    templateServices.islandPosition = [](int island, Terr& out) { out = worldChunkMap.islandTerr(island); };
    templateServices.isTerritoryOf = [](int island, int playerId, int n) {
        return islandList.isTerritoryOf(island, playerId, n);
    };
    damageableServices.dropIsland = islandDrop;
    gemServices.addBuriedRandom = addBuriedRandomRect;
    templateServices.ensureResidence = ensureResidence;
    registerIslandDropZacket();
    installConstruction();
    installFactories();
    debugServices.dumpGraph = [](int g) {
        // An id without a record gives null and dumps nothing.
        if (Graph* r = graphRecord(g))
            r->dump();
    };
}
