/*
 * Throws random points into a rectangle and keeps those where the wanted type may stand, until
 * enough squids are placed or the tries run out. Point checks and creation sit in
 * placeRandomSquid; AddRandom loops over it for ordinary squids, and plantEdgeFarms runs its own
 * loop that converts tiles in place. Results are sids, with 0 for failure and 1 for a point that
 * counts as done without a new squid, so callers that go on to use the squid test for more than 1.
 * With a fixed seed the outcome depends on the order of the draws and on what already stands on
 * the board.
 */
#include "world/addRandom.h"

#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/trace.h"
#include "world/ChunkMap.h"
#include "world/islandList.h"
#include "world/terrainBuilder.h"

int addRandomOwner = 0;

namespace {

bool isTileCell(int x, int y)
{
    int sid = sidAtCell(x, y);
    return sid && isValidSid(sid) && !squidAt(sid)->isFree() && (squidAt(sid)->getGenus() & gISLAND);
}

// Dead squids and forms are passed over, so a player whose residence has died counts as having
// none.
int residenceOf(int playerId)
{
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() && !s->isDead() && !s->isForm() && (s->getGenus() & gRESIDENCE) && s->playerId == playerId)
            return sid;
    }
    return 0;
}

}  // namespace

// An unknown island yields 0, which turns every seed multiplied from it into 0 as well.
int islandTag(int islandId)
{
    if (!islandList.exists(islandId))
        return 0;
    return worldChunkMap.islandTerr(islandId).bytes[3];
}

// True when a diagonal neighbour is bare while the two cells beside it are tiles. For (10,10) that
// holds if (9,9) is empty and both (10,9) and (9,10) are tiles.
bool isInnerCorner(int x, int y)
{
    static const int dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k)
        if (!isTileCell(x + dx[k], y + dy[k]) && isTileCell(x, y + dy[k]) && isTileCell(x + dx[k], y))
            return true;
    return false;
}

int placeRandomSquid(SeededRandom& rng, int type, float x, float y, int islandId, bool edgeFarmMode, bool anyIsland)
{
    if (type <= 0 || type >= NUM_TYPES)
        return 0;
    // The cell that holds the point (spotAtPoint rounds up itself).
    if (!(spotAtPoint(x, y) & 0x3f) || findTypeAt(x, y, TYPE_EDGE_FARM))
        return 0;
    const VeltType& t = typeOf(type);
    if (!t.canPlaceAt(0, x, y, 0, 0, 0))
        return 0;
    // The chunk map is indexed in blocks of 16 units, so x = 40 looks in column 2. With anyIsland
    // the point may belong to anyone.
    if (!anyIsland && worldChunkMap.islandIdAt((int)x / 16, (int)y / 16) != islandId)
        return 0;
    int frame = t.defaultFrame;
    if (t.typeFlags & TYPE_FLAG_MATCHFRAME) {
        int islandSid = findGenusAt(x, y, gISLAND);
        if (!islandSid) {
            assertFailed("islandSid", __FILE__, __LINE__);
            return 0;
        }
        MainSquid* tile = mainSquidAt(islandSid);
        if (edgeFarmMode) {
            // Nothing changes here, yet the 1 makes plantEdgeFarms count the point toward its
            // target.
            if (isInnerCorner((int)x, (int)y))
                return 1;
            // The tile is converted where it stands, so both types must cover the same footprint.
            if (typeOf(tile->getType()).footX != typeOf(TYPE_EDGE_FARM).footX ||
                typeOf(tile->getType()).footY != typeOf(TYPE_EDGE_FARM).footY)
                return 0;
            // The position is saved first, then the tile leaves the board before its type changes
            // and returns at the same spot. Neither step is transmitted.
            float tx = tile->x, ty = tile->y;
            tile->unpop(pfDONT_TRANSMIT);
            MainSquid* farm = static_cast<MainSquid*>(tile->changeType(TYPE_EDGE_FARM));
            farm->setHitPoints(farm->getMaxHitPoints());
            farm->popAt(tx, ty, pfDONT_TRANSMIT);
            return farm->getSid();
        }
        frame = tile->frame;
    }
    if (t.typeFlags & TYPE_FLAG_RANDFRAME) {
        // A negative pick keeps the frame found so far, either the default or the one of the tile
        // below.
        int f = t.numFrames ? t.pickFrame('P', 'P', -1) : -1;
        frame = f < 0 ? frame : f;
    }
    if (frame < 0) {
        assertFailed("frame!=EMPTY_FRAME", __FILE__, __LINE__);
        return 0;
    }
    MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    if (!m)
        return 0;
    m->frame = (uint8_t)frame;
    m->setHitPoints(m->getMaxHitPoints());
    // The global override wins. Without it, a placement on any island is unowned and one tied to
    // an island goes to that island's owner.
    int owner = addRandomOwner ? addRandomOwner : anyIsland ? 0 : islandList.ownerOf(islandId);
    m->setPlayerId(owner);
    m->popAt(x, y, 0);
    return m->getSid();
}

