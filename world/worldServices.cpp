#include "world/worldServices.h"

#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/placement.h"
#include "core/template.h"
#include "shell/ClientDebug.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/connection.h"
#include "world/graph.h"
#include "world/islandList.h"

int isTypeAllowed(int type) { return type > 0 && type < NUM_TYPES; }

int isTwoCellCanonType(int type)
{
    return type == TYPE_RAIN_CANNON || type == TYPE_THUNDER_CANNON || type == TYPE_WIND_ARCHER ||
           type == TYPE_WIND_BLOCKER;
}

int batteryTypeOfElement(int element)
{
    switch (((element % 3) + 3) % 3) {
    case 0: return TYPE_WIND_BATTERY;
    case 1: return TYPE_RAIN_BATTERY;
    default: return TYPE_THUNDER_BATTERY;
    }
}

int altarUnder(int) { return 0; }
void learnTechnologyQuietly(int) {}
void refundTypeCost(int, int) {}
void makeDudesReact(float, float) {}

int cellsConnect(int sidA, int sidB, int direction) { return canConnect(sidA, sidB, direction) ? 1 : 0; }

int connectorsJoin(int typeA, int frameA, int typeB, int frameB, int direction)
{
    return connectorsMatch(typeA, frameA, typeB, frameB, direction) ? 1 : 0;
}

int priestReadyForSacrifice(int) { return 0; }

static int typeCounts[NUM_TYPES];
static int myTypeCounts[NUM_TYPES];

void incTypeCount(int type)
{
    if (type >= 0 && type < NUM_TYPES)
        ++typeCounts[type];
}

void decTypeCount(int type)
{
    if (type >= 0 && type < NUM_TYPES && typeCounts[type] > 0)
        --typeCounts[type];
}

void incMyTypeCounts(int type)
{
    if (type >= 0 && type < NUM_TYPES)
        ++myTypeCounts[type];
}

void decMyTypeCount(int type)
{
    if (type >= 0 && type < NUM_TYPES && myTypeCounts[type] > 0)
        --myTypeCounts[type];
}

int typeCount(int type) { return type >= 0 && type < NUM_TYPES ? typeCounts[type] : 0; }

namespace {

// The cells of a canon placement for the placement test and the removal of
// predicted pieces: each cell's position rounded up to its cell.
int canonCells(int typeNum, float x, float y, int canonIndex, int rotation, CanonCell* out, int max)
{
    int n = 0;
    CanonIterator it;
    for (it.begin(typeNum, canonIndex, rotation & 6, x, y, false); it.remaining && n < max; it.next())
        out[n++] = CanonCell{(int)(it.x + 0.9999f), (int)(it.y + 0.9999f), typeNum, it.frame};
    return n;
}

bool startChunkArea(int playerId, int startIsland, BoardRect* out)
{
    Terr terr;
    if (islandList.exists(startIsland))
        terr = worldChunkMap.islandTerr(startIsland);
    ChunkRect r = worldChunkMap.startArea(playerId, terr);
    out->set((float)r.x0, (float)r.y0, (float)r.x1, (float)r.y1);
    return true;
}

}  // namespace

void installWorldServices()
{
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
    debugServices.dumpGraph = [](int g) {
        if (Graph* r = graphRecord(g))
            r->dump();
    };
}
