/*
 * Turns territory records into islands in stages: a shape is laid as cells in a chunk map, terrain
 * is built from those cells, then residences and other extras are placed. The same builder works
 * on the world's chunk map, where each territory also gets an entry in the island list, or on a
 * small map of its own just to draw an image. Map, rectangle and player must be set before
 * anything is laid. The world routines that build terrain rebuild the surface graphs last, once
 * the ground is in place.
 */
#include "world/islandbuilder.h"

#include <cstring>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/template.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/addRandom.h"
#include "world/graph.h"
#include "world/islandList.h"

namespace {

// Reports a failed condition and hands it back, so callers can leave on it. In a chain with || the
// first failure ends the tests, and later ones are not evaluated.
bool check(bool ok, const char* expression, int line)
{
    if (!ok)
        assertFailed(expression, __FILE__, line);
    return ok;
}
#define IB_CHECK(e) check((e), #e, __LINE__)

}  // namespace

IslandBuilder::IslandBuilder() = default;

void IslandBuilder::init(ChunkMap* map, int x0, int y0, int x1, int y1, int player)
{
    cMap = map;
    cRect = {x0, y0, x1, y1};
    playerId = player;
}

void IslandBuilder::setChunkMap(ChunkMap* map)
{
    cMap = map;
    cRect = {1, 1, 15, 15};
    playerId = 1;
}

// Leaves cRect alone; a valid rectangle has to be set separately before building.
void IslandBuilder::setPlayer(int player)
{
    cMap = &worldChunkMap;
    playerId = player;
}

int IslandBuilder::buildTerritory(const Terr& terr, int index, bool atOrigin)
{
    if (!IB_CHECK(rectValid()) || !IB_CHECK(cMap))
        return NO_ISLAND;
    int dx = atOrigin ? 0 : terr.xChunkCoord();
    int dy = atOrigin ? 0 : terr.yChunkCoord();
    // Outside the world the territory's index serves as the id and the island list is not touched.
    int id = index;
    if (inWorld()) {
        id = islandList.add(playerId, index);
        if (id == NO_ISLAND)
            return NO_ISLAND;
    }
    CanonIterator it;
    // Counts cells skipped off the map as well, so index remains the cell's place in the shape: if
    // cell 1 falls outside, the others are still 0, 2, 3.
    int k = 0;
    for (it.begin(TYPE_PUZZLE_PIECE, terr.shape(), terr.rotation() * 2, (float)(cRect.x0 + dx),
                  (float)(cRect.y0 + dy), false);
         it.remaining; it.next(), ++k) {
        int cx = (int)it.x, cy = (int)it.y;
        if (!cMap->inBounds(cx, cy))
            continue;
        ChunkCell& c = cMap->get(cx, cy);
        c.islandId = (int8_t)id;
        c.letter = (char)it.getFrameSequence();
        c.terr = terr;
        c.index = k;
    }
    if (inWorld() && id != NO_ISLAND) {
        // Chunks become board units at 16 to a side: bounds of 6 to 9 give 96 to 144. setOwner
        // relies on this rectangle.
        ChunkRect b = cMap->islandBounds(id);
        islandList.setRect(id, 16.0f * b.x0, 16.0f * b.y0, 16.0f * b.x1, 16.0f * b.y1);
    }
    return id;
}

void IslandBuilder::buildTerritories(const Terr* terrList, int iStart, int iEnd)
{
    if (!IB_CHECK(iStart != iEnd))
        return;
    for (int i = iStart; i < iEnd && i < TERRITORY_COUNT; ++i) {
        const Terr& t = terrList[i];
        if (!(t.bytes[1] & TERR_EXISTS) || (t.bytes[1] & TERR_BUILT))
            continue;
        // The entries come from a file: one that would lie off the map or on
        // ground another island already holds is left out, not laid over it.
        if (!layable(t)) {
            trace(TRACE_ERROR, "Territory %d does not fit the map, not built\n", i);
            continue;
        }
        buildTerritory(t, i, false);
    }
}

// Passes over cells off the map just as buildTerritory does, so a shape hanging over the edge is
// accepted once one cell lands on the map. A single occupied cell refuses it.
bool IslandBuilder::layable(const Terr& terr) const
{
    if (!rectValid() || !cMap)
        return false;
    CanonIterator it;
    bool onMap = false;
    for (it.begin(TYPE_PUZZLE_PIECE, terr.shape(), terr.rotation() * 2, (float)(cRect.x0 + terr.xChunkCoord()),
                  (float)(cRect.y0 + terr.yChunkCoord()), false);
         it.remaining; it.next()) {
        int cx = (int)it.x, cy = (int)it.y;
        if (!cMap->inBounds(cx, cy))
            continue;
        if (cMap->islandIdAt(cx, cy) != NO_ISLAND)
            return false;
        onMap = true;
    }
    return onMap;
}