// The 1000 tries are shared by the whole request, not given to each squid, so asking for five may
// place only three. The result does not tell how many were placed.
int AddRandom(SeededRandom& rng, int x0, int y0, int x1, int y1, int islandId, int count, int type, bool anyIsland)
{
    if (type == 0 || type == -1 || type < 0 || type >= NUM_TYPES) {
        trace(TRACE_GENERAL, "AddRandom: Invalid Type\n");
        return 0;
    }
    int last = 0;
    for (int tries = 0; tries < 1000 && count > 0; ++tries) {
        // The y draw comes before the x draw; swapping them would move every placement made from a
        // fixed seed.
        int y = y0 + rng.range(y1 - y0);
        int x = x0 + rng.range(x1 - x0);
        int r = placeRandomSquid(rng, type, (float)x, (float)y, islandId, false, anyIsland);
        if (r) {
            last = r;
            --count;
        }
    }
    return last;
}

void plantEdgeFarms(int x0, int y0, int x1, int y1, int islandId, int cellCount)
{
    constexpr int m = ARCHIPELAGO_MARGIN;
    SeededRandom rng;
    rng.seed = (uint32_t)(77 * islandTag(islandId));
    int target = 20 * cellCount;
    int radius = 1;
    bool anyIsland = false;
    if (archipelagoBuilt && islandId == 0) {
        radius = 2;
        anyIsland = true;
        // Integer division comes first: with m = 2 and cellCount = 9 this is 20 * 6 * 6 = 720. A
        // rectangle 48 wide grows below to 16 * (2 * m + 2), the same factor.
        target = (20 * cellCount / 9) * (2 * m + 2) * (2 * m + 2);
        x0 -= 16 * (m - 1);
        y0 -= 16 * (m - 1);
        x1 += 16 * m;
        y1 += 16 * m;
    }
    if (x1 <= x0 || y1 <= y0)
        return;
    // The 30000 tries limit failures in a row, since each success refills them. Every success also
    // lowers target, so the loop must end.
    for (int tries = 30000; tries > 0 && target > 0;) {
        int py = y0 + rng.range(y1 - y0);
        int px = x0 + rng.range(x1 - x0);
        if (!placeRandomSquid(rng, TYPE_EDGE_FARM, (float)px, (float)py, islandId, true, anyIsland)) {
            --tries;
            continue;
        }
        --target;
        tries = 30000;
        // Each hit spreads to its neighbours, a 3 by 3 block for radius 1 or 5 by 5 for radius 2.
        // Misses in the block cost no tries.
        for (int i = -radius; i <= radius && target > 0; ++i)
            for (int j = -radius; j <= radius && target > 0; ++j)
                if (placeRandomSquid(rng, TYPE_EDGE_FARM, (float)(px + i), (float)(py + j), islandId, true, anyIsland))
                    --target;
    }
}

