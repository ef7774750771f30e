#include "world/worldServices.h"

#include <cstring>

#include "core/VeltType.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/graph.h"

ChunkMap worldChunkMap;

void Terr::setDefault(int index)
{
    bytes[0] = (uint8_t)((bytes[0] & 0xC0) | (index & 0x3F));
    bytes[1] = (uint8_t)((bytes[1] | 1 | 2) & ~(4 | 8));
    bytes[3] = (uint8_t)(1 + randomInt(254));
}

ChunkMap::ChunkMap()
{
    memset(cells, 0, sizeof cells);
    for (auto& c : cells)
        c[0] = NO_ISLAND;
}

const uint8_t* ChunkMap::get(int x, int y) const
{
    static const uint8_t none[6] = {NO_ISLAND, 0, 0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= xLen || y >= yLen)
        return none;
    return cells[y * 16 + x];
}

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

int islandIdAtCell(int, int) { return NO_ISLAND; }
int altarUnder(int) { return 0; }
void learnTechnologyQuietly(int) {}
void refundTypeCost(int, int) {}
void makeDudesReact(float, float) {}

int cellsConnect(int sidA, int sidB, int direction)
{
    if (sidA == 0 || sidB == 0)
        return 0;
    if (sidA == sidB)
        return 1;
    (void)direction;
    return 0;
}

int connectorsJoin(int, int, int, int, int) { return 0; }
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

int graphIdAt(float, float) { return NO_GRAPH; }
int graphIdOfSquid(int) { return NO_GRAPH; }

void releaseGraphNumber(int graphNum)
{
    if (graphNum == NO_GRAPH)
        return;
    QM_ASSERT(graphNum >= 0 && graphNum < 254);
}