void IslandBuilder::buildFortTerritories()
{
    if (!IB_CHECK(playerId != INVALID_PLAYER_ID) || playerId < 0 || playerId >= TEMPLATE_SLOTS)
        return;
    Terr list[TERRITORY_COUNT];
    if (!templates[playerId].isOpen() || !templates[playerId].readTerritory(list))
        return;
    // Entries marked built are territories held but not laid in the fort
    // (the editor's spare pieces, conquered ones): only the others are islands.
    buildTerritories(list, 0, TERRITORY_COUNT);
}

// Stricter than layable: every cell must be free and inside both cRect and the map.
bool IslandBuilder::canonFits(uint32_t terrCode) const
{
    if (!IB_CHECK(rectValid()) || !IB_CHECK(cMap))
        return false;
    // Bits 0-5 hold the shape, 6-7 the rotation, 16-19 the x chunk and 20-23 the y chunk:
    // 0x00320045 is shape 5, rotation 1, at (2, 3).
    int canon = terrCode & 0x3F;
    int rot = (terrCode >> 6) & 3;
    int cx = (terrCode >> 16) & 0xF, cy = (terrCode >> 20) & 0xF;
    CanonIterator it;
    for (it.begin(TYPE_PUZZLE_PIECE, canon, rot * 2, (float)(cRect.x0 + cx), (float)(cRect.y0 + cy), false);
         it.remaining; it.next()) {
        int x = (int)it.x, y = (int)it.y;
        if (x < cRect.x0 || y < cRect.y0 || x >= cRect.x1 || y >= cRect.y1 || !cMap->inBounds(x, y) ||
            cMap->islandIdAt(x, y) != NO_ISLAND)
            return false;
    }
    return true;
}

void IslandBuilder::build(int islandFilter)
{
    if (!IB_CHECK(inWorld()) || !IB_CHECK(rectValid()) || !IB_CHECK(cMap))
        return;
    // Cleared so that its value after buildTerrain speaks for this call alone, then merged back.
    // With 1 before and nothing built now, builtArchipelago is false while the global stays 1.
    int before = archipelagoBuilt;
    archipelagoBuilt = 0;
    buildTerrain(playerId, cRect.x0, cRect.y0, cRect.x1, cRect.y1, cMap, islandFilter);
    builtArchipelago = archipelagoBuilt != 0;
    archipelagoBuilt = archipelagoBuilt || before;
    for (int i = 0; i < islandList.getTotal(); ++i) {
        if (islandFilter != NO_ISLAND && i != islandFilter)
            continue;
        if (!islandList.exists(i))
            continue;
        ChunkRect b = cMap->islandBounds(i);
        plantEdgeFarms(16 * b.x0, 16 * b.y0, 16 * b.x1, 16 * b.y1, i, terrCellCount(cMap->islandTerr(i)));
    }
}

void IslandBuilder::addResidence(int islandId)
{
    if (!boss || !islandList.exists(islandId))
        return;
    SeededRandom rng;
    // The seed depends only on the island's tag, so the same tag starts the same random sequence
    // again.
    rng.seed = (uint32_t)(103 * islandTag(islandId));
    BoardRect r = islandList.rect(islandId);
    AddRandom(rng, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, islandId, 1, TYPE_RESIDENCE, false);
}