int addRandomAnywhere(int type, int count)
{
    SeededRandom rng;
    rng.seedFromClock();
    // Points outside the territory found for this player are refused, despite the wide rectangle.
    int island = islandList.findTerritory(myPlayerId(), 0);
    return AddRandom(rng, 16, 16, 240, 240, island, count, type, false);
}

void addBuriedRandom(int x0, int y0, int x1, int y1, int count)
{
    if (inSingle) {
        assertFailed("!inSingle", __FILE__, __LINE__);
        return;
    }
    SeededRandom rng;
    if (boss)
        rng.seedFromClock();
    else
        rng.seed = (uint32_t)(103 * islandTag(0));
    AddRandom(rng, x0, y0, x1, y1, 0, count, TYPE_BURIED, true);
}

void addBuriedRandomRect(const BoardRect& r, int count)
{
    addBuriedRandom((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, count);
}

void ensureResidence(int playerId)
{
    if (inSingle || inEditorMode)
        return;
    Player* p = getPlayer(playerId);
    int island = inFortMode ? 0 : p ? p->startIsland : NO_ISLAND;
    if (island == NO_ISLAND || !islandList.exists(island))
        return;
    BoardRect r = islandList.rect(island);
    // A residence that fits nowhere on the island is given up after a bounded
    // number of rounds: the player goes on without one.
    for (int tries = 0; !residenceOf(playerId); ++tries) {
        if (tries >= ENSURE_RESIDENCE_TRIES) {
            trace(TRACE_GENERAL, "ensureResidence: no room for a residence of player %d on island %d\n", playerId,
                  island);
            return;
        }
        SeededRandom rng;
        rng.seedFromClock();
        // Rounds that read the same clock value would repeat the same draws; the offset separates
        // them, for example by 15838 in round 2.
        rng.seed += (uint32_t)tries * 7919u;
        int sid = AddRandom(rng, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island, 1, TYPE_RESIDENCE, false);
        // The new squid may carry the island owner's id or the override. Left so, residenceOf
        // would miss it and the next round would place another.
        if (sid > 1 && mainSquidAt(sid)->playerId != playerId)
            mainSquidAt(sid)->setPlayerId(playerId);
    }
}

int placePriest(int x0, int y0, int x1, int y1, int islandId)
{
    SeededRandom rng;
    if (inFortMode)
        rng.seedFromClock();
    else
        rng.seed = (uint32_t)(103 * islandTag(islandId));
    int wSid = 0;
    // The generator runs on between calls, so each of the ten rounds tries fresh points. The
    // walker gets its rounds only if no archer fitted.
    for (int k = 0; k < 10 && !wSid; ++k)
        wSid = AddRandom(rng, x0, y0, x1, y1, islandId, 1, TYPE_SUN_ARCHER, false);
    for (int k = 0; k < 10 && !wSid; ++k)
        wSid = AddRandom(rng, x0, y0, x1, y1, islandId, 1, TYPE_SUN_WALKER, false);
    if (wSid <= 1) {
        // No spot on the island: no priest can be placed.
        trace(TRACE_GENERAL, "placePriest: no spot for a priest on island %d\n", islandId);
        return 0;
    }
    // The archer or walker only proves that the spot is usable. Its corner is read before it is
    // destroyed, and the priest then takes the vacated place.
    BoardCoord at = mainSquidAt(wSid)->getTopLeft();
    mainSquidAt(wSid)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
    MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
    if (!priest)
        return 0;
    priest->frame = (uint8_t)typeOf(TYPE_PRIEST).defaultFrame;
    priest->setHitPoints(priest->getMaxHitPoints());
    priest->setPlayerId(islandList.ownerOf(islandId));
    priest->popAt(at.x, at.y, 0);
    return priest->getSid();
}