void IslandBuilder::addExtras(int islandId)
{
    if (!boss || !islandList.exists(islandId))
        return;
    addResidence(islandId);
    BoardRect r = islandList.rect(islandId);
    placePriest((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, islandId);
    // The flag is set on a copy and counts only once written back. buildFort later saves these
    // records to the template, so extras must come before that.
    Terr t = worldChunkMap.islandTerr(islandId);
    t.bytes[1] |= TERR_EXTRAS;
    worldChunkMap.setIslandTerr(islandId, t);
}

void IslandBuilder::addFortExtras()
{
    if (!IB_CHECK(inWorld()) || !IB_CHECK(rectValid()))
        return;
    // The factory stands only while the extras of island 0 are placed, then goes without a refund.
    // If island 0 does not exist, addExtras does nothing.
    int factory = addRandomAnywhere(TYPE_RAIN_FACTORY, 1);
    addExtras(0);
    if (factory > 1 && isValidSid(factory) && !squidAt(factory)->isFree())
        squidAt(factory)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
}

void IslandBuilder::buildFort(const Terr& terr, int index)
{
    if (!IB_CHECK(inFortMode))
        return;
    int id = buildTerritory(terr, index, false);
    if (id == NO_ISLAND)
        return;
    build(id);
    addExtras(id);
    rebuildGraphs(false);
    if (playerId < 0 || playerId >= TEMPLATE_SLOTS || !templates[playerId].isOpen())
        return;
    Terr list[TERRITORY_COUNT];
    if (!templates[playerId].readTerritory(list))
        return;
    // Only territories with an island on the map are replaced; the rest go back as they were read,
    // which is why the list is read before it is written.
    for (int n = 0; n < TERRITORY_COUNT; ++n) {
        int island = islandList.findTerritory(playerId, n);
        if (island != NO_ISLAND)
            list[n] = worldChunkMap.islandTerr(island);
    }
    templates[playerId].writeTerritory(list);
}

void IslandBuilder::buildBattleIsland(const Terr& terr)
{
    if (!IB_CHECK(inBattleMode) || !IB_CHECK(terr.xChunkCoord() == 0 && terr.yChunkCoord() == 0) ||
        !IB_CHECK(islandList.getTotal() == 0) || !IB_CHECK(playerId == INVALID_PLAYER_ID))
        return;
    int w = 1, h = 1;
    terrSize(terr, &w, &h);
    cMap = &worldChunkMap;
    // The rectangle fits the territory exactly: a size of 3 by 2 gives 6, 6 to 9, 8.
    cRect = {6, 6, 6 + w, 6 + h};
    // The neutral island belongs to nobody: its builder's player is 0 while it builds.
    playerId = 0;
    int id = buildTerritory(terr, INVALID_TERRITORY, true);
    if (id != NO_ISLAND) {
        build(id);
        if (boss && !archipelago)
            addResidence(id);
        // The list was empty, so this island got id 0, which the fill takes as not yet numbered.
        // Each connected piece of its tiles then gets its own id from 1 up, while entry 0 stays in
        // the table.
        if (builtArchipelago)
            islandList.floodFillIslands();
    }
    playerId = INVALID_PLAYER_ID;
    rebuildGraphs(false);
}

void IslandBuilder::buildPlayerIslands()
{
    if (!IB_CHECK(playerId != INVALID_PLAYER_ID) || playerId < 1 || playerId >= TEMPLATE_SLOTS)
        return;
    Terr list[TERRITORY_COUNT];
    if (!templates[playerId].isOpen() || !templates[playerId].readTerritory(list))
        return;
    // Entry 0 serves as home when no entry carries the flag; otherwise the first flagged one wins.
    int home = 0;
    for (int i = 0; i < TERRITORY_COUNT; ++i)
        if (list[i].bytes[1] & TERR_HOME) {
            home = i;
            break;
        }
    cMap = &worldChunkMap;
    ChunkRect r = worldChunkMap.startArea(playerId, list[home]);
    cRect = r;
    int id = buildTerritory(list[home], home, true);
    if (id == NO_ISLAND)
        return;
    if (Player* p = getPlayer(playerId))
        p->startIsland = id;
    build(id);
    if (boss)
        templates[playerId].readTerrSections(home, home + 1);
    rebuildGraphs(false);
}

TerrainImage IslandBuilder::makeImage()
{
    if (!IB_CHECK(rectValid()))
        return TerrainImage();
    return buildTerrainImage(playerId, cRect.x0, cRect.y0, cRect.x1, cRect.y1, cMap, NO_ISLAND);
}

TerrainImage IslandBuilder::copyMyFort(ChunkMap* copyChunkMap)
{
    int me = myPlayerId();
    if (!IB_CHECK(me >= 0 && me < TEMPLATE_SLOTS && templates[me].isOpen()))
        return TerrainImage();
    // Laid on a local map, so the world's chunk map is left alone; a caller's copy must also be 14
    // by 14 or it is not filled.
    ChunkMap cm(14, 14);
    init(&cm, 0, 0, 14, 14, me);
    buildFortTerritories();
    TerrainImage image = makeImage();
    if (copyChunkMap) {
        if (IB_CHECK(copyChunkMap->xLen == cm.xLen && copyChunkMap->yLen == cm.yLen))
            *copyChunkMap = cm;
    }
    // The local map dies on return, so the builder must not keep pointing at it. It needs a new
    // map before its next use.
    cMap = nullptr;
    return image;
}

TerrainImage makeTerritoryImage(const Terr& terr)
{
    ChunkMap cm(14, 14);
    IslandBuilder b;
    b.init(&cm, 0, 0, 14, 14, 0);
    b.buildTerritory(terr, 0, true);
    return b.makeImage();
}
